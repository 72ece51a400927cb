// The KZ package on a pseudo-terminal: without libsvclink.so every function
// answers -99 and the program goes on; with it, a BASIC client connects to the
// stand-in application server, executes (synchronously and asynchronously),
// polls, fetches rows, and sees failures as status 9 with the server's text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "kzg.h"
#include "plx_bridge.h"
#include "plx_component.h"
#include "plx_server.h"

namespace {

using e2e::Env;
using e2e::Kelm;

// The framework's settings and event log in a directory of the test's own.
struct FrameworkDirs {
    std::string dir = e2e::make_temp_dir("kelm-kz");
    ~FrameworkDirs() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    Env env(Env more = {}) const {
        more["KELMREGISTRY"] = dir + "/machine";
        more["KELMUSERREGISTRY"] = dir + "/user";
        more["KELMEVENTLOG"] = dir + "/events";
        more.emplace("PLX_PROJ", std::nullopt);
        return more;
    }
    void value(const std::string& store, const std::string& key, const std::string& name,
               const std::string& value) const {
        const std::string path = dir + "/" + store + "/Software/Morvath/PLX_Server" + key;
        std::filesystem::create_directories(path);
        std::ofstream(path + "/values", std::ios::app) << "sz " << name << "=" << value << "\n";
    }
    void user_value(const std::string& name, const std::string& v) const { value("user", "", name, v); }
};

// A component's setting: project P1 with its temporary directory, the
// server's named objects in a directory of the test's own (KELMIPCDIR, kept
// and put back), and the environment kelm needs to find them.
struct ComponentArea : FrameworkDirs {
    std::string temp = dir + "/tmp/", ipc = dir + "/ipc";
    bool had_ipc = std::getenv("KELMIPCDIR") != nullptr;
    std::string kept_ipc = had_ipc ? std::getenv("KELMIPCDIR") : "";
    explicit ComponentArea(bool timeout = true) {
        std::filesystem::create_directories(temp);
        std::filesystem::create_directories(ipc);
        value("machine", "/P1", "Proj", "P1");
        value("machine", "/P1", "TMPDIR", temp);
        if (timeout) value("machine", "/P1", "LanguageServerTimeOut", "1");
        ::setenv("KELMIPCDIR", ipc.c_str(), 1);   // the server's named objects where kelm looks for them
    }
    ~ComponentArea() {
        if (had_ipc) ::setenv("KELMIPCDIR", kept_ipc.c_str(), 1);
        else ::unsetenv("KELMIPCDIR");
    }
    Env kelm_env() const { return env({{"PLX_PROJ", "P1"}, {"KELMIPCDIR", ipc}}); }
};

const char kAdd[] = "ADD;3;A;2;9;0;1;B;2;9;0;1;SUM;2;10;0;2;0;0;0";
const char kList[] = "LIST;0;0;2;K;1;5;0;V;2;9;2;0";

std::string connect_line(const plx::Server& s, const std::string& handle = "") {
    return "10 KZCONNECT " + handle + "\"127.0.0.1\"," + std::to_string(s.port()) + ",5,E$,S";
}

TEST(Kz, WithoutTheLibraryEveryCallAnswersMinus99) {
    FrameworkDirs d;
    e2e::run_cases_fresh(
        {
            {{"10 DIM R$(20),E$(80)", "20 S=5", "30 KZEXEC \"ADD\",R$,S", "40 T=7", "50 KZCONNECT \"h\",1,2,E$,T",
              "60 KZEND", "70 KZNEXT N$,U,Q,C$", "75 H=3", "80 KZEXEC H,\"ADD\",R$,V", "90 PRINT S;T;U;V;\"GO ON\"", "RUN"},
             "-99 -99 -99 -99 GO ON\n", "the last argument of each, a handle or not; KZEND without effect"},
            {{"10 KZEXEC \"ADD\",\"R\",\"S\"", "20 PRINT \"GO ON\"", "RUN"}, "GO ON\n",
             "a last argument that is no variable is left alone"},
        },
        e2e::FreshSessions{d.env({{"KELMNTSVCLINK", d.dir + "/no/libsvclink.so"}}), false});
}

TEST(Kz, ClientExecutesAgainstTheServer) {
    FrameworkDirs d;
    plx::Server server;
    server.add_service("ADD", kAdd);
    server.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::ok({std::to_string(std::stoi(r.field(2)) + std::stoi(r.field(3)))});
        return std::nullopt;
    });
    Kelm k(d.env());
    ASSERT_TRUE(k.ready());
    k.lines({"1 DIM R$(20),E$(200)", connect_line(server), "20 PRINT \"C\";S;E$",
             "30 R$=CHR$(4,4),CHR$(250,4)", "40 S=0", "50 KZEXEC \"ADD\",R$,S",
             "60 PRINT \"X\";S;LEN(R$);ASC(R$(3,3));ASC(R$(4,4))", "70 KZDISCONNECT E$,S", "80 PRINT \"D\";S"});
    const std::string out = k.line("RUN");
    EXPECT_NE(out.find("C 0 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("X 0  4  0  254 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("D 0 \n"), std::string::npos) << out;
    ASSERT_EQ(server.requests("execute").size(), 1u);
    EXPECT_EQ(server.requests("execute")[0].field(2), "4");
    EXPECT_EQ(server.requests("execute")[0].field(3), "250");
    EXPECT_EQ(server.requests("disconnect").size(), 1u);
}

TEST(Kz, FailuresHandlesAndDisconnectOnError) {
    struct Case {
        const char* why;
        Env env;
        size_t disconnects;
    };
    const Case cases[] = {
        {"a failed execute disconnects", {}, 1},
        {"QTVDisconnectOnError=No keeps the connection", {{"QTVDisconnectOnError", "No"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FrameworkDirs d;
        plx::Server server;
        server.add_service("ADD", kAdd);
        server.script([](const plx::Request& r) -> std::optional<plx::Reply> {
            if (r.word() == "execute") return plx::Reply::error("division by zero", '3');
            return std::nullopt;
        });
        Kelm k(d.env(c.env));
        ASSERT_TRUE(k.ready());
        k.lines({"1 DIM R$(40),E$(200)", connect_line(server, "H,"), "20 PRINT \"C\";H;S",
                 "30 S=0", "40 R$=CHR$(0,8)", "50 KZEXEC H,\"ADD\",R$,S", "60 PRINT \"X\";S;R$",
                 "65 H=150", "70 KZEXEC H,\"ADD\",R$,S", "80 PRINT \"H\";S;R$", "90 KZDISCONNECT H,E$,S", "95 PRINT \"D\";S;E$"});
        const std::string out = k.line("RUN");
        EXPECT_NE(out.find("C 0  0 \n"), std::string::npos) << out;
        EXPECT_NE(out.find("X 9 division by zero\n"), std::string::npos) << out;
        EXPECT_NE(out.find("H 9 Invalid handle (150)\n"), std::string::npos) << out;
        EXPECT_NE(out.find("D 9 Invalid handle (150)\n"), std::string::npos) << out;
        EXPECT_EQ(server.requests("disconnect").size(), c.disconnects);
    }
    // A refused connect: status 10 and the reason.
    FrameworkDirs d;
    plx::Server server;
    server.connect_reply("5", "0", "server full");
    Kelm k(d.env());
    ASSERT_TRUE(k.ready());
    k.lines({"1 DIM E$(200)", connect_line(server), "20 PRINT \"C\";S;E$"});
    const std::string out = k.line("RUN");
    EXPECT_NE(out.find("C 10 Connection refused by server: server full"), std::string::npos) << out;
}

TEST(Kz, PollFetchAndNumericSize) {
    FrameworkDirs d;
    d.user_value("KELMNumericSize", "5");   // any size but 4, 6, 8 is 4
    plx::Server server;
    server.add_service("ADD", kAdd);
    server.add_service("LIST", kList);
    int polls = 0;
    server.script([&](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execasync") return plx::Reply::ok({});
        if (r.word() == "poll") return ++polls == 1 ? plx::Reply::ok({"1"}) : plx::Reply::ok({"0", "-12"});
        if (r.word() == "execute") return plx::Reply::ok({});
        if (r.word() == "fetch") return plx::Reply::ok({}, plx::rows({{"ab", "-1.5"}}));
        return std::nullopt;
    });
    Kelm k(d.env());
    ASSERT_TRUE(k.ready());
    k.lines({"1 DIM R$(20),E$(200)", connect_line(server), "20 R$=CHR$(0,8)", "30 S=1",
             "40 KZEXEC \"ADD\",R$,S", "50 PRINT \"A\";S", "60 KZPOLL \"ADD\",R$,S", "70 PRINT \"P\";S",
             "80 KZPOLL \"ADD\",R$,S", "90 PRINT \"Q\";S;LEN(R$);ASC(R$(1,1));ASC(R$(4,4))",
             "100 S=0", "110 KZEXEC \"LIST\",R$,S", "120 KZFETCH \"LIST\",R$,S",
             "130 PRINT \"F\";S;LEN(R$);R$(1,2);ASC(R$(6,6));ASC(R$(9,9))", "140 KZFETCH \"LIST\",R$,S",
             "150 PRINT \"G\";S"});
    const std::string out = k.line("RUN");
    EXPECT_NE(out.find("A 0 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("P 1 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("Q 0  4  255  244 \n"), std::string::npos) << out;
    // A text of 5 (NUL-padded) and -150 in 4 bytes: FF FF FF 6A.
    EXPECT_NE(out.find("F 0  9 ab 255  106 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("G 1 \n"), std::string::npos) << out;
}

// A BASIC program serves ADD as a component (its KZRTN with the context record
// is KZRTNCTXT): the stand-in's component half
// publishes requests to kelm's instance and reads what comes back.
TEST(Kz, BasicComponentServesAdd) {
    ComponentArea d;
    // The area describes service mode's services too; the program serves ADD only.
    std::vector<plx::AreaService> services = plx::service_mode_services();
    services.push_back({"ADD", {{"A", 2, 9, 0, 1}, {"B", 2, 9, 0, 1}, {"SUM", 2, 10, 0, 2}}, {}});
    plx::ComponentServer srv("P1", d.temp, services);
    ASSERT_TRUE(srv.ok());
    Kelm k(d.kelm_env());
    ASSERT_TRUE(k.ready());
    const int32_t instance = srv.add_instance(k.s().pid());
    ASSERT_NE(instance, 0);
    std::vector<plx::Handover> outs;
    std::vector<int32_t> locked;   // the instance's lock field at each hand-over
    srv.run(instance, [&](plx::InstanceDriver& drv) {
        for (const std::string& inputs : {std::string("2\0" "3\0", 4), std::string("7\0" "0\0", 4)}) {
            drv.publish("ADD", inputs, 3);
            plx::Handover h;
            if (!drv.next(h, 10000)) return;
            outs.push_back(h);
            locked.push_back(drv.get(60));
            drv.idle();
        }
        drv.stop();
        plx::Handover h;
        if (drv.next(h, 10000)) drv.idle();
    });
    k.lines({"10 DIM N$(80),I$(20),C$(100),O$(20)", "20 KZNEXT N$,S,Q,C$", "30 IF S<>0 THEN GOTO 200",
             "40 KZGET I$,T", "50 A=ASC(I$(3,3))*256+ASC(I$(4,4))", "60 B=ASC(I$(7,7))*256+ASC(I$(8,8))",
             "62 IF A<>2 THEN GOTO 66", "64 KZLOCK", "66 KZCANCELLED F", "70 IF B=0 THEN GOTO 112", "80 O$=CHR$(A+B,4)", "85 R=0", "90 KZRTN O$,C$,R", "100 GOTO 20",
             "112 KZUNLOCK", "115 E=9", "120 KZERR \"B is zero\",E", "130 GOTO 20", "200 PRINT \"END\";S;N$;Q;T;\"F\";F"});
    const std::string out = k.line("RUN");
    srv.join();
    EXPECT_NE(out.find("END-4"), std::string::npos) << out;
    EXPECT_NE(out.find("F 0 "), std::string::npos) << "not cancelled: " << out;
    EXPECT_EQ(locked, (std::vector<int32_t>{1, 0})) << "KZLOCK held the instance for the first request only";
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].block, std::string("5\0", 2));
    EXPECT_NE(outs[1].status, 0);
    EXPECT_NE(outs[1].block.find("B is zero"), std::string::npos) << outs[1].block;
    EXPECT_EQ(srv.heap_problem(), "");
    EXPECT_EQ(srv.field_problems(), "");
}

// The same component served to a framework client: a KZG_ client executes ADD
// on the stand-in's TCP half, which hands the request to kelm's instance.
TEST(Kz, BasicComponentServesAFrameworkClient) {
    ComponentArea d;
    std::vector<plx::AreaService> services = plx::service_mode_services();
    services.push_back({"ADD", {{"A", 2, 9, 0, 1}, {"B", 2, 9, 0, 1}, {"SUM", 2, 10, 0, 2}}, {}});
    plx::ComponentServer srv("P1", d.temp, services);
    ASSERT_TRUE(srv.ok());
    plx::Server tcp;
    Kelm k(d.kelm_env());
    ASSERT_TRUE(k.ready());
    const int32_t instance = srv.add_instance(k.s().pid());
    ASSERT_NE(instance, 0);
    std::string sum, refused;
    int executed = -2, failed = -2;
    {
        plx::Bridge bridge(tcp, srv, instance, services);
        std::thread client([&] {
            KzgConnection* c = nullptr;
            if (KZG_ConnectHost(&c, "127.0.0.1", tcp.port(), 10, 0) == 0) {
                KzgService* s = nullptr;
                if (KZG_Service(c, &s, "ADD", 0) == 0) {
                    KZG_SetByName(s, "A", "2");
                    KZG_SetByName(s, "B", "3");
                    executed = KZG_Execute(s);
                    if (const char* v = KZG_GetByName(s, "SUM")) sum = v;
                    KZG_SetByName(s, "B", "0");
                    failed = KZG_Execute(s);
                    char text[256] = {};
                    int n = sizeof text;
                    KZG_ErrorMsg(s, text, &n);
                    refused = text;
                    KZG_Release(s);
                }
            }
            if (c) KZG_Disconnect(c);
            bridge.stop();   // the server stops: KZNEXT answers -4
        });
        k.lines({"10 DIM N$(80),I$(20),C$(100),O$(20)", "20 KZNEXT N$,S,Q,C$", "30 IF S<>0 THEN GOTO 200",
                 "40 KZGET I$,T", "50 A=ASC(I$(3,3))*256+ASC(I$(4,4))", "60 B=ASC(I$(7,7))*256+ASC(I$(8,8))",
                 "70 IF B=0 THEN GOTO 120", "80 O$=CHR$(A+B,4)", "85 R=0", "90 KZRTN O$,C$,R", "100 GOTO 20",
                 "120 E=9", "130 KZERR \"B is zero\",E", "140 GOTO 20", "200 PRINT \"END\";S"});
        const std::string out = k.line("RUN");
        client.join();
        EXPECT_NE(out.find("END-4"), std::string::npos) << out;
    }
    EXPECT_EQ(executed, 0);
    EXPECT_EQ(sum, "5");
    EXPECT_NE(failed, 0);
    EXPECT_NE(refused.find("B is zero"), std::string::npos) << refused;
    EXPECT_EQ(srv.heap_problem(), "");
}

// The calls around execute: with a context, cancel, log, checksum, and the
// component calls outside a request.
TEST(Kz, ContextCancelLogChecksumAndWaits) {
    FrameworkDirs d;
    plx::Server server;
    server.add_service("ADD", kAdd);
    server.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "executectxt")
            return plx::Reply::ok({std::to_string(std::stoi(r.field(2)) + std::stoi(r.field(3)))});
        if (r.word() == "cancel") return plx::Reply::ok({});
        return std::nullopt;
    });
    Kelm k(d.env({{"LOGLEVEL", "1"}}));
    ASSERT_TRUE(k.ready());
    k.lines({"1 DIM R$(20),E$(200),C$(40)", connect_line(server), "20 R$=CHR$(4,4),CHR$(250,4)", "30 S=0",
             "40 KZEXECCTXT \"ADD\",R$,C$,S", "50 PRINT \"X\";S;LEN(R$);ASC(R$(4,4))",
             "60 KZCANCEL \"ADD\",R$,S", "70 PRINT \"N\";S", "80 KZCHKSUM \"abc\",V", "90 PRINT \"K\";V",
             "95 L=0", "100 KZLOG \"kz log line\",L", "110 KZWAIT W", "120 KZCANCELLED F", "130 KZLOCK", "140 KZUNLOCK",
             "150 PRINT \"W\";W;F"});
    const std::string out = k.line("RUN");
    EXPECT_NE(out.find("X 0  4  254 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("N 0 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("K 38600999 \n"), std::string::npos) << "Adler-32 of abc: " << out;
    EXPECT_NE(out.find("W 1  0 \n"), std::string::npos) << "no request: the wait fails, nothing cancelled: " << out;
    ASSERT_EQ(server.requests("executectxt").size(), 1u);
    EXPECT_EQ(server.requests("executectxt")[0].field(2), "4");
    EXPECT_EQ(server.requests("cancel").size(), 1u);
    std::ifstream events(d.dir + "/events");
    const std::string logged((std::istreambuf_iterator<char>(events)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("kz log line"), std::string::npos) << logged;
}

// A BASIC component keeps its client's context: KZRTN with a context record
// (KZRTNCTXT) stores it in the area, and the client's next request brings it
// back to KZNEXT's context variable.
TEST(Kz, BasicComponentKeepsItsClientsContext) {
    ComponentArea d;
    std::vector<plx::AreaService> services = {
        {"ADD", {{"A", 2, 9, 0, 1}, {"B", 2, 9, 0, 1}, {"SUM", 2, 10, 0, 2}}, {}}};
    plx::ComponentServer srv("P1", d.temp, services, 1 << 20,
                             {{"C1", {{"X", 1, 5, 0, 0}, {"Y", 1, 5, 0, 0}}}});
    ASSERT_TRUE(srv.ok());
    Kelm k(d.kelm_env());
    ASSERT_TRUE(k.ready());
    const int32_t instance = srv.add_instance(k.s().pid());
    ASSERT_NE(instance, 0);
    std::vector<std::string> stored;   // the client's context value after each request
    srv.run(instance, [&](plx::InstanceDriver& drv) {
        for (int i = 0; i < 2; ++i) {
            drv.publish("ADD", std::string("2\0" "3\0", 4), 9);
            plx::Handover h;
            if (!drv.next(h, 10000)) return;
            const int32_t r = srv.first_context();
            std::string v;
            if (r && srv.get(r + 16)) {
                const int32_t block = srv.get(r + 16);
                v.assign(reinterpret_cast<const char*>(srv.base() + block + 8),
                         static_cast<size_t>(srv.get(block)));
            }
            stored.push_back(v);
            drv.idle();
        }
        drv.stop();
        plx::Handover h;
        if (drv.next(h, 10000)) drv.idle();
    });
    k.lines({"10 DIM N$(80),I$(20),C$(10),O$(20)", "20 KZNEXT N$,S,Q,C$", "30 IF S<>0 THEN GOTO 200",
             "40 KZGET I$,T", "50 PRINT \"CTX[\";C$(1,5);\"]\"", "60 O$=CHR$(1,4)", "70 C$=\"hello\",\"world\"",
             "80 R=0", "90 KZRTN O$,C$,R", "100 GOTO 20", "200 PRINT \"END\""});
    const std::string out = k.line("RUN");
    srv.join();
    EXPECT_NE(out.find("CTX[hello]"), std::string::npos) << out;
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], std::string("hello\0world\0", 12));
    EXPECT_EQ(srv.heap_problem(), "");
}

// KZDBG: the requests come from a description file; the library's listing
// appears on kelm's terminal and its pause reads a line from the keyboard.
TEST(Kz, DebugModeUsesTheTerminal) {
    ComponentArea d(false);
    plx::ComponentServer srv("P1", d.temp, {{"ADD", {{"A", 2, 9, 0, 1}, {"B", 2, 9, 0, 1}, {"SUM", 2, 10, 0, 2}}, {}}});
    ASSERT_TRUE(srv.ok());
    const std::string file = d.dir + "/requests.txt";
    std::ofstream(file) << "*service = ADD\nA = 2\nB = 3\n*end\n";
    Kelm k(d.kelm_env());
    ASSERT_TRUE(k.ready());
    k.lines({"10 DIM N$(80),I$(20),C$(10),O$(20)", "20 KZDBG \"" + file + "\",S", "25 PRINT \"DBG\";S",
             "30 KZNEXT N$,S,Q,C$", "40 KZGET I$,T", "50 O$=CHR$(5,4)", "60 R=0", "70 KZRTN O$,R",
             "80 KZNEXT N$,S,Q,C$", "90 PRINT \"END\";S"});
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("continue ..")) << k.s().screen_text();
    k.s().type_line("");
    ASSERT_TRUE(k.s().wait_for("END")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for(k.prompt()));
    const std::string out = k.s().screen_text();
    EXPECT_NE(out.find("DBG 0"), std::string::npos) << out;
    EXPECT_NE(out.find("Service ADD\nInputs:\nA : 2\nB : 3\nOutputs:\nSUM : 5"), std::string::npos) << out;
    EXPECT_NE(out.find("END-1"), std::string::npos) << "the file's end ends the requests: " << out;
}

}  // namespace
