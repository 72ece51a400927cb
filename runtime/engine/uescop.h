// Raising escapes: the console interrupt (SIGINT) handler, the second interrupt
// key, the monitor's interrupt, hang-up and kind-3 escapes, and the console
// interrupt dialog. Acting on an escape is uEXCEP_check_interrupt (uexcep.h).
#pragma once
#include <cstdint>

void uESCOP_on_sigint(int sig);
void uESCOP_on_sigbreak();
void uESCOP_raise_escape();          // forced: command mode even with ON IKEY
void uESCOP_raise_hangup();          // kind 2
void uESCOP_raise_kind3();           // kind 3
void uESCOP_console_interrupt();
void uESCOP_raise(int kind);

// Takes over a SIGINT that arrived since the last look as a pending escape.
void uESCOP_take_signal();

// Installs the SIGINT handler (start-up part 2 when there is a terminal).
void uESCOP_install_sigint();
bool uESCOP_sigint_installed();

// Escape state read by the engine and the command loop.
struct EscapeState {
    bool pending = false;
    int kind = 0;
    bool raised = false;
    int32_t interrupted_line = -1;
    int32_t ikey_at_line = -1;
    bool report_ikey_at = false;
    bool forced = false;
    bool brk = false;
    bool mask = false;
};
EscapeState& uESCOP_state();
