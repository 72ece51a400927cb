// The recall line of the command prompt and its dot-commands (".", ".A", ".C",
// ".E", ".I", ".M", ".N", ".P"), and the ".N" choice of a program line that the
// command loop and the translator read.
#pragma once
#include <cstdint>

constexpr int SE_RECALL_BYTES = 256;

// Clears the recall line at start-up; 0 (14 would be no memory).
int uSE_init_work_line();

// The recall line: text without its line end, NUL-terminated in 257 bytes.
const char* uSE_recall_buffer();
// Stores a line up to its newline (at most 256 bytes) as the recall line.
void uSE_set_recall(const char* line);
// Copies 256 bytes (up to a NUL or newline) into the recall line.
void uSE_set_recall_full(const char* bytes);

// A dot-command at the start of line (blanks skipped; line holds 257 bytes):
// 0 when the line, possibly replaced, is to be run; 1 when it was handled.
// A line that does not begin with "." is left alone (0).
int uSE_dot_command(char* line);

// ".M": the next line input starts with the recall line; true once, then cleared.
bool uSE_take_recall_into_editor();

// ".N": the program line chosen to be modified (-1 none), and the stepping
// flag with the line-table index after which typed lines are inserted.
int32_t uSE_pending_line();
void uSE_clear_pending();
int uSE_step_flag();
void uSE_clear_step_flag();
int32_t uSE_step_anchor();
void uSE_set_step_anchor(int32_t index);
