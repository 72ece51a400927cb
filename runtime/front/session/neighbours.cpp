// Pass-through of the start-up's and the error path's calls into other modules;
// see neighbours.h. A module that has not landed is stood in for by the least
// its caller needs; each stand-in is marked "stand-in".
#include "neighbours.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bytes.h"
#include "drask.h"
#include "ovfixes.h"
#include "uengine.h"
#include "unitran.h"
#include "untinput.h"
#include "untsetup.h"
#include "kelm_control.h"
#include "pxfiles.h"
#include "pxipc.h"
#include "sm.h"
#include "tdf.h"
#include "term.h"
#include "uconfig.h"
#include "uengine.h"
#include "ulist.h"
#include "ulsimple.h"
#include "umain.h"
#include "use.h"
#include "untio.h"
#include "usvldfile.h"
#include "utaball.h"
#include "uwkspc.h"

namespace {

// Writes text to the terminal with "\n" sent as "\r\n"; uNT_write goes to
// standard output while no transport is open.
void write_crlf(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
    uNT_write(out.data(), static_cast<int>(out.size()));
}

struct NbrState {
    int32_t current_line = -1;
    std::string program = "scratch";
};
NbrState g;

}  // namespace

void nbr_term_printf_crlf(const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    write_crlf(buf);   // stand-in: uNT_printf_crlf
}

void nbr_term_put_string(const char* text) { write_crlf(text); }   // stand-in: uUNIX_put_string
void nbr_term_write_crlf(const char* text) { write_crlf(text); }
void nbr_flush_terminal() { uNT_flush_terminal(); }

void nbr_sleep_seconds(int seconds) { px::sleep(seconds); }

void nbr_reset_lookahead() { uIPCinit(); }
int nbr_load_terminal_definition(const char* path) { return tdf_load(path); }
void nbr_open_capture() { term_open_capture(); }
void nbr_clear_screen() { sm_clear_screen(); }
void nbr_screen_finish() {
    sm_cursor_on();
    sm_flush();
}
void nbr_screen_release() {}   // the screen manager's buffers live as long as the process
void nbr_input_init() {}
void nbr_read_bbchar() {}
void nbr_read_limitnrow() {}
int nbr_init_work_line() { return uSE_init_work_line(); }
int nbr_oscalls_load(const char* file) {
    // stand-in: a file that cannot be read is invalid
    FILE* f = std::fopen(file, "r");
    if (!f) return 1;
    std::fclose(f);
    return 0;
}
void nbr_oscalls_free() {}
void nbr_win_init(int) {}
void nbr_set_screen_flags(int flags) { sm_set_flags(flags); }
bool nbr_connection_lost() {
    TermIOContext* ctx = uNT_session_context();
    return ctx && uNT_connection_lost(ctx);
}
void nbr_restore_terminal() { uNT_restore_terminal(); }
void nbr_set_input_options(int32_t) { uNT_read_input_settings(); }

[[noreturn]] void nbr_resume_execution(int reason) { UNITRAN_resume_execution(reason); }
int nbr_translator_mode() { return UNITRAN_get_mode_flags(); }
std::string nbr_line_label(int32_t line_index) { return uESCOP_line_label(line_index); }
int32_t nbr_current_line() { return uLSIMPLE_current_line(); }
void nbr_set_current_line(int32_t index) { uLSIMPLE_set_current_line(index); }
int32_t nbr_next_line(int32_t index) { return index < 0 ? -1 : uLSIMPLE_next_line(index); }
std::string nbr_program_name() { return uSVLD_program_name(); }
void nbr_set_scratch_name() { uSVLD_set_scratch_name(); }

int nbr_pool_init() { return uTabAll_pool_init(); }
int64_t nbr_pool_min_bytes() { return POOL_MIN_BYTES; }
void nbr_pool_destroy() {
    if (uWkSpc_base()) uWkSpc_destroy();
}
uint8_t* nbr_common_area(int32_t* size) {
    uint8_t* p = uTabAll_fixed_ptr(POOL_FIXED_COMMON);
    if (!p) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = static_cast<int32_t>(int64_t{uTabAll_fixed(POOL_FIXED_COMMON).blocks} * POOL_BLOCK);
    return p;
}

void nbr_main_loop(int argc, char** argv) { DRASK_MainLoop(argc, argv); }
void nbr_read_newlist() { ulist_read_newlist(); }

void nbr_program_key(const char* value) { ovfixes_set_program_key(value); }
void nbr_netmap() {}
void nbr_b32_precision_digit(const char*) {}

int nbr_posix_main(int argc, char** argv, px::PosixLayerConfig* cfg, int (*main_fn)(int, char**)) {
    return px::posix_main(argc, argv, cfg, main_fn);
}
void nbr_set_pseudo_inode_algorithm(uint32_t algorithm) {
    px::posix_set_pseudo_inode_algorithm(static_cast<int>(algorithm));
}

// The channel table's room as the pool placed it.
int nbr_channel_count() { return static_cast<int>(uTabAll_fixed(POOL_FIXED_CHANNELS).capacity); }
int nbr_load_printer_definition(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    std::fclose(f);
    return 0;
}

void nbr_enter_line_at(int32_t line_index, int skip_bytes) { uENGINE_enter_line(line_index, skip_bytes); }
void nbr_service_message(const char*) {}   // no service client yet

int nbr_read_key() { return uNT_read_key(); }
void nbr_flush_input() { uNT_flush_input(); }

bool nbr_open_transport(const char* port_name, int serial_request) {
    return uNTInitializeIO(port_name, serial_request) != nullptr;
}
void nbr_close_transport() {
    if (TermIOContext* ctx = uNT_session_context()) uNT_close_io(ctx);
    uNT_restore_terminal();
}
void nbr_resume_readahead() {
    if (TermIOContext* ctx = uNT_session_context()) uNTTermIOResume(ctx);
}
bool nbr_is_interactive() { return uNT_is_interactive(); }
int nbr_max_sessions() {
    const char* v = std::getenv("KELMNTMAXSESSIONS");
    return v && *v ? uCONFIG_atoi(v) : 1;
}
bool nbr_logon() { return true; }   // stand-in: no logon exchange yet
void nbr_posix_log(const char* text) { px::posix_log(text); }

void nbr_set_rembad(bool on) { UNITRAN_set_rembad(on); }

void nbr_drop_output() {}   // stand-in: the screen manager keeps no droppable output yet
void nbr_note_resume_line() { uLSIMPLE_note_resume_line(); }
