// Remote terminal sessions outside the session server: a runtime told of a socket
// without a hand-over id, a runtime on a serial line (a pseudo-terminal pair) and
// several sessions sharing one line. Sessions through the server are tested
// with it (tests/e2e/gatehost).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kelm_session.h"
#include "platproc.h"

namespace {

// A test directory of its own, removed at the end.
struct TempDir {
    std::string path = e2e::make_temp_dir("kelm-remote");
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The raw end of a connection: what came so far, and waits for a text in it.
struct RawClient {
    int fd = -1;
    std::string got;
    bool closed = false;
    ~RawClient() {
        if (fd >= 0) ::close(fd);
    }
    void send(const std::string& bytes) const {
        ssize_t k = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (k < 0 && errno == ENOTSOCK) k = ::write(fd, bytes.data(), bytes.size());
        if (k != static_cast<ssize_t>(bytes.size())) ADD_FAILURE() << "short write";
    }
    // Reads until text appears after position from (or the peer closes); true when it did.
    bool wait_for(const std::string& text, size_t from = 0, int timeout_ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (got.find(text, from) != std::string::npos) return true;
            if (closed) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            struct pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[512];
            const ssize_t k = ::read(fd, buf, sizeof buf);
            if (k <= 0) closed = true;
            else got.append(buf, static_cast<size_t>(k));
        }
    }
    // Waits until the peer closes the connection.
    bool wait_closed(int timeout_ms = 10000) {
        wait_for(std::string("\x01\x02never", 7), 0, timeout_ms);
        return closed;
    }
};

}  // namespace

// The session server's hand-over without a GUISERVER id gives no socket: the
// runtime starts nothing and leaves.
TEST(RemoteSession, SocketWithoutHandOverIdStartsNoSession) {
    TempDir d;
    e2e::Options o = e2e::kelm_options({{"GUISOCKET", "1"}}, d.path);
    e2e::PtySession s(o);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.screen_text().find("* "), std::string::npos) << s.screen_text();
}

// A serial session: the runtime started on one end of a pseudo-terminal pair
// (the "port") runs a program typed on the other end.
TEST(RemoteSession, SerialLineRunsAProgram) {
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    // The runtime opens the port itself; this end stays open meanwhile (a pty
    // without any open slave reads as hung up).
    TempDir d;
    e2e::Options o = e2e::kelm_options({}, d.path);
    o.argv.insert(o.argv.begin() + 1, {"-port", name});
    e2e::PtySession s(o);
    RawClient line;
    line.fd = master;
    ASSERT_TRUE(line.wait_for("* ")) << line.got;
    EXPECT_EQ(s.screen_text().find("* "), std::string::npos) << "the session is on the port, not the console";
    size_t from = line.got.size();
    line.send("10 FOR I=1 TO 3\r20 PRINT I*I;\r30 NEXT I\r");
    ASSERT_TRUE(line.wait_for("* ", from));
    from = line.got.size();
    line.send("RUN\r");
    EXPECT_TRUE(line.wait_for(" 1  4  9 ", from)) << line.got.substr(from);
    line.send("BYE\r");
    EXPECT_EQ(s.wait_exit(), 0);
    ::close(slave);

    // A port that cannot be opened.
    e2e::Options bad = e2e::kelm_options({}, d.path);
    bad.argv.insert(bad.argv.begin() + 1, {"-port", d.path + "/nosuchport"});
    e2e::PtySession b(bad);
    EXPECT_EQ(b.wait_exit(), 10);
    EXPECT_NE(b.screen_text().find("Could not open port " + d.path + "/nosuchport"), std::string::npos)
        << b.screen_text();
}

namespace {

// One session of a line shared by several: a runtime started on the inherited
// line (descriptor 3), running until the test ends.
struct LineSession {
    int pid = -1;
    LineSession(int line, const std::string& dir, int number, const std::string& id) {
        e2e::Options o = e2e::kelm_options({{"KELMNTCOMMS", "Y"},
                                            {"GUISOCKET", "3"},
                                            {"KELMNTMAXSESSIONS", "2"},
                                            {"KELMNTCURSESSION", std::to_string(number)},
                                            {"KELMNTSESSIONID", id},
                                            {"KELMNTFLIPKEY", "\\1b\\1b"}},
                                           dir);
        std::vector<std::string> argv = {"/usr/bin/env", "-i", "-C", dir};
        for (const auto& [k, v] : o.env) argv.push_back(k + "=" + v);
        argv.insert(argv.end(), o.argv.begin(), o.argv.end());
        plat::ChildSetup setup;
        setup.fds = {{-1, 0}, {-1, 1}, {-1, 2}, {line, 3}};
        setup.new_session = true;
        pid = plat::spawn_child(argv, setup);
    }
    ~LineSession() { end(); }
    void end() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            plat::wait_child(pid);
        }
        pid = -1;
    }
};

}  // namespace

// Two sessions on one line: only the owner's prompt shows; the flip key hands
// the line to the other session and back; a resume request from a process
// outside the line is ignored; with the other session gone the flip changes
// nothing.
TEST(MultipleSessions, FlipKeyHandsTheLineToTheNextLiveSession) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    TempDir d;
    char id[16];
    std::snprintf(id, sizeof id, "%x", static_cast<unsigned>(::getpid()) + 0x10000000u);
    LineSession s0(slave, d.path, 0, id);
    RawClient line;
    line.fd = master;
    ASSERT_TRUE(line.wait_for("login:")) << line.got;
    LineSession s1(slave, d.path, 1, id);
    ASSERT_GT(s1.pid, 0);

    // Session 1 is ready once its resume socket is there.
    char name[32];
    std::snprintf(name, sizeof name, "/QXIDH%08X", static_cast<unsigned>(s1.pid));
    const std::string resume = d.path + name;
    for (int i = 0; i < 200 && !std::filesystem::exists(resume); ++i) ::usleep(20 * 1000);
    ASSERT_TRUE(std::filesystem::exists(resume));
    ::usleep(300 * 1000);   // and has reached its logon
    EXPECT_EQ(line.got.find("login:", line.got.find("login:") + 1), std::string::npos)
        << "only the owner writes to the line";

    // A forged hand-over from this process (not a session of the line).
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", resume.c_str());
    EXPECT_EQ(::sendto(s, "x", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 1);
    ::close(s);
    size_t from = line.got.size();
    line.send("ab");
    ASSERT_TRUE(line.wait_for("ab", from)) << "session 0 still reads the line";
    EXPECT_FALSE(line.wait_for("login:", from, 1000)) << "session 1 did not take the line: " << line.got.substr(from);
    line.send("\b\b");

    struct Flip {
        const char* why;
    } flips[] = {{"the flip key gives the line to session 1"}, {"and back to session 0"}};
    for (const Flip& f : flips) {
        from = line.got.size();
        line.send("\x1b\x1b");
        EXPECT_TRUE(line.wait_for("login:", from)) << f.why << "\n" << line.got.substr(from);
    }

    s1.end();
    from = line.got.size();
    line.send("\x1b\x1b" "cd");
    EXPECT_TRUE(line.wait_for("cd", from)) << "no other live session: the line stays with session 0";
    EXPECT_EQ(line.got.find("login:", from), std::string::npos);
    s0.end();
    line.fd = -1;
    ::close(master);
    ::close(slave);
}
