// The start-up package table (fifteen initialisers in their fixed order, then an
// empty entry) and the user hooks in their delivered defaults. The packages
// themselves are built elsewhere; an initialiser whose package is not built yet
// records its start and registers nothing.
#include "usersubs.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fp_pkg.h"
#include "ubuiltin.h"
#include "ucall_pkg.h"
#include "ucallnew.h"
#include "ushlib.h"
#include "userdll.h"
#include "usock_pkg.h"
#include "win_call.h"
#include "wpedit_call.h"

namespace {

struct UsersubsState {
    int pending = 0;
    std::vector<std::string> started;
    CallPackageInit memory = nullptr;   // put in by the packages' owners
    CallPackageInit renum = nullptr;
    CallPackageInit sql = nullptr;
    CallPackageInit dmq = nullptr;
    CallPackageInit oracle = nullptr;
    CallPackageInit sorvex = nullptr;
    CallPackageInit icobol = nullptr;
    CallPackageInit kz = nullptr;
    CallPackageInit kz_exit = nullptr;
};
UsersubsState g;

void started(const char* what) { g.started.emplace_back(what); }

void init_memory_command() {
    if (g.memory) g.memory();
    started("MEMORY");
}
void init_windows() {
    win_call_register();
    started("WINDOWS");
}
void init_renum_command() {
    if (g.renum) g.renum();
    started("RENUM");
}
void init_icobol() {
    if (g.icobol) g.icobol();
    started("ICOBOL");
}
void init_float() {
    fp_pkg_register();
    started("FLOAT");
}
void init_sql() {
    if (g.sql) g.sql();
    started("SQL");
}
void init_wpedit() {
    wpedit_register();
    started("$WPEDIT");
}
void init_sorvex() {
    if (g.sorvex) g.sorvex();
    started("SORVEX");
}
void init_shlib() {
    uSHELL_register();
    started("SHLIB");
}
void init_ucall() {
    ucall_pkg_register();
    if (uCALLnew_find_package("UCALL")) started("UCALL");
}
void init_dmq() {
    if (g.dmq) g.dmq();
    started("DMQ");
}
void init_user_libraries() {
    UserDll_init();
    started("USERLIBS");
}
void init_kelmsock() {
    usock_pkg_register();
    started("KelmSock");
}
void init_oracle() {
    if (g.oracle) g.oracle();
    started("ORACLE");
}
void init_kz() {
    if (g.kz) g.kz();
    started("KZ");
}

const CallPackageInit kEntries[16] = {
    init_memory_command, init_windows, init_renum_command, init_icobol, init_float,
    init_sql,            init_wpedit,  init_sorvex,        init_shlib,  init_ucall,
    init_dmq,            init_user_libraries, init_kelmsock, init_oracle, init_kz,
    nullptr,
};
const CallPackageInitTable kTable{kEntries, 16};

}  // namespace

const CallPackageInitTable& usersubs_package_table() { return kTable; }

void usersubs_set_initialiser(UsersubsSlot slot, CallPackageInit init) {
    if (slot == USERSUBS_SLOT_MEMORY) g.memory = init;
    if (slot == USERSUBS_SLOT_RENUM) g.renum = init;
    if (slot == USERSUBS_SLOT_SQL) g.sql = init;
    if (slot == USERSUBS_SLOT_DMQ) g.dmq = init;
    if (slot == USERSUBS_SLOT_ORACLE) g.oracle = init;
    if (slot == USERSUBS_SLOT_SORVEX) g.sorvex = init;
    if (slot == USERSUBS_SLOT_ICOBOL) g.icobol = init;
    if (slot == USERSUBS_SLOT_KZ) g.kz = init;
}

void usersubs_set_kz_exit(CallPackageInit exit) { g.kz_exit = exit; }

void usersubs_shutdown_hook() {
    g.pending = 0;
    usock_pkg_close_all();
    uBUILTIN_journal_close();
    if (g.kz_exit) g.kz_exit();
}

void usersubs_key_hook() {
    if (!g.pending) g.pending = 1;
}

int usersubs_error_text_hook(int, char*, size_t) { return -1; }

int usersubs_pending() { return g.pending; }

const std::vector<std::string>& usersubs_started_packages() { return g.started; }
void usersubs_clear_started() { g.started.clear(); }
