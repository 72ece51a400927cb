// Block I/O from BASIC: strings and numeric arrays moved in 512-byte blocks to
// and from a channel's file (exact bytes, the 6-byte number width across a
// block's end) and the COMMON block, which lasts from program to program and
// carries the "?" and "!" lines of the command loop to the program "cli".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "test_files.h"

namespace {

using e2e::be_at;
using e2e::Kelm;
using e2e::read_file;

}  // namespace

TEST(BlockIo, ArraysInBlocksOfAChannel) {
    Kelm k(e2e::Env{{"BBPRECISION", "8"}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({
        "10 DIM A(99),B(99)",
        "20 FOR I=0 TO 99",
        "30 A(I)=I*1000-5",
        "40 NEXT I",
        "50 OPEN FILE(1,0)\"ARR\"",
        "60 BLOCK WRITE FILE(1,0) A",
        "70 BLOCK READ FILE(1,0) B",
        "80 PRINT \"BACK\";B(0);B(63);B(64);EOF(1)",
        "90 BLOCK READ FILE(1,1) B",
        "100 PRINT \"PAST\";EOF(1)",
    });
    const std::string out = k.line("RUN");
    EXPECT_NE(out.find("BACK-5  62995  0  0 \n"), std::string::npos)
        << "100 elements of 8 bytes: one whole block, elements 0 to 63\n" << out;
    EXPECT_NE(out.find("PAST 1 \n"), std::string::npos) << "a block beyond the end reads nothing\n" << out;
    const std::string file = read_file(k.dir() + "/ARR");
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(be_at(file, 0, 8), static_cast<uint64_t>(-5)) << "big-endian two's complement";
    EXPECT_EQ(be_at(file, 63 * 8, 8), 62995u);
}

TEST(BlockIo, SixByteNumbersCrossTheBlockEnd) {
    Kelm k(e2e::Env{{"BBPRECISION", "6"}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({
        "10 DIM A(99),B(99)",
        "20 FOR I=0 TO 99",
        "30 A(I)=I+1",
        "40 NEXT I",
        "50 A(85)=1108152157446",
        "60 OPEN FILE(1,0)\"ARR\"",
        "70 BLOCK WRITE FILE(1,0) A",
        "80 BLOCK READ FILE(1,0) B",
        "90 PRINT \"BACK\";B(84);B(85);B(86)",
        "100 BLOCK WRITE A",
        "110 BLOCK READ B",
        "120 PRINT \"COMMON\";B(84);B(85)",
    });
    const std::string out = k.line("RUN");
    // 0x010203040506 keeps only its first two bytes: 0x010200000000.
    EXPECT_NE(out.find("BACK 85  1108101562368  0 \n"), std::string::npos)
        << "85 whole numbers and 2 bytes of the 86th\n" << out;
    EXPECT_NE(out.find("COMMON 85  1108101562368 \n"), std::string::npos) << out;
    const std::string file = read_file(k.dir() + "/ARR");
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(be_at(file, 84 * 6, 6), 85u);
    EXPECT_EQ(be_at(file, 510, 2), 0x0102u);
}

TEST(BlockIo, StringsAndErrors) {
    e2e::run_cases_fresh({
        {{"10 DIM A$(1024),B$(700)", "20 A$=\"HEAD\"", "30 OPEN FILE(1,0)\"S\"", "40 BLOCK WRITE FILE(1,2) A$",
          "50 B$=\"ABC\"", "55 BLOCK READ FILE(1,2) B$", "60 PRINT B$(1,3);LEN(B$);GPOS(1)", "RUN"},
         "HEA 3  1536 \n", "a 700-byte variable moves one block; its length, no block multiple, stays"},
        {{"10 DIM A$(512)", "20 A$=\"X\"", "30 OPEN FILE(1,0)\"S\"", "40 BLOCK WRITE FILE(1,0) A$",
          "50 A$=\"\"", "60 BLOCK READ FILE(1,0) A$", "70 PRINT LEN(A$)", "RUN"},
         " 512 \n", "a read of a whole block sets the length to it"},
        {{"10 DIM A$(511)", "20 OPEN FILE(1,0)\"S\"", "30 BLOCK WRITE FILE(1,0) A$", "RUN"}, "ERROR 55 - ",
         "a string shorter than a block"},
        {{"10 DIM A$(512)", "20 OPEN FILE(1,0)\"S\"", "30 BLOCK READ FILE(1,-1) A$", "RUN"}, "ERROR -52 - ",
         "a negative block"},
        {{"10 DIM A$(512)", "20 BLOCK READ FILE(3,0) A$", "RUN"}, "ERROR 44 - ", "a closed channel"},
        {{"10 DIM A$(511)", "20 BLOCK READ A$", "RUN"}, "ERROR 55 - ", "COMMON into a variable below 512 bytes"},
        {{"10 DIM A$(700)", "20 BLOCK READ A$", "30 PRINT LEN(A$)", "RUN"}, " 512 \n",
         "COMMON into a 700-byte variable: 512 bytes"},
        {{"10 DIM A(62)", "20 BLOCK WRITE A", "RUN"}, "ERROR 55 - ", "63 elements of 8 bytes do not fill a block"},
        {{"10 DIM A(9)", "20 OPEN FILE(1,0)\"S\"", "30 BLOCK WRITE FILE(1,0) A", "RUN"}, "ERROR 55 - ",
         "an array smaller than one block"},
    }, {{{"BBPRECISION", "8"}}});
}

TEST(BlockIo, CommonLastsFromProgramToProgram) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 DIM A$(512)", "20 A$=\"PASSED ON\"", "30 BLOCK WRITE A$"});
    k.line("RUN");
    k.lines({"NEW", "10 DIM B$(512)", "20 BLOCK READ B$", "30 PRINT \"[\";B$(1,9);\"]\""});
    EXPECT_NE(k.line("RUN").find("[PASSED ON]"), std::string::npos);
}

TEST(BlockIo, CommandLineQueriesReachTheProgramCli) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    // The program "cli" shows what the command loop left in COMMON.
    k.lines({"10 DIM A$(512)", "20 BLOCK READ A$", "30 IF A$(8,8)=CHR$(0) THEN GOTO 60",
             "40 PRINT \"<\";A$(1,6);\"!\";A$(8,12);\">\"", "50 END", "60 PRINT \"<\";A$(1,6);\"?\";A$(13,17);\">\"",
             "SAVE \"cli\"", "NEW"});
    EXPECT_NE(k.line("?HELLO").find("<CLI.CM?HELLO>"), std::string::npos) << "the text from byte 12\n"
                                                                          << k.s().screen_text();
    EXPECT_NE(k.line("!WORLD").find("<CLI.CM!WORLD>"), std::string::npos) << "the text from byte 7\n"
                                                                          << k.s().screen_text();
}

TEST(BlockIo, CommonHoldsTheWordsAfterTheProgramName) {
    const std::string dir = e2e::make_temp_dir("kelm-common");
    {
        Kelm k({}, {}, dir);
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        k.lines({"10 DIM A$(512)", "20 BLOCK READ A$", "30 PRINT \"[\";A$(1,11);\"]\"", "SAVE \"pcom\"", "BYE"});
    }
    Kelm k({}, {"pcom", "-T3", "ALPHA", "beta"}, dir, "");
    EXPECT_TRUE(k.s().wait_for("[ALPHA beta ]")) << "switches and the program's name left out\n" << k.s().screen_text();
    std::filesystem::remove_all(dir);
}
