// RUN, RUNL, CON, NEW, STOP and BYE: owns the stop flag; the run-time reset of
// RUN and the clearing of the program store of NEW. Calls the engine, the line
// manager, FOR/GOSUB state, the name and value tables, the error state, the
// pool, the translator's mode (procstate) and resume, the session's scratch
// name, the channel table (NEW closes the channels) and the terminal output.
#include "usvld.h"

#include <string>

#include "debug_hooks.h"
#include "dialect_hooks.h"
#include "engine.h"
#include "library_hooks.h"
#include "kelm_control.h"
#include "opcodes.h"
#include "output_sink.h"
#include "ovfixes.h"
#include "package_hooks.h"
#include "procstate.h"
#include "uconfig.h"
#include "uinpnew.h"
#include "session_services.h"
#include "uchsw_run.h"
#include "udbg_engine.h"
#include "uengine.h"
#include "uexcep.h"
#include "uexcep2.h"
#include "ufor.h"
#include "uio.h"
#include "ulman.h"
#include "ulsimple.h"
#include "unst.h"
#include "untinput.h"
#include "uprint.h"
#include "usst.h"
#include "ustr.h"
#include "uswap.h"
#include "utaball.h"
#include "uvman.h"

namespace {

struct SvldState {
    bool stopped = false;
    int32_t continue_line = -1;
    int continue_offset = 0;
};
SvldState g;

// The program starts running: the engine goes on at the code pointer.
void start_running() {
    g.stopped = false;
    uENGINE_set_immediate(false);
    UNITRAN_set_mode_flags(UNITRAN_MODE_RUNNING);
    ovfixes_debug_program_end();
}

}  // namespace

void uSVLD_set_stopped(bool on) { g.stopped = on; }

void uSVLD_set_continue_position(int32_t index, int offset) {
    g.continue_line = index;
    g.continue_offset = offset > 0 ? offset : 0;
}
bool uSVLD_stopped() { return g.stopped; }

void uSVLD_reset_for_run() {
    dialect_hooks().svx_save_common();
    dialect_hooks().svx_keep_revision(0);
    uEXCEP_clear_on_err();
    uEXCEP_clear_on_ikey();
    uEXCEP_state().branch_state = 0;
    uEXCEP_state().one_step = false;
    uVMAN_reset();
    uSTR_reset();
    uNST_reset_all();
    uSST_clear_values();
    uFOR_clear_for();
    uFOR_reset();
    uFOR_clear_fn();
    uFOR_restore();
    uENGINE_tables_moved();
    dialect_hooks().svx_reset_state();
    dialect_hooks().svx_restore_common();
    dialect_hooks().svx_keep_revision(1);
}

void uSVLD_run_program() {
    // A RUN inside an entry call runs the caller's program.
    library_hooks().reset_call_stack(1);
    uSVLD_reset_for_run();
    if (uCONFIG_dialect_b32()) {
        uEXCEP_clear_error_position();
        package_hooks().b32_restore_input_keys();
    }
    // A fresh run: no steps left and no line stopped at; break points stay.
    ovfixes_set_steps(0);
    ovfixes_forget_last_stopped();
    g.continue_line = -1;
    uDBG_update_hooks();
    uLMAN_run_first_line();
    start_running();
    debug_hooks().notify_program_cleared();
}

void uSVLD_clear_program() {
    // NEW or a load inside an entry call replaces the caller's program.
    library_hooks().reset_call_stack(1);
    ovfixes_debug_program_end();
    g.continue_line = -1;
    uEXCEP_clear_on_err();
    uEXCEP_clear_on_ikey();
    uEXCEP_state() = ErrorHandlerState{};
    if (uTabAll_pool_init() != 0) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    uNST_clear_initialised();
    uFOR_clear_for();
    uFOR_reset();
    uFOR_clear_fn();
    uFOR_restore();
    session_services().set_scratch_name();
    dialect_hooks().svx_reset_state();
    uEXCEP_clear_error_position();
    ovfixes_set_program_key("");
    uENGINE_tables_moved();
}

// --- Handlers ------------------------------------------------------------------------

int uOP_RUN() {
    uSVLD_run_program();
    return 0;
}

int uOP_RUNL() {
    const uint8_t* at = uENGINE_regs.cp;
    int32_t index;
    if (pcode_ref_is_line_number(OPC_RUNL, at, at + 6)) {
        int32_t number = uENGINE_next_word();
        index = uLSIMPLE_find_line(number);
    } else {
        index = uENGINE_next_line_ref();
        if (index < 0) index = uLSIMPLE_find_line(-index);
    }
    if (index < 0 || uLSIMPLE_line_code(index) < 0) uEXCEP_raise_error(ERR_13_NO_SUCH_LINE);
    uLMAN_goto_index(index);
    start_running();
    return 0;
}

// RUN "name": the program is found and loaded by uCHSW.
int uOP_RUNF() { return uCHSW_h_run_file(); }

int uOP_CON() {
    if (uCONFIG_dialect_b32()) package_hooks().b32_restore_input_keys();
    int32_t current = uLSIMPLE_current_line();
    if (current <= 0 || uLSIMPLE_line_code(current) < 0) {
        uSVLD_run_program();
        return 0;
    }
    // A stop inside the line (a watch point) goes on where it was, once.
    const int skip = g.continue_line == current ? g.continue_offset : 0;
    g.continue_line = -1;
    uENGINE_enter_line(current, skip);
    uINPNEW_restore_state();   // the input limits and escape mask it stopped with
    start_running();
    return 0;
}

int uOP_NEW() {
    uDBG_off();
    // Every channel is closed, unless BBCLOSEALL keeps them (as CLOSE FILE(16)
    // does). The program loads that clear the store keep their channels. Before
    // the channel table is set up there is nothing to close.
    if (uIO_channel(CHANNEL_TERMINAL)) uIO_close(CHANNEL_TERMINAL, false, false);
    uSVLD_clear_program();
    debug_hooks().send_listing();
    if (uSWAP_level() > 0) uSWAP_end_program();
    uEXCEP_clear_error_position();
    UNITRAN_resume_execution(RESUME_AFTER_NEW);
}

int uOP_STOP() {
    uLSIMPLE_note_resume_line();
    ErrorHandlerState& h = uEXCEP_state();
    bool in_handler = h.branch_state != 0;
    int32_t reported = in_handler && h.handler_entry.line_index >= 0 ? h.handler_entry.line_index : uLSIMPLE_current_line();
    uPRINT_clear_pending();
    std::string text;
    if (library_hooks().stop_report(LIBRARY_STOP_STOP, reported, &text))
        sink_message_crlf("%s", text.c_str());
    else
        sink_message_crlf("\n\aSTOP at %s\n", uESCOP_line_label(reported).c_str());
    uNT_flush_terminal();
    if (in_handler) {
        h.branch_state = 0;
        uLSIMPLE_set_current_line(h.return_point);
    } else {
        uLSIMPLE_set_current_line(uLMAN_next_live_line(uLSIMPLE_current_line()));
    }
    g.stopped = true;
    if (uCONFIG_dialect_b32()) package_hooks().b32_save_input_keys();
    UNITRAN_resume_execution(RESUME_COMMAND_MODE);
}

int uOP_BYE() { uexcep2_bye(); }

void uSVLD_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(RUN), ENGINE_HANDLER(RUNL), ENGINE_HANDLER(RUNF), ENGINE_HANDLER(CON),
                          ENGINE_HANDLER(NEW), ENGINE_HANDLER(STOP), ENGINE_HANDLER(BYE)});
}
