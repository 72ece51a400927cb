// The ODBC layer (odbclayer.h, kelm_odbc.h): connection slots, cursors with
// their bound parameter and column buffers, the error stack, and the 22
// exported functions. Every exported function checks its connection and cursor
// numbers; the current cursor (whose statement the error capture asks) is
// forgotten by connection-level operations and when its statement is freed.
// Calls the bound driver manager (odbclayer_api.h) and the converters.
#include "odbclayer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "odbcconv.h"
#include "odbclayer_api.h"

namespace {

constexpr int kErrorDepth = 10;
constexpr int kMessageMax = 255;
constexpr int kStateMax = 20;
constexpr int kDbmsNameMax = 200;
constexpr SQLUSMALLINT kLoginTimeoutOption = 103;
constexpr SQLUSMALLINT kAutocommitOption = 102;
constexpr SQLUSMALLINT kCompatDriverOption = 1001;
constexpr SQLUSMALLINT kLastRecnoOption = 1100;
constexpr SQLUSMALLINT kConcurrencyOption = 7;
constexpr SQLUSMALLINT kCursorTypeOption = 6;

struct ErrorEntry {
    SQLINTEGER code = 0;
    char message[kMessageMax + 1] = {};
    char state[kStateMax + 1] = {};
};

struct Slot {
    SQLHDBC handle = nullptr;
    int dbms_kind = 0;
    bool in_use = false;
};

// Where each field of a layout lies in a buffer.
struct Placing {
    std::vector<size_t> offset;
    std::vector<int> size;   // the bound buffer length
    size_t total = 0;
};

struct Cursor {
    int connection = 0;
    SQLHSTMT statement = nullptr;
    int state = 0;   // 0 free, 2 prepared, 1 executed with an open result
    std::string text;
    int parameter_count = 0, column_count = 0;
    unsigned char* parameter_layout = nullptr;
    unsigned char* column_layout = nullptr;
    Placing parameters, columns;
    std::vector<unsigned char> parameter_buffer, column_buffer;
    std::vector<SQLLEN> parameter_indicators, column_indicators;
};

struct LayerState {
    SQLHENV environment = nullptr;
    bool compat = false;
    bool trim_varchar = false;
    int login_timeout = 0;
    int current_connection = -1;
    int current_cursor = -1;
    Slot slots[KELM_ODBC_CONNECTIONS];
    std::vector<Cursor> cursors;   // sized at the first statement: a session without SQL keeps no table
    ErrorEntry errors[kErrorDepth];
    int errors_used = 0;   // entries that may hold an error
};
LayerState g;

OdbcTextRules text_rules() { return OdbcTextRules{g.compat, g.trim_varchar}; }

bool connection_ok(int c) { return c >= 0 && c < KELM_ODBC_CONNECTIONS; }
bool cursor_ok(int c) {
    return c >= 0 && c < static_cast<int>(g.cursors.size()) && g.cursors[static_cast<size_t>(c)].state != 0;
}
Cursor& cursor(int c) { return g.cursors[static_cast<size_t>(c)]; }

void clear_errors() {
    for (int i = 0; i < g.errors_used; ++i) g.errors[i] = ErrorEntry{};
    g.errors_used = 0;
}

// Connection-level work: the connection becomes current, no cursor.
void at_connection(int c) {
    g.current_connection = c;
    g.current_cursor = -1;
}
void at_cursor(int c) {
    g.current_cursor = c;
    g.current_connection = cursor(c).connection;
}

// Takes the first diagnostic of the failure just met onto the stack.
void push_error() {
    for (int i = kErrorDepth - 1; i > 0; --i) g.errors[i] = g.errors[i - 1];
    g.errors_used = std::min(g.errors_used + 1, kErrorDepth);
    ErrorEntry& e = g.errors[0];
    e = ErrorEntry{};
    SQLHDBC dbc = connection_ok(g.current_connection) ? g.slots[g.current_connection].handle : nullptr;
    SQLHSTMT stmt = g.current_cursor >= 0 ? cursor(g.current_cursor).statement : nullptr;
    SQLCHAR state[6] = {};
    SQLCHAR message[kMessageMax + 1] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN r = odbc_api.Error(g.environment, dbc, stmt, state, &e.code, message, kMessageMax, &length);
    if (r == SQL_NO_DATA) e.code = 0;
    if (r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO) {
        std::memcpy(e.state, state, sizeof state - 1);
        std::memcpy(e.message, message, kMessageMax);
    }
}

ErrorEntry pop_error() {
    ErrorEntry top = g.errors[0];
    for (int i = 0; i + 1 < g.errors_used; ++i) g.errors[i] = g.errors[i + 1];
    if (g.errors_used > 0) g.errors[--g.errors_used] = ErrorEntry{};
    return top;
}

bool succeeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// ---- Layouts ---------------------------------------------------------------------

bool character_column(const OdbcField& f) {
    return !(f.kind == ODBC_KIND_UNSIGNED || f.kind == ODBC_KIND_SIGNED);
}

// The column size of a field: what is bound as the parameter's size and buffer length.
int column_size(const OdbcField& f, bool parameter) {
    switch (f.kind) {
    case ODBC_KIND_MONEY: return ODBC_MONEY_TEXT;
    case ODBC_KIND_DATE:
    case ODBC_KIND_JDATE:
    case ODBC_KIND_DATE_TIME:
    case ODBC_KIND_XTIME: return ODBC_DATE_TEXT;
    case ODBC_KIND_BOOLEAN: return 1;
    case ODBC_KIND_UNSIGNED:
    case ODBC_KIND_SIGNED: return odbc_integer_form(f) ? 4 : 8;
    case ODBC_KIND_VARIABLE_TEXT: return parameter ? f.length + 1 : f.length;
    default: return f.length;
    }
}

// The room a field takes in a buffer (a little more than bound where the
// converter writes a terminating NUL).
int place_size(const OdbcField& f, bool parameter) {
    switch (f.kind) {
    case ODBC_KIND_MONEY: return ODBC_MONEY_TEXT + 1;
    case ODBC_KIND_DATE:
    case ODBC_KIND_JDATE:
    case ODBC_KIND_DATE_TIME:
    case ODBC_KIND_XTIME: return ODBC_MONEY_TEXT;
    case ODBC_KIND_BOOLEAN: return 2;
    case ODBC_KIND_UNSIGNED:
    case ODBC_KIND_SIGNED: return odbc_integer_form(f) ? 4 : 8;
    case ODBC_KIND_FIXED_TEXT: return parameter ? f.length : f.length + 1;
    default: return f.length + 1;
    }
}

// A layout of outside callers is checked: kinds 1-10, decimals 0-10, and the
// fixed lengths of numbers, dates and booleans.
bool layout_ok(const unsigned char* layout, int count) {
    if (count < 0 || (count > 0 && !layout)) return false;
    for (int i = 0; i < count; ++i) {
        const OdbcField f = odbc_field_at(layout, i);
        if (f.decimals > ODBC_DECIMALS_MAX) return false;
        switch (f.kind) {
        case ODBC_KIND_FIXED_TEXT:
        case ODBC_KIND_VARIABLE_TEXT: break;
        case ODBC_KIND_UNSIGNED:
        case ODBC_KIND_SIGNED:
        case ODBC_KIND_MONEY:
            if (f.length < 1 || f.length > 8) return false;
            break;
        case ODBC_KIND_DATE:
        case ODBC_KIND_JDATE:
            if (f.length != 4) return false;
            break;
        case ODBC_KIND_DATE_TIME:
        case ODBC_KIND_XTIME:
            if (f.length != 8) return false;
            break;
        case ODBC_KIND_BOOLEAN:
            if (f.length != 1) return false;
            break;
        default: return false;
        }
    }
    return true;
}

Placing place_layout(const unsigned char* layout, int count, bool parameter) {
    Placing p;
    for (int i = 0; i < count; ++i) {
        const OdbcField f = odbc_field_at(layout, i);
        const size_t room = static_cast<size_t>(place_size(f, parameter));
        if (!character_column(f)) p.total = (p.total + room - 1) / room * room;
        p.offset.push_back(p.total);
        p.size.push_back(column_size(f, parameter) + (!parameter && character_column(f) ? 1 : 0));
        p.total += room;
    }
    return p;
}

SQLSMALLINT c_type(const OdbcField& f) {
    if (character_column(f)) return SQL_C_CHAR;
    return odbc_integer_form(f) ? SQL_C_LONG : SQL_C_DOUBLE;
}

SQLSMALLINT sql_type(const OdbcField& f) {
    switch (f.kind) {
    case ODBC_KIND_UNSIGNED:
    case ODBC_KIND_SIGNED: return odbc_integer_form(f) ? SQL_INTEGER : SQL_DOUBLE;
    case ODBC_KIND_MONEY: return SQL_NUMERIC;
    case ODBC_KIND_VARIABLE_TEXT:
    case ODBC_KIND_BOOLEAN: return SQL_VARCHAR;
    default: return SQL_CHAR;
    }
}

// The indicator a parameter starts each execute with.
SQLLEN initial_indicator(const OdbcField& f) {
    if (f.kind == ODBC_KIND_MONEY || f.kind == ODBC_KIND_VARIABLE_TEXT) return SQL_NTS;
    return column_size(f, true);
}

void reset_parameters(Cursor& c) {
    for (int i = 0; i < c.parameter_count; ++i) {
        odbc_set_null_flag(c.parameter_layout, i, false);
        c.parameter_indicators[static_cast<size_t>(i)] = initial_indicator(odbc_field_at(c.parameter_layout, i));
    }
}

void bind_fields(Cursor& c) {
    for (int i = 0; i < c.parameter_count; ++i) {
        const OdbcField f = odbc_field_at(c.parameter_layout, i);
        const auto at = static_cast<size_t>(i);
        const SQLSMALLINT scale = f.kind == ODBC_KIND_MONEY ? f.decimals : 0;
        const SQLRETURN r = odbc_api.BindParameter(
            c.statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, c_type(f), sql_type(f),
            static_cast<SQLULEN>(column_size(f, true)), scale, c.parameter_buffer.data() + c.parameters.offset[at],
            c.parameters.size[at], &c.parameter_indicators[at]);
        if (!succeeded(r)) push_error();
    }
    reset_parameters(c);
    for (int i = 0; i < c.column_count; ++i) {
        const OdbcField f = odbc_field_at(c.column_layout, i);
        const auto at = static_cast<size_t>(i);
        const SQLRETURN r = odbc_api.BindCol(c.statement, static_cast<SQLUSMALLINT>(i + 1), c_type(f),
                                             c.column_buffer.data() + c.columns.offset[at], c.columns.size[at],
                                             &c.column_indicators[at]);
        if (!succeeded(r)) push_error();
    }
}

void free_cursor(int number) {
    Cursor& c = cursor(number);
    if (c.statement) odbc_api.FreeStmt(c.statement, SQL_DROP);
    if (g.current_cursor == number) g.current_cursor = -1;
    c = Cursor{};
}

int dbms_kind(const char* name) {
    static const struct {
        const char* name;
        int kind;
    } kinds[] = {{"ORODBC", 1}, {"Microsoft SQL Server", 2}, {"Adaptive Server Anywhere", 3},
                 {"Oracle8", 4}, {"Oracle", 4},              {"EnterpriseDB", 5}};
    for (const auto& k : kinds)
        if (std::strcmp(name, k.name) == 0) return k.kind;
    return 0;
}

int prepare(char* text, int np, unsigned char* playout, int nc, unsigned char* clayout, int connection,
            const char* name) {
    if (!odbc_loaded() || !connection_ok(connection) || !g.slots[connection].in_use) return -1;
    clear_errors();
    at_connection(connection);
    if (!text || !layout_ok(playout, np) || !layout_ok(clayout, nc)) return -1;
    int number = -1;
    if (g.cursors.empty()) g.cursors.resize(KELM_ODBC_CURSORS);
    for (int i = 0; i < KELM_ODBC_CURSORS; ++i)
        if (cursor(i).state == 0) {
            number = i;
            break;
        }
    if (number < 0) return -1;
    Cursor& c = cursor(number);
    c = Cursor{};
    c.connection = connection;
    c.parameter_count = np;
    c.column_count = nc;
    c.parameter_layout = playout;
    c.column_layout = clayout;
    c.parameters = place_layout(playout, np, true);
    c.columns = place_layout(clayout, nc, false);
    c.parameter_buffer.assign(c.parameters.total + 1, 0);
    c.column_buffer.assign(c.columns.total + 1, 0);
    c.parameter_indicators.assign(static_cast<size_t>(np), 0);
    c.column_indicators.assign(static_cast<size_t>(nc), 0);
    const Slot& slot = g.slots[connection];
    if (!succeeded(odbc_api.AllocStmt(slot.handle, &c.statement))) {
        push_error();
        c = Cursor{};
        return -1;
    }
    c.state = 2;
    at_cursor(number);
    auto fail = [&] {
        push_error();
        free_cursor(number);
        return -1;
    };
    if (slot.dbms_kind == 2) {
        std::string upper(text);
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const bool lock = upper.find("FOR UPDATE") != std::string::npos;
        const SQLRETURN r =
            odbc_api.SetStmtOption(c.statement, lock ? kConcurrencyOption : kCursorTypeOption,
                                   lock ? SQL_CONCUR_LOCK : SQL_CURSOR_DYNAMIC);
        if (r == SQL_SUCCESS_WITH_INFO) push_error();
        else if (r != SQL_SUCCESS) return fail();
    }
    if (name) {
        std::string n(name);
        while (!n.empty() && n.back() == ' ') n.pop_back();
        if (!succeeded(odbc_api.SetCursorName(c.statement, reinterpret_cast<SQLCHAR*>(n.data()), SQL_NTS)))
            return fail();
    }
    c.text = text;
    if (!succeeded(odbc_api.Prepare(c.statement, reinterpret_cast<SQLCHAR*>(c.text.data()), SQL_NTS))) return fail();
    bind_fields(c);
    return number;
}

// Ends a connection: its cursors deleted, disconnected (an open transaction is
// rolled back first where the driver refuses to disconnect inside one), freed.
int logoff(int connection) {
    Slot& slot = g.slots[connection];
    for (int i = 0; i < static_cast<int>(g.cursors.size()); ++i)
        if (cursor(i).state != 0 && cursor(i).connection == connection) free_cursor(i);
    at_connection(connection);
    int result = 0;
    if (!succeeded(odbc_api.Disconnect(slot.handle))) {
        odbc_api.Transact(nullptr, slot.handle, SQL_ROLLBACK);
        if (!succeeded(odbc_api.Disconnect(slot.handle))) {
            push_error();
            result = -1;
        }
    }
    if (!succeeded(odbc_api.FreeConnect(slot.handle))) {
        push_error();
        result = -1;
    }
    slot = Slot{};
    return result;
}

int transact(int connection, SQLUSMALLINT kind) {
    if (!odbc_loaded() || !connection_ok(connection)) return -1;
    clear_errors();
    at_connection(connection);
    Slot& slot = g.slots[connection];
    if (!slot.in_use) return -1;
    if (!succeeded(odbc_api.Transact(nullptr, slot.handle, kind))) {
        push_error();
        return -1;
    }
    if (!g.compat && odbc_api.SetConnectOption(slot.handle, kAutocommitOption, SQL_AUTOCOMMIT_ON) == SQL_ERROR) {
        push_error();
        return -1;
    }
    return 0;
}

// Copies at most limit bytes of text into a destination of length bytes,
// zeroed first, NUL-terminated.
void copy_out(char* destination, int length, const char* text, int limit) {
    if (!destination || length <= 0) return;
    std::memset(destination, 0, static_cast<size_t>(length));
    const size_t n = std::min({strnlen(text, static_cast<size_t>(limit)), static_cast<size_t>(length - 1)});
    std::memcpy(destination, text, n);
}

}  // namespace

void odbc_set_compat_mode() { g.compat = true; }
void odbc_set_varchar_trim() { g.trim_varchar = true; }
void odbc_set_login_timeout(int seconds) { g.login_timeout = seconds; }
bool odbc_compat_mode() { return g.compat; }

void odbc_wipe(std::string& text) {
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
}

extern "C" {

int ODBC_Logon(char* data_source, char* user, char* password) {
    return ODBC_Logon_ConnID(data_source, user, password, 0);
}

// The data source, user and password go to the driver manager as three
// arguments (an empty user or password as absent, so that the data source's own
// stand); the copy of the password is wiped after the logon.
int ODBC_Logon_ConnID(char* data_source, char* user, char* password, int connection) {
    if (!odbc_loaded() || !connection_ok(connection)) return -1;
    clear_errors();
    at_connection(connection);
    std::string uid = user ? user : "";
    std::string pwd = password ? password : "";
    struct Wipe {
        std::string& s;
        ~Wipe() { odbc_wipe(s); }
    } wipe_uid{uid}, wipe_pwd{pwd};
    if (!uid.empty() && pwd.empty()) {
        const size_t slash = uid.find('/');
        if (slash != std::string::npos) {
            pwd = uid.substr(slash + 1);
            std::fill(uid.begin() + static_cast<std::ptrdiff_t>(slash), uid.end(), '\0');
            uid.resize(slash);
        }
    }
    if (!g.environment) {
        for (Slot& s : g.slots) s = Slot{};
        for (Cursor& c : g.cursors) c = Cursor{};
        g.current_cursor = -1;
        if (!succeeded(odbc_api.AllocEnv(&g.environment))) {
            g.environment = nullptr;
            push_error();
            return -1;
        }
    }
    Slot& slot = g.slots[connection];
    if (slot.in_use) return 3;
    if (!succeeded(odbc_api.AllocConnect(g.environment, &slot.handle))) {
        slot.handle = nullptr;
        push_error();
        return -1;
    }
    if (g.login_timeout > 0)
        odbc_api.SetConnectOption(slot.handle, kLoginTimeoutOption, static_cast<SQLULEN>(g.login_timeout));
    std::string dsn = data_source ? data_source : "";
    auto text = [](std::string& s) { return s.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(s.data()); };
    auto size = [](const std::string& s) { return static_cast<SQLSMALLINT>(s.empty() ? 0 : SQL_NTS); };
    const SQLRETURN r = odbc_api.Connect(slot.handle, reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS, text(uid),
                                         size(uid), text(pwd), size(pwd));
    if (!succeeded(r)) {
        push_error();
        odbc_api.FreeConnect(slot.handle);
        slot = Slot{};
        return -1;
    }
    if (g.compat) {
        odbc_api.SetConnectOption(slot.handle, kAutocommitOption, SQL_AUTOCOMMIT_OFF);
        odbc_api.SetConnectOption(slot.handle, kCompatDriverOption, 1);
    }
    slot.in_use = true;
    SQLCHAR name[kDbmsNameMax + 1] = {};
    SQLSMALLINT length = 0;
    if (succeeded(odbc_api.GetInfo(slot.handle, SQL_DBMS_NAME, name, kDbmsNameMax, &length)))
        slot.dbms_kind = dbms_kind(reinterpret_cast<char*>(name));
    return 0;
}

int ODBC_Logoff(void) {
    if (!odbc_loaded()) return -1;
    clear_errors();
    bool any = false;
    for (int c = 0; c < KELM_ODBC_CONNECTIONS; ++c) {
        if (!g.slots[c].in_use) continue;
        any = true;
        const int r = ODBC_Logoff_ConnID(c);
        if (r != 0) return r;
    }
    return any ? 0 : -1;
}

int ODBC_Logoff_ConnID(int connection) {
    if (!odbc_loaded() || !connection_ok(connection)) return -1;
    clear_errors();
    at_connection(connection);
    if (!g.slots[connection].in_use) return 0;
    return logoff(connection);
}

int ODBC_Sql(char* statement, int np, unsigned char* playout, int nc, unsigned char* clayout) {
    return prepare(statement, np, playout, nc, clayout, 0, nullptr);
}

int ODBC_Sql_ConnID(char* statement, int np, unsigned char* playout, int nc, unsigned char* clayout,
                    int connection) {
    return prepare(statement, np, playout, nc, clayout, connection, nullptr);
}

int ODBC_Sql_Name(char* statement, int np, unsigned char* playout, int nc, unsigned char* clayout,
                  char* cursor_name) {
    return prepare(statement, np, playout, nc, clayout, 0, cursor_name ? cursor_name : "");
}

int ODBC_Exec(int number, unsigned char* record) {
    if (!odbc_loaded() || !cursor_ok(number)) return -1;
    clear_errors();
    at_cursor(number);
    Cursor& c = cursor(number);
    if (c.parameter_count > 0 && !record) return -1;
    const OdbcTextRules rules = text_rules();
    size_t at = 0;
    for (int i = 0; i < c.parameter_count; ++i) {
        const OdbcField f = odbc_field_at(c.parameter_layout, i);
        unsigned char* place = c.parameter_buffer.data() + c.parameters.offset[static_cast<size_t>(i)];
        odbcconv_to_parameter(f, record + at, place, rules);
        SQLLEN& indicator = c.parameter_indicators[static_cast<size_t>(i)];
        if (f.kind == ODBC_KIND_FIXED_TEXT) {
            // Trailing NULs are not sent (a database may refuse NUL in text).
            SQLLEN n = f.length;
            while (n > 0 && place[n - 1] == 0) --n;
            indicator = n;
        }
        if (f.null_flag) indicator = SQL_NULL_DATA;
        at += f.length;
    }
    int result = 0;
    if (c.state != 2) {
        if (!succeeded(odbc_api.FreeStmt(c.statement, SQL_CLOSE))) {
            push_error();
            result = -3;
        }
        c.state = 2;
    }
    if (result == 0) {
        const SQLRETURN r = odbc_api.Execute(c.statement);
        // A statement that made no result set leaves nothing to close before
        // the next execute (closing would make a driver prepare it again).
        if (succeeded(r)) {
            SQLSMALLINT columns = 1;
            if (odbc_api.NumResultCols && !succeeded(odbc_api.NumResultCols(c.statement, &columns))) columns = 1;
            c.state = columns > 0 ? 1 : 2;
        } else {
            push_error();
            result = r;
        }
    }
    reset_parameters(c);
    return result;
}

int ODBC_Fetch(int number, unsigned char* record) {
    if (!odbc_loaded() || !cursor_ok(number)) return -1;
    clear_errors();
    at_cursor(number);
    Cursor& c = cursor(number);
    if (c.column_count > 0 && !record) return -1;
    const SQLRETURN r = odbc_api.Fetch(c.statement);
    if (r == SQL_NO_DATA) {
        push_error();
        odbc_api.FreeStmt(c.statement, SQL_CLOSE);
        c.state = 2;
        return -1;
    }
    if (!succeeded(r)) {
        push_error();
        return -2;
    }
    if (r == SQL_SUCCESS_WITH_INFO) push_error();
    const OdbcTextRules rules = text_rules();
    size_t at = 0;
    for (int i = 0; i < c.column_count; ++i) {
        const OdbcField f = odbc_field_at(c.column_layout, i);
        const auto k = static_cast<size_t>(i);
        unsigned char* place = c.column_buffer.data() + c.columns.offset[k];
        if (character_column(f)) place[c.columns.size[k] - 1] = 0;
        const SQLLEN indicator = c.column_indicators[k];
        odbc_set_null_flag(c.column_layout, i, indicator == SQL_NULL_DATA);
        odbcconv_from_column(f, place, indicator == SQL_NULL_DATA ? -1 : indicator == SQL_NO_TOTAL ? f.length : indicator,
                             record + at, rules);
        at += f.length;
    }
    return r == SQL_SUCCESS ? 0 : 1;
}

int ODBC_DeleteCursor(int number) {
    if (!odbc_loaded() || !cursor_ok(number)) return -1;
    clear_errors();
    free_cursor(number);
    return 0;
}

int ODBC_RowCount(int number, int* count) {
    if (!odbc_loaded() || !cursor_ok(number) || !count) return -1;
    at_cursor(number);
    SQLLEN n = 0;
    if (!succeeded(odbc_api.RowCount(cursor(number).statement, &n))) {
        push_error();
        return -1;
    }
    *count = static_cast<int>(std::clamp<SQLLEN>(n, INT32_MIN, INT32_MAX));
    return 0;
}

int ODBC_SetNull(int number, int parameter) {
    if (!cursor_ok(number)) return -1;
    Cursor& c = cursor(number);
    if (parameter < 1 || parameter > c.parameter_count) return -1;
    odbc_set_null_flag(c.parameter_layout, parameter - 1, true);
    return 0;
}

int ODBC_CheckNull(int number, int column) {
    if (!cursor_ok(number)) return -1;
    Cursor& c = cursor(number);
    if (column < 1 || column > c.column_count) return -1;
    return odbc_field_at(c.column_layout, column - 1).null_flag ? 1 : 0;
}

int ODBC_LastRecno(int number, int* record_number) {
    if (!odbc_loaded() || !cursor_ok(number) || !record_number) return -1;
    clear_errors();
    at_cursor(number);
    SQLLEN value = 0;
    if (!succeeded(odbc_api.GetStmtOption(cursor(number).statement, kLastRecnoOption, &value))) {
        push_error();
        return -1;
    }
    *record_number = static_cast<int>(value);
    return 0;
}

char* ODBC_ErrorMessage(char* destination, int length, int* code) {
    if (!destination || length <= 0) return destination;
    if (!odbc_loaded()) {
        copy_out(destination, length, "ODBC not setup", length);
        return destination;
    }
    const ErrorEntry e = pop_error();
    const std::string text = std::string(e.state) + ":" + e.message;
    copy_out(destination, length, text.c_str(), static_cast<int>(text.size()));
    if (code) *code = e.code;
    return destination;
}

int ODBC_Errors(char* message, int message_length, char* state, int state_length, int* code) {
    if (!odbc_loaded()) return -1;
    const ErrorEntry e = pop_error();
    copy_out(message, message_length, e.message, kMessageMax);
    copy_out(state, state_length, e.state, kStateMax);
    if (code) *code = e.code;
    return 0;
}

int ODBC_Commit(void) { return ODBC_Commit_ConnID(0); }
int ODBC_Rollback(void) { return ODBC_Rollback_ConnID(0); }
int ODBC_Trbegin(void) { return ODBC_Trbegin_ConnID(0); }
int ODBC_Commit_ConnID(int connection) { return transact(connection, SQL_COMMIT); }
int ODBC_Rollback_ConnID(int connection) { return transact(connection, SQL_ROLLBACK); }

int ODBC_Trbegin_ConnID(int connection) {
    if (!odbc_loaded() || !connection_ok(connection)) return -1;
    clear_errors();
    at_connection(connection);
    Slot& slot = g.slots[connection];
    if (!slot.in_use) return -1;
    if (odbc_api.SetConnectOption(slot.handle, kAutocommitOption, SQL_AUTOCOMMIT_OFF) == SQL_ERROR) {
        push_error();
        return -1;
    }
    return 0;
}

}  // extern "C"
