// The raise of BASIC errors and the per-level error-handler state; acting on
// escapes between lines; hang-up handling; the entry to fatal termination.
// Installs its raise and fatal steps behind the entries of kelm_control.h.
// Calls the message texts (uexcep2), the line store, the engine's line entry,
// the escape state (uescop), the user-function stack (ufor), the service
// package's message send and uMAIN_exit.
#include "uexcep.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bytes.h"
#include "kelm_control.h"
#include "library_hooks.h"
#include "output_sink.h"
#include "package_hooks.h"
#include "procstate.h"
#include "uconfig.h"
#include "session_services.h"
#include "udbg_engine.h"
#include "uengine.h"
#include "uescop.h"
#include "ujobs.h"
#include "uexcep2.h"
#include "uexcep2_text.h"
#include "ufor.h"
#include "ugenv_ov.h"
#include "ulsimple.h"
#include "untinput.h"
#include "uprint.h"
#include "uunix.h"

namespace {

struct HangupState {
    bool pending = false;
    int32_t action = -1;
    std::string program;
    int32_t value = 0;
};

struct ExcepState {
    ErrorHandlerState h;
    ErrorPosition current;       // position of the line now executing
    HangupState hangup;
    bool trap_armed = false;     // EVAL's error trap
};
ExcepState g;

}  // namespace

ErrorHandlerState& uEXCEP_state() { return g.h; }

bool uEXCEP_arm_trap(bool armed) {
    const bool before = g.trap_armed;
    g.trap_armed = armed;
    return before;
}

void uEXCEP_save_error_position() {
    g.current.line_index = uLSIMPLE_current_line();
    g.current.line_number = uENGINE_regs.line_number;
    g.current.label_id = uENGINE_regs.label_id;
    g.h.error_position = g.current;
}

void uEXCEP_clear_error_position() { g.h.error_position = ErrorPosition{}; }

void uEXCEP_save_handler_entry() { g.h.handler_entry = g.h.error_position; }

void uEXCEP_forget_handler_line(int32_t line_index) {
    if (g.h.on_err_line == line_index) g.h.on_err_set = false;
    if (g.h.on_ikey_line == line_index) g.h.on_ikey_set = false;
}

void uEXCEP_clear_on_err() { g.h.on_err_set = false; }
void uEXCEP_clear_on_ikey() { g.h.on_ikey_set = false; }

void uEXCEP_record_line_start(int32_t line_number, int32_t label_id) {
    g.current.line_number = line_number;
    g.current.label_id = label_id;
}

void uEXCEP_store_level(uint8_t out[12]) {
    store_be32(out, static_cast<uint32_t>(g.h.on_err_line));
    store_be32(out + 4, static_cast<uint32_t>(g.h.on_ikey_line));
    store_be32(out + 8, static_cast<uint32_t>(g.h.error_line));
}

void uEXCEP_load_level(const uint8_t in[12]) {
    g.h.on_err_line = static_cast<int32_t>(load_be32(in));
    g.h.on_ikey_line = static_cast<int32_t>(load_be32(in + 4));
    g.h.error_line = static_cast<int32_t>(load_be32(in + 8));
}

namespace {

void raise_error(BasicErrorNumber n) {
    if (g.trap_armed) {
        g.trap_armed = false;
        throw ErrorTrapped{n};
    }
    // A PRINT USING cut short by the error routes nothing more to its formatter.
    uPRINT_set_using(false);
    // Before the command loop has its restart point there is nowhere to return to.
    if (uMAIN_in_startup()) uEXCEP_fatal(n);
    ErrorHandlerState& h = g.h;
    h.one_step = false;
    char msg[500];

    if (h.branch_state == 1) {
        h.error_position = h.handler_entry;
        h.branch_state = 0;
        h.err_value = ERR_80_ERROR_IN_ON_ERR;
        h.last_error = ERR_80_ERROR_IN_ON_ERR;
        uexcep2_format_error(ERR_80_ERROR_IN_ON_ERR, msg);
        uexcep2_print_message(msg, true);
        uLSIMPLE_set_current_line(uLSIMPLE_next_line(uLSIMPLE_current_line()));
        uLSIMPLE_set_current_line(h.return_point);
        UNITRAN_resume_execution(RESUME_AFTER_ERROR);
    }
    int mode = UNITRAN_get_mode_flags();
    if (mode & (UNITRAN_MODE_IMMEDIATE | UNITRAN_MODE_LOADING)) {
        h.err_value = n;
        uexcep2_lookup_message(n, msg, sizeof msg);
        uexcep2_print_message(msg, false);
        package_hooks().send_message_line(msg);
        UNITRAN_resume_execution(RESUME_COMMAND_MODE);
    }
    h.err_value = n;
    // An error inside a user function belongs to the line that called it.
    uFOR_unwind_functions();
    if (h.branch_state == 2) h.error_position = h.handler_entry;
    else uEXCEP_save_error_position();
    h.last_error = n;
    h.error_line = uLSIMPLE_current_line();

    if (h.on_err_set && !uDBG_on_err_suppressed()) {
        if (h.branch_state != 2) h.handler_entry = h.error_position;
        h.one_step = true;
        int32_t next = uLSIMPLE_next_line(uLSIMPLE_current_line());
        h.return_point = next;
        // In the branch before the line is entered: an ON ERR line that cannot be
        // entered is an error inside the handler, not a fresh error (which would
        // branch to the same line again without end).
        h.branch_state = 1;
        uENGINE_enter_line(h.on_err_line, 3);
        UNITRAN_resume_execution(RESUME_AT_BRANCH);
    }
    if (uCONFIG_dialect_b32()) package_hooks().b32_save_input_keys();
    uexcep2_format_error(n, msg);
    uexcep2_print_message(msg, true);
    package_hooks().send_message_line(msg);
    uLSIMPLE_set_current_line(uLSIMPLE_next_line(uLSIMPLE_current_line()));
    UNITRAN_resume_execution(RESUME_AFTER_ERROR);
}

void fatal_termination(BasicErrorNumber n) {
    uNT_flush_terminal();
    uexcep2_fatal_termination(n);
}

}  // namespace

void uEXCEP_install() { kelm_install_error_steps(raise_error, fatal_termination); }

int uEXCEP_escape_pending() {
    uESCOP_take_signal();
    const EscapeState& e = uESCOP_state();
    return (e.pending && !e.mask) ? 1 : 0;
}

void uEXCEP_clear_pending() {
    EscapeState& e = uESCOP_state();
    e.pending = false;
    e.mask = false;
}

void uEXCEP_set_mask(bool on) { uESCOP_state().mask = on; }
bool uEXCEP_mask() { return uESCOP_state().mask; }

int uEXCEP_check_interrupt(int) {
    uESCOP_take_signal();
    EscapeState& e = uESCOP_state();
    if (!e.pending) return 0;
    uUNIX_drop_output();
    e.pending = false;
    ErrorHandlerState& h = g.h;
    auto to_command_mode = [&]() {
        e.brk = false;
        const int32_t line = e.report_ikey_at ? e.ikey_at_line : uLSIMPLE_current_line();
        std::string text;
        if (library_hooks().stop_report(LIBRARY_STOP_IKEY, line, &text))
            sink_message_crlf("%s", text.c_str());
        else
            sink_message_crlf("\nIKEY at %s\n", uESCOP_line_label(line).c_str());
        UNITRAN_resume_execution(RESUME_AFTER_INTERRUPT);
    };
    if (e.forced || e.brk) to_command_mode();
    if (e.mask) return 0;
    if (!h.on_ikey_set || uDBG_on_ikey_suppressed()) to_command_mode();
    h.handler_entry = g.current;
    h.return_point = uLSIMPLE_current_line();
    h.branch_state = 2;
    uENGINE_enter_line(h.on_ikey_line, 3);
    return 1;
}

void uEXCEP_set_hangup_action(int32_t action, const char* program, int32_t value) {
    g.hangup.action = action;
    g.hangup.program = program ? std::string(program).substr(0, 99) : std::string();
    g.hangup.value = value;
}

bool uEXCEP_hangup_is_pending() { return g.hangup.pending; }

void uEXCEP_hangup_pending() {
    // An immediate line, or a job waiting for keyboard input (which would never
    // reach the next line start), handles it at once.
    if ((UNITRAN_get_mode_flags() & UNITRAN_MODE_IMMEDIATE) || (uJOBS_own_status() & 1)) uEXCEP_handle_hangup();
    else g.hangup.pending = true;
}

void uEXCEP_handle_hangup() {
    g.hangup.pending = false;
    if (uGENV_ov_getenv("BBHANGUPLOG")) {
        char name[40];
        std::snprintf(name, sizeof name, "KELM_HANGUP.%d", static_cast<int>(::getpid()));
        ::unlink(name);
        int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr) {
            const char* user = uGENV_ov_getenv("BBUSER");
            std::fprintf(f, "Program:-%s line:-%s User:-%s\n\n", session_services().program_name().c_str(),
                         uESCOP_line_label(uLSIMPLE_current_line()).c_str(), user ? user : "UNKNOWN");
            std::fclose(f);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    int32_t action = g.hangup.action;
    if ((UNITRAN_get_mode_flags() & UNITRAN_MODE_IMMEDIATE) && action != 1) uEXCEP_raise_error(ERR_9872_CONNECTION_LOST);
    if (action == 0) return;
    if (action == 5) {
        uESCOP_install_sigint();
        uESCOP_state().forced = false;
        uESCOP_raise(g.hangup.value + 2);
        return;
    }
    // Actions 2, 3, 4, 6 and 7 need program levels and GOTO/GOSUB of the engine;
    // until then the process ends as without an action.
    uMAIN_exit(7777);
}
