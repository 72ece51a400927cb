// The library call stack's operations for the engine: owns the installed table
// and its defaults (no call active). Calls nothing.
#include "library_hooks.h"

namespace {

bool no_report(int, int32_t, std::string*) { return false; }
int no_call_level(int) { return 0; }
std::string no_text(int, const char*, const char*) { return {}; }
void no_reset(int) {}

struct LibraryHookState {
    LibraryCallHooks hooks{no_report, no_call_level, no_text, no_reset};
};
constinit LibraryHookState g;

}  // namespace

const LibraryCallHooks& library_hooks() { return g.hooks; }
void library_hooks_install(const LibraryCallHooks& hooks) { g.hooks = hooks; }
