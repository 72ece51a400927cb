// The life line of one kelm process: start-up parts 1 and 2 in their order and
// the shut-down steps (run by uMAIN_exit). Owns the process-wide start-up state
// that only the session reads (procstate holds the rest). Calls the option
// readers, the variable block, the CALL packages, the channel, storage and job
// set-up, the consolidated log, the OSCALLS rules, and the terminal layer.
#include "umain.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kelm_control.h"
#include "output_sink.h"
#include "pxbase.h"
#include "scr.h"
#include "sm.h"
#include "udollar.h"
#include "uinpnew.h"
#include "ub32run.h"
#include "ub32screen.h"
#include "umain_log.h"
#include "untinput.h"
#include "untio.h"
#include "use.h"
#include "uwkspc.h"
#include "win.h"
#include "ublk.h"
#include "ubuiltin.h"
#include "ucallnew.h"
#include "drask_ic.h"
#include "kz_pkg.h"
#include "kzweb.h"
#include "ucc.h"
#include "uchsw_run.h"
#include "ucrm.h"
#include "uconfig.h"
#include "gui.h"
#include "term.h"
#include "remstuesc.h"
#include "udbg.h"
#include "dmq.h"
#include "uedit.h"
#include "uescop.h"
#include "uexcep.h"
#include "ufctl.h"
#include "ugenv_ov.h"
#include "uio.h"
#include "ujobs.h"
#include "ulock.h"
#include "udoslockf.h"
#include "ulib.h"
#include "ulist.h"
#include "umemsize.h"
#include "unitran.h"
#include "usort.h"
#include "untio.h"
#include "untsetup.h"
#include "rpqmain.h"
#include "urenum.h"
#include "usersubs.h"
#include "usvx.h"
#include "ushm.h"
#include "ustmb.h"
#include "ustmeipc.h"
#include "usvld_file.h"

namespace {

struct MainState {
    int16_t start_arg = -1;
    int service_at = 0;   // where QuiveLaunch stands, 0 without it
    uint8_t gui_front_end = 0;
    uint8_t windows = 0;
    int argc = 0;
    char** argv = nullptr;
    bool shut_down = false;
};
MainState g;

// The year-offset notice: shown as plain lines until the window layer takes it;
// "N" ends the process, "Y" goes on.
void yroffset_notice(int32_t years) {
    sink_write_crlf("Year 2000 testing enabled\n");
    sink_write_crlf("Dates will be returned to RODEDA offset by\n");
    if (years == 1) {
        sink_write_crlf("1 year.\n");
    } else {
        char line[32];
        std::snprintf(line, sizeof line, "%d years.\n", static_cast<int>(years));
        sink_write_crlf(line);
    }
    sink_write_crlf(" Do You wish to continue (Y/N)? ");
    for (;;) {
        int key = uNT_read_key();
        if (key == 'N' || key == 'n') uMAIN_exit(0);
        if (key == 'Y' || key == 'y') break;
    }
    uNT_flush_terminal();
}

}  // namespace

int16_t uMAIN_start_arg_index() { return g.start_arg; }
uint8_t uMAIN_gui_front_end() { return g.gui_front_end; }
uint8_t uMAIN_windows_flag() { return g.windows; }
int uMAIN_argc() { return g.argc; }
char** uMAIN_argv() { return g.argv; }
void uMAIN_keep_args(int argc, char** argv) {
    g.argc = argc;
    g.argv = argv;
}
void uMAIN_register_handlers() {
    uIO_register_handlers();
    uCHSW_register_handlers();
    ulist_register_handlers();
    UNITRAN_register_handlers();
    uDBG_register_handlers();
    uSVLD_register_file_handlers();
    uCALLnew_register_handlers();
}

void uMAIN_reset_for_tests() {
    uMAIN_log_close();
    uMAIN_reset_process_state();
    g = MainState{};
}

int16_t uMAIN_scan_command_line(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a) break;
        if (a[0] == '-') {
            char c = static_cast<char>(std::toupper(static_cast<unsigned char>(a[1])));
            if (c == 'F') {
                g.gui_front_end = 1;
            } else if (c == 'G') {
                g.windows = 1;
                uCONFIG_settings().sm_option_flags = 1;
            } else if (c == 'T') {
                if (a[2] == 'x' || a[2] == 'X') uMAIN_set_terminal_override(-2);
                else if (std::isdigit(static_cast<unsigned char>(a[2])))
                    uMAIN_set_terminal_override(static_cast<int16_t>(std::atoi(a + 2)));
            }
            continue;
        }
        if (std::strcmp(a, "QuiveLaunch") == 0) {
            if (!uMAIN_service_mode()) {
                // Service mode: the process takes its lines from the service
                // requests. "QuiveLaunch debug <file>" attaches through the file.
                uMAIN_set_service_mode(true);
                uMAIN_set_terminal_number(0);
                uMAIN_set_no_terminal(false);
                g.service_at = i;
                if (i + 2 < argc && argv[i + 1] && argv[i + 2] && strcasecmp(argv[i + 1], "debug") == 0) i += 2;
            }
            continue;
        }
        return static_cast<int16_t>(i);
    }
    return -1;
}

void uMAIN_part1(int argc, char** argv) {
    uMAIN_set_end_at_line_end(false);
    uMAIN_set_terminal_override(-1);
    g.start_arg = uMAIN_scan_command_line(argc, argv);
    if (g.service_at > 0) {
        // The controller and the first wait, once: the first request names the
        // program and the user.
        Controller_init(argc - g.service_at, argv + g.service_at);
        KZWeb_service_loop(1);
    }
    uGENV_ov_load();
    if (uCONFIG_is_Y("KELMPAUSEEARLIEST")) {
        px::sleep(20);
        std::fprintf(stderr, "Kelm Starting Up: Kelm has paused at the earliest opportunity "
                             "(because KELMPAUSEEARLIEST is set to 'Y')\n");
    }
    uCALLnew_install_hooks();
    // The packages of this layer's modules, into the start-up table before it runs.
    usersubs_set_initialiser(USERSUBS_SLOT_MEMORY, uMEMsize_init);
    usersubs_set_initialiser(USERSUBS_SLOT_RENUM, uRENUM_init);
    usersubs_set_initialiser(USERSUBS_SLOT_SQL, RPQmain_register_package);
    usersubs_set_initialiser(USERSUBS_SLOT_DMQ, DMQ_init);
    usersubs_set_initialiser(USERSUBS_SLOT_ORACLE, ORACLE_init);
    usersubs_set_initialiser(USERSUBS_SLOT_SORVEX, uSVX_init);
    usersubs_set_initialiser(USERSUBS_SLOT_KZ, KELMbind_init);
    usersubs_set_kz_exit(KELMbind_exit);
    // The foreign-file package finds files along BBSEARCH with the program search.
    usersubs_set_initialiser(USERSUBS_SLOT_ICOBOL, [] { drask_ic_register_package(uSVLD_find_on_path); });
    uBUILTIN_set_handler(BUILTIN_EDIT, uEDIT_call);
    uCALLnew_run_package_inits();
    uB32run_init();
    uCONFIG_read_part1_large_files();
    uBLK_init_common_size();
    uCONFIG();
    uB32screen_start();
    // COMMON receives the words after the program's name (none without one).
    const int name_at = g.start_arg > 0 ? g.start_arg : (argc > 0 ? argc - 1 : 0);
    std::string service_words;
    if (uMAIN_service_mode()) {
        const KzProgramRequest& r = KZWeb_program_request();
        service_words = r.name + " " + r.arguments;
    }
    uBLK_init_common_from_args(argc - name_at, argv + name_at,
                               uMAIN_service_mode() ? service_words.c_str() : nullptr);
    uCC_init_patch_flag();
    uLIB_clear();
    uIO_load_printer_strings();
    if (uSE_init_work_line() != 0) uEXCEP_fatal(ERR_14_OUT_OF_MEMORY);
    uLIB_clear();
    uCONFIG_read_newlist();
}

void uMAIN_part2() {
    StartupSettings& s = uCONFIG_settings();
    uCONFIG_read_consolidated_log();
    if (uMAIN_log_open()) {
        char line[128];
        uMAIN_log_write("  PID\n");
        std::snprintf(line, sizeof line, "%6d: Kelm starting up at %s", static_cast<int>(::getpid()),
                      uMAIN_time_text().c_str());
        uMAIN_log_write(line);
        uMAIN_log_close();
    }
    uCONFIG_read_yroffset();
    uIPCinit();
    uCONFIG_read_screen_options(uMAIN_service_mode(), uMAIN_no_terminal());
    uCONFIG_read_sorvex_extras();
    uCONFIG_read_group6();
    if (const char* osc = uGENV_ov_getenv("BBOSCALLS")) {
        s.oscalls = osc;
        if (oscalls_load(osc) != 0) {
            sink_write_crlf("WARNING: OSCALLS file is invalid");
            KZWeb_send_message_line("WARNING: OSCALLS file is invalid");
            px::sleep(2);
        }
    }
    uCONFIG_read_device();
    uIO_init_channels();
    uCRM_default_specials(uCONFIG_dialect_sorvex());
    uIO_load_printer_strings();
    uSHM_setup();
    uFCTL_init();
    uCONFIG_read_trace();
    uCONFIG_read_verify();
    uCONFIG_directories();
    uCONFIG_read_group13();
    uLIB_add_library(s.lib, false);
    uCONFIG_read_group14(uMAIN_terminal_number());
    uINPNEW_read_bbchar();
    uIO_init_timeout();
    scr_read_limitnrow();
    uCONFIG_read_group16();
    udoslockf_read_settings();
    if (s.yr_offset >= 1 && uMAIN_no_terminal()) yroffset_notice(s.yr_offset);
    uCONFIG_read_group18();
    if (g.windows) term_set_gui_session(1);   // -G: a session of the graphical client
    if (term_is_gui_session()) {
        scr_init_output_state();
        scr_set_gui_mode(true);
        win_init(0);
    } else if (g.gui_front_end) {
        // A character session whose client speaks the GUI protocol too.
        gui_front_end_start();
    }
    {
        JobSessionFacts facts;
        if (const char* peer = uNT_peer_address()) facts.peer_address = peer;
        facts.os_exclusion = uNT_os_exclusion();
        facts.gui_session = g.gui_front_end != 0 || term_is_gui_session();   // -F or -G
        uJOBS_set_session_facts(facts);
    }
    uSTMB_discard_stale_messages();
    uSETjob();
    uSTMEipc_clear_table();
    sm_clear_screen();
    // Character windows (when active) start with the base window over the screen.
    if (!term_is_gui_session()) win_start_up();
    uFCTL_set_job(uJOBS_own_slot());
    uLOCK_setup();
    uSVLD_set_scratch_name();
    uSVLD_remove_stale_work_files();
    // A $SORT of this account killed before: finished or removed.
    {
        const char* tmp = uGENV_ov_getenv("BBTMP");
        uSORT_recover(tmp ? tmp : "");
    }
    if (uMAIN_terminal_number() >= 0 || uMAIN_terminal_override() >= 0) uESCOP_install_sigint();
}

void uMAIN_shutdown() {
    if (g.shut_down) return;
    g.shut_down = true;
    KZWeb_send_end();
    DMQ_logoff_all();
    uIO_close(0, true, true);
    uLIB_close_all();
    if (!(uSHM_mode() == SharedStorageMode::shared_file || uNT_os_exclusion())) uFCTL_release_all();
    usersubs_shutdown_hook();
    if (g.windows && !uNT_session_lost()) win_init(0);
    if (!uNT_session_lost()) RemStuEsc_notify_exit();
    uLOCK_remove_all();
    uSTMEipc_remove_all();
    uSTMB_close_socket();
    char line[128];
    std::snprintf(line, sizeof line, "%6d: Kelm shutting down at %s", static_cast<int>(::getpid()),
                  uMAIN_time_text().c_str());
    uMAIN_log_line(line);
    uJOBS_remove_own_job();
    oscalls_free();
    sink_write_crlf("\n\nTerminating.\n");
    sm_finish();
    uNT_flush_terminal();
    uSHM_release_pid_semaphores(static_cast<int32_t>(::getpid()));
    uSHM_detach();
    win_shut_down();
    sm_release();
    if (uWkSpc_base()) uWkSpc_destroy();
    uCC_free_slots();
    if (!uNT_session_lost()) gui_end_session();   // 129 ends a GUI-client session
    uNT_end_session();
}
