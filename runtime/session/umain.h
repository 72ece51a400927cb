// The life line of one kelm process: start-up parts 1 and 2 and the shut-down
// steps that uMAIN_exit runs before NTmain's restart point. Also the process-wide
// start-up state (start argument, service mode, -F and -G); the state lower
// layers read is in procstate.h, the consolidated log in umain_log.h.
#pragma once
#include <cstdint>
#include <string>

#include "kelm_control.h"
#include "procstate.h"
#include "umain_log.h"

// Start-up part 1 (command line, variable block, packages, memory, tables).
void uMAIN_part1(int argc, char** argv);
// Start-up part 2 (options, directories, terminal and job set-up, signal handler).
void uMAIN_part2();

// The shut-down steps, run once; uMAIN_exit (kelm_control.h) runs them before
// the jump to the restart point.
void uMAIN_shutdown();

// Command-line scan (part of part 1); returns the start-argument index.
int16_t uMAIN_scan_command_line(int argc, char** argv);

// Process-wide start-up state (the terminal number, its override, the
// no-terminal and service-mode marks, the start-up and end-at-line-end flags
// are in procstate.h).
int16_t uMAIN_start_arg_index();
uint8_t uMAIN_gui_front_end();
uint8_t uMAIN_windows_flag();
int uMAIN_argc();
char** uMAIN_argv();
void uMAIN_keep_args(int argc, char** argv);

// The first step of the process: the modules above the engine put their
// statement handlers into the engine's opcode table (the engine puts its own
// in at its first entry).
void uMAIN_register_handlers();

// Reset of the module state (tests).
void uMAIN_reset_for_tests();
