// The life line of one kelm process: start-up parts 1 and 2 in their order, the
// shut-down steps, uMAIN_exit and the consolidated log. Owns the process-wide
// start-up state. Calls the option readers, the variable block, the CALL
// packages, the channel, storage and job set-up, and the terminal layer.
#include "umain.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kelm_control.h"
#include "neighbours.h"
#include "ublk.h"
#include "ucallnew.h"
#include "ucc.h"
#include "uchsw.h"
#include "ucrm.h"
#include "uconfig.h"
#include "uescop.h"
#include "uexcep.h"
#include "ufctl.h"
#include "ugenv_ov.h"
#include "uio.h"
#include "ujobs.h"
#include "ulib.h"
#include "ulist.h"
#include "unitran.h"
#include "untsetup.h"
#include "usersubs.h"
#include "ushm.h"
#include "usvldfile.h"

namespace {

struct MainState {
    int16_t start_arg = -1;
    int16_t terminal_override = -1;
    int32_t terminal_number = 0;
    bool no_terminal = false;
    bool service_mode = false;
    uint8_t gui_front_end = 0;
    uint8_t windows = 0;
    int argc = 0;
    char** argv = nullptr;
    int log_fd = -1;
    bool end_at_line_end = false;
    bool in_startup = true;
    bool shut_down = false;
};
MainState g;

// The year-offset notice: shown as plain lines until the window layer takes it;
// "N" ends the process, "Y" goes on.
void yroffset_notice(int32_t years) {
    nbr_term_write_crlf("Year 2000 testing enabled\n");
    nbr_term_write_crlf("Dates will be returned to RODEDA offset by\n");
    if (years == 1) {
        nbr_term_write_crlf("1 year.\n");
    } else {
        char line[32];
        std::snprintf(line, sizeof line, "%d years.\n", static_cast<int>(years));
        nbr_term_write_crlf(line);
    }
    nbr_term_write_crlf(" Do You wish to continue (Y/N)? ");
    for (;;) {
        int key = nbr_read_key();
        if (key == 'N' || key == 'n') uMAIN_exit(0);
        if (key == 'Y' || key == 'y') break;
    }
    nbr_flush_terminal();
}

}  // namespace

int16_t uMAIN_start_arg_index() { return g.start_arg; }
int16_t uMAIN_terminal_override() { return g.terminal_override; }
int32_t uMAIN_terminal_number() { return g.terminal_number; }
void uMAIN_set_terminal_number(int32_t n) { g.terminal_number = n; }
bool uMAIN_no_terminal() { return g.no_terminal; }
void uMAIN_set_no_terminal(bool on) { g.no_terminal = on; }
bool uMAIN_service_mode() { return g.service_mode; }
uint8_t uMAIN_gui_front_end() { return g.gui_front_end; }
uint8_t uMAIN_windows_flag() { return g.windows; }
int uMAIN_argc() { return g.argc; }
char** uMAIN_argv() { return g.argv; }
void uMAIN_keep_args(int argc, char** argv) {
    g.argc = argc;
    g.argv = argv;
}
bool uMAIN_end_at_line_end() { return g.end_at_line_end; }
void uMAIN_set_end_at_line_end(bool on) { g.end_at_line_end = on; }
bool uMAIN_in_startup() { return g.in_startup; }
void uMAIN_startup_finished() { g.in_startup = false; }

void uMAIN_register_handlers() {
    uCHSW_register_handlers();
    ulist_register_handlers();
    UNITRAN_register_handlers();
    uSVLD_register_file_handlers();
}

void uMAIN_reset_for_tests() {
    if (g.log_fd >= 0) ::close(g.log_fd);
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
                if (a[2] == 'x' || a[2] == 'X') g.terminal_override = -2;
                else if (std::isdigit(static_cast<unsigned char>(a[2])))
                    g.terminal_override = static_cast<int16_t>(std::atoi(a + 2));
            }
            continue;
        }
        if (std::strcmp(a, "QuiveLaunch") == 0) {
            if (!g.service_mode) {
                // Service mode: the service controller and its loop belong to the
                // framework binding; the process then takes its lines from it.
                g.service_mode = true;
                g.terminal_number = 0;
                g.no_terminal = false;
            }
            continue;
        }
        return static_cast<int16_t>(i);
    }
    return -1;
}

void uMAIN_part1(int argc, char** argv) {
    g.end_at_line_end = false;
    g.terminal_override = -1;
    g.start_arg = uMAIN_scan_command_line(argc, argv);
    uGENV_ov_load();
    if (uCONFIG_is_Y("KELMPAUSEEARLIEST")) {
        nbr_sleep_seconds(20);
        std::fprintf(stderr, "Kelm Starting Up: Kelm has paused at the earliest opportunity "
                             "(because KELMPAUSEEARLIEST is set to 'Y')\n");
    }
    uCALLnew_run_package_inits();
    uCONFIG_read_part1_large_files();
    uBLK_init_common_size();
    uCONFIG();
    uBLK_init_common_from_args(argc, argv, g.service_mode);
    uCC_init_patch_flag();
    uLIB_clear();
    uIO_load_printer_strings();
    if (nbr_init_work_line() != 0) uEXCEP_fatal(ERR_14_OUT_OF_MEMORY);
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
    nbr_reset_lookahead();
    uCONFIG_read_screen_options(g.service_mode, g.no_terminal);
    uCONFIG_read_sorvex_extras();
    uCONFIG_read_group6();
    if (const char* osc = uGENV_ov_getenv("BBOSCALLS")) {
        s.oscalls = osc;
        if (nbr_oscalls_load(osc) != 0) {
            nbr_term_write_crlf("WARNING: OSCALLS file is invalid");
            nbr_sleep_seconds(2);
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
    uCONFIG_read_group14(g.terminal_number);
    nbr_read_bbchar();
    uIO_init_timeout();
    nbr_read_limitnrow();
    uCONFIG_read_group16();
    if (s.yr_offset >= 1 && g.no_terminal) yroffset_notice(s.yr_offset);
    uCONFIG_read_group18();
    if (g.windows) nbr_win_init(0);
    uSETjob();
    nbr_clear_screen();
    uFCTL_set_job(uJOBS_own_slot());
    nbr_set_scratch_name();
    if (g.terminal_number >= 0 || g.terminal_override >= 0) uESCOP_install_sigint();
}

void uMAIN_shutdown() {
    if (g.shut_down) return;
    g.shut_down = true;
    uIO_close(0, true, true);
    uLIB_close_all();
    if (!(uSHM_mode() == SharedStorageMode::shared_file || uNT_os_exclusion())) uFCTL_release_all();
    usersubs_shutdown_hook();
    if (g.windows && !nbr_connection_lost()) nbr_win_init(0);
    char line[128];
    std::snprintf(line, sizeof line, "%6d: Kelm shutting down at %s", static_cast<int>(::getpid()),
                  uMAIN_time_text().c_str());
    uMAIN_log_line(line);
    uJOBS_remove_own_job();
    nbr_oscalls_free();
    nbr_term_write_crlf("\n\nTerminating.\n");
    nbr_screen_finish();
    nbr_flush_terminal();
    uSHM_release_pid_semaphores(static_cast<int32_t>(::getpid()));
    uSHM_detach();
    nbr_screen_release();
    nbr_pool_destroy();
    uCC_free_slots();
    uNT_end_session();
}

void uMAIN_exit(int32_t code) {
    uMAIN_shutdown();
    throw ProcessExit{code == 0 ? 999 : code};
}

bool uMAIN_log_open() {
    const std::string& path = uCONFIG_settings().consolidated_log;
    if (path.empty() || path.size() >= 256) return false;
    if (g.log_fd >= 0) return true;
    g.log_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    return g.log_fd >= 0;
}

void uMAIN_log_write(const char* text) {
    if (g.log_fd < 0 || !text) return;
    // One write per text in append mode: lines of several processes never mix.
    size_t len = std::strlen(text);
    ssize_t n = ::write(g.log_fd, text, len);
    (void)n;
}

void uMAIN_log_line(const char* text) {
    if (uMAIN_log_open()) {
        uMAIN_log_write(text);
        uMAIN_log_close();
    }
}

void uMAIN_log_close() {
    if (g.log_fd >= 0) ::close(g.log_fd);
    g.log_fd = -1;
}

std::string uMAIN_time_text() {
    std::time_t t = std::time(nullptr);
    char buf[64];
    struct tm tmv;
    ::localtime_r(&t, &tmv);
    if (!::asctime_r(&tmv, buf)) return "\n";
    return buf;
}
