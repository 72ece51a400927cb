// The pseudo-inode survey of inodescan: for one algorithm, walks the tree and counts
// the files whose pseudo-inode an earlier file of the walk already had.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "treewalk.h"

namespace inodescan {

struct SurveyCounts {
    int files = 0;
    int collisions = 0;
};

class Survey : public TreeWalker {
public:
    // out: where "-l" lists the collisions.
    Survey(const std::string& root, bool list, std::FILE* out);
    // One survey run: selects the algorithm, walks, and empties the map after.
    SurveyCounts Run(int algorithm);

protected:
    int OnFile(const Entry& file) override;

private:
    std::uint32_t InodeOf(const Entry& file);

    bool list_;
    std::FILE* out_;
    SurveyCounts counts_;
    int algorithm_ = 0;
    std::unordered_map<std::uint32_t, std::string> seen_;
    // The canonical name of the directory being walked, made once per directory.
    std::string dir_walked_, dir_canonical_;
    bool dir_known_ = false;
};

// The algorithm with the fewest collisions; on equal counts the lower number.
int BestAlgorithm(const SurveyCounts (&runs)[6]);

// The exit code of a collision count: only 8 bits reach the parent, so the count is
// held at 255 rather than wrapping (256 collisions would read as none).
int ExitCode(int collisions);

}  // namespace inodescan
