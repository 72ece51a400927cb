// Tests of plat's files: open flag translation, Windows-style byte-range locks (also
// between processes), canonical names, sorted listings, the device table and the small
// facilities.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "fd_check.h"
#include "platfile.h"
#include "platmisc.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

class PlatFile : public kelmtest::IpcTest {
protected:
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
};

// ---- open -------------------------------------------------------------------------

TEST_F(PlatFile, OpenTranslatesTheRuntimeFlags) {
    using namespace plat;
    struct Case {
        const char* why;
        int flags;
        bool exists;       // file "f" holds "old" before the open
        int expect_errno;  // 0: success
        bool created;
        const char* after; // content after writing "new" (success only)
    };
    const Case cases[] = {
        {"read-only on a missing file", OPEN_RDONLY, false, ENOENT, false, nullptr},
        {"create makes a missing file", OPEN_RDWR | OPEN_CREAT, false, 0, true, "new"},
        {"create keeps an existing file", OPEN_RDWR | OPEN_CREAT, true, 0, false, "new"},
        {"create+exclusive refuses an existing file", OPEN_RDWR | OPEN_CREAT | OPEN_EXCL, true, EEXIST, false, nullptr},
        {"exclusive without create only opens", OPEN_RDWR | OPEN_EXCL, true, 0, false, "new"},
        {"truncate empties", OPEN_RDWR | OPEN_TRUNC, true, 0, false, "new"},
        {"append writes at the end", OPEN_WRONLY | OPEN_APPEND, true, 0, false, "oldnew"},
        {"binary and text bits change nothing", OPEN_RDWR | OPEN_BINARY | OPEN_TEXT | OPEN_SEQUENTIAL, true, 0, false, "new"},
        {"access mode 3 is invalid", 3, true, EINVAL, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string p = file("f");
        fs::remove(p);
        if (c.exists) put(p, "old");
        bool created = true;
        const int fd = open_file(p.c_str(), c.flags, 0644, &created);
        if (c.expect_errno != 0) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.expect_errno);
            continue;
        }
        ASSERT_GE(fd, 0);
        EXPECT_EQ(created, c.created);
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
        ASSERT_EQ(::write(fd, "new", 3), 3);
        close_fd(fd);
        EXPECT_EQ(slurp(p), c.after);
    }
}

TEST_F(PlatFile, OpenRefusesDirectories) {
    for (int flags : {plat::OPEN_RDONLY, plat::OPEN_RDWR, plat::OPEN_WRONLY}) {
        EXPECT_EQ(plat::open_file(dir_.c_str(), flags, 0, nullptr), -1);
        EXPECT_EQ(errno, EACCES);
    }
    EXPECT_EQ(plat::open_file(nullptr, 0, 0, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(PlatDevice, OpenNeverWaitsAndThenBlocksAsUsual) {
    const int fd = plat::open_device("/dev/null", plat::OPEN_RDWR | plat::OPEN_CREAT | plat::OPEN_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    plat::close_fd(fd);
    EXPECT_EQ(plat::open_device("/dev/no-such-device", plat::OPEN_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
}

// ---- locks in one process -----------------------------------------------------------

TEST_F(PlatFile, LocksFollowWindowsRules) {
    const std::string p = file("locks");
    put(p, std::string(100, 'x'));
    const int a = plat::open_file(p.c_str(), plat::OPEN_RDWR, 0, nullptr);
    const int b = plat::open_file(p.c_str(), plat::OPEN_RDWR, 0, nullptr);
    const int pa = plat::open_lock_probe(a);
    const int pb = plat::open_lock_probe(b);
    ASSERT_GE(pa, 0);
    ASSERT_GE(pb, 0);

    ASSERT_EQ(plat::lock_range(a, pa, 10, 10, false), 0);
    struct Case {
        const char* why;
        int fd, probe;
        std::uint64_t off, len;
        bool wait;
        int expect;  // 0 or errno
    } cases[] = {
        {"same descriptor, same range", a, pa, 10, 10, false, EACCES},
        {"same descriptor, overlap, even waiting", a, pa, 15, 10, true, EACCES},
        {"second open of the file conflicts", b, pb, 19, 1, false, EACCES},
        {"second open, adjacent range", b, pb, 20, 5, false, 0},
        {"beyond the end of the file", b, pb, 1000000, 1, false, 0},
        {"length 0 never reaches the kernel", b, pb, 0, 0, false, EINVAL},
        {"range past 2^63", b, pb, 0x7FFFFFFFFFFFFFFFull, 2, false, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const int r = plat::lock_range(c.fd, c.probe, c.off, c.len, c.wait);
        if (c.expect == 0) {
            EXPECT_EQ(r, 0);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(errno, c.expect);
        }
    }
    EXPECT_EQ(plat::range_free(pa, 10, 1), 0) << "the probe sees the caller's own lock";
    EXPECT_EQ(plat::range_free(pa, 30, 10), 1);

    // dup shares the locks of the open file description.
    const int a2 = plat::dup_fd(a);
    EXPECT_EQ(plat::lock_range(a2, pa, 12, 1, false), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(plat::unlock_range(a2, 10, 10), 0);
    EXPECT_EQ(plat::lock_range(b, pb, 10, 10, false), 0) << "free after the unlock";

    for (int fd : {a, a2, b, pa, pb}) plat::close_fd(fd);
}

// Unlocks that cut the ranges a handle holds: what is left stays its own, what
// went can be locked again, through the same handle and through another.
TEST_F(PlatFile, PartialUnlocksKeepTheRestOwn) {
    const std::string p = file("partial");
    put(p, std::string(100, 'x'));
    const int a = plat::open_file(p.c_str(), plat::OPEN_RDWR, 0, nullptr);
    const int b = plat::open_file(p.c_str(), plat::OPEN_RDWR, 0, nullptr);
    const int pa = plat::open_lock_probe(a), pb = plat::open_lock_probe(b);
    ASSERT_EQ(plat::lock_range(a, pa, 10, 20, false), 0);   // [10, 30)
    ASSERT_EQ(plat::lock_range(a, pa, 40, 10, false), 0);   // [40, 50)
    ASSERT_EQ(plat::unlock_range(a, 15, 5), 0);             // the middle of the first
    ASSERT_EQ(plat::unlock_range(a, 25, 20), 0);            // the end of one, the start of the other
    struct Case {
        const char* why;
        int fd, probe;
        std::uint64_t off, len;
        int expect;  // 0 or errno
    } cases[] = {
        {"left piece still own", a, pa, 12, 1, EACCES},
        {"right piece of the first still own", a, pa, 22, 3, EACCES},
        {"tail of the second still own", a, pa, 47, 1, EACCES},
        {"tail of the second excludes others", b, pb, 49, 1, EACCES},
        {"the cut middle is free again", a, pa, 15, 5, 0},
        {"the cut end is free for others", b, pb, 25, 5, 0},
        {"the cut start of the second is free", b, pb, 40, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const int r = plat::lock_range(c.fd, c.probe, c.off, c.len, false);
        if (c.expect == 0) {
            EXPECT_EQ(r, 0);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(errno, c.expect);
        }
    }
    EXPECT_EQ(plat::unlock_range(a, 0, 100), 0);
    EXPECT_EQ(plat::lock_range(a, pa, 10, 15, false), 0) << "everything of a's went";
    for (int fd : {a, b, pa, pb}) plat::close_fd(fd);
}

TEST_F(PlatFile, ReadOnlyDescriptorStillExcludesWriters) {
    const std::string p = file("ro");
    put(p, "data");
    const int ro = plat::open_file(p.c_str(), plat::OPEN_RDONLY, 0, nullptr);
    const int rw = plat::open_file(p.c_str(), plat::OPEN_RDWR, 0, nullptr);
    const int pro = plat::open_lock_probe(ro), prw = plat::open_lock_probe(rw);
    EXPECT_EQ(plat::lock_range(ro, pro, 0, 2, false), 0);
    EXPECT_EQ(plat::lock_range(ro, pro, 0, 2, false), -1) << "no second lock through one handle";
    EXPECT_EQ(plat::lock_range(rw, prw, 1, 1, false), -1);
    EXPECT_EQ(errno, EACCES);
    const int ro2 = plat::open_file(p.c_str(), plat::OPEN_RDONLY, 0, nullptr);
    const int pro2 = plat::open_lock_probe(ro2);
    EXPECT_EQ(plat::lock_range(ro2, pro2, 1, 1, false), -1) << "two readers exclude each other too";
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(plat::unlock_range(ro, 0, 2), 0);
    EXPECT_EQ(plat::lock_range(ro2, pro2, 1, 1, true), 0);
    for (int fd : {ro, rw, pro, prw, ro2, pro2}) plat::close_fd(fd);
}

TEST_F(PlatFile, LocksReleasedBehindPlatsBackAreNotTakenForOwn) {
    const std::string p = file("stale");
    put(p, std::string(100, 'x'));
    const int a = plat::open_file(p.c_str(), plat::OPEN_RDWR, 0, nullptr);
    const int pa = plat::open_lock_probe(a);
    ASSERT_EQ(plat::lock_range(a, pa, 10, 5, false), 0);
    // close(2) drops the kernel's lock; a raw open gets the number back.
    ::close(a);
    const int again = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(again, a) << "the lowest free number";
    const int pg = plat::open_lock_probe(again);
    EXPECT_EQ(plat::lock_range(again, pg, 12, 1, false), 0) << "the old range is nobody's now";
    EXPECT_EQ(plat::lock_range(again, pg, 12, 1, false), -1) << "but the new lock is";
    EXPECT_EQ(errno, EACCES);
    for (int fd : {again, pa, pg}) plat::close_fd(fd);
}

TEST(PlatDescriptors, FreeDescriptorsCountWhatOpenWouldGive) {
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // What open gives under this limit (descriptors above it do not count).
    auto open_all = [] {
        std::vector<int> fds;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fds.push_back(fd);
        return fds;
    };
    std::vector<int> probe = open_all();
    const int truth = static_cast<int>(probe.size());
    for (int fd : probe) ::close(fd);
    ASSERT_GT(truth, 10);
    struct Case {
        const char* why;
        int wanted;
        int expect;
    } cases[] = {
        {"fewer wanted than free", 5, 5},
        {"more wanted than free: what the limit leaves", 1000, truth},
        {"none wanted", 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::free_descriptors(c.wanted), c.expect) << c.why;
    std::vector<int> held;
    for (int i = 0; i < 7; ++i) held.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(plat::free_descriptors(1000), truth - 7) << "descriptors opened since count";
    std::vector<int> rest = open_all();
    EXPECT_EQ(plat::free_descriptors(1000), 0) << "none left";
    for (int fd : held) ::close(fd);
    for (int fd : rest) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
}

// ---- locks between processes ---------------------------------------------------------

KELM_CHILD_ROLE(plat_hold) {
    // args: path offset length; locks, says "locked", unlocks on "unlock".
    const int fd = plat::open_file(args[0].c_str(), plat::OPEN_RDWR, 0, nullptr);
    const int probe = plat::open_lock_probe(fd);
    const auto off = std::stoull(args[1]), len = std::stoull(args[2]);
    if (plat::lock_range(fd, probe, off, len, false) != 0) return 2;
    kelmtest::tell("locked");
    for (;;) {
        const std::string cmd = kelmtest::hear();
        if (cmd == "unlock") {
            plat::unlock_range(fd, off, len);
            kelmtest::tell("unlocked");
        } else {
            return 0;
        }
    }
}

KELM_CHILD_ROLE(plat_wait) {
    // args: path offset length; waits for the lock, says "got".
    const int fd = plat::open_file(args[0].c_str(), plat::OPEN_RDWR, 0, nullptr);
    const int probe = plat::open_lock_probe(fd);
    kelmtest::tell("waiting");
    if (plat::lock_range(fd, probe, std::stoull(args[1]), std::stoull(args[2]), true) != 0) return 3;
    kelmtest::tell("got");
    kelmtest::hear();
    return 0;
}

TEST_F(PlatFile, LockBetweenProcessesWaitsAndSurvivesAKilledHolder) {
    const std::string p = file("shared");
    put(p, "");
    kelmtest::Child holder("plat_hold", {p, "100", "10"});
    ASSERT_EQ(holder.line(), "locked");

    const int fd = plat::open_file(p.c_str(), plat::OPEN_RDWR, 0, nullptr);
    const int probe = plat::open_lock_probe(fd);
    EXPECT_EQ(plat::lock_range(fd, probe, 105, 20, false), -1);
    EXPECT_EQ(errno, EACCES);

    kelmtest::Child waiter("plat_wait", {p, "109", "1"});
    ASSERT_EQ(waiter.line(), "waiting");
    EXPECT_FALSE(waiter.has_line(300)) << "the waiter must block while the range is held";
    holder.send("unlock");
    EXPECT_EQ(holder.line(), "unlocked");
    EXPECT_EQ(waiter.line(), "got");

    // Now the waiter holds byte 109; a killed holder releases it.
    kelmtest::Child second("plat_wait", {p, "109", "1"});
    ASSERT_EQ(second.line(), "waiting");
    EXPECT_FALSE(second.has_line(300));
    waiter.kill_and_reap();
    EXPECT_EQ(second.line(), "got");
    plat::close_fd(fd);
    plat::close_fd(probe);
}

KELM_CHILD_ROLE(plat_idle) {
    kelmtest::tell("ready");
    kelmtest::hear();
    return 0;
}

TEST_F(PlatFile, NoDescriptorReachesAChild) {
    const std::string p = file("held");
    put(p, "x");
    const int fd = plat::open_file(p.c_str(), plat::OPEN_RDWR | plat::OPEN_CREAT, 0600, nullptr);
    const int probe = plat::open_lock_probe(fd);
    ASSERT_EQ(plat::lock_range(fd, probe, 0, 1, false), 0);
    const int d = plat::dup_fd(fd);
    std::vector<std::string> names;
    plat::list_dir(dir_.c_str(), names);
    kelmtest::Child child("plat_idle");
    ASSERT_EQ(child.line(), "ready");
    EXPECT_EQ(fdcheck::inherited_fds(child.pid()), fdcheck::allowed_fds({0, 1, 2, 3}));
    for (int f : {fd, probe, d}) plat::close_fd(f);
}

// ---- names and identity ---------------------------------------------------------------

TEST_F(PlatFile, CanonicalNameIsTheSameFromEveryPath) {
    fs::create_directory(file("d"));
    const std::string real = file("d/Data.File");
    put(real, "x");
    fs::create_symlink(real, file("link"));
    std::string a, b, c, d;
    bool pq = true;
    ASSERT_EQ(plat::canonical_name(real.c_str(), a, &pq), 1);
    EXPECT_FALSE(pq);
    ASSERT_EQ(plat::canonical_name(file("link").c_str(), b, nullptr), 1);
    ASSERT_EQ(plat::canonical_name((dir_ + "/d/../d/./Data.File").c_str(), c, nullptr), 1);
    const int fd = plat::open_file(file("link").c_str(), plat::OPEN_RDONLY, 0, nullptr);
    ASSERT_EQ(plat::canonical_name_fd(fd, d), 1);
    plat::close_fd(fd);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a, d);

    std::string expect = plat::host_name() + fs::canonical(real).string();
    std::replace(expect.begin(), expect.end(), '/', '\\');
    EXPECT_EQ(a, expect) << "host name in front, case kept, '\\' separators";

    EXPECT_EQ(plat::canonical_name(file("missing").c_str(), a, &pq), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(plat::canonical_name("", a, nullptr), 0);
    EXPECT_EQ(plat::canonical_name("//printsrv/queue1", a, &pq), 1);
    EXPECT_TRUE(pq);
    EXPECT_EQ(a, "//printsrv/queue1");
}

TEST(PlatNames, NetworkMountsGiveServerAndExport) {
    const std::string info =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 0:40 / /mnt/data rw,relatime shared:7 - nfs4 srv1:/export/kelm rw,vers=4.2\n"
        "31 30 0:41 / /mnt/data/deep rw - nfs srv2:/other rw\n"
        "32 22 0:42 /sub /mnt/bind rw - nfs srv3:/exp rw\n"
        "33 22 0:43 / /mnt/win\\040share rw - cifs //winsrv/Share rw\n"
        "34 22 0:44 / /mnt/local rw - tmpfs tmpfs rw\n";
    struct Case {
        const char* path;
        const char* expect;
        const char* why;
    } cases[] = {
        {"/mnt/data/CUST.DAT", "srv1/export/kelm/CUST.DAT", "nfs source in place of the mount point"},
        {"/mnt/data/deep/x", "srv2/other/x", "the longest mount point wins"},
        {"/mnt/database/x", "", "a prefix that is not a whole component"},
        {"/mnt/bind/f", "srv3/exp/sub/f", "the mount's root inside the export"},
        {"/mnt/win share/A.B", "winsrv/Share/A.B", "cifs, with an escaped blank"},
        {"/mnt/local/f", "", "not a network file system"},
        {"/home/f", "", "the local root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(plat::network_name(info, c.path), c.expect);
    }
}

TEST_F(PlatFile, IdentityAndFileIndex) {
    put(file("one"), "1");
    put(file("two"), "2");
    fs::create_hard_link(file("one"), file("hard"));
    auto ident = [&](const char* n) {
        const int fd = plat::open_file(file(n).c_str(), plat::OPEN_RDONLY, 0, nullptr);
        plat::FileIdentity id;
        EXPECT_EQ(plat::file_identity(fd, &id), 0);
        std::uint32_t lo = 0, hi = 0, vol = 0;
        EXPECT_EQ(plat::file_index(fd, &lo, &hi, &vol), 0);
        struct stat st;
        ::fstat(fd, &st);
        EXPECT_EQ(lo, static_cast<std::uint32_t>(st.st_ino));
        EXPECT_EQ(vol, (major(st.st_dev) << 20) | minor(st.st_dev));
        plat::close_fd(fd);
        return id;
    };
    EXPECT_EQ(ident("one"), ident("hard"));
    EXPECT_FALSE(ident("one") == ident("two"));
    plat::FileIdentity id;
    EXPECT_EQ(plat::file_identity(-1, &id), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(PlatFile, DirectoryListingIsSorted) {
    for (const char* n : {"b", "A", "a", "C", "_x", "B10", "B9"}) put(file(n), "");
    std::vector<std::string> names;
    ASSERT_EQ(plat::list_dir(dir_.c_str(), names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A", "a", "b", "B10", "B9", "C", "_x"}));
    EXPECT_EQ(plat::list_dir(file("none").c_str(), names), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(plat::list_dir(file("b").c_str(), names), -1);
    EXPECT_EQ(errno, ENOTDIR);
}

TEST(PlatDevice, Table) {
    struct Case {
        const char* name;
        const char* expect;  // nullptr: not a device
    } cases[] = {
        {"NUL", "/dev/null"},       {"nul.txt", "/dev/null"},   {"CON", "/dev/tty"},
        {"aux", "/dev/ttyS0"},      {"PRN", "/dev/lp0"},        {"LPT1", "/dev/lp0"},
        {"lpt3.dat", "/dev/lp2"},   {"COM1", "/dev/ttyS0"},     {"com12", "/dev/ttyS11"},
        {"\\\\.\\COM2", "/dev/ttyS1"}, {"\\\\.\\ttyUSB0", "/dev/ttyUSB0"},
        {"COM0", nullptr},          {"COMX", nullptr},          {"data", nullptr},
        {"\\\\.\\..", nullptr},     {"\\\\.\\a/b", nullptr},    {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(plat::device_path(c.name, out), c.expect != nullptr);
        if (c.expect) {
            EXPECT_EQ(out, c.expect);
        }
    }
}

TEST(PlatMisc, NamesClocksAndLines) {
    EXPECT_FALSE(plat::user_name().empty());
    EXPECT_FALSE(plat::host_name().empty());
    const std::string t = plat::asctime_now();
    EXPECT_TRUE(std::regex_match(t, std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4})"))) << t;
    const std::uint64_t a = plat::monotonic_ms();
    plat::sleep_ms(5);
    EXPECT_GE(plat::monotonic_ms(), a);
    EXPECT_GT(plat::thread_id(), 0);
    EXPECT_EQ(plat::process_id(), static_cast<int>(::getpid()));
    // The id is kept in the process: a forked child must see its own, not the parent's.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(plat::process_id() == static_cast<int>(::getpid()) ? 0 : 1);
    ASSERT_GT(child, 0);
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the child's id was renewed after fork";
}

TEST_F(PlatFile, WriteAllPassesPartialWritesAndReportsAFullDevice) {
    // A pipe takes 64 KiB at a time, and a signal (no restart) cuts the
    // blocked write short: a megabyte still arrives whole, in order.
    struct sigaction quiet {
    }, old{};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &old), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    std::string got;
    const pthread_t writer = ::pthread_self();
    std::thread reader([&] {
        char buf[8192];
        ssize_t n;
        int reads = 0;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
            got.append(buf, static_cast<size_t>(n));
            if (++reads % 16 == 0 && got.size() < big.size()) ::pthread_kill(writer, SIGUSR1);
        }
    });
    EXPECT_EQ(plat::write_all(fds[1], big.data(), big.size()), 0);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(got == big) << "got " << got.size() << " bytes";

    // At a position: the bytes before it stay a hole of zeros.
    const std::string p = file("at");
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(plat::write_all_at(fd, "abc", 3, 10), 0);
    ::close(fd);
    EXPECT_EQ(slurp(p), std::string(10, '\0') + "abc");

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        errno = 0;
        EXPECT_EQ(plat::write_all(full, "x", 1), -1);
        EXPECT_EQ(errno, ENOSPC);
        ::close(full);
    }
}

TEST_F(PlatFile, AppendLineAddsWholeLines) {
    const std::string p = file("log");
    ASSERT_EQ(plat::append_line(p.c_str(), "one\n", 4), 0);
    ASSERT_EQ(plat::append_line(p.c_str(), "two\n", 4), 0);
    EXPECT_EQ(slurp(p), "one\ntwo\n");
    EXPECT_EQ(plat::append_line(file("no/such/dir").c_str(), "x", 1), -1);
}

TEST_F(PlatFile, AppendLineNeverFollowsALink) {
    // A link planted under the log's name would send the lines into another file.
    const std::string victim = file("victim");
    ASSERT_EQ(plat::append_line(victim.c_str(), "mine\n", 5), 0);
    const std::string log = file("planted");
    ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
    EXPECT_EQ(plat::append_line(log.c_str(), "x\n", 2), -1);
    EXPECT_EQ(slurp(victim), "mine\n");
}

TEST_F(PlatFile, AppendLineRefusesAnotherAccountsFile) {
    // A file another account made under the log's name does not receive our lines.
    const std::string log = file("theirs");
    ASSERT_EQ(plat::append_line(log.c_str(), "theirs\n", 7), 0);
    if (::chown(log.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to give the file away";
    EXPECT_EQ(plat::append_line(log.c_str(), "x\n", 2), -1);
    EXPECT_EQ(slurp(log), "theirs\n");
}

}  // namespace
