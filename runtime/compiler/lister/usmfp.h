// The lister driver: the full text of a source line (a numbered entry and its
// continuation entries), listing a range to the terminal with paging or to a
// file, and the hex dump of a line's p-code.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int32_t SMFP_FROM_FIRST = -2;   // "from the first line of the program"

int32_t uSMfp_current_line();
void uSMfp_set_current_line(int32_t index);
bool uSMfp_listing();
// While on, each line listed to the terminal becomes the default text of the
// next input line (and so the recall line), so that the last one can be edited.
void uSMfp_set_recall(bool on);

// The text of the line at *index with its continuation entries; *index ends at
// the last entry used. The length, or 0 when the entry holds no code.
int uSMfp_line_text(int32_t number, int32_t* index, std::string& text, bool display);
// Lists one source line to the stream (nullptr: the terminal). To the terminal a
// line needing more rows than rows_left is not printed (0 returned).
int uSMfp_print_line(int32_t number, FILE* stream, int32_t* index, int rows_left);
// Lists (mode 0) or dumps (mode 1) from index `from` to `to` (-1: the end).
int32_t uSMfp_list(int mode, FILE* stream, int32_t from, int32_t to, int rows_used);
void uSMfp_hex_dump(FILE* stream, int32_t line_number, const uint8_t* code, int length);
std::string uSMfp_text_of_line_at_or_after(int32_t number);
// Text to the terminal ("\n" sent as "\r\n"), flushed.
void uSMfp_terminal_text(const std::string& text);
