// The command loop of kelm on a pseudo-terminal: the banner and the prompt rules,
// command files ("@") echoed and nested up to 10, operating-system command lines,
// and bad input (line numbers out of range, over-long labels and lines, files that
// cannot be opened, control characters), after each of which the loop goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "test_files.h"

namespace {

using e2e::run_screen_cases;

// These tests read kelm's start themselves: the session does not wait for the
// prompt, which is "* " for the lines typed after it.
struct Kelm : e2e::Kelm {
    explicit Kelm(const e2e::Env& extra = {}, const std::vector<std::string>& args = {}, const e2e::Files& files = {})
        : e2e::Kelm(extra, args, {}, "", files) {
        set_prompt("* ");
    }
};

}  // namespace

TEST(CommandLoop, BannerAndPrompt) {
    Kelm k;
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    std::string text = k.s().screen_text();
    // Centred in 64 columns: (64 - 17) / 2 and (64 - 27) / 2 leading blanks.
    EXPECT_NE(text.find("\n" + std::string(23, ' ') + "Kelm Rev 5.30.00 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + std::string(18, ' ') + "Enter  ?  for On-line Help \n\n"), std::string::npos) << text;
}

TEST(CommandLoop, PromptVariables) {
    struct Case {
        const char* value;
        const char* shown;
        const char* why;
    } cases[] = {
        {"_OK_", " OK ", "an underscore at either end is shown as a blank"},
        {"READY>", "READY>", "any other text as it stands"},
    };
    for (const auto& c : cases) {
        Kelm k(e2e::Env{{"BBPROMPT", c.value}});
        EXPECT_TRUE(k.s().wait_for(std::string("\n\n") + c.shown)) << c.why << "\n" << k.s().screen_text();
    }
}

TEST(CommandLoop, OperatingSystemCommand) {
    Kelm k;
    ASSERT_TRUE(k.s().wait_for("* "));
    k.s().type_line("^echo hi there");
    EXPECT_TRUE(k.s().wait_for("hi there\n")) << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for("* "));
    k.s().type_line("  !echo bang");   // no program "cli": the rest runs as a command
    EXPECT_TRUE(k.s().wait_for("bang\n")) << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for("* "));
}

// A damaged BBOSCALLS file is reported invalid at start-up and every
// operating-system command is then refused, never run unrestricted.
TEST(CommandLoop, OscallsFileThatCannotBeLoadedRefusesCommands) {
    Kelm k(e2e::Env{{"BBOSCALLS", "oscalls"}}, {}, e2e::Files{{"oscalls", "+echo\n*rm\n"}});
    EXPECT_TRUE(k.s().wait_for("WARNING: OSCALLS file is invalid")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    k.s().type_line("^echo should not run");
    EXPECT_TRUE(k.s().wait_for("BBOSCALLS disallowed this statement")) << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for("* "));
    const std::string screen = k.s().screen_text();
    EXPECT_EQ(screen.find("should not run"), screen.rfind("should not run")) << "only the typed line: " << screen;
}

TEST(CommandLoop, CommandFilesAreEchoedAndNested) {
    Kelm k;
    k.file("outer.txt", "^echo one\n@inner.txt\n^echo three\n");
    k.file("inner.txt", "^echo two\n");
    ASSERT_TRUE(k.s().wait_for("* "));
    k.s().type_line("@outer.txt");
    for (const char* t : {"^echo one\n", "one\n", "^echo two\n", "two\n", "^echo three\n", "three\n"})
        EXPECT_TRUE(k.s().wait_for(t)) << t << "\n" << k.s().screen_text();
    // The end of the last file returns to the keyboard.
    ASSERT_TRUE(k.s().wait_for("* "));
    k.s().type_line("^echo keyboard");
    EXPECT_TRUE(k.s().wait_for("keyboard\n")) << k.s().screen_text();
}

TEST(CommandLoop, TenCommandFilesDeep) {
    Kelm k;
    // f1 opens f2 ... f10 opens f11: with ten open the eleventh is not opened.
    for (int i = 1; i <= 11; i++)
        k.file("f" + std::to_string(i) + ".txt",
               "^echo in" + std::to_string(i) + "\n" + (i < 11 ? "@f" + std::to_string(i + 1) + ".txt\n" : ""));
    ASSERT_TRUE(k.s().wait_for("* "));
    k.s().type_line("@f1.txt");
    for (int i = 1; i <= 10; i++)
        EXPECT_TRUE(k.s().wait_for("\nin" + std::to_string(i) + "\n")) << i << "\n" << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for("@f11.txt\n"));
    EXPECT_TRUE(k.s().wait_for("ERROR ")) << "the eleventh is translated as a statement";
    ASSERT_TRUE(k.s().wait_for("* "));
    EXPECT_EQ(k.s().screen_text().find("in11"), std::string::npos) << k.s().screen_text();
    k.s().type_line("^echo still here");
    EXPECT_TRUE(k.s().wait_for("still here\n"));
}

TEST(CommandLoop, BadInputIsReportedAndTheLoopGoesOn) {
    Kelm k;
    k.file("long.txt", "^echo " + std::string(300, 'b') + "\n^echo after\n");
    ASSERT_TRUE(k.s().wait_for("* "));
    run_screen_cases(k, {
        {{"131072 PRINT 1"}, "ERROR 5 - ", "a line number above 131071"},
        {{"0 PRINT 1"}, "ERROR 5 - ", "line number 0"},
        {{"@" + std::string(65, 'L') + " PRINT 1"}, "ERROR 2 - ", "a label of 65 characters"},
        {{"@nosuchfile.txt"}, "ERROR ", "a command file that cannot be opened is translated"},
        {{"@long.txt"}, "Line too long :-", "an over-long line of a command file"},
    });
    EXPECT_TRUE(k.s().wait_for("\nafter\n")) << "the rest of the long line is not run as a command";
    EXPECT_EQ(k.s().screen_text().find(std::string(257, 'b')), std::string::npos);
    ASSERT_TRUE(k.s().wait_for("* "));

    // A typed line is cut at 256 characters.
    k.s().take_text();
    k.s().type_line("^echo " + std::string(300, 'c'));
    EXPECT_TRUE(k.s().wait_for(std::string(250, 'c') + "\n")) << k.s().screen_text();
    EXPECT_EQ(k.s().screen_text().find(std::string(251, 'c') + "\n"), std::string::npos) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* "));

    // Control characters are not typed into the line.
    k.s().take_text();
    k.s().write("\x01\x02\x05\x06\x0b\r");
    EXPECT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    k.s().type_line("^echo alive");
    EXPECT_TRUE(k.s().wait_for("alive\n"));
}

TEST(CommandLoop, FailedLineIsOfferedAgain) {
    Kelm k;
    ASSERT_TRUE(k.s().wait_for("* "));
    k.s().type_line("131072 PRINT 1");
    ASSERT_TRUE(k.s().wait_for("ERROR 5 - "));
    ASSERT_TRUE(k.s().wait_for("* "));
    // The failed line is the default text of the next input.
    EXPECT_TRUE(k.s().wait_for("131072 PRINT 1")) << k.s().screen_text();
    // Typing overwrites it from the start; Return cuts the rest.
    k.s().type_line("^echo new");
    EXPECT_TRUE(k.s().wait_for("\nnew\n")) << k.s().screen_text();
}

TEST(CommandLoop, PipedInputGoesOnAfterAFailedLine) {
    // Without a terminal nothing is offered again: each line is read as it is.
    const e2e::PipedRun run = e2e::run_piped("PRINT 1+\nPRINT \"NEXT\"\nBYE\n");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("NEXT\r\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Terminating."), std::string::npos) << "BYE is read: " << run.output;
    EXPECT_EQ(run.output.find("1+PRINT"), std::string::npos) << run.output;
}

TEST(CommandLoop, StartArgumentCommandFile) {
    // "kelm @file" runs the file's lines without the banner, then the keyboard.
    Kelm k({}, {"@start.txt"}, {{"start.txt", "^echo from start\n"}});
    EXPECT_TRUE(k.s().wait_for("from start\n")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* "));
    EXPECT_EQ(k.s().screen_text().find("Kelm Rev"), std::string::npos);
}

TEST(CommandLoop, PoolTooSmallForTheProgramGivesError14) {
    // The smallest pool holds only part of a program of 400 long lines: storing
    // the rest fails with error 14, the process stays up and the loop goes on.
    std::string lines;
    for (int n = 1; n <= 400; n++) lines += std::to_string(n) + " REM " + std::string(200, 'x') + "\n";
    lines += "^echo done\n";
    Kelm k({{"BBMEMPOOL", "104448"}}, {}, {{"big.txt", lines}});
    ASSERT_TRUE(k.s().wait_for("* "));
    k.s().type_line("@big.txt");
    EXPECT_TRUE(k.s().wait_for("Not enough memory", 60000)) << k.s().screen_text().substr(0, 2000);
    ASSERT_TRUE(k.s().wait_for("* ", 60000));
    k.s().type_line("^echo alive");
    EXPECT_TRUE(k.s().wait_for("\nalive\n", 60000));
    EXPECT_TRUE(k.s().running());
}

TEST(CommandLoop, UnnumberedLinesRunNumberedLinesAreStored) {
    Kelm k;
    ASSERT_TRUE(k.s().wait_for("* "));
    k.s().type_line("PRINT 2+3");
    EXPECT_TRUE(k.s().wait_for("\n 5 \n")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* "));
    for (const char* l : {"20 PRINT \"B\"", "10 PRINT \"A\"", "15 PRINT \"between\""}) {
        k.s().take_text();
        k.s().type_line(l);
        ASSERT_TRUE(k.s().wait_for("* ")) << l;
        EXPECT_EQ(k.s().take_text().find("\nA\n"), std::string::npos) << "a numbered line does not run";
    }
    k.s().type_line("15 PRINT \"C\"");   // replaces 15
    ASSERT_TRUE(k.s().wait_for("* "));
    k.s().take_text();
    k.s().type_line("RUN");
    EXPECT_TRUE(k.s().wait_for("\nA\nC\nB\n")) << k.s().screen_text();
}

TEST(CommandLoop, EnterLoadsSourceText) {
    Kelm k({}, {},
           {{"src.txt", "10 PRINT \"one\"\n20 PRINT (\n30 PRINT \"three\"\n"},
            {"cmd.txt", "PRINT \"X\"\nPRINT \"Y\"\n"}});
    ASSERT_TRUE(k.s().wait_for("* "));
    k.s().type_line("ENTER \"src.txt\"");
    // The bad line is shown with its message; loading goes on.
    EXPECT_TRUE(k.s().wait_for("\n20 PRINT (\nERROR 29 - ")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* "));
    k.s().take_text();
    k.s().type_line("RUN");
    EXPECT_TRUE(k.s().wait_for("\none\nthree\n")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* "));
    // Lines of a command file are echoed, then run.
    k.s().take_text();
    k.s().type_line("@cmd.txt");
    EXPECT_TRUE(k.s().wait_for("PRINT \"X\"\nX\n")) << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for("PRINT \"Y\"\nY\n")) << k.s().screen_text();
}

TEST(CommandLoop, LinesAreKeptInNumberOrder) {
    Kelm k;
    ASSERT_TRUE(k.s().wait_for("* "));
    for (const char* l : {"20 PRINT 2", "10 GOTO @FIN", "15 PRINT 15", "@FIN PRINT 9", "70000 PRINT 7",
                          "15 PRINT 16\\PRINT 17"}) {
        k.s().type_line(l);
        ASSERT_TRUE(k.s().wait_for("* ")) << l;
    }
    k.s().take_text();
    k.s().type_line("LIST");
    // In number order; the label line where it was typed (after the lines then
    // present); 15 replaced with its continuation.
    EXPECT_TRUE(k.s().wait_for("\n00010 GOTO @FIN\n00015 PRINT 16 \\ PRINT 17\n00020 PRINT 2\n @FIN PRINT 9\n"
                               "70000 PRINT 7\n"))
        << k.s().screen_text();
}

// Types each line and waits for the prompt after it.
static void type_all(e2e::PtySession& s, std::initializer_list<const char*> lines) {
    for (const char* l : lines) {
        s.type_line(l);
        ASSERT_TRUE(s.wait_for("* ")) << l << "\n" << s.screen_text();
    }
}

TEST(CommandLoop, LineNumberFormsListWithoutChangingTheProgram) {
    Kelm k;
    ASSERT_TRUE(k.s().wait_for("* "));
    type_all(k.s(), {"10 PRINT 1", "20 PRINT 2\\PRINT 22", "30 PRINT 3"});
    run_screen_cases(k, {
        {{"20"}, "20\n00020 PRINT 2 \\ PRINT 22\n* ", "n lists line n with its continuations"},
        {{"10, 20"}, "10, 20\n00010 PRINT 1\n00020 PRINT 2 \\ PRINT 22\n* ", "n, m lists the lines n to m"},
        {{"15, 100"}, "15, 100\n00020 PRINT 2 \\ PRINT 22\n00030 PRINT 3\n* ", "n and m need not be lines"},
        {{"25"}, "ERROR 13 - ", "n alone must be a line of the program"},
    });
    k.s().take_text();
    k.s().type_line("LIST");
    EXPECT_TRUE(k.s().wait_for("LIST\n00010 PRINT 1\n00020 PRINT 2 \\ PRINT 22\n00030 PRINT 3\n* "))
        << "nothing stored or replaced\n" << k.s().screen_text();
    // After a listing form the next line runs all its statements.
    type_all(k.s(), {"20"});
    k.s().take_text();
    k.s().type_line("A=4\\PRINT A+1");
    EXPECT_TRUE(k.s().wait_for("\n 5 \n")) << k.s().screen_text();
}

TEST(CommandLoop, SuppliedTextIsStoredIntoTheProgram) {
    Kelm k;
    ASSERT_TRUE(k.s().wait_for("* "));
    run_screen_cases(k, {
        {{"$ENTER \"40 PRINT 4\", X"}, "", "a numbered text is stored, nothing runs"},
        {{"PRINT X"}, " 0 \n", "no translation error"},
        {{"$ENTER \"50 PRINT (\", X"}, "", "a malformed text stores nothing"},
        {{"PRINT X"}, " 29 \n", "its translation error is the result"},
        {{"$ENTER \"PRINT 77\", X"}, "", "an unnumbered text continues the last stored line"},
    });
    k.s().take_text();
    k.s().type_line("LIST");
    EXPECT_TRUE(k.s().wait_for("LIST\n00040 PRINT 4 \\ PRINT 77\n* ")) << k.s().screen_text();
    // DENTER is the opcode of $ENTER, not a statement word: here it is a variable.
    k.s().type_line("DENTER \"60 PRINT 6\"");
    EXPECT_TRUE(k.s().wait_for("ERROR 2 - ")) << k.s().screen_text();
}

TEST(CommandLoop, BangAndQueryLinesRunTheProgramCli) {
    Kelm k;
    ASSERT_TRUE(k.s().wait_for("* "));
    // Without a program "cli", "?" shows the short help text of the message file:
    // the first commands and the terminal definition's interrupt key.
    k.s().take_text();
    k.s().type_line("? help");
    ASSERT_TRUE(k.s().wait_for("stops a running program.\n* ")) << k.s().screen_text();
    const std::string help = e2e::after(k.s().screen_text(), "? help\n");
    for (const char* word : {"\n  LIST ", "\n  RUN ", "\n  SAVE ", "\n  LOAD ", "\n  BYE ", "REPLACE", "(ESC)"})
        EXPECT_NE(help.find(word), std::string::npos) << word << "\n" << help;
    EXPECT_EQ(help.find("cannot be opened"), std::string::npos) << help;
    type_all(k.s(), {"10 PRINT \"cli ran\"", "SAVE \"cli\"", "NEW"});
    struct Case {
        const char* line;
        const char* why;
    } cases[] = {
        {"!echo bang", "a \"!\" line runs cli instead of the command"},
        {"  ? help", "a \"?\" line runs cli"},
    };
    for (const auto& c : cases) {
        k.s().take_text();
        k.s().type_line(c.line);
        EXPECT_TRUE(k.s().wait_for("\ncli ran\n")) << c.why << "\n" << k.s().screen_text();
        ASSERT_TRUE(k.s().wait_for("* ")) << c.why;
        EXPECT_EQ(k.s().take_text().find("bang\n"), std::string::npos) << c.why;
    }
}

TEST(CommandLoop, RecallCommands) {
    Kelm k;
    ASSERT_TRUE(k.s().wait_for("* "));
    run_screen_cases(k, {
        {{"."}, "No line to recall\n", "nothing to recall yet"},
        {{"PRINT ("}, "ERROR 29 - ", "a failed line becomes the recall line"},
        {{"\x15.P"}, ".P\nPRINT (\n* ", "printed"},
        {{".C/(/6*7/"}, ".C/(/6*7/\nPRINT 6*7\n 42 \n", "substituted and run"},
        {{"."}, ".\nPRINT 6*7\n 42 \n", "run again"},
        {{".A +1"}, "PRINT 6*7+1\n* ", "appended, not run"},
        {{"."}, "PRINT 6*7+1\n 43 \n", "the appended line runs"},
        {{".M"}, ".M\n* PRINT 6*7+1", "the next input starts with the recall line"},
        {{""}, "\n 43 \n", "Return takes the whole recalled line"},
        {{".Q"}, "Unknown recall command\n", "an unknown command clears the recall line"},
        {{".P"}, "No line to recall\n", "cleared"},
    });
}

TEST(CommandLoop, RecallNChoosesALineToModify) {
    Kelm k;
    ASSERT_TRUE(k.s().wait_for("* "));
    type_all(k.s(), {"10 PRINT 1", "20 STOP", "30 PRINT 3", "RUN"});
    k.s().type_line(".N");
    ASSERT_TRUE(k.s().wait_for("Modify> ")) << k.s().screen_text();
    k.s().type_line("PRINT 99");
    ASSERT_TRUE(k.s().wait_for("    > ")) << "stepping goes on\n" << k.s().screen_text();
    k.s().type_line("PRINT 100");
    ASSERT_TRUE(k.s().wait_for("    > "));
    k.s().type_line("");   // an empty line ends stepping
    ASSERT_TRUE(k.s().wait_for("* "));
    k.s().take_text();
    k.s().type_line("LIST");
    // The chosen line (where the stopped program goes on) replaced, the next
    // line in behind it; nothing ran.
    EXPECT_TRUE(k.s().wait_for("LIST\n00010 PRINT 1\n00020 STOP\n00030 PRINT 99 \\ PRINT 100\n* "))
        << k.s().screen_text();
}

// The text of the batch report "kelmrep.<job slot>" in a session's directory.
std::string batch_report(const std::string& dir) {
    std::string report;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind("kelmrep.", 0) == 0) report = e2e::read_file(entry.path());
    return report;
}

TEST(CommandLoop, StartCommandFileWritesABatchReport) {
    // "kelm @build.cmd" opens the batch report "kelmrep.<job slot>": a program
    // loaded from source text with a bad line leaves its error block there.
    Kelm k({}, {"@build.cmd"},
           {{"build.cmd", "ENTER \"p1.txt\"\n^echo built\n"}, {"p1.txt", "10 PRINT 1\nPRINT (\n30 PRINT 3\n"}});
    ASSERT_TRUE(k.s().wait_for("\nbuilt\n")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* "));
    const std::string report = batch_report(k.dir());
    struct Case {
        std::string part;
        const char* why;
    } cases[] = {
        {"\f\n\n            Drask - Batch Report                 Page  1\n", "the page header"},
        {"Current Directory....: ", "the header's directory line"},
        {"\n" + std::string(35, '-') + " p1.txt " + std::string(35, '-') + "\n\n", "the program's error heading"},
        {"Physical line number 2\nPRINT (\nERROR 29 - ", "the unnumbered bad line and its message"},
    };
    for (const auto& c : cases) EXPECT_NE(report.find(c.part), std::string::npos) << c.why << "\n" << report;
}

TEST(CommandLoop, BatchReportThatCannotBeOpenedEndsWithStatus1) {
    // A directory where the report belongs (under any job slot kelm may have alone).
    const std::string dir = e2e::make_temp_dir("kelm-brep");
    for (const char* slot : {"-1", "0", "1", "2"}) std::filesystem::create_directory(dir + "/kelmrep." + slot);
    e2e::write_file(dir + "/b.cmd", "PRINT 1\n");
    {
        e2e::Kelm k({}, {"@b.cmd"}, dir, "");
        EXPECT_TRUE(k.s().wait_for("Can't open Batch Report kelmrep for writing")) << k.s().screen_text();
        EXPECT_EQ(k.s().wait_exit(), 1);
    }
    std::filesystem::remove_all(dir);
}

TEST(CommandLoop, BatchReportIsSummedUpBySaveAndClosedByBye) {
    // SAVE writes the program's summary line, BYE the totals and the notice.
    Kelm k({}, {"@build.cmd"},
           {{"build.cmd", "ENTER \"p1.txt\"\nSAVE \"p1\"\nBYE\n"}, {"p1.txt", "10 PRINT 1\n20 PRINT 2\n"}});
    ASSERT_TRUE(k.s().wait_for("Batch report file created is 'kelmrep.")) << k.s().screen_text();
    EXPECT_EQ(k.s().wait_exit(), 0);
    const std::string report = batch_report(k.dir());
    struct Case {
        std::string part;
        const char* why;
    } cases[] = {
        {std::string(24, ' ') + "p1.txt         2          0", "the summary line: name, lines, errors"},
        {"\nTOTALS                       1         2          0", "the totals of one program"},
    };
    for (const auto& c : cases) EXPECT_NE(report.find(c.part), std::string::npos) << c.why << "\n" << report;
    EXPECT_EQ(report.find(std::string(78, '-')), std::string::npos) << "no separator without errors\n" << report;
}

TEST(CommandLoop, BatchReportHoldsTheStructureWarningsOfSave) {
    // With BBVERBOSE, SAVE's structure warnings go to the report as well: the
    // line's text and the message without its " at line".
    Kelm k({{"BBVERBOSE", "Y"}}, {"@build.cmd"},
           {{"build.cmd", "ENTER \"p1.txt\"\nSAVE \"p1\"\nBYE\n"}, {"p1.txt", "10 FOR I=1 TO 2\n20 PRINT I\n"}});
    ASSERT_TRUE(k.s().wait_for("Batch report file created is 'kelmrep.")) << k.s().screen_text();
    EXPECT_EQ(k.s().wait_exit(), 0);
    const std::string report = batch_report(k.dir());
    EXPECT_NE(report.find(std::string(35, '-') + " p1.txt " + std::string(35, '-') + "\n\n00010 FOR I=1 TO 2\n"
                          "FOR without NEXT\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(std::string(24, ' ') + "p1.txt         2          1"), std::string::npos) << report;
}
