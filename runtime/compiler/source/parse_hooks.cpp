// The parse hooks of parse_hooks.h: owns the installed table and its "off"
// answers. Calls the translation-error entry.
#include "parse_hooks.h"

#include "kelm_control.h"

namespace {

int sorvex_off() { return 0; }
int b32_statement_off(int) { UNITRAN_translation_error(ERR_25_CANNOT_TRANSLATE); }
int b32_off() { UNITRAN_translation_error(ERR_25_CANNOT_TRANSLATE); }
int b32_sort_off() { UNITRAN_translation_error(ERR_2_SYNTAX); }

struct ParseHookState {
    ParseHooks hooks{sorvex_off, b32_statement_off, b32_off, b32_off, b32_off, b32_sort_off, b32_off};
};
constinit ParseHookState g;

}  // namespace

const ParseHooks& parse_hooks() { return g.hooks; }
void parse_hooks_install(const ParseHooks& hooks) { g.hooks = hooks; }
