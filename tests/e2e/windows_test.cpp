// Character windows on a pseudo-terminal: what a program that makes, shows,
// stacks, moves, titles, boxes, writes into, scrolls, resizes and deletes
// named windows leaves on the screen (through the ANSI screen model) and the
// bytes the terminal receives; the WINDOWS package's statuses and errors for
// bad calls, the session going on after each; the gate while windows are off;
// the base window made again at the 80/132-column switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "screen_model.h"

namespace {

using e2e::Case;
using e2e::Env;
using e2e::Kelm;

using e2e::hex;

// Columns from..from+n-1 of a screen row, blanks kept.
std::string cells(const e2e::AnsiScreen& s, int row, int from, int n) {
    std::string r = s.row(row);
    r.resize(static_cast<size_t>(from + n), ' ');
    return r.substr(static_cast<size_t>(from), static_cast<size_t>(n));
}

// The session's program: typed, run, the screen afterwards.
struct Screen {
    explicit Screen(const std::vector<std::string>& program, const Env& env = {}) : k(env) {
        if (!k.ready()) return;
        for (const std::string& line : program) {
            k.s().type_line(line);
            if (!k.s().wait_for("* ")) return;
        }
        from = k.s().raw_output().size();
        k.s().type_line("RUN");
        ran = k.s().wait_for("DONE") && k.s().wait_for("* ");
        model.feed(k.s().raw_output());
    }
    std::string since_run() { return k.s().raw_output().substr(from); }
    Kelm k;
    size_t from = 0;
    bool ran = false;
    e2e::AnsiScreen model;
};

TEST(Windows, ABorderedWindowWithTextAsTheUserSeesIt) {
    Screen s({"5 PRINT @(-30),", "10 WMAKE \"W\",2,10,5,20,1,S1", "20 WSHOW \"W\",S2", "30 WATSAY \"W\",0,0,\"HELLO\",1,S3",
              "40 WHIDE \"W\",S4", "50 PRINT \"[\";S1;S2;S3;S4;\"]\"", "60 PRINT \"DONE\""});
    ASSERT_TRUE(s.ran) << s.k.s().screen_text();
    const std::string run = s.since_run();
    // Box characters of the definition: l k m j corners, q lines, x sides.
    const std::string top = "lqqqqqqqqqqqqqqqqqqk", bottom = "mqqqqqqqqqqqqqqqqqqj";
    EXPECT_NE(run.find("\x1b[3;11H\x1b(0" + top), std::string::npos) << "the top border, line drawing on";
    EXPECT_NE(run.find("\x1b[7;11H" + bottom), std::string::npos) << "the bottom border";
    EXPECT_NE(run.find("\x1b[4;12H\x1b(B\x1b[0;7mHELLO\x1b[0m"), std::string::npos) << hex(run)
        << "HELLO in reverse at the interior's top left, the window's attribute back after it";
    EXPECT_NE(run.find("[ 0  0  0  0 ]"), std::string::npos) << s.k.s().screen_text();
    // Hidden again: the rows the window covered are blank where nothing was below.
    EXPECT_EQ(cells(s.model, 2, 10, 20), std::string(20, ' '));
    EXPECT_EQ(cells(s.model, 3, 10, 20), std::string(20, ' '));
}

TEST(Windows, StackMoveTitleBoxScrollResizeAndDelete) {
    Screen s({
        "10 PRINT @(-30),",
        "20 WMAKE \"A\",1,1,6,20,1,S",
        "30 WSHOW \"A\",S",
        "40 WATSAY \"A\",0,0,\"AAAA\",0,S",
        "50 WATSAY \"A\",3,0,\"LAST\",0,S",
        "60 WMAKE \"B\",3,10,6,20,5,S",
        "70 WSHOW \"B\",S",
        "80 WATSAY \"B\",0,0,\"BBBB\",0,S",
        "90 WTITLE \"B\",\"TT\",0,S",
        "100 WTOP \"A\",S",
        "110 WMOVE \"A\",12,40,S",
        "120 WSHOW \"A\",S",
        "130 WSCROLLUP 1,S",
        "140 BOX 2,2,3,10,S",
        "150 WRESIZE \"B\",14,0,5,12,S",
        "160 WHIDE \"A\",S",
        "170 WDELETE \"A\",S",
        "190 PRINT \"DONE\"",
    });
    ASSERT_TRUE(s.ran) << s.k.s().screen_text();
    const e2e::AnsiScreen& m = s.model;
    // B after the resize: outer rows 14-18, columns 0-11, border and shadow (down and right).
    EXPECT_EQ(cells(m, 14, 0, 11), "lqqqTTqqqqk") << "B's top border with its centred title";
    EXPECT_EQ(cells(m, 15, 0, 11), "xBBBBDONE x") << "DONE went into B, the current window";
    EXPECT_EQ(cells(m, 17, 0, 11), "mqqqqqqqqqj");
    EXPECT_EQ(cells(m, 17, 11, 1), " ") << "the shadow column";
    // B's old place is blank again, A is gone.
    EXPECT_EQ(cells(m, 3, 10, 20), std::string(20, ' '));
    EXPECT_EQ(cells(m, 12, 40, 20), std::string(20, ' ')) << "A deleted";
    EXPECT_NE(s.since_run().find("\x1b[13;41H\x1b(0lqqq"), std::string::npos) << "A drawn at its new place";
}

// Statuses printed between brackets; the session must still answer afterwards.
void run_status_cases(const std::vector<Case>& cases, const Env& env = {}) {
    e2e::run_cases_fresh(cases, e2e::FreshSessions{env, true});
}

std::string bytes(const std::vector<int>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::string("CHR$(") + std::to_string(v[i]) + ")";
    return s;
}

TEST(Windows, BadCallsGiveTheirStatusesAndErrors) {
    std::vector<int> seventeen = {0, 0, 5, 5, 0, 17};
    for (int i = 0; i < 17; ++i) seventeen.push_back(1);
    run_status_cases({
        {{"5 DIM P$(40)", "10 P$=" + bytes({0, 0, 5, 5, 0}), "20 WCREATE \"A\",P$,S", "30 PRINT \"[\";S;\"]\"", "RUN"}, "[ 8 ]",
         "a parameter text of 5 bytes"},
        {{"5 DIM P$(40)", "10 P$=" + bytes({0, 0, 5, 5, 0, 2, 1}), "20 WCREATE \"A\",P$,S", "30 PRINT \"[\";S;\"]\"", "RUN"}, "[ 8 ]",
         "two colour values announced, one given"},
        {{"5 DIM P$(40)", "10 P$=" + bytes(seventeen), "20 WCREATE \"A\",P$,S", "30 PRINT \"[\";S;\"]\"", "RUN"}, "[ 5 ]",
         "17 colour values"},
        {{"5 DIM P$(40)", "10 P$=" + bytes({0, 0, 5, 5, 0, 1, 0}), "20 WCREATE \"A\",P$,S", "30 PRINT \"[\";S;\"]\"", "RUN"}, "[ 5 ]",
         "a colour value 0 stands for 255, which the colour map refuses"},
        {{"5 DIM P$(40)", "10 P$=" + bytes({0, 0, 5, 5, 0, 2, 2, 1}), "20 WCREATE \"A\",P$,S", "30 WCREATE \"a\",P$,T",
          "40 PRINT \"[\";S;T;\"]\"", "RUN"}, "[ 0  2 ]", "a name already taken, in any letter case"},
        {{"10 WMAKE \"D\",1,1,3,10,0,S", "20 WSHOW \"D\",S", "30 WDELETE \"D\",T", "40 WHIDE \"D\",U",
          "50 WDELETE \"D\",V", "60 PRINT \"[\";T;U;V;\"]\"", "RUN"}, "[ 4  0  0 ]",
         "a shown window is not deleted; hidden it is"},
        {{"10 WMAKE \"H\",1,1,3,10,0,S", "20 WTOP \"H\",T", "30 PRINT \"[\";T;SYS(168);SYS(50);\"]\"", "RUN"},
         "[ 3 -4  1 ]", "WTOP of a hidden window; SYS 168 the manager's last error, SYS 50 the named windows"},
        {{"10 WSHOW \"NOPE\",S", "20 WDELETE \"NOPE\",T", "30 PRINT \"[\";S;T;\"]\"", "RUN"}, "[ 1  1 ]",
         "an unknown window"},
        {{"10 WMAKE \"BIG\",0,0,30,10,0,S", "20 PRINT \"[\";S;\"]\"", "RUN"}, "[ 5 ]", "larger than the screen"},
        {{"10 WMAKE \"M\",20,70,6,20,1,S", "20 PRINT \"[\";S;\"]\"", "RUN"}, "[ 5 ]",
         "the window would leave the screen"},
        {{"10 WMAKE \"Z\",2147483647,-2147483647,5,5,0,S", "20 WMAKE \"Y\",1,1,3,3,5,T",
          "30 WMOVE \"Y\",-2147483647,2147483647,U", "40 WRESIZE \"Y\",1,1,-2147483647,2147483647,V",
          "50 PRINT \"[\";S;T;U;V;\"]\"", "RUN"}, "[ 5  0  5  5 ]", "positions and sizes at the limits of a number"},
        {{"10 WMAKE \"Q\",4294967297,1,3,3,0,S", "20 WMAKE \"R\",1,1,3,4294967299,0,T", "30 PRINT \"[\";S;T;\"]\"",
          "RUN"}, "[ 5  5 ]", "a row or size beyond 32 bits is off the screen, not its low word"},
        {{"10 WMAKE \"LONGWINDOWNAME1\",1,1,3,3,0,S", "20 WSHOW \"longwindown\",T", "25 WHIDE \"LONGWINDOW\",U", "30 PRINT \"[\";S;T;\"]\"", "RUN"},
         "[ 0  0 ]", "names compare on their first 10 characters, in any case"},
        {{"10 WDELETE \"NOPE\"", "RUN"}, "ERROR 37 - ", "a failing call without its status argument"},
        {{"10 $CALL S,\"WINDOWS\",78", "RUN"}, "ERROR 9054 - ", "a function number past the package"},
        {{"10 WMINIMISENOTSUPPORTED", "RUN"}, "ERROR 9054 - ", "the function that is not supported"},
        {{"10 MESSAGEBOX \"T\",\"X\",1,S", "20 HOTSPOT 1,1,1,1,1,\"A\",1,\"B\",T", "30 SETGUIOPT 1,\"X\",U",
          "40 PRINT \"[\";S;T;U;\"]\"", "RUN"}, "[ 5  12  12 ]",
         "no graphical client: a message box is not available, client operations answer 12"},
    });
}

TEST(Windows, TheWindowAreaAndTheNamedTableRunOut) {
    const std::vector<std::string> make_all = {
        "5 DIM N$(10)", "10 K=0", "20 FOR I=0 TO 10", "30 FOR J=0 TO 10", "40 N$=\"W\",CHR$(65+I),CHR$(65+J)",
        "50 WMAKE N$,0,0,1,1,0,S", "60 K=K+1", "70 IF S<>0 THEN GOTO 100", "80 NEXT J", "90 NEXT I",
        "100 PRINT \"[\";K;S;\"]\"", "RUN"};
    run_status_cases({{make_all, "[ 121  9 ]", "the 121st named window: the table is full"}},
                     {{"BBWINDOWS", "131072"}});
    run_status_cases({{make_all, " 6 ]", "with the default window area it is full first"}});
}

TEST(Windows, WhileWindowsAreOffOnlyStartOnAndOffRun) {
    run_status_cases({
        {{"10 WSHOW \"X\",S", "20 WON T", "30 PRINT \"[\";S;T;\"]\"", "RUN"}, "[-1  0 ]",
         "windows off at start-up: a window function stores -1, WON runs"},
    }, {{"BBWINDOWS", "N"}});
    run_status_cases({
        {{"10 WOFF S", "20 WMAKE \"X\",1,1,3,3,0,T", "30 WON U", "40 WMAKE \"X\",1,1,3,3,0,V",
          "50 PRINT \"[\";S;T;U;V;\"]\"", "RUN"}, "[ 0 -1  0  0 ]", "WOFF gates, WON opens again"},
    });
}

TEST(Windows, TheBaseWindowFollowsTheWidthSwitch) {
    run_status_cases({
        {{"10 PRINT @(-132),", "20 WMAKE \"W\",2,100,5,20,1,S", "30 PRINT @(-80),", "40 WMAKE \"V\",2,100,5,20,1,T",
          "50 PRINT \"[\";S;T;\"]\"", "RUN"}, "[ 0  5 ]", "column 100 is on a 132-column screen, not on an 80-column one"},
    });
}

}  // namespace

// A window the program named "DEBUG" shows the debugger's stops: at a break
// point it is cleared, shown and written into; CON hides it and the program's
// own output goes on in the base window.
TEST(Windows, TheDebugWindowShowsTheStops) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"5 PRINT @(-30),", "10 WMAKE \"DEBUG\",12,0,6,40,1,S", "20 WSHOW \"DEBUG\",S",
             "30 WATSAY \"DEBUG\",0,0,\"OLD TEXT\",0,S", "40 WHIDE \"DEBUG\",S", "50 PRINT \"BEFORE\"",
             "60 PRINT \"AFTER\"", "70 PRINT \"DONE\""});
    k.line("$B 60");
    k.s().take_text();
    const size_t from = k.s().raw_output().size();
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("Break Point at 60")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    e2e::AnsiScreen stopped;
    stopped.feed(k.s().raw_output().substr(from));
    int at = -1;
    for (int r = 0; r < 24; ++r)
        if (stopped.row(r).find("Break Point at 60") != std::string::npos) at = r;
    EXPECT_GE(at, 13) << "inside the window's border\n" << stopped.text();
    EXPECT_LE(at, 16) << stopped.text();
    EXPECT_EQ(stopped.text().find("OLD TEXT"), std::string::npos) << "the window was cleared\n" << stopped.text();
    EXPECT_NE(stopped.row(12).find("lqqq"), std::string::npos) << stopped.text();
    k.s().type_line("CON");
    ASSERT_TRUE(k.s().wait_for("DONE")) << k.s().screen_text();
    e2e::AnsiScreen after;
    after.feed(k.s().raw_output().substr(from));
    EXPECT_EQ(after.row(12).find("lqqq"), std::string::npos) << "the window is hidden\n" << after.text();
    EXPECT_NE(after.text().find("AFTER"), std::string::npos) << after.text();
}

// While PRINT output goes to the printer, what a program writes into a window
// goes to its cells as it is, also where another window covers them; after
// redirection ends the covered window stays hidden under the other.
TEST(Windows, PrintRedirectionPassesWindowOutputThrough) {
    Screen s({"5 PRINT @(-30),", "10 WMAKE \"A\",2,0,5,40,0,S", "20 WMAKE \"B\",2,0,5,40,0,S", "30 WSHOW \"A\",S",
              "40 WSHOW \"B\",S", "50 WATSAY \"A\",1,1,\"COVERED\",0,S", "60 PRINT @(-18,102);",
              "70 WATSAY \"A\",2,1,\"UNDERNEATH\",0,S", "80 PRINT @(-18,-102);", "90 WATSAY \"A\",3,1,\"HIDDEN\",0,S",
              "100 PRINT \"DONE\""});
    ASSERT_TRUE(s.ran) << s.k.s().screen_text();
    const std::string run = s.since_run();
    EXPECT_EQ(run.find("COVERED"), std::string::npos) << "a covered window's text is not sent";
    EXPECT_NE(run.find("UNDERNEATH"), std::string::npos) << "redirected: sent to its cells unchecked";
    EXPECT_EQ(run.find("HIDDEN"), std::string::npos) << "covered again once redirection ends";
}
