// uSTMA, the STMA system statement: program values, the terminal input and
// runtime flag selectors, stacks and type-ahead, the STMA 9 texts, the date
// conversions, translate, case and EBCDIC conversions, pattern match and the
// screen-table field lookup. Also the string-operand helpers that the other
// system statements (uSTMB, uSTMC, uSTME) share. Calls the engine's registers,
// the date library, PRINT, the input settings and the levels.
#pragma once
#include <cstdint>
#include <string>

#include "engine.h"

// Engine opcode STMA: the subcode byte, then the operation.
int uOP_STMA();
void uSTMA_register_handlers();

// The date conversions with the runtime's date flag word, its century window and
// the epoch 718431 (STMA 11 and 12, the dialect packages, the query generator).
int64_t uSTMA_date_to_day_number(int32_t year, int32_t month, int32_t day);
void uSTMA_day_to_date(int64_t day_number, int32_t* year, int32_t* month, int32_t* day);

// The reload-complete flag (0 while STMA 10 selector 98 reloads the terminal
// definition).
int uSTMA_reload_complete();
// Input settings 6 and 7.
int uSTMA_interrupt_key();
int uSTMA_break_key();
void uSTMA_set_interrupt_key(int key);
void uSTMA_set_break_key(int key);

// The getters and setters of STMA 1 to 7 per selector (also reached from the
// @(-n,v) items of PRINT).
int64_t uSTMA_program_value(int selector);
void uSTMA_set_program_value(int selector, int64_t value);
int64_t uSTMA_input_setting(int selector);
void uSTMA_set_input_setting(int selector, int64_t value);
int64_t uSTMA_flag(int selector);
void uSTMA_set_flag(int selector);
void uSTMA_clear_flag(int selector);

// STMA 8: the stacks, the interrupt state and pending input by selector.
void uSTMA_clear_stacks(int selector);

// The STMA 9 texts (selector 0 formats into `room` characters).
std::string uSTMA_text(int selector, int32_t room);
// The output device name (20 characters at most) and its setter.
const std::string& uSTMA_output_device();
void uSTMA_set_output_device(const std::string& name);

// Translate (STMA 13), convert (STMA 14) and match (STMA 15).
void uSTMA_translate(uint8_t* data, int32_t length, const uint8_t* table, int32_t table_length);
void uSTMA_convert(int kind, uint8_t* data, int32_t length);
bool uSTMA_match(const uint8_t* pattern, int32_t pattern_length, const uint8_t* text, int32_t text_length);
// The EBCDIC-to-ASCII table (its inverse is ASCII to EBCDIC).
uint8_t uSTMA_ebcdic_to_ascii(uint8_t c);
uint8_t uSTMA_ascii_to_ebcdic(uint8_t c);

// STMA 21: field lookup in a screen table of 3-byte entries.
struct FieldLookup {
    int64_t row = 0;
    int64_t position = -1;   // 1-based byte position of the entry, -1 not found
    uint8_t bytes[3] = {};
};
FieldLookup uSTMA_field_lookup(const uint8_t* table, int32_t length, int64_t index, int64_t row);

// String operands of the system statements.
// The bytes a source operand holds (up to its first NUL when nul_ends).
std::string uSTMA_operand_text(const StringOperand& s, bool nul_ends = false);
// The bytes a string operand's variable can take from the operand's start (its
// DIM length for a whole variable, whether the operand is a source or an output).
int32_t uSTMA_room(const StringOperand& s);
// Writes at most the operand's room of the bytes into an output operand and sets
// the variable's length to what was written; returns the count.
int32_t uSTMA_put_output(int reg, const uint8_t* bytes, int32_t n);
int32_t uSTMA_put_output_text(int reg, const std::string& text);
// The operand of string register reg (1: S1, 2..5: the argument registers).
StringOperand& uSTMA_string_register(int reg);

// Reset of the module state (tests).
void uSTMA_reset_for_tests();
