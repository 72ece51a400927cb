// The SQL tests' outside world (sql_odbc.h).
#include "sql_odbc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "pty_session.h"
#include "test_files.h"

namespace e2e {

std::string shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

std::string shell_quote(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

namespace {

// The installed driver's library, found through its package's file list.
std::string driver(const std::string& package, const std::string& file) {
    std::string out = shell("dpkg -L " + package + " | grep '/" + file + "$' | head -1");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

OdbcSetup::OdbcSetup(bool trace) : dir_(make_temp_dir("kelm-sql")), trace_(trace) {
    add_source("[kelmtest]\nDriver=SQLite3\nDatabase=" + db() + "\n");
    sqlite("CREATE TABLE cust(id INTEGER, name CHAR(10), since TEXT);"
           "INSERT INTO cust VALUES(1,'ALPHA','2012-11-15 00:00:00');"
           "CREATE TABLE t(v);");
}

OdbcSetup::~OdbcSetup() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void OdbcSetup::add_source(const std::string& section) {
    sources_ += section;
    write_files();
}

void OdbcSetup::write_files() const {
    std::string inst;
    if (trace_) inst += "[ODBC]\nTrace=Yes\nTraceFile=" + trace_file() + "\n";
    inst += "[SQLite3]\nDriver=" + driver("libsqliteodbc", "libsqlite3odbc.so") + "\n";
    inst += "[PG]\nDriver=" + driver("odbc-postgresql", "psqlodbca.so") + "\n";
    write_file(dir_ + "/odbcinst.ini", inst);
    write_file(dir_ + "/odbc.ini", sources_);
}

Env OdbcSetup::env(const Env& extra) const {
    Env e{{"ODBCSYSINI", dir_}, {"ODBCINI", dir_ + "/odbc.ini"}};
    for (const auto& [k, v] : extra) e[k] = v;
    return e;
}

std::string OdbcSetup::sqlite(const std::string& sql) const {
    return shell("sqlite3 " + shell_quote(db()) + " " + shell_quote(sql));
}

PgServer::PgServer() {
    bin_ = shell("ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1");
    while (!bin_.empty() && bin_.back() == '\n') bin_.pop_back();
    if (::geteuid() != 0) {
        why_ = "not root: no throw-away account for the server";
        return;
    }
    dir_ = make_temp_dir("kelm-pg");
    ::chmod(dir_.c_str(), 0711);
    socket_ = dir_ + "/sock";
    account_ = "kelmpg" + std::to_string(::getpid());
    const std::string data = dir_ + "/data", pw = dir_ + "/pw";
    std::string out = shell("useradd --system --no-create-home --shell /usr/sbin/nologin " + account_);
    if (shell("id -u " + account_ + " >/dev/null && echo yes").find("yes") == std::string::npos) {
        why_ = "useradd: " + out;
        account_.clear();
        return;
    }
    write_file(pw, "secret\n");
    shell("mkdir -p " + socket_ + " && chown " + account_ + " " + socket_ + " " + pw + " " + dir_);
    const std::string as = "runuser -u " + account_ + " -- ";
    out = shell(as + bin_ + "/initdb -D " + data + " -U kelm -A scram-sha-256 --pwfile=" + pw +
                " -E LATIN1 --locale=C");
    std::filesystem::remove(pw);
    out += shell(as + bin_ + "/pg_ctl -D " + data + " -l " + dir_ + "/server.log -w -o \"-k " + socket_ +
                 " -p 54329 -c listen_addresses=''\" start");
    out += shell("PGPASSWORD=secret " + bin_ + "/createdb -h " + socket_ + " -p 54329 -U kelm kelmtest");
    ok_ = psql("SELECT 1").find('1') != std::string::npos;
    if (!ok_) why_ = out;
}

PgServer::~PgServer() {
    if (!dir_.empty() && !account_.empty())
        shell("runuser -u " + account_ + " -- " + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop");
    if (!account_.empty()) shell("userdel " + account_);
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string PgServer::psql(const std::string& sql) const {
    return shell("PGPASSWORD=secret " + bin_ + "/psql -X -q -A -t -h " + socket_ + " -p 54329 -U kelm kelmtest -c " +
                 shell_quote(sql));
}

std::string run_program(const Env& env, const std::vector<std::string>& lines) {
    Kelm k(env);
    if (!k.ready()) return "no prompt: " + k.s().screen_text();
    k.lines(lines);
    return k.line("RUN");
}

}  // namespace e2e
