// BASIC errors and escapes: the raise routine, the per-level error-handler state
// (ERR, ON ERR, ON IKEY, branch state, error positions), acting on escapes
// between lines, hang-up handling and the entry to fatal termination.
// Calls the message texts and the fatal report of uexcep2 and the command
// loop's resume path; never called from the signal thread.
#pragma once
#include <cstdint>

#include "kelm_control.h"
#include "basic_errors.h"

// Line-table position of an error: index, last line number and last label id.
struct ErrorPosition {
    int32_t line_index = -1;     // -1: no position
    int32_t line_number = 0;
    int32_t label_id = 0;
};

// ERR, ON ERR and ON IKEY state of one program level (saved and restored per
// level by the program-level code).
struct ErrorHandlerState {
    int32_t err_value = 0;             // ERR: the last error raised
    int32_t last_error = 0;            // last error number of this level
    int32_t error_line = -1;           // line-table index where it was raised
    int32_t on_err_line = -1;          // line of the last ON ERR executed
    bool on_err_set = false;
    int32_t on_ikey_line = -1;
    bool on_ikey_set = false;
    int32_t branch_state = 0;          // 0 normal, 1 inside ON ERR, 2 inside ON IKEY
    int32_t return_point = -1;         // line-table index at which ONRET continues
    ErrorPosition error_position;      // where the last error happened
    ErrorPosition handler_entry;       // the position saved when a branch began
    bool one_step = false;             // keeps the last line from ending the program
};

ErrorHandlerState& uEXCEP_state();

// EVAL's error trap: while it is armed, a raised BASIC error goes neither to ON
// ERR nor to the command loop; the trap is disarmed and the number thrown as
// ErrorTrapped to the EVAL that armed it.
struct ErrorTrapped {
    BasicErrorNumber number;
};
// Arms or disarms the trap; the previous setting is returned (for nesting).
bool uEXCEP_arm_trap(bool armed);

// Installs the raise and fatal steps behind uEXCEP_raise_error and uEXCEP_fatal
// (kelm_control.h): the resume of the command loop, the ON ERR branch, or,
// before the command loop exists, fatal termination; the fatal report.
void uEXCEP_install();

// Error positions.
void uEXCEP_save_error_position();
void uEXCEP_clear_error_position();
void uEXCEP_save_handler_entry();
// A line's code was replaced or deleted: forget it as ON ERR / ON IKEY line.
void uEXCEP_forget_handler_line(int32_t line_index);

// ON ERR INT / ON IKEY INT.
void uEXCEP_clear_on_err();
void uEXCEP_clear_on_ikey();

// The engine records the line number and label id of each line it starts.
void uEXCEP_record_line_start(int32_t line_number, int32_t label_id);

// Per-level save and restore: the three lines as 4-byte big-endian values.
void uEXCEP_store_level(uint8_t out[12]);
void uEXCEP_load_level(const uint8_t in[12]);

// Escapes (interrupts), acted on between lines.
int uEXCEP_check_interrupt(int lines);   // 1 when it branched to ON IKEY
int uEXCEP_escape_pending();             // 1 when pending and not masked
void uEXCEP_clear_pending();             // clears the pending flag and the mask
void uEXCEP_set_mask(bool on);
bool uEXCEP_mask();

// Hang-up: the terminal connection is lost and BBHANGUP is on.
void uEXCEP_hangup_pending();
bool uEXCEP_hangup_is_pending();
void uEXCEP_handle_hangup();             // at a line start when pending
// Hang-up action (0..7, -1 none) and operand, chosen by a built-in CALL.
void uEXCEP_set_hangup_action(int32_t action, const char* program, int32_t value);
