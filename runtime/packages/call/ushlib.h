// uSHLIB: the shared program libraries. For now only the entry-name lookup that
// the CALL-name search asks first; the package (SHARE, ENTRY, INSTALL ...) and
// its library area build on it.
#pragma once

// The CALL id of a loaded module's entry of that name (8192 + module x 128 +
// entry), or -1: no library area exists yet, so no name is an entry.
int uSHLIB_entry_id(const char* name);
// 1 while a shared-library call is active, else 0 (no library can be called yet).
int uSHLIB_in_call();
