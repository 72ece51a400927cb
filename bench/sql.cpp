// SQL from BASIC beside a C program on unixODBC, in the same run, on an SQLite
// data source: n inserts of an (N4, A10) record in one transaction through
// _EXEC, beside the same prepared INSERT executed with two bound parameters;
// then the n rows fetched through _FETCH, beside a bound SQLFetch loop. The
// difference is the interpreter's and the layer's share. kelm's start-up is
// measured apart and taken off.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kelm_run.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string driver_path() {
    FILE* p = ::popen("dpkg -L libsqliteodbc 2>/dev/null | grep '/libsqlite3odbc.so$' | head -1", "r");
    char line[1024] = {};
    if (p) {
        if (!std::fgets(line, sizeof line, p)) line[0] = 0;
        ::pclose(p);
    }
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// A fresh database with the empty table t(id INTEGER, name CHAR(10)).
bool fresh_database(const std::string& dir) {
    ::unlink((dir + "/bench.db").c_str());
    return std::system(("sqlite3 " + dir + "/bench.db 'CREATE TABLE t(id INTEGER, name CHAR(10))'").c_str()) == 0;
}

struct Figures {
    double insert = 0, fetch = 0;
    bool failed = false;
};

// ---- the C form --------------------------------------------------------------------

bool ok(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

Figures c_inserts(int64_t n) {
    Figures f;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT st = nullptr;
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    if (!ok(SQLConnect(dbc, (SQLCHAR*)"bench", SQL_NTS, nullptr, 0, nullptr, 0))) {
        f.failed = true;
        return f;
    }
    SQLAllocStmt(dbc, &st);
    SQLINTEGER id = 0;
    char name[11] = "NAME      ";
    SQLLEN id_ind = 4, name_ind = 10;
    const auto t0 = Clock::now();
    SQLPrepare(st, (SQLCHAR*)"INSERT INTO t VALUES(?,?)", SQL_NTS);
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 4, 0, &id, 4, &id_ind);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0, name, 10, &name_ind);
    SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    for (int64_t i = 1; i <= n && !f.failed; ++i) {
        id = static_cast<SQLINTEGER>(i);
        if (!ok(SQLExecute(st))) f.failed = true;
    }
    SQLTransact(nullptr, dbc, SQL_COMMIT);
    f.insert = seconds_since(t0);
    SQLFreeStmt(st, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
    return f;
}

void c_fetches(int64_t n, Figures& f) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT st = nullptr;
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    SQLConnect(dbc, (SQLCHAR*)"bench", SQL_NTS, nullptr, 0, nullptr, 0);
    SQLAllocStmt(dbc, &st);
    SQLINTEGER id = 0;
    char name[11] = {};
    SQLLEN id_ind = 0, name_ind = 0;
    const auto t0 = Clock::now();
    SQLPrepare(st, (SQLCHAR*)"SELECT id,name FROM t", SQL_NTS);
    SQLBindCol(st, 1, SQL_C_LONG, &id, 4, &id_ind);
    SQLBindCol(st, 2, SQL_C_CHAR, name, 11, &name_ind);
    SQLExecute(st);
    int64_t rows = 0;
    while (ok(SQLFetch(st))) ++rows;
    f.fetch = seconds_since(t0);
    if (rows != n) f.failed = true;
    SQLFreeStmt(st, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
}

// ---- the BASIC form ------------------------------------------------------------------------

std::string insert_program(int64_t n) {
    return "10 DIM K$(14)\n"
           "20 _LOGON(\"bench\",\"\",\"\",S)\n"
           "30 _SQL(\"1\",\"INSERT INTO t VALUES(?,?)\",\"\",\"N4,A10\",S)\n"
           "40 _TRBEGIN(S)\n"
           "50 N=" + std::to_string(n) + "\n"
           "60 FOR I=1 TO N\n"
           "70 K$=CHR$(0),CHR$(I/65536),CHR$(MOD(I/256,256)),CHR$(MOD(I,256)),\"NAME      \"\n"
           "80 _EXEC(\"1\",K$,S)\n"
           "90 IF S<>0 THEN GOTO 900\n"
           "100 NEXT I\n"
           "110 _COMMIT(S)\n"
           "120 PRINT \"DONE\";N\n"
           "130 END\n"
           "900 PRINT \"BAD\";I;S\n";
}

std::string fetch_program() {
    return "10 DIM R$(14)\n"
           "20 _LOGON(\"bench\",\"\",\"\",S)\n"
           "30 _SQL(\"2\",\"SELECT id,name FROM t\",\"N4,A10\",\"\",S)\n"
           "40 _EXEC(\"2\",\"\",S)\n"
           "50 C=0\n"
           "60 _FETCH(\"2\",R$,S)\n"
           "70 IF S<>0 THEN GOTO 100\n"
           "80 C=C+1\n"
           "90 GOTO 60\n"
           "100 PRINT \"DONE\";C\n";
}

}  // namespace

int main(int argc, char** argv) {
    int64_t n = 100000;
    if (argc > 1) n = std::strtoll(argv[1], nullptr, 10);
    const std::string kelm = bench::kelm_path();
    const std::string dir = bench::work_dir("sql");
    if (dir.empty()) return 1;
    const std::string driver = driver_path();
    if (driver.empty()) {
        std::fprintf(stderr, "no SQLite ODBC driver (libsqliteodbc)\n");
        return 1;
    }
    std::ofstream(dir + "/odbcinst.ini") << "[SQLite3]\nDriver=" << driver << "\n";
    std::ofstream(dir + "/odbc.ini") << "[bench]\nDriver=SQLite3\nDatabase=" << dir << "/bench.db\n";
    ::setenv("ODBCSYSINI", dir.c_str(), 1);
    ::setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    const std::vector<std::string> odbc_env = {"ODBCSYSINI=" + dir, "ODBCINI=" + dir + "/odbc.ini"};
    const std::string done = "DONE " + std::to_string(n);

    Figures c, basic;
    for (int round = 0; round < 3; ++round) {
        if (!fresh_database(dir)) return 1;
        Figures cf = c_inserts(n);
        c_fetches(n, cf);
        if (!fresh_database(dir)) return 1;
        Figures bf;
        const double start = bench::run_kelm(kelm, dir, "", odbc_env).seconds;
        const bench::KelmRun ins = bench::run_kelm(kelm, dir, insert_program(n), odbc_env);
        const bench::KelmRun fet = bench::run_kelm(kelm, dir, fetch_program(), odbc_env);
        bf.insert = ins.seconds > start ? ins.seconds - start : ins.seconds;
        bf.fetch = fet.seconds > start ? fet.seconds - start : fet.seconds;
        for (const auto* r : {&ins, &fet})
            if (r->output.find(done) == std::string::npos) {
                std::fprintf(stderr, "BASIC form:\n%s\n", r->output.c_str());
                bf.failed = true;
            }
        c.failed = c.failed || cf.failed;
        basic.failed = basic.failed || bf.failed;
        for (auto [best, x] : {std::pair{&c.insert, cf.insert}, {&c.fetch, cf.fetch}, {&basic.insert, bf.insert},
                               {&basic.fetch, bf.fetch}})
            if (round == 0 || x < *best) *best = x;
    }
    for (const char* f : {"/bench.db", "/odbc.ini", "/odbcinst.ini", "/program.in", "/program.out"})
        ::unlink((dir + f).c_str());
    ::rmdir(dir.c_str());

    auto rate = [n](double s) { return s > 0 ? static_cast<double>(n) / s : 0.0; };
    std::printf("SQL from BASIC against C on unixODBC: %lld (N4, A10) rows on SQLite; inserts in one\n"
                "transaction (_EXEC / SQLExecute), then fetches (_FETCH / bound SQLFetch); rows per second,\n"
                "best of 3 rounds (kelm's start-up taken off)\n\n",
                static_cast<long long>(n));
    std::printf("%-22s %12s %12s\n", "", "inserts/s", "fetches/s");
    std::printf("%-22s %12.0f %12.0f%s\n", "BASIC in kelm", rate(basic.insert), rate(basic.fetch),
                basic.failed ? "  FAILED" : "");
    std::printf("%-22s %12.0f %12.0f%s\n", "C on unixODBC", rate(c.insert), rate(c.fetch), c.failed ? "  FAILED" : "");
    std::printf("\nratio BASIC time / C time (targets: inserts 1.5 or less, fetches 4 or less):\n%-22s %12.2f %12.2f\n",
                "", c.insert > 0 ? basic.insert / c.insert : 0, c.fetch > 0 ? basic.fetch / c.fetch : 0);
    return basic.failed || c.failed ? 1 : 0;
}
