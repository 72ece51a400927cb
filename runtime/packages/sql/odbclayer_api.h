// The driver manager's entry points as the ODBC layer binds them (the types of
// unixODBC's own declarations: pointer handles, 64-bit lengths).
#pragma once
#include <sql.h>
#include <sqlext.h>

using OdbcGetPrivateProfileString = int (*)(const char*, const char*, const char*, char*, int, const char*);

struct OdbcApi {
    decltype(&::SQLAllocEnv) AllocEnv = nullptr;
    decltype(&::SQLAllocConnect) AllocConnect = nullptr;
    decltype(&::SQLDriverConnect) DriverConnect = nullptr;
    decltype(&::SQLGetInfo) GetInfo = nullptr;
    decltype(&::SQLDisconnect) Disconnect = nullptr;
    decltype(&::SQLFreeConnect) FreeConnect = nullptr;
    decltype(&::SQLFreeEnv) FreeEnv = nullptr;
    decltype(&::SQLAllocStmt) AllocStmt = nullptr;
    decltype(&::SQLSetCursorName) SetCursorName = nullptr;
    decltype(&::SQLSetStmtOption) SetStmtOption = nullptr;
    decltype(&::SQLPrepare) Prepare = nullptr;
    decltype(&::SQLFreeStmt) FreeStmt = nullptr;
    decltype(&::SQLExecute) Execute = nullptr;
    decltype(&::SQLBindCol) BindCol = nullptr;
    decltype(&::SQLSetParam) SetParam = nullptr;
    decltype(&::SQLBindParameter) BindParameter = nullptr;
    decltype(&::SQLTransact) Transact = nullptr;
    decltype(&::SQLSetConnectOption) SetConnectOption = nullptr;
    decltype(&::SQLError) Error = nullptr;
    decltype(&::SQLGetStmtOption) GetStmtOption = nullptr;
    decltype(&::SQLFetch) Fetch = nullptr;
    decltype(&::SQLRowCount) RowCount = nullptr;
    decltype(&::SQLConnect) Connect = nullptr;
    decltype(&::SQLNumResultCols) NumResultCols = nullptr;   // optional
    OdbcGetPrivateProfileString GetPrivateProfileString = nullptr;
};
extern OdbcApi odbc_api;
