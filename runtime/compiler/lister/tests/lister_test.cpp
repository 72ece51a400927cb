// The program lister: typed lines list back in the canonical form; the lister
// driver joins continuation entries, finds text, and dumps p-code.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kelm_control.h"
#include "opcodes.h"
#include "listing_support.h"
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
        make_translating_pool();
    }
    void TearDown() override {
        UNITRAN_set_mode_flags(0);
        PoolTest::TearDown();
    }
    // Stores a numbered line; its translation error (0 none).
    static int store(const std::string& line) { return UNITRAN_translate_text(line.c_str()); }
    static std::string listing() { return program_listing(); }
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
    {"ON X GOTO 10,20", "ON X THEN GOTO 00010,00020", "ON GOTO with THEN"},
    {"ON X GOSUB 10,20", "ON X THEN GOSUB 00010,00020", "ON GOSUB with THEN"},
    {"PRINT 3.14159", "PRINT 3.14159", "a decimal constant as a PRINT item"},
    {"PRINT X;0.5,2", "PRINT X;0.5,2", "a decimal constant among other items"},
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
    {"ELSE PRINT 1", "ELSE PRINT 1", "a block ELSE with a statement after it"},
    {"REM A!B", "REM A!B", "a \"!\" in a comment stays"},
    {"RFORM A!B", "RFORM A!B", "and in RFORM text"},
    {"? A!B", "? A!B", "and in a \"?\" line"},
    {"IF A$=UCM$(B$) THEN X=1", "IF A$=UCM$(B$) THEN LET X=1", "a string function compared"},
    {"A$=\"!\" \\ REM !", "LET A$=\"!\" \\ REM !", "the placeholder before a comment is still replaced"},
    {"REM \"\" X", "REM \"\" X", "a comment that starts with a literal keeps both quotes"},
    {"OR \"A\" X", "? \"A\" X", "a statement stored as text keeps its opening quote"},
    {"REM @FIN X", "REM @FIN X", "and a comment its leading label sign"},
    {"IF EOF(1) THEN 20", "IF EOF(1) THEN GOTO 00020", "EOF is a function, not a comment"},
    {"X=GPOS(1)", "LET X=GPOS(1)", "GPOS likewise"},
    {"Y=VAL(A$,E)+1", "LET Y=VAL(A$,E)+1", "VAL with its error variable"},
    {"STMC 0,R,\"A\",1", "STMC 0,R,\"A\",1", "a comma after the selector"},
    {"STME 1,R,U$", "STME 1,R,U$", "and after STME's"},
    {"PRINT FILE(1) USING \"#\",A", "PRINT FILE[1] USING \"#\",A", "no comma before USING"},
    {"LOPEN FILE(1,2,3) \"N\",\"S\",4", "LOPEN FILE[1,2,3],\"N\",\"S\",4,0,0", "LOPEN with a number"},
    {"LOPEN V,FILE(1,2) \"N\",\"S\",4,5,6", "LOPEN V,FILE[1,2,0],\"N\",\"S\",4,5,6", "and its status form"},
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

namespace {

// Statement forms of the code generators: each is stored, listed, and the
// listing stored again; both lines must compile to the same p-code.
const char* kRoundTrip[] = {
    "X=(A+B)*2", "X=A-B-C", "X=2^3^2", "X=-2^2", "X=A OR B AND C", "X=A<B AND C>=D", "X=A$<B$",
    "X=AND(A,B)", "X=OR(A,B)", "X=MOD(A,3)", "X=SHFT(A,2)", "X=MAX(A,B,C)", "X=MIN(A,B)", "X=1.5",
    "X=16777216", "X=FNB(2)", "X=SGN(A)*ABS(B)", "X=INT(A/2)", "X=LEN(A$)+ASC(B$)", "X=POS(A$,B$,1)",
    "X=SQR(4)", "X=RND(10)", "X=SYS(1)", "X=A(1)+A(1,2)",
    "A$=CHR$(65)", "A$=CHR$(65,3),FILL$(2),TRUN$(B$,1)", "A$=B$(#2,3,4)", "A$=B$(#5)", "A$=1,B$", "A$,B$=C$",
    "A,B,C=X+1", "A(1)=5", "A$(2)=\"X\"", "A$=STR(X)", "A$=ERM$(X)", "A$=UCM$(B$)", "A$=CRM$(B$)",
    "LET A=1 \\ LET B$=\"X\"",
    "IF A=1 THEN 100 ELSE 200", "IF A THEN B=1 ELSE IF C THEN 10", "IF A=1 THEN", "ELSE", "END IF",
    "IF A GOSUB 50", "ON X GOSUB 100,200,300", "ON ERR GOTO 100", "ON IKEY GOTO 100", "ON ERR INT",
    "GOSUB @SUB", "RUN @START", "RESTORE 100", "RUN 100", "RUN \"PROG\"",
    "DIM A(1,2,3,4)", "DIM C(1,2,3)", "DIM A(10),B$(#5,20)", "READ A(1),B$(1)",
    "READ FILE(1) A,B$", "WRITE FILE(1) A,B$", "WRITE FILE(1) X%", "WRITE X", "PRINT FILE(1) USING \"#\",A",
    "PRINT FILE(1,2)A", "PRINT USING \"##\",A,B$", "PRINT \"X\";A,TAB(5);@(1,2)B", "PRINT",
    "INPUT A;B", "INPUT \"Name\",N$", "INPUT USING F$,\"X\",A$", "INPUT USING \"\",\"\",Q$",
    "INPUT USING \"\",A,\"##\",B", "TINPUT 5,A", "TINPUT 5 FILE(1) A",
    "OPEN FILE(1),\"F\"", "OPEN FILE(1,2)\"F\"", "OPEN S, FILE(1) \"F\"", "CLOSE", "CLOSE FILE(3)",
    "POSITION FILE(1)", "BLOCK READ FILE(1,2) A$", "BLOCK WRITE FILE(1,2) B$", "BLOCK WRITE A",
    "KADD K$,A$,B$,S", "KFIND 7,A$,B$,S", "KNEXT 1 A$ B$ S", "LOCK 1,2,3,4", "LOCK 1,A$,2,3,4", "UNLOCK",
    "DELETE S,\"F\"", "RENAME S,\"A\",\"B\"", "DIR", "DELAY 5", "LOPEN FILE(1,A$) \"N\"", "LREAD FILE(1,2) A$",
    "LWRITE FILE(1,2),A$", "PACK 100,A$,X,B$", "UNPACK F$,A$,X,B$", "RFORM B2C*3 A4",
    "PACK \"B*3C\",A$,N(1),T(1,2),Q(1,2,3),X+1,\"AB\"", "UNPACK \"A2U1\",A$(2,3),N(1),T(2,3),B$", "SCANUNTIL P,A$,B$", "SCANWHILE P,A$,B$,3",
    "STRPOS P,A$,B$,1,2", "VALUE N,A$", "QLOAD Q$,5", "QSTORE N,Q$", "QSUB A$ B$ C$", "QMUL A$,1,2",
    "QDIV Q,A$,3", "$GETENV \"A\",B$,S", "$PUTENV \"A\",\"B\"", "$EXECUTE \"ls\",O$,S", "$HOT 1,\"A\"",
    "$ENTER \"F\",S", "$SORT \"A\"", "STMA 7,X+1", "STMC 0 S,\"A\",1", "STMC 4 S,A$,2",
    "CHAIN \"P\" THEN GOTO 30", "SWAP A$ THEN CON", "CHAIN \"P\"", "SWAP \"P\"", "NEW", "CON", "RANDOMIZE",
    "LOAD \"P\"", "SAVE \"X\"", "SAVE", "SAVEV \"X\"", "REPLACE", "REPLACEV \"P\"", "ENTER \"F\"",
    "LIST 10,20", "LIST", "LISTH", "LIST 10 TO 20 \"F\"", "ERASE 10,20", "BYE", "END", "STOP", "RETURN",
    "REM hello, world", "PRINT 1 : a comment",
    "KDEL K$,A$,B$,S", "KPREV K$,A$,B$,S", "KADD 5,A$,B$,S", "KNEXT K$,A$,B$,S", "LOCK 1,\"K\",2,3",
    "UNLOCK 1", "BLOCK READ A", "DIR A$", "EXTRACT A$,B$,C$,N", "GOTO @SUB", "INPUT A$;",
    "PRINT A;", "PRINT CHR$(65);FILL$(3)", "PRINT @(5)", "READ A,B$", "PRINT FILE(1) A$,B",
    "ON ERR THEN PRINT 1", "ON IKEY PRINT 1", "IF X THEN 100", "DEF FNB(Z)=Z*Z", "X=FNB(3)+FNA(1)",
    "A$=A$(2),B$(1,2)", "X=A(1,2,3)", "A(1,2,3)=4", "X=A(1,2,3)+A(2,3,4,5)", "RESTORE 10", "CHAIN \"P\" THEN GOTO 30",
    "X=NOT A OR B", "X=-(A+B)", "X=A^-2", "LET A,B=1", "PRINT 3.14159;X,0.5", "ON X THEN GOTO 10,20",
    // A string function compared or written.
    "IF B$=ERM$(X) THEN 10", "IF CHR$(65,2)<A$ THEN 10", "X=A OR B$=TRUN$(C$)", "WRITE FILE(1) ERM$(X)",
    // The system statements, one form per operand layout.
    "STMA 1,0,X", "STMA 2,1,X+2", "STMA 3,10,X", "STMA 4,8,80", "STMA 6,13", "STMA 8,4", "STMA 9,0,U$",
    "STMA 10,1,\"@LPT\"", "STMA 11,D,M,DD,Y", "STMA 12,D,3,1,68", "STMA 13,S$,T$", "STMA 14,A$,2",
    "STMA 15,\"A*C\",B$,X", "STMA 17,7,R", "STMA 19,13", "STMA 21,T$,1,A,B", "STMA 21,T$,101,A,B,C,D,E",
    "STMB 12,R", "STMB 13,J,R,0,\"HI\"", "STMB 14,J,R,1", "STMB 20",
    "STMC 17 S,D$", "STMC 33 S,\"F\",B$", "STMC 46 S,B$,\"F\"", "STMC 39 S,\"F\",1,2",
    "STME 0 R,I,P,A$,\"*\"", "STME 1 R,U$", "STME 2 R,P", "STME 4 R,\"F\",B$", "STME 5 R,B$,1",
    "STME 8 R,\"F\",4,\"\"", "STME 16 R,\"@CON7\",T$", "STME 19 R,\"ls\",\"-l\"", "STME 20 R,C$,T$",
    "STME 21 R,C$,B$", "STME 22 R,C$,T$,B$", "STME 23 R,\"Q1\",1", "STME 24 R,K,P,Q", "STME 25 R,\"Q1\",K",
    "STME 26 R,3,K", "STME 27 R,T$,2",
    // Lines the translator splits at THEN list with their blocks spelt out.
    "IF A THEN GOSUB 100 \\ GOTO 200", "IF A THEN PRINT 1 \\ PRINT 2 ELSE PRINT 3",
    "IF A THEN B$=\"X\" ELSE B$=\"Y\" \\ PRINT B$", "PRINT 1 \\ IF B THEN PRINT 2 ELSE PRINT 3",
    // String functions as operands of LEN, POS and comparisons, and as WRITE FILE items.
    "X=LEN(TRUN$(T$))", "PRINT V;LEN(T$);LEN(TRUN$(T$,2))", "IF TRUN$(T$)=\"AB\" THEN PRINT \"X\"",
    "X=POS(UCM$(T$),\"A\",1)", "IF EOF(1) THEN 200", "X=GPOS(1)", "Y=VAL(A$,E)+1", "IF VAL(B$,E)=2 THEN 10",
    "LOPEN FILE(1,2,3) \"N\",\"S\",4", "LOPEN V,FILE(1,2) \"N\",\"S\",4,5,6", "PRINT FILE(1) USING F$,A", "WRITE FILE(1),TRUN$(T$),CHR$(65),A", "X=LEN(CRM$(A$))+LEN(CHR$(66,2))",
};

}  // namespace

TEST_F(ListerTest, EveryStatementFormListsToTheSameCode) {
    for (const char* l : {"10 REM", "20 REM", "30 REM", "50 REM", "100 REM", "200 REM", "300 REM", "@SUB REM",
                          "@START REM"})
        ASSERT_EQ(store(l), 0) << l;
    int number = 1000;
    int failures = 0;
    for (const char* form : kRoundTrip) {
        number += 10;
        const std::string line = std::to_string(number) + " " + form;
        if (store(line) != 0) {
            ADD_FAILURE() << "does not compile: " << line;
            continue;
        }
        uSMAN_reset_indentation();
        std::string text;
        int32_t index = uLSIMPLE_find_line(number);
        uSMfp_line_text(number, &index, text, false);
        if (text.find("REM ") != std::string::npos && std::string(form).rfind("REM", 0) != 0)
            ADD_FAILURE() << form << " lists as a comment: " << text;
        const std::string again = std::to_string(number + 5) + text.substr(5);
        const int rc = store(again);
        const std::string before = hex_of_line(number), after = rc == 0 ? hex_of_line(number + 5) : "E" + std::to_string(rc);
        if (before != after) {
            ++failures;
            ADD_FAILURE() << form << "\n  listed: " << text << "\n  code:   " << before << "\n  again:  " << after;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(ListerTest, LabelLinesAndContinuations) {
    for (const char* l : {"10 GOTO @FIN", "20 PRINT 2", "@FIN PRINT 3"}) ASSERT_EQ(store(l), 0) << l;
    // A label stands where the line number does, in its five columns.
    EXPECT_EQ(listing(), "00010 GOTO @FIN\n00020 PRINT 2\n @FIN PRINT 3\n");
}

TEST_F(ListerTest, HexDumpRows) {
    ASSERT_EQ(store("10 X=1"), 0);
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    uSMfp_list(1, f, SMFP_FROM_FIRST, -1, 0);
    std::fclose(f);
    const std::string dump(buf, size);
    std::free(buf);
    EXPECT_EQ(dump,
              "\n*** LINE 10\nLET X=1\n"
              " 0000  LBEG,                  fe \n"
              " 0001  L1,                    65 \n"
              " 0002  STORE,X                75  00 \n"
              " 0004  LEND,                  d7 \n");
}

TEST_F(ListerTest, AnyBytesListWithinBounds) {
    // Code no source produces: A doubled 250 times, and random bytes.
    std::vector<uint8_t> doubling = {0xFE, 0x00};
    while (doubling.size() < 500) {
        doubling.push_back(0xBC);   // ATOB
        doubling.push_back(0x83);   // ADD
    }
    doubling.push_back(0xD7);
    std::string text;
    uSMAN_list_line(doubling.data(), text, doubling.data() + doubling.size());
    EXPECT_LE(text.size(), 8192u);
    uint32_t seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> line = {0xFE};
        const int n = 1 + static_cast<int>(seed % 200);
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            line.push_back(static_cast<uint8_t>(seed >> 16));
        }
        line.push_back(0xD7);
        uSMAN_reset_indentation();
        uSMAN_list_line(line.data(), text, line.data() + line.size());
        ASSERT_LE(text.size(), 8192u) << round;
    }
}

namespace {

// Rows that no typed line produces: the engine's no-ops, the window and help
// opcodes (their keywords start no statement), the debugger's commands (run at
// once, never stored), the dialect groups (their own listers) and codes
// without a name.
bool no_source_form(int code) {
    switch (code) {
    case OPC_NOP: case OPC_POPERR: case OPC_WINDOW: case OPC_WCLEAR: case OPC_WBOX: case OPC_WSWAP:
    case OPC_WMOVE: case OPC_HWINDOW: case OPC_HELP: case OPC_WVARX: case OPC_DEBUG_GROUP:
    case OPC_B32_GROUP: case OPC_SVX_CALL_GROUP: case OPC_SVX_MAP_GROUP: return true;
    default: return false;
    }
}

std::string listed(const std::vector<uint8_t>& line) {
    std::string text;
    uSMAN_reset_indentation();
    uSMAN_list_line(line.data(), text, line.data() + line.size());
    return text;
}

}  // namespace

// Every row of the opcode table (and every named sub-operation of a group) has
// a text of its own: none falls back to "REM name", which ENTER would take as
// a comment and so lose the statement.
TEST_F(ListerTest, EveryRowOfTheOpcodeTableHasAText) {
    std::string missing;
    for (int code = 0; code <= PCODE_EXTENDED_LAST; ++code) {
        const PcodeOpInfo& info = pcode_op_info(code);
        if (!info.name || code == OPC_LBEG || code == OPC_LEND || no_source_form(code)) continue;
        std::vector<uint8_t> head = {0xFE};
        if (code >= PCODE_EXTENDED_FIRST) {
            head.push_back(0xFF);
            head.push_back(static_cast<uint8_t>(code - 256));
        } else {
            head.push_back(static_cast<uint8_t>(code));
        }
        const std::vector<uint8_t> zeros(12, 1);   // operands that name something
        std::vector<uint8_t> line = head;
        line.insert(line.end(), zeros.begin(), zeros.end());
        line.push_back(0xD7);
        if (!pcode_is_group(code)) {
            if (listed(line).find("REM ") != std::string::npos) missing += " " + pcode_name(code);
            continue;
        }
        for (int sub = 0; sub < 256; ++sub) {
            // Comments list as comments; a CALL lists by the package its
            // string names, which a line of zeros does not hold.
            if (!pcode_sub_info(code, sub).name || (code == OPC_SRC_GROUP && (sub == SRC_REM || sub == SRC_DGOP)) ||
                (code == OPC_CALL_GROUP && sub == C_PROC))
                continue;
            std::vector<uint8_t> l = head;
            l.push_back(static_cast<uint8_t>(sub));
            l.insert(l.end(), zeros.begin(), zeros.end());
            l.push_back(0xD7);
            if (listed(l).find("REM ") != std::string::npos) missing += " " + pcode_name(code, sub);
        }
    }
    EXPECT_EQ(missing, "") << "rows that list as a comment";
}
