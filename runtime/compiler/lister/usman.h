// The program lister: turns the p-code of one stored line back into source text
// in the canonical form, by walking the line with the one opcode table and
// keeping the source text of each value in text registers.
#pragma once
#include <cstdint>
#include <string>

// Lists the code of one line (code points at its LBEG) into text, without the
// line number; stops at LEND. `end` bounds the code (nullptr: a stored line of
// at most 511 bytes). Returns the length of the text.
int uSMAN_list_line(const uint8_t* code, std::string& text, const uint8_t* end = nullptr);
// The offset of a position inside the current line's code.
int uSMAN_statement_offset(const uint8_t* position);
// Block indentation across lines (LIST and the debugger start at 0).
void uSMAN_reset_indentation();
// Plain output: kind 47 texts list without "REM UNSUPPORTED ".
void uSMAN_set_plain_output(bool on);
// The 8-bit listing switch: bytes of 128 and above list as they are.
void uSMAN_set_eight_bit(bool on);
