// The tree walker of inodescan: lists a directory tree depth first and gives every
// file whose name matches one of the patterns to a per-file step; remembers where and
// why a walk stopped. Directories are listed with opendir and entries examined with
// lstat: a link to a directory is never walked (a link back up would never end).
#pragma once

#include <string>
#include <vector>

namespace inodescan {

// Name matching without backtracking: "?" matches any one character, other pattern
// characters the same letter in any case, "*" skips up to the first character equal
// (with case) to the one after it, or to the end when it ends the pattern.
bool MatchPattern(const std::string& name, const std::string& pattern);

class TreeWalker {
public:
    // patterns: separated by ";"; exclude: give the files that match none.
    TreeWalker(std::string root, const std::string& patterns, bool exclude = false);
    virtual ~TreeWalker() = default;

    // Walks from the root; false when the walk stopped (see status()).
    bool Walk();

    enum Status { kDone = 0, kStoppedByStep = 1, kCannotList = 2 };
    Status status() const { return status_; }
    const std::string& stopped_at() const { return stopped_at_; }
    int error() const { return error_; }

protected:
    // What the per-file step is given of a file.
    struct Entry {
        const std::string& path;       // directory, "/", name
        const std::string& name;
        const std::string& directory;  // as walked (not resolved)
        bool plain;                    // the entry itself is a regular file, not a link
    };
    // The per-file step; non-zero goes on.
    virtual int OnFile(const Entry& file) = 0;

private:
    bool WalkTree(const std::string& directory);
    bool Matches(const std::string& name) const;

    std::string root_;
    std::vector<std::string> patterns_;
    bool exclude_;
    Status status_ = kDone;
    std::string stopped_at_;
    int error_ = 0;
};

}  // namespace inodescan
