// The survey runs of inodescan over posixlayer's pseudo-inodes.
#include "survey.h"

#include "platfile.h"
#include "pxfiles.h"

namespace inodescan {

Survey::Survey(const std::string& root, bool list, std::FILE* out)
    : TreeWalker(root, "*.*"), list_(list), out_(out) {}

SurveyCounts Survey::Run(int algorithm) {
    px::posix_set_pseudo_inode_algorithm(algorithm);
    algorithm_ = algorithm >= 0 && algorithm <= 5 ? algorithm : 0;
    dir_walked_.clear();
    dir_known_ = false;
    counts_ = SurveyCounts{};
    Walk();  // a directory that cannot be listed ends the walk: the counts so far stand
    const SurveyCounts done = counts_;
    seen_.clear();
    return done;
}

// The pseudo-inode posixlayer gives the file. A regular file's canonical name is its
// directory's followed by "\" and its own name, so the directory is resolved once
// and not again for each of its files (a link is resolved whole).
std::uint32_t Survey::InodeOf(const Entry& file) {
    if (!file.plain) return px::posix_pseudo_inode(file.path.c_str());
    if (file.directory != dir_walked_) {
        dir_walked_ = file.directory;
        dir_known_ = plat::canonical_name(file.directory.c_str(), dir_canonical_, nullptr) == 1;
    }
    if (!dir_known_) return px::posix_pseudo_inode(file.path.c_str());
    std::string name = dir_canonical_;
    if (name.empty() || name.back() != '\\') name.push_back('\\');
    name += file.name;
    return px::pseudo_inode_hash(algorithm_, name);
}

int Survey::OnFile(const Entry& file) {
    const std::string& path = file.path;
    const std::uint32_t inode = InodeOf(file);
    ++counts_.files;
    auto [it, fresh] = seen_.try_emplace(inode, path);
    if (!fresh) {
        ++counts_.collisions;
        if (list_) std::fprintf(out_, "File %s conflicts with %s\n", it->second.c_str(), path.c_str());
    }
    return 1;
}

int BestAlgorithm(const SurveyCounts (&runs)[6]) {
    int best = 0;
    for (int a = 1; a < 6; ++a)
        if (runs[a].collisions < runs[best].collisions) best = a;
    return best;
}

int ExitCode(int collisions) {
    return collisions < 0 ? 0 : collisions > 255 ? 255 : collisions;
}

}  // namespace inodescan
