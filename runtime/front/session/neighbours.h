// The start-up's and the error path's calls into modules built elsewhere
// (terminal layer, command loop, memory pool, program store, posixlayer). Each
// call goes through here: while a module has not landed yet, the call does the
// least its caller needs (plain output on standard output, nothing, a failure);
// once it has, the call is passed on. Callers never see which.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>

#include "pxbase.h"

// Terminal output.
void nbr_term_printf_crlf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void nbr_term_put_string(const char* text);          // through the screen router
void nbr_term_write_crlf(const char* text);          // "\n" sent as "\r\n"
void nbr_flush_terminal();
void nbr_sleep_seconds(int seconds);

// Terminal set-up and shut-down.
void nbr_reset_lookahead();                          // uIPCinit
int nbr_load_terminal_definition(const char* path);  // tdf_load: 0 or negative
void nbr_open_capture();                             // term_open_capture
void nbr_clear_screen();                             // scr_clear
void nbr_screen_finish();                            // sm_finish
void nbr_screen_release();                           // sm_release
void nbr_input_init();                               // uINPNEW_init, console map
void nbr_read_bbchar();
void nbr_read_limitnrow();
int nbr_init_work_line();                            // uSE_init_work_line: 0 or 14
int nbr_oscalls_load(const char* file);              // non-zero: invalid
void nbr_oscalls_free();
void nbr_win_init(int mode);
void nbr_set_screen_flags(int flags);                // sm_set_flags
bool nbr_connection_lost();
void nbr_restore_terminal();
void nbr_set_input_options(int32_t terminal_number);   // the KELMNT input options

// Command loop, program store, memory pool.
[[noreturn]] void nbr_resume_execution(int reason);  // UNITRAN_resume_execution
int nbr_translator_mode();                           // UNITRAN_get_mode_flags
std::string nbr_line_label(int32_t line_index);      // uESCOP_line_label
int32_t nbr_current_line();
void nbr_set_current_line(int32_t index);
int32_t nbr_next_line(int32_t index);
std::string nbr_program_name();
void nbr_set_scratch_name();
int nbr_pool_init();                                 // uTabAll_pool_init: 0 or 14
int64_t nbr_pool_min_bytes();
void nbr_pool_destroy();
uint8_t* nbr_common_area(int32_t* size);            // COMMON block room in the pool
void nbr_main_loop(int argc, char** argv);           // DRASK_MainLoop
void nbr_read_newlist();
void nbr_set_rembad(bool on);                         // UNITRAN_set_rembad

// Variable block hooks of other modules.
void nbr_program_key(const char* value);             // BBKEY
void nbr_netmap();                                   // KELMNTNETMAP
void nbr_b32_precision_digit(const char* value);

// posixlayer.
int nbr_posix_main(int argc, char** argv, px::PosixLayerConfig* cfg, int (*main_fn)(int, char**));
void nbr_set_pseudo_inode_algorithm(uint32_t algorithm);

// Channels: the channel count the pool's channel table holds; the printer
// definition loader (pdf_load: 0 or negative).
int nbr_channel_count();
int nbr_load_printer_definition(const char* path);

// Engine: enter a line with the code pointer moved past its first bytes (the
// ON ERR / ON IKEY statement); send a message line to the service client.
void nbr_enter_line_at(int32_t line_index, int skip_bytes);
void nbr_service_message(const char* text);

// Keyboard: one key (uNT_read_key), discard type-ahead (uUNIX_flush_input).
int nbr_read_key();
void nbr_flush_input();
// Drop the screen manager's unsent output (uUNIX_drop_output); note the resume line.
void nbr_drop_output();
void nbr_note_resume_line();

// Transport (uNTInitializeIO / uNT_close_io of the session context, resume of
// the read-ahead thread) and the interactive test (uNT_is_interactive).
bool nbr_open_transport(const char* port_name, int serial_request);
void nbr_close_transport();
void nbr_resume_readahead();
bool nbr_is_interactive();
// Multiple logons on one line (KELMNTMAXSESSIONS) and the logon exchange.
int nbr_max_sessions();
bool nbr_logon();
void nbr_posix_log(const char* text);                      // posix_log
