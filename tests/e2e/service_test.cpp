// Service mode: kelm started with QuiveLaunch by the stand-in application
// server, which publishes ProcessScreen and Terminate requests to kelm's
// instance and records every result row and the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kelm_session.h"
#include "plx_component.h"

namespace {

using e2e::Env;
using e2e::Kelm;

struct Row {
    int code = 0, a = 0, b = 0, c = 0, d = 0;
    std::string text1, text2;
};

// The rows of one hand-over block: each a 2-byte big-endian length and seven
// NUL-terminated values; FF FF ends the result.
std::vector<Row> rows_of(const std::string& block) {
    std::vector<Row> rows;
    size_t at = 0;
    while (at + 2 <= block.size()) {
        const size_t len = static_cast<size_t>(static_cast<unsigned char>(block[at]) * 256 +
                                               static_cast<unsigned char>(block[at + 1]));
        if (len == 0xFFFF) break;
        at += 2;
        const std::string row = block.substr(at, len);
        at += len;
        std::vector<std::string> f;
        size_t p = 0;
        while (p < row.size()) {
            const size_t z = row.find('\0', p);
            f.push_back(row.substr(p, z == std::string::npos ? std::string::npos : z - p));
            if (z == std::string::npos) break;
            p = z + 1;
        }
        f.resize(7);
        Row r;
        r.code = std::atoi(f[0].c_str());
        r.a = std::atoi(f[1].c_str());
        r.b = std::atoi(f[2].c_str());
        r.c = std::atoi(f[3].c_str());
        r.d = std::atoi(f[4].c_str());
        r.text1 = f[5];
        r.text2 = f[6];
        rows.push_back(r);
    }
    return rows;
}

bool ends_result(const plx::Handover& h) {
    return h.status != 0 ||
           (h.block.size() >= 2 && h.block.compare(h.block.size() - 2, 2, "\xff\xff") == 0);
}

struct Request {
    std::string service;   // "ProcessScreen", "Terminate" or another name
    std::string program, input;
    int kind = 0;
};

// What one request got: its rows, and the error status and text when it was
// answered with an error.
struct Answer {
    bool answered = false;
    std::vector<Row> rows;
    int status = 0;
    std::string error;
    std::string params;   // Terminate's output parameters
};

struct ServiceRun {
    int exit_status = -1;   // -1: killed after the time limit
    std::vector<Answer> answers;
    std::string output;     // what kelm wrote on its standard output and error
};

// The framework's settings, the programs and the stand-in, in a directory of
// the test's own.
class Service : public ::testing::Test {
protected:
    std::string dir = e2e::make_temp_dir("kelm-service");
    std::string work = dir + "/work", temp = dir + "/tmp/", ipc = dir + "/ipc";
    std::string kept_ipc;
    bool had_ipc = false;
    // The area's services; a test may add one that kelm does not serve.
    std::vector<plx::AreaService> services = plx::service_mode_services();

    void SetUp() override {
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(temp);
        std::filesystem::create_directories(ipc);
        value("machine", "/Software/Morvath/PLX_Server/P1", "Proj", "P1");
        value("machine", "/Software/Morvath/PLX_Server/P1", "TMPDIR", temp);
        value("machine", "/Software/Morvath/PLX_Server/P1", "LanguageServerTimeOut", "1");
        if (const char* before = std::getenv("KELMIPCDIR")) {
            had_ipc = true;
            kept_ipc = before;
        }
        ::setenv("KELMIPCDIR", ipc.c_str(), 1);   // the server's named objects where kelm looks
    }
    void TearDown() override {
        if (had_ipc) ::setenv("KELMIPCDIR", kept_ipc.c_str(), 1);
        else ::unsetenv("KELMIPCDIR");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void value(const std::string& store, const std::string& key, const std::string& name,
               const std::string& v) const {
        const std::string path = dir + "/" + store + key;
        std::filesystem::create_directories(path);
        std::ofstream(path + "/values", std::ios::app) << "sz " << name << "=" << v << "\n";
    }
    Env env(Env more = {}) const {
        more["KELMREGISTRY"] = dir + "/machine";
        more["KELMUSERREGISTRY"] = dir + "/user";
        more["KELMEVENTLOG"] = dir + "/events";
        more["PLX_PROJ"] = "P1";
        more["KELMIPCDIR"] = ipc;
        return more;
    }
    // Saves each program (lines) under its name in the work directory.
    void programs(const std::vector<std::pair<std::string, std::vector<std::string>>>& list) {
        Kelm k(env(), {}, work);
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        for (const auto& [name, lines] : list) {
            k.lines({"NEW"});
            k.lines(lines);
            k.lines({"SAVE \"" + name + "\""});
        }
    }

    pid_t spawn(const std::vector<std::string>& args, const Env& extra) {
        e2e::Options o = e2e::kelm_options(env(extra), work);
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        std::vector<std::string> env_text;
        for (const auto& [k, v] : o.env) env_text.push_back(k + "=" + v);
        if (!o.env.count("PATH")) env_text.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> argv, envp;
        for (std::string& a : o.argv) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, work.c_str());
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        const std::string out = dir + "/out";
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }

    int wait_exit(pid_t pid) {
        int status = 0;
        pid_t done = 0;
        for (int waited = 0; waited < 20000 && (done = ::waitpid(pid, &status, WNOHANG)) == 0; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts kelm in service mode, publishes the requests one after another
    // (each answered before the next), then orders a stop when stop is set.
    ServiceRun run(const std::vector<Request>& requests, bool stop = false, const Env& extra = {},
                   const std::vector<std::string>& args = {"QuiveLaunch"}) {
        ServiceRun result;
        plx::ComponentServer srv("P1", temp, services);
        EXPECT_TRUE(srv.ok());
        if (!srv.ok()) return result;
        pid_t pid = -1;
        const int32_t instance = srv.start_component([&] {
            pid = spawn(args, extra);
            return static_cast<int>(pid);
        });
        EXPECT_NE(instance, 0);
        if (instance == 0) return result;
        srv.run(instance, [&](plx::InstanceDriver& drv) {
            int client = 1;
            for (const Request& q : requests) {
                Answer a;
                std::string inputs;
                if (q.service == "ProcessScreen")
                    inputs = q.program + '\0' + q.input + '\0' + std::to_string(q.kind) + '\0';
                drv.publish(q.service, inputs, client++);
                plx::Handover h;
                if (q.service != "ProcessScreen" && q.service != "Terminate") {
                    // Not served: no hand-over comes for it.
                    if (drv.next(h, 500)) a.answered = true;
                    result.answers.push_back(a);
                    continue;
                }
                bool params_seen = false;
                while (drv.next(h, 10000)) {
                    a.answered = true;
                    if (h.status == 6 || h.status == 7) {
                        a.status = h.status;
                        a.error = h.block;
                        drv.idle();
                        break;
                    }
                    if (q.service == "Terminate") {   // its one output parameter
                        a.params = h.block;
                        drv.idle();
                        break;
                    }
                    if (!params_seen) {   // the request's parameter reply; the rows follow
                        params_seen = true;
                        drv.go();
                        continue;
                    }
                    for (const Row& r : rows_of(h.block)) a.rows.push_back(r);
                    if (ends_result(h)) {
                        drv.idle();
                        break;
                    }
                    drv.go();
                }
                result.answers.push_back(a);
                if (!a.answered) return;
            }
            if (stop) drv.stop();
        });
        srv.join();
        result.exit_status = wait_exit(pid);
        std::ifstream in(dir + "/out", std::ios::binary);
        result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        EXPECT_EQ(srv.heap_problem(), "");
        EXPECT_EQ(srv.field_problems(), "");
        return result;
    }
};

std::string codes(const std::vector<Row>& rows) {
    std::string s;
    for (const Row& r : rows) s += (s.empty() ? "" : " ") + std::to_string(r.code);
    return s;
}

std::string texts(const std::vector<Row>& rows) {
    std::string s;
    for (const Row& r : rows)
        if (r.code == 1) s += "[" + r.text1 + "]";
    return s;
}

const Row* find(const std::vector<Row>& rows, int code) {
    for (const Row& r : rows)
        if (r.code == code) return &r;
    return nullptr;
}

TEST_F(Service, FirstRequestRunsTheProgramAndEnds) {
    programs({{"HELLO", {"5 DIM U$(64),G$(64)", "10 $GETENV \"USERNAME\",U$", "20 PRINT \"HI \";U$", "30 $GETENV \"GREETING\",G$",
                         "40 PRINT G$", "42 DIM C$(512)", "44 BLOCK READ C$", "46 PRINT \"[\";C$(1,9);\"]\"", "50 END"}}});
    value("machine", "/Software/Morvath/KELM/2.0/Environment", "GREETING", "morning");
    value("machine", "/Software/Morvath/KELM/2.0/USERS/alice/Environment", "GREETING", "evening");
    const ServiceRun r = run({{"ProcessScreen", "HELLO A B", "10.1.2.3;alice", 0}});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    ASSERT_EQ(r.answers.size(), 1u);
    const std::vector<Row>& rows = r.answers[0].rows;
    EXPECT_EQ(codes(rows), "9 56 57 1 1 1 99") << texts(rows) << (find(rows, 98) ? find(rows, 98)->text1 : "");
    const Row* name = find(rows, 57);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text1, "hello");   // the name as the job table shows it
    EXPECT_EQ(texts(rows), "[HI alice][evening][[HELLO A B]]")
        << "the user's environment after the machine's; COMMON holds the program and its words";
    const Row* hi = find(rows, 1);
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->c, 8);
}

TEST_F(Service, TextRowsAtTheRightEdge) {
    // 100 characters on 80 columns: 80 at the start, 20 on the next row.
    programs({{"WIDE", {"10 FOR I=1 TO 100", "20 PRINT \"X\";", "30 NEXT I", "40 PRINT", "50 PRINT \"AB\""}}});
    const ServiceRun r = run({{"ProcessScreen", "WIDE", "", 0}});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    ASSERT_EQ(r.answers.size(), 1u);
    std::vector<Row> text;
    for (const Row& row : r.answers[0].rows)
        if (row.code == 1) text.push_back(row);
    ASSERT_EQ(text.size(), 3u) << texts(r.answers[0].rows);
    EXPECT_EQ(text[0].c, 80);
    EXPECT_EQ(text[0].b, 0);
    EXPECT_EQ(text[1].c, 20);
    EXPECT_EQ(text[1].a, text[0].a + 1);
    EXPECT_EQ(text[1].b, 0);
    EXPECT_EQ(text[2].text1, "AB");
    EXPECT_EQ(text[2].a, text[1].a + 1);
}

TEST_F(Service, InputAsksTheClientAndTheNextRequestAnswers) {
    programs({{"ASK", {"10 DIM A$(20)", "20 INPUT \"NAME? \",A$", "30 PRINT \"GOT \";A$"}}});
    const ServiceRun r = run({{"ProcessScreen", "ASK", "10.0.0.1", 0}, {"ProcessScreen", "", "bob\r", 0}});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    ASSERT_EQ(r.answers.size(), 2u);
    EXPECT_EQ(codes(r.answers[0].rows), "9 56 57 1 2") << texts(r.answers[0].rows);
    const Row* ask = find(r.answers[0].rows, 2);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->c, 10) << "a field above 80 is sent as 10";
    EXPECT_EQ(ask->b, 6) << "the cursor after the prompt";
    EXPECT_EQ(ask->d, 0);
    EXPECT_EQ(texts(r.answers[1].rows), "[GOT bob]");
    EXPECT_EQ(codes(r.answers[1].rows), "1 99");
}

TEST_F(Service, EndsOfTheProcess) {
    programs({{"ASK", {"10 DIM A$(20)", "20 INPUT A$"}}});
    services.push_back({"Status", {}, {}});
    {
        SCOPED_TRACE("Terminate while the program waits, other services ignored");
        const ServiceRun r = run({{"ProcessScreen", "ASK", "", 0}, {"Status", "", "", 0}, {"Terminate", "", "", 0}});
        EXPECT_EQ(r.exit_status, 0) << r.output;
        ASSERT_EQ(r.answers.size(), 3u);
        EXPECT_FALSE(r.answers[1].answered) << "Status gets no answer";
        EXPECT_TRUE(r.answers[2].answered);
        EXPECT_EQ(r.answers[2].params, std::string(1, '\0')) << "one output parameter, an empty text";
    }
    {
        SCOPED_TRACE("a stop from the server");
        const ServiceRun r = run({{"ProcessScreen", "ASK", "", 0}}, true);
        EXPECT_EQ(r.exit_status, 1) << r.output;
    }
}

TEST_F(Service, NoServerAtAll) {
    struct Case {
        std::vector<std::string> args;
        Env env;
        bool area;   // the server's control area is there (no instance for kelm)
        std::string message;
        const char* why;
    } cases[] = {
        {{"QuiveLaunch"}, {}, false, "", "no application server"},
        {{"QuiveLaunch", "debug", dir + "/missing.dbg"}, {}, true,
         "debug init failed\nCould not open " + dir + "/missing.dbg.", "a debug file that cannot be opened"},
        {{"QuiveLaunch", "debug", dir + "/missing.dbg"}, {}, false,
         "debug init failed\nCould not attach to ApplicationServer.", "debugging needs the control area"},
        {{"QuiveLaunch"}, {{"KELMNTSVCKIT", dir + "/none/libsvckit.so"}}, false,
         "Could not attach to ApplicationServer.", "no service kit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::optional<plx::ComponentServer> srv;
        if (c.area) srv.emplace("P1", temp, services);
        const pid_t pid = spawn(c.args, c.env);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(wait_exit(pid), 1);
        std::ifstream in(dir + "/out", std::ios::binary);
        const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

TEST_F(Service, RefusedProgramTextsRunNothing) {
    programs({{"X", {"10 PRINT \"RAN\""}}});
    for (const char* text : {"X\"\\PRINT\"PWNED", "../X", "/tmp/X", "X\\Y"}) {
        SCOPED_TRACE(text);
        const ServiceRun r = run({{"ProcessScreen", text, "", 0}});
        EXPECT_EQ(r.exit_status, 0) << r.output;
        ASSERT_EQ(r.answers.size(), 1u);
        EXPECT_EQ(texts(r.answers[0].rows), "");
        const Row* m = find(r.answers[0].rows, 98);
        ASSERT_NE(m, nullptr) << codes(r.answers[0].rows);
        EXPECT_NE(m->text1.find("Program not started"), std::string::npos) << m->text1;
        EXPECT_EQ(r.answers[0].rows.back().code, 99);
    }
}

TEST_F(Service, UserLabelsAreCheckedBeforeUse) {
    programs({{"WHO", {"10 DIM U$(80)", "20 $GETENV \"USERNAME\",U$", "30 PRINT \"<\";U$;\">\""}}});
    for (const auto& [input, shown] : std::vector<std::pair<std::string, std::string>>{
             {"1.2.3.4;bob.smith-2", "<bob.smith-2>"}, {"1.2.3.4;../etc", "<>"}, {"1.2.3.4;a b", "<>"},
             {"1.2.3.4", "<>"}, {"1.2.3.4;" + std::string(65, 'a'), "<>"}}) {
        SCOPED_TRACE(input);
        const ServiceRun r = run({{"ProcessScreen", "WHO", input, 0}}, false, {{"USERNAME", std::nullopt}});
        ASSERT_EQ(r.answers.size(), 1u);
        EXPECT_EQ(texts(r.answers[0].rows), "[" + shown + "]");
    }
}

TEST_F(Service, TimedInputGoesOnAfterAReplyOfKind7) {
    programs({{"TIMED", {"10 TINPUT 30,A", "20 PRINT \"NEXT\""}}});
    const ServiceRun r = run({{"ProcessScreen", "TIMED", "", 0}, {"ProcessScreen", "", "", 7}});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    ASSERT_EQ(r.answers.size(), 2u);
    const Row* ask = find(r.answers[0].rows, 2);
    ASSERT_NE(ask, nullptr) << codes(r.answers[0].rows);
    EXPECT_EQ(ask->d & 8, 8);
    EXPECT_EQ(ask->text1, "3");
    EXPECT_EQ(texts(r.answers[1].rows), "[NEXT]");
}

TEST_F(Service, WindowsAndMenusGoToTheClient) {
    programs({{"MENU", {"10 DIM T$(20),I$(40),D$(10)", "20 WMAKE \"w\",2,10,7,22,9,S", "25 I$=CHR$(3),\"ONE\"",
                        "30 I$=I$,CHR$(3),\"TWO\",CHR$(0)", "40 D$=CHR$(0)",
                        "50 MCREATE \"m\",\"w\",\"HEAD\",I$,D$,0,S", "60 R=1", "70 MACTION \"m\",R,S,T$,H",
                        "80 PRINT \"[\";R;\"|\";T$;\"]\""}}});
    {
        SCOPED_TRACE("the choice comes back; a request of another kind meanwhile gets an empty answer");
        const ServiceRun r = run({{"ProcessScreen", "MENU", "", 0}, {"ProcessScreen", "", "x", 0},
                                  {"ProcessScreen", "", "2;TWO", 1}});
        EXPECT_EQ(r.exit_status, 0) << r.output;
        ASSERT_EQ(r.answers.size(), 3u);
        EXPECT_EQ(codes(r.answers[0].rows), "9 56 57 3 14 15");
        const Row* made = find(r.answers[0].rows, 3);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->text1, "W");
        EXPECT_EQ(made->text2, "5;20;9;") << "the inner size: border and shadow taken off";
        const Row* menu = find(r.answers[0].rows, 14);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->text1, "M;W;0;HEAD;0;");
        const Row* action = find(r.answers[0].rows, 15);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text1, "M");
        EXPECT_EQ(action->d, 1);
        EXPECT_TRUE(r.answers[1].answered);
        EXPECT_EQ(codes(r.answers[1].rows), "");
        EXPECT_EQ(texts(r.answers[2].rows), "[[ 2 |TWO]]");
    }
    {
        SCOPED_TRACE("Terminate while the program waits for the choice");
        const ServiceRun r = run({{"ProcessScreen", "MENU", "", 0}, {"Terminate", "", "", 0}});
        EXPECT_EQ(r.exit_status, 0) << r.output;
    }
}

TEST_F(Service, ControlsAskTheClientForValues) {
    programs({{"ASKS", {"10 DIM T$(20)", "20 B=1", "30 MESSAGEBOX \"Title\",\"Hello\",B,S",
                        "40 GETNUMBER 4,N,S2", "50 SETTEXT 5,\"abc\",S3", "60 GETTEXT 4,T$,S4",
                        "70 PRINT B;S;N;S2;S3;T$;S4"}}});
    const ServiceRun r = run({{"ProcessScreen", "ASKS", "", 0},
                              {"ProcessScreen", "", "2", 6},
                              {"ProcessScreen", "", "42", 2},
                              {"ProcessScreen", "", "hello", 3}});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    ASSERT_EQ(r.answers.size(), 4u);
    EXPECT_EQ(codes(r.answers[0].rows), "9 56 57 47");
    const Row* box = find(r.answers[0].rows, 47);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text1, "Hello");
    EXPECT_EQ(box->text2, "Title");
    EXPECT_EQ(box->d, 1);
    EXPECT_EQ(codes(r.answers[1].rows), "34");
    EXPECT_EQ(find(r.answers[1].rows, 34)->text1, "4;");
    EXPECT_EQ(codes(r.answers[2].rows), "38 35");
    EXPECT_EQ(find(r.answers[2].rows, 38)->text1, "5;3;");
    EXPECT_EQ(find(r.answers[2].rows, 38)->text2, "abc");
    EXPECT_EQ(find(r.answers[2].rows, 35)->c, 20) << "GETTEXT tells the variable's capacity";
    EXPECT_EQ(texts(r.answers[3].rows), "[ 2  0  42  0  0 hello 0 ]");
}

TEST_F(Service, EmbeddedComponentRecords) {
    programs({{"AX", {"10 V=7", "20 AXSET 1,\"Cell(a,b)\",V,S,3,4", "30 AXSET 1,\"Name\",\"abc\",S",
                      "40 AXCREATE 1,2,3,4,5,\"T\",\"P\",\"LIC:abc:DATA:xyz\",9,S"}}});
    const ServiceRun r = run({{"ProcessScreen", "AX", "", 0}});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    ASSERT_EQ(r.answers.size(), 1u);
    std::vector<Row> ax;
    for (const Row& row : r.answers[0].rows)
        if (row.code == 51 || row.code == 52) ax.push_back(row);
    ASSERT_EQ(ax.size(), 3u) << codes(r.answers[0].rows);
    EXPECT_EQ(ax[0].text1, "Cell(3,4)") << "the argument places filled with the index arguments";
    EXPECT_EQ(ax[0].text2, "7");
    EXPECT_EQ(ax[0].d, 0);
    EXPECT_EQ(ax[1].text1, "Name");
    EXPECT_EQ(ax[1].text2, "abc");
    EXPECT_EQ(ax[1].d, 1);
    EXPECT_EQ(ax[2].a, 2);
    EXPECT_EQ(ax[2].b, 3);
    EXPECT_EQ(ax[2].c, 5);
    EXPECT_EQ(ax[2].d, 9);
    EXPECT_EQ(ax[2].text1, "T");
    EXPECT_EQ(ax[2].text2, "1;4;P;abc;xyz;");
}

TEST_F(Service, ErrorsAndStartUpWarningsAreMessageLines) {
    programs({{"BAD", {"10 PRINT \"A\"", "20 GOTO 500"}}});
    {
        SCOPED_TRACE("a run-time error");
        const ServiceRun r = run({{"ProcessScreen", "BAD", "", 0}});
        EXPECT_EQ(r.exit_status, 0) << r.output;
        ASSERT_EQ(r.answers.size(), 1u);
        EXPECT_EQ(codes(r.answers[0].rows), "9 56 57 1 98 99");
        const Row* m = find(r.answers[0].rows, 98);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->text1.rfind("ERROR ", 0), 0u) << m->text1;
        EXPECT_NE(m->text1.find("At Line 20"), std::string::npos) << m->text1;
    }
    {
        SCOPED_TRACE("a fatal termination at start-up");
        const ServiceRun r = run({{"ProcessScreen", "BAD", "", 0}}, false, {{"BBHOME", "/nonexistent/kelm-home"}});
        EXPECT_EQ(r.exit_status, 1) << r.output;
        ASSERT_EQ(r.answers.size(), 1u);
        EXPECT_EQ(codes(r.answers[0].rows), "98 99");
        ASSERT_FALSE(r.answers[0].rows.empty());
        EXPECT_NE(r.answers[0].rows[0].text1.find("BBHOME names a directory"), std::string::npos)
            << r.answers[0].rows[0].text1;
    }
    {
        SCOPED_TRACE("a start-up warning");
        const ServiceRun r = run({{"ProcessScreen", "BAD", "", 0}}, false, {{"BBOSCALLS", dir + "/no-such-rules"}});
        ASSERT_EQ(r.answers.size(), 1u);
        ASSERT_FALSE(r.answers[0].rows.empty());
        EXPECT_EQ(r.answers[0].rows[0].code, 98);
        EXPECT_EQ(r.answers[0].rows[0].text1, "WARNING: OSCALLS file is invalid");
    }
}

TEST_F(Service, WindowGeometryFromTheVirtualScreens) {
    programs({{"GEO", {"10 DIM R$(4)", "20 WMAKE \"w\",2,10,7,22,9,S", "30 WINFO \"w\",R$,S1",
                       "40 PRINT ASC(R$(1,1));ASC(R$(2,2));ASC(R$(3,3));ASC(R$(4,4));S1",
                       "50 WSTAT \"w\",A,B,S2", "60 PRINT A;B;S2", "70 WDELETE \"w\",S3", "80 WINFO \"w\",R$,S4",
                       "90 PRINT S3;S4"}}});
    const ServiceRun r = run({{"ProcessScreen", "GEO", "", 0}});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    ASSERT_EQ(r.answers.size(), 1u);
    EXPECT_EQ(texts(r.answers[0].rows), "[ 0  0  7  22  0 ][ 0  0  0 ][ 0  1 ]");
}

TEST_F(Service, PrintRedirectionIsTold) {
    programs({{"PRN", {"10 STMA 6,102", "20 STMA 6,102", "30 STMA 7,102", "40 PRINT \"BACK\""}}});
    const ServiceRun r = run({{"ProcessScreen", "PRN", "", 0}});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    ASSERT_EQ(r.answers.size(), 1u);
    EXPECT_EQ(codes(r.answers[0].rows), "9 56 57 53 54 1 99") << "on once, off once";
}

TEST_F(Service, KeySettingsGoToTheClient) {
    // Both terminators 255: single-key input, the client asks for one key.
    programs({{"KEYS", {"10 STMA 4,4,255", "20 STMA 4,5,255", "30 DIM A$(1)", "40 INPUT A$", "50 PRINT \"<\";A$;\">\""}}});
    const ServiceRun r = run({{"ProcessScreen", "KEYS", "", 0}, {"ProcessScreen", "", "y", 0}});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    ASSERT_EQ(r.answers.size(), 2u);
    const std::vector<Row>& rows = r.answers[0].rows;
    EXPECT_EQ(codes(rows), "9 56 57 56 56 2");
    EXPECT_EQ(rows[1].c, 10) << "terminator 1 at start";
    EXPECT_EQ(rows[1].d, 13) << "terminator 2 at start";
    EXPECT_EQ(rows[4].c, 255);
    EXPECT_EQ(rows[4].d, 255);
    EXPECT_EQ(rows[5].c, 1);
    EXPECT_EQ(rows[5].d, 5);
    EXPECT_EQ(texts(r.answers[1].rows), "[<y>]");
}

TEST_F(Service, DebugRunFromADescriptionFile) {
    // "QuiveLaunch debug <file>": the requests come from the file, the rows are
    // listed on standard output.
    programs({{"HELLO", {"10 PRINT \"HI THERE\"", "20 END"}}});
    plx::ComponentServer srv("P1", temp, services);
    ASSERT_TRUE(srv.ok());
    const std::string file = dir + "/requests.txt";
    std::ofstream(file) << "*service = ProcessScreen\nprogram = HELLO\ninput = 1.2.3.4;bob\nkind = 0\n*end\n";
    const pid_t pid = spawn({"QuiveLaunch", "debug", file}, {});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid), 0);
    std::ifstream in(dir + "/out", std::ios::binary);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(out.find("Service ProcessScreen"), std::string::npos) << out;
    EXPECT_NE(out.find("program : HELLO"), std::string::npos) << out;
    EXPECT_NE(out.find("C     : 8\r\nD     : 0\r\ntext1 : HI THERE\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("code  : 99"), std::string::npos) << out;
}

}  // namespace

TEST_F(Service, LineMnemonicsAndLineDrawnBoxes) {
    programs({{"LINES", {"10 PRINT @(2,3);@(-36);", "20 PRINT @(4,5);@(-37);", "30 BOX 2,3,4,8,S1",
                         "40 BOX 10,1,10,5,S2", "45 BOX 8,3,11,3,S5", "47 BOX 13,1,15,4,S6,1",
                         "50 BOX 0,1,3,3,S3", "60 BOX 23,70,26,80,S4",
                         "70 PRINT @(0,20);\"[\";S1;S2;S3;S4;\"]\""}}});
    {
        SCOPED_TRACE("BBNOGUIBOX: the box in line characters under the line-drawing flag");
        const ServiceRun r = run({{"ProcessScreen", "LINES", "", 0}}, false, {{"BBNOGUIBOX", "Y"}});
        EXPECT_EQ(r.exit_status, 0) << r.output;
        ASSERT_EQ(r.answers.size(), 1u);
        const std::vector<Row>& rows = r.answers[0].rows;
        std::string got;
        for (const Row& row : rows)
            if (row.code == 49 || row.code == 50 || (row.code == 1 && (row.d & 0x40)))
                got += std::to_string(row.code) + "@" + std::to_string(row.a) + "," + std::to_string(row.b) + ":" +
                       row.text1 + " ";
        // The terminal definition's line characters (the screen's own set, as after gron).
        // A vertical line over the horizontal one crosses it; a filled box sends its
        // inside blanks without the flag.
        EXPECT_EQ(got, "49@1,0: 50@3,0: 1@1,2:lqqqqk 1@2,2:x 1@2,7:x 1@3,2:mqqqqj 1@9,0:qqqqq 1@7,2:x 1@8,2:x 1@9,2:n "
                       "1@10,2:x 1@12,0:lqqk 1@13,0:x 1@13,3:x 1@14,0:mqqj ")
            << codes(rows);
        bool blanks = false;
        for (const Row& row : rows) blanks = blanks || (row.code == 1 && row.a == 13 && row.b == 1 && row.text1 == "  " && !(row.d & 0x40));
        EXPECT_TRUE(blanks) << texts(rows);
        EXPECT_EQ(find(rows, 55), nullptr);
        EXPECT_NE(texts(rows).find("[ 0  0  5  5 ]"), std::string::npos) << "off the screen: refused" << texts(rows);
    }
    {
        SCOPED_TRACE("without it the client draws the box (record 55)");
        const ServiceRun r = run({{"ProcessScreen", "LINES", "", 0}});
        EXPECT_EQ(r.exit_status, 0) << r.output;
        ASSERT_EQ(r.answers.size(), 1u);
        const Row* box = find(r.answers[0].rows, 55);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->a, 1);
        EXPECT_EQ(box->b, 2);
    }
}
