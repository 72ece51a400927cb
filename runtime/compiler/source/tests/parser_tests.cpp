// The expression and statement parsers: statement text to syntax-tree nodes,
// malformed statements to their translation error numbers, and the pool limits.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "parse_dump.h"
#include "stp.h"
#include "syntaxtree.h"
#include "lbl.h"
#include "uconfig.h"
#include "unitran.h"
#include "unst.h"
#include "ursvdwd.h"
#include "usvx.h"
#include "utok.h"

namespace {

using pdump::parse;

// The parsers bind $NUMERIC variables and look lines up: the tables must exist.
class Parser : public pdump::TranslatingTest {
protected:
    void SetUp() override {
        TranslatingTest::SetUp();
        pdump::ensure_tables();
    }
    void TearDown() override {
        pdump::drop_tables();
        TranslatingTest::TearDown();
    }
};

struct TreeCase {
    const char* text;
    const char* tree;
    const char* why;
};

void check(const TreeCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(parse(cases[i].text), cases[i].tree) << cases[i].text << " — " << cases[i].why;
}

TEST_F(Parser, ExpressionPrecedence) {
    const TreeCase cases[] = {
        {"X=A OR B AND C", "[60 X (OR A (AND B C))]", "AND binds tighter than OR"},
        {"X=A=B OR C=D", "[60 X (OR (= A B) (= C D))]", "comparisons under OR"},
        {"X=A ? B", "[60 X (OR A B)]", "? is OR"},
        {"X=--Y", "[60 X Y]", "an even run of minus signs gives no node"},
        {"X=---Y", "[60 X (- Y)]", "an odd run gives one negation"},
        {"X=NOT A=B", "[60 X (= (NOT A) B)]", "NOT binds tighter than the comparison"},
        {"X=-2^2", "[60 X (- (^ 2 2))]", "power before negation"},
        {"X=2^-2", "[60 X (^ 2 (- 2))]", "the right operand of ^ may be negated"},
        {"X=2^3^2", "[60 X (^ (^ 2 3) 2)]", "power is left-associative"},
        {"X=A-B-C", "[60 X (- (- A B) C)]", "left-associative"},
        {"X=A+B*C/D", "[60 X (+ A (/ (* B C) D))]", ""},
        {"X=(A+B)*2", "[60 X (* (() (+ A B)) 2)]", "parentheses are kept as a node"},
        {"X=A<B AND C>=D", "[60 X (AND (< A B) (>= C D))]", ""},
        {"X=A$<B$", "[60 X (s< A$ B$)]", "a string comparison"},
        {"X=\"A\"<>B$(1,2)", "[60 X (s<> \"A\" (503 B$ 1 2 -))]", ""},
        {"X=CHR$(65)=\"A\"", "[60 X (s= (sfn 103 65) \"A\")]", "string function starts a string comparison"},
        {"X=A$=B$=C", "[60 X (= (s= A$ B$) C)]", "later comparisons of the chain compare numbers"},
        {"X=1.5", "[60 X 1.5]", ""},
    };
    check(cases, std::size(cases));
}

TEST_F(Parser, ExpressionOperandsAndFunctions) {
    const TreeCase cases[] = {
        {"X=A(1)", "[60 X (502 A 1 0)]", "numeric element, extra 0"},
        {"X=A(1,2)", "[60 X (503 A 1 2 0)]", ""},
        {"X=A(1 2 3)", "[60 X (599 A 3 1 2 3)]", "commas between subscripts are optional"},
        {"X=A(1,2,3,4)", "[60 X (599 A 4 1 2 3 4)]", ""},
        {"X=MAX(1,5,3,2)", "[60 X (fn 92 1 5 (link (arg 3) (arg 2)))]", "extra arguments chain"},
        {"X=MIN(1,2)", "[60 X (fn 93 1 2 0)]", "no extra argument"},
        {"X=MAX(1,2,3)", "[60 X (fn 92 1 2 (arg 3))]", "one extra argument"},
        {"X=MOD(7 3)", "[60 X (fn 94 7 3)]", "the comma is optional"},
        {"X=POS(A$,\"B\",1)", "[60 X (fn 96 A$ \"B\" 1)]", ""},
        {"X=VAL(A$,Y)", "[60 X (fn 101 A$ Y)]", ""},
        {"X=LEN(A$)+ASC(\"A\")", "[60 X (+ (fn 91 A$) (fn 87 \"A\"))]", ""},
        {"X=FNB(2)", "[60 X (fn 2 2)]", ""},
        {"X=$CHN", "[60 X (fn 203)]", "no argument list"},
        {"X=AND(A,B)", "[60 X (fn 86 A B)]", "AND as a function"},
        {"A$=CHR$(65,3),FILL$(2),TRUN$(B$,1)",
         "[60 A$ (cat (cat (sfn 516 65 3) (sfn 106 2)) (sfn 518 B$ 1))]", "two-argument string codes"},
        {"A$=B$(#2,3,4)", "[60 A$ (503 B$ 3 4 2)]", "element and substring"},
        {"A$(2)=\"X\"", "[60 (602 A$ 2 -) \"X\"]", "a string target is written as 602"},
        {"A$(X(1))=\"X\"", "[60 (602 A$ (502 X 1 0) -) \"X\"]", "but not the numeric element inside it"},
        {"A$=B$(#5)", "[60 A$ (502 B$ - 5)]", "element only"},
        {"A$=1,B$", "[60 A$ (cat (str 1) B$)]", "a number in a string list"},
    };
    check(cases, std::size(cases));
}

TEST_F(Parser, ExpressionDefFn) {
    EXPECT_EQ(parse("DEF FNC(X)=X*Y"), "[37 2 (* param Y) X]");
    EXPECT_EQ(parse("DEF FNC(x)=X"), "[37 2 param x]") << "the parameter matches without regard to case";
    EXPECT_EQ(parse("X=FNA(X)"), "[60 X (fn 1 X)]") << "the parameter is cleared after DEF";
    EXPECT_EQ(pdump::error_of("DEF FNA X=1"), 2);
    EXPECT_EQ(pdump::error_of("DEF X(Y)=1"), 2);
}

TEST_F(Parser, LanguageStatements) {
    const TreeCase cases[] = {
        {"IF A=1 THEN 100 ELSE 200", "[51 (= A 1)] [33 100] [52] [33 200] [109]", ""},
        {"IF A=1 THEN", "[587 (= A 1)]", "the block form"},
        {"IF A=1", "[587 (= A 1)]", "the block form without THEN"},
        {"IF A=1 PRINT X", "[51 (= A 1)] [72] [572 X] [573] [109]", "THEN is optional"},
        {"IF A GOSUB 50", "[51 A] [49 50] [109]", ""},
        {"IF A THEN B=1 ELSE IF C THEN 10", "[51 A] [60 B 1] [52] [51 C] [33 10] [109] [109]", ""},
        {"A,B,C=0", "[506 A 0] [592 1] [508 B 0] [507 C 0]", "multiple numeric targets"},
        {"LET A=1 \\ LET B$=\"X\"", "[60 A 1] [592 0] [60 B$ \"X\"]", "assignments joined by a backslash"},
        {"A$,B$=C$", "[60 A$ C$] [592 1] [60 B$ C$]", "string targets keep kind 60"},
        {"DATA 1,-2,\"X\"", "[36 1] [547 2] [548 X]", ""},
        {"DIM A(10),B$(#5,20)", "[532 A 10 -] [531 B$ 20 5]", ""},
        {"DIM C(1,2,3)", "[600 C 3 1 2 3]", ""},
        {"PRINT A B", "[72] [572 A] [554] [572 B] [573]", "an item without a separator"},
        {"PRINT \"X\";A,TAB(5);@(1,2)B", "[72] [553 \"X\"] [554] [572 A] [571] [575 5] [554] [577 1 2] [572 B] [573]", ""},
        {"PRINT 'it''s'", "[72] [553 \"it\"] [554] [553 \"s\"] [573]", ""},
        {"PRINT FILE(1,2)A", "[592 1] [71 1 2] [570 1] [572 A] [573]", "a channel with a second operand"},
        {"PRINT USING \"##\",A,B$", "[72] [574 \"##\"] [572 A] [553 B$] [573]", ""},
        {"FOR I=1 TO 10", "[551 I 1 10]", ""},
        {"FOR I=1 TO 10 STEP 2", "[44 I 1 10 2]", ""},
        {"NEXT I", "[47 I]", ""},
        {"GOTO 100", "[33 100]", ""},
        {"GOSUB @SUB", "[49 SUB]", ""},
        {"RETURN", "[50]", ""},
        {"END", "[42]", ""},
        {"END IF", "[589]", ""},
        {"ELSE", "[588]", ""},
        {"STOP", "[80]", ""},
        {"REM hello, world", "[73 hello, world]", ""},
        {"? anything at all", "[184 anything at all]", "a statement beginning with ? is kept as text"},
        {"ON X 100,200", "[110 X 6 2]", "computed GOTO, count 2, first line word behind the node"},
        {"ON X GOSUB 100 200 300", "[111 X 6 3]", ""},
        {"ON ERR GOTO 100", "[525] [33 100] [529]", "GOTO as the handler statement"},
        {"ON ERR THEN 100", "[525] [33 100] [529]", ""},
        {"ON ERR INT", "[527]", ""},
        {"ON IKEY PRINT 1", "[526] [72] [572 1] [573] [529]", ""},
        {"\"PROG\"", "[82 \"PROG\"]", "a string literal alone swaps to that program"},
        {"CHAIN \"P\" THEN GOTO 10", "[538 \"P\" 10]", ""},
        {"SWAP A$ THEN CON", "[594 A$]", ""},
        {"OPEN S, FILE(1) \"F\"", "[69 S 1 - \"F\"]", ""},
        {"CLOSE FILE(3)", "[563 3]", ""},
        {"CLOSE", "[35]", ""},
        {"INPUT \"Name\",N$", "[53] [72] [553 \"Name\"] [559 N$]", ""},
        {"INPUT A;B", "[53] [72] [555] [554] [558 A] [558 B]", ""},
        {"TINPUT 5,A", "[122 5] [72] [555] [558 A] [552]", ""},
        {"KADD K$,A$,B$,S", "[55 K$ A$ B$ S]", ""},
        {"KFIND 7,A$,B$,S", "[536 7 A$ B$ S]", "a numeric key"},
        {"LOCK 1,\"K\",2,3", "[61 1 \"K\" 2 3]", ""},
        {"LOCK 1,2,3,4", "[543 1 2 3 4]", ""},
        {"UNLOCK", "[544]", ""},
        {"PACK 100,A$,X,B$", "[70 100 A$] [567 X] [566 B$]", "a format line"},
        {"UNPACK F$,A$,X,B$", "[83 F$ A$] [569 X] [568 B$]", ""},
        {"STRPOS P,A$,B$,1,2", "[81 P A$ B$ 1 2]", ""},
        {"SCANUNTIL P,A$,B$", "[77 P A$ B$ -]", ""},
        {"QDIV Q,A$,3", "[121 Q A$ 3 - -]", ""},
        {"ERASE 10,20", "[113 10 20]", ""},
        {"DIR", "[124]", ""},
        {"RESTORE 100", "[550 100]", ""},
        {"READ A,B$", "[28 A] [549 B$]", ""},
        {"READ FILE(1) A,B$", "[578 1] [580 A] [579 B$]", ""},
        {"WRITE FILE(1) A,B$", "[581 1] [583 A] [582 B$]", ""},
        {"BLOCK READ FILE(1,2) A$", "[596 1 2 A$]", ""},
        {"LREAD FILE(1,2) A$", "[64 1 2 A$]", ""},
        {"DO=1", "[60 DO 1]", "DO is a variable name without the loop words"},
        {"REM $TRACE 2", "[592 6 REM] [154 2]", "REM before a $ keyword compiles it"},
    };
    check(cases, std::size(cases));
}

TEST_F(Parser, ErrorNumbers) {
    struct {
        const char* text;
        int error;
        const char* why;
    } cases[] = {
        {"X=A(1,2,3,4,5)", 29, "five subscripts"},
        {"X=A()", 29, "no subscript"},
        {"IF A$ PRINT 1", 2, "a string alone as a condition"},
        {"X=VAL(A$)", 29, "VAL needs its variable outside Sorvex"},
        {"A$=\"A\"+\"B\"", 2, "+ does not join strings"},
        {"X=+1", 29, "a leading plus"},
        {"X=(1", 11, "missing parenthesis"},
        {"X=ABS 1", 29, "a function without its argument list"},
        {"X=ABS(1", 11, ""},
        {"A,B$=1", 2, "numeric and string targets mixed"},
        {"A=", 29, "no value"},
        {"A 1", 2, "no ="},
        {"DATA 1.5", 2, "decimal data"},
        {"DATA", 2, "no item"},
        {"DATA 1 2", 2, "commas are required"},
        {"DIM A", 11, "no parenthesis"},
        {"DIM A(1,2,3,4,5)", 29, ""},
        {"FOR I=1 STEP 2", 13, "FOR without TO"},
        {"FOR =1 TO 2", 2, ""},
        {"NEXT", 2, "a plain NEXT"},
        {"THEN", 12, "no such statement"},
        {"FILE", 12, ""},
        {"$WINDOW", 12, ""},
        {"$IF", 12, ""},
        {"DBOPEN", 25, "recognised, not supported"},
        {"@", 2, "@ alone"},
        {"IF A=1 THEN 10 ELSE", 2, "ELSE at the end"},
        {"IF A=1 GOTO X", 2, "GOTO needs a line reference"},
        {"GOTO X", 13, "no line reference"},
        {"GOTO 0", 5, ""},
        {"ON ERR", 2, ""},
        {"ON ERR 100", 2, "an integer needs THEN"},
        {"INPUT", 2, ""},
        {"PACK 10,A$", 2, "at least one item"},
        {"OPEN (1)\"F\"", 2, "no FILE"},
        {"OPEN FILE 1", 11, ""},
        {"POSITION 1", 2, ""},
        {"PRINT USING F$,A,", 2, "a trailing comma after another comma"},
        {"STMA 22", 2, "selector out of range"},
        {"STMA 18", 25, "selector without syntax"},
        {"STMA X", 29, "no selector"},
        {"STMC 54", 2, ""},
        {"STMC 5", 25, ""},
        {"STME 12", 25, ""},
        {"STME 28", 2, ""},
        {"STMB 1", 25, ""},
        {"STMA 13 1,\"X\"", 2, "a string variable is due"},
        {"$BREAK X", 13, ""},
        {"DO", 2, "without the loop words DO is a variable: an assignment without ="},
    };
    for (auto& c : cases) EXPECT_EQ(pdump::error_of(c.text), c.error) << c.text << " — " << c.why;
}

TEST_F(Parser, SystemStatementsAndCommands) {
    const TreeCase cases[] = {
        {"STMA 1,X,Y", "[79 1 X Y]", ""},
        {"STMA 9 1,A$", "[79 9 1 A$ -]", ""},
        {"STMA 21 \"T\",1,A,B", "[79 21 \"T\" 1] [586 A B - - -]", ""},
        {"STMB 20", "[178 20]", ""},
        {"STMC 45,S,A$,1,B$", "[114 45 S A$ 1 B$]", ""},
        {"STME 0 S,1,P,A$,B$", "[123 0 S 1 P A$ B$]", "seven operands"},
        {"LIST", "[143 - - - 0]", ""},
        {"LIST 100,", "[143 100 -2 - 0]", "to the end"},
        {"LIST 10,20", "[143 10 20 - 0]", ""},
        {"LIST 10 TO 20 \"F\"", "[143 10 20 \"F\" 0]", ""},
        {"LIST ,50", "[143 - 50 - 0]", ""},
        {"LISTH TO @END", "[143 - END - 1]", ""},
        {"RUN", "[146]", ""},
        {"RUN 100", "[590 100]", ""},
        {"RUN \"PROG\"", "[591 \"PROG\"]", ""},
        {"LOAD \"P\"", "[144 \"P\"]", ""},
        {"SAVE", "[147 -]", ""},
        {"REPLACEV \"P\"", "[169 \"P\"]", ""},
        {"$TRACE", "[592 6 $TRACE] [154 0]", ""},
        {"$T 3", "[592 6 $T] [154 3]", ""},
        {"$HEX A$ 16", "[592 6 $HEX] [151 A$ 16]", ""},
        {"$UNI 10,20", "[152 10 20]", "no position node"},
        {"$BREAK 100", "[592 6 $BREAK] [155 100]", ""},
        {"$GETENV \"A\",B$,S", "[592 6 $GETENV] [137 \"A\" B$ S]", ""},
        {"$EXECUTE \"ls\",O$,S", "[592 6 $EXECUTE] [179 \"ls\" O$ S]", ""},
        {"$FLUSHPRT S,1", "[592 6 $FLUSHPRT] [180 1 S]", ""},
        {"$DEBUG", "[592 6 $DEBUG] [163 -]", ""},
        {"$VAR", "[592 6 $VAR] [150]", ""},
        {"SIZE", "[592 6 SIZE] [160]", ""},
        {"$N", "[592 6 $N] [156 1]", ""},
        {"$SORT \"A\"", "[592 6 $SORT] [159 \"A\"]", ""},
    };
    check(cases, std::size(cases));
}

TEST_F(Parser, PoolLimits) {
    // MAX with arguments but no commas: nine words per token overflow the pool.
    std::string max = "X=MAX(1 2";
    for (int i = 0; i < 200; ++i) max += " 3";
    max += ")";
    EXPECT_EQ(pdump::error_of(max.c_str()), 1537) << "more than 1024 words";
    // PRINT items without separators: two statement nodes per item.
    std::string print = "PRINT";
    for (int i = 0; i < 60; ++i) print += " 1";
    EXPECT_EQ(pdump::error_of(print.c_str()), 1538) << "more than 100 statement nodes";
    std::string ifs;
    for (int i = 0; i < 60; ++i) ifs += "IF A THEN ";
    ifs += "10";
    EXPECT_NE(pdump::error_of(ifs.c_str()), 0) << "deep nesting is refused, not a crash";
    std::string parens = "X=";
    for (int i = 0; i < 250; ++i) parens += "(";
    EXPECT_EQ(pdump::error_of(parens.c_str()), 29);
}

TEST_F(Parser, MoreStatementForms) {
    const TreeCase cases[] = {
        {"LOPEN S,FILE(1,2,3)\"N\",\"T\",4,5", "[564 \"T\" 4 5 -] [565 S 1 2 3 \"N\"]", "the number form"},
        {"LOPEN FILE(1,A$) \"N\"", "[63 - 1 A$ - \"N\"]", "the string-variable form"},
        {"DELETE S,\"F\"", "[540 \"F\" S]", ""},
        {"RENAME S,\"A\",\"B\"", "[545 \"A\" \"B\" S]", ""},
        {"SCANWHILE P,A$,B$,3", "[78 P A$ B$ 3]", ""},
        {"QLOAD Q$,5", "[116 Q$ 5]", ""},
        {"QSTORE N,Q$", "[117 N Q$]", ""},
        {"QSUB A$ B$ C$", "[119 A$ B$ C$]", "commas are optional"},
        {"QMUL A$,1,2", "[120 A$ 1 2]", ""},
        {"VALUE N,A$", "[84 N A$ - -]", ""},
        {"STMB 13 1,2,3,\"X\"", "[178 13 1 2 3 \"X\"]", ""},
        {"STMC 0 S,\"A\",1", "[114 0 S \"A\" 1]", ""},
        {"STMC 39 S,\"A\",1,2", "[114 39 S \"A\" 1 2]", ""},
        {"STME 8 S,\"A\",1,\"B\"", "[123 8 S \"A\" 1 \"B\"]", ""},
        {"STME 24 S,1,2,3", "[123 24 S 1 2 3]", ""},
        {"STMA 12 A,1,2,3", "[79 12 A 1 2 3]", ""},
        {"STMA 15 \"A\",\"B\",S", "[79 15 \"A\" \"B\" S]", ""},
        {"$PUTENV \"A\",\"B\"", "[592 6 $PUTENV] [138 \"A\" \"B\" -]", ""},
        {"$STATUS", "[592 6 $STATUS] [162]", "$STATUS is $P"},
        {"$HOT 1,\"A\"", "[592 6 $HOT] [149 1 \"A\"]", ""},
        {"$ENTER \"F\",S", "[592 6 $ENTER] [148 \"F\" S]", ""},
        {"REPLACE", "[145 -]", ""},
        {"TINPUT 5 FILE(1) A", "[562 5 1] [555] [558 A] [552]", ""},
        {"BLOCK WRITE FILE(1,2) B$", "[597 1 2 B$]", ""},
        {"BLOCK WRITE A", "[585 - - A]", ""},
        {"KNEXT 1 A$ B$ S", "[537 1 A$ B$ S]", ""},
        {"LWRITE FILE(1,2),A$", "[65 1 2 A$]", ""},
        {"POSITION FILE(1)", "[71 1 -]", ""},
        {"INPUT USING \"F\",\"Enter:\",\"##\",A,B$", "[53] [72] [574 \"F\"] [553 \"Enter:\"] [553 \"##\"] [560 A] [556 B$]",
         "literals before the first variable are prompts"},
        {"INPUT USING F$,\"X\",A$", "[53] [72] [574 F$] [553 \"X\"] [556 A$]", "A$ takes the typed line"},
        {"INPUT USING \"\",\"\",Q$", "[53] [72] [574 \"\"] [553 \"\"] [556 Q$]", "an empty prompt, then the line"},
        {"INPUT USING \"\",@(-10,-1),@(-18,1),\"\",Q$;", "[53] [72] [574 \"\"] [577 (- 10) (- 1)] [577 (- 18) 1] [553 \"\"] [556 Q$] [554]",
         "a one-key field behind its settings"},
        {"INPUT USING \"\",A$,\"##\",B", "[53] [72] [574 \"\"] [556 A$] [556 \"##\"] [555] [560 B]",
         "inside the list a literal is the mask of the variable behind it"},
        {"INPUT USING \"\",A,\"X\",B$", "[53] [72] [574 \"\"] [560 A] [556 \"X\"] [557 B$]", "a mask and the key behind it"},
        {"RUN @START", "[590 START]", ""},
        {"OPEN FILE(1,2)\"F\"", "[69 - 1 2 \"F\"]", ""},
        {"PRINT FILE(1) USING \"#\",A", "[570 1] [574 \"#\"] [572 A] [573]", ""},
        {"DIM A(1,2,3,4)", "[600 A 4 1 2 3 4]", ""},
        {"READ A(1),B$(1)", "[28 (502 A 1 0)] [549 (502 B$ 1 -)]", ""},
        {"LOCK 1,A$,2,3,4", "[541 1 A$ 2 3 4]", ""},
        {"IF X THEN IF Y THEN 1 ELSE 2 ELSE 3", "[51 X] [51 Y] [33 1] [52] [33 2] [109] [52] [33 3] [109]",
         "the inner IF takes the first ELSE"},
        {"ELSE PRINT 1", "[588] [72] [572 1] [573]", "a split piece that begins with ELSE"},
    };
    check(cases, std::size(cases));
}

TEST_F(Parser, LineReferences) {
    uTOK_tokenise("GOTO @START");
    int first = uTOK_line_reference(1);
    EXPECT_LT(first, -1) << "a label is its negated id";
    EXPECT_EQ(lbl_name(-first), std::string("START"));
    uTOK_tokenise("GOSUB @start");
    EXPECT_EQ(uTOK_line_reference(1), first) << "the same label, letter case ignored";
    EXPECT_EQ(uTOK_parse_line_reference("@START"), first);
    EXPECT_EQ(uTOK_parse_line_reference("120"), 120);
    uTOK_tokenise("GOTO 100");
    EXPECT_EQ(uTOK_line_reference(1), 100);
    EXPECT_EQ(uTOK_line_reference(0), 0) << "no line reference";
    uTOK_refuse_labels(true);
    uTOK_tokenise("GOTO @START");
    int err = 0;
    try {
        uTOK_line_reference(1);
    } catch (const TranslationError& e) {
        err = e.number;
    }
    uTOK_refuse_labels(false);
    EXPECT_EQ(err, 13) << "labels refused";
}

TEST_F(Parser, NumericDeclarations) {
    EXPECT_EQ(parse("$NUMERIC A(1.5)"), "[592 6 $NUMERIC] [158 A 5]");
    int a = uNST_find("A");
    ASSERT_GE(a, 0);
    EXPECT_TRUE(uNST_is_undefined(a)) << "A is declared scaled";
    EXPECT_EQ(uNST_dim2_bound(a), 5) << "with 5 places";
    EXPECT_EQ(parse("$NUMERIC X(1.12) Y(0.0)"), "[592 6 $NUMERIC] [158 X 12] [158 Y 0]");
    EXPECT_EQ(pdump::error_of("$NUMERIC A(1.5), B(3.21)"), 1546) << "21 places";
    EXPECT_EQ(pdump::error_of("$NUMERIC A(1.123)"), 1546) << "three digits after the point";
    EXPECT_EQ(pdump::error_of("$NUMERIC A(1.99999999999999999999999)"), 1546) << "many digits";
    EXPECT_EQ(pdump::error_of("$NUMERIC A(5)"), 1546) << "no decimal literal";
    EXPECT_EQ(pdump::error_of("$NUMERIC A 1.5"), 11);
    EXPECT_EQ(pdump::error_of("$NUMERIC A(1.5"), 11);
    EXPECT_EQ(pdump::error_of("$NUMERIC 5"), 2);
    parse("$NUMERIC ON");
    EXPECT_TRUE(uNST_scaled_mode());
    parse("$NUMERIC OFF");
    EXPECT_FALSE(uNST_scaled_mode());
}

TEST_F(Parser, SorvexDialect) {
    uSVX_set_mode(1);
    uRSVDWD_build();
    const TreeCase cases[] = {
        {"PRINT LIST", "[72] [572 LIST] [573]", "keywords behind the first token become names"},
        {"DATA=5", "[60 DATA 5]", "a keyword followed by = is an assignment target"},
        {"FOR I=1 TO 5", "[551 I 1 5]", "TO stays a keyword behind FOR"},
        {"REM=1", "[73 =1]", "REM is never a target"},
        {"X=A & B ? C", "[60 X (264 (263 A B) C)]", "& and ? are AND and OR"},
        {"X=~A", "[60 X (265 A)]", ""},
        {"X=VAL(A$)", "[60 X (fn 101 A$ -)]", "VAL without its variable"},
        {"X=XOR(1,2)", "[60 X (fn 260 1 2)]", "a Sorvex function"},
        {"A$=B$;C$", "[60 A$ (cat B$ C$)]", "; joins a string list too"},
    };
    check(cases, std::size(cases));
    uSVX_set_mode(0);
    uRSVDWD_build();
}

TEST_F(Parser, ImmediateLineNumberForms) {
    UNITRAN_set_mode_flags(0);  // a typed line
    auto immediate = [](const char* text) -> int {
        try {
            uSYNTREE_reset();
            stp_clear_block_state();
            uTOK_tokenise(text);
            uTOK_next();
            uTOK_check_line_number();
            uTOK_next();
            stp_parse_statement();
            return 0;
        } catch (const ResumeExecution&) {
            return UNITRAN_current_error();
        }
    };
    EXPECT_EQ(immediate("99"), 13) << "listing a line that does not exist";
    EXPECT_EQ(immediate("10,20"), 0);
    EXPECT_EQ(stp_block_state(), 2) << "the piece stores nothing";
    EXPECT_EQ(uSYNTREE_statement_count(), 0);
    int from = 0, to = 0;
    stp_immediate_list_range(&from, &to);
    EXPECT_EQ(from, 10);
    EXPECT_EQ(to, 20);
    UNITRAN_set_mode_flags(UNITRAN_MODE_TEXT);
    EXPECT_EQ(parse("10"), "") << "while translating a text, a line number alone is an empty line";
    EXPECT_EQ(stp_block_state(), 0);
}

// Random input must be tokenised and parsed or refused with a translation
// error; it must never crash or read outside the lists.
TEST_F(Parser, RandomInputIsParsedOrRefused) {
    std::mt19937 rng(12345);
    const char* vocab[] = {"IF ", "THEN ", "ELSE ", "PRINT ", "A", "B$", "X(", ")", "(", ",", ";", "=", "<>",
                           "+", "-", "*", "^", "NOT ", "AND ", "OR ", "1", "2.5", "\"S\"", "FOR ", "TO ",
                           "STEP ", "GOTO ", "@L ", "MAX(", "CHR$(", "FILE(", "USING ", "INPUT ", "DIM ",
                           "DATA ", "ON ", "ERR ", "STMA ", "STME ", "LIST ", "$NUMERIC A(1.5) ", "#", "\\", ":",
                           "REM ", "DEF ", "FNA(", "TINPUT ", "@(", "TAB(", "LET ", "B$(", "#5", "'", "1,"};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        int n = static_cast<int>(rng() % 40);
        if (round % 2) {
            for (int k = 0; k < n * 4; ++k) text += static_cast<char>(1 + rng() % 255);
        } else {
            for (int k = 0; k < n; ++k) text += vocab[rng() % std::size(vocab)];
        }
        uTOK_set_split_mode(round % 3 == 0);
        parse(text.c_str());  // a tree or "error N"; a crash fails the test
    }
    uTOK_set_split_mode(false);
    uTOK_set_then_count(0);
}

}  // namespace
