// The start-up wiring: the error raise and fatal steps of the engine, the
// translator's translation-error step and the life line's shut-down steps behind
// the entries of kelm_control.h; the terminal's writer behind the output sink;
// the engine's, the session's and the packages' entries for the layers below
// them; the dialect and CALL parse hooks; the option readers' hand-overs; the
// screen manager's hold on the transport. Calls every layer's installation.
#include "connect.h"

#include "dmq.h"
#include "engine_hooks.h"
#include "gen_hooks.h"
#include "kelm_control.h"
#include "kelmmldfuncs.h"
#include "kelmrdxfuncs.h"
#include "kzweb.h"
#include "lfs.h"
#include "output_sink.h"
#include "ovfixes.h"
#include "stp.h"
#include "package_hooks.h"
#include "parse_hooks.h"
#include "rpqhost.h"
#include "session_services.h"
#include "scr.h"
#include "sm.h"
#include "stp.h"
#include "tdf.h"
#include "term.h"
#include "term_screen.h"
#include "ub32run.h"
#include "ub32syn.h"
#include "ublk.h"
#include "ubuiltin.h"
#include "ubrep.h"
#include "uconfig.h"
#include "udbg.h"
#include "uengine.h"
#include "uescop.h"
#include "uexcep.h"
#include "uexcep2.h"
#include "uinpnew.h"
#include "uio.h"
#include "uio_input.h"
#include "ujobs.h"
#include "ushm_layout.h"
#include "ulist.h"
#include "ulsimple.h"
#include "umain.h"
#include "unitran.h"
#include "uprint.h"
#include "untinput.h"
#include "udate.h"
#include "untio.h"
#include "usmfp.h"
#include "untsetup.h"
#include "uprtuse.h"
#include "usersubs.h"
#include "ustmb.h"
#include "usvld_file.h"
#include "usvx.h"
#include "utaball.h"

namespace {

// The input keys of the loaded terminal definition.
int terminal_key_setting(int which) {
    switch (which) {
    case TERM_KEY_TERMINATOR1: return tdf_decimal(TDF_STMA4_4);
    case TERM_KEY_TERMINATOR2: return tdf_decimal(TDF_STMA4_5);
    case TERM_KEY_CURSOR_LEFT: return tdf_decimal(TDF_CURSOR_LEFT);
    case TERM_KEY_CURSOR_RIGHT: return tdf_decimal(TDF_CURSOR_RIGHT);
    case TERM_KEY_TEN_KEY_BASE: {
        unsigned char b[4] = {};
        return tdf_get_entry("act_keys", b, sizeof b) == 1 ? b[0] : 0;
    }
    default: return 0;
    }
}

// The definition's cursor moves; left falls back to a back-space.
// The screen manager's cursor follows a move it did not choose itself.
void note_cursor_move(int move) {
    int row = 0, column = 0;
    sm_get_logical_cursor(&row, &column);
    if (move == TERM_MOVE_LEFT) --column;
    else if (move == TERM_MOVE_RIGHT) ++column;
    else --row;
    sm_set_cursor(row, column);
}

bool terminal_cursor_move(int move) {
    const int keyword = move == TERM_MOVE_LEFT ? TDF_CUB : move == TERM_MOVE_RIGHT ? TDF_CUF : TDF_CUU;
    if (tdf_entry_length(keyword) > 0) {
        tdf_send_entry(keyword);
        note_cursor_move(move);
        return true;
    }
    if (move != TERM_MOVE_LEFT) return false;
    sm_append("\b", 1);
    note_cursor_move(move);
    return true;
}

}  // namespace

void connect_layers() {
    uEXCEP_install();
    UNITRAN_install();
    kelm_install_shutdown(uMAIN_shutdown);

    sink_install({uNT_write, uNT_flush_terminal, sm_clear_screen});
    uIO_install_input_channels();
    uINPNEW_set_escape_mask_hooks(uEXCEP_mask, uEXCEP_set_mask);
    uINPNEW_set_keyboard_wait_notice([](bool waiting) { uJOBS_set_status_bits(waiting, JOBSTAT_KEYBOARD); });
    uNT_install_screen_hooks({sm_has_pending_output, [] { sm_flush(); }, tdf_escape_char, terminal_key_setting,
                              term_cols, terminal_cursor_move, term_command_begin, term_command_end, sm_note_output,
                              term_rows, scr_repaint_after_resume});

    engine_hooks_install({uESCOP_on_sigint, uESCOP_on_sigbreak, uESCOP_raise_escape, uESCOP_console_interrupt,
                          uEXCEP_check_interrupt, uEXCEP_escape_pending, uEXCEP_hangup_pending, uexcep2_bye,
                          uEXCEP_forget_handler_line, uENGINE_tables_moved, ovfixes_set_program_key,
                          uSTMB_receive_message, uPRINT_terminal_column, uPRINT_set_terminal_column,
                          uPRINT_flush_terminal});

    uDBG_install_hooks();

    session_services_install({uSVLD_program_name, uSVLD_set_program_name, uSVLD_set_scratch_name, uSVLD_shown_name,
                              uSVLD_is_literal_path, uSVLD_library_call_active, uSVLD_open_save_file,
                              uSVLD_read_save_file, UNITRAN_translate_text_inner, UNITRAN_number_to_bytes,
                              UNITRAN_line_warning, uBREP_close_report, UNITRAN_translate_operand,
                              [](bool with_variables, const std::string& name) { uSVLD_save_file(with_variables, name); }});

    // EVAL runs its line through the translator; _LIST lists through the lister.
    uBUILTIN_set_eval_runner(UNITRAN_eval_line);
    uBUILTIN_set_line_lister([](int32_t number) {
        std::string text;
        int32_t index = uLSIMPLE_find_line(number);
        if (index >= 0) uSMfp_line_text(number, &index, text, false);
        return text;
    });

    // The query generator enters its lines through the translator and clears
    // them through the lister.
    rpq::query_host_install({[](int32_t first, int32_t last) { ulist_erase_numbers(first, last, false, false); },
                             [](const char* text) {
                                 stp_skip_rem_prefix_once();
                                 return UNITRAN_translate_text(text);
                             }});

    // SECURE saves the program in the secure-key form, without variables.
    uBUILTIN_set_secure_saver([](const std::string& name) { uSVLD_save_file(false, name, true); });

    // Service mode's relay behind the terminal layers' hooks and the message line.
    KZWeb_install_hooks();
    PackageHooks packages = package_hooks();
    packages.error_text = usersubs_error_text_hook;
    packages.key_hook = usersubs_key_hook;
    packages.blank_fill = DMQ_blank_fill;
    packages.set_blank_fill = DMQ_set_blank_fill;
    package_hooks_install(packages);
    uB32run_install_hooks();
    // The data bridges answer "not handled" until their layers are started.
    kelmrdxfuncs_install();
    kelmmldfuncs_install();

    stp_set_program_key_check(ovfixes_program_key_matches);
    uSVX_install_hooks();
    parse_hooks_install({uSVX_mode, uB32syn_parse_statement, uB32syn_parse_do_while, uB32syn_parse_do_until,
                         uB32syn_parse_loop, uB32syn_parse_sort, uB32syn_parse_date_function});
    gen_hooks_install({uB32syn_gen_statement});

    uCONFIG_install_hooks({[] { return POOL_MIN_BYTES; }, uTabAll_pool_init, LFS_set_trace, LFS_Init,
                           ulist_read_newlist, sm_set_flags, term_open_capture, UNITRAN_set_rembad,
                           uBLK_init_common_size, uIO_init_timeout, uIO_load_printer_strings, scr_read_limitnrow,
                           uNT_read_options, uNT_set_priority, uNT_netmap, [] {
                               uPRTUSE_read_group();
                               uPRTUSE_read_fsign();
                           },
                           [](uint32_t flags) {
                               // Bit 0x1000: a refused date raises 9874; without it the
                               // conversion gives 0.
                               if (flags & DATE_CALLBACK) date_set_error_callback(date_raise_error_9874);
                               else date_clear_error_callback();
                           }});
}
