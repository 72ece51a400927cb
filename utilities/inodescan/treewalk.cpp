// The tree walker and the pattern match of inodescan.
#include "treewalk.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace inodescan {

bool MatchPattern(const std::string& name, const std::string& pattern) {
    size_t n = 0, p = 0;
    while (p < pattern.size()) {
        const char pc = pattern[p];
        if (pc == '*') {
            ++p;
            if (p == pattern.size()) {
                n = name.size();
                break;
            }
            // Skip to the first character equal to the one after the "*".
            while (n < name.size() && name[n] != pattern[p]) ++n;
            continue;
        }
        if (n == name.size()) return false;
        if (pc != '?' && std::tolower(static_cast<unsigned char>(pc)) != std::tolower(static_cast<unsigned char>(name[n])))
            return false;
        ++n;
        ++p;
    }
    return n == name.size();
}

TreeWalker::TreeWalker(std::string root, const std::string& patterns, bool exclude)
    : root_(std::move(root)), exclude_(exclude) {
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t semi = patterns.find(';', start);
        if (semi == std::string::npos) semi = patterns.size();
        if (semi > start) patterns_.push_back(patterns.substr(start, semi - start));
        start = semi + 1;
    }
}

bool TreeWalker::Walk() {
    status_ = kDone;
    stopped_at_.clear();
    error_ = 0;
    std::string root = root_;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return WalkTree(root);
}

bool TreeWalker::Matches(const std::string& name) const {
    bool any = false;
    for (const std::string& p : patterns_)
        if (MatchPattern(name, p)) {
            any = true;
            break;
        }
    return exclude_ ? !any : any;
}

bool TreeWalker::WalkTree(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) {
        stopped_at_ = directory;
        status_ = kCannotList;
        error_ = errno;
        return false;
    }
    const std::string prefix = directory == "/" ? "/" : directory + "/";
    bool go_on = true;
    while (go_on) {
        errno = 0;
        struct dirent* e = ::readdir(dir);
        if (!e) break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const std::string name = e->d_name;
        const std::string path = prefix + name;
        struct stat st;
        bool is_dir = false;
        bool plain = e->d_type == DT_REG;
        if (e->d_type == DT_DIR) {
            is_dir = true;
        } else if (e->d_type == DT_UNKNOWN) {
            if (::lstat(path.c_str(), &st) == 0) {
                is_dir = S_ISDIR(st.st_mode);
                plain = S_ISREG(st.st_mode);
            }
        } else if (e->d_type == DT_LNK) {
            // A link to a directory is neither walked nor counted as a file.
            if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        }
        if (is_dir) {
            go_on = WalkTree(path);
        } else if (Matches(name)) {
            if (OnFile(Entry{path, name, directory, plain}) == 0) {
                stopped_at_ = path;
                status_ = kStoppedByStep;
                go_on = false;
            }
        }
    }
    ::closedir(dir);
    return go_on;
}

}  // namespace inodescan
