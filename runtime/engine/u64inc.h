// u64inC: arithmetic on NumericValue (add, subtract, shifts, multiply, divide,
// compare, logic), the range test and overflow policy, the precision settings,
// and the conversions between numbers and decimal text. Raises error 16 through
// uEXCEP_raise_error. The engine's uENGINE_setup_precision reads BBPRECISION,
// BBOVERFLOW and BBASCPRECISION through uGENV_ov_getenv and hands them to
// u64inC_precision_from_options, then u64inC_set_precision.
#pragma once
#include <cstddef>
#include <cstdint>

#include "numeric.h"

// --- Precision settings -------------------------------------------------------
// Settings from the option texts (nullptr or "" = unset). `wide_division` is
// true in the Sorvex dialect or with the B32 extension: the quotient range of
// QDIV/QDIV1 is then the range mask instead of 32 bits.
PrecisionSettings u64inC_precision_from_options(const char* bbprecision, const char* bboverflow,
                                                const char* bbascprecision, bool wide_division);
void u64inC_set_precision(const PrecisionSettings& settings);
const PrecisionSettings& u64inC_precision();

// --- Range test -----------------------------------------------------------------
// True when v passes the test against mask m (0 passes everything).
bool u64inC_in_range(NumericValue v, uint32_t mask);
// Raises error 16 when v fails the test against mask m.
void u64inC_check_range(const NumericValue* v, uint32_t mask);

// --- Arithmetic -------------------------------------------------------------------
// `check` non-zero asks for the range test against that mask after the
// operation (callers pass the current overflow flag or 0). Without a check the
// results wrap modulo 2^64. With a check, a result whose true value does not
// fit in 64 bits fails the test as well.
void u64inC_add(NumericValue* a, const NumericValue* b, uint32_t check);
void u64inC_subtract(NumericValue* a, const NumericValue* b, uint32_t check);
// a = a * 2; returns the bit shifted out of bit 63.
int u64inC_shift_left_one(NumericValue* a);
// Logical shift right by one; returns the bit shifted out of bit 0.
int u64inC_shift_right_one(NumericValue* a);
void u64inC_negate(NumericValue* a, uint32_t check);
// out = a * b.
void u64inC_multiply(const NumericValue* a, const NumericValue* b, NumericValue* out, uint32_t check);

// q = a / b truncated toward zero, r = a mod b with the dividend's sign.
// Returns -1 when b = 0 (q and r untouched), else 1 when q is outside the
// division range of the current settings, else 0.
inline constexpr int U64_DIVIDE_BY_ZERO = -1;
inline constexpr int U64_DIVIDE_OUT_OF_RANGE = 1;
int u64inC_divide(const NumericValue* a, const NumericValue* b, NumericValue* q, NumericValue* r);

void u64inC_set_int(int32_t n, NumericValue* out);
void u64inC_set_words(uint32_t low, int32_t high, NumericValue* out);
uint32_t u64inC_low_word(const NumericValue* a);
void u64inC_copy(NumericValue* dst, const NumericValue* src);
int u64inC_sign(const NumericValue* a);                          // -1, 0 or 1
int u64inC_compare(const NumericValue* a, const NumericValue* b);  // sign of a - b, no range test
void u64inC_or(NumericValue* a, const NumericValue* b);
void u64inC_and(NumericValue* a, const NumericValue* b);
void u64inC_not(NumericValue* a);
// Sign-extends a to the current precision (6: from bit 47, 4: from bit 31).
void u64inC_sign_extend(NumericValue* a);

// --- Text ------------------------------------------------------------------------------
// Room a caller gives the text conversions (the longest text is 20 characters).
inline constexpr size_t U64_TEXT_SIZE = 32;
// Decimal text of a into buf (U64_TEXT_SIZE bytes, NUL-terminated); returns the
// length. The checked form first tests a against the range mask (error 16).
int u64inC_to_text(const NumericValue* a, char* buf);
int u64inC_to_text_checked(const NumericValue* a, char* buf);
// Value of decimal text: "." is skipped, a digit d gives value*10 + d, any other
// character (NUL included) ends the conversion; no sign is read. Each step is
// range-tested against `check` when non-zero.
void u64inC_from_text(const char* text, NumericValue* out, uint32_t check);
// The same over at most n characters (for texts that are not NUL-terminated).
void u64inC_from_text_n(const char* text, size_t n, NumericValue* out, uint32_t check);
