// The session server end to end: gatehostd in its foreground form with its own
// settings store and namespace, raw clients and Debian's telnet on its ports.
// The start and its failure, pause and resume, both forms of the login dialogue
// with the stored password way, and (as root, with throw-away accounts in the
// group kelm) PAM logins and their codes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <unistd.h>
#include <termios.h>

#include <atomic>
#include <algorithm>
#include <set>
#include <string>

#include "server_fixture.h"

namespace {

using ghtest::RawClient;
using ghtest::ServerDir;
using ghtest::ServerHost;

// The stored form of pw1 (raw salt bytes 00 11 .. ff, 10000 iterations).
const std::string kPw1Form =
    "10000$00112233445566778899aabbccddeeff$7d2e799462489b0ba14e4c9fde6e47f9c59057c3d0bfde3ee498f2bc3df4945c";

std::string stat_line(int status, int code) {
    return "~PTRLOGONSTAT" + std::to_string(status) + ";" + std::to_string(code) + ";~\\\n";
}

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// A server of the stored password way with users kt (pw1) and ka (pw1,
// administrator), on two fresh ports.
struct StoredWayServer {
    ServerDir dir;
    int port = ghtest::free_port(), port2 = ghtest::free_port();
    std::unique_ptr<ServerHost> host;
    explicit StoredWayServer(const std::string& more_settings = "", const std::string& environment = "") {
        dir.key("Settings", "dword TCPPort=" + std::to_string(port) + "\ndword TCPPort2=" + std::to_string(port2) +
                                "\n" + more_settings);
        dir.key("Environment", "sz KELMNTREGPASSWORD=Y\n" + environment);
        dir.key("USERS/kt", "sz QXNTPW=" + kPw1Form + "\n");
        dir.key("USERS/ka", "sz QXNTPW=" + kPw1Form + "\nsz ADMINKEY=\n");
        dir.key("USERS/open", "");
        dir.key("USERS/open/Environment", "sz FOO=1\n");
        host = std::make_unique<ServerHost>(dir);
    }
};

TEST(GatehostStart, PortInUseFailsTheStart) {
    ServerDir dir;
    const int port = ghtest::free_port(), port2 = ghtest::free_port();
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port2));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    dir.key("Settings", "dword TCPPort=" + std::to_string(port) + "\ndword TCPPort2=" + std::to_string(port2) + "\n");
    ServerHost host(dir);
    EXPECT_EQ(host.answer(), "= 0") << host.messages();
    EXPECT_TRUE(host.wait_message("1 The port required by the Kelm server is in use\n")) << host.messages();
    EXPECT_EQ(host.wait_exit(5000), 1);
    ::close(holder);
}

TEST(GatehostStart, NotInstalled) {
    ServerDir dir;
    std::filesystem::remove_all(dir.path() + "/reg/Software/Morvath/KELM/2.0");
    ServerHost host(dir);
    EXPECT_EQ(host.answer(), "= 0");
    EXPECT_TRUE(host.wait_message("1 KELM has not been correctly installed\n")) << host.messages();
    EXPECT_EQ(host.wait_exit(5000), 1);
}

// Pause and resume: their four texts; while paused a non-administrator with the
// right password is refused, one with a wrong password just gets the wrong
// password's answer, and an administrator logs in.
TEST(GatehostStart, PauseAndResume) {
    StoredWayServer s;
    ASSERT_TRUE(s.host->started()) << s.host->messages();
    for (const char* c : {"pause", "pause", "resume", "resume"}) EXPECT_EQ(s.host->control(c)[0], "= 1") << c;
    EXPECT_TRUE(s.host->wait_message("4 PauseServer: Server Paused OK\n"
                                     "2 PauseServer: Server was already Paused\n"
                                     "4 ResumeServer: Server Resumed OK\n"
                                     "2 ResumeServer: Server was not Paused\n"))
        << s.host->messages();
    EXPECT_EQ(s.host->control("pause")[0], "= 1");
    {
        RawClient c(s.port);
        EXPECT_EQ(c.take_until("\n"), "~PTRLOGONSTART\n");
        c.send("kt\nwrong\n");
        EXPECT_EQ(c.take_until("\n"), stat_line(1, 1323)) << "the password first: no hint who is an administrator";
        c.send("kt\npw1\n");
        EXPECT_EQ(c.take_until("\n"), stat_line(2, 65281));
        EXPECT_TRUE(c.closed_within(5000));
    }
    {
        RawClient c(s.port2);
        c.take_until("Login:\r\nLogin:");
        c.send("kt\r\npw1\r\n");
        EXPECT_NE(c.take_until("present").find("\r\nKelm is not accepting any new logins at present"), std::string::npos);
        EXPECT_TRUE(c.closed_within(5000));
    }
    {
        RawClient c(s.port);
        c.take_until("\n");
        c.send("ka\npw1\n");
        EXPECT_EQ(c.take_until("ENV\n"), stat_line(0, 0) + "~PTRLOGONENV\n") << "an administrator logs in";
    }
    EXPECT_EQ(s.host->control("resume")[0], "= 1");
}

// The program form of the stored password way: the result lines, the client's
// environment lines, names that are no user's key, and a key others may write.
TEST(GatehostLogin, ProgramFormStoredWay) {
    StoredWayServer s;
    ::chmod(s.dir.key_dir("USERS/open").c_str(), 0777);
    ASSERT_TRUE(s.host->started()) << s.host->messages();
    {
        RawClient c(s.port);
        EXPECT_EQ(c.take_until("\n"), "~PTRLOGONSTART\n");
        c.send("\nkt\nwrong\n");
        EXPECT_EQ(c.take_until("\n"), stat_line(1, 1323)) << "an empty line is skipped";
        c.send("nosuch\npw1\n");
        EXPECT_EQ(c.take_until("\n"), stat_line(1, 1323)) << "an unknown user: the same answer";
        c.send("kt\npw1\n");
        EXPECT_EQ(c.take_until("ENV\n"), stat_line(0, 0) + "~PTRLOGONENV\n");
        c.send("# c\n\nPATH=x\nBADLINE\nNEWVAR=1\nEND_OF_ENVIRONMENT\n");
        EXPECT_EQ(c.take_until("BADLINE"), "ERROR: Bad environment line passed:\r\nBADLINE");
        EXPECT_TRUE(c.closed_within(5000)) << "no runtime yet: the connection ends";
    }
    struct Case {
        std::string name, password;
        const char* why;
    } cases[] = {
        {"open\\Environment", "", "a subkey of a user's record is no user"},
        {"../USERS/open/Environment", "", "no path out of USERS"},
        {"open", "", "a key others may write reads as missing"},
    };
    for (const Case& k : cases) {
        RawClient c(s.port);
        c.take_until("\n");
        c.send(k.name + "\n" + k.password + "\n");
        EXPECT_EQ(c.take_until("\n"), stat_line(1, 1323)) << k.why;
    }
    EXPECT_TRUE(s.host->wait_message("2 Settings ")) << s.host->messages();
    {
        RawClient c(s.port);
        c.take_until("\n");
        c.send("kt\nx\nkt\ny\nkt\nz\n");
        EXPECT_EQ(c.take_until(stat_line(3, 0), 15000), stat_line(1, 1323) + stat_line(1, 1323) + stat_line(3, 0));
        EXPECT_TRUE(c.closed_within(5000)) << "three failed tries end the dialogue";
    }
    {
        RawClient c(s.port);
        c.take_until("\n");
        c.send("~PTRLOGONENDxyz\n");
        EXPECT_TRUE(c.closed_within(5000));
    }
}

// The plain form on the second port, byte for byte: the negotiation, the prompts
// twice, the answers to the client's option requests, the echo of the name
// without the telnet commands in it, and the password without echo.
TEST(GatehostLogin, PlainFormBytes) {
    StoredWayServer s("sz SerialLogin=A\\xffB:\n");
    ASSERT_TRUE(s.host->started()) << s.host->messages();
    RawClient c(s.port2);
    EXPECT_EQ(c.take_until("B:\r\nA\xff\xff" "B:"),
              "\xff\xfe\x22\xff\xfd\x03\xff\xfe\x18\xff\xfe\x01\xff\xfb\x01"
              "\r\nA\xff\xff" "B:\r\nA\xff\xff" "B:")
        << "the prompt's 255 doubled";
    struct Case {
        std::string send, answer;
        const char* why;
    } cases[] = {
        {"\xff\xfb\x18", "\xff\xfe\x18", "WILL TERMINAL-TYPE"},
        {"\xff\xfd\x18", "\xff\xfc\x18", "DO TERMINAL-TYPE"},
        {"\xff\xfc\x01", "", "WONT ECHO"},
        {"\xff\xfb\x03", "\xff\xfd\x03", "WILL SUPPRESS-GO-AHEAD"},
        {"k\xff\xf4t", "kt", "IAC IP between data: no answer, nothing lost"},
    };
    for (const Case& k : cases) {
        c.send(k.send);
        EXPECT_EQ(c.take_for(300), k.answer) << k.why;
    }
    c.send("\r\n");
    EXPECT_EQ(c.take_until("Password:"), "\r\r\nPassword:");
    c.send("wrong\r\n");
    EXPECT_EQ(c.take_until("incorrect."), "\r\nLogin incorrect.") << "the password is not echoed";
}

// PAM logins through Debian's telnet on the second port: the prompts, three wrong
// passwords and the closed connection; and the codes of the program form.
class GatehostPam : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ghtest::is_root()) GTEST_SKIP() << "needs root to make throw-away accounts";
        group_ = std::make_unique<ghtest::UsersGroup>();
        member_ = std::make_unique<ghtest::TestAccount>(ghtest::account_name("m"), "pw1-good", true);
        outsider_ = std::make_unique<ghtest::TestAccount>(ghtest::account_name("o"), "pw2-good", false);
        ASSERT_TRUE(member_->ok() && outsider_->ok());
        dir_.key("Settings", "dword TCPPort=" + std::to_string(port_) + "\ndword TCPPort2=" + std::to_string(port2_) +
                                 "\ndword MonLog=1\nsz MonLogFile=" + dir_.path() + "/mon.log\n");
        // A validated login ends at the start of a runtime that does not exist.
        dir_.key("Environment", "sz KELMNTEXE=/nonexistent\n");
        host_ = std::make_unique<ServerHost>(dir_);
        ASSERT_TRUE(host_->started()) << host_->messages();
    }
    void TearDown() override {
        host_.reset();
        outsider_.reset();
        member_.reset();
        group_.reset();
    }
    ServerDir dir_;
    int port_ = ghtest::free_port(), port2_ = ghtest::free_port();
    std::unique_ptr<ghtest::UsersGroup> group_;
    std::unique_ptr<ghtest::TestAccount> member_, outsider_;
    std::unique_ptr<ServerHost> host_;
};

TEST_F(GatehostPam, TelnetClientThreeWrongPasswords) {
    e2e::Options o;
    o.argv = {"/usr/bin/telnet", "127.0.0.1", std::to_string(port2_)};
    o.env = {{"TERM", "xterm"}, {"PATH", "/usr/bin:/bin"}};
    e2e::PtySession t(o);
    ASSERT_TRUE(t.wait_for("Login:")) << t.screen_text();
    for (int i = 0; i < 3; ++i) {
        t.type_line(member_->name());
        ASSERT_TRUE(t.wait_for("Password:")) << t.screen_text();
        t.type_line("wrong");
        if (i < 2) {
            ASSERT_TRUE(t.wait_for("Login incorrect.", 20000)) << t.screen_text();
        }
    }
    EXPECT_TRUE(t.wait_for("Maximum retries have been reached", 20000)) << t.screen_text();
    EXPECT_TRUE(t.wait_for("Connection closed by foreign host", 10000)) << t.screen_text();
    std::ifstream log(dir_.path() + "/mon.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Login failed from 127.0.0.1"), std::string::npos) << text;
}

TEST_F(GatehostPam, TelnetClientRightPassword) {
    e2e::Options o;
    o.argv = {"/usr/bin/telnet", "127.0.0.1", std::to_string(port2_)};
    o.env = {{"TERM", "xterm"}, {"PATH", "/usr/bin:/bin"}};
    e2e::PtySession t(o);
    ASSERT_TRUE(t.wait_for("Login:")) << t.screen_text();
    t.type_line(member_->name());
    ASSERT_TRUE(t.wait_for("Password:")) << t.screen_text();
    t.type_line("pw1-good");
    EXPECT_TRUE(t.wait_for("Error 2: File not found error trying to run /nonexistent", 15000)) << t.screen_text();
    EXPECT_TRUE(t.wait_for("Connection closed by foreign host", 15000)) << t.screen_text();
    EXPECT_EQ(t.screen_text().find("incorrect"), std::string::npos) << t.screen_text();
}

TEST_F(GatehostPam, ProgramFormCodes) {
    struct Case {
        std::string user, password;
        std::string reply;
        const char* why;
    } cases[] = {
        {member_->name(), "wrong", stat_line(1, 1326), "a wrong password"},
        {"kgnosuchuser", "wrong", stat_line(1, 1326), "an unknown user: the same code"},
        {outsider_->name(), "pw2-good", stat_line(1, 1321), "the right password, not in the group"},
        {member_->name(), "pw1-good", stat_line(0, 0) + "~PTRLOGONENV\n", "a member"},
    };
    for (const Case& c : cases) {
        RawClient r(port_);
        r.take_until("\n");
        r.send(c.user + "\n" + c.password + "\n");
        EXPECT_EQ(r.take_until(c.reply, 20000), c.reply) << c.why;
    }
}

// Sessions through the server: a login on the second port with Debian's telnet
// reaches the runtime, started as the account through its PAM session.
class GatehostSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ghtest::is_root()) GTEST_SKIP() << "needs root to make throw-away accounts";
        group_ = std::make_unique<ghtest::UsersGroup>();
        member_ = std::make_unique<ghtest::TestAccount>(ghtest::account_name("s"), "pw1-good", true);
        ASSERT_TRUE(member_->ok());
        struct group* g = ::getgrnam("kelm");
        ASSERT_NE(g, nullptr);
        // The namespace is the runtime users' as /run/kelm is.
        ::chown((dir_.path() + "/ipc").c_str(), 0, g->gr_gid);
        ::chmod((dir_.path() + "/ipc").c_str(), 02770);
        home_ = dir_.path() + "/home";
        std::filesystem::create_directories(home_);
        struct passwd* pw = ::getpwnam(member_->name().c_str());
        ASSERT_NE(pw, nullptr);
        ::chown(home_.c_str(), pw->pw_uid, pw->pw_gid);
        std::ofstream(dir_.path() + "/bbenv") << "BBKELMERM=" << e2e::source_path("share/kelmerm") << "\n"
                                              << "BBTERM=" << e2e::source_path("share/ansi.tdf") << "\nBBDEBUG=Y\n";
        dir_.key("Settings", "dword TCPPort=" + std::to_string(port_) + "\ndword TCPPort2=" + std::to_string(port2_) +
                                 "\nsz EnvFile=" + dir_.path() + "/bbenv\n");
        dir_.key("USERS/" + member_->name(), "sz HOMEDIR=" + home_ + "\n");
    }
    void start(const std::string& environment = "") {
        dir_.key("Environment", "sz TERM=xterm\n" + environment);
        host_ = std::make_unique<ServerHost>(dir_);
        ASSERT_TRUE(host_->started()) << host_->messages();
    }
    void TearDown() override {
        host_.reset();
        member_.reset();
        group_.reset();
    }
    std::unique_ptr<e2e::PtySession> telnet() {
        e2e::Options o;
        o.argv = {"/usr/bin/telnet", "127.0.0.1", std::to_string(port2_)};
        o.env = {{"TERM", "xterm"}, {"PATH", "/usr/bin:/bin"}};
        return std::make_unique<e2e::PtySession>(o);
    }
    bool log_in(e2e::PtySession& t) {
        if (!t.wait_for("Login:")) return false;
        t.type_line(member_->name());
        if (!t.wait_for("Password:")) return false;
        t.type_line("pw1-good");
        return true;
    }
    // The first line of the monitor's job list that holds a job ("" when none):
    // "> " and the job number, then tab-separated fields, the process id third.
    std::string first_job_line() {
        for (int i = 0; i < 32;) {
            const std::vector<std::string> q = host_->control("send GET_JOBS_STRING " + std::to_string(i));
            if (q.size() >= 4 && q[2] == "> 1") return q[3];
            if (q.size() < 2) break;
            i = std::atoi(q[1].substr(2).c_str());
        }
        return {};
    }
    static int job_number(const std::string& line) { return line.empty() ? 0 : std::atoi(line.substr(2).c_str()); }
    static int job_pid(const std::string& line) {
        const size_t second = line.find('\t', line.find('\t') + 1);
        return second == std::string::npos ? 0 : std::atoi(line.substr(second + 1).c_str());
    }
    ServerDir dir_;
    std::string home_;
    int port_ = ghtest::free_port(), port2_ = ghtest::free_port();
    std::unique_ptr<ghtest::UsersGroup> group_;
    std::unique_ptr<ghtest::TestAccount> member_;
    std::unique_ptr<ServerHost> host_;
};

// The list of current logins, made as the machine's init makes it where a
// container has none (root:utmp 0664), and removed again by the test that made it.
class CurrentLogins {
public:
    CurrentLogins() {
        const int fd = ::open(kPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
        if (fd < 0) return;
        made_ = true;
        if (const group* g = ::getgrnam("utmp")) (void)::fchown(fd, 0, g->gr_gid);
        (void)::fchmod(fd, 0664);
        ::close(fd);
    }
    ~CurrentLogins() {
        if (made_) ::unlink(kPath);
    }
    CurrentLogins(const CurrentLogins&) = delete;
    CurrentLogins& operator=(const CurrentLogins&) = delete;

private:
    static constexpr const char* kPath = "/run/utmp";
    bool made_ = false;
};

TEST_F(GatehostSession, TelnetLoginReachesTheRuntimeAsTheAccount) {
    CurrentLogins logins;
    ASSERT_TRUE(std::filesystem::exists("/run/utmp"));
    start();
    auto t = telnet();
    ASSERT_TRUE(log_in(*t)) << t->screen_text();
    ASSERT_TRUE(t->wait_for("* ", 20000)) << t->screen_text() << "\n" << host_->messages();
    t->type_line("PRINT 6*7");
    EXPECT_TRUE(t->wait_for("42")) << t->screen_text();
    t->type_line("10 PRINT 7*8");
    t->type_line("RUN");
    EXPECT_TRUE(t->wait_for("56")) << "a program typed and run\n" << t->screen_text();
    t->type_line("^id -un");
    EXPECT_TRUE(t->wait_for(member_->name())) << t->screen_text();
    t->type_line("^pwd");
    EXPECT_TRUE(t->wait_for(home_)) << t->screen_text();
    t->type_line("^id -Gn");
    EXPECT_TRUE(t->wait_for("kelm")) << "in the group kelm\n" << t->screen_text();
    // The server keeps no descriptor of the connection: its sockets are its two listeners.
    int sockets = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(host_->pid()) + "/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec).string().compare(0, 7, "socket:") == 0) ++sockets;
    }
    EXPECT_EQ(sockets, 2);
    // The session's login record, as an ssh login has one.
    EXPECT_NE(output_of("/usr/bin/who").find(member_->name()), std::string::npos) << output_of("/usr/bin/who");
    EXPECT_EQ(host_->control("ok-to-quit")[0], "= 0") << "a job lives";
    EXPECT_EQ(host_->control("stop")[0], "= 0");
    EXPECT_TRUE(host_->wait_message("1 Cannot kill runtime: there are active jobs")) << host_->messages();
    t->type_line("BYE");
    EXPECT_TRUE(t->wait_for("Connection closed by foreign host", 10000)) << t->screen_text();
    bool quit = false;
    for (int i = 0; i < 50 && !quit; ++i) {
        quit = host_->control("ok-to-quit")[0] == "= 1";
        if (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(quit) << "the job has gone";
    EXPECT_EQ(output_of("/usr/bin/who").find(member_->name()), std::string::npos) << "the record is closed";
    const std::string last = output_of("/usr/bin/last -w " + member_->name());
    EXPECT_NE(last.find(member_->name() + " "), std::string::npos) << last;
    EXPECT_EQ(last.find("still logged in"), std::string::npos) << "the session's end is recorded\n" << last;
}

TEST_F(GatehostSession, FailedStartIsReportedAtOnce) {
    start("sz KELMNTEXE=/nonexistent\nsz KELMNTPROG=START\n");
    auto t = telnet();
    ASSERT_TRUE(log_in(*t)) << t->screen_text();
    const std::string text = "Error 2: File not found error trying to run /nonexistent START in directory " + home_;
    EXPECT_TRUE(t->wait_for(text, 10000)) << t->screen_text();
    EXPECT_TRUE(t->wait_for("Connection closed by foreign host", 5000)) << t->screen_text();
    EXPECT_TRUE(host_->wait_message("1 " + text)) << host_->messages();
}

// The stand-in runtime as KELMNTEXE: what the server starts, as whom, where and
// with which environment, for the forms of the command line.
class GatehostProbe : public GatehostSession {
protected:
    // Logs in on TCPPort in the program form with the client's lines and returns
    // what the stand-in reports (up to END).
    std::string program_form(const std::string& client_lines) {
        RawClient c(port_);
        c.take_until("\n");
        c.send(member_->name() + "\npw1-good\n");
        if (c.take_until("~PTRLOGONENV\n", 20000).find("~PTRLOGONENV") == std::string::npos) return "no login";
        c.send(client_lines + "END_OF_ENVIRONMENT\n");
        return c.take_until("END\n", 20000);
    }
    std::string probe_ = e2e::program_path("sessionprobe");
};

TEST_F(GatehostProbe, CommandLinesIdentityAndEnvironment) {
    dir_.key("USERS/" + member_->name(), "sz HOMEDIR=" + home_ + "\nsz ENVSAMEAS=kgtmpl\n");
    dir_.key("USERS/" + member_->name() + "/Environment", "sz OWN=1\n");
    dir_.key("USERS/kgtmpl/Environment", "sz FROMTEMPLATE=1\n");
    start("sz KELMNTEXE=" + probe_ + "\nsz KELMNTPROG=START\n");
    struct Case {
        std::string lines, argv;
        const char* why;
    } cases[] = {
        {"", "ARGV [" + probe_ + "] [-g] [START]\n", "KELMNTGUI unset: -g"},
        {"KELMNTGUI=F\n", "ARGV [" + probe_ + "] [-f] [START]\n", "F: -f"},
        {"KELMNTGUI=N\n", "ARGV [" + probe_ + "] [START]\n", "N: neither"},
    };
    for (const Case& c : cases) EXPECT_NE(program_form(c.lines).find(c.argv), std::string::npos) << c.why;
    const std::string r = program_form("");
    struct passwd* pw = ::getpwnam(member_->name().c_str());
    struct group* g = ::getgrnam("kelm");
    ASSERT_TRUE(pw && g);
    EXPECT_NE(r.find("UID " + std::to_string(pw->pw_uid) + " GID " + std::to_string(pw->pw_gid) + " GROUPS"),
              std::string::npos) << r;
    EXPECT_NE(r.find(" " + std::to_string(g->gr_gid)), std::string::npos) << "in the group kelm\n" << r;
    EXPECT_NE(r.find("CWD " + home_ + "\n"), std::string::npos) << r;
    EXPECT_NE(r.find("FD0 socket\nFD1 socket\nFD2 socket\n"), std::string::npos) << r;
    char server[32];
    std::snprintf(server, sizeof server, "ENV GUISERVER=%x.", static_cast<unsigned>(host_->pid()));
    for (const std::string& want : {std::string(server), std::string("ENV USERNAME=" + member_->name() + "\n"),
                                    std::string("ENV KELM_ENV_ENV_HOMEDIR=" + home_ + "\n"),
                                    std::string("ENV KELMNTCURSESSION=0\n"), std::string("ENV FROMTEMPLATE=1\n"),
                                    std::string("ENV GUISOCKET=")})
        EXPECT_NE(r.find(want), std::string::npos) << want << "\n" << r;
    EXPECT_EQ(r.find("ENV OWN=1"), std::string::npos) << "ENVSAMEAS: the template's Environment only";
    EXPECT_EQ(r.find("KELMNTSESSIONID"), std::string::npos);
    EXPECT_LT(r.find("ENV GUISERVER"), r.find("ENV KELM_ENV_ENV_HOMEDIR")) << "sorted";
    // The second port: the plain form, the single blank.
    RawClient c(port2_);
    c.take_until("Login:\r\nLogin:");
    c.send(member_->name() + "\r\npw1-good\r\n");
    EXPECT_NE(c.take_until("END\n", 20000).find("ARGV [" + probe_ + "] [START]\n"), std::string::npos);
}

TEST_F(GatehostProbe, StartVariablesAreTheServersOwn) {
    start("sz KELMNTEXE=" + probe_ + "\n");
    RawClient c(port_);
    c.take_until("\n");
    c.send(member_->name() + "\npw1-good\n");
    c.take_until("~PTRLOGONENV\n", 20000);
    c.send("KELMNTEXE=/bin/sh\nld_preload=/tmp/x.so\nKELMNTPASSSOCKETS=N\nFOO=bar\nEND_OF_ENVIRONMENT\n");
    const std::string r = c.take_until("END\n", 20000);
    for (const char* line : {"KELMNTEXE=/bin/sh", "ld_preload=/tmp/x.so", "KELMNTPASSSOCKETS=N"})
        EXPECT_NE(r.find(std::string("ERROR: Bad environment line passed:\r\n") + line), std::string::npos) << line << r;
    EXPECT_NE(r.find("ARGV [" + probe_ + "]"), std::string::npos) << r;
    EXPECT_NE(r.find("ENV FOO=bar\n"), std::string::npos) << r;
    EXPECT_NE(r.find("FD0 socket"), std::string::npos) << r;
    // Set by the administrator it holds: no standard handles.
    dir_.key("Environment", "sz TERM=xterm\nsz KELMNTEXE=" + probe_ + "\nsz KELMNTPASSSOCKETS=N\n");
    EXPECT_EQ(host_->control("env-changed")[0], "= 1");
    const std::string r2 = program_form("");
    EXPECT_NE(r2.find("FD0 char\nFD1 char\nFD2 char\n"), std::string::npos) << r2;
    EXPECT_NE(r2.find("ENV GUISOCKET="), std::string::npos) << r2;
}

TEST_F(GatehostProbe, ARuntimeThatNeverTakesTheConnection) {
    start("sz KELMNTEXE=" + probe_ + "\nsz PROBE_NEVER=1\nsz KELMNTPASSSOCKETS=N\n");
    RawClient c(port_);
    c.take_until("\n");
    c.send(member_->name() + "\npw1-good\n");
    c.take_until("~PTRLOGONENV\n", 20000);
    c.send("END_OF_ENVIRONMENT\n");
    EXPECT_TRUE(host_->wait_message("1 Timeout waiting for child process to start : WinError", 25000))
        << host_->messages();
    EXPECT_TRUE(c.closed_within(5000)) << "the server's copy closed; the stand-in holds none";
}

// A login on the second port with a raw client, up to the runtime's prompt.
bool raw_login(RawClient& c, const std::string& user, const std::string& password) {
    if (c.take_until("Login:\r\nLogin:").find("Login:\r\nLogin:") == std::string::npos) return false;
    c.send(user + "\r\n");
    if (c.take_until("Password:").find("Password:") == std::string::npos) return false;
    c.send(password + "\r\n");
    return c.take_until("* ", 30000).find("* ") != std::string::npos;
}

TEST_F(GatehostSession, TwentyLoginsAtOnce) {
    start();
    constexpr int kLogins = 20;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kLogins; ++i) clients.push_back(std::make_unique<RawClient>(port2_));
    std::vector<std::thread> logins;
    std::vector<int> ok(kLogins, 0);
    for (int i = 0; i < kLogins; ++i)
        logins.emplace_back([&, i] { ok[static_cast<size_t>(i)] = raw_login(*clients[static_cast<size_t>(i)], member_->name(), "pw1-good"); });
    for (std::thread& t : logins) t.join();
    std::set<std::string> ids;
    for (int i = 0; i < kLogins; ++i) {
        EXPECT_TRUE(ok[static_cast<size_t>(i)]) << "login " << i;
        RawClient& c = *clients[static_cast<size_t>(i)];
        c.send("^echo G=$GUISERVER=\r\n");
        const std::string out = c.take_until("\n* ", 10000);
        const size_t at = out.rfind("G=");
        if (at != std::string::npos) ids.insert(out.substr(at, out.find('=', at + 2) - at));
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(kLogins)) << "a hand-over id of its own each";
    EXPECT_EQ(host_->control("stop")[0], "= 0") << "refused while one lives";
    for (auto& c : clients) c->send("BYE\r\n");
    for (auto& c : clients) EXPECT_TRUE(c->closed_within(10000));
    std::string stop;
    for (int i = 0; i < 50 && stop != "= 1"; ++i) {
        stop = host_->control("stop")[0];
        if (stop != "= 1") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(stop, "= 1");
    EXPECT_EQ(host_->wait_exit(5000), 0);
}

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

// The runtime of a session reads the connection the server handed over through
// its telnet filter and doubles IAC in its output (each row one line sent at
// the prompt and the bytes its output must hold).
TEST_F(GatehostSession, TelnetBytesBothWaysInTheSession) {
    start();
    RawClient c(port2_);
    ASSERT_TRUE(raw_login(c, member_->name(), "pw1-good"));

    struct Case {
        std::string sent;       // at the prompt
        std::string expected;   // in the output that follows
        const char* why;
    };
    const Case cases[] = {
        {"PRINT \"A\";CHR$(255);CHR$(240);\"B\"\r", bytes({'A', 255, 255, 240, 'B'}),
         "255 goes out doubled, 240 as it is"},
        {"PRINT \"A" + bytes({255, 253, 1}) + "B\"\r" + std::string(1, '\0'), "\r\nAB\r\n",
         "an option command between data bytes is removed, CR NUL is one CR"},
        {bytes({255, 250, 31, 0, 240, 0, 255, 255, 255, 240}) + "PRINT 5\r", "PRINT 5\r\n 5",
         "a window size holding 240 and 255 ends only at IAC SE"},
        {bytes({255, 251, 24, 255, 252, 34}) + "PRINT \"X\";CHR$(255)\r", bytes({'X', 255, 255}),
         "a client's answers to the negotiation are removed"},
    };
    for (const Case& k : cases) {
        c.send(k.sent);
        const std::string out = c.take_until(k.expected);
        EXPECT_NE(out.find(k.expected), std::string::npos) << k.why << "\n" << ::testing::PrintToString(out);
        EXPECT_NE(c.take_until("* ").find("* "), std::string::npos) << k.why;
    }
    // An IAC at the end of one block and its command at the start of the next.
    c.send("PRINT 1" + bytes({255}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    c.send(bytes({241}) + "+1\r");
    const std::string sum = c.take_until("* ");
    EXPECT_NE(sum.find("PRINT 1+1\r\n 2"), std::string::npos) << sum;
    c.send("BYE\r");
    EXPECT_TRUE(c.closed_within(10000)) << "BYE ends the connection";
}

// KELMNTKEEPALIVE: an idle session gets IAC NOP twice each period; without it
// nothing comes while the session is idle.
TEST_F(GatehostSession, KeepAliveOnAnIdleSession) {
    struct Case {
        std::string environment;
        bool arrives;
        const char* why;
    } cases[] = {
        {"sz KELMNTKEEPALIVE=1\n", true, "one second: IAC NOP IAC NOP comes"},
        {"", false, "unset: no keep-alive"},
    };
    for (const Case& k : cases) {
        start(k.environment);
        {
            RawClient c(port2_);
            ASSERT_TRUE(raw_login(c, member_->name(), "pw1-good")) << k.why;
            const std::string idle = c.take_for(3000);
            EXPECT_EQ(idle.find(bytes({255, 241, 255, 241})) != std::string::npos, k.arrives) << k.why;
            c.send("BYE\r\n");
            EXPECT_TRUE(c.closed_within(10000)) << k.why;
        }
        host_.reset();
    }
}

// The client drops the connection while a program holding a lock waits for
// input: the runtime ends, leaving the report of the way it ended in its
// directory, its job slot is freed and the next session gets the lock.
TEST_F(GatehostSession, DroppedConnectionEndsTheRuntimeAndFreesItsLock) {
    struct Case {
        std::string environment;
        const char* report;   // left in the runtime's directory, followed by its process id
        const char* why;
    } cases[] = {
        {"", "ABORT.", "without hang-up mode: fatal termination"},
        {"sz BBHANGUP=Y\nsz BBHANGUPLOG=Y\n", "KELM_HANGUP.", "hang-up mode: the hang-up handling"},
    };
    for (const Case& k : cases) {
        start(k.environment);
        auto c = std::make_unique<RawClient>(port2_);
        ASSERT_TRUE(raw_login(*c, member_->name(), "pw1-good")) << k.why;
        const int pid = job_pid(first_job_line());
        ASSERT_GT(pid, 0) << k.why;
        for (const char* line : {"LOCK 1,\"X\",0,10", "10 INPUT A$"}) {
            c->send(std::string(line) + "\r");
            ASSERT_NE(c->take_until("* ").find("* "), std::string::npos) << k.why << ": " << line;
        }
        c->send("RUN\r");
        ASSERT_NE(c->take_until("?").find("?"), std::string::npos) << k.why;
        c.reset();
        bool quit = false;
        for (int i = 0; i < 100 && !quit; ++i) {
            quit = host_->control("ok-to-quit")[0] == "= 1";
            if (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(quit) << k.why << ": the job has gone";
        EXPECT_TRUE(std::filesystem::exists(home_ + "/" + k.report + std::to_string(pid))) << k.why;
        RawClient next(port2_);
        ASSERT_TRUE(raw_login(next, member_->name(), "pw1-good")) << k.why;
        std::string said;
        for (const char* line : {"T=10", "LOCK 1,\"X\",0,10,T", "PRINT T"}) {
            next.send(std::string(line) + "\r");
            said = next.take_until("\r\n* ");
        }
        EXPECT_NE(said.find("\r\n-1"), std::string::npos) << k.why << ": the lock was freed\n" << said;
        next.send("BYE\r");
        EXPECT_TRUE(next.closed_within(10000));
        host_.reset();
    }
}

// The account's PAM limits reach its runtime (a throw-away limits file).
TEST_F(GatehostSession, PamLimitsApply) {
    const std::string limits = "/etc/security/limits.d/kelm-test-" + std::to_string(::getpid()) + ".conf";
    if (!std::filesystem::is_directory("/etc/security/limits.d")) GTEST_SKIP() << "no limits.d";
    std::ofstream(limits) << member_->name() << " soft nofile 777\n" << member_->name() << " hard nofile 777\n";
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove(path); }
    } remove_limits{limits};
    start();
    RawClient c(port2_);
    ASSERT_TRUE(raw_login(c, member_->name(), "pw1-good"));
    c.send("^ulimit -n\r\n");
    EXPECT_NE(c.take_until("777", 10000).find("777"), std::string::npos);
    c.send("BYE\r\n");
    c.closed_within(10000);
}

// A service stop while a session runs: the host ends, the session goes on with
// its tables, and the next start finds them.
TEST_F(GatehostSession, StopWithLiveSessionsLeavesThemRunning) {
    start();
    RawClient c(port2_);
    ASSERT_TRUE(raw_login(c, member_->name(), "pw1-good"));
    ::kill(host_->pid(), SIGTERM);
    EXPECT_EQ(host_->wait_exit(10000), 0);
    EXPECT_TRUE(host_->wait_message("2 Stopping with active jobs")) << host_->messages();
    c.send("PRINT 6*7\r\n");
    EXPECT_NE(c.take_until("42", 10000).find("42"), std::string::npos) << "the session goes on";
    ServerHost again(dir_);
    ASSERT_TRUE(again.started()) << again.messages();
    EXPECT_EQ(again.control("ok-to-quit")[0], "= 0") << "the tables of the first run, with their job";
    c.send("BYE\r\n");
    EXPECT_TRUE(c.closed_within(10000));
}

// The stored password way runs its runtimes as the account kelm, never as root.
TEST_F(GatehostSession, StoredWayRunsAsTheServiceAccount) {
    dir_.key("USERS/kt", "sz QXNTPW=" + kPw1Form + "\nsz HOMEDIR=" + home_ + "\n");
    start("sz KELMNTREGPASSWORD=Y\n");
    const bool had_account = ::getpwnam("kelm") != nullptr;
    if (!had_account) {
        RawClient c(port2_);
        c.take_until("Login:\r\nLogin:");
        c.send("kt\r\npw1\r\n");
        EXPECT_NE(c.take_until("process\n", 10000).find("Access denied while creating process\n"), std::string::npos);
        EXPECT_TRUE(c.closed_within(5000));
        // The account is made only beside a group this test made: removing the
        // account may take its group of the same name with it.
        if (!group_->made()) GTEST_SKIP() << "the group kelm is the machine's: no account kelm is made beside it";
        ASSERT_EQ(ghtest::run({"/usr/sbin/useradd", "-r", "-M", "-d", "/nonexistent", "-g", "kelm", "-s",
                               "/usr/sbin/nologin", "kelm"}),
                  0);
    }
    // The account made here goes at the end, whatever the checks below find.
    struct RemoveAccount {
        bool made;
        ~RemoveAccount() {
            if (made) ghtest::run({"/usr/sbin/userdel", "kelm"});
        }
    } remove_account{!had_account};
    {
        RawClient c(port2_);
        ASSERT_TRUE(raw_login(c, "kt", "pw1"));
        c.send("^id -un\r\n");
        EXPECT_NE(c.take_until("kelm\n", 10000).find("kelm\n"), std::string::npos);
        c.send("BYE\r\n");
        c.closed_within(10000);
    }
    host_.reset();
}

// The monitor through the host's local binding.
TEST(GatehostMonitor, LocalBinding) {
    StoredWayServer s;
    ASSERT_TRUE(s.host->started()) << s.host->messages();
    using V = std::vector<std::string>;
    struct Case {
        const char* line;
        V reply;
        const char* why;
    } cases[] = {
        {"send MAXIMUM_JOBS", {"= 1", "> 32", "."}, "the default job count"},
        {"send QUERY_RUNTIMEXYZ", {"= 1", "> 1", "."}, "a prefix match; shared memory"},
        {"send query_runtime", {"= 0", "."}, "case-sensitive"},
        {"send START_RUNTIME", {"= 1", "> 1", "> ", "."}, "already running: 1 and an empty line"},
        {"send GET_NTGUARD_STRING", {"= 1", "> ntguard is not used", "."}, ""},
        {"send IS_ADMINISTRATOR ka", {"= 1", "> 1", "."}, ""},
        {"send IS_ADMINISTRATOR open\\Environment", {"= 1", "> 0", "."}, "no key path from a name"},
        {"send GET_JOBS_STRING 99999", {"= 1", "> 32", "> 0", "."}, "outside the table: found 0, next the size"},
        {"send GET_CURRENT_USERS", {"= 1", "> IN USE\t   0\t   0\t   0\t   0\t   0\t       0", "."}, ""},
        {"send ANY_ACTIVE_JOBS", {"= 1", "> 0", "."}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(s.host->control(c.line), c.reply) << c.line << " " << c.why;
    const std::vector<std::string> sem = s.host->control("send GET_SEMAPHORE_STRING 0");
    ASSERT_EQ(sem.size(), 5u);
    EXPECT_EQ(sem[1], "> -1");
    EXPECT_EQ(sem[2], "> 1");
    EXPECT_EQ(sem[3].substr(0, 13), "> LOCK\tFREE \t") << "a free semaphore";
    EXPECT_EQ(s.host->control("send GET_SEMAPHORE_STRING 6"), (V{"= 1", "> -1", "> 0", "."})) << "outside 0-5";
}

// The monitor of a logged-in session: its job line, the usage line, and STOP_RUNTIME refused.
TEST_F(GatehostSession, MonitorSeesTheSession) {
    start();
    RawClient c(port2_);
    ASSERT_TRUE(raw_login(c, member_->name(), "pw1-good"));
    const std::string line = first_job_line();
    EXPECT_NE(line.find(member_->name()), std::string::npos) << line;
    EXPECT_NE(line.find("127.0.0.1"), std::string::npos) << line;
    EXPECT_EQ(host_->control("send GET_CURRENT_USERS")[1].substr(0, 13), "> IN USE\t   1");
    EXPECT_EQ(host_->control("send STOP_RUNTIME"),
              (std::vector<std::string>{"= 1", "> 0", "> Cannot kill runtime: there are active jobs", "."}));
    c.send("BYE\r\n");
    EXPECT_TRUE(c.closed_within(10000));
}

// Remote monitor sessions: the validation in its safe order, commands, and
// replies that never cross between sessions.
TEST(GatehostMonitor, RemoteSessions) {
    StoredWayServer s;
    ASSERT_TRUE(s.host->started()) << s.host->messages();
    auto open = [&](RawClient& c) {
        c.take_until("\n");
        c.send("~PTRMONSTART\n");
        return c.take_until("\n");
    };
    {
        RawClient c(s.port);
        EXPECT_EQ(open(c), "~PTRVALIDATE\n");
        c.send("ka\nwrong\n");
        EXPECT_EQ(c.take_until("\n"), "Error - Password or user name incorrect\n");
        c.send("kt\npw1\n");
        EXPECT_EQ(c.take_until("\n"), "Fatal Error - You are not a Kelm Administrator\n") << "after its password";
        EXPECT_TRUE(c.closed_within(5000));
    }
    {
        RawClient c(s.port);
        open(c);
        c.send("kt\nwrong\n");
        EXPECT_EQ(c.take_until("\n"), "Error - Password or user name incorrect\n")
            << "a wrong password never tells who is an administrator";
        c.send("ka\r\npw1\r\n");
        EXPECT_EQ(c.take_until("\n"), "OK\n");
        EXPECT_EQ(s.host->control("ok-to-quit")[0], "= 0") << "a monitor session is open";
        c.send("MAXIMUM_JOBS\n");
        EXPECT_EQ(c.take_until("\n"), "32\n");
        c.send("FOO\n");
        EXPECT_EQ(c.take_until("\n"), "Command was unknown\r\n");
        c.send("DEINIT_SERVER\n");
        EXPECT_EQ(c.take_until("\n"), "Command was unknown\r\n") << "the server is stopped only locally";
        c.send("\nQUERY_RUNTIME\n");
        EXPECT_EQ(c.take_until("\n"), "1\n") << "an empty line draws nothing";
    }
    {
        RawClient c(s.port);
        open(c);
        for (int i = 0; i < 3; ++i) c.send("ka\nbad\n");
        EXPECT_EQ(c.take_until("incorrect\n", 10000).size() > 0, true);
        EXPECT_TRUE(c.closed_within(15000)) << "three failed pairs end the session";
    }
    // Two remote sessions and the local binding in tight loops.
    RawClient a(s.port), b(s.port);
    for (RawClient* c : {&a, &b}) {
        open(*c);
        c->send("ka\npw1\n");
        ASSERT_EQ(c->take_until("\n"), "OK\n");
    }
    std::atomic<int> wrong{0};
    auto loop = [&](RawClient& c, const std::string& command, const std::string& reply) {
        for (int i = 0; i < 200; ++i) {
            c.send(command + "\n");
            const std::string got = c.take_until("\n");
            if (got != reply) {
                ++wrong;
            }
        }
    };
    std::thread ta([&] { loop(a, "MAXIMUM_JOBS", "32\n"); });
    std::thread tb([&] { loop(b, "MAXIMUM_LOCKS", "50\n"); });
    for (int i = 0; i < 200; ++i)
        if (const auto r = s.host->control("send QUERY_RUNTIME"); r != std::vector<std::string>{"= 1", "> 1", "."}) {
            ++wrong;
        }
    ta.join();
    tb.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Job control from the monitor on live sessions, with the operation log.
TEST_F(GatehostSession, JobControl) {
    dir_.key("Settings", "dword TCPPort=" + std::to_string(port_) + "\ndword TCPPort2=" + std::to_string(port2_) +
                             "\nsz EnvFile=" + dir_.path() + "/bbenv\ndword MonLog=1\nsz MonLogFile=" + dir_.path() +
                             "/mon.log\n");
    start();
    // The job number and process id of the session whose job line holds text.
    auto find_job = [&](int* pid) {
        const std::string line = first_job_line();
        *pid = job_pid(line);
        return job_number(line);
    };
    RawClient a(port2_);
    ASSERT_TRUE(raw_login(a, member_->name(), "pw1-good"));
    int pid = 0;
    const int job = find_job(&pid);
    ASSERT_GT(job, 0);
    a.send("10 GOTO 10\r\nRUN\r\n");
    a.take_for(500);
    host_->control("send INTR_JOB " + std::to_string(job));
    a.send("PRINT 6*7\r\n");
    EXPECT_NE(a.take_until("42", 10000).find("42"), std::string::npos) << "interrupted, the session goes on";
    host_->control("send TERM_JOB " + std::to_string(job));
    EXPECT_TRUE(a.closed_within(10000)) << "terminated";
    RawClient b(port2_);
    ASSERT_TRUE(raw_login(b, member_->name(), "pw1-good"));
    int pid_b = 0;
    const int job_b = find_job(&pid_b);
    ASSERT_GT(pid_b, 0);
    ::kill(pid_b, SIGKILL);
    EXPECT_TRUE(b.closed_within(10000));
    host_->control("send DELETE_JOB " + std::to_string(job_b));
    int none = 0;
    EXPECT_EQ(find_job(&none), 0) << "the slot is free";
    std::ifstream in(dir_.path() + "/mon.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& want : {std::string("Created shared memory\r\n"), "Interrupted job number " + std::to_string(job) + "\r\n",
                                    "Terminated job number " + std::to_string(job) + "\r\n",
                                    "Deleted job number " + std::to_string(job_b) + "\r\n", std::string("JOB details are:"),
                                    std::string("WATCHPANEL operation at ")})
        EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
    struct stat st {};
    ASSERT_EQ(::stat((dir_.path() + "/mon.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Shared-file mode: slots written into the file show as the monitor's lines.
TEST(GatehostMonitor, SharedFileSlots) {
    ServerDir dir;
    const std::string share = dir.path() + "/share.dat";
    std::ofstream(dir.path() + "/bbenv") << "BBSHARE=" << share << "\nBBNJOBS=10\n";
    dir.key("Settings", "dword TCPPort=" + std::to_string(ghtest::free_port()) + "\nsz EnvFile=" + dir.path() + "/bbenv\n");
    ServerHost host(dir);
    ASSERT_TRUE(host.started()) << host.messages();
    EXPECT_EQ(host.control("send QUERY_RUNTIME"), (std::vector<std::string>{"= 1", "> 2", "."})) << "shared file";
    // Job slot 1 and lock slot 1 of the file.
    std::string job(100, '\0'), lock(32, '\0');
    auto le = [](std::string& r, size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) r[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    le(job, 0, 1234, 4);
    le(job, 8, 1, 2);
    le(job, 10, 0x81, 2);
    job.replace(12, 3, "bob");
    job.replace(28, 4, "TEST");
    job.replace(44, 3, "IP7");
    job[50] = 10, job[51] = 0, job[52] = 0, job[53] = 7;
    le(job, 54, 3, 2);
    le(job, 56, 100, 2);
    job.replace(68, 4, "NONE");
    le(lock, 0, 1234, 4);
    le(lock, 4, 7, 4);
    le(lock, 8, 100, 4);
    le(lock, 12, 199, 4);
    le(lock, 16, 1, 2);
    le(lock, 18, 1, 2);
    lock.replace(20, 4, "CUST");
    {
        std::fstream f(share, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(2268);
        f.write(job.data(), static_cast<std::streamsize>(job.size()));
        f.seekp(3272);
        f.write(lock.data(), static_cast<std::streamsize>(lock.size()));
    }
    using V = std::vector<std::string>;
    EXPECT_EQ(host.control("send GET_JOBS_STRING 0"),
              (V{"= 1", "> 10", "> 1", ">   1\t FG \t 1234\t  3\t  100\t     \tbob       \tTEST      \tNONE   \t10.0.0.7\t      ", "."}));
    EXPECT_EQ(host.control("send GET_LOCK_STRING 0"),
              (V{"= 1", "> 1", "> 1", "> CUST     \t      100\t      199\t     7\t     1\t 1234\t  1", "."}));
    EXPECT_EQ(host.control("send GET_SEMAPHORE_STRING 2"), (V{"= 1", "> -1", "> 0", "."}));
    EXPECT_EQ(host.control("send GET_FCTL_STRING 9"), (V{"= 1", "> 100", "> 0", "."}));
    EXPECT_EQ(host.control("send GET_LOCK_STRING -5"), (V{"= 1", "> 50", "> 0", "."})) << "outside the table";
    EXPECT_EQ(host.control("send GET_SHARED_LIBRARY_STRING 0"), (V{"= 1", "> 0", "> 1", "> ", "."}));
    EXPECT_EQ(host.control("send GET_SWAP_STACK 1 0"), (V{"= 1", "> ", "."}));
    EXPECT_EQ(host.control("send DELETE_LOCK 99"), (V{"= 1", "."})) << "outside the table: nothing";
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The obituary: a runtime killed with SIGKILL is cleared from the tables and reported.
TEST_F(GatehostSession, ObituaryClearsAKilledSession) {
    const std::string obit = dir_.path() + "/obit.log", cons = dir_.path() + "/cons.log";
    std::ofstream(dir_.path() + "/bbenv", std::ios::app) << "BBCONSOLIDATEDLOG=" << cons << "\n";
    dir_.key("Settings", "dword TCPPort=" + std::to_string(port_) + "\ndword TCPPort2=" + std::to_string(port2_) +
                             "\nsz EnvFile=" + dir_.path() + "/bbenv\nsz ObitAutoStart=Y\ndword ObitPeriod=1000\n"
                             "dword ObitLog=1\nsz ObitLogFile=" + obit + "\n");
    start();
    EXPECT_EQ(host_->control("send QUERY_OBIT"), (std::vector<std::string>{"= 1", "> 1", "."}));
    RawClient c(port2_);
    ASSERT_TRUE(raw_login(c, member_->name(), "pw1-good"));
    const std::string line = first_job_line();
    ASSERT_FALSE(line.empty());
    const int job = job_number(line);
    const int pid = job_pid(line);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const size_t quiet = file_text(obit).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(file_text(obit).size(), quiet) << "a pass with nothing to do writes nothing";
    ::kill(pid, SIGKILL);
    std::string log;
    for (int i = 0; i < 50 && log.find("Login name") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log = file_text(obit);
    }
    char start_line[64];
    std::snprintf(start_line, sizeof start_line, "kelmobit starting: pid = %d retry = 1 seconds\r\n", host_->pid());
    for (const std::string& want : {std::string(start_line), std::string("Using Operating System Semaphores\r\n"),
                                    std::string("Obituary Cleanup Report"),
                                    "Removing entry for job : " + std::to_string(job) + "\r\n",
                                    " UNIX Pid     : " + std::to_string(pid) + "\r\n",
                                    " Login name   : " + member_->name() + "\r\n"})
        EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
    EXPECT_EQ(host_->control("send GET_JOBS_STRING " + std::to_string(job - 1))[2], "> 0") << "the slot is free";
    const std::string consolidated = file_text(cons);
    EXPECT_NE(consolidated.find("*OBIT*: Removing entry for job in Slot " + std::to_string(job) + " (pid: " +
                                std::to_string(pid) + ")"),
              std::string::npos)
        << consolidated;
    EXPECT_NE(consolidated.find("*OBIT*: Job Table - before removing job"), std::string::npos) << consolidated;
    EXPECT_EQ(host_->control("send STOP_OBIT"), (std::vector<std::string>{"= 1", "> 1", "."}));
    EXPECT_EQ(host_->control("send QUERY_OBIT"), (std::vector<std::string>{"= 1", "> 0", "."}));
    EXPECT_NE(file_text(obit).find("Obit terminating"), std::string::npos);
}

// A serial line: a pseudo-terminal pair linked as COM1 under KELMCOMDIR.
TEST_F(GatehostSession, SerialLineLogin) {
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);   // the server opens the line itself
    const std::string com = dir_.path() + "/com";
    std::filesystem::create_directories(com);
    std::filesystem::create_symlink(name, com + "/COM1");
    dir_.key("Settings", "dword TCPPort=" + std::to_string(port_) + "\nsz EnvFile=" + dir_.path() +
                             "/bbenv\nsz AllowSerial=Y\nsz SerialMessage=Welcome\\\\r\\\\n\n");
    dir_.key("Settings/Serial/1", "dword SerialLow=1\ndword SerialHigh=1\nsz PortSettings=9600,8,N,1,X\n");
    dir_.key("Environment", "sz TERM=xterm\n");
    host_ = std::make_unique<ServerHost>(dir_, std::map<std::string, std::string>{{"KELMCOMDIR", com}});
    ASSERT_TRUE(host_->started()) << host_->messages();
    std::string got;
    auto read_until = [&](const std::string& text, int ms) {
        const auto end = ghtest::Clock::now() + std::chrono::milliseconds(ms);
        while (got.find(text) == std::string::npos && e2e::ms_left(end) > 0) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(e2e::ms_left(end))) <= 0) continue;
            char buf[512];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got.find(text) != std::string::npos;
    };
    auto send = [&](const std::string& t) { ASSERT_EQ(::write(master, t.data(), t.size()), static_cast<ssize_t>(t.size())); };
    ASSERT_TRUE(read_until("Welcome\r\n", 5000)) << got;
    send("\r");   // the port thread starts the dialogue when the line has input
    ASSERT_TRUE(read_until("\r\nLogin:\r\nLogin:", 5000)) << got;
    EXPECT_EQ(got.find('\xff'), std::string::npos) << "no telnet bytes on a serial line";
    {
        termios t{};
        const int fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {   // the line is open exclusively; root may still look at it
            ASSERT_EQ(::tcgetattr(fd, &t), 0);
            EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
            EXPECT_TRUE(t.c_iflag & IXON);
            EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
            ::close(fd);
        }
    }
    got.clear();
    send(member_->name() + "\r");
    ASSERT_TRUE(read_until("Password:", 5000)) << got;
    send("pw1-good\r");
    ASSERT_TRUE(read_until("* ", 20000)) << got << host_->messages();
    got.clear();
    send("PRINT 6*7\r");
    EXPECT_TRUE(read_until("42", 10000)) << got;
    send("^id -un\r");
    EXPECT_TRUE(read_until(member_->name(), 10000)) << got;
    got.clear();
    send("BYE\r");
    EXPECT_TRUE(read_until("\r\n\r\nProcess terminated\r\n", 10000)) << got;
    EXPECT_TRUE(read_until("Welcome\r\n", 5000)) << "the message again for the next caller\n" << got;
    host_.reset();
    ::close(master);
}

// Several runtimes on one serial line: started without the server's login,
// numbered, an ended one started again; on a TCP port the setting changes nothing.
TEST_F(GatehostSession, SeveralRuntimesPerSerialLine) {
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    const std::string com = dir_.path() + "/com", report = dir_.path() + "/started";
    std::filesystem::create_directories(com);
    std::filesystem::create_symlink(name, com + "/COM2");
    const std::string stand_in = dir_.path() + "/standin.sh";
    std::ofstream(stand_in) << "#!/bin/sh\necho \"S=$KELMNTCURSESSION P=$$ A=$KELMNTLOGINABORT\" >> " << report
                            << "\nexec sleep 60\n";
    ::chmod(stand_in.c_str(), 0755);
    dir_.key("Settings", "dword TCPPort=" + std::to_string(port_) + "\nsz EnvFile=" + dir_.path() + "/bbenv\nsz AllowSerial=Y\n");
    dir_.key("Settings/Serial/3", "dword SerialLow=2\ndword SerialHigh=2\n");
    dir_.key("Settings/Serial/3/Environment", "sz KELMNTMAXSESSIONS=2\n");
    dir_.key("Environment", "sz TERM=xterm\nsz KELMNTEXE=" + stand_in + "\n");
    host_ = std::make_unique<ServerHost>(dir_, std::map<std::string, std::string>{{"KELMCOMDIR", com}});
    ASSERT_TRUE(host_->started()) << host_->messages();
    auto lines = [&] {
        std::vector<std::string> out;
        std::ifstream in(report);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    for (int i = 0; i < 50 && lines().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::string> l = lines();
    ASSERT_EQ(l.size(), 2u);
    std::sort(l.begin(), l.end());
    EXPECT_EQ(l[0].substr(0, 4), "S=0 ");
    EXPECT_EQ(l[1].substr(0, 4), "S=1 ");
    EXPECT_NE(l[0].find(" A=4"), std::string::npos) << "the abort pipe's number";
    const int pid1 = std::atoi(l[1].substr(l[1].find("P=") + 2).c_str());
    ::kill(pid1, SIGKILL);
    for (int i = 0; i < 50 && lines().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[2].substr(0, 4), "S=1 ") << "started again with its number";
    // TCP: a login is asked as ever.
    dir_.key("Environment", "sz TERM=xterm\nsz KELMNTEXE=" + stand_in + "\nsz KELMNTMAXSESSIONS=2\n");
    EXPECT_EQ(host_->control("env-changed")[0], "= 1");
    RawClient c(port_);
    EXPECT_EQ(c.take_until("\n"), "~PTRLOGONSTART\n");
    host_.reset();
    for (const std::string& x : lines()) ::kill(std::atoi(x.substr(x.find("P=") + 2).c_str()), SIGKILL);
    ::close(master);
}

TEST(GatehostStart, SerialPortThatDoesNotOpen) {
    ServerDir dir;
    dir.key("Settings", "dword TCPPort=" + std::to_string(ghtest::free_port()) + "\nsz AllowSerial=Y\n");
    dir.key("Settings/Serial/1", "dword SerialLow=7\ndword SerialHigh=7\n");
    ServerHost host(dir, {{"KELMCOMDIR", dir.path() + "/nocom"}});
    EXPECT_EQ(host.answer(), "= 0");
    EXPECT_TRUE(host.wait_message("1 Count not create serial handler\n")) << host.messages();
    EXPECT_TRUE(host.wait_message("1 Could not create listening thread on COM7 - Code 2\n")) << host.messages();
    EXPECT_EQ(host.wait_exit(5000), 1);
}

}  // namespace
