// Pass-through of the start-up's and the error path's calls into other modules;
// see neighbours.h. A module that has not landed is stood in for by the least
// its caller needs; each stand-in is marked "stand-in".
#include "neighbours.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelm_control.h"
#include "uconfig.h"
#include "umain.h"

namespace {

// Writes text to standard output with "\n" sent as "\r\n" (stand-in output).
void write_crlf(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
    size_t off = 0;
    while (off < out.size()) {
        ssize_t n = ::write(1, out.data() + off, out.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
}

struct NbrState {
    int mode_flags = 0;
    int32_t current_line = -1;
    std::string program = "scratch";
    uint8_t common[2048] = {};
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
void nbr_flush_terminal() {}                                       // stand-in: nothing buffered

void nbr_sleep_seconds(int seconds) {
    struct timespec ts{seconds, 0};
    while (::nanosleep(&ts, &ts) != 0) {
    }
}

void nbr_reset_lookahead() {}
int nbr_load_terminal_definition(const char*) { return 0; }
void nbr_open_capture() {}
void nbr_clear_screen() {}
void nbr_screen_finish() {}
void nbr_screen_release() {}
void nbr_input_init() {}
void nbr_read_bbchar() {}
void nbr_read_limitnrow() {}
int nbr_init_work_line() { return 0; }
int nbr_oscalls_load(const char* file) {
    // stand-in: a file that cannot be read is invalid
    FILE* f = std::fopen(file, "r");
    if (!f) return 1;
    std::fclose(f);
    return 0;
}
void nbr_oscalls_free() {}
void nbr_win_init(int) {}
bool nbr_connection_lost() { return false; }
void nbr_restore_terminal() {}
void nbr_set_input_options(int32_t) {}

[[noreturn]] void nbr_resume_execution(int reason) { throw ResumeExecution{reason}; }   // stand-in
int nbr_translator_mode() { return g.mode_flags; }
std::string nbr_line_label(int32_t line_index) { return std::to_string(line_index); }
int32_t nbr_current_line() { return g.current_line; }
void nbr_set_current_line(int32_t index) { g.current_line = index; }
int32_t nbr_next_line(int32_t index) { return index < 0 ? -1 : index + 1; }
std::string nbr_program_name() { return g.program; }
void nbr_set_scratch_name() { g.program = "scratch"; }

int nbr_pool_init() {
    // stand-in: the pool's smallest size is checked by the caller
    return 0;
}
int64_t nbr_pool_min_bytes() { return 104448; }
void nbr_pool_destroy() {}
uint8_t* nbr_common_area(int32_t* size) {
    if (size) *size = static_cast<int32_t>(sizeof g.common);
    return g.common;
}

void nbr_main_loop(int, char**) {
    uMAIN_exit(0);   // stand-in: no command loop yet; the process ends orderly
}
void nbr_read_newlist() {}

void nbr_program_key(const char*) {}
void nbr_netmap() {}
void nbr_b32_precision_digit(const char*) {}

int nbr_posix_main(int argc, char** argv, px::PosixLayerConfig*, int (*main_fn)(int, char**)) {
    return main_fn(argc, argv);   // stand-in: posixlayer not yet there
}
void nbr_set_pseudo_inode_algorithm(uint32_t) {}

// stand-in: without posixlayer's shared memory no store can be attached
int nbr_shm_attach(int, int, uint8_t** control, uint8_t** table, size_t* table_size) {
    *control = nullptr;
    *table = nullptr;
    *table_size = 0;
    return -1;
}
void nbr_shm_detach(uint8_t*, uint8_t*) {}
int nbr_sem_open(int) { return -1; }
void nbr_sem_release_pid(int, int32_t) {}

// stand-in: the channel table's room as the pool sizes it (BBCHAN x 296 bytes in
// whole 512-byte blocks, 18 blocks without BBCHAN)
int nbr_channel_count() {
    const char* v = std::getenv("BBCHAN");
    int32_t n = v && *v ? uCONFIG_atoi(v) : 0;
    int64_t bytes = n > 0 ? (int64_t{n} * 296 + 511) / 512 * 512 : 18 * 512;
    return static_cast<int>(bytes / 296);
}
int nbr_load_printer_definition(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    std::fclose(f);
    return 0;
}

void nbr_enter_line_at(int32_t line_index, int) { g.current_line = line_index; }   // stand-in
void nbr_service_message(const char*) {}   // no service client yet

int nbr_read_key() {   // stand-in: one byte of standard input, 4 at its end
    unsigned char c = 0;
    return ::read(0, &c, 1) == 1 ? c : 4;
}
void nbr_flush_input() {}

bool nbr_open_transport(const char*, int) { return true; }   // stand-in: plain standard I/O
void nbr_close_transport() {}
void nbr_resume_readahead() {}
bool nbr_is_interactive() { return ::isatty(0) != 0; }
int nbr_max_sessions() {
    const char* v = std::getenv("KELMNTMAXSESSIONS");
    return v && *v ? uCONFIG_atoi(v) : 1;
}
bool nbr_logon() { return true; }   // stand-in: no logon exchange yet
void nbr_posix_log(const char*) {}   // stand-in: posixlayer's log not yet there
