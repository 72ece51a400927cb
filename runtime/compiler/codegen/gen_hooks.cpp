// The generate hooks of gen_hooks.h: owns the installed table. Calls nothing.
#include "gen_hooks.h"

namespace {

struct GenHookState {
    GenHooks hooks;
};
constinit GenHookState g;

}  // namespace

const GenHooks& gen_hooks() { return g.hooks; }
void gen_hooks_install(const GenHooks& hooks) { g.hooks = hooks; }
