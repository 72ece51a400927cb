// The built-in CALL package from BASIC: results and statuses of its functions,
// EVAL of expressions and statements (several, a CALL among them), and the functions
// that inquire about jobs, files and the shared data block.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "screen_model.h"
#include "test_files.h"
#include "tables_fixture.h"

TEST(Builtin, EvalResultsAndStatuses) {
    e2e::run_cases_fresh({
        {{"10 A=0", "20 EVAL \"5\",A,S", "30 PRINT A;S", "RUN"}, " 5  0 \n", "an expression into a numeric variable"},
        {{"10 DIM T$(20),U$(10)", "20 U$=\"HEL\"", "30 EVAL \"U$,U$(1,2)\",T$,S", "40 PRINT T$;S", "RUN"},
         "HELHE 0 \n",
         "a string expression into a string variable"},
        {{"10 A=7", "20 EVAL \"5+\",A,S", "30 PRINT A;S>0", "40 PRINT \"NEXT\"", "RUN"}, " 7  1 \nNEXT",
         "a translation error is the status, A unchanged, the program goes on"},
        {{"10 EVAL \"Q(11)\",B,S", "20 PRINT S", "RUN"}, " 31 \n", "a BASIC error the line raises is the status"},
        {{"10 ON ERR GOTO 100", "20 EVAL \"1/0\",B,S", "30 PRINT \"S=\";S", "40 END", "100 PRINT \"TRAPPED\"", "RUN"},
         "S= 16 \n", "the error goes to EVAL, not to ON ERR"},
        {{"10 A=1", "20 EVAL \"2 \\ PRINT 99\",A,S", "30 PRINT A;S", "RUN"}, " 99 \n 2  0 \n",
         "the statements of the text run as on a typed line"},
        {{"10 EVAL \"3 \\ EVAL <34>4<34>,B,T \\ PRINT <34>IN<34>;B\",A,S", "20 PRINT A;B;T;S", "RUN"},
         "IN 4 \n 3  4  0  0 \n", "a CALL inside the text: EVAL in EVAL"},
        {{"10 EVAL \"5 \\ Q=1/0 \\ PRINT <34>NOT<34>\",A,S", "20 PRINT A;S", "RUN"}, " 5  16 \n",
         "an error in a later statement is the status; the rest does not run"},
        {{"10 EVAL \"5\",7,S", "20 PRINT S", "RUN"}, "-1 \n", "the target must be a variable"},
        {{"10 DIM T$(600)", "20 T$=\"1\"", "30 FOR I=1 TO 300", "40 T$=T$,\"+1\"", "50 NEXT I", "60 EVAL T$,A,S",
          "70 PRINT S;A", "RUN"},
         "-2  0 \n", "a text longer than a line is refused, not cut"},
        {{"10 EVAL \"5\",A", "RUN"}, "ERROR 37 - ", "a missing status argument"},
    });
}

TEST(Builtin, StatusConventions) {
    e2e::run_cases_fresh({
        {{"10 SIGNAL -1,15,S", "20 PRINT S", "RUN"}, " 1 \n", "a bad job number (no tables: no job is reachable)"},
        {{"10 INQUIRE \"NOSUCH\",\"X\",V$,S", "20 PRINT S", "RUN"}, " 1 \n", "an unknown category"},
        {{"10 PREVPROG 5", "RUN"}, "ERROR 63 - ", "PREVPROG takes one whole string variable"},
        {{"10 DIM P$(20)", "20 P$=\"X\"", "30 PREVPROG P$", "40 PRINT LEN(P$)", "RUN"}, " 0 \n",
         "no calling program at level 0"},
        {{"10 HANGUP 1,\"X\"", "RUN"}, "ERROR 37 - ", "HANGUP wants exactly three arguments"},
        {{"10 HANGUP 9,\"X\",S", "20 HANGUP 5,\"3\",T", "30 HANGUP 6,\"100\",U", "40 PRINT S;T;U", "RUN"},
         "-1  0  0 \n", "an action outside 0-7; a number; a line"},
        {{"10 REMOTE", "RUN"}, "ERROR 37 - ", "not provided"},
        {{"10 FCLEAR", "20 PRINT \"CLEARED\"", "RUN"}, "CLEARED\n", "nothing registered working alone"},
        {{"10 OPEN FILE(1,7)\"/dev/null\"", "20 MTDIO 1,2,S", "30 MTDIO 1,5,C,R,T", "40 PRINT S;R;T", "RUN"},
         " 38976  5  38976 \n", "a device cannot rewind or skip backwards"},
        {{"10 OPEN FILE(1,7)\"/dev/zero\"", "20 DIM B$(10)", "30 MTDIO 1,1,B$,S", "40 MTDIO 1,4,3,R,T",
          "50 PRINT LEN(B$);S;R;T", "RUN"},
         " 10  2113  3  2113 \n", "a read fills the variable; three blocks skipped forward"},
        {{"10 OPEN FILE(1,7)\"/dev/null\"", "20 DIM B$(10),W$(2)", "25 W$=\"AB\"", "30 MTDIO 1,6,W$,S",
          "40 MTDIO 1,1,B$,T",
          "50 PRINT S;T", "RUN"},
         " 2113  35137 \n", "written; a read at the end of the data"},
        {{"10 OPEN FILE(1,7)\"/dev/null\"", "20 MTDIO 1,3,S", "RUN"}, "ERROR 37 - ", "an operation not offered"},
        {{"10 OPEN FILE(1,0)\"T\"", "20 MTDIO 1,8,S", "RUN"}, "ERROR 30 - ", "not a device channel"},
        // Numbers beyond 32 bits are never read as their low word.
        {{"10 OPEN FILE(1,7)\"/dev/null\"", "20 MTDIO 4294967297,2,S", "RUN"}, "ERROR 27 - ",
         "channel 2^32 + 1 is no channel, not channel 1"},
        {{"10 OPEN FILE(1,7)\"/dev/null\"", "20 MTDIO 1,4294967298,S", "RUN"}, "ERROR 37 - ",
         "operation 2^32 + 2 is no operation, not a rewind"},
        {{"10 OPEN FILE(1,7)\"/dev/zero\"", "20 MTDIO 1,4,-4294967293,R,T", "30 PRINT R;T", "RUN"}, " 0  2113 \n",
         "a count below -2^32 skips nothing, not its low word's three blocks"},
        {{"10 HANGUP 4294967301,\"3\",S", "20 PRINT S", "RUN"}, "-1 \n", "action 2^32 + 5 is outside 0-7"},
        {{"10 DIM L$(40)", "20 REM THE LINE", "30 _LIST 4294967316,L$", "40 PRINT LEN(L$)", "RUN"}, " 0 \n",
         "line 2^32 + 20 is no line, not line 20"},
        {{"10 A=1", "20 DIM B$(4)", "30 _& H1,A", "40 _& H2,B$", "50 PRINT H2-H1>=16777216", "RUN"}, " 1 \n",
         "handles of a numeric and of a string variable"},
        {{"10 DIM L$(40),M$(5)", "20 REM THE LINE", "30 _LIST 20,L$", "40 _LIST 25,M$", "50 PRINT L$;\"|\";LEN(M$)",
          "RUN"},
         "20 REM THE LINE| 0 \n", "a line's listed text; a line that does not exist"},
        {{"10 _& H,5", "RUN"}, "ERROR 37 - ", "a handle is only of a variable"},
        {{"10 SORVEX 0", "20 SORVEX 1", "30 INTERRUPT 0", "40 INTERRUPT 1", "50 PRINT \"SWITCHED\"", "RUN"},
         "SWITCHED\n", "the dialect and the interrupt key switched off and back"},
        {{"10 JOBCOUNT A,B,C,D", "20 PRINT A;B;C;D", "RUN"}, " 0  0  1  0 \n",
         "working alone the table is the one slot of this job"},
    });
}

// INQUIRE "tdf" answers entries of the loaded terminal definition (ansi.tdf:
// cuf is ESC [ C), never a file.
TEST(Builtin, TerminalDefinitionEntries) {
    e2e::run_cases_fresh({
        {{"10 DIM V$(40)", "20 INQUIRE \"tdf\",\"cuf\",V$,S", "30 PRINT S;LEN(V$);ASC(V$(1,1));ASC(V$(4,4))", "RUN"},
         " 0  4  3  67 \n", "the length byte, then the entry's bytes"},
        {{"10 DIM V$(2)", "20 INQUIRE \"tdf\",\"cuf\",V$,S", "30 PRINT S;LEN(V$);ASC(V$(2,2))", "RUN"},
         " 3  2  27 \n", "cut to the variable"},
        {{"10 DIM V$(40)", "20 V$=\"OLD\"", "30 INQUIRE \"tdf\",\"nosuch\",V$,S", "40 PRINT S;LEN(V$)", "RUN"},
         " 2  0 \n", "an unknown name: the reader's -2, an empty answer"},
        {{"10 DIM V$(40)", "20 INQUIRE \"tdf\",\"kbf\",V$,S", "30 PRINT S", "RUN"}, " 5 \n",
         "a key entry is not given out"},
        {{"10 DIM V$(400)", "20 INQUIRE \"tdf\",\"../../../../etc/passwd\",V$,S", "30 PRINT S;LEN(V$)", "RUN"},
         " 2  0 \n", "a path is only an unknown entry name: no file is read"},
    });
}

// Handles as _& makes them: _* stores and _! fetches the running level's
// variable; a wrong type, a variable the program lacks or another level is
// error 37.
TEST(Builtin, ValuesThroughHandles) {
    e2e::run_cases_fresh({
        {{"10 A=1", "20 _& H,A", "30 _* H,42", "40 _! B,H", "50 PRINT A;B", "RUN"}, " 42  42 \n",
         "a numeric variable stored and fetched"},
        {{"10 DIM B$(5),C$(3)", "20 _& H,B$", "30 _* H,\"HELLO WORLD\"", "40 _! C$,H", "50 PRINT B$;\"|\";C$",
          "RUN"},
         "HELLO|HEL\n", "a string cut to the variable it goes into, both ways"},
        {{"10 A=1", "20 DIM B$(5)", "30 _& H,A", "40 _* H,\"X\"", "RUN"}, "ERROR 37 - ",
         "a string through a numeric handle"},
        {{"10 A=1", "20 DIM B$(5)", "30 _& H,A", "40 _! B$,H", "RUN"}, "ERROR 37 - ",
         "a string variable fetching through a numeric handle"},
        {{"10 DIM B$(5)", "20 _& H,B$", "30 _! N,H", "RUN"}, "ERROR 37 - ",
         "a numeric variable fetching through a string handle"},
        {{"10 A=1", "20 _* 30000,5", "RUN"}, "ERROR 37 - ", "a variable the program does not have"},
        {{"10 A=1", "20 _& H,A", "30 _* H+3*65536,5", "RUN"}, "ERROR 37 - ", "another program level"},
        {{"10 A=1", "20 _& H,A", "30 _* H+2^25,5", "RUN"}, "ERROR 37 - ", "bits beyond a handle"},
        {{"10 B$=\"\"", "20 _& H,B$", "30 _* H,\"X\"", "RUN"}, "ERROR 38 - ",
         "a string never dimensioned, as in an assignment"},
    });
}

// In a program SWAP called (level 1) a handle with the level's number reaches
// that level's variable, not the caller's; a deeper level is refused.
TEST(Builtin, HandlesInACalledProgram) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 A=1", "20 _& H,A", "30 _* H+65536,7", "40 PRINT \"A=\";A", "50 END", "SAVE \"SUB\"", "NEW"});
    k.lines({"10 A=1", "20 _& H,A", "30 _* H+2*65536,7", "40 END", "SAVE \"DEEP\"", "NEW"});
    e2e::run_cases(k, {
        {{"10 A=3", "20 SWAP \"SUB\"", "30 PRINT A", "RUN"}, "A= 7 \n 3 \n", "each level its own variable"},
    });
    k.line("NEW");
    k.line("10 SWAP \"DEEP\"");
    k.s().take_text();
    k.s().type_line("RUN");
    // The error stops the called program: the prompt is its level's.
    ASSERT_TRUE(k.s().wait_for("\n1* ")) << k.s().screen_text();
    EXPECT_NE(k.s().screen_text().find("ERROR 37 - Bad CALL function or too many arguments At Line 30"),
              std::string::npos)
        << "a level that is not running\n" << k.s().screen_text();
}

// _SIZE gives the free room of the tables: what the program takes while it
// runs shows in the figures.
TEST(Builtin, FreeRoomOfTheTables) {
    e2e::run_cases_fresh({
        {{"10 _SIZE A,B,C,D,E,F,G", "20 PRINT A>0;B>0;C>0;D>0;E>0;F>0;G>0", "RUN"}, " 1  1  1  1  1  1  1 \n",
         "room in every table of a small program"},
        {{"10 _SIZE A,B,C,D,E,F,G", "20 OPEN FILE(1,0)\"T\"", "30 DIM X(9),X$(20)",
          "40 _SIZE A1,B1,C1,D1,E1,F1,G1", "50 PRINT G-G1;F-F1;E-E1>=20;A-A1;D-D1", "RUN"},
         " 1  10  1  0  0 \n", "a channel opened, ten cells and a string dimensioned"},
        {{"10 _SIZE A,B,C", "RUN"}, "ERROR 37 - ", "seven variables"},
    });
}

// SECURE writes its message and saves the program in the secure-key form
// even where BBSECUREKEY asks plain saves.
TEST(Builtin, SecureSavesTheSecuredForm) {
    e2e::Kelm k(e2e::Env{{"BBSECUREKEY", "N"}});
    ASSERT_TRUE(k.ready());
    k.lines({"10 PRINT \"SECURED RUN\""});
    EXPECT_NE(k.line("SECURE \"SP\"").find("Secuting program SP\n"), std::string::npos);
    k.line("SAVE \"PLAIN\"");
    auto magic = [&](const std::string& name) {
        std::string bytes;
        if (FILE* f = std::fopen((k.dir() + "/" + name).c_str(), "rb")) {
            for (int c; bytes.size() < 2 && (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
            std::fclose(f);
        }
        if (bytes.size() < 2) return -1;
        return static_cast<unsigned char>(bytes[0]) * 256 + static_cast<unsigned char>(bytes[1]);
    };
    EXPECT_EQ(magic("sp"), 7792) << "secured";
    EXPECT_EQ(magic("plain"), 7790) << "SAVE itself keeps to BBSECUREKEY";
    EXPECT_NE(k.line("SECURE \"SP\"").find("already exists"), std::string::npos) << "an existing file is not replaced";
    k.line("NEW");
    k.line("LOAD \"SP\"");
    EXPECT_NE(k.line("RUN").find("SECURED RUN"), std::string::npos) << "the secured program loads and runs";
}

// GET27BUF copies what the terminal input holds read ahead after an escape:
// at the prompt nothing is held.
TEST(Builtin, EscapeBufferWhenNothingIsHeld) {
    e2e::run_cases_fresh({
        {{"10 DIM E$(10)", "20 E$=\"OLD\"", "30 GET27BUF E$", "40 PRINT LEN(E$)", "RUN"}, " 0 \n",
         "an empty buffer empties the variable"},
        {{"10 GET27BUF 5", "RUN"}, "ERROR 37 - ", "a string variable only"},
    });
}

namespace {

using e2e_tables::said;
using e2e_tables::Tables;

// Types a call, then the PRINT that shows its results; what the PRINT printed.
std::string ask(e2e::Kelm& k, const std::string& call, const std::string& print) {
    k.line(call);
    return said(k, print);
}

}  // namespace

// Two runtimes on shared tables: the tables and the list of users as a program
// reads them, job counts, signals (refused outside the caller's own user and
// to the caller itself) and the shared data block one runtime writes and the
// other reads.
TEST_F(Tables, BuiltinInquiriesSignalsAndTheSharedDataBlock) {
    start({{"BBNJOBS", "8"}});
    e2e::Kelm& a = kelm();
    e2e::Kelm& b = kelm();
    ASSERT_EQ(said(a, "PRINT SYS(4)"), " 1 ");
    a.line("DIM V$(400)");
    a.line("OPEN FILE(1,0)\"INQ\"");
    // INQUIRE on the open channel's file: one record, its name and its one holder, job 1.
    EXPECT_EQ(ask(a, "INQUIRE \"tables\",\"files\",V$,S", "PRINT S;ASC(V$(4,4));V$(15,17);LEN(V$);ASC(V$(38,38))"),
              " 0  1 INQ 38  1 ");
    EXPECT_EQ(ask(a, "INQUIRE \"tables\",\"jobs\",V$,S", "PRINT S;ASC(V$(2,2));ASC(V$(4,4));LEN(V$)"), " 0  8  2  192 ")
        << "8 slots, 2 records of 94 bytes";
    EXPECT_EQ(ask(a, "INQUIRE \"users\",\"\",V$,S", "PRINT S;ASC(V$(2,2));LEN(V$)"), " 0  2  130 ");
    a.line("LOCK 1,\"R\",0,10");
    EXPECT_EQ(ask(a, "INQUIRE \"tables\",\"locks\",V$,S", "PRINT S;ASC(V$(4,4));ASC(V$(22,22))"),
              " 0  1  1 ")
        << "one lock, held by job 1";
    a.line("DIM W$(3)");
    EXPECT_EQ(ask(a, "INQUIRE \"tables\",\"jobs\",W$,S", "PRINT S;LEN(W$)"), " 3  0 ") << "cut to the variable";
    EXPECT_EQ(ask(a, "INQUIRE \"tables\",\"nosuch\",V$,S", "PRINT S"), " 2 ");
    EXPECT_EQ(ask(a, "INQUIRE \"NOSUCH\",\"X\",V$,S", "PRINT S"), " 1 ");

    EXPECT_EQ(ask(b, "JOBCOUNT R,F,L,G", "PRINT R;F;L;G"), " 0  1  7  1 ")
        << "the first runtime of the device in the foreground, the second a further one";
    EXPECT_EQ(ask(b, "SIGNAL -1,15,S", "PRINT S"), " 1 ") << "a bad job number";
    EXPECT_EQ(ask(b, "SIGNAL 2,15,S", "PRINT S"), " 1 ") << "the caller's own job";
    EXPECT_EQ(ask(b, "SIGNAL 7,15,S", "PRINT S"), " 2 ") << "a free slot";
    EXPECT_EQ(ask(b, "SIGNAL 1,3,S", "PRINT S"), " 4 ") << "a signal that is not offered";
    EXPECT_EQ(ask(b, "SIGNAL 1,2,S", "PRINT S"), " 0 ") << "an interrupt to job 1";
    EXPECT_EQ(ask(b, "SIGNAL 4294967297,2,S", "PRINT S"), " 1 ") << "job 2^32 + 1 is a bad job number, not job 1";
    EXPECT_EQ(ask(b, "SIGNAL 1,4294967298,S", "PRINT S"), " 4 ") << "signal 2^32 + 2 is not an interrupt";

    EXPECT_EQ(ask(a, "SHMSIZE N", "PRINT N"), " 512 ");
    a.line("SHMWRITE \"SHARED TEXT\"");
    b.line("DIM D$(600)");
    EXPECT_EQ(ask(b, "SHMREAD D$", "PRINT LEN(D$);D$(1,11)"), " 512 SHARED TEXT");
}

// The job record carries the line that runs: a program reads its own record
// (the first, job 1; its line in bytes 53-54 of the record) at lines reached by
// the line step, a NEXT back into the loop and a GOSUB.
TEST_F(Tables, TheJobRecordShowsTheLineThatRuns) {
    start({{"BBNJOBS", "4"}});
    e2e::Kelm& a = kelm();
    ASSERT_EQ(said(a, "PRINT SYS(4)"), " 1 ");
    for (const char* line : {"10 DIM V$(400)", "20 FOR I=1 TO 2", "30 INQUIRE \"tables\",\"jobs\",V$,S",
                             "40 L=ASC(V$(57,57))*256+ASC(V$(58,58))", "50 GOSUB 1300", "60 NEXT I",
                             "70 PRINT L;M", "80 END", "1300 INQUIRE \"tables\",\"jobs\",V$,S",
                             "1310 M=ASC(V$(57,57))*256+ASC(V$(58,58))", "1320 RETURN"})
        a.line(line);
    EXPECT_EQ(said(a, "RUN"), " 30  1300 ");
}

TEST(Builtin, ChannelSetFrozenAndReopened) {
    e2e::run_cases_fresh({
        {{"10 DIM C$(100)", "20 CHFREEZE C$,S", "30 PRINT S;LEN(C$);ASC(C$)", "RUN"}, " 0  4  0 \n",
         "only the terminal open"},
        {{"10 DIM C$(3)", "20 OPEN FILE(1,0)\"T\"", "30 CHFREEZE C$,S", "40 A%=5", "50 WRITE FILE(1) A%",
          "60 PRINT S;\"STILL OPEN\"", "RUN"},
         "-1 STILL OPEN\n", "too short a variable: nothing is closed"},
        {{"10 DIM C$(200)", "20 OPEN FILE(1,0)\"T\"", "30 A%=11", "40 B%=22", "50 WRITE FILE(1) A%,B%",
          "60 POSITION FILE(1,2)", "70 CHFREEZE C$,S", "80 PRINT S;LEN(C$);ASC(C$(1,1));ASC(C$(5,5));EOF(1)",
          "90 OPEN FILE(1,0)\"U\"", "100 CHREOPEN C$,S", "110 READ FILE(1) X%", "120 PRINT S;X%", "RUN"},
         " 0  84  1  1  1 \n 0  22 \n", "frozen (channel 1 closed), reopened at its position in place of U"},
        {{"10 CHREOPEN \"AB\",S", "20 PRINT S", "RUN"}, "-1 \n", "a string shorter than its header"},
        {{"10 DIM C$(100)", "20 C$=CHR(1),CHR(0),CHR(0),CHR(0)", "30 CHREOPEN C$,S", "40 PRINT S", "RUN"}, "-1 \n",
         "a count without its records"},
    });
}

// The name of a frozen channel's file now leads to another file: it is not
// opened in its place.
TEST(Builtin, ReopenRefusesAFileThatIsNoLongerTheSavedOne) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 DIM C$(200)", "20 OPEN FILE(1,0)\"T\"", "30 A%=11", "40 WRITE FILE(1) A%", "50 CHFREEZE C$,S",
             "60 PRINT \"S=\";S"});
    ASSERT_NE(k.line("RUN").find("S= 0"), std::string::npos);
    k.file("T2", "other file");
    ASSERT_EQ(std::rename((k.dir() + "/T2").c_str(), (k.dir() + "/T").c_str()), 0);
    k.line("CHREOPEN C$,S");
    EXPECT_EQ(e2e_tables::said(k, "PRINT S;EOF(1)"), " 9134  1 ") << "refused; the channel stays closed";
}

// The journal records the keys typed while it is open into an owner-only file;
// a second start while it is open is refused; playback types the keys again.
TEST(Builtin, KeystrokeJournal) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready());
    k.line("KBDRECORD \"J\",S1");
    k.line("KBDRECORD \"J2\",S2");
    k.line("PRINT 6*7");
    k.line("KBDCLOSE");
    EXPECT_EQ(e2e_tables::said(k, "PRINT S1;S2"), " 0 -10 ");
    struct stat st {};
    ASSERT_EQ(::stat((k.dir() + "/J").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the keys typed may hold a password";
    std::string keys;
    if (FILE* f = std::fopen((k.dir() + "/J").c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) keys += static_cast<char>(c);
        std::fclose(f);
    }
    EXPECT_NE(keys.find("PRINT 6*7\r"), std::string::npos) << "one byte per key typed";
    EXPECT_EQ(keys.find("KBDRECORD \"J\""), std::string::npos) << "keys before the start are not in it";
    k.file("P", "PRINT 5*9\r");
    k.s().take_text();
    k.s().type_line("KBDPLAY \"P\",S");
    EXPECT_TRUE(k.s().wait_for("45")) << "the played keys run as if typed\n" << k.s().screen_text();
}

// A recording into a file that exists: this account's readable file is emptied and
// made private; a file of another account is refused and left as it was.
TEST(Builtin, KeystrokeJournalIntoAnExistingFile) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready());
    k.file("OLD", "old keys");
    ASSERT_EQ(::chmod((k.dir() + "/OLD").c_str(), 0644), 0);
    k.line("KBDRECORD \"OLD\",S1");
    k.line("KBDCLOSE");
    EXPECT_EQ(e2e_tables::said(k, "PRINT S1"), " 0 ");
    struct stat st {};
    ASSERT_EQ(::stat((k.dir() + "/OLD").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a readable file is made private before keys go into it";
    EXPECT_EQ(e2e::read_file(k.dir() + "/OLD").find("old keys"), std::string::npos) << "emptied";
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another account needs root to make";
    k.file("THEIRS", "their text");
    ASSERT_EQ(::chmod((k.dir() + "/THEIRS").c_str(), 0666), 0);
    ASSERT_EQ(::chown((k.dir() + "/THEIRS").c_str(), 65534, 65534), 0);
    k.line("KBDRECORD \"THEIRS\",S2");
    EXPECT_EQ(e2e_tables::said(k, "PRINT S2"), "-10 ");
    EXPECT_EQ(e2e::read_file(k.dir() + "/THEIRS"), "their text") << "left as it was";
}

// A rectangle of the screen saved, the screen cleared, the rectangle written back.
TEST(Builtin, ScreenRectangleSavedAndRestored) {
    e2e::Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 DIM V$(100)", "20 PRINT @(-30),@(3,5),\"ABC\",@(4,5),\"DEF\";", "30 SSTORE V$,3,5,2,3",
             "40 PRINT @(-30);", "50 SLOAD V$", "60 PRINT @(10,1),\"LEN\";LEN(V$);ASC(V$(3,3));ASC(V$(4,4));"
             "ASC(V$(10,10))"});
    k.s().take_text();
    const size_t from = k.s().raw_output().size();
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("LEN")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* "));
    e2e::AnsiScreen screen;
    screen.feed(k.s().raw_output().substr(from));
    EXPECT_EQ(screen.row(2).substr(0, 7), "    ABC") << "restored after the clear";
    EXPECT_EQ(screen.row(3).substr(0, 7), "    DEF");
    EXPECT_NE(screen.row(9).find("LEN 20  2  3  65"), std::string::npos) << "8 + 2 x 2 x 3 bytes; rows, columns; "
                                                                            "attribute then character"
                                                                         << screen.row(9);
    k.line("NEW");
    k.lines({"10 DIM V$(100)", "20 SSTORE V$,30,1,2,3"});
    EXPECT_NE(k.line("RUN").find("ERROR 37"), std::string::npos) << "a rectangle below the screen";
    // Rows, columns and sizes beyond 32 bits are outside the screen, never their low word.
    for (const char* rectangle : {"4294967297,1,2,3", "1,1,4294967298,3", "-4294967295,1,2,3"}) {
        k.line("NEW");
        k.lines({"10 DIM V$(100)", std::string("20 SSTORE V$,") + rectangle});
        EXPECT_NE(k.line("RUN").find("ERROR 37"), std::string::npos) << rectangle;
    }
}
