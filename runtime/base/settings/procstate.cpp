// The process state of procstate.h: owns the terminal number, its override,
// the no-terminal and service-mode marks, the start-up and end-at-line-end
// flags and the translator's mode flags.
// Calls nothing.
#include "procstate.h"

namespace {

struct ProcessState {
    int32_t terminal_number = 0;
    int16_t terminal_override = -1;
    bool no_terminal = false;
    bool service_mode = false;
    bool end_at_line_end = false;
    bool in_startup = true;
    int mode = 0;
};
constinit ProcessState g;

}  // namespace

int32_t uMAIN_terminal_number() { return g.terminal_number; }
void uMAIN_set_terminal_number(int32_t n) { g.terminal_number = n; }
int16_t uMAIN_terminal_override() { return g.terminal_override; }
void uMAIN_set_terminal_override(int16_t n) { g.terminal_override = n; }
bool uMAIN_no_terminal() { return g.no_terminal; }
void uMAIN_set_no_terminal(bool on) { g.no_terminal = on; }
bool uMAIN_service_mode() { return g.service_mode; }
void uMAIN_set_service_mode(bool on) { g.service_mode = on; }
bool uMAIN_end_at_line_end() { return g.end_at_line_end; }
void uMAIN_set_end_at_line_end(bool on) { g.end_at_line_end = on; }
bool uMAIN_in_startup() { return g.in_startup; }
void uMAIN_startup_finished() { g.in_startup = false; }

void uMAIN_reset_process_state() {
    const int mode = g.mode;
    g = ProcessState{};
    g.mode = mode;
}

namespace {
void (*g_mode_reporter)(int) = nullptr;
}

int UNITRAN_get_mode_flags() { return g.mode; }
void UNITRAN_set_mode_flags(int flags) {
    if (g_mode_reporter) g_mode_reporter(flags);
    g.mode = flags;
}
void UNITRAN_set_mode_reporter(void (*report)(int flags)) { g_mode_reporter = report; }
