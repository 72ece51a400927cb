// The socket hand-over between the session server and a runtime: the path of a
// session id, the descriptor passed (close-on-exec, usable), a runtime that is not
// the one expected never gets it, and a planted file at the socket's name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "plathandover.h"

namespace {

// A namespace directory of the test's own, the earlier KELMIPCDIR put back after.
struct Dir {
    std::string path;
    std::string old;
    bool had = false;
    Dir() {
        char tmpl[] = "/tmp/kelm-handover-XXXXXX";
        path = ::mkdtemp(tmpl);
        if (const char* o = std::getenv("KELMIPCDIR")) {
            old = o;
            had = true;
        }
        ::setenv("KELMIPCDIR", path.c_str(), 1);
    }
    ~Dir() {
        if (had) ::setenv("KELMIPCDIR", old.c_str(), 1);
        else ::unsetenv("KELMIPCDIR");
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

TEST(Handover, PathOfASessionId) {
    Dir d;
    struct Case {
        std::string id;
        bool ok;
        const char* why;
    } cases[] = {
        {"abc.12_X-y", true, "letters, digits and . _ -"},
        {"", false, "empty"},
        {"../x", false, "a path separator"},
        {std::string(49, 'a'), true, "49 characters"},
        {std::string(50, 'a'), false, "longer than 49"},
        {"a b", false, "a blank"},
    };
    for (const Case& c : cases) {
        const std::string p = plat::handover_path(c.id);
        if (c.ok) EXPECT_EQ(p, d.path + "/QXWSSM" + c.id) << c.why;
        else EXPECT_EQ(p, "") << c.why;
    }
}

TEST(Handover, DescriptorReachesTheExpectedRuntimeOnly) {
    Dir d;
    const std::string path = plat::handover_path("s1");
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    struct Case {
        int expected_pid;
        bool given;
        const char* why;
    } cases[] = {
        {::getpid(), true, "the runtime the server started gets the descriptor"},
        {::getpid() + 100000, false, "another process gets nothing"},
    };
    for (const Case& c : cases) {
        const int l = plat::handover_listen(path, -1);
        ASSERT_GE(l, 0) << c.why;
        int served = -2;
        std::thread server([&] { served = plat::handover_give(l, c.expected_pid, pair[0], c.given ? 5000 : 500); });
        int stage = 0;
        const int fd = plat::handover_take(path, 5000, &stage);
        server.join();
        ::close(l);
        if (!c.given) {
            EXPECT_LT(fd, 0) << c.why;
            EXPECT_EQ(served, -1) << c.why;
            continue;
        }
        ASSERT_GE(fd, 0) << c.why << " stage " << stage;
        EXPECT_EQ(served, 0) << c.why;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "no child inherits the connection";
        ASSERT_EQ(::write(fd, "hi", 2), 2);
        char buf[2];
        ASSERT_EQ(::read(pair[1], buf, 2), 2) << "the passed descriptor is the server's connection";
        EXPECT_EQ(std::string(buf, 2), "hi");
        ::close(fd);
    }
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(Handover, NothingPlantedAtTheNameIsReplaced) {
    Dir d;
    const std::string path = plat::handover_path("s2");
    struct Case {
        bool link;
        const char* why;
    } cases[] = {{false, "a file"}, {true, "a link"}};
    for (const Case& c : cases) {
        const std::string target = d.path + "/target";
        ASSERT_EQ(::close(::open(target.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
        if (c.link) ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        else ASSERT_EQ(::rename(target.c_str(), path.c_str()), 0);
        EXPECT_LT(plat::handover_listen(path, -1), 0) << c.why;
        EXPECT_EQ(errno, EEXIST) << c.why;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path))) << c.why << " left alone";
        ::unlink(path.c_str());
        ::unlink(target.c_str());
    }
}
