// watchpanel's core: the command line, the command client over a scripted binding,
// the cell store, its comparison and fitting, the views' tables and fill loops.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "scripted_binding.h"
#include "platreg.h"
#include "watchcore.h"

using namespace watch;

TEST(CommandLine, OptionsTable) {
    struct Case {
        const char* line;
        bool ok;
        const char* error;
        bool hostGiven;
        const char* host;
        int port;
        unsigned refreshMs;
        bool refreshDefault, local, tray, manual;
    };
    const Case cases[] = {
        {"-H server1 -P2324 -R 5", true, "", true, "server1", 2324, 5000, false, false, false, false},
        {"-P 2324", false, "Unknown character in command line: 50 (2)\n-P 2324", false, "", 0, 10000, true, false,
         false, false},
        {"-X", false, "Unknown option X", false, "", 23, 10000, true, false, false, false},
        {"-R 0", true, "", false, "", 23, 10000, false, false, false, false},
        {"-s -t -m", true, "", false, "", 23, 10000, true, true, true, true},
        {"", true, "", false, "", 23, 10000, true, false, false, false},
        {"-X -S", false, "Unknown option X", false, "", 23, 10000, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Options o;
        std::string error;
        EXPECT_EQ(ParseCommandLine(c.line, o, error), c.ok);
        EXPECT_EQ(error, c.error);
        if (!c.ok && std::string(c.error).rfind("Unknown char", 0) == 0) continue;
        EXPECT_EQ(o.hostGiven, c.hostGiven);
        EXPECT_EQ(o.remoteHost, c.host);
        EXPECT_EQ(o.port, c.port);
        EXPECT_EQ(o.refreshMs, c.refreshMs);
        EXPECT_EQ(o.refreshDefault, c.refreshDefault);
        EXPECT_EQ(o.localServer, c.local);
        EXPECT_EQ(o.trayMode, c.tray);
        EXPECT_EQ(o.manualRefresh, c.manual);
    }
    char a0[] = "watchpanel", a1[] = "-P", a2[] = "2324";
    char* argv[] = {a0, a1, a2};
    EXPECT_EQ(JoinArguments(3, argv), "-P 2324");
}

TEST(Client, EveryOperationsLineAndAnswer) {
    ScriptedBinding b;
    MonitorClient c(&b);
    struct Case {
        std::function<std::string(MonitorClient&)> run;
        std::vector<const char*> replies;
        const char* line;
        std::string result;
    };
    auto num = [](int v) { return std::to_string(v); };
    const std::vector<Case> cases = {
        {[&](MonitorClient& m) { auto a = m.StartRuntime(); return num(a.result) + "|" + a.message; }, {"0", "no"},
         "START_RUNTIME\n", "0|no"},
        {[&](MonitorClient& m) { auto a = m.StopRuntime(); return num(a.result) + "|" + a.message; }, {"1", "done"},
         "STOP_RUNTIME\n", "1|done"},
        {[&](MonitorClient& m) { auto a = m.InitServer(); return num(a.result) + "|" + a.message; }, {"1", "ok"},
         "INIT_SERVER\n", "1|ok"},
        {[&](MonitorClient& m) { return num(m.DeinitServer()); }, {"1"}, "DEINIT_SERVER\n", "1"},
        {[&](MonitorClient& m) { return num(m.QueryRuntime()); }, {"12\r\n"}, "QUERY_RUNTIME\n", "12"},
        {[&](MonitorClient& m) { return num(m.AnyActiveJobs()); }, {"0"}, "ANY_ACTIVE_JOBS\n", "0"},
        {[&](MonitorClient& m) { return num(m.QueryObit()); }, {"x"}, "QUERY_OBIT\n", "0"},
        {[&](MonitorClient& m) { return num(m.StopObit()); }, {" -3z"}, "STOP_OBIT\n", "-3"},
        {[&](MonitorClient& m) { return num(m.MaximumJobs()); }, {"10"}, "MAXIMUM_JOBS\n", "10"},
        {[&](MonitorClient& m) { return num(m.MaximumLocks()); }, {"20"}, "MAXIMUM_LOCKS\n", "20"},
        {[&](MonitorClient& m) { return num(m.MaximumFiles()); }, {"30"}, "MAXIMUM_FILES\n", "30"},
        {[&](MonitorClient& m) { return num(m.SharedLibraryUsage()); }, {"2"}, "GET_CURRENT_SHARED_LIBRARY_USAGE\n",
         "2"},
        {[&](MonitorClient& m) { return num(m.ShmFlags()); }, {"12"}, "GET_SHM_FLAGS\n", "12"},
        {[&](MonitorClient& m) { std::string t = "old"; m.CurrentUsers(t); return t; }, {"Users\t1\t2\r\n"},
         "GET_CURRENT_USERS\n", "Users\t1\t2"},
        {[&](MonitorClient& m) { return m.PosixLayerString(); }, {"p 1"}, "GET_POSIXLAYER_STRING\n", "p 1"},
        {[&](MonitorClient& m) { return m.NtguardString(); }, {"\n"}, "GET_NTGUARD_STRING\n", ""},
        {[&](MonitorClient& m) { return m.BbenvString(); }, {"b"}, "GET_BBENV_STRING\n", "b"},
        {[&](MonitorClient& m) { return num(m.DeleteJob(4)); }, {}, "DELETE_JOB 4\n", "1"},
        {[&](MonitorClient& m) { return num(m.TermJob(5)); }, {}, "TERM_JOB 5\n", "1"},
        {[&](MonitorClient& m) { return num(m.IntrJob(6)); }, {}, "INTR_JOB 6\n", "1"},
        {[&](MonitorClient& m) { return num(m.DeleteLock(1)); }, {}, "DELETE_LOCK 1\n", "1"},
        {[&](MonitorClient& m) { auto a = m.JobsString(0); return num(a.found) + "|" + num(a.next) + "|" + a.line; },
         {"3", "1", "1\tJOB\t123"}, "GET_JOBS_STRING 0\n", "1|3|1\tJOB\t123"},
        {[&](MonitorClient& m) { auto a = m.LockString(2); return num(a.found) + "|" + num(a.next) + "|" + a.line; },
         {"3", "0"}, "GET_LOCK_STRING 2\n", "0|3|"},
        {[&](MonitorClient& m) { auto a = m.FctlString(1); return num(a.found) + "|" + num(a.next); }, {"2", "1", "f"},
         "GET_FCTL_STRING 1\n", "1|2"},
        {[&](MonitorClient& m) { std::string l; return num(m.SwapStack(3, 2, l)) + l; }, {"1MAIN"},
         "GET_SWAP_STACK 3 2\n", "11MAIN"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        b.sent.clear();
        b.replies.clear();
        for (const char* r : k.replies) b.replies.push_back(r);
        EXPECT_EQ(k.run(c), k.result);
        ASSERT_EQ(b.sent.size(), 1u);
        EXPECT_EQ(b.sent[0], k.line);
        EXPECT_TRUE(b.replies.empty()) << "replies left unread";
    }
}

TEST(Client, DeadBindingGivesTheFailureValues) {
    ScriptedBinding b;
    b.dead = true;
    MonitorClient c(&b);
    EXPECT_EQ(c.AnyActiveJobs(), 1);
    std::string users = "before";
    c.CurrentUsers(users);
    EXPECT_EQ(users, "ERROR");
    EXPECT_EQ(c.QueryRuntime(), 0);
    EXPECT_EQ(c.StartRuntime().result, 0);
    EXPECT_EQ(c.InitServer().result, 0);
    EXPECT_FALSE(c.TermJob(1));
    EXPECT_FALSE(c.JobsString(0).found);
    EXPECT_TRUE(c.TableLines("GET_JOBS_STRING", 10).empty());
    // A read that fails after the send leaves the caller's text.
    ScriptedBinding quiet;
    MonitorClient q(&quiet);
    users = "kept";
    q.CurrentUsers(users);
    EXPECT_EQ(users, "kept");
    // INIT_SERVER reads its message even when the number is missing.
    EXPECT_EQ(q.InitServer().result, 0);
}

TEST(Client, ListLoops) {
    ScriptedBinding b;
    MonitorClient c(&b);
    // Jobs in slots 2 and 7 of ten: the server skips to the next used slot.
    b.Reply({"3", "1", "2\tA", "8", "1", "7\tB", "10", "0"});
    auto lines = c.TableLines("GET_JOBS_STRING", 10);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "7\tB");
    EXPECT_EQ(b.sent[2], "GET_JOBS_STRING 8\n");
    EXPECT_TRUE(b.replies.empty());
    // The shared library: next 1, 2, 3, then 0 whose line is not used.
    b.sent.clear();
    b.Reply({"1", "1", "m1", "2", "1", "m2", "3", "1", "m3", "0", "1", "unused"});
    lines = c.SharedLibraryLines();
    EXPECT_EQ(lines, (std::vector<std::string>{"m1", "m2", "m3"}));
    EXPECT_EQ(b.sent.size(), 4u);
    b.replies.clear();
    // Semaphores 0..4, a missing slot is empty.
    b.Reply({"1", "1", "s0", "2", "0", "3", "1", "s2", "4", "1", "s3", "5", "1", "s4"});
    lines = c.SemaphoreLines();
    EXPECT_EQ(lines, (std::vector<std::string>{"s0", "", "s2", "s3", "s4"}));
    // A server whose next index does not move on ends the loop.
    b.replies.clear();
    b.sent.clear();
    b.Reply({"0", "1", "x", "0", "1", "x"});
    EXPECT_EQ(c.TableLines("GET_LOCK_STRING", 5).size(), 1u);
    EXPECT_EQ(b.sent.size(), 1u);
}

TEST(Client, SwapStackWalk) {
    ScriptedBinding b;
    MonitorClient c(&b);
    b.Reply({"1MAIN", "2SHPROC", "0"});
    const auto s = SwapStack(c, 3);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].level, "0");
    EXPECT_EQ(s[0].type, "Program");
    EXPECT_EQ(s[0].name, "MAIN");
    EXPECT_EQ(s[1].level, "");
    EXPECT_EQ(s[1].type, "Shared Procedure");
    EXPECT_EQ(b.sent, (std::vector<std::string>{"GET_SWAP_STACK 3 0\n", "GET_SWAP_STACK 3 1\n", "GET_SWAP_STACK 3 2\n"}));
}

TEST(Cells, PutRowInsertUpdateAndTablessRows) {
    CellStore s;
    s.PutRow(0, "1\tJOB\t123");
    ASSERT_EQ(s.Rows().size(), 1u);
    EXPECT_EQ(s.Rows()[0].key, 0);
    EXPECT_EQ(s.Rows()[0].cells, (std::vector<std::string>{"1", "JOB", "123"}));
    s.PutRow(1, "2\tJOB\t9");
    s.Sort(0, false);
    s.PutRow(0, "1\tJOB\t456");
    ASSERT_EQ(s.Rows().size(), 2u);
    EXPECT_EQ(s.Cell(1, 2), "456");
    // A line without a tab is updated by the next put, not added again.
    CellStore status;
    status.PutRow(0, "Runtime not active");
    status.PutRow(0, "Runtime not active");
    EXPECT_EQ(status.Rows().size(), 1u);
    // Whole texts are kept: long names differing after 19 characters sort apart.
    CellStore longs;
    longs.PutRow(0, "/a/very/long/common/prefix/b");
    longs.PutRow(1, "/a/very/long/common/prefix/a");
    longs.Sort(0, true);
    EXPECT_EQ(longs.Cell(0, 0), "/a/very/long/common/prefix/a");
    longs.DeleteFrom(1);
    EXPECT_EQ(longs.Rows().size(), 1u);
}

TEST(Cells, ByteWiseOrderAndFitting) {
    CellStore s;
    s.PutRow(0, "10");
    s.PutRow(1, "9");
    s.PutRow(2, "100");
    s.Sort(0, false);
    EXPECT_EQ(s.Cell(0, 0), "9");
    EXPECT_EQ(s.Cell(1, 0), "100");
    EXPECT_EQ(s.Cell(2, 0), "10");
    EXPECT_LT(CompareBytes("a", "\xe9"), 0);   // unsigned bytes
    EXPECT_EQ(CompareBytes("ab", "ab"), 0);
    auto six = [](const std::string& t) { return static_cast<int>(t.size()) * 6; };
    const std::string name30(30, 'n');
    EXPECT_EQ(FitText(name30, 60, six), std::string(6, 'n') + "...");
    EXPECT_EQ(FitText("123456789", 60, six), "123456789");
    EXPECT_EQ(FitText(name30, 20, six), name30);
    EXPECT_EQ(RowHeight(12), 17);
    EXPECT_EQ(RowHeight(20), 21);
}

TEST(Views, TabsColumnsFillAndFind) {
    auto titles = [](int state) {
        std::vector<std::string> t;
        for (const Tab& tab : TabsFor(state)) t.push_back(tab.title);
        return t;
    };
    EXPECT_EQ(titles(2), (std::vector<std::string>{"Jobs", "Locks"}));
    EXPECT_EQ(titles(3).size(), 4u);
    EXPECT_EQ(titles(1).size(), 5u);
    EXPECT_EQ(StatusColumns(2), (std::vector<std::string>{"Type", "Kelm(FG)", "Kelm(BG)", "RPQ", "LOCKS"}));
    EXPECT_EQ(StatusColumns(1).size(), 7u);
    EXPECT_EQ(ViewColumns(View::jobs, 0).size(), 11u);
    EXPECT_EQ(ViewColumns(View::jobs, 4)[8], "ShProc");

    ScriptedBinding b;
    MonitorClient c(&b);
    CellStore store;
    b.Reply({"10", "3", "1", "2\tA\t111", "8", "1", "7\tB\t222", "10", "0"});
    FillView(c, View::jobs, 1, store);
    EXPECT_EQ(store.Rows().size(), 2u);
    b.Reply({"10", "8", "0", "10", "1", "7\tB\t222"});
    FillView(c, View::jobs, 1, store);
    ASSERT_EQ(store.Rows().size(), 1u);
    EXPECT_EQ(store.Cell(0, 0), "7");
    FillView(c, View::jobs, 0, store);
    EXPECT_TRUE(store.Rows().empty());

    CellStore f;
    f.PutRow(0, "x\ty");
    f.PutRow(1, "x\ty");
    f.PutRow(2, "x\tzABCz");
    f.PutRow(3, "x\ty");
    f.PutRow(4, "x\tabc");
    EXPECT_EQ(FindRow(f, "abc", -1), 2);
    EXPECT_EQ(FindRow(f, "abc", 2), 4);
    EXPECT_EQ(FindRow(f, "abc", 4), -1);
}

TEST(Views, QuestionsAndAboutTexts) {
    EXPECT_EQ(TerminateQuestion(3), "Are you sure you want to terminate these jobs?");
    EXPECT_EQ(DeleteLockQuestion(1), "Are you sure you want to delete this lock?");
    EXPECT_NE(FreeDiskText("/").find(" KB Free on /"), std::string::npos);
    EXPECT_EQ(FreeDiskText("/no/such/directory/here"), "Unavailable");
}

TEST(Views, ActionsAskFirst) {
    ScriptedBinding b;
    MonitorClient c(&b);
    admin::RecordingPrompter p;
    p.answer = false;
    EXPECT_FALSE(ActOnRows(c, p, Action::terminateJobs, {1, 2, 3}));
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(p.shown[0].text, "Are you sure you want to terminate these jobs?");
    EXPECT_TRUE(b.sent.empty()) << "Cancel sends nothing";
    p.answer = true;
    EXPECT_TRUE(ActOnRows(c, p, Action::terminateJobs, {1, 2, 3}));
    EXPECT_EQ(b.sent, (std::vector<std::string>{"TERM_JOB 1\n", "TERM_JOB 2\n", "TERM_JOB 3\n"}));
    b.sent.clear();
    p.shown.clear();
    EXPECT_TRUE(ActOnRows(c, p, Action::interruptJobs, {4}));
    EXPECT_TRUE(p.shown.empty());
    EXPECT_TRUE(ActOnRows(c, p, Action::deleteLocks, {2}));
    EXPECT_EQ(p.shown[0].text, "Are you sure you want to delete this lock?");
    EXPECT_EQ(b.sent, (std::vector<std::string>{"INTR_JOB 4\n", "DELETE_LOCK 2\n"}));
}

TEST(Servers, DefaultServerMovesAndPortFromSettings) {
    const std::string dir = std::filesystem::temp_directory_path() / ("watch-servers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir + "/Software/Morvath/KELM/2.0/Servers");
    std::filesystem::create_directories(dir + "/Software/Morvath/KELM/2.0/Settings");
    std::ofstream(dir + "/Software/Morvath/KELM/2.0/Servers/values") << "sz a=DEFAULT\nsz b=DEFAULT_SERVER\n";
    std::ofstream(dir + "/Software/Morvath/KELM/2.0/Settings/values") << "dword TCPPort=5000\n";
    const char* old = std::getenv("KELMREGISTRY");
    const std::string saved = old ? old : "";
    ::setenv("KELMREGISTRY", dir.c_str(), 1);
    ServerChoice c = ReadServers();
    EXPECT_EQ(c.names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(c.chosen, "b");
    EXPECT_TRUE(c.isDefault);
    EXPECT_EQ(c.port, 5000);
    EXPECT_FALSE(PortAccepted(5000));
    EXPECT_TRUE(PortAccepted(4096));
    EXPECT_FALSE(PortAccepted(0));
    ASSERT_TRUE(StoreServer("a", true));
    c = ReadServers();
    EXPECT_EQ(c.chosen, "a");
    EXPECT_EQ(*plat::reg_read_sz(kServersKey, "b"), "DEFAULT");
    ASSERT_TRUE(StoreServer("c", false));
    EXPECT_EQ(ReadServers().names.size(), 3u);
    if (old) ::setenv("KELMREGISTRY", saved.c_str(), 1);
    else ::unsetenv("KELMREGISTRY");
    std::filesystem::remove_all(dir);
}
