// Tests of posixlayer's record locks: the range rules of a request, refusals, the
// Windows rules (one handle cannot lock twice, two opens exclude each other, F_GETLK
// leaves the caller's lock), and locks between processes: try, wait, and a holder
// killed with SIGKILL; many processes waiting on one byte never fail and never
// overlap.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../platform/tests/child_process.h"
#include "platfile.h"
#include "pxbase.h"
#include "pxfiles.h"
#include "pxlocks.h"

namespace {

using px::PosixLockRequest;
using px::PosixLockRequest64;

class PxLocks : public kelmtest::IpcTest {
protected:
    void SetUp() override {
        kelmtest::IpcTest::SetUp();
        path_ = dir_ + "/data";
        std::ofstream(path_) << std::string(1000, 'd');
        a_ = px::NTopen(path_.c_str(), plat::OPEN_RDWR);
        b_ = px::NTopen(path_.c_str(), plat::OPEN_RDWR);
        ASSERT_GE(a_, 0);
        ASSERT_GE(b_, 0);
    }
    void TearDown() override {
        px::NTclose(a_);
        px::NTclose(b_);
        kelmtest::IpcTest::TearDown();
    }
    // lockf test through b at a position: 0 free, else the errno.
    int test_at(std::int64_t pos, int len) {
        plat::seek_fd(b_, pos, 0);
        errno = 0;
        return px::lockf(b_, px::PX_F_TEST, len) == 0 ? 0 : errno;
    }
    std::string path_;
    int a_ = -1, b_ = -1;
};

TEST_F(PxLocks, RangeOfARequest) {
    struct Case {
        const char* why;
        std::int64_t pos;
        PosixLockRequest req;
        std::int32_t len_after;
        std::int64_t busy, free_at;  // b's lockf test (1 byte) fails at busy, passes at free_at
    } cases[] = {
        {"length 0 runs to the end from the position, written back", 200, {2, 0, 100, 0}, 800, 999, 100},
        {"whence 0, start 0: from offset 0 whatever the position", 500, {2, 0, 0, 10}, 10, 0, 500},
        {"whence 1, start -1: from offset 0", 500, {1, 1, -1, 1}, 1, 0, 1},
        {"whence 0, start 100: from the position", 300, {2, 0, 100, 5}, 5, 304, 100},
        {"beyond the end of the file", 5000, {2, 0, 7, 4}, 4, 5003, 999},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.why);
        plat::seek_fd(a_, c.pos, 0);
        ASSERT_EQ(px::fcntl(a_, px::PX_F_SETLK, &c.req), 0);
        EXPECT_EQ(c.req.l_len, c.len_after);
        EXPECT_EQ(test_at(c.busy, 1), px::PX_EACCES);
        EXPECT_EQ(test_at(c.free_at, 1), 0);
        PosixLockRequest un = c.req;
        un.l_type = px::PX_F_UNLCK;
        plat::seek_fd(a_, c.pos, 0);
        ASSERT_EQ(px::fcntl(a_, px::PX_F_SETLK, &un), 0);
        EXPECT_EQ(test_at(c.busy, 1), 0) << "unlocked again";
    }
    // The first case's range [200, 1000): b's test of 100..199 is free.
    plat::seek_fd(a_, 200, 0);
    PosixLockRequest r{2, 0, 100, 0};
    ASSERT_EQ(px::fcntl(a_, px::PX_F_SETLK, &r), 0);
    EXPECT_EQ(test_at(100, 100), 0);
    EXPECT_EQ(test_at(200, 1), px::PX_EACCES);
}

TEST_F(PxLocks, RefusedRequests) {
    struct Case {
        const char* why;
        int cmd;
        PosixLockRequest req;
        std::int64_t pos;
        int expect_errno;
    } cases[] = {
        {"length 0 at the end of the file", px::PX_F_SETLK, {2, 0, 5, 0}, 1000, px::PX_EBADF},
        {"length 0 past the end of the file", px::PX_F_SETLK, {2, 0, 5, 0}, 2000, px::PX_EBADF},
        {"negative length", px::PX_F_SETLK, {2, 0, 0, -1}, 0, px::PX_EINVAL},
        {"whence 2", px::PX_F_SETLK, {2, 2, 0, 1}, 0, px::PX_EINVAL},
        {"commands 1 to 4", 3, {2, 0, 0, 1}, 0, px::PX_EINVAL},
        {"unknown command", 9, {2, 0, 0, 1}, 0, px::PX_EINVAL},
        {"lock type 7", px::PX_F_SETLK, {7, 0, 0, 1}, 0, px::PX_EINVAL},
        {"lock type 0", px::PX_F_SETLKW, {0, 0, 0, 1}, 0, px::PX_EINVAL},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.why);
        plat::seek_fd(a_, c.pos, 0);
        errno = 0;
        EXPECT_EQ(px::fcntl(a_, c.cmd, &c.req), -1);
        EXPECT_EQ(errno, c.expect_errno);
    }
    PosixLockRequest r{2, 0, 0, 1};
    EXPECT_EQ(px::fcntl(-1, px::PX_F_SETLK, &r), -1);
    EXPECT_EQ(errno, px::PX_EBADF);
    EXPECT_EQ(px::fcntl(a_, px::PX_F_SETLK, nullptr), -1);
    EXPECT_EQ(errno, px::PX_EINVAL);
    EXPECT_EQ(px::lockf(a_, 4, 1), -1);
    EXPECT_EQ(errno, px::PX_EINVAL);
    EXPECT_EQ(px::lockfLFS(a_, -1, 1), -1);
    EXPECT_EQ(errno, px::PX_EINVAL);
    PosixLockRequest64 r64{2, 2, 0, 1};
    EXPECT_EQ(px::fcntlLFS(a_, px::PX_F_SETLK, &r64), -1);
    EXPECT_EQ(errno, px::PX_EINVAL);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    EXPECT_EQ(px::lockf(pipe_fds[0], px::PX_F_TLOCK, 1), -1) << "a pipe has no position";
    EXPECT_EQ(px::lockf(pipe_fds[0], px::PX_F_TEST, 0), -1);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    EXPECT_EQ(test_at(0, 1), 0) << "no refused request left a lock";
}

TEST_F(PxLocks, OneHandleCannotLockARangeTwice) {
    plat::seek_fd(a_, 10, 0);
    ASSERT_EQ(px::lockf(a_, px::PX_F_TLOCK, 10), 0);
    for (int cmd : {px::PX_F_TLOCK, px::PX_F_LOCK}) {
        SCOPED_TRACE(cmd);
        plat::seek_fd(a_, 15, 0);
        errno = 0;
        EXPECT_EQ(px::lockf(a_, cmd, 1), -1) << "not even waiting (it would wait for ever)";
        EXPECT_EQ(errno, px::PX_EACCES);
    }
    // F_GETLK on the own range answers "locked" and leaves the lock.
    plat::seek_fd(a_, 10, 0);
    PosixLockRequest q{2, 0, 10, 10};
    ASSERT_EQ(px::fcntl(a_, px::PX_F_GETLK, &q), 0);
    EXPECT_EQ(q.l_type, px::PX_F_WRLCK);
    EXPECT_EQ(test_at(10, 1), px::PX_EACCES);
    // The second open of the file is refused like another process.
    plat::seek_fd(b_, 15, 0);
    EXPECT_EQ(px::lockf(b_, px::PX_F_TLOCK, 1), -1);
    EXPECT_EQ(errno, px::PX_EACCES);
    // A dup shares the handle's locks, so it cannot lock them again either, but unlocks.
    const int d = px::fcntl(a_, px::PX_F_DUPFD, nullptr);
    ASSERT_GE(d, 0);
    plat::seek_fd(d, 10, 0);
    EXPECT_EQ(px::lockf(d, px::PX_F_TLOCK, 10), -1);
    EXPECT_EQ(px::lockf(d, px::PX_F_ULOCK, 10), 0);
    EXPECT_EQ(test_at(10, 10), 0);
    plat::close_fd(d);
}

TEST_F(PxLocks, TestLeavesNoLockBehind) {
    plat::seek_fd(a_, 40, 0);
    ASSERT_EQ(px::lockf(a_, px::PX_F_TEST, 5), 0);
    plat::seek_fd(b_, 40, 0);
    EXPECT_EQ(px::lockf(b_, px::PX_F_TLOCK, 5), 0);
    PosixLockRequest q{1, 0, 40, 5};
    plat::seek_fd(a_, 40, 0);
    ASSERT_EQ(px::fcntl(a_, px::PX_F_GETLK, &q), 0);
    EXPECT_EQ(q.l_type, px::PX_F_WRLCK);
    plat::seek_fd(a_, 50, 0);
    PosixLockRequest free_q{1, 0, 50, 5};
    ASSERT_EQ(px::fcntl(a_, px::PX_F_GETLK, &free_q), 0);
    EXPECT_EQ(free_q.l_type, px::PX_F_UNLCK);
}

TEST_F(PxLocks, SixtyFourBitRanges) {
    const std::int64_t far = 5'000'000'000LL;
    plat::seek_fd(a_, far, 0);
    PosixLockRequest64 r{2, 0, 1, 3'000'000'000LL};
    ASSERT_EQ(px::fcntlLFS(a_, px::PX_F_SETLK, &r), 0);
    plat::seek_fd(b_, far + 2'999'999'999LL, 0);
    EXPECT_EQ(px::lockfLFS(b_, px::PX_F_TLOCK, 1), -1);
    EXPECT_EQ(errno, px::PX_EACCES);
    plat::seek_fd(b_, far + 3'000'000'000LL, 0);
    EXPECT_EQ(px::lockfLFS(b_, px::PX_F_TLOCK, 1), 0);
    // Length 0 runs to the end of the file: past it there is nothing to lock.
    plat::seek_fd(a_, 10, 0);
    PosixLockRequest64 to_end{2, 0, 5, 0};
    ASSERT_EQ(px::fcntlLFS(a_, px::PX_F_SETLK, &to_end), 0);
    EXPECT_EQ(to_end.l_len, 990);
}

// ---- between processes ------------------------------------------------------------

// args: path offset length command; says "done <result> <errno>", then on "unlock"
// unlocks and says "unlocked"; ends at end of input.
KELM_CHILD_ROLE(px_lock) {
    const int fd = px::NTopen(args[0].c_str(), plat::OPEN_RDWR);
    const std::int64_t off = std::stoll(args[1]);
    const int len = std::stoi(args[2]);
    plat::seek_fd(fd, off, 0);
    kelmtest::tell("start");
    errno = 0;
    const int r = px::lockf(fd, std::stoi(args[3]), len);
    kelmtest::tell("done " + std::to_string(r) + " " + std::to_string(r == 0 ? 0 : errno));
    for (;;) {
        const std::string cmd = kelmtest::hear();
        if (cmd != "unlock") return 0;
        plat::seek_fd(fd, off, 0);
        px::lockf(fd, px::PX_F_ULOCK, len);
        kelmtest::tell("unlocked");
    }
}

TEST_F(PxLocks, SecondProcessIsRefusedOrWaits) {
    kelmtest::Child first("px_lock", {path_, "100", "10", "2"});
    ASSERT_EQ(first.line(), "start");
    ASSERT_EQ(first.line(), "done 0 0");

    struct Case {
        const char* why;
        const char* off;
        const char* len;
        int cmd;
        const char* told;
    } refused[] = {
        {"try on an overlapping range", "105", "20", px::PX_F_TLOCK, "done -1 13"},
        {"test of a byte inside", "109", "1", px::PX_F_TEST, "done -1 13"},
        {"try on the byte before is free", "99", "1", px::PX_F_TLOCK, "done 0 0"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        kelmtest::Child second("px_lock", {path_, c.off, c.len, std::to_string(c.cmd)});
        ASSERT_EQ(second.line(), "start");
        EXPECT_EQ(second.line(), c.told);
    }
    plat::seek_fd(a_, 95, 0);
    EXPECT_EQ(px::lockf(a_, px::PX_F_TLOCK, 10), -1) << "this process too";
    EXPECT_EQ(errno, px::PX_EACCES);

    kelmtest::Child waiter("px_lock", {path_, "108", "4", "2"});
    ASSERT_EQ(waiter.line(), "start");
    EXPECT_FALSE(waiter.has_line(300)) << "lock and wait blocks while the range is held";
    first.send("unlock");
    EXPECT_EQ(first.line(), "unlocked");
    EXPECT_EQ(waiter.line(), "done 0 0");
}

TEST_F(PxLocks, KilledHolderReleasesItsLocks) {
    const std::string share = dir_ + "/bbshare";
    std::ofstream(share) << "";
    kelmtest::Child holder("px_lock", {share, "300002", "1", "2"});
    ASSERT_EQ(holder.line(), "start");
    ASSERT_EQ(holder.line(), "done 0 0");
    kelmtest::Child waiter("px_lock", {share, "300002", "1", "2"});
    ASSERT_EQ(waiter.line(), "start");
    EXPECT_FALSE(waiter.has_line(300));
    holder.kill_and_reap();
    EXPECT_EQ(waiter.line(), "done 0 0");
}


// args: path rounds. Each round takes the byte at 300002 with a waiting lock (the
// round chooses lockf F_LOCK, fcntl F_SETLKW or fcntlLFS F_SETLKW), adds one to the
// counter at offset 0 (read, write back) and unlocks. Says "failures <n>" at the end.
KELM_CHILD_ROLE(px_contend) {
    const int fd = px::NTopen(args[0].c_str(), plat::OPEN_RDWR);
    const int rounds = std::stoi(args[1]);
    kelmtest::hear();  // start together
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        const int form = i % 3;
        plat::seek_fd(fd, 300002, 0);
        int r;
        if (form == 0) {
            r = px::lockf(fd, px::PX_F_LOCK, 1);
        } else if (form == 1) {
            PosixLockRequest q{px::PX_F_WRLCK, 1, 0, 1};
            r = px::fcntl(fd, px::PX_F_SETLKW, &q);
        } else {
            PosixLockRequest64 q{px::PX_F_WRLCK, 1, 0, 1};
            r = px::fcntlLFS(fd, px::PX_F_SETLKW, &q);
        }
        if (r != 0) {
            ++failures;
            continue;
        }
        unsigned char b[4];
        if (::pread(fd, b, 4, 0) != 4) ++failures;
        std::uint32_t n;
        std::memcpy(&n, b, 4);
        ++n;
        std::memcpy(b, &n, 4);
        if (::pwrite(fd, b, 4, 0) != 4) ++failures;
        plat::seek_fd(fd, 300002, 0);
        if (px::lockf(fd, px::PX_F_ULOCK, 1) != 0) ++failures;
    }
    kelmtest::tell("failures " + std::to_string(failures));
    return 0;
}

TEST_F(PxLocks, WaitingLocksUnderContentionNeverFail) {
    const std::string share = dir_ + "/counted";
    std::ofstream(share) << std::string(4, '\0');
    constexpr int kProcesses = 4;
    constexpr int kRounds = 10000;
    std::vector<std::unique_ptr<kelmtest::Child>> kids;
    for (int i = 0; i < kProcesses; ++i)
        kids.push_back(std::make_unique<kelmtest::Child>("px_contend", std::vector<std::string>{share, std::to_string(kRounds)}));
    for (auto& k : kids) k->send("go");
    for (auto& k : kids) EXPECT_EQ(k->line(120000), "failures 0");
    unsigned char b[4] = {};
    const int fd = ::open(share.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::pread(fd, b, 4, 0), 4);
    ::close(fd);
    std::uint32_t n;
    std::memcpy(&n, b, 4);
    EXPECT_EQ(n, static_cast<std::uint32_t>(kProcesses * kRounds)) << "no two holders at once";
}

}  // namespace
