// The line manager: makes a line-table entry current and points the engine's
// code pointer at its code (the next live line, the first line, an index, a
// line number), and the skips of the structured IF and of a finished FOR.
#pragma once
#include <cstdint>

// End of a line: the next live line becomes current and the code pointer its
// code; at the end of the program the level ends (uSWAP_end_program) unless
// the one-step flag holds it back. Returns the code address (nullptr at the end).
const uint8_t* uLMAN_run_next_line();
// The same without the end, the deferred-error check and the timer: -1 at the end.
int32_t uLMAN_next_live_line(int32_t index);
// The first line; BASIC error 58 when the program is empty.
void uLMAN_run_first_line();
// Index 0..count with code, else the previous line stays current and error 13.
void uLMAN_goto_index(int32_t index);
void uLMAN_jump_to_index(int32_t index);
// Error 13 when there is no such line.
void uLMAN_goto_line_number(int32_t number);
// Skips of the block IF: the false branch (stops at B_ELSE or B_ENDIF of the
// same depth) and the end of an ELSE part (stops at B_ENDIF).
void uLMAN_skip_block(bool false_branch);
// Skip forward to after the NEXT of variable `variable`.
void uLMAN_skip_to_next(int32_t variable);
// The line after `index` becomes current (its next link; the index itself when
// below 1); at the end of the list the program level ends.
void uLMAN_run_line_after(int32_t index);
// Positions for program-level images: 4 big-endian bytes of the current index.
int uLMAN_save_position(uint8_t out[4]);
int uLMAN_restore_position(const uint8_t* in, int version);
