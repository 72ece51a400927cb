// The engine run on lines typed through the translator: the numeric operators,
// programs with loops, subroutines, functions, data, arrays and strings, the
// errors of each and their numbers, and the extended-opcode table's slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "pool_fixture.h"
#include "typed_line_fixture.h"
#include "variable_support.h"
#include "engine.h"
#include "kelm_control.h"
#include "opcodes.h"
#include "service_hooks.h"
#include "uengine.h"
#include "uexcep.h"
#include "ulsimple.h"
#include "unitran.h"
#include "unst.h"
#include "ursvdwd.h"
#include "usst.h"
#include "ustr.h"

namespace {

class EngineTest : public TypedLineTest {
protected:
    static NumericValue num(const char* name) { return numeric_variable(name); }
    static std::string str(const char* name) { return string_variable(name); }
};

}  // namespace

TEST_F(EngineTest, NumericOperatorsInTypedLines) {
    struct Case {
        const char* line;
        NumericValue x;
        const char* why;
    } cases[] = {
        {"X=7/2", 3, "integer division truncates"},
        {"X=-7/2", -3, "toward zero"},
        {"X=MOD(-7,2)", 1, "the remainder's magnitude"},
        {"X=MOD(-7,3)", 1, "r = -1 gives 1"},
        {"X=MOD(7,0)", 0, "MOD by zero is 0 in the standard dialect"},
        {"X=2^10", 1024, "power"},
        {"X=2^-1", 0, "negative exponent"},
        {"X=5^0", 1, "exponent 0"},
        {"X=2^62", 4611686018427387904, "power by repeated products"},
        {"X=3037000500*3037000500", -9223372036709301616, "silent 64-bit wrap at precision 8"},
        {"X=SHFT(1,4)", 16, "shift left"},
        {"X=SHFT(-16,-2)", 4611686018427387900, "logical shift right at precision 8"},
        {"X=3>2", 1, "true is 1"},
        {"X=2>3", 0, "false is 0"},
        {"X=NOT 5", 0, "NOT"},
        {"X=AND(12,10)", 8, "bitwise function"},
        {"X=OR(12,10)", 14, "bitwise function"},
        {"X=12 AND 10", 1, "logical operator"},
        {"X=ASC(\"AB\")", 16706, "unsigned big-endian bytes"},
        {"X=SGN(-5)", -1, "sign"},
        {"X=ABS(-5)", 5, "absolute value"},
        {"X=SQR(17)", 4, "integer root"},
        {"X=2.5", 3, "a decimal literal is FIXed halves away from zero"},
        {"X=-2.5", -3, "negative halves away from zero"},
        {"X=VAL(\"12.50\",E)", 1250, "VAL gives the digits"},
        {"X=SYS(160)", 22, "the GOSUB depth limit as a system value"},
    };
    for (const auto& c : cases) {
        uEXCEP_state().err_value = 0;
        EXPECT_EQ(type(c.line), -1) << c.line;
        EXPECT_EQ(uEXCEP_state().err_value, 0) << c.line;
        EXPECT_EQ(num("X"), c.x) << c.line << ": " << c.why;
    }
}

TEST_F(EngineTest, ErrorsOfTypedLines) {
    struct Case {
        const char* line;
        int error;
        const char* why;
    } cases[] = {
        {"X=7/0", 16, "division by zero"},
        {"X=2^64", 16, "a power that wraps to zero"},
        {"X=SQR(-1)", 16, "root of a negative number"},
        {"GOTO 99", 13, "no such line"},
        {"RETURN", 19, "RETURN without GOSUB"},
        {"NEXT Q", 22, "NEXT without FOR"},
        {"DIM A(-1)", 28, "negative bound"},
        {"DIM H(65535,65535)", 28, "an element count beyond 32 bits is refused, never wrapped"},
        {"X=C(11)", 31, "implicit DIM with a subscript above 10"},
        {"A9$=\"X\"", 38, "a string never dimensioned"},
    };
    for (const auto& c : cases) {
        uEXCEP_state().err_value = 0;
        EXPECT_EQ(type(c.line), RESUME_COMMAND_MODE) << c.line;
        EXPECT_EQ(uEXCEP_state().err_value, c.error) << c.line << ": " << c.why;
    }
}

TEST_F(EngineTest, ProgramsAndTheirResults) {
    struct Case {
        std::vector<std::string> lines;
        const char* var;
        NumericValue value;
        const char* why;
    } cases[] = {
        {{"10 S=0", "20 FOR I=1 TO 10", "30 S=S+I", "40 NEXT I"}, "S", 55, "FOR/NEXT"},
        {{"10 FOR I=1 TO 3", "20 NEXT I"}, "I", 3, "the variable keeps the last value within the limit"},
        {{"10 FOR I=1 TO 0", "20 X=99", "30 NEXT I", "40 Y=I"}, "X", 0, "a finished loop skips its body"},
        {{"10 FOR I=10 TO 1 STEP -1", "20 C=C+1", "30 NEXT I"}, "C", 10, "negative step"},
        {{"10 FOR I=1 TO 3", "20 FOR J=1 TO 4", "30 C=C+1", "40 NEXT J", "50 NEXT I"}, "C", 12, "nested loops"},
        {{"10 FOR I=1 TO 2", "20 FOR I=1 TO 3", "30 C=C+1", "40 NEXT I"}, "C", 3,
         "a second FOR on the same variable reuses its entry"},
        {{"10 GOSUB 100", "20 X=X+1", "30 END", "100 X=10", "110 RETURN"}, "X", 11, "GOSUB and RETURN"},
        {{"10 GOSUB 100:X=X+5", "20 X=X+1", "30 END", "100 X=10", "110 RETURN"}, "X", 11,
         "statements behind a GOSUB on its line are not run after RETURN"},
        {{"10 ON 2 GOSUB 100,200", "20 END", "100 X=1", "110 RETURN", "200 X=2", "210 RETURN"}, "X", 2, "ON GOSUB"},
        {{"10 ON 5 GOTO 100,200", "20 X=7", "30 END", "100 X=1", "200 X=2"}, "X", 7,
         "ON GOTO outside the list goes on"},
        {{"10 DEF FNA(X)=X*2", "20 Y=FNA(3)+FNA(FNA(2))"}, "Y", 14, "functions"},
        {{"10 DATA 1,-2,300", "20 READ A,B,C", "30 X=A+B+C"}, "X", 299, "DATA items of each sign"},
        {{"10 DATA 5", "20 READ A", "30 RESTORE", "40 READ B", "50 X=A+B"}, "X", 10, "RESTORE starts again"},
        {{"10 DIM A(10)", "20 A(0)=5", "30 X=A"}, "X", 5, "element 0 is the scalar"},
        {{"10 DIM T(2,3)", "20 T(2,3)=7", "30 X=T(2,3)+T(0,0)"}, "X", 7, "two subscripts"},
        {{"10 B(3)=4", "20 X=B(3)+B(10)"}, "X", 4, "implicit DIM to 10"},
        {{"10 DIM A(5,5)", "20 DIM A(2,10)", "30 X=1"}, "X", 1, "a re-DIM within the first block"},
        {{"10 IF 3>2 THEN X=1 ELSE X=2"}, "X", 1, "IF THEN"},
        {{"10 IF 3<2 THEN X=1 ELSE X=2"}, "X", 2, "IF ELSE"},
        {{"10 ON ERR GOTO 100", "20 X=1/0", "30 X=5", "40 END", "100 X=SYS(7)"}, "X", 16, "ON ERR branches"},
        {{"10 ON ERR X=X+1", "20 Y=1/0", "30 X=X+10"}, "X", 11, "the ON ERR statement returns after the failing line"},
    };
    for (const auto& c : cases) {
        // ERR keeps the last error: 16 after the ON ERR cases, 0 after the others.
        int expected_err = c.lines[0].find("ON ERR") != std::string::npos ? 16 : 0;
        EXPECT_EQ(run(c.lines), expected_err) << c.why;
        EXPECT_EQ(num(c.var), c.value) << c.why;
    }
}

TEST_F(EngineTest, ProgramErrorsAndLimits) {
    struct Case {
        std::vector<std::string> lines;
        int error;
        const char* why;
    } cases[] = {
        {{"10 GOSUB 10"}, 18, "the 23rd nested GOSUB"},
        {{"10 RETURN"}, 19, "RETURN without GOSUB"},
        {{"10 NEXT J"}, 22, "NEXT without FOR"},
        {{"10 FOR I=1 TO 2 STEP 0"}, 59, "STEP 0"},
        {{"10 DIM A(10)", "20 A(11)=1"}, 31, "subscript above the bound"},
        {{"10 DIM A(5,5)", "20 DIM A(6,6)"}, 28, "a re-DIM larger than the first"},
        {{"10 DIM A$(3)", "20 A$(1,5)=\"ABCDE\""}, 31, "a substring beyond the DIM length"},
        {{"10 DIM A$(3)", "20 A$=\"AB\"", "30 A$(4,4)=\"X\""}, 31, "a position past the end plus one"},
        {{"10 READ A"}, 15, "no DATA left"},
        {{"10 DATA \"X\"", "20 READ A"}, 3, "a string item read into a number"},
        {{"10 PRINT FNC(1)"}, 32, "FN without DEF"},
        {{"10 DEF FNB(X)=FNB(X)+1", "20 Y=FNB(1)"}, 33, "the 11th nested FN call"},
        {{"10 GOTO 99"}, 13, "no such line"},
        {{"10 ON ERR X=1/0", "20 Y=1/0"}, 80, "an error inside the ON ERR statement"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.lines), c.error) << c.why;
    // Twenty loops of distinct variables are allowed, a 21st is error 20.
    std::vector<std::string> lines;
    for (int i = 0; i < 21; ++i) lines.push_back(std::to_string(10 + i) + " FOR V" + std::to_string(i) + "=1 TO 2");
    EXPECT_EQ(run(lines), 20) << "the 21st active FOR";
    lines.pop_back();
    EXPECT_EQ(run(lines), 0) << "twenty active loops";
}

TEST_F(EngineTest, StringAssignments) {
    struct Case {
        std::vector<std::string> lines;
        const char* var;
        const char* value;
        const char* why;
    } cases[] = {
        {{"10 DIM A$(10)", "20 A$=\"HELLO\""}, "A$", "HELLO", "whole variable"},
        {{"10 DIM A$(3)", "20 A$=\"HELLO\""}, "A$", "HEL", "a longer result is cut to the room"},
        {{"10 DIM A$(20)", "20 A$=\"AB\"", "30 A$=A$,\"CD\",A$"}, "A$", "ABCDAB",
         "the variable read while it is assigned keeps its old value"},
        {{"10 DIM A$(20)", "20 A$=\"AB\"", "30 A$=\"[\",A$,\"]\""}, "A$", "[AB]", "prepending to itself"},
        {{"10 DIM A$(10),B$(10)", "20 A$=\"HELLO\"", "30 B$=A$(2,3)"}, "B$", "EL", "substring by positions"},
        {{"10 DIM A$(10),B$(10)", "20 A$=\"HELLO\"", "30 B$=A$(3)"}, "B$", "LLO", "from a position"},
        {{"10 DIM A$(10)", "20 A$=\"HELLO\"", "30 A$(2,3)=\"XY\""}, "A$", "HXYLO", "substring target"},
        {{"10 DIM A$(10)", "20 A$=\"HELLO\"", "30 A$(0)=\"!\""}, "A$", "HELLO!", "position 0 appends"},
        {{"10 DIM A$(10)", "20 A$=\"HI\"", "30 A$=A$,\"!\""}, "A$", "HI!", "append"},
        {{"10 DIM A$(10)", "20 A$=123"}, "A$", "123", "a number put into a string"},
        {{"10 DIM A$(10)", "20 A$=CHR$(65),CHR$(66)"}, "A$", "AB", "CHR"},
        {{"10 DIM A$(5)", "20 A$=FILL$(42)"}, "A$", "*****", "FILL fills the room"},
        {{"10 DIM A$(10)", "20 DATA \"XYZ\"", "30 READ A$"}, "A$", "XYZ", "READ of a string item"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.lines), 0) << c.why;
        EXPECT_EQ(str(c.var), c.value) << c.why;
    }
}

TEST_F(EngineTest, StringComparisonsAndFunctions) {
    EXPECT_EQ(run({"10 DIM A$(10),B$(10)", "20 A$=\"ABC\"", "30 B$=\"ABCD\"", "40 X=A$<B$", "50 Y=A$=\"ABC\"",
                   "60 Z=LEN(B$)"}),
              0);
    EXPECT_EQ(num("X"), 1) << "a prefix compares below";
    EXPECT_EQ(num("Y"), 1) << "equal strings";
    EXPECT_EQ(num("Z"), 4);
    EXPECT_EQ(run({"10 X=POS(\"ABCABC\",\"BC\",3)"}), 0);
    EXPECT_EQ(num("X"), 5) << "POS from a start position";
}

TEST_F(EngineTest, ExtendedTableNamesAndUnavailableStatements) {
    uENGINE_register_handlers();
    // Every named slot of the table carries the opcode table's name.
    for (int slot = 0; slot < ENGINE_OPCODE_SLOTS; ++slot) {
        const EngineOpcodeEntry& e = EngineOpcodeTable[static_cast<size_t>(slot)];
        if (!e.name) continue;
        EXPECT_EQ(std::string(e.name), pcode_name(PCODE_EXTENDED_FIRST + slot)) << "slot " << slot;
    }
    EXPECT_NE(uENGINE_handler(OPC_RUN), nullptr);
    EXPECT_NE(uENGINE_handler(OPC_GETENV), nullptr);
    EXPECT_EQ(uENGINE_handler(OPC_WINDOW), nullptr) << "no module brings the window statements";
    EXPECT_EQ(uENGINE_handler(OPC_LBEG), nullptr) << "not an extended opcode";
    EXPECT_THROW(uENGINE_add_handlers({{OPC_LBEG, KZWeb_hook_none}}), std::invalid_argument);
    // A window statement is unsupported: the engine answers error 9054.
    const uint8_t line[] = {OPC_LBEG, OPC_ESCAPE, OPC_WINDOW - PCODE_EXTENDED_FIRST, OPC_LEND};
    uEXCEP_state().err_value = 0;
    try {
        uENGINE_run_immediate(line);
    } catch (const ResumeExecution&) {
    }
    EXPECT_EQ(uEXCEP_state().err_value, 9054);
}

TEST_F(EngineTest, RegisteredHandlerRunsAndLaterRegistrationReplaces) {
    // A statement whose owner registers a handler reaches it through the table;
    // registering the code again replaces it; without one it answers 9054.
    static int calls = 0;
    const EngineHandler probe = [] {
        ++calls;
        return 0;
    };
    const uint8_t line[] = {OPC_LBEG, OPC_ESCAPE, OPC_WINDOW - PCODE_EXTENDED_FIRST, OPC_LEND};
    auto run_line = [&] {
        uEXCEP_state().err_value = 0;
        try {
            uENGINE_run_immediate(line);
        } catch (const ResumeExecution&) {
        }
        return uEXCEP_state().err_value;
    };
    ASSERT_EQ(uENGINE_handler(OPC_WINDOW), nullptr);
    EXPECT_EQ(run_line(), 9054);
    uENGINE_add_handlers({{OPC_WINDOW, probe}});
    EXPECT_EQ(run_line(), 0);
    EXPECT_EQ(calls, 1);
    uENGINE_add_handlers({{OPC_WINDOW, nullptr}});
    EXPECT_EQ(run_line(), 9054);
    EXPECT_EQ(calls, 1);
}

// The cell value a decimal variable holds for x (FSTORE): x times 10^places,
// rounded half away from zero.
NumericValue scaled_cell(double x, double ten_to_places) {
    const double y = x * ten_to_places;
    return static_cast<NumericValue>(y < 0 ? y - 0.5 : y + 0.5);
}

TEST_F(EngineTest, DecimalVariablesKeepTheirPlaces) {
    struct Case {
        std::vector<std::string> lines;
        const char* var;
        NumericValue cell;
        const char* why;
    } cases[] = {
        {{"10 $NUMERIC ON D(1.2)", "20 D=0.125"}, "D", 13, "12.5 hundredths round away from zero"},
        {{"10 $NUMERIC ON D(1.2)", "20 D=-0.125"}, "D", -13, "and below zero"},
        {{"10 $NUMERIC ON D(1.2),E(1.4)", "20 D=1.25", "30 E=D/3"}, "E", 4167, "a variable's places read at each load"},
        {{"10 $NUMERIC ON D(1.2)", "20 D=2.5", "30 I=D"}, "I", 3, "FIX into an integer variable"},
        {{"10 $NUMERIC ON D(1.2)", "20 D=1.5", "30 IF D>1.25 THEN X=1", "40 IF D=1.5 THEN Y=2", "50 Z=X+Y"}, "Z", 3,
         "decimal comparisons leave integers"},
        {{"10 $NUMERIC ON D(1.2)", "20 FOR I=1 TO 10", "30 D=D+0.01*I", "40 NEXT I"}, "D", 55,
         "a literal in a loop is the same value on every pass"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.lines), 0) << c.why;
        EXPECT_EQ(num(c.var), c.cell) << c.why;
    }
    // A running sum rounded to its places at every store, as the program's own
    // doubles give it.
    ASSERT_EQ(run({"10 $NUMERIC ON S(1.12),T(1.2)", "20 FOR I=1 TO 3000", "30 S=S+1.0/I", "40 T=T+MOD(I,7)*0.01",
                   "50 NEXT I"}),
              0);
    NumericValue s = 0, t = 0;
    for (int i = 1; i <= 3000; ++i) {
        s = scaled_cell(static_cast<double>(s) / 1e12 + 1.0 / i, 1e12);
        t = scaled_cell(static_cast<double>(t) / 100 + static_cast<double>(i % 7) * 0.01, 100);
    }
    EXPECT_EQ(num("S"), s);
    EXPECT_EQ(num("T"), t);
    // Errors of the decimal operations.
    EXPECT_EQ(run({"10 $NUMERIC ON D(1.2)", "20 Z=0", "30 D=1.5/Z"}), 16) << "division by a zero variable";
    EXPECT_EQ(run({"10 $NUMERIC ON D(1.12)", "20 D=99999999.5"}), 16) << "a value beyond 64 bits with its places";
}

TEST_F(EngineTest, DecimalLiteralsFollowTheirBytes) {
    // Typed lines are compiled into one buffer: the same place holds another
    // literal each time, and each must give its own value.
    ASSERT_EQ(run({"10 $NUMERIC ON D(1.3)", "20 D=0"}), 0);
    struct Case {
        const char* line;
        NumericValue cell;
        const char* why;
    } cases[] = {
        {"D=1.25", 1250, "a first literal"},
        {"D=3.75", 3750, "the same length, other digits"},
        {"D=0.375", 375, "the same digits, other places"},
        {"D=37.5", 37500, "and back"},
        {"D=37.5", 37500, "the same literal again"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(type(c.line), -1) << c.line;
        EXPECT_EQ(num("D"), c.cell) << c.line << ": " << c.why;
    }
}

TEST_F(EngineTest, JumpsSubroutinesAndEditedPrograms) {
    struct Case {
        std::vector<std::string> lines;
        const char* var;
        NumericValue value;
        const char* why;
    } cases[] = {
        {{"10 GOSUB 100", "20 GOSUB 200", "30 END", "100 X=X+1", "110 GOSUB 200", "120 RETURN", "200 X=X*10",
          "210 RETURN"},
         "X", 100, "nested subroutines return in order"},
        {{"10 FOR I=1 TO 5", "20 GOSUB 100", "30 NEXT I", "40 END", "100 X=X+I", "110 RETURN"}, "X", 15,
         "a subroutine called from a loop body"},
        {{"10 X=X+1", "20 IF X<50 THEN GOTO 10", "30 Y=X"}, "Y", 50, "a backward GOTO as a loop"},
        {{"10 GOSUB 100:X=X+5", "20 X=X+1", "30 END", "100 RETURN"}, "X", 1, "RETURN goes past the calling line"},
        {{"10 ON ERR GOSUB 100", "20 Y=1/0", "30 X=X+10", "40 END", "100 X=X+1", "110 RETURN"}, "X", 11,
         "a GOSUB of the ON ERR statement returns after the failing line"},
    };
    for (const auto& c : cases) {
        int expected_err = c.lines[0].find("ON ERR") != std::string::npos ? 16 : 0;
        EXPECT_EQ(run(c.lines), expected_err) << c.why;
        EXPECT_EQ(num(c.var), c.value) << c.why;
    }
    // The line steps follow the program as it is edited between runs.
    EXPECT_EQ(run({"10 X=1", "20 X=X+1", "30 X=X+10"}), 0);
    EXPECT_EQ(num("X"), 12);
    // (The line store's own steps stand for ERASE, which the command loop owns.)
    uLSIMPLE_delete_code(uLSIMPLE_find_line(20));
    type("RUN");
    EXPECT_EQ(num("X"), 11) << "a line without code is stepped over";
    type("15 X=X+100");
    type("RUN");
    EXPECT_EQ(num("X"), 111) << "an inserted line is stepped into";
    type("30 GOTO 50");
    type("50 X=X+1000");
    type("RUN");
    EXPECT_EQ(num("X"), 1101) << "a replaced line's jump";
    uLSIMPLE_delete_line(uLSIMPLE_find_line(50));
    uEXCEP_state().err_value = 0;
    type("RUN");
    EXPECT_EQ(uEXCEP_state().err_value, 13) << "a jump to a deleted line";
}

TEST_F(EngineTest, StatementsTheEngineRunsInlineYieldToRegisteredHandlers) {
    // INT runs inline while its slot holds the engine's own handler; a module
    // that registers another is called in its place.
    static int calls = 0;
    const EngineHandler probe = [] {
        ++calls;
        return 0;
    };
    ASSERT_EQ(run({"10 X=INT(7)"}), 0);
    EXPECT_EQ(num("X"), 7);
    uENGINE_add_handlers({{OPC_INT, probe}});
    EXPECT_EQ(run({"10 X=INT(7)"}), 0);
    EXPECT_EQ(calls, 1);
    uENGINE_add_handlers({{OPC_INT, uOP_INT}});
    EXPECT_EQ(run({"10 X=INT(7)"}), 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(EngineTest, StringSearches) {
    struct Case {
        const char* line;
        NumericValue x;
        const char* why;
    } cases[] = {
        {"STRPOS X,A$,B$", 2, "BC first at 2"},
        {"STRPOS X,A$,B$,3", 5, "from 3"},
        {"STRPOS X,A$,B$,4,-1", 2, "backwards from 4"},
        {"STRPOS X,A$,B$,1,2", 5, "by twos from 1 the match at 2 is passed"},
        {"STRPOS X,A$,B$,2,3", 2, "by threes from 2"},
        {"STRPOS X,A$,B$,1,0", 0, "a step of 0 compares once"},
        {"STRPOS X,A$,B$,1,9223372036854775807", 0, "a step beyond the string"},
        {"STRPOS X,A$,B$,6,-9223372036854775807", 0, "and backwards"},
        {"STRPOS X,A$,B$,9223372036854775807", 0, "a start far beyond"},
        {"X=POS(A$,\"CAB\",1)", 3, "POS across the middle"},
        {"X=POS(A$,\"C\",4)", 6, "POS from a start"},
        {"SCANUNTIL X,A$,C$", 1, "until B or C"},
        {"SCANWHILE X,A$,C$,2", 3, "while B or C, from 2"},
        {"SCANWHILE X,A$,D$", 6, "every character in the set"},
        {"SCANUNTIL X,A$,C$,9", 0, "a start beyond the string"},
    };
    EXPECT_EQ(run({"10 DIM A$(10),B$(10),C$(10),D$(10)", "20 A$=\"ABCABC\"", "30 B$=\"BC\"", "40 C$=\"CB\"",
                   "50 D$=\"CBA\""}),
              0);
    for (const auto& c : cases) {
        uEXCEP_state().err_value = 0;
        EXPECT_EQ(type(c.line), -1) << c.line;
        EXPECT_EQ(uEXCEP_state().err_value, 0) << c.line;
        EXPECT_EQ(num("X"), c.x) << c.line << ": " << c.why;
    }
}

TEST_F(EngineTest, ArrayElementsOnTheInlinePath) {
    struct Case {
        std::vector<std::string> lines;
        const char* var;
        NumericValue value;
        int error;
        const char* why;
    } cases[] = {
        {{"10 DIM A(3)", "20 A(3)=5", "30 A(1)=2", "40 X=A(3)*10+A(1)+A(2)"}, "X", 52, 0, "the last element and the others"},
        {{"10 DIM T(2,3)", "20 T(1,0)=7", "30 X=T(1)"}, "X", 7, 0,
         "one subscript of a two-dimensional array names its row's first element"},
        {{"10 DIM T(2,3)", "20 T(2,3)=9", "30 X=T(2,3)"}, "X", 9, 0, "the last element of two dimensions"},
        {{"10 DIM A(3)", "20 X=A(4)"}, "X", 0, 31, "a subscript beyond the bound"},
        {{"10 DIM A(3)", "20 I=-1", "30 A(I)=1"}, "I", -1, 31, "a negative subscript"},
        {{"10 DIM T(2,3)", "20 X=T(1,4)"}, "X", 0, 31, "a second subscript beyond its bound"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.lines), c.error) << c.why;
        EXPECT_EQ(num(c.var), c.value) << c.why;
    }
}
