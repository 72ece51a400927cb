// PRINT USING: the mask language (literals, positions, end controls, options,
// numeric and string fields, repeat counts, BBGROUP groups) and the formatter
// that builds one line of at most 256 characters and writes it to the channel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// PUSE: starts PRINT USING with the mask in string operand 1.
void uPRTUSE_start();
// The same start for the B32 formatter (relaxed = true: D5 without decimals,
// the symbol character kept between items).
void uPRTUSE_begin(const uint8_t* mask, int32_t length, bool relaxed);
// An item of the statement: a number through the current field, a string
// (string operand 1, or the bytes of a record-function item).
void uPRTUSE_number_item(int64_t value);
void uPRTUSE_string_item(const uint8_t* data, int32_t length);
// PEND with USING active: trailing literals, the line, the end character.
void uPRTUSE_end_line();
// Re-reads BBGROUP (its first 80 characters) and BBFSIGN=Y; called when a
// variable is set, and once before the first mask otherwise.
void uPRTUSE_read_group();
void uPRTUSE_read_fsign();
// The current line position (the B32 formatter).
int uPRTUSE_position();
// Right-justify in width with the overflow star of the numeric edits: shorter
// texts get leading spaces; a longer one keeps its last width characters and
// its first becomes "*".
std::string uPRTUSE_right_justify(const std::string& text, int64_t width);

// Mask preparation, steps 1 to 3 (also for the tests): upper case outside
// quotes, cut at a NUL, repeat counts expanded until nothing changes, then the
// group text put in for every G. Error 60 past 1023 characters or when the
// mask grows past 1024.
std::string uPRTUSE_prepare_mask(const uint8_t* mask, int32_t length, const std::string& group);
// Writes out the repeat count that stands at `at` (digits, with spaces and
// commas among them) when a literal, a field (G with a group text) or a
// parenthesised group follows it; false when nothing follows that it repeats.
bool uPRTUSE_expand_count_at(std::string& mask, size_t at, bool group);
