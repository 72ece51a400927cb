// The source debugger on a pseudo-terminal: the immediate debug statements and
// their messages, break points, steps and CON, line and trace levels, watch
// points set through the function-key prompts, the paged reports, the dump file
// (owner-only, appended or rewritten, never through a link), and the reports of
// a protected program refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "test_files.h"

namespace {

using e2e::Case;
using e2e::read_file;

const std::string F1 = "\x1bOP", F2 = "\x1bOQ", F3 = "\x1bOR", F4 = "\x1bOS", F10 = "\x1b[21~";

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Types a line and waits for text after it; the screen since the line was typed.
std::string answer(e2e::Kelm& k, const std::string& line, const std::string& expect) {
    k.s().take_text();
    const size_t before = k.s().screen_text().size();
    k.s().type_line(line);
    EXPECT_TRUE(k.s().wait_for(expect)) << "after " << line << "\n--- screen:\n" << k.s().screen_text();
    // What follows (the next menu bar and prompt) comes before the next key.
    k.s().settle(150, 3000);
    return k.s().screen_text().substr(before);
}

// A function key (or other raw keys) and the text it must bring.
void keys(e2e::Kelm& k, const std::string& bytes, const std::string& expect) {
    k.s().take_text();
    k.s().write(bytes);
    EXPECT_TRUE(k.s().wait_for(expect)) << "after a key, waiting for " << expect << "\n--- screen:\n"
                                        << k.s().screen_text();
    k.s().settle(150, 3000);
}

}  // namespace

TEST(Debugger, ImmediateStatements) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    e2e::run_cases(k, {
        {{"$W"}, "\nImmediate Mode.\n", "no program line is current"},
        {{"$E"}, "\nON ERR now suppressed.\n", "the first $E suppresses ON ERR"},
        {{"$E"}, "\nON ERR now active.\n", "the second $E brings it back"},
        {{"$I"}, "\nON IKEY now suppressed.\n", "the same for ON IKEY"},
        {{"$I"}, "\nON IKEY now active.\n", "and back"},
        {{"$N"}, "Must set break point and RUN first.\n", "a step needs a stopped program"},
        {{"$H \"AB\" 2"}, "000001   01000001 01000010    AB\n", "base 2: two bytes a row as binary digits"},
        {{"$H \"AB\""}, "000001   01000001 01000010    AB\n", "the base is kept for later dumps"},
        {{"$H \"AB\" 16"}, "000001   41 42 " + std::string(14 * 3, ' ') + "   AB\n", "hexadecimal, 16 a row"},
        {{"$H \"A\" 10"}, "000001   065 " + std::string(9 * 4, ' ') + "   A\n", "decimal, 10 a row"},
        {{"$H \"A\" 8"}, "000001   101 " + std::string(7 * 4, ' ') + "   A\n", "octal, 8 a row"},
        {{"$H \"A\" 7"}, "000001   101 ", "another base keeps the previous one"},
        {{"$B 99"}, "No line number found.\n", "a break line that does not exist"},
        {{"$Q"}, "\nLPORT   QID    KEY\n", "the ports: none yet"},
        {{"$M 99"}, "Invalid queue id : 99\n", "the report of a queue that does not exist"},
        {{"PRINT 1"}, " 1 \n", "the session goes on"},
    });
}

TEST(Debugger, StatusScreenNamesTheFailingLine) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.type({"10 GOTO @L", "@L PRINT 1", "20 X=1/0", "RUN"});
    const std::string shown = answer(k, "$G", "Last IKEY");
    EXPECT_NE(shown.find("Last line number encountered before error : 20"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Last label encountered before error       : L\n"), std::string::npos) << shown;
}

TEST(Debugger, OnErrSuppressed) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 ON ERR GOTO 30", "20 X=1/0", "25 END", "30 PRINT \"CAUGHT\""});
    e2e::run_cases(k, {
        {{"$E", "RUN"}, "division by zero", "ON ERR suppressed: the error is reported"},
        {{"$E", "RUN"}, "CAUGHT\n", "active again: the error goes to the ON ERR line"},
    });
}

TEST(Debugger, BreakLineInPhysicalLineMode) {
    e2e::Kelm k({{"BBNEWLIST", "Y"}}, {}, {}, "% ");
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.line("10 PRINT 1");
    EXPECT_NE(k.line("$B 10").find("$B not supported in physical line mode.\nUse $DEBUG to set a break point.\n"),
              std::string::npos)
        << k.s().screen_text();
}

TEST(Debugger, BreakStepAndContinue) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 X=1", "20 X=X+1", "30 PRINT \"X IS\";X", "40 GOTO 20"});
    k.line("$B 20");
    std::string out = k.line("RUN");
    EXPECT_NE(out.find("Break Point at 20"), std::string::npos) << out;
    EXPECT_EQ(out.find("X IS"), std::string::npos) << "stopped before line 20 ran\n" << out;
    EXPECT_NE(k.line("$W").find("\nAt line 20"), std::string::npos);
    // One step runs line 20 and stops at the next numbered line.
    out = k.line("$N");
    EXPECT_NE(out.find("Break Point at 30"), std::string::npos) << out;
    // Two steps: line 30 runs, line 40 is shown, the stop is at 20 again.
    out = k.line("$N 2");
    EXPECT_NE(out.find("X IS 2"), std::string::npos) << out;
    EXPECT_NE(out.find("00040 GOTO 00020"), std::string::npos) << out;
    EXPECT_NE(out.find("Break Point at 20"), std::string::npos) << out;
    // CON runs the loop round once more to the break line.
    out = k.line("CON");
    EXPECT_NE(out.find("X IS 3"), std::string::npos) << out;
    EXPECT_NE(out.find("Break Point at 20"), std::string::npos) << out;
    // Without the break line CON runs on; the trace shows each line.
    k.line("$B 0");
    k.line("40 END");
    k.line("$T 2");
    out = k.line("CON");
    EXPECT_NE(out.find("[20] [30] X IS 4"), std::string::npos) << out;
    EXPECT_NE(out.find("[40]"), std::string::npos) << out;
    k.line("$T 3");
    out = k.line("RUN");
    EXPECT_NE(out.find("[10] 00010 LET X=1"), std::string::npos) << "level 3 lists the line\n" << out;
}

TEST(Debugger, TraceActionsStopAtSwapReturnAndChain) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 PRINT \"IN B\"", "20 END", "SAVE \"b\"", "NEW"});
    k.lines({"10 PRINT \"IN A\"", "20 SWAP \"b\"", "30 PRINT \"BACK IN A\"", "35 CHAIN \"b\"", "40 END", "$T 1"});
    k.set_prompt("1* ");
    std::string out = k.line("RUN");
    EXPECT_NE(out.find("IN A\n\nSWAP to prog: b\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("IN B"), std::string::npos) << "stopped before the swapped program ran\n" << out;
    k.set_prompt("* ");
    out = k.line("CON");
    EXPECT_NE(out.find("IN B\n\nRETURN to prog: "), std::string::npos) << out;
    out = k.line("CON");
    EXPECT_NE(out.find("BACK IN A\n\nCHAIN to prog: b\n"), std::string::npos) << out;
    EXPECT_NE(k.line("CON").find("IN B"), std::string::npos);
}

TEST(Debugger, WatchPointsThroughTheFunctionKeys) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 X=1", "20 X=5", "30 PRINT \"THIRTY\"", "40 X=7", "50 END", "60 B=1", "61 C=1", "62 D=1", "63 E=1",
             "64 Q=1"});
    answer(k, "$DEBUG", "F10 DBG OFF");
    keys(k, F4, "F1 LIST WTCH");
    keys(k, F2, "Enter Watch condition : ");
    answer(k, "X=5", "F10 RETURN");
    keys(k, F1, "A: X=5 B: - C: - D: - E: - ");
    const std::string out = answer(k, "RUN", ". Value of X is 5");
    EXPECT_NE(out.find("Watch Point on variable X at line 20"), std::string::npos) << out;
    EXPECT_NE(out.find(". Value of X is 5"), std::string::npos) << out;
    EXPECT_EQ(out.find("THIRTY"), std::string::npos) << "stopped before line 30\n" << out;
    // CON goes on after the store; the store of 7 does not match.
    EXPECT_NE(answer(k, "CON", "THIRTY").find("THIRTY"), std::string::npos);
    k.s().settle(200, 2000);
    EXPECT_EQ(k.s().screen_text().find("Value of X is 7"), std::string::npos);
    // Five entries fill the table; a sixth rings the bell and changes nothing.
    for (const char* v : {"B", "C", "D", "E"}) {
        keys(k, F2, "Enter Watch condition : ");
        answer(k, v, "F10 RETURN");
    }
    const size_t bells = count_of(k.s().raw_output(), "\a");
    keys(k, F2, "Enter Watch condition : ");
    answer(k, "Q", "F10 RETURN");
    k.s().settle(200, 2000);
    EXPECT_EQ(count_of(k.s().raw_output(), "\a"), bells + 1) << "a full table rings the bell";
    keys(k, F1, "A: X=5 B: B C: C D: D E: E ");
    // "Delete which ?" with F rings the bell; an unknown variable is refused.
    keys(k, F3, "Delete which ? ");
    answer(k, "F", "F10 RETURN");
    k.s().settle(200, 2000);
    EXPECT_EQ(count_of(k.s().raw_output(), "\a"), bells + 2);
    keys(k, F3, "Delete which ? ");
    answer(k, "A", "F10 RETURN");
    keys(k, F2, "Enter Watch condition : ");
    answer(k, "NOSUCH", "illegal variable name");
    keys(k, F1, "A: - B: B");
    // F10 goes back to the main prompt, F10 there ends the debugger.
    keys(k, F10, "F10 DBG OFF");
    keys(k, F10, "* ");
    k.s().settle(200, 2000);
    EXPECT_NE(k.line("PRINT 1").find(" 1 "), std::string::npos);
}

TEST(Debugger, BreakPromptFindAndView) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 X=1", "20 PRINT \"TWENTY\"", "30 PRINT \"THIRTY\"", "40 END"});
    answer(k, "$DEBUG", "F10 DBG OFF");
    keys(k, F3, "F1 LIST BRK");
    keys(k, F2, "Break where ? ");
    answer(k, "30", "F10 RETURN");
    keys(k, F1, "A = 00030 PRINT \"THIRTY\"");
    keys(k, F10, "F10 DBG OFF");
    std::string out = answer(k, "RUN", "Break Point at 30");
    EXPECT_NE(out.find("TWENTY"), std::string::npos) << out;
    // FIND: typed before the key; the found line is listed.
    k.s().take_text();
    k.s().write("TWENTY" + F1);
    EXPECT_TRUE(k.s().wait_for("00020 PRINT \"TWENTY\"")) << k.s().screen_text();
    keys(k, F10, "F10 DBG OFF");
    k.s().write("NOTHERE" + F1);
    EXPECT_TRUE(k.s().wait_for("Pattern not found")) << k.s().screen_text();
    // VIEW from the first line.
    keys(k, F2, "00040 END");
    keys(k, F10, "F10 DBG OFF");
    // The break prompt's F4 clears every mark: RUN goes through.
    keys(k, F3, "F1 LIST BRK");
    keys(k, F4, "F1 LIST BRK");
    keys(k, F10, "F10 DBG OFF");
    out = answer(k, "RUN", "THIRTY");
    EXPECT_EQ(out.find("Break Point"), std::string::npos) << out;
}

TEST(Debugger, PagedReportEndsOnN) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready());
    // 60 variables make 30 lines of the listing: more than a 24-row screen shows.
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i) lines.push_back("V" + std::to_string(i) + "=" + std::to_string(i));
    k.lines(lines);
    k.s().take_text();
    k.s().type_line("$V");
    ASSERT_TRUE(k.s().wait_for("MORE (Y/N) ? ")) << k.s().screen_text();
    k.s().write("N");
    ASSERT_TRUE(k.s().wait_for("* "));
    k.s().settle(200, 2000);
    const std::string out = k.s().screen_text();
    EXPECT_EQ(out.find("Strings:"), std::string::npos) << "nothing after the answer N\n" << out;
    EXPECT_EQ(out.find("V59 "), std::string::npos) << out;
}

TEST(Debugger, DumpFile) {
    const std::string dir = e2e::make_temp_dir("kelm-dbg");
    {
        e2e::Kelm k({}, {}, dir);
        ASSERT_TRUE(k.ready());
        k.line("$D");
        k.line("$D");
    }
    std::string name;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".brk") name = e.path().string();
    ASSERT_FALSE(name.empty()) << "no dump file";
    EXPECT_EQ(std::filesystem::path(name).filename().string().substr(0, 7), "scratch") << name;
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the dump holds the program's data: owner-only";
    std::string text = read_file(name);
    EXPECT_EQ(text.rfind(std::string(17, ' ') + "KELM Debug Report - ", 0), 0u) << text;
    EXPECT_NE(text.find("\nKELM Build date 15-Nov-2012\n"), std::string::npos);
    EXPECT_NE(text.find("\n\nCurrent Directory:  "), std::string::npos);
    EXPECT_NE(text.find("\n\nKELM in Immediate Mode.\n"), std::string::npos);
    EXPECT_NE(text.find("\n\nProgram Size:"), std::string::npos);
    EXPECT_EQ(count_of(text, "KELM Debug Report - "), 2u) << "a second $D appends";
    {
        e2e::Kelm k({{"BBDELBRK", "Y"}}, {}, dir);
        ASSERT_TRUE(k.ready());
        k.line("$D");
    }
    EXPECT_EQ(count_of(read_file(name), "KELM Debug Report - "), 1u) << "BBDELBRK=Y rewrites it";
    // A link planted in the dump file's place is not written through.
    const std::string target = dir + "/target";
    std::ofstream(target) << "untouched";
    std::filesystem::remove(name);
    std::filesystem::create_symlink(target, name);
    {
        e2e::Kelm k({}, {}, dir);
        ASSERT_TRUE(k.ready());
        EXPECT_NE(k.line("$D").find("The debug dump file cannot be opened"), std::string::npos) << k.s().screen_text();
    }
    EXPECT_EQ(read_file(target), "untouched");
    std::filesystem::remove_all(dir);
}

TEST(Debugger, ProtectedProgramReportsRefused) {
    const std::string dir = e2e::make_temp_dir("kelm-dbg");
    {
        e2e::Kelm k({}, {}, dir);
        ASSERT_TRUE(k.ready());
        k.lines({"10 X=4711", "$PUTENV \"BBKEY\",\"SECRET\"", "SAVE \"keyed\""});
    }
    {
        e2e::Kelm k({{"BBKEY", "OTHER"}}, {}, dir);
        ASSERT_TRUE(k.ready());
        k.line("LOAD \"keyed\"");
        k.line("RUN");
        for (const char* statement : {"$V", "$P", "$D", "$C", "$UNI", "$T 3", "$G"}) {
            const std::string out = k.line(statement);
            EXPECT_NE(out.find("what?"), std::string::npos) << statement << "\n" << out;
            EXPECT_EQ(out.find("4711"), std::string::npos) << statement << "\n" << out;
        }
        const std::string step = k.line("$N");
        EXPECT_NE(step.find("Save file is protected. $N not permitted."), std::string::npos) << step;
    }
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_NE(e.path().extension(), ".brk") << "no dump of a protected program";
    std::filesystem::remove_all(dir);
}
