// Event keys on a pseudo-terminal, the keys as xterm sends them (F1 ESC O P,
// F2 ESC O Q, F3 ESC O R) mapped to event codes 201 to 203 by the session's
// terminal definition: a key bound to a routine with CALL "HOT" runs it while
// the program waits in INPUT and the program goes on after its RETURN; a "!"
// text set with $HOT runs the named program, also from the command line; a
// missing line or program is an error or nothing, never a crash.
#include <gtest/gtest.h>

#include <string>

#include "kelm_session.h"
#include "screen_model.h"
#include "test_files.h"

namespace {

constexpr const char* kF1 = "\033OP";
constexpr const char* kF2 = "\033OQ";
constexpr const char* kF3 = "\033OR";

// The shipped terminal definition with F1 to F3 as event keys 1 to 3.
std::string event_tdf() {
    return e2e::read_file(e2e::source_path("share/ansi.tdf")) +
           "kbf 1b,4f,50\nkbt c9\nkbf 1b,4f,51\nkbt ca\nkbf 1b,4f,52\nkbt cb\n";
}

struct EventSession {
    e2e::Kelm k;
    EventSession() : k(e2e::Env{{"BBTERM", "events.tdf"}}, {}, {}, "* ", e2e::Files{{"events.tdf", event_tdf()}}) {}
};

}  // namespace

TEST(EventKeys, RoutineRunsAndTheProgramGoesOn) {
    EventSession e;
    e2e::Kelm& k = e.k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"5 DIM A$(20),B$(20)", "10 HOT 1,100,P", "20 PRINT \"PREV\";P", "30 INPUT \"NAME\",A$",
             "40 PRINT \"GOT[\";A$;\"]\"", "50 INPUT \"AGAIN\",B$", "60 PRINT \"B[\";B$;\"]\"", "70 END",
             "100 PRINT \"ROUTINE RAN\"", "110 RETURN"});
    k.s().take_text();
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("NAME")) << k.s().screen_text();
    // Typed text, then the key: the routine runs, RETURN goes on after the
    // INPUT's line, and the typed text is the next INPUT's default.
    k.s().write("AB");
    k.s().write(kF1);
    EXPECT_TRUE(k.s().wait_for("ROUTINE RAN")) << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for("GOT[]")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("AGAIN")) << k.s().screen_text();
    // The default stands with the cursor at its start: End keeps it whole.
    k.s().write("\033[F\r");
    EXPECT_TRUE(k.s().wait_for("B[AB]")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    EXPECT_NE(k.s().screen_text().find("PREV 0"), std::string::npos) << k.s().screen_text();

    // A key with nothing set is an ordinary key; the routine's key still works
    // on the next run.
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("NAME")) << k.s().screen_text();
    k.s().write(kF2);
    k.s().write("XY\r");
    EXPECT_TRUE(k.s().wait_for("GOT[")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("AGAIN")) << k.s().screen_text();
    k.s().write(kF1);
    EXPECT_TRUE(k.s().wait_for("ROUTINE RAN")) << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for("B[")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    EXPECT_NE(k.s().screen_text().find("PREV 100"), std::string::npos) << k.s().screen_text();
}

TEST(EventKeys, RoutineOnAMissingLineIsAnError) {
    EventSession e;
    e2e::Kelm& k = e.k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"5 DIM A$(20)", "10 HOT 1,900", "20 INPUT A$", "30 PRINT \"AFTER\"", "40 END"});
    k.s().take_text();
    k.s().type_line("RUN");
    k.s().settle();
    k.s().write(kF1);
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    const std::string shown = e2e::after(k.s().screen_text(), "RUN");
    EXPECT_NE(shown.find("ERROR 13 "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("AFTER"), std::string::npos) << shown;
    // The session goes on.
    EXPECT_NE(k.line("PRINT 6*7").find("42"), std::string::npos) << k.s().screen_text();
    // A slot outside 1 to 15 changes nothing and reports -1.
    k.lines({"NEW", "10 HOT 16,10,P", "20 PRINT \"P=\";P"});
    EXPECT_NE(k.line("RUN").find("P=-1"), std::string::npos) << k.s().screen_text();
}

TEST(EventKeys, BangTextRunsTheProgram) {
    EventSession e;
    e2e::Kelm& k = e.k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 PRINT @(20,1),\"IN EVPROG\";SYS(24);", "20 END", "SAVE \"EVPROG\"", "NEW"});
    k.lines({"5 DIM A$(20),B$(20)", "10 $HOT 3,\"!EVPROG ARG\"", "15 $HOT 2,\"!NOSUCHPROG\"",
             "20 PRINT @(-30),@(5,1),\"FIRST\";", "25 INPUT A$", "30 PRINT \"NEXT[\";A$;\"]\"",
             "40 INPUT \"SECOND\",B$", "50 PRINT \"DONE[\";B$;\"]\"", "60 END"});
    k.s().take_text();
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("FIRST")) << k.s().screen_text();
    // The program runs a level above the waiting one; when it ends the INPUT
    // it interrupted reads again, at the cursor where it stood, with the text
    // typed before the key as its default.
    k.s().write("AB");
    k.s().write(kF3);
    EXPECT_TRUE(k.s().wait_for("IN EVPROG 1")) << k.s().screen_text();
    k.s().settle();
    e2e::AnsiScreen shown;
    shown.feed(k.s().raw_output());
    EXPECT_EQ(shown.cursor_row(), 4) << shown.text();
    EXPECT_EQ(shown.text().find("NEXT["), std::string::npos) << "the INPUT waits again\n" << shown.text();
    k.s().write("\033[F\r");
    EXPECT_TRUE(k.s().wait_for("NEXT[AB]")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("SECOND")) << k.s().screen_text();
    // A program that cannot be found uses up the key and nothing else happens.
    k.s().write(kF2);
    k.s().write("ZZ\r");
    EXPECT_TRUE(k.s().wait_for("DONE[ZZ]")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();

    // From the command line's input: the program runs and the prompt comes back.
    k.s().take_text();
    k.s().write(kF3);
    EXPECT_TRUE(k.s().wait_for("IN EVPROG 1")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    EXPECT_NE(k.line("PRINT 6*7").find("42"), std::string::npos) << k.s().screen_text();
}

// A command text: the screen is put aside while the command runs and painted
// again from the screen's image afterwards, so the command's output does not
// stay over the program's screen; the INPUT goes on.
TEST(EventKeys, ACommandTextPutsTheScreenAsideAndRepaintsIt) {
    EventSession e;
    e2e::Kelm& k = e.k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"5 DIM A$(20)", "10 $HOT 1,\"echo CMDOUT\"", "20 PRINT @(-30),@(10,5),\"PROGRAM SCREEN\"",
             "30 PRINT @(0,8),", "40 INPUT \"NAME\",A$", "50 PRINT \"GOT[\";A$;\"]\"", "60 END"});
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("NAME")) << k.s().screen_text();
    k.s().write("AB");
    ASSERT_TRUE(k.s().wait_for("AB")) << k.s().screen_text();
    k.s().take_text();
    k.s().write(kF1);
    ASSERT_TRUE(k.s().wait_for("CMDOUT")) << "the command ran";
    k.s().settle();
    e2e::AnsiScreen model;
    model.feed(k.s().raw_output());
    const std::string screen = model.text();
    EXPECT_EQ(screen.find("CMDOUT"), std::string::npos) << "the command's output was painted over:\n" << screen;
    EXPECT_NE(screen.find("PROGRAM SCREEN\nNAMEAB\n"), std::string::npos) << "the program's screen again:\n" << screen;
    EXPECT_EQ(model.row(model.cursor_row()), "NAMEAB") << "the cursor is back on the input line";
    EXPECT_EQ(model.cursor_col(), 6) << "after the typed text";
    k.s().write("C\r");
    EXPECT_TRUE(k.s().wait_for("GOT[ABC]")) << k.s().screen_text();
}

// With the 8.3 option (BBPATCH bit 0) the program name is cut to eight
// characters; a timed INPUT taken up again after the program has the seconds
// its timer had left, so it still runs out.
TEST(EventKeys, TheProgramNameIsCutAndTheInputTimerGoesOn) {
    e2e::Kelm k(e2e::Env{{"BBTERM", "events.tdf"}, {"BBPATCH", "1"}}, {}, {}, "* ",
                e2e::Files{{"events.tdf", event_tdf()}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 PRINT \"IN EVPROGLO\"", "20 END", "SAVE \"EVPROGLO\"", "NEW"});
    k.lines({"5 DIM A$(20)", "10 $HOT 3,\"!EVPROGLONGNAME\"", "20 TINPUT 30,\"FIRST\",A$",
             "30 PRINT \"NEXT[\";A$;\"]\"", "40 END"});
    k.s().take_text();
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("FIRST")) << k.s().screen_text();
    k.s().write(kF3);
    EXPECT_TRUE(k.s().wait_for("IN EVPROGLO")) << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for("NEXT[]", 8000)) << "the timer ran out after the program\n" << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
}
