// The system statements run on typed lines: every STMA subcode with a good and a
// bad argument, the date functions on leap years and the year window, the
// pattern match and the field lookup; STMC's file services; STME's identity,
// key, file and port subcodes within one process (own-port round trip, a full
// queue, a missing port, published queue files); the message record between
// jobs and the stale-message rule.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "typed_line_fixture.h"
#include "uconfig.h"
#include "udate.h"
#include "ulock.h"
#include "uescop.h"
#include "upath.h"
#include "uprint.h"
#include "ustma.h"
#include "ustmb.h"
#include "ustme.h"
#include "ustmeipc.h"
#include "variable_support.h"

namespace {

class SystemStatements : public TypedLineTest {
protected:
    void SetUp() override {
        TypedLineTest::SetUp();
        uSTMA_reset_for_tests();
        uSTMEipc_clear_table();
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        uPATH_set_root(cwd);
        uPRINT_set_line_width(132);
        uPRINT_set_wrap_column(132);
        uPRINT_set_fit_check(1);
    }
    void TearDown() override {
        uSTMEipc_remove_all();
        uSTME_reset_scan();
        uSTMA_reset_for_tests();
        uPRINT_set_line_width(132);
        uPRINT_set_fit_check(1);
        uPATH_set_root("");
        TypedLineTest::TearDown();
    }
    // Types the lines in order; the error number the last one raised (0 none).
    int lines(const std::vector<std::string>& ls) {
        for (const auto& l : ls) {
            uEXCEP_state().err_value = 0;
            type(l);
            if (uEXCEP_state().err_value != 0) return uEXCEP_state().err_value;
        }
        return 0;
    }
    static NumericValue num(const char* name) { return numeric_variable(name); }
    static std::string str(const char* name) { return string_variable(name); }
    static std::string file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

struct NumberCase {
    std::vector<std::string> lines;
    const char* variable;
    NumericValue want;
    const char* why;
};

}  // namespace

TEST_F(SystemStatements, EverySTMASubcodeWithAGoodAndABadArgument) {
    const NumberCase cases[] = {
        {{"STMA 2,1,77", "STMA 1,1,X"}, "X", 77, "program value 1 kept"},
        {{"STMA 2,9,5", "STMA 1,9,X"}, "X", 0, "selector outside 0..3 reads 0"},
        {{"STMA 4,10,-100", "STMA 3,10,X"}, "X", -100, "the input length keeps its sign"},
        {{"STMA 4,8,200", "STMA 3,8,X"}, "X", 132, "wrap column 200 refused"},
        {{"STMA 4,8,80", "STMA 3,8,X"}, "X", 80, "wrap column 80 taken"},
        {{"STMA 4,6,3", "STMA 3,6,X"}, "X", 3, "the interrupt key"},
        {{"STMA 4,55,9", "STMA 3,55,X"}, "X", 0, "unknown input selector"},
        {{"STMA 6,13", "STMA 5,13,X"}, "X", 1, "wide lines"},
        {{"STMA 6,13", "STMA 7,13", "STMA 5,13,X"}, "X", 0, "wide lines off again"},
        {{"STMA 7,3", "STMA 5,3,X"}, "X", 0, "line-fit check on (the sense is inverted)"},
        {{"STMA 6,77", "STMA 5,77,X"}, "X", 0, "unknown flag"},
        {{"STMA 6,5", "STMA 5,5,X"}, "X", 1, "escape mask"},
        {{"STMA 6,5", "STMA 7,5", "STMA 5,5,X"}, "X", 0, "escape mask off"},
        {{"STMA 12,D,1,1,68"}, "D", 1, "1 January 1968 is day 1"},
        {{"STMA 12,D,3,1,68"}, "D", 61, "1968 is a leap year"},
        {{"STMA 12,D,3,1,69"}, "D", 426, "1969 is not"},
        {{"STMA 12,D,12,31,67"}, "D", 16384, "before 1968 the default flags add 16384 (no day 0)"},
        {{"STMA 12,D,0,5,68"}, "D", 0, "month 0 with a day is refused"},
        {{"STMA 12,D,3,1,100", "STMA 12,E,2,28,100", "X=D-E"}, "X", 2,
         "2000 (base 1900 + 100) has 29 February under the four-year rule"},
        {{"STMA 11,61,M,DD,Y", "X=M*10000+DD*100+Y"}, "X", 30168, "day 61 is 1 March 68"},
        {{"STMA 11,426,M,DD,Y", "X=M*10000+DD*100+Y"}, "X", 30169, "day 426 is 1 March 69"},
        {{"STMA 17,99,R"}, "R", -1, "no BBTTYS: the line is not there"},
    };
    for (const NumberCase& c : cases) {
        uSTMA_reset_for_tests();
        uPRINT_set_line_width(132);
        uPRINT_set_wrap_column(132);
        uPRINT_set_fit_check(1);
        uESCOP_state().mask = false;
        EXPECT_EQ(lines(c.lines), 0) << c.why;
        EXPECT_EQ(num(c.variable), c.want) << c.why << ": " << c.lines.back();
    }
    uESCOP_state().mask = false;
}

TEST_F(SystemStatements, DatesThroughTheYearWindow) {
    // Two-digit years through the window: base 1900, pivot 50; validation, no
    // 16-bit forms.
    const uint32_t saved = uCONFIG_settings().date_flags;
    uCONFIG_settings().date_flags = DATE_WINDOW | DATE_VALIDATE;
    uCONFIG_settings().pivot_year = 50;
    uCONFIG_settings().century_base = 1900;
    ASSERT_EQ(lines({"STMA 12,A,1,1,49", "STMA 12,B,1,1,50", "STMA 11,A,M,D,Y", "STMA 11,B,N,E,Z"}), 0);
    EXPECT_EQ(num("Y"), 49) << "2049 shown as 49";
    EXPECT_EQ(num("Z"), 50) << "1950 shown as 50";
    EXPECT_EQ(num("M"), 1);
    EXPECT_EQ(num("D"), 1);
    EXPECT_GT(num("A"), 0) << "2049 is after 1968";
    EXPECT_LT(num("B"), 0) << "1950 is before it";
    ASSERT_EQ(lines({"STMA 12,C,2,29,48", "STMA 12,F,2,29,49", "STMA 12,G,1,1,150"}), 0);
    EXPECT_NE(num("C"), 0) << "29 February 2048";
    EXPECT_EQ(num("F"), 0) << "2049 is no leap year: refused";
    EXPECT_EQ(num("G"), 0) << "a year outside 0..99 is refused through the window";
    uCONFIG_settings().date_flags = saved;
    uCONFIG_settings().pivot_year = 68;
}

TEST_F(SystemStatements, STMATextsTranslateConvertAndMatch) {
    set_env("BBUSER", "SMITH");
    set_env("TTY", "/dev/pts/7");
    uCONFIG_settings().ttype = 6;
    uSTMA_reset_for_tests();
    struct TextCase {
        std::vector<std::string> lines;
        const char* variable;
        std::string want;
        const char* why;
    };
    const TextCase cases[] = {
        {{"DIM U$(6)", "STMA 9,0,U$"}, "U$", "SMITH6", "user field with the terminal type"},
        {{"DIM V$(5)", "STMA 9,0,V$"}, "V$", "SMITH", "five characters: no type digit"},
        {{"DIM O$(20)", "STMA 9,3,O$"}, "O$", "@LPT", "the output device's default"},
        {{"STMA 10,1,\"PRN2\"", "STMA 9,3,O$"}, "O$", "PRN2", "the output device set"},
        {{"O$=\"X\"", "STMA 9,55,O$"}, "O$", "", "an unknown text selector writes nothing"},
        {{"DIM Y$(20)", "STMA 9,99,Y$"}, "Y$", "/dev/pts/7", "the terminal's name from TTY"},
        {{"DIM P$(4)", "STMA 10,0,\" /,.\"", "STMA 9,7,P$"}, "P$", " /,.", "radix-40 specials"},
        {{"DIM T$(10),S$(2)", "T$=\"ABCDEFGHIJ\"", "S$=CHR$(2),CHR$(200)", "STMA 13,S$,T$"}, "S$", "CJ",
         "translate; 200 takes the table's last byte"},
        {{"T$=\"\"", "S$=\"AB\"", "STMA 13,S$,T$"}, "S$", "AB", "an empty table changes nothing"},
        {{"DIM A$(10)", "A$=\"ABC\"", "STMA 14,A$,2", "STMA 14,A$,1"}, "A$", "ABC", "EBCDIC and back"},
        {{"A$=\"abc\"", "STMA 14,A$,0"}, "A$", "ABC", "upper case"},
        {{"A$=\"ABC\"", "STMA 14,A$,3"}, "A$", "abc", "lower case"},
        {{"A$=\"ABC\"", "STMA 14,A$,9"}, "A$", "ABC", "an unknown kind changes nothing"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(lines(c.lines), 0) << c.why;
        EXPECT_EQ(str(c.variable), c.want) << c.why;
    }
    ASSERT_EQ(lines({"A$=\"ABC\"", "STMA 14,A$,2", "X=ASC(A$(1,1))", "STMA 14,A$,7", "Y=ASC(A$(1,1))", "STMA 14,A$,6",
                     "Z=ASC(A$(1,1))"}),
              0);
    EXPECT_EQ(num("X"), 193) << "A in EBCDIC";
    EXPECT_EQ(num("Y"), 193) << "bit 8 set already";
    EXPECT_EQ(num("Z"), 65) << "bit 8 cleared";
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(uSTMA_ebcdic_to_ascii(uSTMA_ascii_to_ebcdic(static_cast<uint8_t>(c))), c) << "the table is a permutation";
}

TEST_F(SystemStatements, PatternMatch) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
        const char* why;
    };
    const Case cases[] = {
        {"A*C", "ABC", true, "* is one character"},
        {"A*C", "ABCD", false, "the text must be used up"},
        {"A+D", "ABCD", true, "+ skips characters"},
        {"A+", "A", true, "+ at the end matches the empty rest"},
        {"A-C", "AB.C", false, "- does not skip a ."},
        {"A-.C", "AB.C", true, "- stops before the ."},
        {"+.TXT", "NAME.TXT", true, ""},
        {"", "", true, "both empty"},
        {"ABC", "ABD", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uSTMA_match(reinterpret_cast<const uint8_t*>(c.pattern), static_cast<int32_t>(std::strlen(c.pattern)),
                              reinterpret_cast<const uint8_t*>(c.text), static_cast<int32_t>(std::strlen(c.text))),
                  c.match)
            << c.pattern << " / " << c.text << " " << c.why;
    // Many "+" in a row cost no backtracking.
    std::string many(200, '+');
    std::string text(3000, 'A');
    many += "B";
    EXPECT_FALSE(uSTMA_match(reinterpret_cast<const uint8_t*>(many.data()), static_cast<int32_t>(many.size()),
                             reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())));
    ASSERT_EQ(lines({"STMA 15,\"A*C\",\"ABC\",X", "STMA 15,\"A*C\",\"ABCD\",Y"}), 0);
    EXPECT_EQ(num("X"), 1);
    EXPECT_EQ(num("Y"), 0);
}

TEST_F(SystemStatements, FieldLookupInAScreenTable) {
    ASSERT_EQ(lines({"DIM T$(30)",
                     "T$=CHR$(1),CHR$(2),CHR$(3),CHR$(4),CHR$(5),CHR$(6),CHR$(0,3),CHR$(7),CHR$(8),CHR$(9),CHR$(0,3)"}),
              0);
    struct Case {
        const char* index;
        NumericValue row, position, first;
        const char* why;
    };
    const Case cases[] = {
        {"2", 1, 4, 4, "second entry of row 1"},
        {"201", 2, 10, 7, "index above 100: row 2, entry 1"},
        {"-3", 2, 10, 7, "the third non-empty entry"},
        {"5", 1, -1, 0, "no fifth entry in row 1"},
        {"-9", 1, -1, 0, "not that many entries"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(lines({"R=1", std::string("STMA 21,T$,") + c.index + ",R,P,A,B,C"}), 0) << c.why;
        EXPECT_EQ(num("R"), c.row) << c.why;
        EXPECT_EQ(num("P"), c.position) << c.why;
        EXPECT_EQ(num("A"), c.first) << c.why;
    }
    // A table whose length is no multiple of 3 is read only as far as whole entries go.
    ASSERT_EQ(lines({"T$=CHR$(1,4)", "R=1", "STMA 21,T$,2,R,P,A,B,C"}), 0);
    EXPECT_EQ(num("P"), -1);
}

TEST_F(SystemStatements, STMARaisesAndRefuses) {
    EXPECT_EQ(lines({"STMA 19,13"}), 13) << "STMA 19 raises the number";
    EXPECT_EQ(lines({"STMA 20,16"}), 27) << "channel 16 is no library";
    EXPECT_EQ(lines({"STMA 8,99", "X=1"}), 0) << "an unknown stack selector does nothing";
    EXPECT_EQ(run({"10 GOSUB 100", "20 END", "100 STMA 8,0", "110 RETURN"}), 19) << "STMA 8,0 empties the GOSUB stack";
}

// PUTENV of a variable read once at start-up runs its reader again.
TEST_F(SystemStatements, PutenvRereadsTheVariablesOfStartUp) {
    ASSERT_EQ(lines({"$PUTENV \"BBPREFIX\",\"ab\""}), 0);
    bool global = false;
    EXPECT_EQ(uLOCK_table_name("CUSTOMERS1", 10, &global), "ABCUSTOMER") << "the lock names take the new prefix";
    ASSERT_EQ(lines({"$PUTENV \"BBPREFIX\",\"\""}), 0);
    EXPECT_EQ(uLOCK_table_name("CUSTOMERS1", 10, &global), "CUSTOMERS1") << "and lose it again";
    ASSERT_EQ(lines({"$PUTENV \"BBPAGE\",\"N\"", "$PUTENV \"BBMIKEY\",\"Y\""}), 0);
    EXPECT_FALSE(uCONFIG_settings().page);
    EXPECT_TRUE(uCONFIG_settings().mikey);
    ASSERT_EQ(lines({"$PUTENV \"BBPAGE\",\"Y\"", "$PUTENV \"BBMIKEY\",\"N\""}), 0);
    EXPECT_TRUE(uCONFIG_settings().page);
    EXPECT_FALSE(uCONFIG_settings().mikey);
}

TEST_F(SystemStatements, PrintItemsReachTheSettings) {
    ASSERT_EQ(lines({"PRINT @(-18,-3);", "STMA 5,3,X", "PRINT @(-18,3);", "STMA 5,3,Y", "PRINT @(-16,77);",
                     "STMA 3,18,Z"}),
              0);
    EXPECT_EQ(num("X"), 0);
    EXPECT_EQ(num("Y"), 1);
    EXPECT_EQ(num("Z"), 77);
    ASSERT_EQ(lines({"STMA 4,1,5", "PRINT @(-19);", "STMA 3,1,X"}), 0);
    EXPECT_EQ(num("X"), 24) << "@(-19) restores setting 1";
}

// STMC 21 makes a link of the configured kind: a link file (PSEUDO), a symbolic
// link, or none without a link kind.
TEST_F(SystemStatements, STMCLinksOfEachKind) {
    const int kept = uCONFIG_settings().link_type;
    struct Case {
        int type;
        const char* name;
        NumericValue want;
        const char* why;
    } cases[] = {
        {3, "PLINK", -1, "a link file"},
        {3, "PLINK", 9, "never over an existing name"},
        {2, "SLINK", -1, "a symbolic link"},
        {0, "NLINK", 9, "no link kind configured"},
    };
    for (const Case& c : cases) {
        uCONFIG_settings().link_type = c.type;
        EXPECT_EQ(lines({std::string("STMC 21,R,\"") + c.name + "\",\"TARGET\""}), 0) << c.why;
        EXPECT_EQ(num("R"), c.want) << c.why;
    }
    uCONFIG_settings().link_type = kept;
    const std::string link = file("PLINK");
    EXPECT_EQ(link.size(), 128u);
    EXPECT_EQ(link.rfind("@LINK:", 0), 0u) << link;
    EXPECT_NE(link.find("TARGET"), std::string::npos) << link;
    struct stat st;
    EXPECT_EQ(::lstat("SLINK", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(::lstat("NLINK", &st), 0);
}

TEST_F(SystemStatements, STMCFileServices) {
    const NumberCase cases[] = {
        {{"STMC 0,R,\"F1\",4"}, "R", -1, "created with 4 blocks"},
        {{"STMC 0,R,\"F1\",4"}, "R", 9, "exists"},
        {{"STMC 45,R,\"F1\",0,\"\""}, "R", -1, "truncated"},
        {{"STMC 6,R,\"F2\""}, "R", -1, "empty file"},
        {{"STMC 6,R,\"F2\""}, "R", 9, "exists"},
        {{"STMC 1,R,\"D1\""}, "R", -1, "directory"},
        {{"STMC 1,R,\"D1\""}, "R", 0, "directory exists"},
        {{"STMC 6,R,\"NOSUCHDIR/F\""}, "R", 8, "cannot be created"},
        {{"STMC 8,R,\"F2\""}, "R", -1, "deleted"},
        {{"STMC 8,R,\"F2\""}, "R", 10, "deleted already"},
        {{"STMC 25,R,\"F1\",\"F3\""}, "R", -1, "renamed"},
        {{"STMC 25,R,\"F1\",\"F3\""}, "R", 10, "the old name is gone"},
        {{"STMC 2,R,1,2"}, "R", -1, "no operation"},
        {{"STMC 9,R,\"NOSUCH\""}, "R", 0, "no such directory"},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(lines(c.lines), 0) << c.why;
        EXPECT_EQ(num(c.variable), c.want) << c.why << ": " << c.lines.back();
    }
    struct stat st;
    ASSERT_EQ(::stat("F3", &st), 0);
    EXPECT_EQ(st.st_size, 0) << "STMC 45 truncated it";
    ASSERT_EQ(lines({"STMC 0,R,\"F4\",4"}), 0);
    ASSERT_EQ(::stat("F4", &st), 0);
    EXPECT_EQ(st.st_size, 2048);
    // A link planted where a file is created is not followed.
    ASSERT_EQ(::symlink("planted-target", "F5"), 0);
    ASSERT_EQ(lines({"STMC 45,R,\"F5\",1,\"\""}), 0);
    EXPECT_EQ(num("R"), 0);
    EXPECT_NE(::access("planted-target", F_OK), 0) << "nothing made through the link";
    // The current directory.
    ASSERT_EQ(lines({"DIM D$(300)", "STMC 9,R,\"D1\"", "STMC 17,S,D$"}), 0);
    EXPECT_EQ(num("R"), -1);
    const std::string d = str("D$");
    ASSERT_GE(d.size(), 2u) << d;
    EXPECT_EQ(d.substr(d.size() - 2), "D1") << d;
}

TEST_F(SystemStatements, STMEIdentityKeysAndFiles) {
    ASSERT_EQ(lines({"STME 2,R,P", "STME 26,R,3,K", "STME 24,S,K,Q,W", "STME 26,T,200,Z", "STME 24,U,1234+3*65536,A,B"}),
              0);
    const NumericValue pid = ::getpid();
    EXPECT_EQ(num("R"), -1);
    EXPECT_EQ(num("P"), pid);
    EXPECT_EQ(num("K"), pid + 3 * 65536);
    EXPECT_EQ(num("Q"), pid % 65536);
    EXPECT_EQ(num("T"), 46) << "port 200 is outside the table";
    EXPECT_EQ(num("Z"), 0);
    EXPECT_EQ(num("A"), 1234);
    EXPECT_EQ(num("B"), 3);
    ASSERT_EQ(lines({"STME 26,T,128,Z"}), 0);
    EXPECT_EQ(num("T"), 46) << "the table has 128 entries: 128 is one past it";

    // Published queue files.
    ASSERT_EQ(lines({"STME 23,R,\"Q1\",1", "STME 23,S,\"Q1\",1", "STME 25,T,\"Q1\",K", "STME 26,U,1,M"}), 0);
    EXPECT_EQ(num("R"), -1);
    EXPECT_EQ(num("S"), 22) << "the file exists";
    EXPECT_EQ(num("T"), -1);
    EXPECT_EQ(num("K"), num("M"));
    const std::string q1 = file("Q1");
    ASSERT_EQ(q1.size(), 8u);
    int32_t magic = 0, key = 0;
    std::memcpy(&magic, q1.data(), 4);
    std::memcpy(&key, q1.data() + 4, 4);
    EXPECT_EQ(magic, 7777);
    EXPECT_EQ(key, num("M"));
    struct stat st;
    ASSERT_EQ(::stat("Q1", &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u) << "no access for others";
    EXPECT_EQ(st.st_mode & 0020, 0u) << "the group may only read";
    std::ofstream("TEXT") << "hello world";
    ASSERT_EQ(lines({"STME 25,T,\"TEXT\",K", "STME 25,U,\"NOSUCH\",L"}), 0);
    EXPECT_EQ(num("T"), 68);
    EXPECT_EQ(num("K"), 0);
    EXPECT_EQ(num("U"), 10);
    uSTMEipc_remove_all();
    EXPECT_NE(::access("Q1", F_OK), 0) << "the published file goes with the job";

    // Plain file subcodes.
    ASSERT_EQ(lines({"DIM X$(10)", "STME 8,R,\"G1\",2,\"\"", "STME 9,S,\"G2\",X$", "STME 9,T,\"G2\",X$", "DIM B$(60)",
                     "STME 7,U,\"G1\",B$", "STME 7,V,\"NOSUCH\",B$", "STME 6,W,\"G1\",B$"}),
              0);
    EXPECT_EQ(num("R"), -1);
    EXPECT_EQ(num("S"), -1);
    EXPECT_EQ(num("T"), 9);
    EXPECT_EQ(num("U"), -1);
    EXPECT_EQ(num("V"), 10);
    EXPECT_EQ(num("W"), -1);
    const std::string rec = str("B$");
    ASSERT_EQ(rec.size(), 50u);
    EXPECT_EQ(std::string(rec.substr(2, 4)), std::string(4, '\xff')) << "not a link";
    ASSERT_EQ(lines({"STME 7,U,\"G1\",B$"}), 0);
    const std::string g1 = str("B$");
    EXPECT_EQ(load_be32(reinterpret_cast<const uint8_t*>(g1.data()) + 34), 1024u) << "two blocks";
    EXPECT_EQ(load_be16(reinterpret_cast<const uint8_t*>(g1.data())), 64u) << "a file, not a directory";
    ASSERT_EQ(lines({"DIM U$(40)", "STME 1,R,U$"}), 0);
    EXPECT_FALSE(str("U$").empty());
    ASSERT_EQ(lines({"STME 10,S,B$,99999", "STME 5,T,B$,99999"}), 0);
    EXPECT_EQ(num("S"), 0) << "no such channel";
    EXPECT_EQ(num("T"), 10);
    ASSERT_EQ(lines({"STME 16,R,\"@CON7\",\"HI\"", "STME 16,S,\"LPT\",\"HI\""}), 0);
    EXPECT_EQ(num("R"), 21) << "no BBTTYS";
    EXPECT_EQ(num("S"), 21) << "not a console name";
}

TEST_F(SystemStatements, OwnPortRoundTripFullQueueAndMissingPort) {
    ASSERT_EQ(lines({"DIM C$(12),B$(5),D$(20),E$(12),G$(12)", "STME 26,R,1,K", "STME 23,R,\"Q1\",1",
                     "C$=\"XXXXXXXXXXXX\"", "C$(1,2)=CHR$(0,2)", "C$(3,4)=\"AB\"", "C$(5,8)=CHR$(0,4)",
                     "C$(9,10)=CHR$(0),CHR$(1)", "C$(11,12)=CHR$(0,2)"}),
              0);
    // The key of port 1 into bytes 4-7 (big-endian): written byte by byte.
    const NumericValue key = num("K");
    char line[200];
    std::snprintf(line, sizeof line, "C$(5,8)=CHR$(%d),CHR$(%d),CHR$(%d),CHR$(%d)", static_cast<int>((key >> 24) & 255),
                  static_cast<int>((key >> 16) & 255), static_cast<int>((key >> 8) & 255), static_cast<int>(key & 255));
    ASSERT_EQ(lines({line, "STME 20,S,C$,\"HELLOWORLD\"", "STME 20,T,C$,\"SECOND\""}), 0);
    EXPECT_EQ(num("S"), -1);
    EXPECT_EQ(num("T"), -1);
    // Receive from port 1, any type, without waiting.
    ASSERT_EQ(lines({"E$=C$", "E$(1,2)=CHR$(32),CHR$(0)", "E$(5,8)=CHR$(0,4)", "STME 21,R,E$,B$"}), 0);
    EXPECT_EQ(num("R"), 7) << "a 10-byte text into a 5-byte string is cut";
    const std::string b = str("B$");
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b.substr(0, 4), "HELL");
    EXPECT_EQ(b[4], '\0');
    const std::string e = str("E$");
    EXPECT_EQ(e.substr(2, 2), "AB") << "the tag written back";
    EXPECT_EQ(static_cast<NumericValue>(load_be32s(reinterpret_cast<const uint8_t*>(e.data()) + 4)), key)
        << "the type: the sender's own key for port 1";
    EXPECT_EQ(load_be16(reinterpret_cast<const uint8_t*>(e.data()) + 10), 5u) << "half the text length";
    ASSERT_EQ(lines({"E$(5,8)=CHR$(0,4)", "STME 21,R,E$,D$"}), 0);
    EXPECT_EQ(num("R"), -1);
    EXPECT_EQ(str("D$"), "SECOND") << "in order";
    ASSERT_EQ(lines({"STME 21,R,E$,D$"}), 0);
    EXPECT_EQ(num("R"), 44) << "empty, no waiting";

    // A full queue answers 45 with no-wait.
    ASSERT_EQ(lines({"C$(1,2)=CHR$(8),CHR$(0)", "DIM F$(100)", "F$=FILL$(100)", "N=0", "R=-1"}), 0);
    for (int i = 0; i < 200 && num("R") == -1; ++i) ASSERT_EQ(lines({"STME 20,R,C$,F$", "N=N+1"}), 0);
    EXPECT_EQ(num("R"), 45);
    EXPECT_GT(num("N"), 50) << "the queue holds 8192 bytes";
    EXPECT_LT(num("N"), 100);

    // A port whose queue does not exist.
    ASSERT_EQ(lines({"E$(9,10)=CHR$(0),CHR$(9)", "E$(1,2)=CHR$(32),CHR$(0)", "STME 21,R,E$,D$",
                     "G$=C$", "G$(5,8)=CHR$(0),CHR$(99),CHR$(0),CHR$(1)", "STME 20,S,G$,\"X\"",
                     "G$(9,10)=CHR$(1),CHR$(0)", "STME 20,T,G$,\"X\""}),
              0);
    EXPECT_EQ(num("R"), 47) << "no queue on port 9";
    EXPECT_EQ(num("S"), 47) << "no queue with that key";
    EXPECT_EQ(num("T"), 46) << "port 256 is refused";
    // The inter-job queue is not a port.
    ASSERT_EQ(lines({"G$(9,10)=CHR$(0,2)", "G$(5,8)=CHR$(0,2),CHR$(39),CHR$(14)", "STME 20,S,G$,\"X\""}), 0);
    EXPECT_EQ(num("S"), 47);
}

TEST_F(SystemStatements, MessageRecordBetweenJobs) {
    const std::string r = uSTMB_message_text(2, 7, 0x12345, "HI", true);
    ASSERT_EQ(r.size(), 9u) << "text + 7";
    const auto* p = reinterpret_cast<const uint8_t*>(r.data());
    EXPECT_EQ(load_be16(p), 2);
    EXPECT_EQ(load_be16(p + 2), 7);
    EXPECT_EQ(load_be16(p + 4), 0x2345) << "the sender's low 16 bits";
    EXPECT_EQ(r.substr(6), "HI\n");
    EXPECT_EQ(uSTMB_message_text(2, 0, 1, "", true).size(), 7u) << "an empty text is a line feed";
    EXPECT_EQ(uSTMB_message_text(2, 0, 1, std::string(200, 'X'), true).size(), 6u + 93 + 1) << "cut to 93";
    // Alone there are no tables: every slot reads as free or bad.
    ASSERT_EQ(lines({"STMB 13,0,R,0,\"HI\"", "STMB 14,0,S,0", "STMB 13,1,T,0,\"HI\"", "STMB 14,1,U,1"}), 0);
    EXPECT_EQ(num("R"), 70);
    EXPECT_EQ(num("S"), -70);
}

TEST_F(SystemStatements, ConsoleMessageToATerminalLine) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    // The slave open here too, so that what is written stays readable.
    const int keep = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(keep, 0);
    std::ofstream("PLAIN") << "keep me";
    std::ofstream("ttys") << "# lines\n" << slave << " 7\nPLAIN 8\n";
    set_env("BBTTYS", "ttys");
    ASSERT_EQ(lines({"DIM T$(10)", "T$=\"HI\",CHR$(27),\"[2J\"", "STME 16,R,\"@CON7\",T$", "STME 16,S,\"@con8\",T$",
                     "STME 16,U,\"@CON9\",T$"}),
              0);
    EXPECT_EQ(num("R"), -1);
    EXPECT_EQ(num("S"), 21) << "a plain file is no terminal line";
    EXPECT_EQ(num("U"), 21) << "no line 9";
    EXPECT_EQ(file("PLAIN"), "keep me") << "not truncated";
    char buf[256] = {};
    std::string got;
    for (int i = 0; i < 50 && got.find("[2J") == std::string::npos; ++i) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    char head[40];
    std::snprintf(head, sizeof head, "From Pid %5d : HI[2J", static_cast<int>(::getpid()));
    EXPECT_EQ(got, head) << "the escape byte is left out";
    ::close(keep);
    ::close(master);
}
