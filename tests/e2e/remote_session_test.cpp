// Remote terminal sessions outside the session server: a runtime told of a socket
// without a hand-over id, a runtime on a serial line (a pseudo-terminal pair) and
// several sessions sharing one line. Sessions through the server are tested
// with it (tests/e2e/gatehost).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <grp.h>
#include <pwd.h>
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
#include "tables_fixture.h"
#include "test_files.h"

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
    LineSession(int line, const std::string& dir, int number, const std::string& id, const e2e::Env& more = {}) {
        e2e::Env env = {{"KELMNTCOMMS", "Y"},
                        {"GUISOCKET", "3"},
                        {"KELMNTMAXSESSIONS", "2"},
                        {"KELMNTCURSESSION", std::to_string(number)},
                        {"KELMNTSESSIONID", id},
                        {"KELMNTFLIPKEY", "\\1b\\1b"}};
        for (const auto& [k, v] : more) env[k] = v;
        e2e::Options o = e2e::kelm_options(env, dir);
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
    // A namespace directory the group may enter: objects are shared with the kelm
    // group unless they are kept to their account.
    ::chmod(d.path.c_str(), 0750);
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
    {
        // The line's session table is the starting account's alone.
        char table[32];
        std::snprintf(table, sizeof table, "/SHM%08X", static_cast<unsigned>(std::strtoul(id, nullptr, 16)));
        struct stat st {};
        ASSERT_EQ(::stat((d.path + table).c_str(), &st), 0) << table;
        EXPECT_EQ(st.st_mode & 077, 0u) << "mode " << std::oct << (st.st_mode & 0777);
    }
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

namespace {

// A local account with a password for the logon on the line, removed again.
struct LineAccount {
    std::string name = "kelmf" + std::to_string(::getpid());
    bool ok = false;
    explicit LineAccount(const std::string& password) {
        if (::geteuid() != 0 || ::access("/usr/sbin/useradd", X_OK) != 0) return;
        if (::getpwnam(name.c_str())) plat::spawn({"/usr/sbin/userdel", name});
        if (::getgrnam("kelm") == nullptr) return;
        if (plat::spawn({"/usr/sbin/useradd", "-M", "-d", "/nonexistent", "-s", "/bin/sh", "-G", "kelm", name}) != 0)
            return;
        made = true;
        if (FILE* p = ::popen("/usr/sbin/chpasswd", "w")) {
            std::fprintf(p, "%s:%s\n", name.c_str(), password.c_str());
            ok = ::pclose(p) == 0;
        }
    }
    ~LineAccount() {
        if (made) plat::spawn({"/usr/sbin/userdel", name});
    }
    bool made = false;
};

}  // namespace

// A logged-on session that gets the line back repaints its screen: what it
// showed before the flip is sent again after the flip back, from the screen
// manager's image or, with BBWYSESAVE on a Wyse terminal, from the Wyse model.
TEST(MultipleSessions, ALoggedOnSessionRepaintsWhenTheLineComesBack) {
    const LineAccount account("pwf-good");
    if (!account.ok) GTEST_SKIP() << "needs root to make a throw-away account of the kelm group";
    struct Case {
        e2e::Env env;
        std::string clear;   // the repaint's first bytes
        const char* why;
    } cases[] = {
        {{}, "\x1b[1;1H\x1b[2J", "the screen manager's image"},
        {{{"BBWYSESAVE", "Y"}, {"BBTERM", e2e::source_path("share/wyse.tdf")}}, "\x1b+", "the Wyse model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        int master = -1, slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        RawClient line;   // owns the master side
        line.fd = master;
        struct Slave {
            int fd;
            ~Slave() { ::close(fd); }
        } slave_side{slave};
        TempDir d;
        // The line's IPC directory as a shared one: the kelm group's, which the
        // logged-on account belongs to.
        ASSERT_EQ(::chown(d.path.c_str(), static_cast<uid_t>(-1), ::getgrnam("kelm")->gr_gid), 0);
        ::chmod(d.path.c_str(), 02770);
        char id[16];
        std::snprintf(id, sizeof id, "%x", static_cast<unsigned>(::getpid()) + 0x20000000u);
        LineSession s0(slave, d.path, 0, id, c.env);
        ASSERT_TRUE(line.wait_for("login:")) << line.got;
        line.send(account.name + "\r");
        ASSERT_TRUE(line.wait_for("password:")) << line.got;
        line.send("pwf-good\r");
        ASSERT_TRUE(line.wait_for("* ")) << line.got;
        size_t from = line.got.size();
        line.send("PRINT @(10,5),\"MARKER\";\r");
        ASSERT_TRUE(line.wait_for("MARKER", from)) << line.got.substr(from);
        ASSERT_TRUE(line.wait_for("* ", from)) << line.got.substr(from);

        LineSession s1(slave, d.path, 1, id, c.env);
        ASSERT_GT(s1.pid, 0);
        char name[32];
        std::snprintf(name, sizeof name, "/QXIDH%08X", static_cast<unsigned>(s1.pid));
        for (int i = 0; i < 200 && !std::filesystem::exists(d.path + name); ++i) ::usleep(20 * 1000);
        ::usleep(300 * 1000);
        from = line.got.size();
        line.send("\x1b\x1b");
        ASSERT_TRUE(line.wait_for("login:", from)) << "session 1 has the line\n" << line.got.substr(from);
        from = line.got.size();
        line.send("\x1b\x1b");
        EXPECT_TRUE(line.wait_for("MARKER", from)) << "session 0 repainted its screen\n" << line.got.substr(from);
        EXPECT_EQ(line.got.find(c.clear, from), from) << "drawn from a cleared screen\n" << e2e::hex(line.got.substr(from));
        s1.end();
        s0.end();
    }
}

// A job gives up its terminal (STMA 16) and takes over a line of the BBTTYS
// file (STMA 17): its output and its keyboard are then those of that line; a
// line the file does not list gives -1. With mode 1 and KELMNTCOMMS a new
// runtime is started for the freed port (its command line recorded here).
TEST(Ports, AJobTakesOverALineOfBbttys) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    RawClient line;
    line.fd = master;
    char device[64] = {};
    ASSERT_EQ(::ttyname_r(slave, device, sizeof device), 0);
    TempDir d;
    e2e::Kelm k(e2e::Env{{"BBTTYS", d.path + "/ttys"}, {"KELMNTCOMMS", "Y"}, {"KELMNTCOMMPORT", "7"},
                         {"KELMNTEXE", "/bin/echo"}, {"KELMNTFORCEDEBUG", d.path + "/spawned"}},
                {}, d.path);
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    std::ofstream(d.path + "/ttys") << "# lines\n" << device << " 7 spare\n";
    k.lines({"10 STMA 17,9,A", "20 PRINT \"NINE\";A", "30 STMA 16,1", "40 STMA 17,7,A", "50 PRINT \"SEVEN\";A"});
    k.s().type_line("RUN");
    EXPECT_TRUE(k.s().wait_for("NINE-1")) << "line 9 is not in the file\n" << k.s().screen_text();
    EXPECT_TRUE(line.wait_for("SEVEN 0")) << line.got;
    EXPECT_TRUE(line.wait_for("* ")) << line.got;
    const size_t from = line.got.size();
    line.send("PRINT 6*7\r");
    EXPECT_TRUE(line.wait_for("42", from)) << "the keyboard of the new line\n" << line.got.substr(from);
    for (int i = 0; i < 100 && e2e::read_file(d.path + "/spawned").empty(); ++i) ::usleep(20 * 1000);
    EXPECT_EQ(e2e::read_file(d.path + "/spawned"), "-port COM7 HELLO\n");
    line.send("BYE\r");
    ::close(slave);
}
