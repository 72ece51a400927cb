// The Sorvex dialect on a pseudo-terminal: the banner and the mode switch
// (also turned off and on by a running program), the Sorvex operators and
// functions against the standard dialect's answers, the file view (CREATE,
// FCB, CHECK, SETMREC) and the record subroutines with their bytes on disk,
// #ERR and #ERRJMP, compiled Sorvex code run without the dialect, record locks
// between two runtimes in both lock modes, INCLUDE through ENTER, and the
// listing of Sorvex lines through SAVE and LOAD.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "screen_model.h"
#include "tables_fixture.h"
#include "test_files.h"

namespace {

using e2e::Case;
using e2e::Env;
using e2e::Kelm;

const Env kSvx = {{"BBEXTENSION", "SVX"}};

std::string file_bytes(const std::string& path) { return e2e_tables::read_file(path); }

// The lines of the record program the file checks share.
const std::vector<std::string> kRecords = {
    "10 DIM F$(80), R$(100)",       "20 CREATE \"SVXTST\", F$, \"D\", 100, 10",
    "30 OPEN FILE(1,5) \"SVXTST\"", "40 R$ = \"HELLO\"",
    "50 RWRITE 1, 3, R$",           "60 R$ = \"\"",
    "70 RREAD 1, 3, R$",            "80 PRINT R$(1,5)",
    "90 #ERRJMP 1",                 "100 RREAD 1, 0, R$",
    "110 PRINT #ERR",               "120 FCB F$, 1",
    "130 PRINT F$(13,13)",          "140 PRINT ASC(F$(25,25))",
    "150 RADD 1, N, R$",            "160 PRINT N",
};


}  // namespace

TEST(Sorvex, BannerOnlyInTheDialect) {
    {
        Kelm k(kSvx);
        ASSERT_TRUE(k.ready());
        const std::string screen = k.s().screen_text();
        const size_t banner = screen.find("Sorvex Support Module Loaded");
        ASSERT_NE(banner, std::string::npos) << screen;
        EXPECT_LT(banner, screen.find("Kelm Rev")) << "the banner comes before the sign-on";
    }
    for (const Env& env : {Env{{"BBEXTENSION", "SVX"}, {"BBEXTMESS", "N"}}, Env{}}) {
        Kelm k(env);
        ASSERT_TRUE(k.ready());
        EXPECT_EQ(k.s().screen_text().find("Sorvex Support"), std::string::npos) << k.s().screen_text();
    }
}

TEST(Sorvex, OperatorsAndFunctionsAgainstTheStandardDialect) {
    e2e::run_cases_fresh(
        {
            {{"PRINT ~0"}, "-1 ", "~ complements"},
            {{"PRINT 6 & 3"}, " 2 ", "& is the bitwise and"},
            {{"PRINT 6 ? 1"}, " 7 ", "? is the bitwise or"},
            {{"PRINT MOD(-7, 2)"}, "-1 ", "MOD takes the divisor's sign rule of the dialect"},
            {{"PRINT VAL(\"12-\")"}, "-12 ", "a trailing minus"},
            {{"PRINT XOR(5, 3)"}, " 6 ", "XOR"},
            {{"PRINT IASC(\"AB\")"}, " 16706 ", "IASC: big-endian bytes"},
            {{"10 NEXT=4", "20 PRINT NEXT*2", "RUN"}, " 8 ", "a keyword after the first word is a variable"},
            {{"10 PRINT MOD(7, 0)", "RUN"}, "ERROR 16", "MOD by zero"},
            {{"10 DIM A$(4)", "20 A$ = ICHR$(65), ICHR$(66, 2)", "30 PRINT LEN(A$); ASC(A$(3,3))", "RUN"},
             " 3  66 ", "ICHR$ with one and two arguments"},
            {{"10 DIM A$(80)", "20 A$ = T_ERM$(2)", "30 PRINT \"[\";A$;\"]\"", "RUN"}, "[Syntax error]",
             "T_ERM$ stays the function behind the first word"},
            {{"10 DIM A$(80)", "20 A$ = T_ERM$(2), T_ERM$(2, 1)", "LIST 20"}, "20 LET A$=T_ERM$(2),T_ERM$(2,1)",
             "and lists as the function, so the listing translates back to it"},
            {{"10 SCREEN_INFO X", "20 PRINT X", "RUN"}, " 530 ", "SCREEN_INFO"},
            {{"10 SECURITY 0, X", "20 PRINT X", "RUN"}, " 1 ", "SECURITY always grants"},
            {{"10 DIM A$(5)", "20 A$=\"abc\"", "30 XCALL 16, A$, 0", "40 PRINT A$", "50 XCALL 15, A$, 1",
              "60 PRINT A$", "RUN"},
             "ABC\nABC\n", "XCALL 16 upper-cases, another code does nothing"},
            {{"10 #ERRJMP 0", "20 JOBBYE 7", "30 JOBINT 0", "40 PRINT #ERR", "RUN"}, " 0 ",
             "a free or bad slot is not signalled"},
        },
        e2e::FreshSessions{kSvx, false});
    e2e::run_cases_fresh({
        {{"PRINT MOD(-7, 2)"}, " 1 ", "the core's MOD"},
        {{"PRINT 6 ? 1"}, " 1 ", "? is the logical or"},
        {{"10 PRINT VAL(\"12-\")"}, "ERROR 29", "no trailing minus"},
        {{"10 NEXT=4"}, "ERROR 2", "NEXT stays a keyword"},
        {{"10 RREAD 1, 3, R$"}, "ERROR 2", "RREAD is no CALL name outside the dialect"},
        {{"10 DIM T$(20)", "20 GETCMD T$", "LIST 20"}, "GETCMD T$", "GETCMD is always a CALL name"},
    });
}

TEST(Sorvex, SorvexZeroAndOneSwitchARunningProgram) {
    e2e::run_cases_fresh(
        {
            {{"10 PRINT MOD(-7,2)", "20 SORVEX 0", "30 PRINT MOD(-7,2)", "40 SORVEX 1", "50 PRINT MOD(-7,2)", "RUN"},
             "-1 \n 1 \n-1 ", "the engine reads the switch at once"},
            {{"10 DIM R$(10)", "20 SORVEX 0", "30 RREAD 1, 1, R$", "RUN"}, "ERROR 9054",
             "a Sorvex subroutine with the mode off"},
        },
        e2e::FreshSessions{kSvx, false});
}

TEST(Sorvex, RecordsOnDiskAndTheFileView) {
    Kelm k(kSvx);
    ASSERT_TRUE(k.ready());
    k.lines(kRecords);
    const std::string out = k.line("RUN");
    EXPECT_NE(out.find("HELLO\n 10 \nD\n 100 \n 1 \n"), std::string::npos) << out;
    const std::string f = file_bytes(k.dir() + "/SVXTST");
    ASSERT_GE(f.size(), 812u);
    EXPECT_EQ(e2e::hex(f.substr(0, 24)),
              "FF FE FF FF FF FF 00 00 00 01 00 00 00 01 00 00 00 0A 00 64 AB CD EF 03")
        << "the header: capacity 10, record size 100, marker 03; RADD counted record 1";
    EXPECT_EQ(f.substr(712, 5), "HELLO") << "record 3 is at (3 - 1) x 100 + 512";
    EXPECT_EQ(f.substr(512, 6), std::string("HELLO\0", 6)) << "RADD wrote record 1, zero-filled";

    // SETMREC below the count is refused and leaves the header.
    k.line("NEW");
    k.lines({"10 OPEN FILE(1,5) \"SVXTST\"", "20 SETMREC 5, 1"});
    EXPECT_NE(k.line("RUN").find("ERROR 77"), std::string::npos);
    EXPECT_EQ(e2e::hex(file_bytes(k.dir() + "/SVXTST").substr(14, 4)), "00 00 00 0A");
    k.lines({"CLOSE", "20 SETMREC 12, 1", "RUN"});
    EXPECT_EQ(e2e::hex(file_bytes(k.dir() + "/SVXTST").substr(14, 4)), "00 00 00 0C") << "a count may grow";

    // CHECK classifies files without a marker.
    k.file("T10", "0123456789");
    k.file("Z30", std::string(30, '\0'));
    e2e::run_cases(k, {
                          {{"NEW", "10 DIM F$(80)", "20 CHECK \"T10\", F$", "30 PRINT F$(13,13)", "RUN"}, "T\n",
                           "ten bytes of text"},
                          {{"20 CHECK \"Z30\", F$", "RUN"}, "R\n", "thirty zero bytes"},
                          {{"10 DIM F$(80)", "20 CREATE \"SVXTST\", F$, \"D\", 100, 10", "30 PRINT #ERR", "RUN"},
                           "ERROR -5", "CREATE of a file that exists: Sorvex error 2 raised as -5"},
                      });
}

TEST(Sorvex, KeyedRecordsAcrossADataAndAKeyChannel) {
    e2e::run_cases_fresh(
        {
            {{"10 DIM F$(80),R$(100),K$(10),V$(10)", "20 CREATE \"DAT\", F$, \"D\", 100, 10",
              "30 CREATE \"IDX\", F$, \"I\", 10, 20", "40 OPEN FILE(1,5) \"DAT\"", "50 OPEN FILE(2,5) \"IDX\"",
              "60 K$=\"BBB\"", "70 R$=\"REC-B\"", "80 RKADD 1,N,2,K$,V$,S,R$", "90 K$=\"AAA\"", "100 R$=\"REC-A\"",
              "110 RKADD 1,N,2,K$,V$,S,R$", "120 PRINT N", "130 R$=\"\"", "140 RKREAD 1,N,2,K$,V$,S,R$",
              "150 PRINT N;S;R$(1,5)", "160 RKNEXT 1,N,2,K$,V$,S,R$", "170 PRINT N;S;R$(1,5);V$(1,3)",
              "180 RKNEXT 1,N,2,K$,V$,S,R$", "190 PRINT S;LEN(R$)", "200 K$=\"AAB\"",
              "210 RKREAD 1,N,2,K$,V$,S,R$", "220 PRINT N;S;R$(1,5)", "RUN"},
             " 2 \n 2  0 REC-A\n 1  0 REC-BBBB\n 4  0 \n 1  1 REC-B",
             "an exact key, the next key, past the last key (status 4, no data), no exact key (status 1)"},
            {{"10 DIM F$(80),R$(100),K$(10),V$(10)", "20 CREATE \"DAT\", F$, \"D\", 100, 10",
              "30 CREATE \"IDX\", F$, \"I\", 10, 20", "40 OPEN FILE(1,5) \"DAT\"", "50 OPEN FILE(2,5) \"IDX\"",
              "60 K$=\"KEY\"", "70 R$=\"REC-K\"", "80 RKADD FILE(1,N),INDEX(2,K$,V$,S),R$", "90 R$=\"\"",
              "100 RKREAD FILE(1,N),INDEX(2,K$,V$,S) R$", "110 PRINT N;S;R$(1,5)", "120 R$=\"REC-W\"",
              "130 RWRITE FILE(1,3),R$", "140 R$=\"\"", "150 RREAD FILE(1,3),R$", "160 PRINT R$(1,5)",
              "170 FLUSH FILE(1)", "180 PRINT \"OK\"", "RUN"},
             " 1  0 REC-K\nREC-W\nOK", "the FILE form, with INDEX for the keyed ones, gives the same arguments"},
            {{"10 RREAD FILE(1,3)R$"}, "ERROR 2", "a comma follows FILE(...)"},
            {{"10 RREAD FILE(1,3),INDEX(2),R$"}, "ERROR", "INDEX only for the keyed subroutines"},
        },
        e2e::FreshSessions{kSvx, false});
}

TEST(Sorvex, ErrorsThroughErrAndErrjmp) {
    e2e::run_cases_fresh(
        {
            {{"10 DIM F$(80)", "20 CREATE \"SVXE\", F$, \"D\", 10, 5", "30 OPEN FILE(1,5) \"SVXE\"", "40 FLUSH 1",
              "50 PRINT #ERR", "60 #ERRJMP 0", "70 RDEL 1, 99", "80 PRINT #ERR", "90 RDEL 1, 0", "100 PRINT #ERR",
              "110 #ERRJMP 1", "120 ON ERR GOTO 200", "130 RDEL 1, 99", "140 PRINT \"NOT REACHED\"", "150 END",
              "200 PRINT SYS(7)", "RUN"},
             " 0 \n 10 \n 10 \n-137 ", "FLUSH keeps #ERR 0; RDEL beyond the capacity and of record 0 set 10; mapped"},
            {{"10 ALLOC 1", "RUN"}, "ERROR 37", "a name without behaviour"},
        },
        e2e::FreshSessions{kSvx, false});
}

TEST(Sorvex, SavedSorvexCodeStopsWithoutTheDialect) {
    Kelm k(kSvx);
    ASSERT_TRUE(k.ready());
    k.lines({"10 DIM R$(100)", "20 RREAD 1, 1, R$", "SAVE \"RR\""});
    const std::string saved = file_bytes(k.dir() + "/rr") + file_bytes(k.dir() + "/RR");
    EXPECT_NE(saved.find("\xFF\xC1\x25"), std::string::npos) << e2e::hex(saved);

    Kelm plain({}, {}, k.dir());
    ASSERT_TRUE(plain.ready());
    plain.line("LOAD \"RR\"");
    EXPECT_NE(plain.line("RUN").find("ERROR 9054"), std::string::npos);
}

TEST(Sorvex, SorvexLinesListTheSameThroughSaveAndLoad) {
    Kelm k(kSvx);
    ASSERT_TRUE(k.ready());
    const std::vector<std::string> lines = {
        "10 DIM F$(80),R$(100)", "20 CREATE \"SVXTST\",F$,\"D\",100,10", "30 RREAD 1,3,R$", "40 #ERRJMP 0",
        "50 AUTOLOCK 1,ON",      "60 PRINT IASC(R$),XOR(5,3),~0,6&3", "70 R$=ICHR$(65,2),FCB$(1)",
        "80 SLOCK 1,2", "90 R$=T_ERM$(2),T_ERM$(3,1)",
    };
    k.lines(lines);
    const std::string before = k.line("LIST");
    EXPECT_NE(before.find("RREAD 1,3,R$"), std::string::npos) << before;
    EXPECT_NE(before.find("AUTOLOCK 1,ON"), std::string::npos) << before;
    EXPECT_NE(before.find("IASC(R$)"), std::string::npos) << before;
    EXPECT_NE(before.find("T_ERM$(2),T_ERM$(3,1)"), std::string::npos) << before;
    k.lines({"SAVE \"LS\"", "NEW", "LOAD \"LS\""});
    EXPECT_EQ(k.line("LIST"), before);
}

// @REV "a,b,c" sets #REV1 to #REV3 when the line is entered; SAVE keeps them
// in the file's revision bytes (offset 128), LOAD and RUN keep the values.
TEST(Sorvex, RevisionLinesSetTheRevisionNumbersThroughSaveLoadAndRun) {
    Kelm k(kSvx);
    ASSERT_TRUE(k.ready());
    k.lines({"10 @REV \"1,2,3\"", "20 PRINT \"V\";#REV1;#REV2;#REV3"});
    EXPECT_NE(k.line("PRINT #REV1;#REV2;#REV3").find(" 1  2  3"), std::string::npos) << "set at line entry";
    k.lines({"SAVE \"REVP\"", "NEW"});
    EXPECT_EQ(e2e::hex(file_bytes(k.dir() + "/revp").substr(128, 4)), "02 01 02 03");
    k.lines({"LOAD \"REVP\""});
    EXPECT_NE(k.line("RUN").find("V 1  2  3"), std::string::npos) << k.s().screen_text();
    k.lines({"NEW", "10 @REV \"7,8\"", "SAVE \"REV2\""});
    EXPECT_EQ(e2e::hex(file_bytes(k.dir() + "/rev2").substr(128, 4)), "01 07 08 00") << "two numbers";
    for (const char* bad : {"30 @REV \"1,256\"", "30 @REV \"1\"", "30 @REV \"1,2,3,4\"", "30 @REV \"A,B\""})
        EXPECT_NE(k.line(bad).find("ERROR 2"), std::string::npos) << bad;
}

using e2e_tables::Tables;

// Two runtimes on one file: a record one SLOCKed is refused to the other until released.
class SorvexLocks : public Tables {
protected:
    void two_jobs(const std::string& slock, const std::string& release) {
        start({{"BBEXTENSION", "SVX"}, {"BBSLOCK", slock}});
        e2e::Kelm& a = kelm();
        a.lines({"10 DIM F$(80)", "20 CREATE \"SVXTST\", F$, \"D\", 100, 10", "RUN", "NEW"});
        a.lines({"10 DIM R$(100)", "20 OPEN FILE(1,5) \"SVXTST\"", "30 SLOCK 1, 2", "40 SLDISPLAY 1", "50 INPUT X",
                 "60 " + release, "70 INPUT Y"});
        a.s().type_line("RUN");
        ASSERT_TRUE(a.s().wait_for("?")) << a.s().screen_text();
        e2e::Kelm& b = kelm();
        b.lines({"5 CLOSE", "10 DIM R$(100)", "20 OPEN FILE(1,5) \"SVXTST\"", "30 #ERRJMP 0", "40 SLOCK 1, 2",
                 "50 PRINT \"S\";#ERR", "60 RREAD 1, 2, R$", "70 PRINT \"R\";#ERR", "80 RWRITE 1, 2, R$",
                 "90 PRINT \"W\";#ERR", "100 SUNLOCK 1, 2"});
        const std::string held = b.line("RUN");
        EXPECT_NE(held.find("S 30 \nR 30 \nW 30 "), std::string::npos) << held;
        a.s().type_line("1");
        ASSERT_TRUE(a.s().wait_for("?", 5000)) << a.s().screen_text();
        const std::string free = b.line("RUN");
        EXPECT_NE(free.find("S 0 \nR 0 \nW 0 "), std::string::npos) << free;
        a.s().type_line("1");
    }
};

TEST_F(SorvexLocks, ByteRangeLocksOfTheDescriptor) {
    two_jobs("Y", "SUNLOCK 1, 2");
    e2e::Kelm& a = *sessions_.front();
    EXPECT_NE(a.s().screen_text().find("Start: 612\tLength:100"), std::string::npos) << a.s().screen_text();
}

TEST_F(SorvexLocks, TheDosStyleTableReleasedByClose) { two_jobs("TABLE", "CLOSE FILE(1)"); }

TEST(Sorvex, IncludeThroughEnterInBothDialects) {
    const e2e::Files files = {
        {"main.bas", "10 INCLUDE inc.bas\n30 PRINT \"MAIN\"\n"},
        {"inc.bas", "20 PRINT \"INC\"\n"},
        {"colon.bas", "10 INCLUDE inc.bas:\n"},
        {"miss.bas", "10 INCLUDE nope.bas\n"},
        {"l1.bas", "10 INCLUDE l2.bas\n"},
        {"l2.bas", "20 INCLUDE l3.bas\n"},
        {"l3.bas", "30 INCLUDE l4.bas\n"},
        {"l4.bas", "40 PRINT 4\n"},
    };
    for (const Env& env : {kSvx, Env{}}) {
        Kelm k(env, {}, {}, "* ", files);
        ASSERT_TRUE(k.ready());
        e2e::run_cases(
            k, {
                   {{"ENTER \"main.bas\"", "LIST"}, "00010 REM INCLUDE inc.bas\n00020 PRINT \"INC\"\n00030 PRINT \"MAIN\"",
                    "the INCLUDE line stays as a remark, the included lines follow"},
                   {{"RUN"}, "INC\nMAIN\n", "the included line runs"},
                   {{"NEW", "ENTER \"colon.bas\"", "LIST"}, "00010 REM INCLUDE inc.bas\n", "a trailing colon is dropped"},
                   // ENTER reports a load's error by its text: -150 and 95 of the message file.
                   {{"NEW", "1000 ENTER \"miss.bas\"", "RUN"},
                    "INCLUDE, file not found (nope.bas)\n\nInclude file not found", "a missing file"},
                   {{"NEW", "1000 ENTER \"l1.bas\"", "RUN"},
                    "INCLUDE, too many nested levels.\n\nToo many nested INCLUDE files", "four files deep"},
               });
    }
}

TEST(Sorvex, CommandTailAndMissingPrograms) {
    for (const Env& env : {kSvx, Env{}}) {
        Kelm k(env);
        ASSERT_TRUE(k.ready());
        k.lines({"10 DIM T$(20)", "20 GETCMD T$", "30 PRINT \"[\";T$;\"]\"", "SAVE \"TAILP\""});
        EXPECT_NE(k.line("RUN \"TAILP ONE TWO\"").find("[ ONE TWO]"), std::string::npos) << k.s().screen_text();
    }
    e2e::run_cases_fresh({{{"10 LOAD \"NOSUCH\"", "RUN"}, "ERROR -150", "a missing program in the dialect"},
                          {{"10 DELETE \"NOSUCH\"", "RUN"}, "ERROR -150", "DELETE of a missing file"},
                          {{"10 #ERRJMP 0", "20 ON ERR GOTO 40", "30 DELETE \"NOSUCH\"", "40 PRINT #ERR", "RUN"},
                           "-150 ", "#ERR holds it"}},
                         e2e::FreshSessions{kSvx, false});
    e2e::run_cases_fresh({{{"10 LOAD \"NOSUCH\"", "RUN"}, "ERROR -10", "and outside it"},
                          {{"10 DELETE \"NOSUCH\"", "RUN"}, "ERROR -10", "DELETE outside it"}});
}

TEST(Sorvex, CommonAreaAcrossChainAndItsLength) {
    Kelm k(kSvx);
    ASSERT_TRUE(k.ready());
    k.lines({"10 PRINT #COMM$", "SAVE \"PB\"", "NEW", "10 COMMON 20", "20 #COMM$ = \"HELLO\"", "30 CHAIN \"PB\""});
    EXPECT_NE(k.line("RUN").find("HELLO\n"), std::string::npos) << k.s().screen_text();
    e2e::run_cases_fresh(
        {
            {{"10 #ERRJMP 0", "20 COMMON 100", "30 COMMON 50", "40 PRINT #ERR", "50 COMMON 200", "60 PRINT #ERR",
              "70 PRINT SYS(46)", "RUN"},
             " 0 \n 28 \n 50 ", "the first COMMON fixes the size; a smaller one the length"},
            {{"10 DIM A$(10)", "20 A$=\"ABCDEFGH\"", "30 DIM A$(5)", "40 PRINT A$", "RUN"}, "ABCDE\n",
             "a re-DIM keeps the text, cut to the new size"},
        },
        e2e::FreshSessions{kSvx, false});
}

TEST(Sorvex, RingBufferOnAPtyStandingInForAPort) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    Kelm k(Env{{"BBEXTENSION", "SVX"}, {"KELMCOM9", slave}});
    ASSERT_TRUE(k.ready());
    k.lines({"10 DIM R$(40),T$(9)", "20 RINGBUF 9, R$", "30 INPUT X", "40 RINGBUF 9, R$",
             "50 PRINT R$(9,13);ASC(R$(3,3));ASC(R$(7,7))", "60 RINGBUF 9, T$", "70 PRINT ASC(T$(7,7));ASC(T$(8,8))",
             "80 #ERRJMP 0", "90 RINGBUF 99, R$", "100 PRINT #ERR"});
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("?")) << k.s().screen_text();
    ASSERT_EQ(::write(master, "HELLO", 5), 5);
    const std::string out = k.line("1");
    EXPECT_NE(out.find("HELLO 5  32 "), std::string::npos) << "the bytes, the write index, the ring size\n" << out;
    EXPECT_NE(out.find(" 1  0 "), std::string::npos) << "a 9-byte variable holds a 1-byte ring\n" << out;
    EXPECT_NE(out.find("Cant open port"), std::string::npos) << out;
    EXPECT_NE(out.find(" 89 "), std::string::npos) << out;
    ::close(master);
}

// FORCE, REPLY and JOBINT between two jobs of the same user on shared tables.
// KELMNTSHAREDEVS=Y: the port RINGBUF opened is published for a child runtime:
// its name, this process, and a descriptor that stays open across exec.
TEST(Sorvex, SharedDevicesPublishTheRingPortToAChild) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    Kelm k(Env{{"BBEXTENSION", "SVX"}, {"KELMCOM9", slave}, {"KELMNTSHAREDEVS", "Y"}});
    ASSERT_TRUE(k.ready());
    k.lines({"10 DIM R$(40), O$(200)", "20 RINGBUF 9, R$",
             "30 $EXECUTE \"echo N=$KELMNTSDPORTNAME P=$KELMNTSDPROC F=$KELMNTSDPORTOSFH.\", O$, S", "40 PRINT O$",
             "50 INPUT X"});
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("?")) << k.s().screen_text();
    const std::string out = k.s().screen_text();
    char pid[32];
    std::snprintf(pid, sizeof pid, "P=%lx ", static_cast<unsigned long>(k.s().pid()));
    EXPECT_NE(out.find(std::string("N=COM9 ") + pid), std::string::npos) << out;
    const size_t f = out.find("F=");
    ASSERT_NE(f, std::string::npos) << out;
    const long fd = std::strtol(out.c_str() + f + 2, nullptr, 16);
    std::ifstream in("/proc/" + std::to_string(k.s().pid()) + "/fdinfo/" + std::to_string(fd));
    const std::string info((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t flags = info.find("flags:");
    ASSERT_NE(flags, std::string::npos) << fd << out;
    EXPECT_EQ(std::strtol(info.c_str() + flags + 6, nullptr, 8) & O_CLOEXEC, 0) << info;
    // The program's end closes the port and takes the offer back.
    k.line("1");
    k.line("$EXECUTE \"echo AFTER=$KELMNTSDPORTNAME.\", O$, S");
    EXPECT_NE(k.line("PRINT O$").find("AFTER=."), std::string::npos) << k.s().screen_text();
    ::close(master);
}

// DELETE in the dialect keeps a file a job has open: its own channel, then
// another job's; #ERR 24 and -151 (the file stays), then deleted once closed.
TEST_F(Tables, SorvexDeleteKeepsAFileAJobHasOpen) {
    start({{"BBEXTENSION", "SVX"}});
    e2e::Kelm& a = kelm();
    a.lines({"10 DIM F$(80)", "20 CREATE \"DELME\", F$, \"D\", 10, 10", "30 OPEN FILE(1,5) \"DELME\"",
             "40 ON ERR GOTO 100", "50 DELETE \"DELME\"", "60 PRINT \"DELETED\"", "70 END",
             "100 PRINT \"E\";SYS(7);\"S\";#ERR", "110 INPUT X", "120 CLOSE FILE(1)", "130 INPUT Y"});
    a.s().type_line("RUN");
    ASSERT_TRUE(a.s().wait_for("?")) << a.s().screen_text();
    EXPECT_NE(a.s().screen_text().find("E-151 S 24"), std::string::npos) << "its own channel\n" << a.s().screen_text();
    e2e::Kelm& b = kelm();
    b.lines({"10 ON ERR GOTO 100", "20 DELETE \"DELME\"", "30 PRINT \"GONE\"", "40 END", "100 PRINT \"E\";SYS(7)"});
    EXPECT_NE(b.line("RUN").find("E-151"), std::string::npos) << "another job's channel\n" << b.s().screen_text();
    EXPECT_TRUE(std::ifstream(a.dir() + "/DELME").good() || std::ifstream(a.dir() + "/delme").good());
    a.s().type_line("1");
    ASSERT_TRUE(a.s().wait_for("?")) << a.s().screen_text();
    EXPECT_NE(b.line("RUN").find("GONE"), std::string::npos) << "closed: deleted\n" << b.s().screen_text();
    a.s().type_line("1");
}

TEST_F(Tables, SorvexJobsReachOtherJobs) {
    start({{"BBEXTENSION", "SVX"}, {"BBNJOBS", "10"}});
    e2e::Kelm& b = kelm();
    const std::string slot_text = e2e_tables::said(b, "PRINT SYS(4)");
    const int slot_b = std::atoi(slot_text.c_str());
    ASSERT_GT(slot_b, 0) << slot_text;
    b.lines({"10 DIM A$(20)", "20 INPUT A$", "30 PRINT \"GOT \";A$", "40 INPUT X", "50 PRINT \"NOT REACHED\""});
    b.s().type_line("RUN");
    ASSERT_TRUE(b.s().wait_for("?")) << b.s().screen_text();

    e2e::Kelm& a = kelm();
    const std::string b_slot = std::to_string(slot_b);
    a.lines({"10 #ERRJMP 0", "20 FORCE SYS(4), \"X\"", "30 PRINT \"OWN\";#ERR", "40 FORCE " + b_slot + ", \"X\"",
             "50 PRINT \"BUSY\";#ERR", "60 REPLY " + b_slot + ", \"HELLO\"", "70 PRINT \"REPLY\";#ERR"});
    const std::string out = a.line("RUN");
    EXPECT_NE(out.find("OWN 54 \nBUSY 55 \nREPLY 0 "), std::string::npos) << out;
    b.s().type_line("");
    EXPECT_TRUE(b.s().wait_for("GOT HELLO")) << b.s().screen_text();
    ASSERT_TRUE(b.s().wait_for("?")) << b.s().screen_text();
    EXPECT_NE(a.line("JOBINT " + b_slot).find("ERROR"), 0u);
    EXPECT_TRUE(b.s().wait_for("* ", 10000)) << "the interrupt stops the program\n" << b.s().screen_text();
    EXPECT_EQ(b.s().screen_text().find("\nNOT REACHED"), std::string::npos);

    // FORCE starts a background kelm on a free slot; the TAB in its command
    // reaches the program's GETCMD, a ";" runs no shell.
    a.lines({"NEW", "10 DIM T$(20)", "20 GETCMD T$", "30 OPEN FILE(1,0)\"OUT\"", "40 PRINT FILE(1) \"[\";T$;\"]\"",
             "50 CLOSE FILE(1)", "60 BYE", "SAVE \"TAILW\"", "NEW", "10 DIM C$(30)",
             "20 C$ = \"TAILW A\", CHR$(9), \"B;touch PWNED\"", "30 #ERRJMP 0", "40 FORCE 9, C$", "50 PRINT \"F\";#ERR"});
    EXPECT_NE(a.line("RUN").find("F 0 "), std::string::npos) << a.s().screen_text();
    std::string written;
    for (int i = 0; i < 100 && written.find(']') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        written = e2e_tables::read_file(dir_ + "/OUT");
    }
    EXPECT_NE(written.find("[ A\tB;touch PWNED]"), std::string::npos) << e2e::hex(written);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/PWNED"));
}

TEST(Sorvex, FieldFormatsAndQedit) {
    e2e::run_cases_fresh(
        {
            {{"10 DIM R$(10), O1$(20), O2$(20), O3$(20), O4$(20), M$(7), N$(8)", "20 @DIM 4",
              "30 @SETFD 1, \"N\", 1, 4, 72", "40 @SETSD 1, 1, 1, 0", "50 @SETFD 2, \"N\", 1, 4, 92",
              "60 @SETSD 2, 1, 1, 32", "70 @SETFD 3, \"J\", 1, 4, 0", "80 @SETSD 3, 1, 1, 32",
              "90 R$ = CHR$(123456, 4)", "100 @FORMAT 1, 1, R$, O1$", "110 R$ = CHR$(1234567, 4)",
              "120 @FORMAT 2, 1, R$, O2$", "130 R$ = CHR$(1, 4)", "140 @FORMAT 3, 1, R$, O3$", "150 R$ = CHR$(0, 4)",
              "160 @FORMAT 3, 1, R$, O4$", "170 PRINT O1$", "180 PRINT O2$", "190 PRINT O3$", "200 PRINT O4$",
              "210 M$ = \"###,###\"", "220 N$ = CHR$(0,4), CHR$(1234,4)", "230 QEDIT M$, N$", "240 PRINT \"[\";M$;\"]\"",
              "250 M$ = \"####\"", "260 N$ = CHR$(0,4), CHR$(12345678,4)", "270 QEDIT M$, N$", "280 PRINT M$", "RUN"},
             "1234.56\n12,345.67\n01/01/68\n00/00/00\n[  1,234]\n*678\n", "SV-5: number, separators, dates, QEDIT"},
            {{"10 DIM R$(6)", "20 @DIM 3", "30 @SETFD 1, \"A\", 1, 2, 0", "40 @SETFD 2, \"A\", 3, 2, 0",
              "50 @SETSD 2, 1, 1, 8", "60 @SETFD 3, \"N\", 5, 2, 20", "70 R$ = \"......\"", "80 @PACK 1, R$, \"AB\", 300",
              "90 PRINT R$(1,4); ASC(R$(5,5)); ASC(R$(6,6))", "RUN"},
             "AB.. 1  44 ", "@PACK skips a field with flag 0x08 without taking an argument"},
            {{"10 #ERRJMP 0", "20 @DIM 4", "30 #FIELD = 2", "40 @SETFD 5, \"A\", 1, 4, 0", "50 PRINT #ERR; #FIELD",
              "60 @DIM 9", "70 @SETFD 3, \"A\", 1, 4, 0", "80 PRINT #ERR; #FIELD", "RUN"},
             " 86  2 \n 0  3 ", "a field outside the table is 86 and leaves #FIELD; @DIM keeps an existing table"},
            {{"10 DIM D$(10), K$(39)", "20 #ERRJMP 0", "30 K$ = \"X\"", "40 @DESC 1, D$, K$", "50 PRINT #ERR",
              "60 DIM S$(20), T$(20)", "70 EXT_UNPEND S, T$, 1", "80 PRINT S; ASC(T$(1,1)); LEN(T$)", "RUN"},
             "-78 \n 0  4  19 ", "the default key table needs 40 characters; EXT_UNPEND builds (20-7)/3 entries"},
        },
        e2e::FreshSessions{kSvx, false});
}

TEST(Sorvex, PrintPutsAFieldAtItsRowPlusTheOffset) {
    Kelm k(kSvx);
    ASSERT_TRUE(k.ready());
    k.lines({"10 DIM R$(10)", "20 @DIM 2", "30 @SETFD 1, \"A\", 1, 5, 0", "40 @SETSD 1, 3, 10, 0",
             "50 @SETFD 2, \"A\", 6, 3, 0", "60 @SETSD 2, 4, 2, 8", "70 R$ = \"HELLOWORLD\"", "80 PRINT @(-30);",
             "90 @OFFSET 2", "100 @PRINT 1, 2, R$", "110 PRINT @(10,0);\"END\""});
    k.s().take_text();
    const size_t from = k.s().raw_output().size();
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("END")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* "));
    e2e::AnsiScreen screen;
    screen.feed(k.s().raw_output().substr(from));
    EXPECT_EQ(screen.row(4).substr(0, 14), "         HELLO") << "row 3 + offset 2, column 10";
    EXPECT_EQ(screen.row(5).find("WOR"), std::string::npos) << "a field with flag 0x08 is not shown";
}

// @INPUT over three fields with the keys typed one by one.
class SorvexInput : public ::testing::Test {
protected:
    std::string run(const std::vector<std::string>& keys, const std::vector<std::string>& extra = {}) {
        // NOTIKEY: ESC is the terminal's interrupt key, here the COMM table's abandon key.
        std::vector<std::string> lines = {"5 NOTIKEY", "10 DIM R$(30)", "20 R$ = \"AAAAABBBBBCCCCC\"",
                                          "30 @DIM 3",              "40 @SETFD 1, \"A\", 1, 5, 0",
                                          "50 @SETFD 2, \"A\", 6, 5, 0", "60 @SETFD 3, \"A\", 11, 5, 0",
                                          "70 @SETSD 1, 1, 1, 0",   "80 @SETSD 2, 2, 1, 0",
                                          "90 @SETSD 3, 3, 1, 0",   "100 @INPUT 1, 3, R$",
                                          "110 PRINT @(0,10);\"T\";#TLSK;\"U\";#UKEY;R$"};
        lines.insert(lines.end(), extra.begin(), extra.end());
        return run_program(lines, keys);
    }
    std::string run_program(const std::vector<std::string>& lines, const std::vector<std::string>& keys,
                            const Env& env = kSvx) {
        Kelm k(env);
        EXPECT_TRUE(k.ready());
        k.lines(lines);
        k.s().type_line("RUN");
        for (const std::string& key : keys) {
            k.s().settle();
            k.s().write(key);
        }
        EXPECT_TRUE(k.s().wait_for("* ", 10000));
        return k.s().screen_text();
    }
};

TEST_F(SorvexInput, KeysEndFieldsAsTheCommTableSays) {
    std::string out = run({"X", "\r", "\x1b"});
    EXPECT_NE(out.find("T 2 U 3 XAAAABBBBBCCCCC"), std::string::npos) << "X, CR, ESC\n" << out;
    out = run({"\x0b"});
    EXPECT_NE(out.find("T 1 U 4 AAAAABBBBBCCCCC"), std::string::npos) << "key 11 in the first field\n" << out;
    out = run({"Q", "\n", "ZZ", "\n", "Y", "\n"});
    EXPECT_NE(out.find("T 0 U 2 QAAAAZZBBBYCCCC"), std::string::npos) << "three fields accepted with LF\n" << out;
    out = run({"Q", "\r", "\x1b"},
              {"6 DIM D$(10), K$(40)", "7 D$ = CHR$(0), CHR$(16), CHR$(44), CHR$(45), CHR$(127), CHR$(5), "
               "CHR$(8), CHR$(12), CHR$(4), CHR$(18)",
               "8 K$ = \"X\"", "9 @DESC 1, D$, K$"});
    EXPECT_NE(out.find("T 2 U 3 QAAAABBBBBCCCCC"), std::string::npos)
        << "the default key table: CR entry 1, ESC entry 3 complete at once\n" << out;
    // Under BBTRACE bit 0x40 the key reader and the matching say what they did.
    out = run_program({"5 NOTIKEY", "6 DIM D$(10), K$(40)",
                       "7 D$ = CHR$(0), CHR$(16), CHR$(44), CHR$(45), CHR$(127), CHR$(5), CHR$(8), CHR$(12), "
                       "CHR$(4), CHR$(18)",
                       "8 K$ = \"X\"", "9 @DESC 1, D$, K$", "10 DIM R$(5)", "20 R$ = \"AAAAA\"", "30 @DIM 1",
                       "40 @SETFD 1, \"A\", 1, 5, 0", "50 @SETSD 1, 1, 1, 0", "100 @INPUT 1, 1, R$"},
                      {"Q", "\r"}, Env{{"BBEXTENSION", "SVX"}, {"BBTRACE", "64"}});
    EXPECT_NE(out.find("Sorvex key read 51"), std::string::npos) << out;
    EXPECT_NE(out.find("Sorvex sequence unmatched:"), std::string::npos) << out;
    EXPECT_NE(out.find("Sorvex sequence entry-1"), std::string::npos) << out;
    out = run({"\x11"}, {"8 STMA 4, 16, 17"});
    EXPECT_NE(out.find("T 2 U 3 AAAAABBBBBCCCCC"), std::string::npos) << "STMA 4, 16 sets COMM entry 2\n" << out;
    out = run({"\x0b", "\x11"}, {"8 SETUNPEND3 17", "9 SETUNPEND4 0"});
    EXPECT_NE(out.find("T 2 U 3 AAAAABBBBBCCCCC"), std::string::npos) << "SETUNPEND3 and 4 set COMM 2 and 3\n" << out;
}

// The edit subroutine runs as a GOSUB from @INPUT's line and hands back at its
// RETURN (a GOSUB inside it returns normally); #TLSK 1 enters the field again.
// The display subroutine shows a flag-0x02 field through #FIELD$.
TEST_F(SorvexInput, EditAndDisplaySubroutinesRunFromInsideTheStatement) {
    const std::vector<std::string> subs = {
        "70 @SETSD 1, 1, 1, 1", "90 @SETSD 3, 3, 1, 2", "95 @EDITSUB 1000", "96 @DISPSUB 2000",
        "115 @PRINT 3, 1, R$", "120 PRINT @(0,11);\"N\";N;\"M\";M;\"K\";UK;\"F\";F$", "130 END",
        "1000 N = N + 1", "1010 UK = #UKEY", "1015 F$ = #FIELD$", "1020 GOSUB 1100", "1030 #TLSK = 0",
        "1040 IF N = 1 THEN #TLSK = 1", "1050 RETURN", "1100 M = M + 1", "1110 RETURN",
        "2000 PRINT @(0,5);\"<\";#FIELD$;\">\";", "2010 RETURN", "8 DIM F$(10)"};
    std::string out = run({"X", "\r", "Y", "\r", "\x1b"}, subs);
    EXPECT_NE(out.find("T 2 U 3 YAAAABBBBBCCCCC"), std::string::npos) << "field 1 entered twice\n" << out;
    EXPECT_NE(out.find("N 2 M 2 K 1 FYAAAA"), std::string::npos) << "two runs, CR is #UKEY 1\n" << out;
    EXPECT_NE(out.find("<CCCCC>"), std::string::npos) << "@PRINT through the display subroutine\n" << out;
    // An edit subroutine that moves #FIELD past the run ends @INPUT.
    out = run({"Q", "\r"}, {"70 @SETSD 1, 1, 1, 1", "95 @EDITSUB 1000", "130 END", "1000 #FIELD = 9",
                            "1010 RETURN"});
    EXPECT_NE(out.find("T 0 U 1 QAAAABBBBBCCCCC"), std::string::npos) << "#FIELD 9 ends the run\n" << out;
    out = run({"Q", "\r"}, {"70 @SETSD 1, 1, 1, 1", "95 @EDITSUB @ED", "130 END", "@ED #FIELD = 9 \\ RETURN"});
    EXPECT_NE(out.find("T 0 U 1 QAAAABBBBBCCCCC"), std::string::npos) << "the subroutine named by a label\n" << out;
    // Enabled without a line: Sorvex error 88.
    out = run({"Z", "\r"}, {"94 #ERRJMP 0", "95 @EDITSUB 0, 0", "70 @SETSD 1, 1, 1, 1",
                            "101 PRINT @(0,12);\"E\";#ERR"});
    EXPECT_NE(out.find("E 88"), std::string::npos) << out;
    // An error inside the edit subroutine leaves @INPUT for ON ERR; the next
    // @INPUT and a plain GOSUB afterwards work as before.
    out = run({"Q", "\r", "\x1b"}, {"70 @SETSD 1, 1, 1, 1", "95 @EDITSUB 1000", "96 ON ERR GOTO 500",
                                    "115 GOSUB 600", "130 END", "500 PRINT @(0,12);\"CAUGHT\";SYS(7)",
                                    "510 @EDITSUB 0", "520 GOTO 100", "600 PRINT @(0,13);\"SUB OK\"", "610 RETURN",
                                    "1000 GOTO 9999"});
    EXPECT_NE(out.find("CAUGHT 13"), std::string::npos) << out;
    EXPECT_NE(out.find("T 2 U 3"), std::string::npos) << out;
    EXPECT_NE(out.find("SUB OK"), std::string::npos) << out;
}

// F1 as event key 1 (the shipped terminal definition plus its key line): its
// routine runs from inside the field; the next @INPUT entering that field takes
// back its text and cursor, and what was accepted before stays in the record.
TEST_F(SorvexInput, AFunctionKeyLeavesTheFieldToBeResumed) {
    const std::string tdf = e2e::read_file(e2e::source_path("share/ansi.tdf")) + "kbf 1b,4f,50\nkbt c9\n";
    Kelm k(Env{{"BBEXTENSION", "SVX"}, {"BBTERM", "events.tdf"}}, {}, {}, "* ", e2e::Files{{"events.tdf", tdf}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"5 NOTIKEY", "10 DIM R$(30)", "20 R$ = \"AAAAABBBBBCCCCC\"", "30 @DIM 3", "40 @SETFD 1, \"A\", 1, 5, 0",
             "50 @SETFD 2, \"A\", 6, 5, 0", "60 @SETFD 3, \"A\", 11, 5, 0", "70 @SETSD 1, 1, 1, 0",
             "80 @SETSD 2, 2, 1, 0", "90 @SETSD 3, 3, 1, 0", "92 HOT 1, 500, P", "97 S = 1", "98 K = 0",
             "100 @INPUT 1, 3, R$, S", "101 IF K = 1 THEN S = #FIELD", "102 IF K = 1 THEN GOTO 98",
             "110 PRINT @(0,10);\"T\";#TLSK;\"U\";#UKEY;R$", "120 END", "500 PRINT @(0,8);\"KEY\";",
             "510 K = 1", "520 RETURN"});
    k.s().type_line("RUN");
    for (const char* key : {"X", "\r", "Q", "\033OP", "R", "\r", "\x1b"}) {
        k.s().settle();
        k.s().write(key);
    }
    ASSERT_TRUE(k.s().wait_for("* ", 10000)) << k.s().screen_text();
    const std::string out = k.s().screen_text();
    EXPECT_NE(out.find("KEY"), std::string::npos) << out;
    EXPECT_NE(out.find("T 2 U 3 XAAAAQRBBBCCCCC"), std::string::npos) << out;
}

// With BBATINPWAIT the bytes that came within the wait are matched as a whole
// entry: ESC "[" is the default table's entry 6 (insert a blank), ESC alone
// still entry 3 (abandon). Each key is sent once the last one was shown.
TEST_F(SorvexInput, TimedMatchingTakesTheSequenceThatCameWithinTheWait) {
    std::vector<std::string> lines = {"5 NOTIKEY", "6 DIM D$(10), K$(40)",
                                      "7 D$ = CHR$(0), CHR$(16), CHR$(44), CHR$(45), CHR$(127), CHR$(5), "
                                      "CHR$(8), CHR$(12), CHR$(4), CHR$(18)",
                                      "8 K$ = \"X\"", "9 @DESC 1, D$, K$",
                                      "10 DIM R$(30)", "20 R$ = \"AAAAABBBBBCCCCC\"", "30 @DIM 2",
                                      "40 @SETFD 1, \"A\", 1, 5, 0", "50 @SETFD 2, \"A\", 6, 5, 0",
                                      "70 @SETSD 1, 1, 1, 0", "80 @SETSD 2, 2, 1, 0", "100 @INPUT 1, 2, R$",
                                      "110 PRINT @(0,10);\"T\";#TLSK;\"U\";#UKEY;R$"};
    const Env env = {{"BBEXTENSION", "SVX"}, {"BBATINPWAIT", "Y"}, {"BBIKEYWAIT", "1"}};
    Kelm k(env);
    ASSERT_TRUE(k.ready());
    k.lines(lines);
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("AAAAA"));
    k.s().write("Z");
    ASSERT_TRUE(k.s().wait_for("ZAAAA"));
    k.s().write("\x1b[");
    ASSERT_TRUE(k.s().wait_for("Z AAA")) << k.s().screen_text();
    k.s().write("\r");
    ASSERT_TRUE(k.s().wait_for("BBBBB"));
    k.s().write("\x1b");
    ASSERT_TRUE(k.s().wait_for("* ", 10000));
    const std::string out = k.s().screen_text();
    EXPECT_NE(out.find("T 2 U 3 Z AAABBBBB"), std::string::npos) << out;
}

// The terminal definition's cursor_left and cursor_right are COMM entries 6
// and 7: Ctrl-B moves left in the field, Ctrl-N right.
TEST_F(SorvexInput, TheTerminalDefinitionsCursorKeysMoveInAField) {
    const std::string tdf = e2e::read_file(e2e::source_path("share/ansi.tdf")) + "cursor_left 2\ncursor_right 14\n";
    Kelm k(Env{{"BBEXTENSION", "SVX"}, {"BBTERM", "keys.tdf"}}, {}, {}, "* ", e2e::Files{{"keys.tdf", tdf}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"5 NOTIKEY", "10 DIM R$(10)", "20 R$ = \"AAAAA\"", "30 @DIM 1", "40 @SETFD 1, \"A\", 1, 5, 0",
             "50 @SETSD 1, 1, 1, 0", "60 @INPUT 1, 1, R$", "70 PRINT @(0,10);\"R[\";R$;\"]\""});
    k.s().type_line("RUN");
    for (const char* key : {"X", "\x02", "Y", "\x0e", "Z", "\n"}) {
        k.s().settle();
        k.s().write(key);
    }
    ASSERT_TRUE(k.s().wait_for("* ", 10000)) << k.s().screen_text();
    EXPECT_NE(k.s().screen_text().find("R[YAZAA]"), std::string::npos) << k.s().screen_text();
}

// With an extended unpend table INPUT reads through the dialect's key reader:
// CHR$(1) "@" CR (the default table's entry 1) ends the line, #UKEY 129; a
// sequence that does not complete gives its keys back in order.
TEST_F(SorvexInput, AnExtendedUnpendSequenceEndsTheLineEditor) {
    const std::vector<std::string> lines = {"10 DIM T$(40), A$(10)", "20 EXT_UNPEND S, T$, 1", "30 INPUT A$",
                                            "40 PRINT \"S\";S;\"U\";#UKEY;\"A[\";A$;\"]\""};
    std::string out = run_program(lines, {"AB", "\x01@\r"});
    EXPECT_NE(out.find("S 0 U 129 A[AB]"), std::string::npos) << out;
    out = run_program(lines, {"AB", "\x01", "Z\r"});
    EXPECT_NE(out.find("U 0 A[AB"), std::string::npos) << out;
    // The communication keys (COMM entries 2 and 3, here ESC and Ctrl-K) end INPUT too.
    out = run_program({"5 NOTIKEY", "10 DIM A$(10)", "20 INPUT A$", "30 PRINT \"A[\";A$;\"]\""}, {"CD", "\x0b"});
    EXPECT_NE(out.find("A[CD]"), std::string::npos) << out;
}

// The field-input flags word: its bit 0x02 (SETSYSBITS, or @DESC byte 1) makes
// CR at the first position of an empty field count as LF (#UKEY 2, not 1).
TEST_F(SorvexInput, TheFieldInputFlagsMakeCrInAnEmptyFieldALineFeed) {
    const std::vector<std::string> lines = {"5 NOTIKEY", "10 DIM R$(5), D$(10)", "20 R$ = \"     \"", "30 @DIM 1",
                                            "40 @SETFD 1, \"A\", 1, 5, 0", "50 @SETSD 1, 1, 1, 0",
                                            "60 @INPUT 1, 1, R$", "65 GETSYSBITS B",
                                            "70 PRINT @(0,10);\"U\";#UKEY;\"B\";B"};
    auto with = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> all = lines;
        all.insert(all.end(), extra.begin(), extra.end());
        return run_program(all, {"\r"});
    };
    std::string out = with({});
    EXPECT_NE(out.find("U 1 B 0"), std::string::npos) << out;
    out = with({"55 SETSYSBITS 2"});
    EXPECT_NE(out.find("U 2 B 2"), std::string::npos) << out;
    out = with({"52 D$ = CHR$(0), CHR$(2), CHR$(44), CHR$(45), CHR$(127), CHR$(5), CHR$(8), CHR$(12), CHR$(4), "
                "CHR$(18)",
                "54 @DESC 1, D$"});
    EXPECT_NE(out.find("U 2 B 2"), std::string::npos) << "@DESC's byte 1 bit 0x02\n" << out;
}

// Descriptor bit 0x04: a field is entered with the attribute code of byte 2
// (44, reverse on) and left with byte 3 (45, reverse off); no "_" marks then.
TEST_F(SorvexInput, TheDescriptorsAttributeCodesFrameTheField) {
    Kelm k(kSvx);
    ASSERT_TRUE(k.ready());
    k.lines({"5 NOTIKEY", "6 DIM D$(10)",
             "7 D$ = CHR$(0), CHR$(4), CHR$(44), CHR$(45), CHR$(127), CHR$(5), CHR$(8), CHR$(12), CHR$(4), CHR$(18)",
             "8 @DESC 1, D$", "10 DIM R$(5)", "20 R$ = \"AB   \"", "30 @DIM 1", "40 @SETFD 1, \"A\", 1, 5, 0",
             "50 @SETSD 1, 1, 1, 0", "60 @INPUT 1, 1, R$", "70 PRINT @(0,10);\"END\""});
    const size_t from = k.s().raw_output().size();
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("AB")) << k.s().screen_text();
    k.s().write("\n");
    ASSERT_TRUE(k.s().wait_for("END")) << k.s().screen_text();
    const std::string raw = k.s().raw_output().substr(from);
    // The screen manager writes the attribute as one sequence: reverse on ends "7m", all off is "0m".
    const size_t on = raw.find("7m"), off = raw.find("\x1b[0m", on == std::string::npos ? 0 : on);
    ASSERT_NE(on, std::string::npos) << e2e::hex(raw);
    ASSERT_NE(off, std::string::npos) << e2e::hex(raw);
    EXPECT_LT(on, raw.find("AB   ")) << "reverse on before the field";
    EXPECT_GT(off, on);
    EXPECT_EQ(raw.find("AB___"), std::string::npos) << "no marks with the attributes";
}

TEST_F(SorvexInput, AnOptionFieldCyclesWithTheSpaceBarAndStoresOnCr) {
    const std::vector<std::string> lines = {
        "5 NOTIKEY", "10 DIM R$(1), O$(20)", "20 O$ = CHR$(3), CHR$(0), \"ONE1TWO2SIX3\"", "30 R$ = \"2\"",
        "40 @DIM 1", "50 @SETFD 1, \"O\", 1, 1, 3, O$", "60 @SETSD 1, 1, 1, 0", "70 @INPUT 1, 1, R$",
        "80 PRINT @(0,10);\"R=\";R$;#TLSK"};
    std::string out = run_program(lines, {" ", " ", "\r"});
    EXPECT_NE(out.find("R=1 0 "), std::string::npos) << "TWO, SIX, ONE: its code on CR\n" << out;
    out = run_program(lines, {" ", "\x1b"});
    EXPECT_NE(out.find("R=2 2 "), std::string::npos) << "ESC keeps the stored code\n" << out;
}

TEST(Sorvex, SetportSetsTheLineOfAChannel) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    e2e::run_cases_fresh({{{"10 OPEN FILE(2,0) \"!" + slave + "\"", "20 SETPORT 2, 2400, 7, 2, \"E\", 0",
                            "30 PRINT \"SET\"", "RUN"},
                           "SET\n", "SETPORT on a pty"}},
                         e2e::FreshSessions{kSvx, false});
    termios t{};
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B2400));
    // A Linux pty keeps 8 data bits without parity whatever is asked; the rate,
    // the stop bits and the flow control show.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_iflag & IXON) << "flow 0 is software flow control";
    ::close(fd);
    ::close(master);
}

TEST(Sorvex, LogicalRecordsOfASorvexChannelFollowTheHeader) {
    Kelm k(kSvx);
    ASSERT_TRUE(k.ready());
    k.lines({"10 DIM F$(80),R$(100),LFTABL$(26)", "20 CREATE \"SVXL\",F$,\"D\",100,10", "30 OPEN FILE(1,5)\"SVXL\"",
             "40 LOPEN FILE(1,1,0)\"SVXL\",\"L\",0,10,100", "50 R$=\"SECOND\"", "60 LWRITE FILE(1,2)R$",
             "70 RREAD 1,2,R$", "80 PRINT R$(1,6)", "90 LREAD FILE(1,0)R$"});
    const std::string out = k.line("RUN");
    EXPECT_NE(out.find("SECOND\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR 77"), std::string::npos) << "record 0 lies in the header\n" << out;
    EXPECT_EQ(file_bytes(k.dir() + "/SVXL").substr(612, 6), "SECOND") << "record 2 at 512 + 100, whatever BBNEWRECZERO";

    // Without LFTABL$ the logical file number is the channel, its sizes the file's own.
    e2e::run_cases(k, {
                          {{"NEW", "10 DIM R$(100)", "20 OPEN FILE(3,5)\"SVXL\"", "30 R$=\"THIRD\"",
                            "40 LWRITE FILE(3,3)R$", "50 RREAD 3,3,R$", "60 PRINT R$(1,5)", "70 CLOSE FILE(3)", "RUN"},
                           "THIRD\n", "LWRITE on channel 3 writes its record 3"},
                          {{"NEW", "10 DIM R$(100)", "20 OPEN FILE(3,5)\"SVXL\"", "30 LREAD FILE(3,11)R$", "RUN"},
                           "ERROR", "past the file's capacity"},
                          {{"NEW", "10 OPEN FILE(3,5)\"SVXL\"", "20 GETREC 3,A", "30 DELREC 3,A", "40 #ERRJMP 0",
                            "50 DELREC 3,A", "60 PRINT #ERR", "RUN"},
                           " 8 \n", "a record already free: Sorvex error 8"},
                          {{"CLOSE", "70 #ERRJMP 1", "80 DELREC 3,A", "RUN"}, "ERROR -135", "raised as -135 under #ERRJMP 1"},
                      });
    EXPECT_EQ(file_bytes(k.dir() + "/SVXL").substr(712, 5), "THIRD");
}

TEST(Sorvex, BlockStatementsKeepToTheRecordsOfTheFile) {
    Kelm k(kSvx);
    ASSERT_TRUE(k.ready());
    k.lines({"10 DIM F$(80),B$(1024),C$(512)", "20 CREATE \"SVXB\",F$,\"D\",100,10",
             "30 CREATE \"SVXI\",F$,\"I\",10,20", "40 OPEN FILE(1,5)\"SVXB\"", "50 OPEN FILE(2,5)\"SVXI\"",
             "60 B$=\"YYYY\"", "70 BLOCK WRITE FILE(1,2),B$", "80 BLOCK WRITE FILE(1,3),B$",
             "90 BLOCK WRITE FILE(2,0),B$", "100 BLOCK READ FILE(2,0),C$", "110 PRINT C$(1,4)", "120 CLOSE"});
    EXPECT_NE(k.line("RUN").find("YYYY\n"), std::string::npos) << "block 0 of an index is the one after its header";
    const std::string d = file_bytes(k.dir() + "/SVXB");
    EXPECT_EQ(d.size(), 1512u) << "writes stop at the end of record 10 (512 + 10 x 100)";
    EXPECT_EQ(d.substr(1024, 4), "YYYY");
    const std::string i = file_bytes(k.dir() + "/SVXI");
    ASSERT_GE(i.size(), 1024u);
    EXPECT_EQ(e2e::hex(i.substr(20, 3)), "AB CD EF") << "the index header stays";
    EXPECT_EQ(i.substr(512, 4), "YYYY");
}

TEST(Sorvex, ScreenBoxDrawsThroughTheWindowsBox) {
    Kelm k(kSvx);
    ASSERT_TRUE(k.ready());
    k.lines({"10 PRINT @(-30),", "20 SCREEN_BOX R,0,2,2,4,10", "30 PRINT @(0,20);\"[\";R;\"]\""});
    const std::string out = k.line("RUN");
    EXPECT_NE(out.find("[ 0 ]"), std::string::npos) << out;
    EXPECT_NE(out.find("lqqqqqqqk"), std::string::npos) << "the top row of the box, corners at columns 2 and 10\n" << out;
}

TEST(Sorvex, LevelsParkTheFieldTableAndCarryTheCommonArea) {
    Kelm k(kSvx);
    ASSERT_TRUE(k.ready());
    k.lines({"10 #ERRJMP 0", "20 @DIM 1", "30 @SETFD 1, \"A\", 1, 2, 0", "40 PRINT \"B\";#ERR", "50 #COMM$ = \"FROM B\"",
             "60 END", "SAVE \"LB\"", "NEW"});
    k.lines({"10 DIM R$(10), O$(10)", "20 COMMON 20", "30 @DIM 1", "40 @SETFD 1, \"A\", 3, 3, 0",
             "50 @SETSD 1, 1, 1, 0", "60 SWAP \"LB\"", "70 R$ = \"ABCDEFGH\"", "80 @FORMAT 1, 1, R$, O$",
             "90 PRINT O$", "100 PRINT #COMM$"});
    const std::string out = k.line("RUN");
    EXPECT_NE(out.find("B 0 \nCDE\nFROM B\n"), std::string::npos)
        << "the called level has a table of its own; the caller's comes back, and the #COMM$ it set\n" << out;
}

// The functions that build string pieces are PRINT items too; an @REV line is
// recognised with its argument in parentheses as well.
TEST(Sorvex, PiecesPrintAndRevisionLinesInParentheses) {
    e2e::run_cases_fresh(
        {
            {{"PRINT \"[\";ICHR$(65);ICHR$(16706, 2);\"]\""}, "[AAB]", "ICHR$ of one and two arguments"},
            {{"PRINT \"[\";T_ERM$(2);\"]\""}, "[Syntax error]", "T_ERM$"},
            {{"10 DIM F$(80)", "20 CREATE \"SVXTST\", F$, \"D\", 100, 10", "30 OPEN FILE(1,5) \"SVXTST\"",
              "40 PRINT \"<\";FCB$(1);\">\"", "50 F$ = FCB$(1)", "60 PRINT LEN(F$)", "RUN"},
             "T>\n 80 ", "FCB$ prints the block (ending in its kind); as a piece it still fills the target"},
            {{"10 DIM A$(6)", "20 A$ = \"<\", ICHR$(65), \">\"", "30 PRINT A$; ICHR$(66)", "RUN"}, "<A>B",
             "a piece in an assignment and a PRINT item on the next line"},
            {{"10 @REV (\"4,5,6\")", "PRINT #REV1;#REV2;#REV3"}, " 4  5  6", "@REV with its argument in parentheses"},
            {{"10 @REV (\"4,256\")"}, "ERROR 2", "a bad text in parentheses"},
        },
        e2e::FreshSessions{kSvx, false});
}

// @(n) of a Sorvex program: the attribute codes move to reverse on/off; the
// others only to a mnemonic the terminal definition has (its Sorvex-numbered
// lines load renumbered the same way).
TEST(Sorvex, MnemonicCodesOfPrintAreRenumbered) {
    const std::string tdf = e2e::read_file(e2e::source_path("share/ansi.tdf")) + "@(-57) 7e,\n";
    auto raw_of = [&](const Env& env) {
        Kelm k(env, {}, {}, "* ", e2e::Files{{"svx.tdf", tdf}});
        EXPECT_TRUE(k.ready()) << k.s().screen_text();
        const size_t from = k.s().raw_output().size();
        k.s().type_line("PRINT \"<\";@(-44);\"R\";@(-45);\"|\";@(-57);\">\"");
        EXPECT_TRUE(k.s().wait_for(">")) << k.s().screen_text();
        k.s().settle();
        return k.s().raw_output().substr(from);
    };
    const std::string svx = raw_of(Env{{"BBEXTENSION", "SVX"}, {"BBTERM", "svx.tdf"}});
    const size_t r = svx.find("R|"), on = svx.find("7m"), tilde = svx.find("|~>");
    EXPECT_NE(on, std::string::npos) << e2e::hex(svx);
    EXPECT_LT(on, r) << "@(-44) is reverse on";
    EXPECT_NE(tilde, std::string::npos) << "@(-57) is the definition's 44, loaded from its @(-57) line: " << e2e::hex(svx);
    const std::string standard = raw_of(Env{{"BBTERM", "svx.tdf"}});
    const size_t standard_on = standard.find("7m");
    EXPECT_TRUE(standard_on == std::string::npos || standard_on > standard.find("R|"))
        << "@(-44) is no reverse on outside the dialect: " << e2e::hex(standard);
}

