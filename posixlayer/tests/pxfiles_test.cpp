// Tests of posixlayer's files: the hashes, ftok, stable pseudo-inodes through different
// paths and processes, file-index mode, the file-name base, devices, directory lists,
// bad input, and that no descriptor reaches a child process.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../platform/tests/child_process.h"
#include "../../platform/tests/fd_check.h"
#include "platfile.h"
#include "pxbase.h"
#include "pxfiles.h"
#include "pxlocks.h"

namespace {

namespace fs = std::filesystem;

TEST(PxHash, KnownValues) {
    struct Case {
        int algorithm;
        const char* name;
        std::uint32_t expect;
        const char* why;
    } cases[] = {
        {0, "A", 65, "ELF of one character"},
        {0, "AB", 1106, "ELF of two"},
        {2, "A", 130, "xor and rotate"},
        {5, "AB", 205, "folding table"},
        {5, "ab", 205, "the table folds lower case"},
        {0, "\xE9", 0x0FFFFF19u, "bytes 128-255 count as negative"},
        {0, "A\xE9", 0x3F9u, "negative after a positive"},
        {0, "HOST\\C$\\DIR\\F", 0x05404816u, "ELF of a UNC name"},
        {1, "HOST\\C$\\DIR\\F", 0x002CB846u, "ELF with a three-bit top"},
        {2, "HOST\\C$\\DIR\\F", 0x000EC97Cu, "xor and rotate"},
        {3, "HOST\\C$\\DIR\\F", 0x00154004u, "ELF(path) xor ELF(last part)"},
        {4, "HOST\\C$\\DIR\\F", 0x00000046u, "ELF of the last part"},
        {5, "HOST\\C$\\DIR\\F", 0x0AE80638u, "folding table"},
        {3, "NOSEPARATOR", 0, "filled below: ELF of the whole name"},
        {9, "AB", 1106, "an unknown algorithm hashes as 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::uint32_t expect = c.expect != 0 ? c.expect : px::pseudo_inode_hash(0, c.name);
        EXPECT_EQ(px::pseudo_inode_hash(c.algorithm, c.name), expect);
    }
    // T maps '\' to 44 but '/' to 0: names are hashed with '\' separators.
    EXPECT_NE(px::pseudo_inode_hash(5, "A\\B"), px::pseudo_inode_hash(5, "A/B"));
}

TEST(PxHash, FtokOfAMissingPath) {
    EXPECT_EQ(px::ftok("/no/such/file/anywhere", 65), 65);
    EXPECT_EQ(static_cast<std::uint32_t>(px::ftok("/no/such/file/anywhere", 200)), 0xF0000038u);
    EXPECT_EQ(px::ftok(nullptr, 1), 1);
    EXPECT_EQ(px::posix_pseudo_inode("/no/such/file/anywhere"), 0u);
}

class PxFiles : public kelmtest::IpcTest {
protected:
    void TearDown() override {
        px::posix_set_pseudo_inode_algorithm(0);
        px::posix_use_file_index_inodes(nullptr);
        kelmtest::IpcTest::TearDown();
    }
    std::string file(const std::string& n) const { return dir_ + "/" + n; }
    static std::pair<std::uint32_t, std::uint32_t> words(const char* path) {
        const int fd = px::NTopen(path, plat::OPEN_RDONLY);
        EXPECT_GE(fd, 0) << path;
        px::PosixStat st{};
        EXPECT_EQ(px::NTfstatLFS(fd, &st), 0);
        px::NTclose(fd);
        return {st.device, st.inode_low};
    }
};

// args: algorithm directory path; opens the path from the directory, tells
// "<device> <inode low>".
KELM_CHILD_ROLE(px_stat) {
    px::posix_set_pseudo_inode_algorithm(std::stoi(args[0]));
    if (::chdir(args[1].c_str()) != 0) return 2;
    const int fd = px::NTopen(args[2].c_str(), plat::OPEN_RDONLY);
    px::PosixStat st{};
    if (fd < 0 || px::NTfstat(fd, &st) != 0) return 3;
    kelmtest::tell(std::to_string(st.device) + " " + std::to_string(st.inode_low));
    return 0;
}

TEST_F(PxFiles, SameFileSameInodeFromEveryPathAndProcess) {
    fs::create_directory(file("d"));
    std::ofstream(file("d/Cust.Dat")) << "x";
    std::ofstream(file("d/Other.Dat")) << "y";
    fs::create_symlink(file("d/Cust.Dat"), file("link"));
    for (int alg = 0; alg <= 5; ++alg) {
        SCOPED_TRACE("algorithm " + std::to_string(alg));
        px::posix_set_pseudo_inode_algorithm(alg);
        const auto direct = words(file("d/Cust.Dat").c_str());
        EXPECT_EQ(words(file("link").c_str()), direct);
        std::string canon;
        ASSERT_EQ(px::GetUNCPath(file("d/Cust.Dat").c_str(), canon, nullptr), 1);
        const std::uint32_t pi = px::pseudo_inode_hash(alg, canon);
        EXPECT_EQ(direct, std::make_pair(pi >> 16, pi & 0xFFFFu));
        EXPECT_EQ(px::posix_pseudo_inode(file("link").c_str()), pi);
        EXPECT_NE(words(file("d/Other.Dat").c_str()), direct) << "a different file";
        for (const char* rel : {"link", "./d/../d/Cust.Dat", "d/Cust.Dat"}) {
            SCOPED_TRACE(rel);
            kelmtest::Child child("px_stat", {std::to_string(alg), dir_, rel});
            EXPECT_EQ(child.line(), std::to_string(direct.first) + " " + std::to_string(direct.second));
            EXPECT_EQ(child.wait_exit(), 0);
        }
    }
}

TEST_F(PxFiles, NoCollisionsInADirectoryOfManyNames) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        names.push_back("F" + std::to_string(i) + ".DAT");
        names.push_back("cust" + std::to_string(i * 7));
    }
    for (const auto& n : names) std::ofstream(file(n)) << "";
    // Algorithms 2 and 4 are weak by design (xor-rotate; last component only); the
    // full-path hashes must keep these files apart.
    for (int alg : {0, 1, 3, 5}) {
        SCOPED_TRACE("algorithm " + std::to_string(alg));
        px::posix_set_pseudo_inode_algorithm(alg);
        std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
        for (const auto& n : names) seen.insert(words(file(n).c_str()));
        EXPECT_EQ(seen.size(), names.size());
    }
}

TEST_F(PxFiles, FileIndexMode) {
    std::ofstream(file("a")) << "12345";
    const int fd = px::NTopen(file("a").c_str(), plat::OPEN_RDWR);
    int on = 1;
    px::posix_use_file_index_inodes(&on);
    px::PosixStat st{};
    ASSERT_EQ(px::NTfstat(fd, &st), 0);
    struct stat ls;
    ::fstat(fd, &ls);
    EXPECT_EQ(st.inode_low, static_cast<std::uint32_t>(ls.st_ino));
    EXPECT_EQ(st.inode_high, static_cast<std::uint32_t>(static_cast<std::uint64_t>(ls.st_ino) >> 32));
    EXPECT_EQ(st.device, (major(ls.st_dev) << 20) | minor(ls.st_dev));
    EXPECT_EQ(st.size, 5);
    EXPECT_EQ(st.mode & 0xF000, 0x8000);
    std::uint32_t lo = 0, hi = 0;
    px::PosixStat vol{};
    EXPECT_EQ(px::posix_file_index(fd, &lo, &hi, &vol), 1);
    EXPECT_EQ(vol.device, st.device);
    EXPECT_EQ(px::posix_file_index(-1, &lo, &hi, &vol), 0);
    px::posix_use_file_index_inodes(nullptr);
    ASSERT_EQ(px::NTfstat(fd, &st), 0);
    EXPECT_EQ(st.inode_high, 0u);
    px::NTclose(fd);
}

TEST_F(PxFiles, SizesInBothWidths) {
    const int fd = px::NTopen(file("big").c_str(), plat::OPEN_RDWR | plat::OPEN_CREAT);
    ASSERT_EQ(::ftruncate(fd, 5'000'000'000LL), 0);
    px::PosixStat st{};
    ASSERT_EQ(px::NTfstatLFS(fd, &st), 0);
    EXPECT_EQ(st.size, 5'000'000'000LL);
    ASSERT_EQ(px::NTfstat(fd, &st), 0);
    EXPECT_EQ(st.size, static_cast<std::int32_t>(5'000'000'000LL & 0xFFFFFFFF)) << "32-bit size widened";
    px::NTclose(fd);
    EXPECT_EQ(px::NTfstat(fd, &st), -1);
    EXPECT_EQ(errno, px::PX_EBADF);
    EXPECT_EQ(px::NTfstat(0, nullptr), -1);
}

TEST_F(PxFiles, NameBaseFollowsOpenAndClose) {
    std::ofstream(file("f")) << "";
    fs::create_symlink(file("f"), file("l"));
    const int fd = px::NTopen(file("f").c_str(), plat::OPEN_RDWR);
    EXPECT_EQ(px::posix_find_fildes_by_name(file("f").c_str()), fd);
    EXPECT_EQ(px::posix_find_fildes_by_name(file("l").c_str()), fd) << "by file, not by spelling";
    EXPECT_EQ(px::posix_find_fildes_by_name(file("missing").c_str()), -1);
    EXPECT_EQ(px::NTclose(fd), 0);
    EXPECT_EQ(px::posix_find_fildes_by_name(file("f").c_str()), -1);
    EXPECT_EQ(px::NTclose(fd), -1) << "already closed";
    EXPECT_EQ(errno, px::PX_EBADF);
}

TEST_F(PxFiles, StaleRecordGivesNoIdentity) {
    std::ofstream(file("one")) << "1";
    std::ofstream(file("two")) << "2";
    const int fd = px::NTopen(file("one").c_str(), plat::OPEN_RDONLY);
    ::close(fd);  // behind the library's back
    const int other = plat::open_file(file("two").c_str(), plat::OPEN_RDONLY, 0, nullptr);
    ASSERT_EQ(other, fd) << "the number is reused";
    px::PosixStat st{};
    ASSERT_EQ(px::NTfstat(other, &st), 0);
    EXPECT_EQ(st.device, 0u) << "not the first file's identity";
    EXPECT_EQ(st.inode_low, 0u);
    px::NTclose(other);
}

TEST_F(PxFiles, OpenFlagsAndBadInput) {
    struct Case {
        const char* why;
        std::string path;
        int flags;
        int expect_errno;  // 0: opens
    } cases[] = {
        {"missing file, read only", file("nope"), plat::OPEN_RDONLY, px::PX_ENOENT},
        {"directory", dir_, plat::OPEN_RDONLY, px::PX_EACCES},
        {"directory for writing", dir_, plat::OPEN_RDWR, px::PX_EACCES},
        {"access mode 3", file("x"), 3 | plat::OPEN_CREAT, px::PX_EINVAL},
        {"empty path", "", plat::OPEN_RDONLY, px::PX_ENOENT},
        {"path far too long", std::string(5000, 'a'), plat::OPEN_RDONLY, ENAMETOOLONG},
        {"under a file", file("plain/x"), plat::OPEN_RDWR | plat::OPEN_CREAT, px::PX_ENOTDIR},
        {"create", file("new"), plat::OPEN_RDWR | plat::OPEN_CREAT, 0},
    };
    std::ofstream(file("plain")) << "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        errno = 0;
        const int fd = px::NTopen(c.path.c_str(), c.flags);
        if (c.expect_errno == 0) {
            EXPECT_GE(fd, 0);
            px::NTclose(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.expect_errno);
        }
    }
    EXPECT_EQ(px::NTopen(nullptr, 0), -1);
    EXPECT_EQ(errno, px::PX_EINVAL);
    EXPECT_EQ(px::NTsopen(file("new").c_str(), plat::OPEN_RDWR, 0x99), -1) << "unknown share flag";
    EXPECT_EQ(errno, px::PX_EINVAL);
    const int s = px::NTsopen(file("new").c_str(), plat::OPEN_RDWR, px::PX_SH_DENYNO);
    EXPECT_GE(s, 0);
    px::NTclose(s);
}

TEST_F(PxFiles, ShareModesOfTwoOpens) {
    struct Case {
        int first_share, first_access, second_share, second_access;
        bool second_opens;
        const char* why;
    };
    using px::PX_SH_DENYNO;
    using px::PX_SH_DENYRW;
    using px::PX_SH_DENYWR;
    const int R = plat::OPEN_RDONLY, W = plat::OPEN_WRONLY, RW = plat::OPEN_RDWR;
    const Case cases[] = {
        {PX_SH_DENYRW, R, PX_SH_DENYRW, R, false, "two exclusive opens, both read-only"},
        {PX_SH_DENYNO, R, PX_SH_DENYRW, RW, false, "a sharing open keeps out an exclusive one"},
        {PX_SH_DENYRW, RW, PX_SH_DENYNO, R, false, "an exclusive open keeps out a sharing one"},
        {PX_SH_DENYRW, R, PX_SH_DENYNO, W, false, "also a write-only sharing open"},
        {PX_SH_DENYNO, R, PX_SH_DENYNO, RW, true, "two sharing opens"},
        {PX_SH_DENYWR, RW, PX_SH_DENYNO, W, true, "deny-write shares with other sharing opens"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = file("shared");
        const int a = px::NTsopen(path.c_str(), c.first_access | plat::OPEN_CREAT, c.first_share, 0600);
        ASSERT_GE(a, 0);
        errno = 0;
        const int b = px::NTsopen(path.c_str(), c.second_access, c.second_share);
        if (c.second_opens) {
            EXPECT_GE(b, 0);
        } else {
            EXPECT_EQ(b, -1);
            EXPECT_EQ(errno, px::PX_EACCES);
        }
        if (b >= 0) px::NTclose(b);
        px::NTclose(a);
        // Closed, the file opens exclusively again.
        const int again = px::NTsopen(path.c_str(), plat::OPEN_RDONLY, PX_SH_DENYRW);
        EXPECT_GE(again, 0);
        px::NTclose(again);
        fs::remove(path);
    }
    // A refused open that would have created the file leaves none; a plain open and
    // the record locks are not share opens and never meet the share byte.
    const std::string path = file("excl");
    const int a = px::NTsopen(path.c_str(), plat::OPEN_RDWR | plat::OPEN_CREAT, PX_SH_DENYRW, 0600);
    ASSERT_GE(a, 0);
    const int plain = px::NTopen(path.c_str(), plat::OPEN_RDWR);
    EXPECT_GE(plain, 0);
    EXPECT_EQ(plat::lock_range(plain, -1, 0, plat::SHARE_BYTE, false), 0) << "the longest record lock";
    EXPECT_EQ(plat::lock_range(plain, -1, 0, plat::SHARE_BYTE + 1, false), -1) << "reaches the share byte";
    EXPECT_EQ(errno, EINVAL);
    px::NTclose(plain);
    px::NTclose(a);
}

TEST_F(PxFiles, TruncateAndTemporary) {
    std::ofstream(file("t")) << "content";
    int fd = px::NTopen(file("t").c_str(), plat::OPEN_RDWR | plat::OPEN_TRUNC);
    ASSERT_GE(fd, 0);
    px::NTclose(fd);
    EXPECT_EQ(fs::file_size(file("t")), 0u);
    fd = px::NTopen(file("tmp").c_str(), plat::OPEN_RDWR | plat::OPEN_CREAT | plat::OPEN_TEMPORARY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fs::exists(file("tmp")));
    px::NTclose(fd);
    EXPECT_FALSE(fs::exists(file("tmp"))) << "a temporary file goes at close";
}

TEST_F(PxFiles, DeviceNames) {
    fs::create_directory(file("sub"));
    struct Case {
        std::string path;
        bool opens;
    } cases[] = {
        {"nul.txt", true}, {file("sub/NUL"), true}, {"\\\\.\\NUL", true}, {"Nul.tar.gz", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int fd = px::NTopen(c.path.c_str(), plat::OPEN_WRONLY | plat::OPEN_CREAT);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "gone", 4), 4);
        px::PosixStat st{};
        EXPECT_EQ(px::NTfstat(fd, &st), 0);
        EXPECT_EQ(st.mode & 0xF000, 0x2000) << "a character device";
        EXPECT_EQ(px::posix_find_fildes_by_name("NUL"), fd);
        px::NTclose(fd);
    }
    EXPECT_FALSE(fs::exists("nul.txt")) << "no file was made";
    EXPECT_FALSE(fs::exists(file("sub/NUL")));
    // COM12 names the serial device /dev/ttyS11 (the table is tested in plat); an
    // absent one is an ordinary open failure, never a file named com12.
    if (!fs::exists("/dev/ttyS11")) {
        EXPECT_EQ(px::NTopen("com12", plat::OPEN_RDWR | plat::OPEN_CREAT), -1);
        EXPECT_EQ(errno, px::PX_ENOENT);
    }
    EXPECT_FALSE(fs::exists("com12"));
    // Base names of other lengths are files.
    const int f = px::NTopen(file("nullx").c_str(), plat::OPEN_RDWR | plat::OPEN_CREAT);
    EXPECT_GE(f, 0);
    px::NTclose(f);
    EXPECT_TRUE(fs::exists(file("nullx")));
}

TEST_F(PxFiles, DirectoryLists) {
    fs::create_directory(file("empty"));
    px::PosixDirList* d = px::opendir(file("empty").c_str());
    ASSERT_NE(d, nullptr);
    px::PosixDirEntry* e = px::readdir(d);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->d_name(), ".");
    EXPECT_EQ(e->offset(), 0u);
    EXPECT_EQ(e->record_length(), 1 + 1 + 12);
    e = px::readdir(d);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->d_name(), "..");
    EXPECT_EQ(e->offset(), 14u);
    EXPECT_EQ(e->record_length(), 2 + 2 + 12);
    EXPECT_EQ(px::readdir(d), nullptr);
    px::rewinddir(d);
    ASSERT_NE(px::readdir(d), nullptr);
    EXPECT_STREQ(px::readdir(d)->d_name(), "..");
    EXPECT_EQ(px::closedir(d), 0);

    for (const char* n : {"beta", "Alpha", "c12"}) std::ofstream(file(std::string("empty/") + n)) << "";
    d = px::opendir(file("empty").c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    std::uint32_t expect_offset = 0;
    while (px::PosixDirEntry* r = px::readdir(d)) {
        names.push_back(r->d_name());
        EXPECT_EQ(r->offset(), expect_offset);
        const std::size_t n = std::strlen(r->d_name());
        EXPECT_EQ(r->record_length(), n + n % 4 + 12);
        expect_offset += r->record_length();
    }
    EXPECT_EQ(d->total, expect_offset);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Alpha", "beta", "c12"}));
    px::closedir(d);

    struct Bad {
        std::string path;
        int expect_errno;
    } bad[] = {{file("empty/beta"), px::PX_ENOTDIR}, {file("none"), px::PX_ENOENT}, {"", px::PX_ENOENT}};
    for (const auto& b : bad) {
        errno = 0;
        EXPECT_EQ(px::opendir(b.path.c_str()), nullptr) << b.path;
        EXPECT_EQ(errno, b.expect_errno) << b.path;
    }
    EXPECT_EQ(px::readdir(nullptr), nullptr);
    EXPECT_EQ(errno, px::PX_EBADF);
    EXPECT_EQ(px::closedir(nullptr), -1);
    EXPECT_EQ(errno, px::PX_EBADF);
    px::rewinddir(nullptr);
    EXPECT_EQ(errno, px::PX_EBADF);
}

KELM_CHILD_ROLE(px_idle) {
    kelmtest::tell("ready");
    kelmtest::hear();
    return 0;
}

TEST_F(PxFiles, NoDescriptorReachesAChild) {
    std::ofstream(file("held")) << "x";
    const int fd = px::NTopen(file("held").c_str(), plat::OPEN_RDWR);
    ASSERT_EQ(px::lockf(fd, px::PX_F_TLOCK, 1), 0);  // opens the lock probe
    const int d = px::fcntl(fd, px::PX_F_DUPFD, nullptr);
    px::PosixDirList* list = px::opendir(dir_.c_str());
    const int dev = px::NTopen("NUL", plat::OPEN_RDWR);
    kelmtest::Child child("px_idle");
    ASSERT_EQ(child.line(), "ready");
    EXPECT_EQ(fdcheck::inherited_fds(child.pid()), fdcheck::allowed_fds({0, 1, 2, 3}));
    px::closedir(list);
    px::NTclose(dev);
    plat::close_fd(d);
    px::NTclose(fd);
}

}  // namespace
