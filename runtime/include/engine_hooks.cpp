// The engine's entries for the layers below it: owns the installed table and
// the defaults used until the engine installs its own. Calls kelm_control.
#include "engine_hooks.h"

#include "kelm_control.h"

namespace {

void no_escape(int) {}
void nothing() {}
int none_pending(int) { return 0; }
int none_pending_now() { return 0; }
void bye_default() { uMAIN_exit(0); }
void no_line(int32_t) {}
void no_key(const char*) {}
int first_column() { return 1; }
void no_column(int) {}

struct HooksState {
    EngineHooks hooks{no_escape,    nothing,          nothing, nothing, none_pending, none_pending_now,
                      nothing,      bye_default,      no_line, nothing, no_key, nothing,
                      first_column, no_column,        nothing};
};
constinit HooksState g;

}  // namespace

const EngineHooks& engine_hooks() { return g.hooks; }

void engine_hooks_install(const EngineHooks& hooks) { g.hooks = hooks; }

void engine_bye() {
    g.hooks.bye();
    uMAIN_exit(0);
}
