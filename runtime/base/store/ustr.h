// The string area (STRING DATA table): blocks of the string variables, addressed
// by offset, with compaction and the verify mode whose guards frame every block.
#pragma once
#include <cstdint>

constexpr int32_t STR_FIRST_OFFSET = 4;     // offset 0 means "no data"

void uSTR_reset();
int32_t uSTR_alloc(int32_t length);         // offset, or -1
uint8_t* uSTR_address(int32_t offset);      // valid until the next change of layout
int32_t uSTR_used();
int32_t uSTR_next_free();
void uSTR_set_next_free(int32_t offset);
int32_t uSTR_largest_next_free();
int32_t uSTR_first_guard();
void uSTR_set_first_guard(int32_t offset);
// Walks the guards; a broken chain writes KELMVERIFYERROR.<pid> and raises 9859.
void uSTR_verify_chain();
// Packs the area (verify mode, or BBREDIM with garbage to reclaim).
void uSTR_compact();

// Verify mode (BBVERIFY's bit 0x2) and BBREDIM ("Y"); the setters override the variables.
void uSTR_set_verify(bool on);
bool uSTR_verify();
void uSTR_set_redim(bool on);
bool uSTR_redim();
// Set while the shared program library package sets up a call (no compaction then).
void uSTR_set_no_compact(bool on);

// The line number and program name the verify report names (default: the
// current line and the program store's name).
void uSTR_set_report_context(int32_t (*line_number)(), const char* (*program_name)());
