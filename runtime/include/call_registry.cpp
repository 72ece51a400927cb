// The registry hooks of the compiler and the lister with their "off" answers
// (no CALL names), replaced by what the CALL package module installs, and the
// Sorvex functions' argument forms (ON and OFF as values, FILE, INDEX).
#include "call_registry.h"

namespace {

int no_function(const char*, int*, int, char*) { return 0; }
int no_package(int, char* package, int* opcode) {
    if (package) package[0] = '\0';
    if (opcode) *opcode = 0;
    return -1;
}
bool no_svx(int) { return false; }
const char* no_name(const char*, int, int) { return nullptr; }
bool no_entry(int, int, const char*, char*) { return false; }

constexpr CallRegistryHooks kOff{no_function, no_package, no_svx, no_name, no_entry};

struct RegistryHookState {
    CallRegistryHooks hooks = kOff;
};
RegistryHookState g;

}  // namespace

const CallRegistryHooks& call_registry() { return g.hooks; }

void call_registry_install(const CallRegistryHooks& hooks) {
    g.hooks.find_function = hooks.find_function ? hooks.find_function : kOff.find_function;
    g.hooks.function_package = hooks.function_package ? hooks.function_package : kOff.function_package;
    g.hooks.is_svx_package = hooks.is_svx_package ? hooks.is_svx_package : kOff.is_svx_package;
    g.hooks.function_name = hooks.function_name ? hooks.function_name : kOff.function_name;
    g.hooks.check_entry = hooks.check_entry ? hooks.check_entry : kOff.check_entry;
}

void call_registry_reset() { g.hooks = kOff; }

bool call_takes_on_off(int id) {
    if (!g.hooks.is_svx_package(id / CALL_FUNCTIONS_PER_PACKAGE)) return false;
    switch (id % CALL_FUNCTIONS_PER_PACKAGE) {
    case 2: case 11: case 28: case 54: case 55: case 60: case 69: return true;
    default: return false;
    }
}

bool call_has_file_form(int id) {
    if (!g.hooks.is_svx_package(id / CALL_FUNCTIONS_PER_PACKAGE)) return false;
    const int n = id % CALL_FUNCTIONS_PER_PACKAGE;
    switch (n) {
    case 2: case 11: case 12: case 17: case 19: case 26: case 27: case 28: case 46: case 47: return true;
    default: return n >= 32 && n <= 40;
    }
}

bool call_has_index_part(int id) {
    if (!g.hooks.is_svx_package(id / CALL_FUNCTIONS_PER_PACKAGE)) return false;
    const int n = id % CALL_FUNCTIONS_PER_PACKAGE;
    return n >= 32 && n <= 36;
}
