// The debugger's and the studio link's entries for the layers below them: owns
// the installed table and its "off" defaults. Calls nothing.
#include "debug_hooks.h"

namespace {

std::string no_text(int32_t) { return std::string(); }
void nothing() {}
void no_state(int, int32_t, int32_t) {}
int report_line() { return 1; }
void no_line(int32_t, int) {}
void no_break(const char*) {}
int32_t no_ordinal(int32_t) { return -1; }

struct HooksState {
    DebugHooks hooks{no_text, nothing, nothing, no_state, report_line, no_line, no_break, nothing, nothing, no_ordinal};
};
HooksState g;

}  // namespace

const DebugHooks& debug_hooks() { return g.hooks; }

void debug_hooks_install(const DebugHooks& hooks) { g.hooks = hooks; }
