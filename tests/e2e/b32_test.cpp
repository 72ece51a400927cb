// The B32 dialect on a pseudo-terminal: the banner and its pause, the "$"
// functions and dates in any dialect, DO loops in each spelling and their
// listing, the B32 $SORT form, queue files on disk, the values and options,
// the screen save buffer, and the core's B32 behaviour.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "tables_fixture.h"
#include "test_files.h"

namespace {

using e2e::Case;
using e2e::Env;
using e2e::Kelm;

const Env kB32 = {{"BBEXTENSION", "B32"}, {"BBEXTMESS", "N"}};

std::string file_bytes(const std::string& path) { return e2e_tables::read_file(path); }

// A queue area of capacity c and record size r at the start of a file: an
// empty header, free slots.
void write_queue(const std::string& path, int c, int r) {
    std::string f(static_cast<size_t>(c * r), '\0');
    const unsigned char head[] = {0xFF, 0xE2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                                  0,    0,    0,    static_cast<unsigned char>(c)};
    f.replace(0, sizeof head, reinterpret_cast<const char*>(head), sizeof head);
    std::ofstream(path, std::ios::binary) << f;
}

// Logical file 1: a queue of record size 64 at the start of the file on channel 1.
const std::vector<std::string> kQueueOpen = {
    "10 DIM LFTABL$(100), R$(64), T$(64)",
    "20 OPEN FILE(1,0)\"QUEUE\"",
    "30 LOPEN FILE(1,1,0)\"QUEUE\",\"Q\",0,10,64",
};

}  // namespace

TEST(B32, BannerAndItsPause) {
    const auto start = std::chrono::steady_clock::now();
    Kelm k(Env{{"BBEXTENSION", "B32"}});
    ASSERT_TRUE(k.ready());
    const std::string screen = k.s().screen_text();
    const size_t banner = screen.find("B32 Support Module Loaded");
    ASSERT_NE(banner, std::string::npos) << screen;
    EXPECT_LT(banner, screen.find("Kelm Rev")) << "the banner comes before the sign-on";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the pause after the banner";
    for (const Env& env : {kB32, Env{}}) {
        Kelm q(env);
        ASSERT_TRUE(q.ready());
        EXPECT_EQ(q.s().screen_text().find("B32 Support"), std::string::npos);
    }
}

TEST(B32, FunctionsAndDatesInAnyDialect) {
    const std::vector<Case> cases = {
        {{"10 DIM D$[20]", "20 D$ = $DATE$(19991231, 2, 2003)", "30 PRINT D$", "RUN"}, "31-Dec-1999", "decimal date, DD-Mon-YYYY"},
        {{"10 DIM D$[20]", "20 D$ = $DATE$(19991231, 2, 4)", "30 PRINT D$", "RUN"}, "Dec 31/99", "Mon DD/YY"},
        {{"10 DIM D$[20]", "20 D$ = $DATE$(19991331, 2, 3)", "30 PRINT D$", "RUN"}, "31-XXX-99", "month 13"},
        {{"10 $VDATE S, D, \"31/12/99\", 1, 2", "20 PRINT S; D", "RUN"}, " 0  19991231 ", "a valid text"},
        {{"10 $VDATE S, D, \"31/02/99\", 1, 2", "20 PRINT S", "RUN"}, " 1 ", "no 31st of February"},
        {{"PRINT $XOR(5,3); $SEX(255,1); $ASX(\"AB\")"}, " 6 -1  16706 ", "bit functions"},
        {{"10 $SET_VALUE(DATE_OUT, 2003)", "20 DIM D$[20]", "30 D$ = $DATE$(19991231, 2)", "40 PRINT D$", "RUN"}, "31-Dec-1999",
         "DATE_OUT is the default format"},
        {{"10 $SET_VALUE(DATE_IN, 2)", "20 $GET_VALUE(DATE_IN, X)", "30 DIM D$[20]", "40 D$ = $DATE$(19991231,-1,1)", "50 PRINT X; D$", "RUN"},
         " 2 31/12/99", "DATE_IN read back and used"},
        {{"10 $GET_VALUE(ACCOUNT, X)"}, "ERROR 2", "ACCOUNT cannot be read"},
        {{"10 $SET_VALUE(ACCOUNT, 5)"}, "ERROR 2", "ACCOUNT takes a string"},
        {{"10 $TURN_ON(SOMETHING)"}, "ERROR 2", "an unknown option"},
        {{"10 $GET_VALUE(NL2, X)", "20 PRINT X", "RUN"}, " 13 ", "NL2"},
        {{"PRINT $CHN"}, " 0 ", "the lowest closed channel"},
        {{"10 $CREATE S, \"NEWF\", 1, 2, 3", "20 $CREATE T, \"NEWF\"", "30 PRINT S; T", "RUN"}, " 0  22 ",
         "made once, then an existing file"},
        {{"10 $ISAVE \"ISV\"", "RUN", "NEW", "LOAD \"ISV\"", "LIST"}, "$ISAVE \"ISV\"", "the program saved by itself"},
        {{"10 PRINT \"D=\"; $DATE$(19991231, 2, 2003); \"!\"", "RUN"}, "D=31-Dec-1999!", "$DATE$ as a PRINT item"},
        {{"10 DEF FNA(X)=X+1", "20 DIM D$[30]", "30 D$ = CHR$(FNA(64),1), $DATE$(19991231,2,2003)", "40 PRINT \"[\";D$;\"]\"",
          "RUN"},
         "[A31-Dec-1999]", "a user function's line inside the assignment leaves $DATE$ a piece of it"},
        {{"DIM D$[5]", "D$ = \"A\", CHR$(300,1), \"B\"", "PRINT \"D=\"; $DATE$(19991231, 2, 2003)"}, "D=31-Dec-1999",
         "an assignment an error cut short takes no later $DATE$"},
        {{"10 X=5", "20 $ISAVE \"ISV\"", "RUN", "NEW", "LOAD \"ISV\"", "PRINT X"}, " 0 ", "$ISAVE keeps no variables"},
        {{"10 X=4", "20 $IREPLACE \"IRP\"", "30 PRINT \"X=\";X", "RUN"}, "X= 0", "$IREPLACE clears the variables"},
        {{"10 DIM T$[30]", "20 $FORMAT T$ USING \"'N=' D5.2\", 1234", "30 PRINT \"[\";T$;\"]\"", "RUN"}, "[N=12.34]",
         "$FORMAT: the line goes into the target, not to the screen"},
        {{"10 DIM T$[4]", "20 $FORMAT T$ USING \"D5 A3\", 42, \"XYZ\"", "30 PRINT \"[\";T$;\"]\"", "RUN"}, "[   4]",
         "D5 without decimals in any dialect; the text cut to the target's room"},
        {{"10 DIM T$[9]", "20 $FORMAT T$ USING \"A3\", 5", "RUN", "PRINT USING \"D5.0\", 42"}, "   42",
         "a $FORMAT cut short by an error captures nothing more"},
        {{"10 $PARSE S, \"PRINT ((\"", "20 $PARSE T, \"PRINT 1 \\ PRINT NEW$\"", "30 PRINT S; T", "RUN"}, " 1  0 ",
         "$PARSE: 1 for a translation error, 0 for a good line"},
        {{"10 $PARSE S, \"5 PRINT 55\"", "RUN", "GOTO 5"}, "No such line", "the text's line is not stored"},
    };
    e2e::run_cases_fresh(cases);
    e2e::run_cases_fresh(cases, e2e::FreshSessions{kB32, false});
}

TEST(B32, DoLoopsInEveryDialect) {
    const std::vector<std::string> loops = {
        "10 I=0",          "20 $DO_WHILE I<3", "30 I=I+1", "40 $END_DO",         "50 PRINT \"W\";I",
        "60 $DO_UNTIL I>0", "70 PRINT \"U\";I", "80 $END_DO", "90 PRINT \"DONE\"",
    };
    for (const Env& env : {Env{}, kB32, Env{{"BBEXTENSION", "SVX"}, {"BBEXTMESS", "N"}},
                           Env{{"BBEXTENSION", "DRASK"}}}) {
        Kelm k(env);
        ASSERT_TRUE(k.ready());
        k.lines(loops);
        const std::string out = k.line("RUN");
        EXPECT_NE(out.find("W 3 \nU 3 \nDONE"), std::string::npos) << out;
    }
    e2e::run_cases_fresh({
        {{"10 $DO_WHILE 0", "20 PRINT 1", "RUN"}, "ERROR 13", "a loop without its end"},
        {{"10 I=0", "20 $DO_WHILE I<2", "30 J=0", "40 $DO_WHILE J<2", "50 PRINT I;J;", "60 J=J+1", "70 $END_DO",
          "80 I=I+1", "90 $END_DO", "100 PRINT \"END\"", "RUN"},
         " 0  0  0  1  1  0  1  1 END", "nested loops find their own partners"},
        {{"10 I=5", "20 $DO_WHILE I<3", "30 $DO_WHILE 1", "40 $END_DO", "50 $END_DO", "60 PRINT \"PAST\"", "RUN"},
         "PAST", "leaving passes over a nested loop"},
        {{"10 PRINT 1", "20 $END_DO", "RUN"}, "ERROR 13", "an end without its loop"},
    });
}

TEST(B32, LoopsListInEachSpelling) {
    struct Spelling {
        Env env;
        std::string head, end;
    };
    const Spelling spellings[] = {
        {Env{}, "$DO_WHILE I<3", "$END_DO"},
        {Env{{"BBEXTENSION", "SVX"}, {"BBEXTMESS", "N"}}, "DO WHILE I<3", "LOOP"},
        {Env{{"BBEXTENSION", "DRASK"}}, "DO WHILE I<3", "END LOOP"},
    };
    {
        Kelm k(kB32);
        ASSERT_TRUE(k.ready());
        k.lines({"10 $DO_WHILE I<3", "20 I=I+1", "30 $END_DO", "SAVE \"LOOPS\""});
    }
    for (const Spelling& s : spellings) {
        Kelm k(s.env);
        ASSERT_TRUE(k.ready());
        k.lines({"10 $DO_WHILE I<3", "20 I=I+1", "30 $END_DO"});
        const std::string out = k.line("LIST");
        EXPECT_NE(out.find("10 " + s.head), std::string::npos) << out;
        EXPECT_NE(out.find("30 " + s.end), std::string::npos) << out;
    }
}

TEST(B32, SortTheB32Form) {
    e2e::run_cases_fresh(
        {
            {{"10 DIM K$[10], R$[12], T$[6]", "20 K$ = CHR$(0), CHR$(4), CHR$(0), CHR$(1), CHR$(0), CHR$(4), CHR$(0), CHR$(0), CHR$(255), CHR$(255)",
              "30 R$ = \"CCCC\", \"AAAA\", \"BBBB\"", "40 $SORT S, 3, K$, R$, T$",
              "50 PRINT S; ASC(T$(2,2)); ASC(T$(4,4)); ASC(T$(6,6))", "RUN"},
             " 0  2  3  1 ", "record numbers by key"},
            {{"10 DIM K$[10], R$[12], T$[6]", "20 K$ = CHR$(0), CHR$(4), CHR$(0), CHR$(3), CHR$(0), CHR$(1), CHR$(0), CHR$(0), CHR$(255), CHR$(255)",
              "30 $SORT S, 3, K$, R$, T$", "40 PRINT S; LEN(T$)", "RUN"},
             " 1  0 ", "a key end before its start leaves the target"},
        },
        e2e::FreshSessions{kB32, false});
    e2e::run_cases_fresh({{{"10 $SORT S, 3, K$, R$, T$"}, "ERROR 2", "the B32 form needs the dialect"}});
}

TEST(B32, QueueFilesOnDisk) {
    Kelm k(kB32);
    ASSERT_TRUE(k.ready());
    const std::string path = k.dir() + "/QUEUE";
    write_queue(path, 10, 64);
    k.lines(kQueueOpen);
    k.lines({"40 R$ = \"    HELLO\"", "50 $ENQUEUE S, 1, R$", "60 PRINT \"PUT\"; S"});
    EXPECT_NE(k.line("RUN").find("PUT 0 "), std::string::npos);
    const std::string f = file_bytes(path);
    ASSERT_EQ(f.size(), 640u);
    EXPECT_EQ(e2e::hex(f.substr(0, 14)), "FF E2 00 00 00 02 00 00 00 02 00 00 00 01") << "head 2, tail 2, count 1";
    EXPECT_EQ(f.substr(128, 9), std::string("\xFF\xE1\x00\x01HELLO", 9));
    EXPECT_EQ(k.s().screen_text().find("ERROR"), std::string::npos);

    k.lines({"NEW"});
    k.lines(kQueueOpen);
    k.lines({"40 $DEQUEUE S, 1, T$", "50 PRINT S; LEN(T$); T$(5,9)", "60 $DEQUEUE S, 1, T$", "70 PRINT S"});
    EXPECT_NE(k.line("RUN").find(" 0  64 HELLO\n 114 "), std::string::npos) << "given back, then empty";

    // Seven records fill capacity 10; after three are taken the ring wraps in order.
    k.lines({"NEW"});
    k.lines(kQueueOpen);
    k.lines({"40 FOR I=1 TO 8", "50 R$ = \"    REC\", CHR$(64+I)", "60 $ENQUEUE S, 1, R$", "70 PRINT S;", "80 NEXT I",
             "90 FOR I=1 TO 3", "100 $DEQUEUE S, 1, T$", "110 NEXT I", "120 FOR I=9 TO 11", "130 R$ = \"    REC\", CHR$(64+I)",
             "140 $ENQUEUE S, 1, R$", "150 NEXT I", "160 $DEQUEUE S, 1, T$", "170 IF S=0 THEN PRINT T$(5,8);",
             "180 IF S=0 THEN GOTO 160", "190 PRINT S"});
    const std::string out = k.line("RUN");
    EXPECT_NE(out.find(" 0  0  0  0  0  0  0  82 "), std::string::npos) << out;
    EXPECT_NE(out.find("RECDRECERECFRECGRECIRECJRECK 114 "), std::string::npos) << out;

    // A damaged header: the operations answer 81 and LOPEN refuses the queue.
    std::string damaged = file_bytes(path);
    damaged[13] = 5;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    k.lines({"NEW", "10 DIM LFTABL$(100), R$(64)", "20 OPEN FILE(1,0)\"QUEUE\"",
             "30 LOPEN FILE(1,1,0)\"QUEUE\",\"Q\",0,10,64"});
    EXPECT_NE(k.line("RUN").find("ERROR 81"), std::string::npos) << "LOPEN of a damaged queue";
    k.lines({"CLOSE", "30 LOPEN FILE(1,1,0)\"QUEUE\",\"D\",0,10,64", "40 LFTABL$(25,25) = \"Q\"", "45 R$ = \"    HELLO\"", "50 $ENQUEUE S, 1, R$",
             "60 PRINT \"DAMAGED\"; S"});
    const std::string damaged_run = k.line("RUN");
    EXPECT_NE(damaged_run.find("DAMAGED 81 "), std::string::npos) << damaged_run;
    EXPECT_EQ(file_bytes(path), damaged) << "nothing moved";
}

TEST(B32, SavedCodeAndListingRoundTrip) {
    Kelm k(kB32);
    ASSERT_TRUE(k.ready());
    k.lines({"10 $GET_VALUE(DATE_IN, X)", "SAVE \"GV\""});
    const std::string saved = file_bytes(k.dir() + "/GV") + file_bytes(k.dir() + "/gv");
    EXPECT_NE(saved.find("\xFF\xC0\x10\x03"), std::string::npos) << "opcode 448, code 16, DATE_IN";
    k.line("NEW");
    const std::vector<std::string> lines = {
        "10 DIM R$(64), T$(64), K$(10), D$(20)", "20 $CREATE S, \"NEWFILE\", 1, 2, 3", "30 $ENQUEUE S, 1, R$",
        "40 $DEQUEUE S, 1, T$", "50 $GET_VALUE(DATE_IN, X)", "60 $SET_VALUE(ACCOUNT, \"ME\")",
        "70 $TURN_ON(VERBOSE)", "80 $VDATE S, D, T$, 1, 2", "90 $SORT S, 3, K$, R$, T$",
        "100 $SCREEN_INIT S, 0, 1, 1, 24, 80", "110 $DO_UNTIL X>3", "120 $END_DO", "130 D$ = $DATE$(X, 2, 2003)",
        "140 PRINT $XOR(5,3); $SEX(255,1); $ASX(\"AB\"); $CHN; $MDE(1)", "150 $VDATE S, D, T$",
        "160 $FORMAT D$(2,5) USING \"'?' D5\", X, \"A?\"", "170 $PARSE S, T$", "180 PRINT $DATE$(X, 2); X",
    };
    k.lines(lines);
    const std::string before = k.line("LIST");
    for (const char* text : {"$CREATE S,\"NEWFILE\"", "$ENQUEUE S,1,R$", "$DEQUEUE S,1,T$", "$GET_VALUE(DATE_IN,X)",
                             "$SET_VALUE(ACCOUNT,\"ME\")", "$TURN_ON(VERBOSE)", "$VDATE S,D,T$,1,2",
                             "$SORT S,3,K$,R$,T$", "$SCREEN_INIT S,0,1,1,24,80", "$DO_UNTIL X>3", "$END_DO",
                             "$DATE$(X,2,2003)", "$XOR(5,3)", "$SEX(255,1)", "$ASX(\"AB\")", "$CHN", "$MDE(1)",
                             "150 $VDATE S,D,T$\n", "$FORMAT D$[2,5] USING \"'?' D5\",X,\"A?\"", "$PARSE S,T$",
                             "PRINT $DATE$(X,2);X"})
        EXPECT_NE(before.find(text), std::string::npos) << text << "\n" << before;
    k.lines({"SAVE \"ROUND\"", "NEW", "LOAD \"ROUND\""});
    // The listings from their first line on (the echo of LIST carries the recall line).
    const std::string after = k.line("LIST");
    EXPECT_EQ(after.substr(after.find('\n')), before.substr(before.find('\n')));
}

TEST(B32, ScreenStoreClearLoadPaint) {
    Kelm k(kB32);
    ASSERT_TRUE(k.ready());
    k.lines({"10 DIM B$(4000)", "20 $TURN_ON(SCREEN_RECORD)", "30 PRINT 'CS'; @(3,5); \"MARKED CELLS\"",
             "40 $SCREEN_STORE S, B$", "50 PRINT 'CS'; S; LEN(B$)", "60 $SCREEN_LOAD S, B$", "70 PRINT S",
             "80 $SCREEN_PAINT S, 0, 1, 1, 24, 80", "90 PRINT @(0,20); S", "100 INPUT X"});
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("?", 10000)) << k.s().screen_text();
    const std::string screen = k.s().screen_text();
    EXPECT_NE(screen.find("MARKED CELLS"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" 0  4000"), std::string::npos) << screen;
}

TEST(B32, CoreBehaviourFollowsTheDialect) {
    e2e::run_cases_fresh(
        {
            {{"10 X=RND(70000)", "20 PRINT \"OK\"", "RUN"}, "OK", "RND of 65536 and more"},
            {{"10 PRINT MOD(7,0)", "RUN"}, "ERROR 16", "MOD by zero"},
            {{"10 PRINT USING \"D5\", 1", "RUN"}, "    1", "a numeric mask without a decimal part"},
        },
        e2e::FreshSessions{kB32, false});
    e2e::run_cases_fresh({
        {{"10 X=RND(70000)", "RUN"}, "ERROR 16", "RND stops at 65535"},
        {{"10 PRINT MOD(7,0)", "RUN"}, " 0 ", "MOD by zero is 0"},
        {{"10 PRINT USING \"D5\", 1", "RUN"}, "ERROR 35", "the mask needs its decimal part"},
    });
}

namespace {

// A link file of 14 bytes ("@LINK:TARGET" and the line end) to a file holding
// 77, read through the link.
std::vector<std::string> link_program() {
    return {"10 OPEN FILE(2,0)\"TARGET\"", "20 X%=77", "30 WRITE FILE(2) X%", "40 CLOSE FILE(2)",
            "50 OPEN FILE(1,0)\"SHORT\"", "60 PRINT FILE(1),\"@LINK:TARGET\"", "70 CLOSE FILE(1)",
            "80 OPEN FILE(3,3)\"SHORT\"", "90 READ FILE(3) Y%", "100 PRINT \"Y=\";Y%", "RUN"};
}

}  // namespace

// The core's behaviour that the B32 module switches, where a program sees it:
// each row in a fresh B32 session and in a fresh standard one.
TEST(B32, CoreHooksInBothDialects) {
    struct Row {
        std::vector<std::string> lines;
        Env env;
        std::string b32, standard;
        const char* why;
        std::string b32_absent = {};   // nor may the B32 answer hold this
    };
    const std::vector<Row> rows = {
        {{"10 ABCDEFGHIJKLMN = 1", "20 ABCDEFGHIJKLMO = 2", "30 PRINT ABCDEFGHIJKLMN", "RUN"}, {}, " 1 ", " 2 ",
         "names kept whole, else cut to 12 characters"},
        {{"10 DIM A$(20)", "20 A$ = CHR$(65,6)", "30 PRINT LEN(A$)", "RUN"}, {{"BBPRECISION", "4"}}, " 6 ", " 1 ",
         "CHR$ wider than the precision"},
        {{"10 DIM A$(10),B$(10)", "20 A$=\"AB\",CHR$(13,1),\"CD\"", "30 B$=TRUN$(A$)", "40 PRINT LEN(B$)", "RUN"}, {},
         " 5 ", " 2 ", "a carriage return ends no record field"},
        {{"10 VALUE X,\"12\",Y,Z", "20 PRINT Z", "RUN"}, {}, "-32757", "-32767", "VALUE's register 3 without a point"},
        {{"10 X=5", "RUN", "SAVE \"P\"", "NEW", "LOAD \"P\"", "PRINT X"}, {}, " 5 ", " 0 ", "SAVE keeps the variables"},
        {{"10 X=5", "RUN", "SAVE \"P\"", "X=7", "REPLACE", "NEW", "LOAD \"P\"", "PRINT X"}, {}, " 7 ", " 0 ",
         "and so does REPLACE"},
        {{"10 X=4", "20 $IREPLACE \"IRP\"", "RUN", "NEW", "LOAD \"IRP\"", "PRINT X"}, {}, " 4 ", " 0 ",
         "and $IREPLACE, which runs REPLACE"},
        {{"10 PRINT 1", "20 PRINT 2", "ERASE 20,10"}, {}, "", "No such line", "ERASE of a reversed range is ignored",
         "No such line"},
        {{"10 OPEN FILE(1,8)\"NEWF\"", "20 PRINT \"OPENED\"", "RUN"}, {}, "OPENED", "ERROR 27", "OPEN mode 8 as mode 0"},
        {{"10 OPEN FILE(1,2)\"T\"", "20 POSITION FILE(1,0)", "30 PRINT \"POSITIONED\"", "RUN"}, {}, "POSITIONED",
         "ERROR 47", "an output channel may be positioned"},
        {{"10 OPEN FILE(1,1)\"T\"", "20 READ FILE(1) X", "30 PRINT \"READ\"", "RUN"}, {}, "READ", "ERROR 47",
         "an output channel may be read"},
        {link_program(), {{"BBLINKTYPE", "B32"}}, "Y= 77", "Y= 77", "a short link file is followed with the B32 link type"},
        {link_program(), {{"BBLINKTYPE", "PSEUDO"}}, "Y= 16460", "Y= 16460", "else only a link file of 128 bytes"},
        {{"10 DIM U$(32)", "20 STME 1,R,U$", "30 PRINT \"[\";U$;\"]\"", "RUN"}, {{"USERNAME", "jdoe"}, {"BBUSER", "smith"}},
         "[JDOE]", "[smith]", "STME 1: the login name in upper case, else BBUSER"},
        {{"10 DIM U$(5)", "20 STMA 9,0,U$", "30 PRINT \"[\";U$;\"]\"", "RUN"}, {{"USERNAME", "jdoe"}, {"BBUSER", "smith"}},
         "[JDOE ]", "[smith]", "STMA 9: the login name until ACCOUNT is set"},
        {{"10 DIM U$(5)", "20 $SET_VALUE(ACCOUNT,\"JONES\")", "30 STMA 9,0,U$", "40 PRINT \"[\";U$;\"]\"", "RUN"},
         {{"USERNAME", "jdoe"}}, "[JONES]", "[JONES]", "STMA 9 after ACCOUNT: the BBUSER it set"},
        {{"10 PRINT ASC(\"ABCDEFGHIJ\")", "RUN"}, {{"BBUXB32", "Y"}, {"BBASCPRECISION", "4"}}, " 4847075267103443274 ",
         " 1195919690 ", "the UX flag: ASC reads up to 8 bytes"},
        {{"10 STMA 4,4,29", "20 STOP", "30 STMA 3,4,X", "40 PRINT \"K\";X", "RUN", "STMA 4,4,0", "CON"}, {}, "K 29",
         "K 29", "the unpend keys saved at STOP come back at CON (with the program's input state in both)"},
        {{"10 $END_DO", "SAVE \"W\""}, {{"BBVERBOSE", "Y"}}, "End of a loop without its start",
         "End of a loop without its start", "the structure check knows the loops"},
        {{"10 I=0", "20 $DO_WHILE I<1", "30 I=I+1", "40 $END_DO", "50 PRINT \"E\"", "$TRACE 2", "RUN"}, {},
         "[20] [40] [50]", "[20] [40] [50]", "leaving a loop traces its END_DO line"},
    };
    for (const Row& r : rows) {
        Env b32 = r.env;
        b32["BBEXTENSION"] = "B32";
        b32["BBEXTMESS"] = "N";
        for (const bool in_b32 : {true, false}) {
            Kelm k(in_b32 ? b32 : r.env);
            ASSERT_TRUE(k.ready()) << r.why;
            for (size_t i = 0; i + 1 < r.lines.size(); ++i) k.line(r.lines[i]);
            const std::string out = k.line(r.lines.back());
            const char* dialect = in_b32 ? "B32: " : "standard: ";
            EXPECT_NE(out.find(in_b32 ? r.b32 : r.standard), std::string::npos) << dialect << r.why << "\n" << out;
            if (in_b32 && !r.b32_absent.empty()) {
                EXPECT_EQ(out.find(r.b32_absent), std::string::npos) << dialect << r.why << "\n" << out;
            }
        }
    }
}

TEST(B32, CreateCutsTo83) {
    Kelm k(Env{{"BBPATCH", "1"}});
    ASSERT_TRUE(k.ready());
    k.lines({"10 $CREATE S,\"LONGNAME12.TEXT\"", "20 PRINT \"S=\";S"});
    EXPECT_NE(k.line("RUN").find("S= 0"), std::string::npos);
    EXPECT_EQ(::access((k.dir() + "/LONGNAME.TEX").c_str(), F_OK), 0) << "made under its 8.3 name";
    EXPECT_NE(::access((k.dir() + "/LONGNAME12.TEXT").c_str(), F_OK), 0);
}

// In the B32 dialect every typed line but a "." command becomes the recall
// line, offered as the next input's text; the standard dialect offers only a
// line that failed.
TEST(B32, TypedLineIsOfferedAgain) {
    for (const bool b32 : {true, false}) {
        Kelm k(b32 ? kB32 : Env{});
        ASSERT_TRUE(k.ready());
        k.s().take_text();
        k.s().type_line("PRINT 55");
        ASSERT_TRUE(k.s().wait_for(" 55 \n")) << k.s().screen_text();
        EXPECT_EQ(k.s().wait_for("* PRINT 55", b32 ? 10000 : 1500), b32) << (b32 ? "B32" : "standard") << "\n"
                                                                         << k.s().screen_text();
    }
}
