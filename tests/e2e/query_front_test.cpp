// The query generator's front end from BASIC on a pseudo-terminal, against the
// test dictionary: RPQCHK's error record in the settings block, the check
// listing file (the same for a typed query in another spelling), the errors
// of the driver, the splitter and the analysis as statuses, a layout stored
// and named by a later query, and a planted link at the listing's name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelm_session.h"
#include "rpqfixture.h"
#include "test_files.h"

namespace {

using e2e::Kelm;

struct Fixture {
    std::string dir = e2e::make_temp_dir("kelm-query");
    Fixture() { EXPECT_TRUE(rpqfix::write_dictionary(dir, rpqfix::standard_dictionary())); }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The session's job slot (SYS(9)), which names its listing RPQCHCK.<slot>.
std::string listing_name(Kelm& k) {
    const std::string out = k.line("PRINT \"<\";SYS(9);\">\"");
    std::string digits;
    for (size_t i = out.find('<'); i != std::string::npos && i < out.size() && out[i] != '>'; ++i)
        if (out[i] >= '0' && out[i] <= '9') digits += out[i];
    return "RPQCHCK." + digits;
}

const char* const kListing =
    "\tQuery Structure\n"
    "Report Format is Standard Query.\n"
    "Detail line query, records will not be summarised before reporting.\n"
    "\tQuery Output\n"
    "Output Destination is TERMINAL.\n"
    "\tFile Access\n"
    "1 record is accessed.\n"
    "\n"
    "Record CUSTOMER, Customer master, in file CUSTF.\n"
    "File type is DRASK ISAM.\n"
    "CUSTOMER is accessed by index CUSTNO.\n"
    "\tFields used in query but not output.\n"
    "Field CUSTNO in record CUSTOMER.\n";

TEST(QueryFront, ErrorRecordInTheBlock) {
    Fixture f;
    Kelm k({}, {}, f.dir);
    ASSERT_TRUE(k.ready());
    k.lines({"DIM O$(256),R$(14)", "O$=FILL$(0,256)", "S=1"});
    const std::string out = k.line(
        "RPQCHK (\"LIST NOSUCH FROM CUSTOMER\",O$,S,R$) \\ PRINT S;ASC(O$(235,235));ASC(O$(236,236));O$(237,242)");
    EXPECT_NE(out.find(" 362  3  15 NOSUCH"), std::string::npos) << out;
}

TEST(QueryFront, ListingFileLineForLine) {
    Fixture f;
    Kelm k({}, {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string name = listing_name(k);
    k.lines({"DIM R$(14)", "S=1"});
    const std::string out = k.line("RPQCHK (\"LIST NAME CITY FROM CUSTOMER\",\"\",S,R$) \\ PRINT \"S=\";S");
    EXPECT_NE(out.find("S= 0"), std::string::npos) << out;
    EXPECT_EQ(e2e::read_file(f.dir + "/" + name), kListing);
    ASSERT_EQ(::unlink((f.dir + "/" + name).c_str()), 0);
    k.line("S=1");
    EXPECT_NE(k.line("RPQCHK (\"list name,city;from customer\",\"\",S,R$) \\ PRINT \"S=\";S").find("S= 0"),
              std::string::npos);
    EXPECT_EQ(e2e::read_file(f.dir + "/" + name), kListing);
}

TEST(QueryFront, StatusesOfTheFrontEnd) {
    Fixture f;
    Kelm k({}, {}, f.dir);
    ASSERT_TRUE(k.ready());
    k.lines({"DIM O$(256),R$(14),Q$(200)"});
    struct Row {
        std::string query, expected, why;
    };
    const std::vector<Row> rows = {
        {"LIST NAME FROM CUSTOMER PRODUCT", " 365  4  23 ", "no connect"},
        {"LIST SUM NAME FROM CUSTOMER", " 377  3  19 ", "sum of a text"},
        {"LIST NAME FROM CUSTOMER WHERE NAME LIKE SMITH", " 386  4  61 ", "LIKE without a literal"},
        {"LIST NAME FROM CUSTOMER FOR AMOUNT = \"5\"", " 404  4  48 ", "FOR on a number: place \"0\""},
        {"LIST", " 373  4  1 ", "nothing to output"},
        {"LIST NAME:2 FROM CUSTOMER", " 483  2  24 ", "occurrence beyond the count"},
        {"LIST (AMOUNT+RUN) FROM CUSTOMER", " 388  3  7 ", "a statement in an expression"},
    };
    for (const Row& r : rows) {
        // Quotes of the query go in as CHR$(34).
        std::string text;
        for (char c : r.query) text += c == '"' ? std::string("\",CHR$(34),\"") : std::string(1, c);
        k.lines({"O$=FILL$(0,256)", "S=1", "Q$=\"" + text + "\""});
        const std::string out =
            k.line("RPQCHK (Q$,O$,S,R$) \\ PRINT \"<\";S;ASC(O$(235,235));ASC(O$(236,236));\">\"");
        EXPECT_NE(out.find("<" + r.expected + ">"), std::string::npos) << r.why << ": " << out;
    }
    // RPQ sets its status to 0 first and reports its own errors the same way.
    k.lines({"O$=FILL$(0,256)", "S=99"});
    EXPECT_NE(k.line("RPQ (\"LIST NOSUCH FROM CUSTOMER\",O$,S) \\ PRINT \"<\";S;\">\"").find("< 362 >"),
              std::string::npos);
}

TEST(QueryFront, DriverVariables) {
    Fixture f;
    struct Row {
        e2e::Env env;
        std::string expected, why;
    };
    const std::vector<Row> rows = {
        {{{"BBDATEWINDOW", "195"}}, "< 878  1  25 >", "window of three characters"},
        {{{"BBDICT", "ABCDE"}}, "< 883  1  20 >", "dictionary prefix of five"},
        {{{"BBDICT", "AB"}}, "< 400  1  21 >", "no ABDICT"},
        {{{"RPQREV", "450"}}, "< 622  1  3 >", "revision of another version"},
        {{{"RPQREV", "447A"}}, "< 0  0  0 >", "revision with the same tens"},
    };
    for (const Row& r : rows) {
        Kelm k(r.env, {}, f.dir);
        ASSERT_TRUE(k.ready());
        k.lines({"DIM O$(256),R$(14)", "O$=FILL$(0,256)", "S=1"});
        const std::string out = k.line(
            "RPQCHK (\"LIST NAME FROM CUSTOMER\",O$,S,R$) \\ PRINT \"<\";S;ASC(O$(235,235));ASC(O$(236,236));\">\"");
        EXPECT_NE(out.find(r.expected), std::string::npos) << r.why << ": " << out;
    }
}

TEST(QueryFront, StoredLayoutNamedByALaterQuery) {
    Fixture f;
    Kelm k({}, {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string name = listing_name(k);
    k.lines({"DIM R$(14)", "R$=\"MYREP\",FILL$(0,5),CHR$(0),CHR$(0),CHR$(0),CHR$(132)", "S=2"});
    EXPECT_NE(k.line("RPQCHK (\"LIST NAME CITY FROM CUSTOMER\",\"\",S,R$) \\ PRINT \"<\";S;\">\"").find("< 0 >"),
              std::string::npos);
    k.line("S=2");
    EXPECT_NE(k.line("RPQCHK (\"LIST NAME CITY FROM CUSTOMER\",\"\",S,R$) \\ PRINT \"<\";S;\">\"").find("< 795 >"),
              std::string::npos);
    k.line("S=1");
    EXPECT_NE(k.line("RPQCHK (\"LIST REPORT MYREP FROM CUSTOMER\",\"\",S,R$) \\ PRINT \"<\";S;\">\"").find("< 0 >"),
              std::string::npos);
    EXPECT_NE(e2e::read_file(f.dir + "/" + name).find("Report Format is Report Writer. Report Name is MYREP.\n"),
              std::string::npos);
}

TEST(QueryFront, PlantedLinkAtTheListingName) {
    Fixture f;
    e2e::write_file(f.dir + "/target", "keep");
    Kelm k({}, {}, f.dir);
    ASSERT_TRUE(k.ready());
    const std::string name = listing_name(k);
    ASSERT_EQ(::symlink((f.dir + "/target").c_str(), (f.dir + "/" + name).c_str()), 0);
    k.lines({"DIM O$(256),R$(14)", "O$=FILL$(0,256)", "S=1"});
    const std::string out =
        k.line("RPQCHK (\"LIST NAME FROM CUSTOMER\",O$,S,R$) \\ PRINT \"<\";S;ASC(O$(235,235));ASC(O$(236,236));\">\"");
    EXPECT_NE(out.find("< 839  9  1 >"), std::string::npos) << out;
    EXPECT_EQ(e2e::read_file(f.dir + "/target"), "keep");
}

}  // namespace

namespace {

TEST(QueryConversions, RpqicFromBasic) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"DIM R$(5),N$(8)", "R$=CHR$(18),CHR$(52),CHR$(93)"});
    EXPECT_NE(k.line("RPQIC (R$,\"O 1\",N$) \\ PRINT \"<\";ASC(N$(1,1));ASC(N$(7,7));ASC(N$(8,8));\">\"")
                  .find("< 255  207  199 >"),
              std::string::npos);
    k.lines({"R$=\"0012}\""});
    EXPECT_NE(k.line("RPQIC (R$,\"DT1\",N$) \\ PRINT \"<\";ASC(N$(7,7));ASC(N$(8,8));\">\"").find("< 255  136 >"),
              std::string::npos);
    k.lines({"N$=CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(123)", "R$=\"XXXXX\""});
    EXPECT_NE(k.line("RPQIC (R$,\"DT0\",N$) \\ PRINT \"<\";R$;\">\"").find("<0012C>"), std::string::npos);
    EXPECT_NE(k.line("RPQIC (1,\"O 1\",N$)").find("CALL"), std::string::npos);
}

}  // namespace

namespace {

// No CHEETAH reader exists: an open answers -1 and a read finds no record.
TEST(QueryConversions, CheetahStandIn) {
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"DIM R$(10)", "H=5", "S=5"});
    EXPECT_NE(k.line("_CHOPEN (\"CUST\",H) \\ PRINT \"<\";H;\">\"").find("<-1 >"), std::string::npos);
    EXPECT_NE(k.line("_CHREAD (H,1,R$,S) \\ PRINT \"<\";S;\">\"").find("<-4 >"), std::string::npos);
}

}  // namespace

namespace {

// A keyed-output generation keeps its columns for RPQBF: their dictionary
// positions, 4 bytes each; a second RPQBF finds them gone.
TEST(QueryFront, RpqbfGivesTheColumnsPositions) {
    Fixture f;
    Kelm k({}, {}, f.dir);
    ASSERT_TRUE(k.ready());
    k.lines({"DIM O$(256),R$(14),P$(12)", "O$=\"TERMINAL\",FILL$(0,63),CHR$(2),FILL$(0,184)", "S=1",
             "RPQCHK (\"LIST NAME CITY FROM CUSTOMER\",O$,S,R$)", "P$=FILL$(32,12)", "F=1", "RPQBF (F,P$)"});
    // Two columns: two positions of the dictionary (below 2^24), the last 4 bytes untouched.
    EXPECT_NE(k.line("PRINT \"<\";ASC(P$(1,1));ASC(P$(5,5));ASC(P$(9,9));LEN(P$);\">\"").find("< 0  0  32  12 >"),
              std::string::npos);
    EXPECT_NE(k.line("IF P$(3,4)<>P$(7,8) THEN PRINT \"DIFFERENT\"").find("DIFFERENT"), std::string::npos);
    k.lines({"P$=FILL$(32,12)", "RPQBF (F,P$)"});
    EXPECT_NE(k.line("PRINT \"<\";ASC(P$(1,1));LEN(P$);\">\"").find("< 32  12 >"), std::string::npos);
}

}  // namespace

namespace {

// RPQCHK leaves the program's lines alone; RPQ clears 50000 to 59999, also
// when it ends with an error status.
TEST(QueryFront, GeneratedLineRangeIsClearedOnlyByRpq) {
    Fixture f;
    Kelm k({}, {}, f.dir);
    ASSERT_TRUE(k.ready());
    k.lines({"10 REM MINE", "50500 REM KEEP", "DIM R$(14)", "S=1"});
    k.line("RPQCHK (\"LIST NAME FROM CUSTOMER\",\"\",S,R$)");
    EXPECT_NE(k.line("LIST 50500").find("REM KEEP"), std::string::npos);
    k.line("S=0");
    EXPECT_NE(k.line("RPQ (\"LIST NOSUCH FROM CUSTOMER\",\"\",S) \\ PRINT \"<\";S;\">\"").find("< 362 >"),
              std::string::npos);
    EXPECT_EQ(k.line("LIST 50000,59999").find("KEEP"), std::string::npos);
    EXPECT_NE(k.line("LIST 10").find("REM MINE"), std::string::npos);
}

}  // namespace
