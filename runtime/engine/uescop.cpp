// Raising escapes: the SIGINT handler (which only records), the second key, the
// monitor's forced interrupt, hang-up and kind-3 escapes, and the console
// interrupt dialog. Calls the terminal layer, the line store and uMAIN_exit.
#include "uescop.h"

#include <signal.h>

#include <cstring>

#include "kelm_control.h"
#include "output_sink.h"
#include "procstate.h"
#include "uexcep.h"
#include "ujobs.h"
#include "ulsimple.h"
#include "untinput.h"
#include "uunix.h"
#include "uunix_out.h"

namespace {

struct EscopState {
    EscapeState e;
    bool installed = false;
};
EscopState g;

// Set by the signal handler, which may run on any thread; taken over as an
// escape on the interpreter thread.
volatile sig_atomic_t g_sigint_seen = 0;

void sigint_handler(int) { g_sigint_seen = 1; }

// Only records: the escape is acted on between lines on the interpreter thread.
void record_escape(int kind) {
    g.e.kind = kind & 1;
    g.e.raised = true;
    g.e.pending = true;
}

}  // namespace

EscapeState& uESCOP_state() { return g.e; }

void uESCOP_take_signal() {
    if (!g_sigint_seen) return;
    g_sigint_seen = 0;
    g.e.forced = false;
    record_escape(0);
    g.e.interrupted_line = uLSIMPLE_current_line();
    g.e.ikey_at_line = uLSIMPLE_current_line();
}

void uESCOP_on_sigint(int) {
    g.e.forced = false;
    uESCOP_raise(0);
}

void uESCOP_install_sigint() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = sigint_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    g.installed = true;
}

bool uESCOP_sigint_installed() { return g.installed; }

void uESCOP_raise(int kind) {
    uUNIX_drop_output();
    if (g.installed) uESCOP_install_sigint();
    uMAIN_set_end_at_line_end(false);
    kind &= 1;
    uLSIMPLE_note_resume_line();
    if (!(UNITRAN_get_mode_flags() & UNITRAN_MODE_RUNNING)) {
        g.e.brk = false;
        UNITRAN_resume_execution(RESUME_COMMAND_MODE);
    }
    record_escape(kind);
    g.e.interrupted_line = uLSIMPLE_current_line();
    g.e.ikey_at_line = uLSIMPLE_current_line();
    uEXCEP_save_error_position();
    if (!g.e.brk && !g.e.forced && g.e.mask) return;
    // A job waiting for keyboard input gives the INPUT up and acts at once;
    // otherwise the escape waits for the next line start.
    if (!(uJOBS_own_status() & 1)) return;
    uLSIMPLE_set_current_line(uLSIMPLE_next_line(uLSIMPLE_current_line()));
    uMAIN_set_end_at_line_end(false);
    g.e.report_ikey_at = true;
    uJOBS_set_status_bits(false, 1);
    if (uEXCEP_check_interrupt(0) == 1) UNITRAN_resume_execution(RESUME_STORED_AS_10);
}

void uESCOP_on_sigbreak() {
    g.e.forced = false;
    uESCOP_raise(1);
}

void uESCOP_raise_escape() {
    g.e.forced = true;
    uESCOP_raise(0);
}

void uESCOP_raise_hangup() {
    g.e.forced = false;
    uESCOP_raise(2);
}

void uESCOP_raise_kind3() {
    g.e.forced = false;
    uESCOP_raise(3);
}

void uESCOP_console_interrupt() {
    uNT_flush_terminal();
    uNT_flush_input();
    uUNIX_put_string("^C");
    int key = uNT_read_key();
    if (key == 1) {
        uUNIX_put_string("^A");
        uESCOP_raise(0);
    } else if (key == 2) {
        uUNIX_put_string("^B");
        sink_write_crlf("\n*Abort*\n");
        sink_write_crlf("Console interrupt\n");
        uNT_flush_terminal();
        uMAIN_exit(0);
    } else if (key == 26) {
        uUNIX_put_string("^Z");
        g.e.brk = true;
        uESCOP_raise(0);
    } else {
        char echo[4] = {};
        if (key >= 0 && key < 32) {
            echo[0] = '^';
            echo[1] = static_cast<char>(key + 64);
        } else if (key >= 32 && key < 127) {
            echo[0] = static_cast<char>(key);
        }
        if (echo[0]) uUNIX_put_string(echo);
    }
}
