// The engine on a pseudo-terminal: typed programs run and print, immediate
// lines, errors with and without ON ERR and CON after them, the stack limits,
// STOP and CON, the interrupt key in a runaway loop, and BYE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"

namespace {

using e2e::after;
using e2e::Kelm;

// Each row in a fresh kelm: its lines typed, the last one's output checked.
void run_cases(const std::vector<e2e::Case>& cases) { e2e::run_cases_fresh(cases); }

}  // namespace

TEST(Engine, MainRoad) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    std::string text = k.type({"10 S=0", "20 FOR I=1 TO 10", "30 S=S+I", "40 NEXT I", "50 PRINT S", "RUN"});
    std::string run = after(text, "* RUN\n");
    EXPECT_EQ(run.rfind(" 55 \n", 0), 0u) << text;
    EXPECT_NE(run.find("* "), std::string::npos) << "back at the prompt: " << text;
    text = k.type({"PRINT 7/2"});
    EXPECT_NE(after(text, "* PRINT 7/2\n").find(" 3 \n"), std::string::npos) << text;
    k.s().type_line("BYE");
    EXPECT_TRUE(k.s().wait_for("Terminating.")) << k.s().screen_text();
    EXPECT_EQ(k.s().wait_exit(), 0);
}

TEST(Engine, ProgramsPrint) {
    run_cases({
        {{"10 FOR I=1 TO 3", "20 PRINT I;", "30 NEXT I", "40 PRINT I", "RUN"}, " 1  2  3  3 \n",
         "the loop variable keeps its last value inside the limit; ';' keeps the line"},
        {{"10 FOR I=1 TO 0", "20 PRINT \"BODY\"", "30 NEXT I", "40 PRINT \"AFTER\";I", "RUN"}, "AFTER 1 \n",
         "a loop finished at FOR skips its body"},
        {{"10 FOR I=10 TO 1 STEP -1", "20 C=C+1", "30 NEXT I", "40 PRINT C", "RUN"}, " 10 \n", "negative step"},
        {{"10 GOSUB 100", "20 PRINT \"BACK\"", "30 END", "100 PRINT \"SUB\"", "110 RETURN", "RUN"}, "SUB\nBACK\n",
         "GOSUB and RETURN"},
        {{"10 ON 2 GOTO 100,200", "100 PRINT \"ONE\"", "110 END", "200 PRINT \"TWO\"", "RUN"}, "TWO\n", "ON GOTO"},
        {{"10 DEF FNA(X)=X*2", "20 PRINT FNA(3);FNA(FNA(2))", "RUN"}, " 6  8 \n", "DEF FN, nested calls"},
        {{"10 DATA 5,-2,\"X\"", "20 READ A,B", "30 PRINT A;B", "RUN"}, " 5 -2 \n", "DATA and READ"},
        {{"10 DIM A$(20)", "20 A$=\"HELLO\"", "30 A$=\"[\",A$,\"]\"", "40 PRINT A$;LEN(A$)", "RUN"}, "[HELLO] 7 \n",
         "concatenation that reads the variable it assigns"},
        {{"10 DIM A$(10)", "20 A$=\"HELLO\"", "30 PRINT A$(2,3)", "RUN"}, "EL\n", "substring from position to position"},
        {{"10 DIM A(10)", "20 A(0)=5", "30 A(10)=7", "40 PRINT A;A(10)", "RUN"}, " 5  7 \n",
         "element 0 is the scalar of the same name"},
        {{"10 IF 3>2 THEN PRINT \"YES\" ELSE PRINT \"NO\"", "RUN"}, "YES\n", "IF THEN ELSE"},
        {{"PRINT MOD(-7,2);2^10;SHFT(1,4)"}, " 1  1024  16 \n", "numeric operators of the dialect"},
        {{"PRINT 3>2;2>3;NOT 0"}, " 1  0  1 \n", "comparisons give 1 and 0"},
        {{"10 DIM L$(10)", "20 GOTO @B", "@A PRINT \"A\"", "@B STMA 9,20,L$", "30 PRINT \"[\";L$;\"]\"", "RUN"},
         "[   @B]\n", "the line's start remembers the last label run"},
    });
}

TEST(Engine, ErrorsAndTheirLimits) {
    run_cases({
        {{"10 PRINT \"A\"", "20 GOTO 99", "30 PRINT \"B\"", "RUN"},
         "A\n\nERROR 13 - No such line At Line 20 (Physical line 2) In scratch\n", "error in a program"},
        {{"GOTO 99"}, "\nNo such line\n", "an error in a typed line prints only its text"},
        {{"10 GOSUB 10", "RUN"}, "ERROR 18 - ", "GOSUB nested past its limit"},
        {{"10 RETURN", "RUN"}, "ERROR 19 - ", "RETURN without GOSUB"},
        {{"10 NEXT J", "RUN"}, "ERROR 22 - ", "NEXT without FOR"},
        {{"10 DIM A(10)", "20 A(11)=1", "RUN"}, "ERROR 31 - ", "subscript out of range"},
        {{"10 DIM A$(3)", "20 A$(1,5)=\"ABCDE\"", "RUN"}, "ERROR 31 - ", "a string too long for its room"},
        {{"10 FOR I=1 TO 2 STEP 0", "RUN"}, "ERROR 59 - ", "STEP 0"},
        {{"10 PRINT FNC(1)", "RUN"}, "ERROR 32 - ", "FN without DEF"},
        {{"10 DEF FNB(X)=FNB(X)+1", "20 PRINT FNB(1)", "RUN"}, "ERROR 33 - ", "FN nested past its limit"},
        {{"10 READ A", "RUN"}, "ERROR 15 - ", "READ without DATA"},
        {{"PRINT 7/0"}, "\n", "division by zero in a typed line"},
    });
}

TEST(Engine, RefusedDatesRaise9874UnderTheFlagBit) {
    e2e::FreshSessions with_bit;
    // The default flags with validation (bit 0x1), with and without bit 0x1000.
    with_bit.env = {{"BBJULIANFLAGS", std::to_string(2346 | 0x1 | 0x1000)}};
    e2e::run_cases_fresh({{{"10 STMA 12,D,2,30,68", "20 PRINT \"AFTER\"", "RUN"}, "ERROR 9874 - ",
                           "30 February is refused with an error"},
                          {{"STMA 12,D,1,2,68", "PRINT D"}, " 2 \n", "a good date converts"}},
                         with_bit);
    e2e::FreshSessions without;
    without.env = {{"BBJULIANFLAGS", std::to_string(2346 | 0x1)}};
    e2e::run_cases_fresh({{{"STMA 12,D,2,30,68", "PRINT D"}, " 0 \n", "without the bit a refused date gives 0"}},
                         without);
}

TEST(Engine, ContinueAfterErrorAndStop) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    std::string text = k.type({"10 PRINT \"A\"", "20 GOTO 99", "30 PRINT \"B\"", "RUN", "CON"});
    EXPECT_NE(after(text, "* CON\n").find("B\n"), std::string::npos) << "CON goes on after the failing line\n" << text;
    text = k.type({"NEW", "10 PRINT 1", "20 STOP", "30 PRINT 2", "RUN"});
    EXPECT_NE(after(text, "* RUN\n").find(" 1 \n"), std::string::npos) << text;
    EXPECT_NE(after(text, "* RUN\n").find("STOP at 20 (Physical line 2)\n"), std::string::npos) << text;
    text = k.type({"CON"});
    EXPECT_NE(after(text, "* CON\n").find(" 2 \n"), std::string::npos) << text;
    // The runtime goes on after errors: a new program runs.
    text = k.type({"NEW", "10 GOSUB 10", "RUN", "NEW", "10 PRINT \"ALIVE\"", "RUN"});
    EXPECT_NE(after(text, "* RUN\n").find("ALIVE\n"), std::string::npos) << text;
}

TEST(Engine, OnErrBranches) {
    run_cases({
        {{"10 ON ERR GOTO 900", "20 X=1/0", "30 PRINT \"NOT HERE\"", "900 PRINT SYS(7);SYS(20)", "910 END", "RUN"},
         " 16  20 \n", "ON ERR GOTO with the error number and line"},
        {{"10 ON ERR PRINT \"TRAPPED\"", "20 X=1/0", "30 PRINT \"AFTER\"", "RUN"}, "TRAPPED\nAFTER\n",
         "the statement of ON ERR runs and the program goes on after the failing line"},
        {{"10 ON ERR X=1/0", "20 Y=1/0", "30 PRINT \"NEXT\"", "RUN"}, "ERROR 80 - ",
         "an error inside the ON ERR statement"},
    });
}

TEST(Engine, InterruptKeyStopsARunawayLoop) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.s().type_line("10 GOTO 10");
    ASSERT_TRUE(k.s().wait_for("* "));
    k.s().type_line("RUN");
    k.s().settle(300, 1000);
    k.s().write("\x1b");   // the terminal definition's interrupt key
    EXPECT_TRUE(k.s().wait_for("IKEY at 10 (Physical line 1)")) << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    std::string text = k.type({"PRINT 5"});
    EXPECT_NE(after(text, "* PRINT 5\n").find(" 5 \n"), std::string::npos) << text;
}

TEST(Engine, EnvironmentStatements) {
    run_cases({
        {{"DIM A$(50)", "$PUTENV \"KTESTVAR\",\"hello\"", "$GETENV \"KTESTVAR\",A$", "PRINT A$"}, "hello\n",
         "PUTENV sets the variable block, GETENV reads it back"},
    });
}
