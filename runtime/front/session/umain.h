// The life line of one kelm process: start-up parts 1 and 2, the shut-down
// steps, uMAIN_exit (which ends at NTmain's restart point) and the consolidated
// log shared by all runtime processes. Also the process-wide start-up state
// (start argument, terminal number and override, service mode, -F and -G).
#pragma once
#include <cstdint>
#include <string>

// Start-up part 1 (command line, variable block, packages, memory, tables).
void uMAIN_part1(int argc, char** argv);
// Start-up part 2 (options, directories, terminal and job set-up, signal handler).
void uMAIN_part2();

// Ends the process orderly: the shut-down steps, then the jump to the restart
// point with the code (0 is carried as 999). Never returns.
[[noreturn]] void uMAIN_exit(int32_t code);
// The shut-down steps, run once.
void uMAIN_shutdown();

// Consolidated log: each writer opens, writes one whole line and closes.
bool uMAIN_log_open();
void uMAIN_log_write(const char* text);
void uMAIN_log_close();
// Opens, writes one text and closes (nothing when logging is off).
void uMAIN_log_line(const char* text);
// The local time as ctime text (24 characters and a newline).
std::string uMAIN_time_text();

// Command-line scan (part of part 1); returns the start-argument index.
int16_t uMAIN_scan_command_line(int argc, char** argv);

// Process-wide start-up state.
int16_t uMAIN_start_arg_index();
int16_t uMAIN_terminal_override();
int32_t uMAIN_terminal_number();
void uMAIN_set_terminal_number(int32_t n);
bool uMAIN_no_terminal();
void uMAIN_set_no_terminal(bool on);
bool uMAIN_service_mode();
uint8_t uMAIN_gui_front_end();
uint8_t uMAIN_windows_flag();
int uMAIN_argc();
char** uMAIN_argv();
void uMAIN_keep_args(int argc, char** argv);
// The flag that ends the process at the next line end.
bool uMAIN_end_at_line_end();
void uMAIN_set_end_at_line_end(bool on);

// True from process start until the command loop is entered: an error raised
// then has no restart point and is a fatal termination.
bool uMAIN_in_startup();
void uMAIN_startup_finished();

// The first step of the process: the modules above the engine put their
// statement handlers into the engine's opcode table (the engine puts its own
// in at its first entry).
void uMAIN_register_handlers();

// Reset of the module state (tests).
void uMAIN_reset_for_tests();
