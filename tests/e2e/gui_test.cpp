// A session of the graphical client through the stand-in client: the start-up
// for several client versions, raw commands from programs (message box, a text
// file into a window, files sent each way), keystrokes typed during a reply
// wait reaching the program in order, and each injected fault giving its
// result while the session goes on or ends cleanly.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gui_peer.h"
#include "kelm_session.h"
#include "tables_fixture.h"
#include "test_files.h"

namespace {

using e2e_tables::said;
using e2e_tables::Tables;
using peers::GuiFault;
using peers::GuiPeer;
using peers::GuiProfile;
using peers::GuiRequest;

struct Gui {
    std::string dir = e2e::make_temp_dir("kelm-gui");
    std::unique_ptr<GuiPeer> peer;

    explicit Gui(const GuiProfile& profile = {}, const e2e::Env& extra = {}) {
        e2e::Env env = extra;
        if (!env.count("KELMGUIWAIT")) env["KELMGUIWAIT"] = "2";
        e2e::Options o = e2e::kelm_options(env, dir);
        GuiPeer::Options go;
        go.argv = {o.argv[0], "-G"};
        go.env = o.env;
        if (!go.env.count("PATH")) go.env["PATH"] = "/usr/bin:/bin";
        if (!go.env.count("HOME")) go.env["HOME"] = dir;
        go.cwd = dir;
        go.profile = profile;
        peer = std::make_unique<GuiPeer>(go);
    }
    ~Gui() {
        peer.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    GuiPeer& p() { return *peer; }
    bool prompt() { return p().wait_text("* "); }
    // Types a line and waits for the next prompt.
    bool line(const std::string& text) {
        p().type(text + "\r");
        return prompt();
    }
    void file(const std::string& name, const std::string& content) { e2e::write_file(dir + "/" + name, content); }
    std::string read(const std::string& name) { return e2e::read_file(dir + "/" + name); }
};

TEST(GuiSession, StartUpByClientVersion) {
    struct Case {
        GuiProfile profile;
        std::vector<int> ops;        // the requests of the start-up, in order
        const char* session_info;    // the body of request 130 ("" none)
        const char* why;
    };
    GuiProfile v323;
    v323.version = 323;
    GuiProfile v309;
    GuiProfile busy;
    busy.version = 320;
    busy.busy = 1;
    GuiProfile v300;
    v300.version = 300;
    GuiProfile v101;
    v101.version = 101;
    const Case cases[] = {
        {v323, {10, 127, 130, 112}, "130;200;Kelm Rev 5.30.00 ;4;0;", "all steps, user-mode bit for 303 and later"},
        {v309, {10, 127, 130, 112}, "130;200;Kelm Rev 5.30.00 ;4;0;", "309: option 3, session, address"},
        {busy, {10, 127, 130, 112}, "130;200;Kelm Rev 5.30.00 ;4;0;", "a busy status before the version"},
        {v300, {10, 130, 112}, "130;200;Kelm Rev 5.30.00 ;0;", "300: no option 3, no user-mode bit"},
        {v101, {10, 112}, "", "101: only the address"},
    };
    for (const Case& c : cases) {
        Gui s(c.profile);
        ASSERT_TRUE(s.prompt()) << c.why << "\n" << s.p().screen();
        GuiRequest hs = s.p().requests().at(0);
        EXPECT_EQ(hs.body, "10;323;126;") << c.why;
        std::vector<int> ops = s.p().ops_since(0);
        ops.resize(std::min(ops.size(), c.ops.size()));
        EXPECT_EQ(ops, c.ops) << c.why;
        std::string info;
        for (const GuiRequest& r : s.p().requests())
            if (r.op == 130) info = r.body;
        EXPECT_EQ(info, c.session_info) << c.why;
        bool offered = false;
        for (const GuiRequest& r : s.p().requests()) offered = offered || r.op == 149;
        EXPECT_EQ(offered, c.profile.version >= 313) << c.why << ": the studio is offered at sign-on from 313 on";
        ASSERT_TRUE(s.line("PRINT 6*7")) << c.why;
        EXPECT_NE(s.p().screen().find("42"), std::string::npos) << c.why;
    }
}


TEST(GuiSession, ModeFlagChangesAreReported) {
    // A typed line runs as an immediate line (flag 1) and the loop goes back to
    // 0; RUN is a running program (2). Clients before 321 are told nothing.
    struct Case {
        int version;
        std::vector<std::string> lines;
        std::vector<std::string> bodies;   // the 163 requests from the first line on
        const char* why;
    };
    const Case cases[] = {
        {323, {"PRINT 1"}, {"163;1;", "163;0;"}, "a typed line: 1, then 0"},
        {323, {"PRINT 1", "PRINT 2"}, {"163;1;", "163;0;", "163;1;", "163;0;"}, "each line"},
        {323, {"10 PRINT 3", "RUN"}, {"163;1;", "163;2;", "163;0;"}, "a stored line changes nothing; RUN runs"},
        {320, {"PRINT 1"}, {}, "320: not sent"},
    };
    for (const Case& c : cases) {
        GuiProfile profile;
        profile.version = c.version;
        Gui s(profile);
        ASSERT_TRUE(s.prompt()) << c.why;
        const size_t from = s.p().requests().size();
        for (const std::string& l : c.lines) ASSERT_TRUE(s.line(l)) << c.why;
        std::vector<std::string> got;
        for (size_t i = from; i < s.p().requests().size(); ++i)
            if (s.p().requests()[i].op == 163) got.push_back(s.p().requests()[i].body);
        EXPECT_EQ(got, c.bodies) << c.why;
    }
}

// Runs a program of lines and waits for its end (the prompt).
bool run(Gui& s, const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (!s.line(l)) return false;
    return s.line("RUN");
}

TEST(GuiSession, RawCommandsFromPrograms) {
    Gui s;
    ASSERT_TRUE(s.prompt());
    s.file("lines.txt", "one\ntwo\nthree\n");
    std::string big(3000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    s.file("data.bin", big);
    s.p().client_files()["report.txt"] = "0123456789";
    // The raw entry reads one status, whatever the operation.
    s.p().on(95, [](GuiPeer& p, const GuiRequest&) { p.reply({"0"}); });
    const size_t from = s.p().requests().size();
    ASSERT_TRUE(run(s, {"10 GUIX 95,\"T;Hello;1;\",A", "20 GUIX 70,\"lines.txt;main;\",B",
                        "30 GUIX 90,\"data.bin;client.bin;\",C", "40 GUIX 91,\"report.txt;\",D",
                        "50 GUIX 140,\"\",E", "60 GUIX 100,\"no end\",F", "70 GUIX 70,\"none.txt;w;\",G",
                        "80 PRINT \"R\";A;B;C;D;E;F;G"}));
    EXPECT_NE(s.p().screen().find("R 0  0  0  0  0  5  102 "), std::string::npos) << s.p().screen();
    std::vector<std::string> bodies;
    for (size_t i = from; i < s.p().requests().size(); ++i) bodies.push_back(s.p().requests()[i].body);
    const std::vector<std::string> want = {"95;T;Hello;1;", "70;MAIN;", "71;one\n;", "71;two\n;", "71;three\n;",
                                           "72;", "97;0;client.bin;0;3000;", "97;0;report.txt;1;0;", "140;"};
    ASSERT_GE(bodies.size(), want.size());
    bodies.resize(want.size());
    EXPECT_EQ(bodies, want);
    EXPECT_EQ(s.p().client_files()["client.bin"], big) << "sent in pieces, hexadecimal";
    EXPECT_EQ(s.read("report.txt"), "0123456789");
    struct stat st {};
    ASSERT_EQ(::stat((s.dir + "/report.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a received file is the owner's";
}

TEST(GuiSession, ReceivedFilesStayBelowTheSessionDirectory) {
    Gui s;
    ASSERT_TRUE(s.prompt());
    const std::string outside = e2e::make_temp_dir("kelm-gui-out");
    std::ofstream(outside + "/target.txt") << "keep";
    ASSERT_EQ(::symlink((outside + "/target.txt").c_str(), (s.dir + "/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (s.dir + "/sub").c_str()), 0);
    ::mkdir((s.dir + "/inner").c_str(), 0700);
    s.p().client_files()["c"] = "client bytes";
    ASSERT_TRUE(run(s, {"10 GUIX 91,\"c;../escape.txt;\",A", "20 GUIX 91,\"c;link.txt;\",B",
                        "30 GUIX 91,\"c;sub/new.txt;\",C", "40 GUIX 91,\"c;" + outside + "/abs.txt;\",D",
                        "50 GUIX 91,\"c;inner/ok.txt;\",E", "60 GUIX 91,\"c;" + s.dir + "/abs.txt;\",F",
                        "70 PRINT \"R\";A;B;C;D;E;F"}));
    EXPECT_NE(s.p().screen().find("R 1  1  1  1  0  0 "), std::string::npos) << s.p().screen();
    EXPECT_EQ(e2e::read_file(outside + "/target.txt"), "keep") << "never written through a link";
    EXPECT_FALSE(std::filesystem::exists(outside + "/new.txt"));
    EXPECT_FALSE(std::filesystem::exists(outside + "/abs.txt"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(s.dir).parent_path() / "escape.txt"));
    EXPECT_EQ(s.read("inner/ok.txt"), "client bytes");
    EXPECT_EQ(s.read("abs.txt"), "client bytes") << "an absolute path inside the directory";
    std::error_code ec;
    std::filesystem::remove_all(outside, ec);
}

TEST(GuiSession, KeystrokesDuringAReplyWaitReachTheProgramInOrder) {
    Gui s;
    ASSERT_TRUE(s.prompt());
    ASSERT_TRUE(s.line("10 GUIX 100,\"hi;\",S"));
    ASSERT_TRUE(s.line("15 DIM A$(20)"));
    ASSERT_TRUE(s.line("20 INPUT A$"));
    ASSERT_TRUE(s.line("30 PRINT \"<\";A$;\">\";S"));
    s.p().on(100, [](GuiPeer& p, const GuiRequest&) {
        p.type("XY");
        p.fault(100, GuiFault::JunkBeforeLead);
        p.reply({"0"});
    });
    s.p().type("RUN\r");
    ASSERT_TRUE(s.p().wait_request(100));
    s.p().settle(200);
    s.p().type("Z\r");
    ASSERT_TRUE(s.prompt());
    EXPECT_NE(s.p().screen().find("<XY~PqZ> 0 "), std::string::npos) << s.p().screen();
}

TEST(GuiSession, InjectedFaultsGiveTheirResultAndTheSessionGoesOn) {
    struct Case {
        GuiFault fault;
        const char* result;
        const char* why;
    };
    const Case cases[] = {
        {GuiFault::ExtraField, "R 101 ", "a reply with too many fields is dropped; the wait ends"},
        {GuiFault::MissingField, "R 101 ", "a reply without its status"},
        {GuiFault::Silent, "R 101 ", "no reply within the wait"},
    };
    for (const Case& c : cases) {
        Gui s;
        ASSERT_TRUE(s.prompt()) << c.why;
        s.p().fault(100, c.fault);
        ASSERT_TRUE(s.line("GUIX 100,\"x;\",S")) << c.why;
        ASSERT_TRUE(s.line("PRINT \"R\";S")) << c.why;
        EXPECT_NE(s.p().screen().find(c.result), std::string::npos) << c.why << "\n" << s.p().screen();
        ASSERT_TRUE(s.line("GUIX 100,\"y;\",S")) << c.why;
        ASSERT_TRUE(s.line("PRINT \"N\";S")) << c.why;
        EXPECT_NE(s.p().screen().find("N 0 "), std::string::npos) << c.why << ": the next request is answered";
    }
}

TEST(GuiSession, DisconnectDuringAReplyWaitEndsTheSession) {
    Gui s;
    ASSERT_TRUE(s.prompt());
    s.p().fault(100, GuiFault::Disconnect);
    s.p().type("GUIX 100,\"x;\",S\r");
    EXPECT_NE(s.p().wait_exit(15000), -1) << "the runtime ends instead of waiting";
}

TEST(GuiSession, ModesOfTheClient) {
    struct Case {
        GuiProfile profile;
        e2e::Env env;
        const char* session_info;
        const char* result;      // PRINT of the two statuses
        const char* why;
    };
    GuiProfile tcp;
    tcp.version = 311;
    tcp.transport = "TCP";
    GuiProfile user;
    user.version = 323;
    GuiProfile nostatus;
    nostatus.no_status_client = true;
    GuiProfile old;
    old.version = 304;
    const Case cases[] = {
        {tcp, {}, "130;200;Kelm Rev 5.30.00 ;5;0;", "R 0  0 ", "raw blocks over TCP from 311"},
        {user, {{"BBGUIUSERMODE", "Y"}}, "130;200;Kelm Rev 5.30.00 ;6;1;", "R 0  0 ", "user mode: no statuses read"},
        {nostatus, {}, "", "R 12  0 ", "a client that sends no statuses"},
        {old, {}, "130;200;Kelm Rev 5.30.00 ;4;0;", "R 12  0 ", "140 needs client 305"},
    };
    for (const Case& c : cases) {
        Gui s(c.profile, c.env);
        ASSERT_TRUE(s.prompt()) << c.why;
        std::string info;
        for (const GuiRequest& r : s.p().requests())
            if (r.op == 130) info = r.body;
        EXPECT_EQ(info, c.session_info) << c.why;
        s.file("d.bin", std::string("\x00\x0a\xff", 3));
        ASSERT_TRUE(run(s, {"10 GUIX 140,\"\",A", "20 GUIX 100,\"x;\",B", "30 PRINT \"R\";A;B"})) << c.why;
        EXPECT_NE(s.p().screen().find(c.result), std::string::npos) << c.why << "\n" << s.p().screen();
        if (s.p().raw_blocks()) {
            ASSERT_TRUE(s.line("GUIX 90,\"d.bin;c.bin;\",S"));
            EXPECT_EQ(s.p().client_files()["c.bin"], std::string("\x00\x0a\xff", 3)) << "raw bytes";
        }
    }
}

TEST(GuiSession, WindowsControlsMessageBoxAndObjectCall) {
    Gui s;
    ASSERT_TRUE(s.prompt());
    s.p().object_texts()[4] = "a;b";
    // The object call returns 9 into the by-reference number and "done" as its result.
    s.p().set_call_return(std::string("\x02\x00" "\x02\x00\x09\x00\x00\x00" "\x04\x00\x04\x00" "done", 16));
    const size_t from = s.p().requests().size();
    ASSERT_TRUE(run(s, {"10 DIM T$(10),R$(10)",
                        "30 WMAKE \"main\",5,10,8,30,3,S1", "40 WSHOW \"Main\",S2", "50 SETTEXT 5,\"a;b\",S3",
                        "60 GETTEXT 4,T$,S4", "70 B=1", "80 MESSAGEBOX \"T\",\"Hello\",B,S5", "90 N=7",
                        "100 AXCALL 3,\"Go\",R$,S6,N", 
                        "120 PRINT \"R\";S1;S2;S3;S4;S5;S6;\"/\";T$;\"/\";B;N;R$"}));
    EXPECT_NE(s.p().screen().find("R 0  0  0  0  0  0 /a;b/ 1  9 done"), std::string::npos) << s.p().screen();
    std::vector<std::string> bodies;
    for (size_t i = from; i < s.p().requests().size(); ++i) bodies.push_back(s.p().requests()[i].body);
    const std::vector<std::string> want = {"21;MAIN;5;10;8;30;3;9;", "36;MAIN;0;0;1;0;0;0;", "23;MAIN;main;",
                                           "37;MAIN;", "120;5;a%~@;b;", "110;4;", "95;T;Hello;1;",
                                           "135;3;Go;;"};
    ASSERT_GE(bodies.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(bodies.begin(), bodies.begin() + 8), want);
    GuiRequest call;
    for (const GuiRequest& r : s.p().requests())
        if (r.op == 135) call = r;
    EXPECT_EQ(call.block, std::string("\x0a\x00\x00\x00\x02\x00\x82\x00\x07\x00\x00\x00\x04\x04", 14))
        << "a by-reference number and the result's placeholder";
}

TEST(GuiSession, OptionsTranslationSwitchAndFileTransfer) {
    Gui s;
    ASSERT_TRUE(s.prompt());
    s.p().options()[12] = "a;b";
    s.file("d.bin", std::string("\x00\x0a\xff", 3));
    const size_t from = s.p().requests().size();
    ASSERT_TRUE(run(s, {"10 DIM X$(10)", "20 SETGUIOPT 51,\"tdfin = y, tdfout=n\",S1",
                        "30 SETGUIOPT 51,\"TDFIN=X\",S2", "40 SETGUIOPT 24,\"abc\",S3", "50 GETGUIOPT 12,X$,S4",
                        "60 FILETRANSFER \"d.bin\",\"c.bin\",0,S5",
                        "70 PRINT \"R\";S1;S2;S3;S4;S5;\"/\";X$;\"/\""}));
    EXPECT_NE(s.p().screen().find("R 0  5  0  0  0 /a;b/"), std::string::npos) << s.p().screen();
    std::vector<std::string> bodies;
    for (size_t i = from; i < s.p().requests().size(); ++i) bodies.push_back(s.p().requests()[i].body);
    const std::vector<std::string> want = {"101;24;ABC;", "127;12;", "97;0;c.bin;0;3;"};
    EXPECT_EQ(bodies, want) << "option 51 stays local";
    EXPECT_EQ(s.p().client_files()["c.bin"], std::string("\x00\x0a\xff", 3));
    GuiRequest sent;
    for (const GuiRequest& r : s.p().requests())
        if (r.op == 97) sent = r;
    EXPECT_EQ(sent.block, std::string("\x00\x0a\xff", 3));
}

// ---- Menus handed to the client ----

// The program of the menu tests: a window, a vertical menu with descriptions
// (a separator among its items), a horizontal one, a function key, then one
// MACTION per start item, each printing "[value|text|second|status]".
std::vector<std::string> menu_program(std::vector<int> starts) {
    std::vector<std::string> l = {
        "10 DIM T$(20),I$(100),D$(100),E$(1)", "20 WMAKE \"w\",5,10,8,30,3,S",
        "30 I$=CHR$(4),\"Bank\",CHR$(5),\"!----\",CHR$(4),\"Bill\",CHR$(0)",
        "40 D$=CHR$(3),\"one\",CHR$(1),\"-\",CHR$(3),\"two\",CHR$(0)",
        "50 MCREATE \"Mx\",\"w\",\"Pick\",I$,D$,0,S", "55 PRINT \"C\";S",
        "60 E$=CHR$(0) \\ MCREATE \"Hz\",\"w\",\"Row\",I$,E$,1,S", "65 PRINT \"C\";S",
        "70 MFKEY \"Mx\",3,77,S", "75 PRINT \"K\";S"};
    int n = 100;
    for (int start : starts) {
        l.push_back(std::to_string(n) + " R=" + std::to_string(start) + " \\ T$=\"none\" \\ H=0");
        l.push_back(std::to_string(n + 1) + " MACTION \"Mx\",R,S,T$,H");
        l.push_back(std::to_string(n + 2) + " PRINT \"[\";R;\"|\";T$;\"|\";H;\"|\";S;\"]\"");
        n += 10;
    }
    l.push_back(std::to_string(n) + " MDELETE \"Mx\",S");
    l.push_back(std::to_string(n + 1) + " PRINT \"X\";S");
    return l;
}

TEST(GuiSession, MenuCreatedShownAndAnswered) {
    Gui s;
    ASSERT_TRUE(s.prompt());
    // The first menu is chosen (its text with a ";" in it); the second ends
    // with the value of a function key.
    int runs = 0;
    s.p().on(49, [&runs](GuiPeer& p, const GuiRequest&) {
        p.reply({"0"});
        if (runs++ == 0) p.reply({"0", "2", "2", "Bi;ll"});
        else p.reply({"0", "77", "1", "k"});
    });
    const size_t from = s.p().requests().size();
    ASSERT_TRUE(run(s, menu_program({2, 0})));
    const std::string& screen = s.p().screen();
    EXPECT_NE(screen.find("C 0 \r\nC 0 \r\nK 0 "), std::string::npos) << screen;
    EXPECT_NE(screen.find("[ 2 |Bi;ll| 2 | 0 ]"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[ 77 |k| 1 | 0 ]"), std::string::npos) << "a function key's value" << screen;
    EXPECT_NE(screen.find("X 0 "), std::string::npos) << screen;
    std::vector<std::string> bodies;
    GuiRequest fast;
    for (size_t i = from; i < s.p().requests().size(); ++i) {
        const GuiRequest& r = s.p().requests()[i];
        if (r.op == 131) fast = r;
        if (r.op == 41 || r.op == 42 || r.op == 44 || r.op == 45 || r.op == 49 || r.op == 131)
            bodies.push_back(r.body);
    }
    const std::vector<std::string> want = {"131;W;MX;Pick;", "41;W;HZ;Row;IBank;I!----;IBill;", "45;MX;3;77;",
                                           "49;MX;2;", "49;MX;0;", "44;MX;"};
    EXPECT_EQ(bodies, want) << screen;
    EXPECT_EQ(fast.block, "IBank;Done;I!----;D-;IBill;Dtwo;") << "items and descriptions interleaved";
}

TEST(GuiSession, SlowMenuRequestOnAsk) {
    Gui s(GuiProfile{}, {{"BBGUIFASTMENU", "no"}});
    ASSERT_TRUE(s.prompt());
    const size_t from = s.p().requests().size();
    ASSERT_TRUE(run(s, menu_program({0})));
    std::string body;
    for (size_t i = from; i < s.p().requests().size(); ++i)
        if (s.p().requests()[i].op == 42) body = s.p().requests()[i].body;
    EXPECT_EQ(body, "42;W;MX;Pick;IBank;I!----;IBill;Done;D-;Dtwo;");
    EXPECT_NE(s.p().screen().find("[ 2 |second| 0 | 0 ]"), std::string::npos) << s.p().screen();
}

TEST(GuiSession, FaultyMenuRepliesGiveTheirStatusAndTheSessionGoesOn) {
    struct Case {
        GuiPeer::Answer answer;
        const char* result;
        const char* why;
    };
    const Case cases[] = {
        {[](GuiPeer& p, const GuiRequest&) { p.reply({"6"}); }, "[ 1 |none| 0 | 6 ]", "a busy client"},
        {[](GuiPeer& p, const GuiRequest&) {
             p.reply({"0"});
             p.reply({"0", "2", "1"});
         },
         "[ 1 |none| 0 | 101 ]", "an answer without its text"},
        {[](GuiPeer&, const GuiRequest&) {}, "[ 1 |none| 0 | 101 ]", "no answer within the wait"},
        {[](GuiPeer& p, const GuiRequest&) { p.reply({"0", "x"}); }, "[ 1 |none| 0 | 101 ]",
         "a status with a field too many"},
    };
    for (const Case& c : cases) {
        Gui s;
        ASSERT_TRUE(s.prompt()) << c.why;
        int runs = 0;
        s.p().on(49, [&runs, &c](GuiPeer& p, const GuiRequest& r) {
            if (runs++ == 0) {
                c.answer(p, r);
                return;
            }
            p.reply({"0"});
            p.reply({"0", "3", "2", "Bill"});
        });
        ASSERT_TRUE(run(s, menu_program({1, 1}))) << c.why;
        EXPECT_NE(s.p().screen().find(c.result), std::string::npos) << c.why << "\n" << s.p().screen();
        EXPECT_NE(s.p().screen().find("[ 3 |Bill| 2 | 0 ]"), std::string::npos)
            << c.why << ": the next menu is answered\n" << s.p().screen();
    }
}

TEST(GuiSession, TheFortyFirstMenuIsRefusedAfterTheClientHasIt) {
    Gui s;
    ASSERT_TRUE(s.prompt());
    const size_t from = s.p().requests().size();
    ASSERT_TRUE(run(s, {"10 DIM I$(10),N$(10),E$(1)", "20 WMAKE \"w\",5,10,8,30,3,S",
                        "30 I$=CHR$(1),\"a\",CHR$(0) \\ E$=CHR$(0)",
                        "40 FOR K=1 TO 41 \\ N$=\"M\",CHR$(64+K) \\ MCREATE N$,\"w\",\"h\",I$,E$,0,S \\ T=T+S \\ NEXT K",
                        "50 PRINT \"R\";S;T"}));
    EXPECT_NE(s.p().screen().find("R 9  9 "), std::string::npos) << s.p().screen();
    int sent = 0;
    for (size_t i = from; i < s.p().requests().size(); ++i) sent += s.p().requests()[i].op == 131;
    EXPECT_EQ(sent, 41);
}

}  // namespace

// A request the user answers ends at once on a malformed answer (one field too
// many) with status 101, instead of waiting for the user-answer time (30 minutes).
TEST(GuiSession, AMalformedUserAnswerEndsTheWaitAtOnce) {
    Gui s;
    ASSERT_TRUE(s.prompt());
    s.p().on(95, [](GuiPeer& p, const GuiRequest&) { p.reply({"0", "1", "EXTRA"}); });
    ASSERT_TRUE(run(s, {"10 B=1", "20 MESSAGEBOX \"T\",\"Hello\",B,S", "30 PRINT \"MB\";S"}));
    EXPECT_NE(s.p().screen().find("MB 101 "), std::string::npos) << s.p().screen();
}

// BOX with its fill argument: the client draws the frame (operation 39 without
// the fill flag) and the runtime blanks the inside; with BBOLDGUIBOX the client
// gets the flag and fills it itself.
TEST(GuiSession, ABoxIsFilledByTheRuntimeUnlessTheClientDoesIt) {
    struct Case {
        e2e::Env env;
        const char* fill_flag;   // the client's operation 39 with this fill flag; none: no request
        bool blanks;
        const char* why;
    } cases[] = {
        {{}, "0", true, "the runtime clears the inside"},
        {{{"BBOLDGUIBOX", "Y"}}, "1", false, "the client fills it"},
        {{{"BBNOGUIBOX", "Y"}}, nullptr, true, "the runtime draws it with line characters"},
    };
    for (const Case& c : cases) {
        Gui g({}, c.env);
        ASSERT_TRUE(g.prompt()) << c.why;
        const size_t from = g.p().requests().size();
        const size_t shown = g.p().screen().size();
        ASSERT_TRUE(g.line("BOX 2,2,5,12,S,1")) << c.why;
        g.p().settle(200);
        const GuiRequest* box = nullptr;
        for (size_t i = from; i < g.p().requests().size(); ++i)
            if (g.p().requests()[i].op == 39) box = &g.p().requests()[i];
        if (!c.fill_flag) {
            EXPECT_EQ(box, nullptr) << c.why;
            const std::string after = g.p().screen().substr(shown);
            const size_t set = after.find("\x1b(0"), top = after.find("lqqqqqqqqqk");
            EXPECT_TRUE(set != std::string::npos && top != std::string::npos && set < top)
                << c.why << ": in the line-drawing set\n" << e2e::hex(after);
            EXPECT_NE(after.find("mqqqqqqqqqj"), std::string::npos) << c.why << "\n" << e2e::hex(after);
            EXPECT_NE(after.find(std::string(9, ' ')), std::string::npos) << c.why << "\n" << e2e::hex(after);
            // A one-column and a one-row box are lines that cross where they meet.
            const size_t lines = g.p().screen().size();
            ASSERT_TRUE(g.line("BOX 10,5,14,5,S")) << c.why;
            ASSERT_TRUE(g.line("BOX 12,2,12,10,S")) << c.why;
            g.p().settle(200);
            const std::string crossed = g.p().screen().substr(lines);
            EXPECT_NE(crossed.find("qqqnqqqqq"), std::string::npos) << c.why << "\n" << e2e::hex(crossed);
            continue;
        }
        ASSERT_NE(box, nullptr) << c.why;
        ASSERT_EQ(box->args.size(), 5u) << c.why;
        EXPECT_EQ(box->args[4], c.fill_flag) << c.why;
        const std::string after = g.p().screen().substr(box->screen_at);
        EXPECT_EQ(after.find(std::string(9, ' ')) != std::string::npos, c.blanks) << c.why << "\n" << after;
    }
}

// A session of the graphical client (-G) on shared tables: its job record says
// so (kind bit 0x20), as for a character session whose client speaks the GUI
// protocol (-F); a plain session's does not.
TEST_F(Tables, TheJobRecordMarksASessionOfTheGraphicalClient) {
    start({{"BBNJOBS", "4"}});
    e2e::Kelm& plain = kelm();
    e2e::Options o = e2e::kelm_options(kelm_env({{"KELMGUIWAIT", "2"}}), dir_);
    GuiPeer::Options go;
    go.argv = {o.argv[0], "-G"};
    go.env = o.env;
    if (!go.env.count("PATH")) go.env["PATH"] = "/usr/bin:/bin";
    if (!go.env.count("HOME")) go.env["HOME"] = dir_;
    go.cwd = dir_;
    GuiPeer gui(go);
    ASSERT_TRUE(gui.wait_text("* ")) << gui.screen();
    plain.line("DIM V$(400)");
    // Records of 94 bytes after the 4-byte head, in slot order: the kind at byte 4.
    const std::string kinds = said(plain, "INQUIRE \"tables\",\"jobs\",V$,S \\ PRINT ASC(V$(10,10));ASC(V$(104,104))");
    int first = -1, second = -1;
    ASSERT_EQ(std::sscanf(kinds.c_str(), "%d %d", &first, &second), 2) << kinds;
    EXPECT_EQ(first & 0x20, 0) << "job 1, the plain session: " << kinds;
    EXPECT_EQ(second & 0x20, 0x20) << "job 2, the graphical client's: " << kinds;
}

TEST(GuiSession, TheB32ScreenBufferTellsTheClient) {
    Gui s(GuiProfile{}, e2e::Env{{"BBEXTENSION", "B32"}, {"BBEXTMESS", "N"}});
    ASSERT_TRUE(s.prompt()) << s.p().screen();
    const size_t from = s.p().requests().size();
    ASSERT_TRUE(run(s, {"10 DIM B$(4000)", "20 $TURN_ON(SCREEN_RECORD)", "30 $SCREEN_STORE S, B$",
                        "40 $SCREEN_LOAD T, B$", "50 PRINT \"R\";S;T"}));
    EXPECT_NE(s.p().screen().find("R 0  0 "), std::string::npos) << s.p().screen();
    std::vector<std::string> bodies;
    for (size_t i = from; i < s.p().requests().size(); ++i)
        if (s.p().requests()[i].op == 140 || s.p().requests()[i].op == 141) bodies.push_back(s.p().requests()[i].body);
    EXPECT_EQ(bodies, (std::vector<std::string>{"141;", "140;"})) << "refreshed by the store, loaded";
}

// The interrupt key typed at the client while a request the user answers waits
// for its answer ends the wait at once (not after the user-answer time) and
// interrupts the program as it would at any other moment.
TEST(GuiSession, TheInterruptKeyEndsAUserAnswerWait) {
    Gui s;
    ASSERT_TRUE(s.prompt());
    s.p().on(95, [](GuiPeer&, const GuiRequest&) {});   // the user never answers
    for (const char* l : {"10 B=1", "20 MESSAGEBOX \"T\",\"Hello\",B,S", "30 PRINT \"MB\";S"}) ASSERT_TRUE(s.line(l));
    const size_t from = s.p().requests().size();
    s.p().type("RUN\r");
    bool asked = false;
    for (int i = 0; i < 200 && !asked; ++i) {
        for (size_t k = from; k < s.p().requests().size(); ++k) asked = asked || s.p().requests()[k].op == 95;
        if (!asked) s.p().wait_text("\x01", 20);
    }
    ASSERT_TRUE(asked) << s.p().screen();
    const auto t0 = std::chrono::steady_clock::now();
    s.p().type("\x1b");
    ASSERT_TRUE(s.prompt()) << s.p().screen();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "the wait ended at once";
    const std::string after_run = s.p().screen().substr(s.p().screen().rfind("RUN"));
    EXPECT_EQ(after_run.find("MB"), std::string::npos) << "the program was interrupted: " << after_run;
}
