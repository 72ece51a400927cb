// The remote development studio link through the stand-in studio and client:
// the sign-on notices, listings sent to the client, commands run for the
// studio with their replies and notices in order, the state-notice rule, break
// and watch requests, the variable list, an edited source received and run,
// refused escapes after which the session goes on, a protected program's
// listing and variables, and the quit request.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelm_session.h"
#include "studio_peer.h"

namespace {

using peers::StudioEvent;
using peers::StudioPeer;

struct Studio {
    std::string dir = e2e::make_temp_dir("kelm-studio");
    std::unique_ptr<StudioPeer> peer;

    explicit Studio(const e2e::Env& extra = {}, bool accept = true, int version = 323) {
        e2e::Options o = e2e::kelm_options(extra, dir);
        StudioPeer::Options so;
        so.argv = {o.argv[0], "-F"};
        so.env = o.env;
        if (!so.env.count("PATH")) so.env["PATH"] = "/usr/bin:/bin";
        if (!so.env.count("HOME")) so.env["HOME"] = dir;
        so.cwd = dir;
        so.offer_accepted = accept;
        so.client_version = version;
        peer = std::make_unique<StudioPeer>(so);
    }
    ~Studio() {
        peer.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    StudioPeer& p() { return *peer; }

    // B with a ready notice: the command runs; true when its reply came.
    bool run(const std::string& line, int timeout_ms = 10000) {
        p().command('B', "1" + StudioPeer::counted(line));
        return p().wait_reply(timeout_ms);
    }
    std::string listing() { return p().client_files()["c:\\tdecktmp"]; }
    // Waits until the runtime's command reader waits (state 0).
    bool idle(int timeout_ms = 10000) {
        return p().wait_event([](const StudioEvent& x) { return x.op == 151 && x.id == 3 && x.args[0] == "0"; },
                              timeout_ms);
    }
    // The events from `from` on.
    std::vector<StudioEvent> since(size_t from) {
        const auto& all = p().events();
        return std::vector<StudioEvent>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    }
    std::string screen_before(const StudioEvent& e) { return e2e::strip_controls(p().screen().substr(0, e.screen_at)); }
};

bool is_state(const StudioEvent& e, const std::string& type) {
    return e.op == 151 && e.id == 3 && !e.args.empty() && e.args[0] == type;
}

std::string describe(const std::vector<StudioEvent>& events) {
    std::string s;
    for (const auto& e : events) {
        s += std::to_string(e.op);
        if (e.op == 151) s += "/" + std::to_string(e.id);
        for (const auto& a : e.args) s += " [" + a + "]";
        s += "\n";
    }
    return s;
}

}  // namespace

TEST(Studio, SignOnOfferAndInterruptKey) {
    Studio s;
    StudioEvent e;
    ASSERT_TRUE(s.p().wait_event([](const StudioEvent& x) { return x.op == 149; })) << describe(s.p().events());
    ASSERT_TRUE(s.p().wait_notice(10, 10000, &e)) << describe(s.p().events());
    ASSERT_EQ(e.args.size(), 1u);
    EXPECT_EQ(e.args[0], "27") << "the interrupt key of ansi.tdf";
    ASSERT_TRUE(s.p().wait_notice(3, 10000, &e)) << describe(s.p().events());
    EXPECT_EQ(e.args, (std::vector<std::string>{"0", "-1", "-1"})) << "the command reader waits";
}

TEST(Studio, RunsLinesListsTheProgramAndRepliesAfterTheOutput) {
    Studio s;
    ASSERT_TRUE(s.idle()) << describe(s.p().events());
    size_t from = s.p().next_event();
    ASSERT_TRUE(s.run("10 PRINT \"HELLO\""));
    ASSERT_TRUE(s.idle());
    // A stored line: the listing goes to the client (97), then notices 9 and 2
    // (all break points gone), then the deferred reply.
    std::string order;
    for (const auto& e : s.since(from))
        if (e.op == 97 || e.op == 150 || (e.op == 151 && (e.id == 9 || e.id == 2))) order += describe({e});
    EXPECT_EQ(order, "97 [0] [c:\\tdecktmp] [2] [20]\n151/9\n151/2 [-1]\n150\n") << describe(s.since(from));
    EXPECT_EQ(s.listing(), "00010 PRINT \"HELLO\"\n");
    // B with a ready notice: the reply comes after the program's output; B
    // without one: at once, before it.
    from = s.p().next_event();
    StudioEvent reply;
    s.p().command('B', "1" + StudioPeer::counted("RUN"));
    ASSERT_TRUE(s.p().wait_reply(10000, &reply));
    EXPECT_NE(s.screen_before(reply).find("HELLO"), std::string::npos) << s.screen_before(reply);
    ASSERT_TRUE(s.idle());
    const std::vector<StudioEvent> run = s.since(from);
    ASSERT_FALSE(run.empty());
    EXPECT_TRUE(is_state(run.front(), "2")) << "the engine starts\n" << describe(run);
    s.p().settle();
    const size_t shown = e2e::strip_controls(s.p().screen()).size();
    s.p().command('B', "0" + StudioPeer::counted("RUN"));
    ASSERT_TRUE(s.p().wait_reply(10000, &reply));
    const std::string before_reply = e2e::strip_controls(s.p().screen().substr(0, reply.screen_at));
    EXPECT_EQ(before_reply.substr(std::min(shown, before_reply.size())).find("HELLO"), std::string::npos)
        << "the reply before the output";
    ASSERT_TRUE(s.idle());
    // A: the listing again, then the empty reply.
    s.p().client_files().clear();
    s.p().command('A');
    ASSERT_TRUE(s.p().wait_reply()) << describe(s.p().events());
    EXPECT_EQ(s.listing(), "00010 PRINT \"HELLO\"\n");
}

TEST(Studio, KeysTypedDuringAReplyWaitArriveAfterwards) {
    Studio s;
    ASSERT_TRUE(s.idle());
    // The keys come while the runtime waits for the answer to its state notice.
    s.p().type_before_next_answer("PRINT \"TYPED\"\r");
    ASSERT_TRUE(s.run("PRINT \"FIRST\""));
    ASSERT_TRUE(s.p().wait_text("FIRST"));
    EXPECT_TRUE(s.p().wait_text("TYPED")) << e2e::strip_controls(s.p().screen());
}

TEST(Studio, StateNoticesOfTheSameTypeInARow) {
    Studio s;
    ASSERT_TRUE(s.idle());
    ASSERT_TRUE(s.run("10 ON ERR GOTO 30"));
    ASSERT_TRUE(s.run("20 X=1/0"));
    ASSERT_TRUE(s.run("30 PRINT \"CAUGHT\""));
    ASSERT_TRUE(s.idle());
    const size_t from = s.p().next_event();
    // The error's branch enters the engine a second time: one state 2 only.
    ASSERT_TRUE(s.run("RUN"));
    ASSERT_TRUE(s.p().wait_text("CAUGHT"));
    ASSERT_TRUE(s.idle());
    ASSERT_TRUE(s.run("PRINT 1"));
    ASSERT_TRUE(s.idle());
    std::string states;
    for (const auto& e : s.since(from))
        if (e.op == 151 && e.id == 3) states += e.args[0];
    EXPECT_EQ(states, "2020") << "2 once per command, 0 at every wait\n" << describe(s.since(from));
}

TEST(Studio, BreakPointsAndStops) {
    Studio s;
    ASSERT_TRUE(s.idle());
    for (const char* line : {"10 X=1", "20 X=2", "30 PRINT \"THIRTY\""}) ASSERT_TRUE(s.run(line));
    ASSERT_TRUE(s.idle());
    StudioEvent e;
    s.p().command('C', StudioPeer::counted("20"));
    ASSERT_TRUE(s.p().wait_notice(1, 10000, &e)) << describe(s.p().events());
    EXPECT_EQ(e.args, std::vector<std::string>{"2"}) << "line 20 is the listing's second row";
    ASSERT_TRUE(s.p().wait_reply());
    const size_t from = s.p().next_event();
    ASSERT_TRUE(s.run("RUN"));
    std::string seen;
    for (const auto& x : s.since(from)) seen += describe({x});
    EXPECT_NE(seen.find("151/4 [Break Point at 20"), std::string::npos) << seen;
    EXPECT_NE(seen.find("151/3 [1] [2] [-1]"), std::string::npos) << "state 1 at the line's ordinal\n" << seen;
    EXPECT_EQ(e2e::strip_controls(s.p().screen()).find("THIRTY"), std::string::npos);
    // C again takes the mark away; D clears them all.
    s.p().command('C', StudioPeer::counted("20"));
    ASSERT_TRUE(s.p().wait_notice(2, 10000, &e));
    EXPECT_EQ(e.args, std::vector<std::string>{"2"});
    s.p().command('C', StudioPeer::counted("30"));
    ASSERT_TRUE(s.p().wait_notice(1));
    s.p().command('D');
    ASSERT_TRUE(s.p().wait_notice(2, 10000, &e));
    EXPECT_EQ(e.args, std::vector<std::string>{"-1"});
    ASSERT_TRUE(s.p().wait_reply());
    ASSERT_TRUE(s.run("CON"));
    EXPECT_TRUE(s.p().wait_text("THIRTY"));
}

TEST(Studio, WatchRequests) {
    Studio s;
    ASSERT_TRUE(s.idle());
    for (const char* line : {"10 A=1", "20 B=2", "30 C=3", "40 D=4", "50 E=5", "60 F=6"}) ASSERT_TRUE(s.run(line));
    struct Row {
        char letter;
        std::string arguments;
        std::vector<std::string> reply;
        const char* why;
    } rows[] = {
        {'E', StudioPeer::counted("A=5"), {"0", "0"}, "a watch with a value takes entry 0"},
        {'E', StudioPeer::counted("B"), {"0", "1"}, "a watch without a value"},
        {'E', StudioPeer::counted("A=7"), {"0", "0"}, "a watched variable has its entry updated"},
        {'E', StudioPeer::counted("NOSUCH"), {"1", "-1"}, "an unknown variable"},
        {'E', StudioPeer::counted("C"), {"0", "2"}, ""},
        {'E', StudioPeer::counted("D"), {"0", "3"}, ""},
        {'E', StudioPeer::counted("E"), {"0", "4"}, ""},
        {'E', StudioPeer::counted("F"), {"2", "-1"}, "a sixth watch: the table is full"},
        {'F', "12;", {"1"}, "entry 12 is outside 0..4"},
        {'F', "1;", {"0"}, "entry 1 deleted"},
        {'E', StudioPeer::counted("F"), {"0", "1"}, "the freed entry is taken"},
        {'F', "5;", {"1"}, ""},
    };
    for (const Row& r : rows) {
        StudioEvent e;
        s.p().command(r.letter, r.arguments);
        ASSERT_TRUE(s.p().wait_reply(10000, &e)) << r.why;
        EXPECT_EQ(e.args, r.reply) << r.letter << r.arguments << ": " << r.why;
    }
    // Deleting a free entry frees them all: RUN then goes through.
    StudioEvent e;
    s.p().command('F', "3;");
    ASSERT_TRUE(s.p().wait_reply(10000, &e));
    s.p().command('F', "3;");
    ASSERT_TRUE(s.p().wait_reply(10000, &e));
    ASSERT_TRUE(s.run("RUN"));
    s.p().settle();
    EXPECT_EQ(e2e::strip_controls(s.p().screen()).find("Watch Point"), std::string::npos);
}

TEST(Studio, VariableList) {
    Studio s;
    ASSERT_TRUE(s.idle());
    ASSERT_TRUE(s.run("DIM T$(10)"));
    ASSERT_TRUE(s.run("T$=\"HI;\""));
    ASSERT_TRUE(s.run("NUM=42"));
    ASSERT_TRUE(s.idle());
    s.p().command('H');
    ASSERT_TRUE(s.p().wait_reply());
    s.p().settle();
    const std::string blocks = s.p().variable_blocks();
    ASSERT_GE(blocks.size(), 6u) << blocks;
    EXPECT_EQ(blocks.substr(blocks.size() - 3), "000") << "the last block is empty";
    const int length = std::stoi(blocks.substr(0, 3));
    EXPECT_EQ(static_cast<size_t>(length), blocks.size() - 6) << blocks;
    EXPECT_NE(blocks.find("3;NUM0;0;1;2;42"), std::string::npos) << "a number: its element count and value\n" << blocks;
    EXPECT_NE(blocks.find("2;T$10;3;0;3;HI;"), std::string::npos) << "a string: DIM, length, the value\n" << blocks;
    // The session goes on.
    ASSERT_TRUE(s.run("PRINT NUM"));
    EXPECT_TRUE(s.p().wait_text(" 42"));
}

TEST(Studio, ReceivesAnEditedSourceAndSuppressesListings) {
    Studio s;
    ASSERT_TRUE(s.idle());
    ASSERT_TRUE(s.run("10 PRINT \"OLD\""));
    s.p().client_files()["c:\\tdecktmp"] = "10 PRINT \"NEW\"\n20 PRINT \"TWO\"\n";
    const size_t from = s.p().next_event();
    s.p().command('G');
    ASSERT_TRUE(s.p().wait_reply());
    ASSERT_TRUE(s.p().wait_notice(8)) << describe(s.since(from));
    ASSERT_TRUE(s.p().wait_event([](const StudioEvent& e) { return e.op == 97 && e.args.size() > 2 && e.args[2] == "3"; }))
        << describe(s.since(from));
    // The received lines run as a command file; its end sends one listing.
    ASSERT_TRUE(s.p().wait_notice(9)) << describe(s.since(from));
    EXPECT_EQ(s.listing(), "00010 PRINT \"NEW\"\n00020 PRINT \"TWO\"\n");
    ASSERT_TRUE(s.run("RUN"));
    EXPECT_TRUE(s.p().wait_text("NEW"));
    EXPECT_TRUE(s.p().wait_text("TWO"));
    // J 0 stops the listings, J 1 brings them back.
    s.p().command('J', "0");
    ASSERT_TRUE(s.p().wait_reply());
    size_t mark = s.p().next_event();
    ASSERT_TRUE(s.run("30 PRINT 3"));
    ASSERT_TRUE(s.idle());
    for (const auto& e : s.since(mark)) EXPECT_FALSE(e.op == 151 && e.id == 9) << describe(s.since(mark));
    s.p().command('J', "1");
    ASSERT_TRUE(s.p().wait_reply());
    mark = s.p().next_event();
    ASSERT_TRUE(s.run("40 PRINT 4"));
    bool listed = false;
    for (const auto& e : s.since(mark)) listed = listed || (e.op == 151 && e.id == 9);
    EXPECT_TRUE(listed) << describe(s.since(mark));
}

TEST(Studio, RefusedEscapesAndTheSessionGoesOn) {
    Studio s;
    ASSERT_TRUE(s.idle());
    struct Row {
        std::string bytes;
        const char* why;
    } rows[] = {
        {"\x1b%Z", "an unknown letter"},
        {"\x1b%F12345678;", "a number of more than 7 digits"},
        {"\x1b%F12x", "a number not ended by \";\""},
        {"\x1b%C600;" + std::string(600, 'Q'), "a counted text over 512 bytes (its bytes are dropped)"},
        {"\x1b%Bx", "B without its digit"},
    };
    for (const Row& r : rows) {
        const size_t from = s.p().next_event();
        s.p().type(r.bytes);
        s.p().settle(300);
        for (const auto& e : s.since(from)) EXPECT_NE(e.op, 150) << r.why << ": no reply to a refused command";
        ASSERT_TRUE(s.run("PRINT \"STILL\"")) << r.why;
        EXPECT_TRUE(s.p().wait_text("STILL")) << r.why;
    }
    s.p().settle();
    const std::string screen = e2e::strip_controls(s.p().screen());
    EXPECT_EQ(screen.find("QQQ"), std::string::npos) << "the dropped text never arrived as keys\n" << screen;
    EXPECT_EQ(screen.find("ERROR"), std::string::npos) << screen;
}

TEST(Studio, ProtectedProgram) {
    Studio setup;
    ASSERT_TRUE(setup.idle());
    ASSERT_TRUE(setup.run("10 SECRETNUM=4711"));
    ASSERT_TRUE(setup.run("$PUTENV \"BBKEY\",\"SECRET\""));
    ASSERT_TRUE(setup.run("SAVE \"keyed\""));
    ASSERT_TRUE(setup.run("NEW"));
    const std::string saved = setup.dir + "/keyed";
    ASSERT_TRUE(std::filesystem::exists(saved));
    Studio s(e2e::Env{{"BBKEY", "OTHER"}});
    std::filesystem::copy_file(saved, s.dir + "/keyed");
    ASSERT_TRUE(s.idle());
    ASSERT_TRUE(s.run("LOAD \"keyed\""));
    ASSERT_TRUE(s.run("RUN"));
    s.p().client_files().clear();
    s.p().command('A');
    ASSERT_TRUE(s.p().wait_reply());
    EXPECT_EQ(s.listing(), "BBKEY Failure!");
    s.p().command('H');
    ASSERT_TRUE(s.p().wait_reply());
    s.p().settle();
    EXPECT_EQ(s.p().variable_blocks(), "000") << "no variables of a protected program";
    StudioEvent e;
    s.p().command('E', StudioPeer::counted("SECRETNUM"));
    ASSERT_TRUE(s.p().wait_reply(10000, &e));
    EXPECT_EQ(e.args[0], "1");
}

TEST(Studio, QuitAndEnd) {
    {
        Studio s;
        ASSERT_TRUE(s.idle());
        s.p().command('I');
        EXPECT_TRUE(s.p().wait_reply()) << "the empty reply at the end";
        EXPECT_EQ(s.p().wait_exit(), 0);
    }
    {
        Studio s;
        ASSERT_TRUE(s.idle());
        s.p().command('B', "0" + StudioPeer::counted("BYE"));
        EXPECT_TRUE(s.p().wait_notice(11)) << describe(s.p().events());
        EXPECT_EQ(s.p().wait_exit(), 0);
    }
}

TEST(Studio, NoLinkWhenTheOfferIsDeclined) {
    Studio s({}, false);
    ASSERT_TRUE(s.p().wait_event([](const StudioEvent& x) { return x.op == 149; }));
    ASSERT_TRUE(s.p().wait_text("* "));
    // Without the link ESC "%" is not a studio command and nothing is sent.
    s.p().type("PRINT 5\r");
    EXPECT_TRUE(s.p().wait_text(" 5 "));
    s.p().settle();
    for (const auto& e : s.p().events()) EXPECT_NE(e.op, 151) << describe(s.p().events());
}

TEST(Studio, BreakPointSetWhileTheProgramRuns) {
    Studio s;
    ASSERT_TRUE(s.idle());
    ASSERT_TRUE(s.run("10 X=X+1"));
    ASSERT_TRUE(s.run("20 GOTO 10"));
    ASSERT_TRUE(s.idle());
    // The program loops; the break request is read between its lines.
    s.p().command('B', "0" + StudioPeer::counted("RUN"));
    ASSERT_TRUE(s.p().wait_reply());
    s.p().settle(200);
    s.p().command('C', StudioPeer::counted("20"));
    StudioEvent e;
    ASSERT_TRUE(s.p().wait_notice(4, 10000, &e)) << describe(s.p().events());
    ASSERT_FALSE(e.args.empty());
    EXPECT_EQ(e.args[0].rfind("Break Point at 20", 0), 0u) << e.args[0];
    ASSERT_TRUE(s.idle());
    ASSERT_TRUE(s.run("PRINT \"X>0 \";X>0"));
    EXPECT_TRUE(s.p().wait_text("X>0  1"));
}

TEST(Studio, LoadsAProgramWithItsBreakPoints) {
    Studio s;
    ASSERT_TRUE(s.idle());
    ASSERT_TRUE(s.run("10 PRINT \"ONE\""));
    ASSERT_TRUE(s.run("20 PRINT \"TWO\""));
    s.p().command('C', StudioPeer::counted("20"));
    ASSERT_TRUE(s.p().wait_reply());
    ASSERT_TRUE(s.run("SAVE \"prog\""));
    ASSERT_TRUE(s.run("NEW"));
    s.p().client_files().clear();
    const size_t from = s.p().next_event();
    ASSERT_TRUE(s.run("LOAD \"prog\""));
    // The listing goes over, then: listing done, all breaks gone, the break of
    // line 20 (the listing's second row) again, and the reply.
    std::string order;
    for (const auto& e : s.since(from))
        if (e.op != 151 || e.id != 3) order += describe({e});
    EXPECT_EQ(order, "97 [0] [c:\\tdecktmp] [2] [36]\n151/9\n151/2 [-1]\n151/1 [2]\n150\n") << order;
    EXPECT_EQ(s.listing(), "00010 PRINT \"ONE\"\n00020 PRINT \"TWO\"\n");
    const size_t run = s.p().next_event();
    ASSERT_TRUE(s.run("RUN"));
    bool stopped = false;
    for (const auto& e : s.since(run)) stopped = stopped || (e.op == 151 && e.id == 4);
    EXPECT_TRUE(stopped) << "the loaded break point stops the program\n" << describe(s.since(run));
}
