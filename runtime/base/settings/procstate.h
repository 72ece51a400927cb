// The process state that many layers read, kept below all of them: the job's
// terminal number and its -T override, the no-terminal and service-mode marks,
// the start-up and end-at-line-end flags of the life line (uMAIN) and the
// translator's mode flags (UNITRAN). The modules that set them keep their names
// for them.
#pragma once
#include <cstdint>

// The terminal number (SYS 4): 0 at start, -1 for a process without a user
// terminal, later the job-table slot; the -T override (-1 none, -2 "x").
int32_t uMAIN_terminal_number();
void uMAIN_set_terminal_number(int32_t n);
int16_t uMAIN_terminal_override();
void uMAIN_set_terminal_override(int16_t n);

// The process has no user terminal (no transport and no console); service
// mode (the "QuiveLaunch" start).
bool uMAIN_no_terminal();
void uMAIN_set_no_terminal(bool on);
bool uMAIN_service_mode();
void uMAIN_set_service_mode(bool on);

// The flag that ends the process at the next line end.
bool uMAIN_end_at_line_end();
void uMAIN_set_end_at_line_end(bool on);

// True from process start until the command loop is entered: an error raised
// then has no restart point and is a fatal termination.
bool uMAIN_in_startup();
void uMAIN_startup_finished();

// The life line's part of this state as at process start (tests).
void uMAIN_reset_process_state();

// Translator mode flags.
enum UnitranMode : int {
    UNITRAN_MODE_IMMEDIATE = 1,   // a compiled immediate line or the start program runs
    UNITRAN_MODE_RUNNING = 2,     // a program is running
    UNITRAN_MODE_TEXT = 4,        // a supplied text is translated
    UNITRAN_MODE_LOADING = 8,     // source text is loaded
};

int UNITRAN_get_mode_flags();
// Every change of the flags is first handed to the reporter (a graphical
// client is told), when one is installed.
void UNITRAN_set_mode_flags(int flags);
void UNITRAN_set_mode_reporter(void (*report)(int flags));
