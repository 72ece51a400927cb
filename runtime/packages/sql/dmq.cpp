// The DMQ and ORACLE packages (dmq.h): registration, the cursor and connection
// name tables, and the functions with their status rules. A default LOGON
// empties both tables as a default LOGOFF does, so that an old cursor name can
// never run a statement prepared later on the same ODBC cursor. Calls the ODBC
// layer, the argument interface, the settings and the engine's interrupt keys.
#include "dmq.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "odbclayer.h"
#include "ucallnew.h"
#include "uescop.h"
#include "ugenv_ov.h"
#include "ustma.h"

namespace {

const char* const kNames[] = {"LOGON",  "LOGOFF",  "SQL",     "EXEC",      "FETCH",  "DELCUR",    "COMMIT",
                              "ROLLBACK", "ERRMSG", "SERIAL", "DMQCLEAR",  "USE",    "SELECT",    "INSERT",
                              "UPDATE", "_DELETE", "RELEASE", "SQLCA",     "TRBEGIN", "DMQDELETE", "SQLERR",
                              "SETNULL", "CHECKNULL", "RECNO", "GETCURSORS"};
constexpr int kFunctionCount = sizeof kNames / sizeof kNames[0];
static_assert(kFunctionCount == 25);

enum DmqFunction : int {
    F_LOGON, F_LOGOFF, F_SQL, F_EXEC, F_FETCH, F_DELCUR, F_COMMIT, F_ROLLBACK, F_ERRMSG, F_SERIAL, F_DMQCLEAR,
    F_USE, F_SELECT, F_INSERT, F_UPDATE, F_DELETE, F_RELEASE, F_SQLCA, F_TRBEGIN, F_DMQDELETE, F_SQLERR,
    F_SETNULL, F_CHECKNULL, F_RECNO, F_GETCURSORS,
};

// ORACLE's numbers: the DMQ function each stands for (-1 no effect).
constexpr int kOracle[] = {F_LOGON, F_SQL,     F_EXEC,    F_FETCH, F_DELCUR, F_LOGOFF,
                           -1,      -1,        F_TRBEGIN, F_COMMIT, F_ROLLBACK, F_ERRMSG};

constexpr int kNameBytes = 20;
constexpr int kNameMax = kNameBytes - 1;
constexpr int kErrorTextBytes = 278;
constexpr int kMessageBbtrace = 9839;
constexpr int kKeyOff = 255;

struct DmqCursor {
    std::string name;   // upper case, at most 19 characters
    int odbc = -1;
    int connection = -1;   // -1 the default connection
    bool in_use = false;
    int parameter_length = 0, result_length = 0;
    int parameter_count = 0, result_count = 0;
    std::vector<unsigned char> parameters, results;   // field descriptors, owned here
};

struct DmqName {
    std::string name;
    bool in_use = false;
};

struct DmqState {
    bool compat = false;
    bool trim = false;
    int interrupt_mode = 0;
    int login_timeout = 0;
    bool blank_fill = true;
    std::vector<DmqCursor> cursors;   // sized at the first cursor: a session without SQL keeps no table
    DmqName names[KELM_ODBC_CONNECTIONS];
    std::string error_text;   // compatibility mode: the text kept for ERRMSG
};
DmqState g;

bool first_yes(const char* v) { return v && (v[0] == 'Y' || v[0] == 'y'); }

int count() { return uCALLnew_arg_count(); }
bool is_string(int i) { return count() >= i && uCALLnew_is_string_type(uCALLnew_arg_type(i)); }

// Argument i as a name of the package: upper case, at most 19 characters.
std::string name_arg(int i) {
    std::string s = uCALLnew_arg_text(i);
    if (const size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    if (s.size() > kNameMax) s.resize(kNameMax);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The status goes to argument i when it is not 0 or the call gives it; writing
// it to a missing argument is the argument interface's error.
void put_status(int i, int status) {
    if (status != 0 || count() >= i) uCALLnew_set_number(i, status);
}

void max_args(int n) {
    if (count() > n) uCALLnew_too_few_arguments();
}

// Compatibility mode: a failure becomes the native code of the top ODBC error,
// whose text is kept for ERRMSG. A failure without a native code (the driver
// manager's own errors, or none on the stack) keeps its status: 0 would read
// as success.
int compat_native(int status) {
    if (!g.compat) return status;
    char text[kErrorTextBytes] = {};
    int code = 0;
    ODBC_ErrorMessage(text, kErrorTextBytes, &code);
    g.error_text = text;
    return code != 0 ? code : status;
}
int compat_status(int status) { return status == -1 ? compat_native(status) : status; }

int find_cursor(const std::string& name) {
    for (int i = 0; i < static_cast<int>(g.cursors.size()); ++i)
        if (g.cursors[static_cast<size_t>(i)].in_use && g.cursors[static_cast<size_t>(i)].name == name) return i;
    return -1;
}

int find_connection(const std::string& name) {
    for (int i = 0; i < KELM_ODBC_CONNECTIONS; ++i)
        if (g.names[i].in_use && g.names[i].name == name) return i;
    return -1;
}

void empty_tables() {
    for (DmqCursor& c : g.cursors) c = DmqCursor{};
    for (DmqName& n : g.names) n = DmqName{};
}

void push_settings() {
    if (g.compat) odbc_set_compat_mode();
    if (g.trim) odbc_set_varchar_trim();
    if (g.login_timeout > 0) odbc_set_login_timeout(g.login_timeout);
}

// ---- Functions ----------------------------------------------------------------------

void logon() {
    uCALLnew_check_args("exxx");
    max_args(5);
    if (count() == 5) uCALLnew_check_args("exxxxn");
    std::string dsn = uCALLnew_arg_text(1), user = uCALLnew_arg_text(2), password = uCALLnew_arg_text(3);
    push_settings();
    const bool named = count() == 5 || (count() == 4 && is_string(4));
    if (!named) {
        ODBC_Logoff();
        empty_tables();
        const int status = compat_status(ODBC_Logon(dsn.data(), user.data(), password.data()));
        // The user text may hold "user/password".
        odbc_wipe(user);
        odbc_wipe(password);
        put_status(4, status);
    } else {
        const std::string name = name_arg(4);
        int status = 0;
        if (find_connection(name) >= 0) {
            status = 3;
        } else {
            int slot = -1;
            for (int i = 0; i < KELM_ODBC_CONNECTIONS && slot < 0; ++i)
                if (!g.names[i].in_use) slot = i;
            if (slot < 0) {
                status = 4;
            } else {
                status = compat_status(ODBC_Logon_ConnID(dsn.data(), user.data(), password.data(), slot));
                if (status == 0) g.names[slot] = DmqName{name, true};
            }
        }
        // The user text may hold "user/password".
        odbc_wipe(user);
        odbc_wipe(password);
        if (count() == 5) uCALLnew_set_number(5, status);
    }
    if (g.interrupt_mode == 2) uESCOP_install_sigint();
}

// LOGOFF, COMMIT, ROLLBACK and TRBEGIN: default, or named by a string argument.
void connection_call(int function) {
    max_args(2);
    if (count() == 2) uCALLnew_check_args("exn");
    const bool named = count() == 2 || is_string(1);
    int status;
    if (!named) {
        switch (function) {
        case F_LOGOFF:
            status = ODBC_Logoff();
            empty_tables();
            break;
        case F_COMMIT: status = ODBC_Commit(); break;
        case F_ROLLBACK: status = ODBC_Rollback(); break;
        default: status = ODBC_Trbegin(); break;
        }
    } else {
        const int slot = find_connection(name_arg(1));
        if (slot < 0) {
            status = 2;
        } else {
            switch (function) {
            case F_LOGOFF:
                status = ODBC_Logoff_ConnID(slot);
                for (DmqCursor& c : g.cursors)
                    if (c.in_use && c.connection == slot) c = DmqCursor{};
                g.names[slot] = DmqName{};
                break;
            case F_COMMIT: status = ODBC_Commit_ConnID(slot); break;
            case F_ROLLBACK: status = ODBC_Rollback_ConnID(slot); break;
            default: status = ODBC_Trbegin_ConnID(slot); break;
            }
        }
    }
    if (function != F_TRBEGIN) status = compat_status(status);
    if (!named && count() == 1) uCALLnew_set_number(1, status);
    if (named && count() == 2) uCALLnew_set_number(2, status);
}

void sql() {
    uCALLnew_check_args("exxxx");
    max_args(6);
    if (count() == 6) uCALLnew_check_args("exxxxxn");
    const bool named = count() == 6 || (count() == 5 && is_string(5));
    const int status_at = named ? 6 : 5;
    auto finish = [&](int status) { put_status(status_at, status); };
    int slot = -1;
    if (named) {
        slot = find_connection(name_arg(5));
        if (slot < 0) return finish(6);
    }
    const std::string name = name_arg(1);
    if (find_cursor(name) >= 0) return finish(2);
    int entry = -1;
    if (g.cursors.empty()) g.cursors.resize(KELM_ODBC_CURSORS);
    for (int i = 0; i < KELM_ODBC_CURSORS && entry < 0; ++i)
        if (!g.cursors[static_cast<size_t>(i)].in_use) entry = i;
    if (entry < 0) return finish(5);
    DmqCursor c;
    if (!DMQ_parse_layout(uCALLnew_arg_text(3), g.compat, g.blank_fill, c.results, c.result_count, c.result_length))
        return finish(3);
    if (!DMQ_parse_layout(uCALLnew_arg_text(4), g.compat, g.blank_fill, c.parameters, c.parameter_count,
                          c.parameter_length))
        return finish(4);
    std::string statement = uCALLnew_arg_text(2);
    if (const size_t nul = statement.find('\0'); nul != std::string::npos) statement.resize(nul);
    if (g.compat) statement = DMQ_number_markers(statement);
    DmqCursor& e = g.cursors[static_cast<size_t>(entry)];
    e = std::move(c);
    unsigned char* p = e.parameters.empty() ? nullptr : e.parameters.data();
    unsigned char* r = e.results.empty() ? nullptr : e.results.data();
    const int odbc = slot < 0 ? ODBC_Sql(statement.data(), e.parameter_count, p, e.result_count, r)
                              : ODBC_Sql_ConnID(statement.data(), e.parameter_count, p, e.result_count, r, slot);
    if (odbc < 0) {
        e = DmqCursor{};
        return finish(compat_status(odbc));
    }
    e.odbc = odbc;
    e.connection = slot;
    e.name = name;
    e.in_use = true;
    finish(0);
}

void exec() {
    uCALLnew_check_args("exx");
    max_args(4);
    const int entry = find_cursor(name_arg(1));
    if (entry < 0) return uCALLnew_set_number(3, 1);
    DmqCursor& c = g.cursors[static_cast<size_t>(entry)];
    std::string record = uCALLnew_arg_text(2);
    if (static_cast<int>(record.size()) < c.parameter_length) return uCALLnew_set_number(3, 2);
    const int key = uSTMA_interrupt_key(), brk = uSTMA_break_key();
    if (g.interrupt_mode == 1) {
        uSTMA_set_interrupt_key(kKeyOff);
        uSTMA_set_break_key(kKeyOff);
    }
    const int result = ODBC_Exec(c.odbc, reinterpret_cast<unsigned char*>(record.data()));
    if (g.interrupt_mode == 1) {
        uSTMA_set_interrupt_key(key);
        uSTMA_set_break_key(brk);
    }
    if (result != 0 || count() >= 3) uCALLnew_set_number(3, result != 0 ? compat_native(result) : 0);
    if (result == 0 && count() >= 4) {
        int rows = 0;
        if (ODBC_RowCount(c.odbc, &rows) != 0) rows = compat_status(-1);
        uCALLnew_set_number(4, rows);
    }
}

void fetch() {
    uCALLnew_check_args("exs");
    max_args(3);
    const int entry = find_cursor(name_arg(1));
    if (entry < 0) return uCALLnew_set_number(3, 1);
    DmqCursor& c = g.cursors[static_cast<size_t>(entry)];
    if (uCALLnew_arg_string_var(2) < c.result_length) return uCALLnew_set_number(3, 2);
    std::vector<unsigned char> row(static_cast<size_t>(c.result_length) + 1, 0);
    const int result = ODBC_Fetch(c.odbc, row.data());
    if (result == 0 || result == 1) uCALLnew_write_string(2, row.data(), c.result_length);
    const int status = result == 0 ? 0 : result == 1 ? 3 : result == -2 ? compat_native(result) : result;
    if (count() >= 3) uCALLnew_set_number(3, status);
}

void delcur() {
    max_args(2);
    const int entry = find_cursor(name_arg(1));
    if (entry < 0) {
        if (g.compat) {
            if (count() >= 2) uCALLnew_set_number(2, 0);
        } else {
            uCALLnew_set_number(2, 1);
        }
        return;
    }
    DmqCursor& c = g.cursors[static_cast<size_t>(entry)];
    const int status = compat_status(ODBC_DeleteCursor(c.odbc));
    c = DmqCursor{};
    put_status(2, status);
}

void errmsg() {
    uCALLnew_check_args("es");
    max_args(1);
    if (g.compat) {
        uCALLnew_write_string(1, g.error_text.data(), static_cast<int32_t>(g.error_text.size()));
        return;
    }
    char text[kErrorTextBytes] = {};
    int code = 0;
    ODBC_ErrorMessage(text, kErrorTextBytes, &code);
    uCALLnew_write_string(1, text, static_cast<int32_t>(std::strlen(text)));
}

void sqlerr() {
    uCALLnew_check_args("ens");
    max_args(4);
    if (count() == 4) uCALLnew_check_args("enssn");
    const bool state_given = is_string(3);
    const int status_at = state_given ? 4 : 3;
    if (!odbc_loaded()) return put_status(status_at, -1);
    const int message_room = uCALLnew_arg_string_var(2);
    std::vector<char> message(static_cast<size_t>(message_room) + 1, 0), state(kNameBytes + 1, 0);
    int code = 0;
    ODBC_Errors(message.data(), message_room + 1, state.data(), static_cast<int>(state.size()), &code);
    uCALLnew_write_string(2, message.data(), static_cast<int32_t>(std::strlen(message.data())));
    if (state_given) uCALLnew_write_string(3, state.data(), static_cast<int32_t>(std::strlen(state.data())));
    uCALLnew_set_number(1, code);
    if (count() >= status_at) uCALLnew_set_number(status_at, 0);
}

void setnull() {
    uCALLnew_check_args("exe");
    max_args(3);
    const int entry = find_cursor(name_arg(1));
    if (entry < 0) return uCALLnew_set_number(3, 2);
    const int32_t n = uCALLnew_arg_int32(2, -1);
    if (ODBC_SetNull(g.cursors[static_cast<size_t>(entry)].odbc, n) != 0) return uCALLnew_set_number(3, 3);
    if (count() >= 3) uCALLnew_set_number(3, 0);
}

void checknull() {
    uCALLnew_check_args("exen");
    max_args(4);
    const int entry = find_cursor(name_arg(1));
    if (entry < 0) return uCALLnew_set_number(4, 2);
    const DmqCursor& c = g.cursors[static_cast<size_t>(entry)];
    const int32_t n = uCALLnew_arg_int32(2, -1);
    if (n < 1 || n > c.result_count) return uCALLnew_set_number(4, 3);
    uCALLnew_set_number(3, ODBC_CheckNull(c.odbc, n));
    if (count() >= 4) uCALLnew_set_number(4, 0);
}

void recno() {
    uCALLnew_check_args("exn");
    max_args(3);
    const int entry = find_cursor(name_arg(1));
    if (entry < 0) return uCALLnew_set_number(3, 2);
    int number = 0;
    if (ODBC_LastRecno(g.cursors[static_cast<size_t>(entry)].odbc, &number) != 0) return uCALLnew_set_number(3, -1);
    uCALLnew_set_number(2, number);
    if (count() >= 3) uCALLnew_set_number(3, 0);
}

void getcursors() {
    uCALLnew_check_args("es");
    max_args(2);
    const int room = uCALLnew_arg_string_var(1);
    std::string list;
    int status = 0;
    for (const DmqCursor& c : g.cursors) {
        if (!c.in_use) continue;
        if (static_cast<int>(list.size()) + kNameBytes > room) {
            status = 2;
            break;
        }
        std::string entry = c.name;
        entry.resize(kNameBytes, '\0');
        list += entry;
    }
    std::memset(uCALLnew_arg_string(1), 0, static_cast<size_t>(room));
    uCALLnew_write_string(1, list.data(), static_cast<int32_t>(list.size()));
    put_status(2, status);
}

void no_effect(int function) {
    switch (function) {
    case F_DMQCLEAR: max_args(0); return;
    case F_USE:
        uCALLnew_check_args(count() >= 2 ? "exx" : "ex");
        max_args(3);
        if (count() >= 3) uCALLnew_set_number(3, 0);
        return;
    case F_RELEASE:
        max_args(1);
        if (count() >= 1) uCALLnew_arg_text(1);
        return;
    case F_SQLCA:
        uCALLnew_check_args("es");
        max_args(1);
        uCALLnew_write_string(1, "", 0);
        return;
    default:   // SELECT, INSERT, UPDATE, _DELETE, DMQDELETE
        uCALLnew_check_args("ex");
        max_args(2);
        uCALLnew_set_number(2, 0);
        return;
    }
}

void run(int function) {
    switch (function) {
    case F_LOGON: return logon();
    case F_LOGOFF:
    case F_COMMIT:
    case F_ROLLBACK:
    case F_TRBEGIN: return connection_call(function);
    case F_SQL: return sql();
    case F_EXEC: return exec();
    case F_FETCH: return fetch();
    case F_DELCUR: return delcur();
    case F_ERRMSG: return errmsg();
    case F_SQLERR: return sqlerr();
    case F_SETNULL: return setnull();
    case F_CHECKNULL: return checknull();
    case F_RECNO: return recno();
    case F_GETCURSORS: return getcursors();
    default: return no_effect(function);
    }
}

void dmq_dispatch() {
    const int32_t function = uCALLnew_function_code();
    if (function < 0 || function >= kFunctionCount || function == F_SERIAL) {
        uCALLnew_trace_message(kMessageBbtrace);
        uCALLnew_bad_function();
    }
    run(function);
}

void oracle_dispatch() {
    const int32_t number = uCALLnew_function_code();
    if (number < 0 || number >= static_cast<int32_t>(sizeof kOracle / sizeof kOracle[0])) return;
    if (kOracle[number] >= 0) run(kOracle[number]);
}

}  // namespace

void DMQ_init() {
    const char* no_odbc = uGENV_ov_getenv("KELMNTNOODBC");
    if (!(no_odbc && *no_odbc && !first_yes(no_odbc))) odbc_load_libraries_at_first_use();
    if (uCALLnew_register_package("DMQ", dmq_dispatch, kFunctionCount, kNames) != 0)
        uCALLnew_init_failure("The DMQ package cannot be registered");
    empty_tables();
    g.error_text.clear();
    g.compat = first_yes(uGENV_ov_getenv("DMQTOODBC"));
    g.trim = first_yes(uGENV_ov_getenv("TRUNCATEVARCHAR"));
    const char* ikey = uGENV_ov_getenv("BBIKEYDMQ");
    g.interrupt_mode = ikey && ikey[0] == 'N' ? 1 : ikey && ikey[0] == 'X' ? 2 : 0;
    const char* timeout = uGENV_ov_getenv("BBLOGONTIMEOUT");
    const int seconds = timeout ? std::atoi(timeout) : 0;
    g.login_timeout = seconds > 0 ? seconds : 0;
}

void ORACLE_init() {
    if (uCALLnew_register_package("ORACLE", oracle_dispatch, 0, nullptr) != 0)
        uCALLnew_init_failure("The ORACLE package cannot be registered");
}

void DMQ_logoff_all() {
    if (!g.compat && odbc_present()) ODBC_Logoff();
}

void DMQ_set_blank_fill(int mode) { g.blank_fill = mode != 0; }
int DMQ_blank_fill() { return g.blank_fill ? 1 : 0; }
