// INPUT and the line editor on a pseudo-terminal: programs that ask, answers
// typed with the keys as xterm sends them (arrows, Home, End, Backspace,
// Delete, Insert, function keys, stray escape sequences), bad answers, several
// items on a line, timed input, answers from a command file and the recall line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm_session.h"

namespace {

using e2e::Kelm;

const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kHome = "\x1b[H", kEnd = "\x1b[F", kDelete = "\x1b[3~",
                  kInsert = "\x1b[2~", kHomeApp = "\x1bOH", kEndApp = "\x1bOF", kBackspace = "\x7f";

struct Answers {
    std::vector<std::string> program;   // the program's lines
    std::string typed;                  // typed once the program runs
    std::string expected;               // must appear after RUN
    const char* why;
};

// Each row: the program entered in a fresh session, RUN, the keys typed once
// it asks (every program here shows a "?"); once the prompt is back, what came
// after RUN must hold the expected text.
void run_answers(const std::vector<Answers>& rows, const e2e::Env& env = {}) {
    for (const Answers& r : rows) {
        Kelm k(env);
        ASSERT_TRUE(k.ready()) << r.why << "\n" << k.s().screen_text();
        k.lines(r.program);
        k.s().take_text();
        k.s().type_line("RUN");
        EXPECT_TRUE(k.s().wait_for("?", 5000)) << r.why << ": the program asks\n" << k.s().screen_text();
        k.s().write(r.typed);
        EXPECT_TRUE(k.s().wait_for("\n* ", 5000)) << r.why << ": back at the prompt\n" << k.s().screen_text();
        const std::string run = e2e::after(k.s().screen_text(), "* RUN\n");
        EXPECT_NE(run.find(r.expected), std::string::npos) << r.why << "\n--- after RUN:\n" << run;
    }
}

const std::vector<std::string> kEcho = {"10 DIM X$(40)", "20 INPUT X$", "30 PRINT \"[\";X$;\"]\""};

}  // namespace

TEST(Input, ProgramsAskAndPrintTheAnswers) {
    run_answers({
        {{"10 DIM X$(20)", "20 INPUT \"Name? \",X$", "30 PRINT \"Hello \";X$"}, "Bob\r", "Name? Bob\nHello Bob\n",
         "a prompt text and a string answer"},
        {{"10 INPUT A,B", "20 PRINT A+B"}, "12, 34\r", " ? 12, 34\n 46 \n", "two numbers on one line"},
        {{"10 INPUT A,B", "20 PRINT A+B"}, "12\r30\r", " ? 12\n ? 30\n 42 \n", "the continuation prompt"},
        {{"10 INPUT A", "20 PRINT A*2"}, "-7x\r21\r", " ? -7x\n?21\n 42 \n", "a bad number: the retry mark, asked again"},
        {{"10 DIM X$(9),Y$(9)", "20 INPUT X$,Y$", "30 PRINT X$;\"|\";Y$"}, "\"A,B\",C\r", "A,B|C\n",
         "a quoted answer keeps its comma"},
        {{"10 INPUT A;", "20 PRINT \" <-\""}, "5\r", " ? 5 <-\n", "a \";\" keeps the row"},
    });
}

TEST(Input, EditingKeysAsXtermSendsThem) {
    run_answers({
        {kEcho, "ABC" + kLeft + kLeft + "X" + kEnd + "\r", "[AXC]", "arrows move, a typed key replaces"},
        {kEcho, "ABC" + kHome + kInsert + "X" + kEnd + "\r", "[XABC]", "Home, Insert, End"},
        {kEcho, "ABC" + kHomeApp + "Z" + kEndApp + "\r", "[ZBC]", "Home and End in application mode"},
        {kEcho, "ABCD" + kBackspace + kBackspace + "\r", "[AB]", "Backspace"},
        {kEcho, "ABCD" + kLeft + kLeft + kDelete + kEnd + "\r", "[ABD]", "Delete takes the key under the cursor"},
        {kEcho, "ABCD" + kLeft + kLeft + "\r", "[AB]", "Return keeps what is before the cursor"},
        {kEcho, "AB" + kRight + "C\r", "[AB C]", "right at the end adds a blank"},
        {kEcho, "one two\x02\x02" "O\x01\r", "[One two]", "Ctrl-B word left, Ctrl-A to the end"},
        {kEcho, "abc\x15xyz\r", "[xyz]", "Ctrl-U clears the line"},
    });
}

TEST(Input, FunctionKeysAndStrayEscapes) {
    const std::vector<std::string> two = {"10 DIM X$(9),Y$(9)", "20 INPUT X$", "30 INPUT Y$",
                                          "40 PRINT \"[\";X$;\"][\";Y$;\"]\""};
    // With BBCHAR=FKT a function key ends the line; its key code is the prefix 30
    // and the key's letter, which stays for the next read (F1 q, F5 u, F12 |).
    run_answers({{two, "AB\x1bOP" "C\r", "[AB][qC]", "F1"},
                 {two, "AB\x1b[15~\r", "[AB][u]", "F5"},
                 {two, "AB\x1b[24~\r", "[AB][|]", "F12"}},
                {{"BBCHAR", "FKT"}});
    run_answers({
        {kEcho, "AB\x1b[1;5AC\r", "[ABC]", "a whole sequence the definition does not name is dropped"},
        {kEcho, "AB\x1b", "\nIKEY at 20", "a lone ESC interrupts after the short wait"},
        {kEcho, "AB\x1b[", "\nIKEY at 20", "a sequence that breaks off does not hang"},
    });
}

TEST(Input, TimedInput) {
    run_answers({
        {{"10 TINPUT 10,A", "20 PRINT \"TIMED OUT\";SYS(22)"}, "", "TIMED OUT 0 \n",
         "no answer within the time: on at the next line"},
        {{"10 TINPUT 0,A", "20 PRINT \"NEXT\""}, "", "NEXT\n", "TIM=0 does not wait"},
        {{"10 TINPUT 100,A", "20 PRINT A", "30 IF SYS(22)>0 THEN PRINT \"TIME LEFT\""}, "7\r", " 7 \nTIME LEFT\n",
         "an answer in time; time was left"},
    });
    run_answers({{{"10 INPUT A", "20 PRINT \"NOT HERE\""}, "", "ERROR 9185 - ", "BBTIMEOUT: the input time-out is an error"}},
                {{"BBTIMEOUT", "1"}});
}

TEST(Input, AnswersFromACommandFile) {
    Kelm k({}, {}, {}, "* ",
           {{"cmds.txt", "10 DIM X$(9)\n20 INPUT \"Who? \",X$\n30 INPUT A\n40 PRINT X$;A*2\nRUN\nBob\n21\n"}});
    ASSERT_TRUE(k.ready());
    k.s().type_line("@cmds.txt");
    EXPECT_TRUE(k.s().wait_for("Who? Bob\n ? 21\nBob 42 \n")) << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for("* "));
    // At the end of the file the keyboard answers.
    k.file("short.txt", "RUN\nAnn\n");
    k.s().type_line("@short.txt");
    EXPECT_TRUE(k.s().wait_for("Who? Ann\n ? ")) << k.s().screen_text();
    k.s().type_line("5");
    EXPECT_TRUE(k.s().wait_for("Ann 10 \n")) << k.s().screen_text();
}

TEST(Input, TheListedLineComesBackForEditing) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 PRINT \"ONE\"", "20 PRINT \"TWO\""});
    k.line("LIST 10");
    // ".M" brings the last listed line into the editor; End, then more text.
    k.s().take_text();
    k.s().type_line(".M");
    k.s().write(kEnd + ";\"+\"\r");
    ASSERT_TRUE(k.s().wait_for("* "));
    EXPECT_NE(k.line("LIST 10").find("00010 PRINT \"ONE\";\"+\""), std::string::npos) << k.s().screen_text();
    EXPECT_NE(k.line("RUN").find("ONE+\nTWO\n"), std::string::npos) << k.s().screen_text();
}

TEST(Input, FileChannelLines) {
    struct Row {
        std::vector<std::string> program;
        std::string data;       // the file DATA
        std::string expected;   // after RUN
        const char* why;
    } rows[] = {
        {{"10 DIM X$(20),Y$(20)", "20 OPEN FILE(1,3)\"DATA\"", "30 INPUT FILE(1),A,B", "40 PRINT GPOS(1)",
          "50 INPUT FILE(1),X$", "60 INPUT FILE(1),X$,Y$", "70 PRINT A+B;X$;\"|\";Y$", "RUN"},
         "12,34\nBob\n\"A,B\",C\n", " 6 \n 46 A,B|C\n", "numbers, a quoted item; the position after the lines read"},
        {{"10 OPEN FILE(1,3)\"DATA\"", "20 INPUT FILE(1),A", "RUN"}, "-7x\n", "ERROR 46 - ",
         "a bad number from a file is an error, no retry"},
        {{"10 OPEN FILE(1,3)\"DATA\"", "20 INPUT FILE(1),A,B", "30 PRINT \"B\";B", "40 INPUT FILE(1),A", "RUN"}, "5\n",
         "B 0 \n\nERROR 15 - ", "no digit before the end: the next line; then at the end, error 15"},
        {{"10 OPEN FILE(1,1)\"OUT\"", "20 INPUT FILE(1),A", "RUN"}, "", "ERROR 47 - ", "a channel open for output"},
    };
    for (const Row& r : rows) {
        Kelm k({}, {}, {}, "* ", {{"DATA", r.data}});
        ASSERT_TRUE(k.ready());
        for (size_t i = 0; i + 1 < r.program.size(); ++i) k.line(r.program[i]);
        const std::string out = k.line(r.program.back());
        EXPECT_NE(out.find(r.expected), std::string::npos) << r.why << "\n--- output:\n" << out;
    }
}

// A program stopped with its own input limits (a field of 3 with auto-end) and
// escapes masked: the command level reads with its own limits, and CON gives
// the program back both - its INPUT ends after three characters and an ESC
// typed into it does not interrupt.
TEST(Input, ContinueGivesTheProgramItsInputStateBack) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"5 DIM A$(10)", "10 PRINT @(-10,-3);", "15 STMA 6,5", "20 STOP", "30 INPUT A$", "40 PRINT \"[\";A$;\"]\"",
             "50 STMA 7,5", "60 END"});
    EXPECT_NE(k.line("RUN").find("20"), std::string::npos) << k.s().screen_text();
    EXPECT_NE(k.line("PRINT 123456").find("123456"), std::string::npos) << "the command level's own limits";
    k.s().take_text();
    k.s().type_line("CON");
    k.s().settle();
    k.s().write("\x1b");
    k.s().write("ABC");
    EXPECT_TRUE(k.s().wait_for("[ABC]")) << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
}
