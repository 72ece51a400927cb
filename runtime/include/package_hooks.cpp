// The packages' operations for the layers below them: owns the installed table
// and its "off" defaults. Calls nothing.
#include "package_hooks.h"

namespace {

void no_message(const char*) {}
int standard_text(int, char*, size_t) { return -1; }
void no_digit(const char*) {}
void no_key_hook() {}
int no_blank_fill() { return 0; }
void no_set_blank_fill(int) {}
int b32_off() { return 0; }
void no_keys() {}

struct PackageState {
    PackageHooks hooks{no_message, standard_text, no_digit, no_key_hook, no_blank_fill, no_set_blank_fill, b32_off,
                       b32_off,    b32_off,       no_keys,  no_keys};
};
constinit PackageState g;

}  // namespace

const PackageHooks& package_hooks() { return g.hooks; }
void package_hooks_install(const PackageHooks& hooks) { g.hooks = hooks; }
