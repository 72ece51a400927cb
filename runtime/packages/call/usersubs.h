// The fixed list of CALL-package initialisers run at start-up and the user hooks
// (shut-down, key, error text) in their delivered defaults.
#pragma once
#include <cstddef>

using CallPackageInit = void (*)();

struct CallPackageInitTable {
    const CallPackageInit* entries;    // 15 initialisers, then nullptr
    int count;                         // 16, the empty entry included
};

const CallPackageInitTable& usersubs_package_table();

// The packages of modules above this layer (the MEMORY report, the RENUM
// utilities, the query generator's SQL package, the ICOBOL foreign-file package) are started by initialisers their owners put in at start-up,
// before the table runs.
// The SQL packages (DMQ, ORACLE) sit in the layer above and are put in the same way.
enum UsersubsSlot : int {
    USERSUBS_SLOT_MEMORY = 0,
    USERSUBS_SLOT_RENUM = 2,
    USERSUBS_SLOT_ICOBOL = 3,
    USERSUBS_SLOT_SQL = 5,
    USERSUBS_SLOT_SORVEX = 7,
    USERSUBS_SLOT_DMQ = 10,
    USERSUBS_SLOT_ORACLE = 13,
    USERSUBS_SLOT_KZ = 14,
};
void usersubs_set_initialiser(UsersubsSlot slot, CallPackageInit init);
// Run by the shut-down hook (the KZ package's exit); null for none.
void usersubs_set_kz_exit(CallPackageInit exit);

void usersubs_shutdown_hook();
void usersubs_key_hook();
int usersubs_error_text_hook(int number, char* buf, size_t size);   // -1: standard text
int usersubs_pending();

// Names of the packages whose initialiser ran, in order (start-up checks, tests).
#include <string>
#include <vector>
const std::vector<std::string>& usersubs_started_packages();
void usersubs_clear_started();
