// The ODBC layer: the driver manager (unixODBC's libodbc.so.2 and
// libodbcinst.so.2) loaded at run time, 10 connection slots, 1024 prepared
// statements ("cursors") whose parameters and columns are bound from field
// layouts, and a stack of 10 driver errors. Its 22 exported functions are
// declared in kelm_odbc.h; this header adds what the DMQ package sets up.
// Values always travel bound to "?" markers, never spliced into a statement.
// Calls the converters (odbcconv.h) and the dynamic loader.
#pragma once
#include <string>

#include "kelm_odbc.h"

// Loads both libraries and binds every entry point: true when all are there;
// otherwise nothing stays loaded.
bool odbc_load_libraries();
void odbc_free_libraries();
// The libraries are loaded at the first call that needs them: a session that
// never uses SQL never maps them. odbc_loaded() does that load; odbc_present()
// only tells whether they are loaded.
void odbc_load_libraries_at_first_use();
bool odbc_loaded();
bool odbc_present();

// Settings pushed before each logon; the first two are never cleared.
void odbc_set_compat_mode();
void odbc_set_varchar_trim();
void odbc_set_login_timeout(int seconds);
bool odbc_compat_mode();

// Clears a copy of a secret (user and password texts) before it is freed.
void odbc_wipe(std::string& text);
