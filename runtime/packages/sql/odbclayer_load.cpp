// The ODBC layer's binding of the driver manager (odbclayer_api.h): the two
// unixODBC libraries loaded by soname and their entry points looked up, all or
// none. Calls the dynamic loader.
#include <dlfcn.h>

#include "odbclayer.h"
#include "odbclayer_api.h"

namespace {

struct LoadState {
    void* odbc = nullptr;
    void* odbcinst = nullptr;
    bool pending = false;   // loading asked for, not yet done: done at the first use
};
LoadState g;

template <typename F>
bool bind(void* library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(::dlsym(library, name));
    return slot != nullptr;
}

}  // namespace

OdbcApi odbc_api;

bool odbc_present() { return g.odbc && g.odbcinst; }

bool odbc_loaded() {
    if (odbc_present()) return true;
    if (!g.pending) return false;
    g.pending = false;
    return odbc_load_libraries();
}

void odbc_load_libraries_at_first_use() { g.pending = true; }

bool odbc_load_libraries() {
    if (odbc_present()) return true;
    g.odbc = ::dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
    OdbcApi& a = odbc_api;
    const bool first = g.odbc && bind(g.odbc, "SQLAllocEnv", a.AllocEnv) &&
                       bind(g.odbc, "SQLAllocConnect", a.AllocConnect) &&
                       bind(g.odbc, "SQLDriverConnect", a.DriverConnect) && bind(g.odbc, "SQLGetInfo", a.GetInfo) &&
                       bind(g.odbc, "SQLDisconnect", a.Disconnect) && bind(g.odbc, "SQLFreeConnect", a.FreeConnect) &&
                       bind(g.odbc, "SQLFreeEnv", a.FreeEnv) && bind(g.odbc, "SQLAllocStmt", a.AllocStmt) &&
                       bind(g.odbc, "SQLSetCursorName", a.SetCursorName) &&
                       bind(g.odbc, "SQLSetStmtOption", a.SetStmtOption) && bind(g.odbc, "SQLPrepare", a.Prepare) &&
                       bind(g.odbc, "SQLFreeStmt", a.FreeStmt) && bind(g.odbc, "SQLExecute", a.Execute) &&
                       bind(g.odbc, "SQLBindCol", a.BindCol) && bind(g.odbc, "SQLSetParam", a.SetParam) &&
                       bind(g.odbc, "SQLBindParameter", a.BindParameter) &&
                       bind(g.odbc, "SQLTransact", a.Transact) &&
                       bind(g.odbc, "SQLSetConnectOption", a.SetConnectOption) &&
                       bind(g.odbc, "SQLError", a.Error) && bind(g.odbc, "SQLGetStmtOption", a.GetStmtOption) &&
                       bind(g.odbc, "SQLFetch", a.Fetch) && bind(g.odbc, "SQLRowCount", a.RowCount) &&
                       bind(g.odbc, "SQLConnect", a.Connect);
    // Whether an executed statement left a result to close; without it every
    // executed statement counts as having one.
    if (first) bind(g.odbc, "SQLNumResultCols", a.NumResultCols);
    if (first) g.odbcinst = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!first || !g.odbcinst || !bind(g.odbcinst, "SQLGetPrivateProfileString", a.GetPrivateProfileString)) {
        odbc_free_libraries();
        return false;
    }
    return true;
}

void odbc_free_libraries() {
    if (g.odbcinst) ::dlclose(g.odbcinst);
    if (g.odbc) ::dlclose(g.odbc);
    g = LoadState{};
    odbc_api = OdbcApi{};
}
