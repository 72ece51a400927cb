// watchpanel's bindings against the real session server: gatehostd on a free
// port with its own settings store and namespace, a kelm on the server's tables
// as the job; logon (a wrong password first), the Jobs view with the kelm's pid,
// Terminate (Cancel first), and a server that goes away under the monitor.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "localbinding.h"
#include "remotebinding.h"
#include "watch_server.h"
#include "watchcore.h"

using namespace watch;
using namespace watchtest;

namespace {

class Logon : public LogonAsker {
public:
    explicit Logon(std::vector<std::pair<std::string, std::string>> answers) : answers_(std::move(answers)) {}
    bool Ask(const std::string& title, std::string& name, std::string& password) override {
        titles.push_back(title);
        if (titles.size() > answers_.size()) return false;
        name = answers_[titles.size() - 1].first;
        password = answers_[titles.size() - 1].second;
        return true;
    }
    std::vector<std::string> titles;

private:
    std::vector<std::pair<std::string, std::string>> answers_;
};

}  // namespace

TEST(WatchpanelRemote, LogonJobsTerminateAndALostServer) {
    Server s;
    ASSERT_TRUE(s.host->started()) << s.host->messages();
    e2e::Kelm k(s.kelm_env());
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    const pid_t kelm_pid = k.s().pid();

    RemoteBinding b;
    Logon logon({{"ka", "wrong"}, {"ka", "pw1"}});
    admin::RecordingPrompter p;
    ASSERT_TRUE(ConnectRemote(b, "127.0.0.1", s.port, logon, p));
    EXPECT_EQ(logon.titles, (std::vector<std::string>{"Kelm Monitor Logon", "Error - Password or user name incorrect"}));
    MonitorClient c(&b);
    const int state = c.QueryRuntime();
    ASSERT_NE(state, 0);
    const int flags = c.ShmFlags();
    CellStore jobs;
    FillView(c, View::jobs, state, jobs);
    const std::vector<std::string> columns = ViewColumns(View::jobs, flags);
    const int pid_column = column_of(columns, "pid");
    int job = 0;
    for (size_t r = 0; r < jobs.Rows().size(); ++r)
        if (trimmed(jobs.Cell(r, static_cast<size_t>(pid_column))) == std::to_string(kelm_pid)) job = std::atoi(jobs.Cell(r, 0).c_str());
    std::string seen;
    for (size_t r = 0; r < jobs.Rows().size(); ++r) seen += jobs.Cell(r, 0) + "/" + jobs.Cell(r, 2) + " ";
    ASSERT_GT(job, 0) << "the kelm's pid " << kelm_pid << " in the Jobs view: " << seen << " state " << state;
    std::string users;
    c.CurrentUsers(users);
    EXPECT_EQ(SplitTabs(users).size(), StatusColumns(state).size()) << users;

    p.answer = false;
    EXPECT_FALSE(ActOnRows(c, p, Action::terminateJobs, {job}));
    EXPECT_EQ(::kill(kelm_pid, 0), 0) << "Cancel leaves the job";
    p.answer = true;
    EXPECT_TRUE(ActOnRows(c, p, Action::terminateJobs, {job}));
    EXPECT_GE(k.s().wait_exit(10000), 0) << "Terminate ends the process";
    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i) {
        FillView(c, View::jobs, state, jobs);
        gone = true;
        for (size_t r = 0; r < jobs.Rows().size(); ++r)
            if (trimmed(jobs.Cell(r, static_cast<size_t>(pid_column))) == std::to_string(kelm_pid)) gone = false;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone) << "its row goes at the next refresh";

    // A non-administrator gets the server's fatal line.
    {
        RemoteBinding other;
        Logon kt(std::vector<std::pair<std::string, std::string>>{{"kt", "pw1"}});
        admin::RecordingPrompter q;
        EXPECT_FALSE(ConnectRemote(other, "127.0.0.1", s.port, kt, q));
        ASSERT_EQ(q.shown.size(), 1u);
        EXPECT_EQ(q.shown[0].text, "Fatal Error - You are not a Kelm Administrator");
    }

    // The server goes away: the views empty, nothing hangs.
    ::kill(s.host->pid(), SIGKILL);
    s.host->wait_exit(5000);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c.QueryRuntime(), 0);
    FillView(c, View::jobs, c.QueryRuntime(), jobs);
    EXPECT_TRUE(jobs.Rows().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(16));
}

// -S: the server in this process through libgatehost.so loaded by its path; Start
// makes it listen on its TCPPort, Stop closes the port, and every command's lines
// are read to the last.
TEST(WatchpanelLocal, StartListensStopCloses) {
    ghtest::ServerDir dir;
    const int port = ghtest::free_port(), port2 = ghtest::free_port();
    std::ofstream(dir.path() + "/bbenv") << "BBDEBUG=Y\n";
    dir.key("Settings", "dword TCPPort=" + std::to_string(port) + "\ndword TCPPort2=" + std::to_string(port2) +
                            "\nsz EnvFile=" + dir.path() + "/bbenv\n");
    ::setenv("KELMREGISTRY", (dir.path() + "/reg").c_str(), 1);
    ::setenv("KELMIPCDIR", (dir.path() + "/ipc").c_str(), 1);
    LocalBinding b;
    EXPECT_FALSE(b.Load("libgatehost.so")) << "never a bare name";
    // The library beside the programs: <build>/bin/gatehostd and <build>/lib.
    const std::filesystem::path bin = std::filesystem::path(e2e::program_path("gatehostd")).parent_path();
    ASSERT_TRUE(b.Load((bin.parent_path() / "lib" / "libgatehost.so").string()));
    MonitorClient c(&b);
    auto count_lines = [&] {
        std::string l;
        int n = 0;
        while (b.GetLine(l, 255)) ++n;
        return n;
    };
    EXPECT_EQ(c.QueryRuntime(), 0);
    const RuntimeAnswer a = c.InitServer();
    ASSERT_EQ(a.result, 1) << a.message;
    EXPECT_EQ(count_lines(), 0);
    EXPECT_NE(c.QueryRuntime(), 0);
    EXPECT_EQ(c.MaximumJobs(), 32);
    EXPECT_EQ(count_lines(), 0);
    ghtest::RawClient r(port);
    EXPECT_TRUE(r.connected()) << "listening on its TCPPort";
    EXPECT_EQ(r.take_until("\n"), "~PTRLOGONSTART\n");
    EXPECT_EQ(c.DeinitServer(), 1);
    EXPECT_EQ(count_lines(), 0);
    ghtest::RawClient after(port);
    EXPECT_FALSE(after.connected()) << "Stop closes the port";
}

// The Locks view lists a lock a runtime holds and Delete frees it for another
// runtime; the Files view lists a file a runtime has open.
TEST(WatchpanelRemote, LocksAndFiles) {
    Server s;
    ASSERT_TRUE(s.host->started()) << s.host->messages();
    const e2e::Env env = s.kelm_env();
    e2e::Kelm a(env, {}, {}, "* ", {{"DATA", "x\n"}});
    e2e::Kelm b(env);
    ASSERT_TRUE(a.ready() && b.ready());
    a.line("LOCK 1,\"CUSTOMER\",0,100");
    a.line("OPEN FILE(1,0)\"DATA\"");

    RemoteBinding rb;
    Logon logon(std::vector<std::pair<std::string, std::string>>{{"ka", "pw1"}});
    admin::RecordingPrompter p;
    ASSERT_TRUE(ConnectRemote(rb, "127.0.0.1", s.port, logon, p));
    MonitorClient c(&rb);
    const int state = c.QueryRuntime();
    ASSERT_EQ(state, 1);
    CellStore locks, files;
    FillView(c, View::locks, state, locks);
    ASSERT_EQ(locks.Rows().size(), 1u);
    EXPECT_EQ(trimmed(locks.Cell(0, 0)), "CUSTOMER");
    FillView(c, View::files, state, files);
    bool data = false;
    for (size_t r = 0; r < files.Rows().size(); ++r) data = data || files.Cell(r, 0).find("DATA") != std::string::npos;
    EXPECT_TRUE(data) << "the open file in the Files view";

    b.line("T=10");
    b.line("LOCK 1,\"CUSTOMER\",0,1,T");
    EXPECT_NE(b.line("PRINT T").find("57"), std::string::npos) << "held by the other runtime";
    const int number = std::atoi(locks.Cell(0, static_cast<size_t>(column_of(ViewColumns(View::locks, 0), "No."))).c_str());
    ASSERT_TRUE(ActOnRows(c, p, Action::deleteLocks, {number}));
    FillView(c, View::locks, state, locks);
    EXPECT_TRUE(locks.Rows().empty());
    b.line("T=10");
    b.line("LOCK 1,\"CUSTOMER\",0,1,T");
    EXPECT_NE(b.line("PRINT T").find("-1"), std::string::npos) << "Delete freed the range";
}
