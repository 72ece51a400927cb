// Index maintenance and the ISAM functions of the built-in CALL package from
// BASIC: a keyed file made by a program, its index extended (on a channel and
// on a logical file) or its indexes written and set up, and then added to,
// found and walked; the statuses of bad channels and of what the keyed file
// engine refuses; the ISAM functions while no ISAM layer is started; and the
// Sorvex calls outside the Sorvex mode.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "plain_index.h"
#include "tables_fixture.h"

namespace {

// Lines 1-13: channel 1 holds a plain index for keys of 4 bytes (entry length
// 8, at most 63 entries a node) whose primary area has `capacity` blocks and
// whose next new block is `next_new`.
std::vector<std::string> plain_index(int capacity, int next_new = 2) {
    return e2e::plain_index(4, capacity, next_new);
}

// Lines 500-599, a subroutine: 200 keys K000 .. K199 with values O+1 .. O+200
// added under S$, then a walk from the first key: the count of keys, the sum
// of values and the value of K150.
const std::vector<std::string> kAddAndWalk = {
    "500 FOR A=0 TO 1",
    "505 FOR B=0 TO 9",
    "510 FOR D=0 TO 9",
    "515 K$=\"K\",CHR$(48+A),CHR$(48+B),CHR$(48+D)",
    "520 V=O+A*100+B*10+D+1",
    "525 KADD K$,C$,S$,V",
    "530 IF V<>O+A*100+B*10+D+1 THEN PRINT \"ADD\";V",
    "535 NEXT D",
    "540 NEXT B",
    "545 NEXT A",
    "550 K$=\"\"",
    "555 KFIND K$,C$,S$,V",
    "560 N=0",
    "565 T=0",
    "570 IF V=0 THEN GOTO 590",
    "575 N=N+1",
    "580 T=T+ABS(V)",
    "585 KNEXT K$,C$,S$,V",
    "587 GOTO 570",
    "590 K$=\"K150\"",
    "592 KFIND K$,C$,S$,F",
    "595 PRINT \"WALK\";N;T;F",
    "599 RETURN",
};

// The lines of a program: its set-up, its own lines (100-399), then the
// subroutine above once (more calls in the program's own lines 410-480), RUN.
std::vector<std::string> program(std::vector<std::string> head, const std::vector<std::string>& middle,
                                 bool add_and_walk = true) {
    head.insert(head.end(), middle.begin(), middle.end());
    if (add_and_walk) {
        head.push_back("400 GOSUB 500");
        head.push_back("490 END");
        head.insert(head.end(), kAddAndWalk.begin(), kAddAndWalk.end());
    }
    head.push_back("RUN");
    return head;
}

}  // namespace

// A primary area of 4 blocks holds a little over one split: 200 keys need more
// blocks than it has. Extended (extents of 10 blocks), every key is added and
// found again; extending once more is refused, on the channel and on a logical
// file (status mapped there).
TEST(BuiltinIndex, ExtendedIndexTakesEveryKey) {
    e2e::run_cases_fresh({
        {program(plain_index(4), {}), "ERROR 68 - ", "without extents the index runs out of blocks"},
        {program(plain_index(4), {"100 INDEXEXTEND 1,1,0,10,-1,S", "110 PRINT \"EXT\";S"}),
         "EXT 0 \nWALK 200  20100  151 \n", "extended: 200 keys added, walked in order and found"},
        {program(plain_index(4),
                 {"100 INDEXEXTEND 1,1,0,-1,-1,S", "110 INDEXEXTEND 1,1,0,10,-1,T", "120 DIM LFTABL$(52)",
                  "130 LOPEN FILE(2,1,0)\"IDX\",\"I\",0,0,0", "140 INDEXEXTEND 0,2,10,-1,U",
                  "150 PRINT \"AGAIN\";S;T;U"}),
         "AGAIN 0  6  9857 \nWALK 200  20100  151 \n",
         "a count of -1 is the default extent; a second extension is refused as the engine says, mapped for a "
         "logical file"},
        {program(plain_index(4), {"120 DIM LFTABL$(52)", "130 LOPEN FILE(2,1,0)\"IDX\",\"I\",0,0,0",
                                  "140 INDEXEXTEND 0,2,10,4096,U", "150 PRINT \"LOGICAL\";U"}),
         "LOGICAL 0 \nWALK 200  20100  151 \n", "extended through the logical file, the file grown first"},
    });
}

// INDEXINIT writes two indexes of 512-byte blocks with a primary area of two
// blocks each; INDEXCREATE sets up their keys. All further blocks of both come
// from extents: 200 keys in the first and 200 in the second (values 1001 ..
// 1200) stay apart.
TEST(BuiltinIndex, MultiIndexFileWrittenAndSetUp) {
    const std::vector<std::string> lines = program(
        {"1 DIM K$(4),C$(544),S$(18)", "2 OPEN FILE(1,0)\"MIX\""},
        {"100 INDEXINIT 1,2,512,10,S1", "110 INDEXCREATE 1,1,4,0,S2", "120 INDEXCREATE 1,2,4,0,S3",
         "130 PRINT \"MADE\";S1;S2;S3",
         "140 S$=CHR$(0),CHR$(1),CHR$(0),CHR$(0),CHR$(0),CHR$(1),CHR$(0),CHR$(0),\"MIX       \"",
         "410 S$(6,6)=CHR$(2)", "420 O=1000", "430 GOSUB 500", "440 S$(6,6)=CHR$(1)", "450 K$=\"K150\"",
         "460 KFIND K$,C$,S$,F", "470 PRINT \"FIRST\";F"});
    e2e::run_cases_fresh({
        {lines, "MADE 0  0  0 \nWALK 200  20100  151 \nWALK 200  220100  1151 \nFIRST 151 \n",
         "two indexes written, set up, filled and found apart"},
    });
}

// The statuses: bad channels, and each refusal of the keyed file engine that a
// program can provoke, as the engine gives it on a channel and mapped for a
// logical file (and for INDEXCREATE and INDEXINIT).
TEST(BuiltinIndex, Statuses) {
    const std::vector<std::string> logical = {"90 DIM LFTABL$(78)", "95 LOPEN FILE(2,1,0)\"IDX\",\"I\",0,0,0"};
    auto with = [&](std::vector<std::string> lines, int capacity = 4, int next_new = 2) {
        std::vector<std::string> all = plain_index(capacity, next_new);
        all.insert(all.end(), logical.begin(), logical.end());
        return program(all, lines, false);
    };
    e2e::run_cases_fresh({
        {with({"100 INDEXEXTEND 1,5,0,10,-1,A", "110 INDEXEXTEND 1,9999,0,10,-1,B", "120 INDEXEXTEND 0,-1,10,-1,C",
               "130 INDEXCREATE 5,1,4,0,D", "140 INDEXINIT -1,1,512,10,E", "150 INDEXINIT 4294967297,1,512,10,F",
               "160 PRINT A;B;C;D;E;F"}),
         " 44  27  27  44  27  27 \n",
         "a closed channel, channels outside the table (2^32 + 1 is not channel 1), a negative file reference"},
        {with({"100 INDEXEXTEND 1,1,0,10,100,A", "110 INDEXEXTEND 0,2,10,100,B", "120 PRINT A;B"}), " 1  31 \n",
         "a new size below the end of the file"},
        {with({"100 INDEXEXTEND 1,1,0,0,-1,A", "110 INDEXEXTEND 0,2,-5,-1,B", "120 PRINT A;B"}), " 1  31 \n",
         "an extent size below 1 (other than -1)"},
        {with({"100 INDEXEXTEND 1,1,0,10,3000000000,A", "110 INDEXEXTEND 0,2,10,3000000000,B", "120 PRINT A;B"}),
         " 2  9858 \n", "the file cannot grow beyond 2 GB without large files"},
        {with({"100 INDEXEXTEND 1,1,100000,10,-1,A", "110 LOPEN FILE(3,1,0)\"FAR\",\"I\",100000,0,0",
               "120 INDEXEXTEND 0,3,10,-1,B", "130 PRINT A;B"}),
         " 3 -6 \n", "no header where the index should be"},
        {with({"100 INDEXEXTEND 1,1,0,10,-1,A", "110 INDEXEXTEND 0,2,10,-1,B", "120 PRINT A;B"}, 4, 5), " 4  9870 \n",
         "a next new block beyond the capacity"},
        {with({"100 INDEXCREATE 1,0,4,0,A", "110 INDEXCREATE 1,1,300,0,B", "120 INDEXINIT 1,1,1000,10,C",
               "130 INDEXINIT 1,1,512,0,D", "140 INDEXINIT 1,-1,512,10,E", "150 INDEXEXTEND 1,1,0,4294967306,-1,F",
               "160 PRINT A;B;C;D;E;F"}),
         " 31  31 -1  31  31  1 \n",
         "no index 0; a key too long for a node; a block size of neither 512 nor 2048; no extent; no indexes; an "
         "extent beyond 32 bits"},
        {{"10 OPEN FILE(1,0)\"EMPTY\"", "20 INDEXCREATE 1,1,4,0,S", "30 PRINT S", "RUN"}, " 31 \n",
         "a file without a first header"},
        {{"10 INDEXEXTEND 1,1,0,10,-1", "RUN"}, "ERROR 37 - ", "the status argument is missing"},
        {{"10 INDEXEXTEND 1,1,0,10,-1,5", "RUN"}, "ERROR 37 - ", "the status must be a variable"},
    });
}

// No ISAM layer is started: record numbers are -1, a delete gives -1 into its
// variable, options and queries do nothing (also on a bad channel), and their
// lengths are still checked. SETMREC does nothing outside the Sorvex mode.
TEST(BuiltinIndex, IsamFunctionsAndSorvexCallsOutsideTheirLayers) {
    const std::string q64(64, 'Q');
    e2e::run_cases_fresh({
        {{"10 OPEN FILE(1,0)\"T\"", "20 N=5", "30 M=5", "40 R=7", "50 RDXGETREC 1,N", "60 RDXGETREC 9,M",
          "70 RDXDELREC 1,R", "80 RDXDELREC 1,3", "90 PRINT N;M;R", "RUN"},
         "-1 -1 -1 \n", "no record numbers, no delete"},
        {{"10 OPEN FILE(1,0)\"T\"", "20 RDXSETFLOPT 1,\"AB\"", "30 RDXUSEAQ 1,\"" + q64 + "\"",
          "40 RDXDISUSEAQ 1,\"" + q64 + "\"", "50 RDXSETFLOPT 99,\"AB\"", "60 RDXUSEAQ 7,\"Q\"",
          "70 PRINT \"PASSED\"", "RUN"},
         "PASSED\n", "not handled is no error, on an open or a bad channel"},
        {{"10 OPEN FILE(1,0)\"T\"", "20 RDXSETFLOPT 1,\"ABC\"", "RUN"}, "ERROR 36 - ", "an option of 3 characters"},
        {{"10 OPEN FILE(1,0)\"T\"", "20 RDXDISUSEAQ 1,\"" + q64 + "Q\"", "RUN"}, "ERROR 36 - ",
         "a query name of 65 characters"},
        {{"10 RDXGETREC 1,5", "RUN"}, "ERROR 37 - ", "the record number needs a variable"},
        {{"10 OPEN FILE(1,0)\"T\"", "20 SETMREC 100,1", "30 SETMREC 100,9", "40 PRINT \"UNCHANGED\"", "RUN"},
         "UNCHANGED\n", "SETMREC outside the Sorvex mode"},
        {{"10 SETMREC \"A\",1", "RUN"}, "ERROR 37 - ", "the record count is a number"},
        {{"10 DIM U$(3)", "20 STMA9 2,U$,0", "RUN"}, "ERROR 54 - ", "no job slot 0"},
        {{"10 GETRINGBUF 1", "20 PRINT \"NOTHING READ\"", "RUN"}, "NOTHING READ\n",
         "a port no RINGBUF opened has no ring to read into"},
    });
}

using e2e_tables::said;
using e2e_tables::Tables;

// Two runtimes on shared tables. The extension of an index waits for the
// record lock that another job holds on the index's header under the file's
// name, and then the other job's keys all go in. STMA9 reads the user of each
// job slot.
TEST_F(Tables, IndexExtensionWaitsForTheHeaderLockAndSlotUsers) {
    start({{"BBNJOBS", "4"}});
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    a.lines(plain_index(4));
    a.line("RUN");
    // Both jobs hold the file shared.
    a.line("CLOSE FILE(1)");
    a.line("OPEN FILE(1,5)\"IDX\"");
    b.lines({"NEW", "1 DIM K$(4),C$(544),S$(18)", "2 OPEN FILE(1,5)\"IDX\"", "3 PRINT \"OPENED\"", "4 INPUT X",
             "13 S$=CHR$(0),CHR$(1),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),\"IDX       \"",
             "100 INDEXEXTEND 1,1,0,10,-1,S", "110 PRINT \"EXT\";S", "120 INPUT Y", "400 GOSUB 500", "490 END"});
    b.lines(kAddAndWalk);
    b.s().type_line("RUN");
    ASSERT_TRUE(b.s().wait_for("OPENED", 10000)) << b.s().screen_text();
    a.line("LOCK 1,\"IDX       \",0,512");
    b.s().type_line("1");
    // What B prints shows when it asks for input next.
    EXPECT_FALSE(b.s().wait_for("EXT", 1500)) << "the extension waits while the header is locked";
    a.line("UNLOCK 1");
    ASSERT_TRUE(b.s().wait_for("EXT 0 ", 10000)) << b.s().screen_text();
    b.s().type_line("2");
    ASSERT_TRUE(b.s().wait_for("WALK", 60000)) << b.s().screen_text();
    ASSERT_TRUE(b.s().wait_for("\n* ", 10000));
    const std::string screen = b.s().screen_text();
    EXPECT_NE(screen.find("WALK 200  20100  151 \n"), std::string::npos) << screen;

    // The user names as the job records hold them (both jobs run under one account).
    a.line("DIM U$(20)");
    a.line("STMA9 2,U$,1");
    const std::string user = said(a, "PRINT \"[\";U$;\"]\"");
    std::string upper = user;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_GT(user.size(), 2u) << "this job's own slot";
    EXPECT_EQ(user, upper) << "upper-cased";
    b.line("DIM U$(3)");
    b.line("STMA9 2,U$,1");
    EXPECT_EQ(said(b, "PRINT \"[\";U$;\"]\""), user.substr(0, 4) + "]") << "another job's, cut to the variable";
    a.line("STMA9 2,U$,4");
    EXPECT_EQ(said(a, "PRINT \"[\";U$;\"]\""), "[]") << "a free slot";
    const std::string beyond = a.line("STMA9 2,U$,5");
    EXPECT_NE(beyond.find("Bad or free job slot"), std::string::npos) << "beyond the table (error 54)\n" << beyond;
}
