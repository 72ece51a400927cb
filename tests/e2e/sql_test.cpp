// SQL from BASIC through the DMQ and ORACLE packages on unixODBC: an SQLite
// data source (the database checked with the sqlite3 tool) and a PostgreSQL
// server of the test's own. Logon errors and the error stack, the record
// layouts both ways, NULLs, transactions, named connections, the statuses of
// the package, the compatibility mode seen in the driver manager's trace, the
// connect arguments that must not add attributes, and ODBC switched off.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pty_session.h"
#include "sql_odbc.h"
#include "test_files.h"

namespace {

using e2e::Env;
using e2e::OdbcSetup;
using e2e::run_program;

struct Row {
    std::vector<std::string> lines;
    std::string expected;
    std::string why;
};

// The output with the screen's line ends removed (a long line wraps at 80 columns).
std::string unwrapped(std::string s) {
    std::erase(s, '\n');
    return s;
}

void run_rows(const OdbcSetup& odbc, const std::vector<Row>& rows, const Env& extra = {}) {
    for (const Row& r : rows) {
        const std::string out = run_program(odbc.env(extra), r.lines);
        EXPECT_NE(unwrapped(out).find(unwrapped(r.expected)), std::string::npos)
            << r.why << "\n--- expected:\n" << r.expected << "\n--- output:\n" << out;
    }
}

const std::string kLogon = "20 _LOGON(\"kelmtest\",\"\",\"\",S)";

}  // namespace

TEST(Sql, MissingSourceAndTheErrorStack) {
    OdbcSetup odbc;
    run_rows(odbc, {{{"10 DIM M$(300),T$(10)", "20 _LOGON(\"nosuch\",\"\",\"\",S)", "30 PRINT \"S\";S",
                      "40 _SQLERR(N,M$,T$,S2)", "50 PRINT T$;\"|\";M$;\"|\";N", "60 _SQLERR(N,M$,T$,S2)",
                      "70 PRINT \"[\";T$;\"|\";M$;\"]\";N"},
                     "S-1 \nIM002|[unixODBC][Driver Manager]Data source name not found and no default driver "
                     "specified| 0 \n[|] 0 \n",
                     "the driver manager's error, then an empty entry"},
                    {{"10 _LOGON(\"nosuch\",\"\",\"\")"}, "ERROR 37 - ", "-1 written to a missing status argument"},
                    {{"10 _LOGOFF(S)", "20 PRINT S"}, "-1 \n", "LOGOFF with nothing open"}});
}

TEST(Sql, RoundTripEndOfDataAndReexecute) {
    OdbcSetup odbc;
    run_rows(odbc,
             {{{"10 DIM R$(18),E$(18),X$(18),M$(100),K$(4)", kLogon,
                "30 _SQL(\"1\",\"SELECT id,name,since FROM cust WHERE id=?\",\"N4,A10,D\",\"N4\",S)",
                "40 LET K$=CHR$(0),CHR$(0),CHR$(0),CHR$(1)", "50 _EXEC(\"1\",K$,S)", "60 _FETCH(\"1\",R$,S)",
                "70 LET E$=CHR$(0),CHR$(0),CHR$(0),CHR$(1),\"ALPHA     \",CHR$(1),CHR$(51),CHR$(6),CHR$(27)",
                "80 IF R$=E$ THEN PRINT \"ROW OK\"", "90 LET X$=R$", "100 _FETCH(\"1\",R$,S)", "110 PRINT \"S\";S",
                "120 IF R$=X$ THEN PRINT \"UNCHANGED\"", "130 _ERRMSG(M$)", "140 PRINT \"[\";M$;\"]\"",
                "150 _EXEC(\"1\",K$,S)", "160 _FETCH(\"1\",R$,S)", "170 PRINT \"S\";S"},
               "ROW OK\nS-1 \nUNCHANGED\n[:]\nS 0 \n", "a row, end of data leaving the record, a second execute"}});
}

TEST(Sql, NullTransactionsAndLogoffInsideOne) {
    OdbcSetup odbc;
    const std::vector<std::string> insert = {"10 DIM M$(200),K$(4)", kLogon,
                                             "30 _SQL(\"2\",\"INSERT INTO t VALUES(?)\",\"\",\"N4\",S)"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> l = insert;
        l.insert(l.end(), more.begin(), more.end());
        return l;
    };
    run_rows(odbc, {{with({"50 _SETNULL(\"2\",1,S)", "60 LET K$=CHR$(0),CHR$(0),CHR$(0),CHR$(7) \\ _EXEC(\"2\",K$,S)", "70 LET K$=CHR$(0),CHR$(0),CHR$(0),CHR$(7) \\ _EXEC(\"2\",K$,S)",
                           "80 _SETNULL(\"2\",2,S)", "90 PRINT \"S\";S"}),
                     "S 3 \n", "a parameter number beyond the layout"}});
    EXPECT_EQ(odbc.sqlite("SELECT quote(v) FROM t ORDER BY rowid"), "NULL\n7\n") << "NULL is sent once";
    odbc.sqlite("DELETE FROM t");
    run_rows(odbc, {{with({"50 _TRBEGIN(S)", "60 LET K$=CHR$(0),CHR$(0),CHR$(0),CHR$(8) \\ _EXEC(\"2\",K$,S)", "70 _ROLLBACK(S)",
                           "80 LET K$=CHR$(0),CHR$(0),CHR$(0),CHR$(9) \\ _EXEC(\"2\",K$,S)", "90 _LOGOFF(S)", "100 PRINT \"S\";S"}),
                     "S 0 \n", "rollback"}});
    EXPECT_EQ(odbc.sqlite("SELECT v FROM t"), "9\n") << "rolled back, then auto-commit again";
    odbc.sqlite("DELETE FROM t");
    run_rows(odbc, {{with({"50 _TRBEGIN(S)", "60 LET K$=CHR$(0),CHR$(0),CHR$(0),CHR$(8) \\ _EXEC(\"2\",K$,S)", "70 _COMMIT(S)",
                           "80 LET K$=CHR$(0),CHR$(0),CHR$(0),CHR$(9) \\ _EXEC(\"2\",K$,S)", "90 _LOGOFF(S)", "100 PRINT \"S\";S"}),
                     "S 0 \n", "commit"}});
    EXPECT_EQ(odbc.sqlite("SELECT v FROM t ORDER BY v"), "8\n9\n");
    odbc.sqlite("DELETE FROM t");

    // LOGOFF inside a transaction: rolled back, disconnected, the file free at once.
    e2e::Kelm k(odbc.env());
    ASSERT_TRUE(k.ready());
    k.lines(with({"50 _TRBEGIN(S)", "60 LET K$=CHR$(0),CHR$(0),CHR$(0),CHR$(5) \\ _EXEC(\"2\",K$,S)", "70 _LOGOFF(S)", "80 PRINT \"S\";S",
                  "90 _LOGON(\"kelmtest\",\"\",\"\",S)", "100 PRINT \"AGAIN\";S", "110 _LOGOFF(S)",
                  "120 INPUT \"WAIT\",W$"}));
    k.s().take_text();
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("WAIT")) << k.s().screen_text();
    const std::string screen = k.s().screen_text();
    EXPECT_NE(screen.find("S 0 "), std::string::npos) << screen;
    EXPECT_NE(screen.find("AGAIN 0 "), std::string::npos) << screen;
    EXPECT_EQ(odbc.sqlite("INSERT INTO t VALUES(6); SELECT v FROM t"), "6\n")
        << "5 rolled back and the file not locked while kelm runs";
}

TEST(Sql, LayoutStatusesNamesAndCursors) {
    OdbcSetup odbc;
    run_rows(odbc, {
        {{kLogon, "30 _SQL(\"5\",\"SELECT 1\",\"\",\"A10,N4.2,D\",S)", "40 PRINT \"P\";S", "50 DIM X$(18)",
          "60 X$=\"12345678901234567\"", "70 _EXEC(\"5\",X$,S)", "80 PRINT \"A\";S", "90 X$=X$,\"8\"",
          "100 _EXEC(\"5\",X$,S)", "110 PRINT \"B\";S", "120 _SQL(\"6\",\"SELECT 1\",\"A10,N4.2,D,\",\"\",S)",
          "130 PRINT \"C\";S", "140 _SQL(\"6\",\"SELECT 1\",\"\",\"A10,N4.2,D,\",S)", "150 PRINT \"D\";S",
          "160 _SQL(\"5\",\"SELECT 1\",\"\",\"\",S)", "170 PRINT \"E\";S"},
         "P 0 \nA 2 \nB 0 \nC 3 \nD 4 \nE 2 \n",
         "an 18-byte parameter record; a trailing comma in either layout; a name in use"},
        {{"20 _LOGON(\"kelmtest\",\"\",\"\",\"A\",S)", "30 PRINT S;", "40 _LOGON(\"kelmtest\",\"\",\"\",\"a\",S)",
          "50 PRINT S;", "55 DIM N$(1)", "60 FOR I=1 TO 9", "70 N$=CHR$(65+I) \\ _LOGON(\"kelmtest\",\"\",\"\",N$,S)", "80 PRINT S;",
          "90 NEXT I", "100 _LOGON(\"kelmtest\",\"\",\"\",\"K\",S)", "110 PRINT S;",
          "120 _SQL(\"7\",\"SELECT 1\",\"N4\",\"\",\"NOCONN\",S)", "130 PRINT S;",
          "140 _SQL(\"7\",\"SELECT 1\",\"N4\",\"\",\"B\",S)", "150 PRINT S;", "160 _LOGOFF(\"b\",S)",
          "170 PRINT S;", "180 _EXEC(\"7\",\"\",S)", "190 PRINT S"},
         " 0  3  0  0  0  0  0  0  0  0  0  4  6  0  0  1 \n",
         "named connections: a name in any case, ten slots, an unknown name; LOGOFF frees its cursors"},
        {{kLogon, "30 _SQL(\"1\",\"SELECT 1\",\"N4\",\"\",S)", "40 _SQL(\"2\",\"SELECT 2\",\"N4\",\"\",S)",
          "50 DIM G$(30)", "60 _GETCURSORS(G$,S)", "70 PRINT S;LEN(G$);", "80 PRINT G$(1,1);ASC(G$(2,2));ASC(G$(20,20))",
          "90 DIM H$(40)", "100 _GETCURSORS(H$,S)", "110 PRINT S;LEN(H$)"},
         " 2  20 1 0  0 \n 0  40 \n", "cursor names of 20 bytes; a list that does not fit"},
        {{"10 $CALL ST,\"DMQ\",25", "20 PRINT ST;", "30 $CALL ST,\"DMQ\",9", "40 PRINT ST;",
          "50 $CALL ST,\"ORACLE\",6", "60 PRINT ST;", "65 _LOGON(\"kelmtest\",\"\",\"\",S)",
          "70 $CALL ST,\"ORACLE\",1,\"C1\",\"SELECT 1\",\"N4\",\"\",S2", "80 PRINT ST;S2"},
         " 37  37  0  0  0 \n", "unknown DMQ functions, an ORACLE number without effect, ORACLE's SQL"},
        {{kLogon, "30 _SQL(\"1\",\"SELECT 1\",\"N4\",\"\",S)", "40 DIM R$(2),K$(4),Q$(10)",
          "50 _FETCH(\"9\",R$,S) \\ PRINT S;", "60 _FETCH(\"1\",R$,S) \\ PRINT S;",
          "70 _SETNULL(\"9\",1,S) \\ PRINT S;", "80 _CHECKNULL(\"9\",1,F,S) \\ PRINT S;",
          "90 _CHECKNULL(\"1\",2,F,S) \\ PRINT S;", "100 _RECNO(\"9\",N,S) \\ PRINT S;",
          "110 _RECNO(\"1\",N,S) \\ PRINT S;", "120 _DELCUR(\"9\",S) \\ PRINT S;",
          "130 _DELCUR(\"1\",S) \\ PRINT S;", "140 _EXEC(\"1\",\"\",S) \\ PRINT S;",
          "150 _SQL(\"2\",\"INSERT INTO t VALUES(?)\",\"\",\"N4\",S)",
          "160 LET K$=CHR$(0),CHR$(0),CHR$(0),CHR$(3) \\ _EXEC(\"2\",K$,S,N) \\ PRINT S;N;",
          "170 _USE(\"X\",\"Y\",S) \\ _SELECT(\"X\",T) \\ Q$=\"Z\" \\ _SQLCA(Q$) \\ PRINT S;T;LEN(Q$);",
          "180 _SQLERR(N,Q$,S) \\ PRINT S"},
         " 1  2  2  2  3  2 -1  1  0  1  0  1  0  0  0  0 \n",
         "unknown cursors, a short result variable, numbers beyond the layouts, RECNO refused by the driver, "
         "DELCUR, the row count, the functions without effect"},
        {{kLogon, "30 _SQL(\"1\",\"SELECT 1\",\"N4\",\"\",S)", "40 _LOGON(\"kelmtest\",\"\",\"\",S)",
          "50 _SQL(\"2\",\"SELECT 2\",\"N4\",\"\",S)", "60 DIM R$(4)", "70 _EXEC(\"1\",\"\",S)", "80 PRINT S;",
          "90 _EXEC(\"2\",\"\",S)", "100 _FETCH(\"2\",R$,S)", "110 PRINT S;ASC(R$(4,4))"},
         " 1  0  2 \n", "a second default LOGON forgets the old cursor names"},
    });
}

TEST(Sql, Converters) {
    OdbcSetup odbc;
    run_rows(odbc, {
        {{kLogon, "30 _SQL(\"4\",\"SELECT '2012-11-15 13:53:45'\",\"Y\",\"\",S)", "40 _EXEC(\"4\",\"\",S)",
          "50 DIM R$(8)", "60 _FETCH(\"4\",R$,S)", "70 PRINT S;", "80 FOR I=1 TO 8", "90 PRINT ASC(R$(I,I));",
          "100 NEXT I"},
         " 0  1  51  6  27  0  2  16  177 ", "date and time: 20121115 and 135345"},
        {{kLogon, "30 _SQL(\"5\",\"SELECT -1.5, -2\",\"S2.1,S6\",\"\",S)", "40 _EXEC(\"5\",\"\",S)",
          "50 DIM R$(8)", "60 _FETCH(\"5\",R$,S)", "80 FOR I=1 TO 8", "90 PRINT ASC(R$(I,I));", "100 NEXT I"},
         " 255  241  255  255  255  255  255  254 ", "signed decimals and a sign-extended integer"},
        {{kLogon, "30 _SQL(\"5\",\"SELECT NULL\",\"P*,V5\",\"\",S)", "40 _EXEC(\"5\",\"\",S)", "50 DIM R$(5)",
          "60 _FETCH(\"5\",R$,S)", "70 _CHECKNULL(\"5\",1,F,S)", "80 PRINT R$;F;S"},
         "***** 1  0 ", "a NULL variable text with its fill character"},
        {{kLogon, "25 STMA 5,100,B \\ PRINT \"B\";B;", "30 _SQL(\"1\",\"SELECT NULL\",\"V2\",\"\",S)",
          "35 STMA 7,100 \\ STMA 5,100,B \\ PRINT B;", "40 _SQL(\"2\",\"SELECT NULL\",\"V2\",\"\",S)",
          "50 DIM R$(2)", "60 _EXEC(\"1\",\"\",S) \\ _FETCH(\"1\",R$,S) \\ PRINT ASC(R$(2,2));",
          "70 _EXEC(\"2\",\"\",S) \\ _FETCH(\"2\",R$,S) \\ PRINT ASC(R$(2,2))"},
         "B 1  0  32  0 ", "STMA reads and resets the blank fill of layouts parsed later"},
        {{kLogon, "30 _SQL(\"5\",\"SELECT ?, ?\",\"Y,D\",\"Y,D\",S)",
          "35 DIM K$(12)", "40 LET K$=CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(1),CHR$(212),CHR$(192),CHR$(0),CHR$(0),CHR$(0),CHR$(0)",
          "50 _EXEC(\"5\",K$,S)", "60 DIM R$(12)", "70 _FETCH(\"5\",R$,S)", "80 FOR I=1 TO 12", "90 PRINT ASC(R$(I,I));",
          "100 NEXT I"},
         " 1  33  235  37  0  1  212  192  0  0  0  0 ",
         "date 0 with a time goes as 1900-01-01 (19000101); the zero date reads back as 0"},
    });
    run_rows(odbc, {{{kLogon, "30 _SQL(\"4\",\"SELECT '2012-11-15 13:53:45'\",\"Y\",\"\",S)",
                      "40 _EXEC(\"4\",\"\",S)", "50 DIM R$(8)", "60 _FETCH(\"4\",R$,S)", "80 FOR I=1 TO 4",
                      "90 PRINT ASC(R$(I,I));", "100 NEXT I"},
                     " 1  51  7  167 ", "ExportUSOut: 20121511"}},
             {{"ExportUSOut", "1"}});
    run_rows(odbc, {{{kLogon, "30 _SQL(\"2\",\"INSERT INTO t VALUES(?)\",\"\",\"S2.1\",S)",
                      "35 DIM K$(8)", "40 LET K$=CHR$(255),CHR$(241) \\ _EXEC(\"2\",K$,S)", "50 _SQL(\"3\",\"INSERT INTO t VALUES(?)\",\"\",\"D\",S)",
                      "60 LET K$=CHR$(0),CHR$(0),CHR$(0),CHR$(0) \\ _EXEC(\"3\",K$,S)",
                      "70 _SQL(\"4\",\"INSERT INTO t VALUES(?)\",\"\",\"Y\",S)",
                      "80 LET K$=CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(0),CHR$(1),CHR$(212),CHR$(192)",
                      "90 _EXEC(\"4\",K$,S)", "100 PRINT S"},
                     " 0 \n", "signed decimal, zero date and zero date with a time sent"}});
    EXPECT_EQ(odbc.sqlite("SELECT v, length(v), v = '                       ' FROM t ORDER BY rowid"),
              "-1.5|4|0\n                       |23|1\n1900-01-01 12:00:00.000|23|0\n");
    // Variable text: trailing blanks sent, or cut with TRUNCATEVARCHAR=Y.
    const std::vector<std::string> text = {kLogon, "30 _SQL(\"2\",\"INSERT INTO t VALUES(?)\",\"\",\"V5\",S)",
                                           "40 _EXEC(\"2\",\"AB   \",S)", "50 PRINT \"S\";S"};
    odbc.sqlite("DELETE FROM t");
    run_rows(odbc, {{text, "S 0 ", "blanks kept"}});
    run_rows(odbc, {{text, "S 0 ", "blanks cut"}}, {{"TRUNCATEVARCHAR", "Y"}});
    EXPECT_EQ(odbc.sqlite("SELECT length(v) FROM t ORDER BY rowid"), "5\n2\n");
}

// DMQTOODBC=Y: "?" markers numbered outside quotes, quoted names and comments,
// A variable and C fixed text, as the driver manager's trace shows them.
TEST(Sql, CompatibilityModeInTheTrace) {
    OdbcSetup odbc(true);
    run_rows(odbc, {{{kLogon, "25 DIM Q$(60)",
                      "26 Q$=\"SELECT ?, '?', \",CHR$(34),\"?\",CHR$(34),\" /* ? */ -- ?\"",
                      "30 _SQL(\"6\",Q$,\"A3,A3\",\"A3\",S)",
                      "40 PRINT \"S\";S", "50 _SQL(\"7\",\"SELECT 1\",\"\",\"A10,C10\",S)", "60 PRINT \"T\";S"},
                     "S 1 \nT 0 \n",
                     "the SQLite driver refuses numbered markers (status: its native code); the layout binds"}},
             {{"DMQTOODBC", "Y"}});
    const std::string trace = e2e::read_file(odbc.trace_file());
    EXPECT_NE(trace.find("SELECT :1, '?', \"?\" /* ? */ -- ?"), std::string::npos) << trace;
    // A failure without a native code keeps its status; ERRMSG shows the kept text.
    run_rows(odbc, {{{"10 DIM M$(300)", "20 _LOGON(\"nosuch\",\"\",\"\",S)", "30 PRINT \"S\";S", "40 _ERRMSG(M$)",
                      "50 PRINT M$(1,6)", "60 _ERRMSG(M$)", "70 PRINT M$(1,6)"},
                     "S-1 \nIM002:\nIM002:\n", "compatibility mode: the text is kept, not taken off a stack"}},
             {{"DMQTOODBC", "Y"}});
    const size_t varchar = trace.find("SQL_VARCHAR"), fixed = trace.find("SQL_CHAR", varchar);
    EXPECT_TRUE(varchar != std::string::npos && fixed != std::string::npos) << trace;
}

// Data source and user travel as values: a ";" in them adds no connect attribute.
TEST(Sql, ConnectArgumentsAddNoAttributes) {
    OdbcSetup odbc;
    const std::string evil = odbc.dir() + "/evil.db";
    run_rows(odbc, {{{"20 _LOGON(\"kelmtest\",\"x;Database=" + evil + "\",\"\",S)", "30 PRINT \"S\";S",
                      "40 _LOGOFF(S)", "50 _LOGON(\"kelmtest;Database=" + evil + "\",\"\",\"\",S)", "60 PRINT \"T\";S"},
                     "S 0 \nT-1 \n", "the user is a user name; the data source is not found"}});
    EXPECT_FALSE(std::filesystem::exists(evil)) << "no other database was opened";
}

TEST(Sql, OdbcSwitchedOff) {
    OdbcSetup odbc;
    const std::vector<std::string> program = {"10 DIM E$(40),M$(40)", "20 _ERRMSG(E$)", "30 PRINT \"[\";E$;\"]\"",
                                              "40 _SQLERR(N,M$,S)", "50 PRINT \"S\";S", "60 _LOGON(\"kelmtest\",\"\",\"\",S)",
                                              "70 PRINT \"L\";S"};
    run_rows(odbc, {{program, "[ODBC not setup]\nS-1 \nL-1 \n", "KELMNTNOODBC=N leaves ODBC unloaded"}},
             {{"KELMNTNOODBC", "N"}});
    run_rows(odbc, {{program, "[:]\nS 0 \nL 0 \n", "KELMNTNOODBC=Y loads it"}}, {{"KELMNTNOODBC", "Y"}});
}

// A PostgreSQL server of the test's own (LATIN1): a logon with "user/password",
// a wrong password with the server's reason and no password in the trace, and
// a DATE and 8-bit text both ways.
TEST(Sql, PostgreSql) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the server's throw-away account";
    e2e::PgServer pg;
    ASSERT_TRUE(pg.ok()) << pg.why();
    pg.psql("CREATE TABLE d(day DATE, name CHAR(10))");
    OdbcSetup odbc(true);
    odbc.add_source("[pgtest]\nDriver=PG\nServername=" + pg.socket_dir() + "\nPort=" + std::to_string(pg.port()) +
                    "\nDatabase=kelmtest\n");
    run_rows(odbc, {{{"10 DIM M$(300),K$(14),R$(14)", "20 _LOGON(\"pgtest\",\"kelm/wrong\",\"\",S)",
                      "30 PRINT \"S\";S", "40 _ERRMSG(M$)", "50 PRINT M$(1,6)",
                      "60 _LOGON(\"pgtest\",\"kelm/secret\",\"\",S)", "70 PRINT \"T\";S",
                      "80 _SQL(\"1\",\"INSERT INTO d VALUES(?,?)\",\"\",\"D,A10\",S)",
                      "90 LET K$=CHR$(1),CHR$(51),CHR$(6),CHR$(27),\"A\",CHR$(233),CHR$(255),\"Z      \"",
                      "100 _EXEC(\"1\",K$,S)", "110 PRINT \"E\";S",
                      "120 _SQL(\"2\",\"SELECT day,name FROM d\",\"D,A10\",\"\",S)", "130 _EXEC(\"2\",\"\",S)",
                      "140 _FETCH(\"2\",R$,S)", "150 PRINT \"F\";S", "160 _LOGOFF(S)"},
                     "T 0 \nE 0 \n", "user/password; a date and 8-bit text written"},
                    {{"10 DIM K$(14),R$(14)", "20 _LOGON(\"pgtest\",\"kelm\",\"secret\",S)", "30 PRINT \"T\";S",
                      "40 _SQL(\"2\",\"SELECT day,name FROM d\",\"D,A10\",\"\",S)", "50 _EXEC(\"2\",\"\",S)",
                      "60 _FETCH(\"2\",R$,S)", "70 PRINT \"F\";S",
                      "80 LET K$=CHR$(1),CHR$(51),CHR$(6),CHR$(27),\"A\",CHR$(233),CHR$(255),\"Z      \"",
                      "90 IF R$=K$ THEN PRINT \"SAME\"",
                      "100 _SQL(\"3\",\"SELECT day FROM d\",\"\",\"\",S) \\ _EXEC(\"3\",\"\",S) \\ _EXEC(\"3\",\"\",S)",
                      "110 PRINT \"X\";S"},
                     "T 0 \nF 0 \nSAME\nX 0 \n",
                     "the row read back as it was written; a statement without result layout runs again"}});
    const std::string out = run_program(odbc.env(), {"10 DIM M$(300)", "20 _LOGON(\"pgtest\",\"kelm/wrong\",\"\",S)",
                                                      "30 _ERRMSG(M$)", "40 PRINT M$"});
    EXPECT_NE(unwrapped(out).find("FATAL:  password authentication"), std::string::npos) << out;
    EXPECT_EQ(pg.psql("SELECT day, encode(convert_to(name, 'LATIN1'), 'hex') FROM d"),
              "2012-11-15|41e9ff5a\n");
    std::string trace = e2e::read_file(odbc.trace_file());
    EXPECT_NE(trace.find("SQLConnect"), std::string::npos);
    EXPECT_EQ(trace.find("secret"), std::string::npos) << "the password in the trace";
    EXPECT_EQ(trace.find("wrong"), std::string::npos) << "the password in the trace";

    // A DBMS of kind 2 (psqlODBC's fake name bit): the lock option for FOR
    // UPDATE, the dynamic cursor otherwise; neither on another DBMS.
    odbc.add_source("[pgmss]\nDriver=PG\nServername=" + pg.socket_dir() + "\nPort=" + std::to_string(pg.port()) +
                    "\nDatabase=kelmtest\nAB=2\n");
    for (const std::string dsn : {"pgmss", "pgtest"}) {
        e2e::write_file(odbc.trace_file(), "");
        run_rows(odbc, {{{"20 _LOGON(\"" + dsn + "\",\"kelm\",\"secret\",S)",
                          "30 _SQL(\"1\",\"select day from d for update\",\"D\",\"\",S)", "40 PRINT \"A\";S",
                          "50 _SQL(\"2\",\"SELECT day FROM d\",\"D\",\"\",S)", "60 PRINT \"B\";S"},
                         "A 0 \nB 0 \n", dsn}});
        trace = e2e::read_file(odbc.trace_file());
        const bool kind2 = dsn == "pgmss";
        EXPECT_EQ(trace.find("CONCURRENCY") != std::string::npos, kind2) << dsn << "\n" << trace;
        EXPECT_EQ(trace.find("CURSOR_TYPE") != std::string::npos, kind2) << dsn << "\n" << trace;
    }
}

// A user library calls store_money, load_money and the ODBC functions that
// kelm exports.
TEST(Sql, UserLibraryCallsTheExports) {
    OdbcSetup odbc;
    const char* build = std::getenv("KELM_BUILD_DIR");
    const std::string lib = std::string(build ? build : KELM_BUILD_DIR_DEFAULT) + "/tests/userlibs/sqlcalls.so";
    const std::string dir = odbc.dir() + "/libs";
    std::filesystem::create_directory(dir);
    std::filesystem::copy_file(lib, dir + "/kelmsql.so");
    ::chmod(dir.c_str(), 0700);
    const Env libs = {{"KELMNTUSERDLL", dir + "/kelm*.so"}};
    // text, scale: the 8 bytes as numbers
    struct Money {
        std::string text;
        int scale;
        std::string bytes;
    };
    const std::vector<Money> money = {
        {"12.345", 2, " 0  0  0  0  0  0  4  211 "},      {"  -1.5 ", 2, " 255  255  255  255  255  255  255  106 "},
        {"0.005", 2, " 0  0  0  0  0  0  0  1 "},          {"99.995", 2, " 0  0  0  0  0  0  39  16 "},
        {"123", 2, " 0  0  0  0  0  0  48  12 "},          {"1 2", 0, " 0  0  0  0  0  0  0  1 "},
    };
    std::vector<Row> rows;
    for (const Money& m : money)
        rows.push_back({{"10 DIM B$(8)", "20 XMONEY \"" + m.text + "\"," + std::to_string(m.scale) + ",B$",
                         "30 FOR I=1 TO 8", "40 PRINT ASC(B$(I,I));", "50 NEXT I"},
                        m.bytes, "store_money of \"" + m.text + "\""});
    rows.push_back({{"10 DIM T$(24),K$(6)", "20 LET K$=CHR$(255),CHR$(255),CHR$(255),CHR$(255),CHR$(255),CHR$(251)",
                     "30 XLOAD K$,2,T$", "40 PRINT \"[\";T$;\"]\""},
                    "[-0.05]", "load_money of -5, scale 2"});
    rows.push_back({{"10 XQUERY \"kelmtest\",V", "20 PRINT \"V\";V"}, "V 41 ", "the ODBC functions from a library"});
    run_rows(odbc, rows, libs);
}

// kelm's dynamic symbol table holds the 22 ODBC functions and the 14
// converters, and no user-library entry point.
TEST(Sql, ExportedNames) {
    const std::string symbols = e2e::shell("nm -D --defined-only " + e2e::shell_quote(e2e::program_path("kelm")));
    const char* names[] = {"ODBC_Logon", "ODBC_Logon_ConnID", "ODBC_Logoff", "ODBC_Logoff_ConnID", "ODBC_Sql",
                           "ODBC_Sql_ConnID", "ODBC_Sql_Name", "ODBC_Exec", "ODBC_Fetch", "ODBC_DeleteCursor",
                           "ODBC_RowCount", "ODBC_SetNull", "ODBC_CheckNull", "ODBC_LastRecno", "ODBC_ErrorMessage",
                           "ODBC_Errors", "ODBC_Commit", "ODBC_Rollback", "ODBC_Trbegin", "ODBC_Commit_ConnID",
                           "ODBC_Rollback_ConnID", "ODBC_Trbegin_ConnID", "store_uinteger", "store_sinteger",
                           "store_udecimal", "store_sdecimal", "store_money", "store_date", "store_bool",
                           "load_uinteger", "load_sinteger", "load_udecimal", "load_sdecimal", "load_money",
                           "load_date", "load_bool"};
    for (const char* n : names) EXPECT_NE(symbols.find(std::string(" T ") + n + "\n"), std::string::npos) << n;
    EXPECT_EQ(symbols.find("UserDll"), std::string::npos) << symbols;
}

// kelm starts and runs where the driver manager cannot be loaded (its library
// hidden in a mount namespace of the test's own): the SQL functions answer
// "ODBC not setup" and -1.
TEST(Sql, RunsWithoutTheDriverManager) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hide the library in a mount namespace";
    std::string lib = e2e::shell("readlink -f \"$(ldconfig -p | awk '/libodbc.so.2 /{print $NF; exit}')\"");
    while (!lib.empty() && lib.back() == '\n') lib.pop_back();
    if (lib.empty() || e2e::shell("unshare -m true && echo yes").find("yes") == std::string::npos)
        GTEST_SKIP() << "no mount namespace here";
    OdbcSetup odbc;
    const std::string dir = e2e::make_temp_dir("kelm-sql-noodbc");
    e2e::Options o = e2e::kelm_options(odbc.env(), dir);
    o.argv = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount --bind /dev/null \"$1\" && exec \"$2\"", "sh", lib,
              o.argv[0]};
    {
        e2e::PtySession s(o);
        ASSERT_TRUE(s.wait_for("* ")) << s.screen_text();
        for (const char* l : {"10 DIM E$(40)", "20 _ERRMSG(E$)", "30 PRINT \"[\";E$;\"]\"",
                              "40 _LOGON(\"kelmtest\",\"\",\"\",S)", "50 PRINT \"L\";S", "RUN"})
            s.type_line(l);
        EXPECT_TRUE(s.wait_for("[ODBC not setup]\nL-1 \n")) << s.screen_text();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
