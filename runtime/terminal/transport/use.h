// The console line editor (every line typed at the command prompt or for INPUT)
// and the recall line of the command prompt with its dot-commands (".", ".A",
// ".C", ".E", ".I", ".M", ".N", ".P"), and the ".N" choice of a program line that
// the command loop and the translator read.
#pragma once
#include <cstdint>

constexpr int SE_RECALL_BYTES = 256;

// Result codes of a line.
enum SeResult : int { SE_TERMINATOR1 = 1, SE_TERMINATOR2 = 2, SE_COMM_KEY3 = 3, SE_COMM_KEY4 = 4 };

// Edits a line in buffer (room for capacity bytes) that starts with the
// preset_length bytes already there; preset_cursor is where the cursor starts
// in them (-1: at their start, the text shown as a default that typing
// overwrites). With prefix_allowed, key 30 is the function-key prefix and the
// key after it ends the line. Returns the text length. Called while another
// line is being typed, it leaves that line's editor as it was (the results
// below then tell how the inner line ended).
int uSE_edit_line(char* buffer, int preset_length, int capacity, int preset_cursor, bool prefix_allowed);
// The last line's result code (0 when it ended otherwise), the key that ended
// it and the key that followed the prefix (-1 none).
int uSE_result_code();
int uSE_end_key();
int uSE_function_key();
// The previous line ended on terminator 2 (so an interrupt byte is taken as the
// second interrupt key); the INPUT layer clears it after terminator 1.
bool uSE_ended_on_terminator2();
void uSE_clear_terminator2();
// Whether the line just read is to end with a new line on the screen.
void uSE_set_keep_line(bool keep);
// ".M" from an event key: the editor text becomes the next INPUT's default.
void uSE_recall_to_default();
// An event key left the line being typed: its text so far becomes the next
// INPUT's default (nothing when no line is being edited).
void uSE_typed_to_default();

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
