// The program lister: typed lines list back in the canonical form; the lister
// driver joins continuation entries, finds text, and dumps p-code.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kelm_control.h"
#include "pool_fixture.h"
#include "uchsw.h"
#include "ulsimple.h"
#include "unitran.h"
#include "ursvdwd.h"
#include "usman.h"
#include "usmandri.h"
#include "usmfp.h"

namespace {

class ListerTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        make_pool();
        uRSVDWD_build();
        UNITRAN_set_mode_flags(0);
    }
    void TearDown() override {
        UNITRAN_set_mode_flags(0);
        PoolTest::TearDown();
    }
    // Stores a numbered line; its translation error (0 none).
    static int store(const std::string& line) { return UNITRAN_translate_text(line.c_str()); }
    // The listing of the whole program through a stream.
    static std::string listing() {
        char* buf = nullptr;
        size_t size = 0;
        FILE* f = open_memstream(&buf, &size);
        uSMfp_list(0, f, SMFP_FROM_FIRST, -1, 0);
        std::fclose(f);
        std::string r(buf, size);
        std::free(buf);
        return r;
    }
    static std::string hex_of_line(int32_t number) {
        int32_t i = uLSIMPLE_find_line(number);
        uint8_t b[512];
        int n = uCHSW_line_bytes(uLSIMPLE_line_code(i), b, sizeof b);
        std::string r;
        char t[4];
        for (int k = 0; k < n; ++k) {
            std::snprintf(t, sizeof t, "%02X ", b[k]);
            r += t;
        }
        return r;
    }
};

struct ListCase {
    const char* typed;
    const char* listed;   // without the line number
    const char* why;
};

const ListCase kForms[] = {
    {"X=10", "LET X=10", "LET is added"},
    {"LET Y=(X+1)*2", "LET Y=(X+1)*2", "parentheses kept as written"},
    {"Z=X+Y-3", "LET Z=X+Y-3", "variable and immediate forms"},
    {"Z=X/300", "LET Z=X/300", "a literal into B"},
    {"A=-X", "LET A=-X", "negation"},
    {"A=NOT X", "LET A=NOT X", "NOT"},
    {"A=X=1 OR Y<>2", "LET A=X=1 OR Y<>2", "comparisons and OR"},
    {"A=X>=1 AND Y<=2", "LET A=X>=1 AND Y<=2", "AND"},
    {"A=ABS(X)+SGN(Y)+INT(Z)", "LET A=ABS(X)+SGN(Y)+INT(Z)", "one-argument functions"},
    {"A=MOD(X,3)", "LET A=MOD(X,3)", "two-argument function"},
    {"A=X^Y^Z", "LET A=X^Y^Z", "powers"},
    {"DIM B(10),C(3,4)", "DIM B[10],C[3,4]", "numeric arrays"},
    {"B(2)=5", "LET B[2]=5", "an element target lists with brackets"},
    {"A=B(X+1)+C(1,2)", "LET A=B[X+1]+C[1,2]", "elements"},
    {"DIM A$(10)", "DIM A$[10]", "string DIM"},
    {"A$=\"HI\"", "LET A$=\"HI\"", "string literal"},
    {"A$=\"Q<34><7>\"", "LET A$=\"Q<34><7>\"", "a quote and the bell list as escapes"},
    {"C(1,2)=3", "LET C[1,2]=3", "a two-subscript element target"},
    {"B$=A$(1,3)", "LET B$=A$[1,3]", "substring in brackets"},
    {"B$=A$,\"X\",A$(2)", "LET B$=A$,\"X\",A$[2]", "concatenation lists as its list"},
    {"A$(2)=B$", "LET A$[2]=B$", "target from a position"},
    {"A=LEN(A$)+ASC(B$)", "LET A=LEN(A$)+ASC(B$)", "string functions of S"},
    {"IF A$=B$ THEN X=1", "IF A$=B$ THEN LET X=1", "string comparison"},
    {"IF X THEN PRINT 1 ELSE PRINT 2", "IF X THEN PRINT 1 ELSE PRINT 2", "one-line IF with ELSE"},
    {"IF X>1 THEN GOTO 10", "IF X>1 THEN GOTO 00010", "THEN before GOTO"},
    {"GOSUB 10", "GOSUB 00010", "GOSUB"},
    {"ON X GOTO 10,20", "ON X GOTO 00010,00020", "ON GOTO"},
    {"FOR I=1 TO 10", "FOR I=1 TO 10", "STEP 1 not listed"},
    {"FOR I=10 TO 1 STEP -2", "FOR I=10 TO 1 STEP -2", "a STEP"},
    {"PRINT \"A\";X,Y", "PRINT \"A\";X,Y", "print items and separators"},
    {"PRINT @(1,2),\"X\";", "PRINT @(1,2),\"X\";", "cursor item"},
    {"PRINT TAB(5);X", "PRINT TAB(5);X", "TAB"},
    {"PRINT FILE(1),X", "PRINT FILE[1],X", "PRINT FILE"},
    {"INPUT X", "INPUT X", "INPUT a number"},
    {"READ X,Y", "READ X,Y", "READ"},
    {"DATA 1,-5,\"S\"", "DATA 1,-5,\"S\"", "DATA items"},
    {"RESTORE", "RESTORE", "RESTORE"},
    {"REM hello there", "REM hello there", "a REM keeps its text"},
    {"RETURN", "RETURN", "plain keyword"},
    {"END", "END", "END"},
    {"STOP", "STOP", "STOP"},
    {"DEF FNA(Y)=Y+1", "DEF FNA(Y)=Y+1", "DEF FN"},
    {"A=FNA(2)", "LET A=FNA(2)", "a function call"},
    {"A=1 \\ B=2", "LET A=1 \\ B=2", "two assignments joined"},
};

}  // namespace

TEST_F(ListerTest, TypedLinesListInTheCanonicalForm) {
    // Lines 10 and 20 exist, so jumps have targets in the sorted part.
    ASSERT_EQ(store("10 REM"), 0);
    ASSERT_EQ(store("20 REM"), 0);
    int number = 1000;
    for (const ListCase& c : kForms) {
        number += 10;
        const std::string line = std::to_string(number) + " " + c.typed;
        ASSERT_EQ(store(line), 0) << line;
        std::string text;
        uSMAN_reset_indentation();
        int32_t index = uLSIMPLE_find_line(number);
        ASSERT_GE(index, 0) << line;
        uSMfp_line_text(number, &index, text, false);
        char expect[300];
        std::snprintf(expect, sizeof expect, "%05d %s", number, c.listed);
        EXPECT_EQ(text, expect) << c.why << "  code: " << hex_of_line(number);
    }
}

TEST_F(ListerTest, ForBodiesAreIndented) {
    for (const char* l : {"10 FOR I=1 TO 3", "20 PRINT I", "30 NEXT I", "40 END"}) ASSERT_EQ(store(l), 0) << l;
    EXPECT_EQ(listing(), "00010 FOR I=1 TO 3\n00020   PRINT I\n00030 NEXT I\n00040 END\n");
}

TEST_F(ListerTest, FindAndContains) {
    for (const char* l : {"10 PRINT 1", "20 X=5", "30 PRINT X"}) ASSERT_EQ(store(l), 0);
    EXPECT_EQ(uSMANdri_contains("abc", ""), 0) << "an empty pattern never matches";
    EXPECT_EQ(uSMANdri_contains("LET X=5", "X=5"), 1);
    EXPECT_EQ(uSMANdri_contains("LET X=5", "x=5"), 0) << "case counts";
    const int32_t before = uLSIMPLE_current_line();
    EXPECT_EQ(uSMANdri_find(-1, 1, "NOWHERE"), -1);
    EXPECT_EQ(uLSIMPLE_current_line(), before) << "a miss leaves the current line";
}

TEST_F(ListerTest, EscapedCharactersFromTheList) {
    uSMANdri_set_escaped_characters("65,66");
    ASSERT_EQ(store("10 A$=\"ABC\""), 0);
    EXPECT_EQ(listing(), "00010 LET A$=\"<65><66>C\"\n");
    uSMANdri_set_escaped_characters("");
}
