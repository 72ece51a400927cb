// The never-returning entries of kelm_control.h: each runs the step its owner
// installed, then throws. Owns the installed steps; calls nothing else.
#include "kelm_control.h"

namespace {

struct ControlState {
    ErrorStep raise = nullptr;
    ErrorStep fatal = nullptr;
    void (*translation_error)(int) = nullptr;
    void (*shutdown)() = nullptr;
};
constinit ControlState g;

}  // namespace

void kelm_install_error_steps(ErrorStep raise, ErrorStep fatal) {
    g.raise = raise;
    g.fatal = fatal;
}
void kelm_install_translation_error(void (*step)(int)) { g.translation_error = step; }
void kelm_install_shutdown(void (*steps)()) { g.shutdown = steps; }

void uEXCEP_raise_error(BasicErrorNumber n) {
    if (g.raise) g.raise(n);
    throw BasicErrorRaised{n};
}

void uEXCEP_fatal(BasicErrorNumber n) {
    if (g.fatal) g.fatal(n);
    throw FatalTermination{n};
}

void UNITRAN_translation_error(int number) {
    if (g.translation_error) g.translation_error(number);
    throw TranslationError{number};
}

void uMAIN_exit(int32_t code) {
    if (g.shutdown) g.shutdown();
    throw ProcessExit{code == 0 ? 999 : code};
}
