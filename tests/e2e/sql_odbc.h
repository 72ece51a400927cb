// The SQL tests' outside world: a private unixODBC configuration (driver
// definitions from the installed driver packages, data sources, optional
// trace) in a temporary directory, an SQLite database there, and a throw-away
// PostgreSQL server run by a throw-away account. Nothing outside the
// directory is touched; everything made is removed at the end.
#pragma once

#include <string>

#include "kelm_session.h"

namespace e2e {

// The output of a shell command line (its standard error too).
std::string shell(const std::string& command);
// A text as one single-quoted shell word.
std::string shell_quote(const std::string& text);

class OdbcSetup {
public:
    // The SQLite data source "kelmtest" on test.db with the tables
    // cust(id, name, since) holding (1, 'ALPHA', '2012-11-15 00:00:00') and t(v).
    explicit OdbcSetup(bool trace = false);
    ~OdbcSetup();
    OdbcSetup(const OdbcSetup&) = delete;
    OdbcSetup& operator=(const OdbcSetup&) = delete;

    const std::string& dir() const { return dir_; }
    std::string db() const { return dir_ + "/test.db"; }
    std::string trace_file() const { return dir_ + "/trace.log"; }
    // ODBCSYSINI and ODBCINI for kelm, over the extra variables.
    Env env(const Env& extra = {}) const;
    // The sqlite3 tool's answer on the database.
    std::string sqlite(const std::string& sql) const;
    // Adds a data source section to odbc.ini.
    void add_source(const std::string& section);

private:
    std::string dir_;
    bool trace_;
    std::string sources_;
    void write_files() const;
};

// A PostgreSQL server of its own: initdb and pg_ctl as a throw-away account,
// data and socket in a temporary directory, no TCP listener, LATIN1, the
// superuser "kelm" with the scram password "secret", the database kelmtest.
class PgServer {
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    const std::string& socket_dir() const { return socket_; }
    int port() const { return 54329; }
    // psql's answer (unaligned, tuples only) as kelm.
    std::string psql(const std::string& sql) const;

private:
    std::string dir_, socket_, account_, bin_, why_;
    bool ok_ = false;
};

// Types the program lines into a fresh session with env, runs it and returns
// what RUN printed.
std::string run_program(const Env& env, const std::vector<std::string>& lines);

}  // namespace e2e
