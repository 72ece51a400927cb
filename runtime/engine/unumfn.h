// uNUMFN: the numeric built-ins VAL, POS, SQR, RND and RANDOM as functions of
// their operands (the engine's handlers move registers in and out), the VAL
// record read by FPVAL, and the runtime's 15-bit pseudo-random generator.
// Calls u64inC and uEXCEP (errors 16 and 31).
#pragma once
#include <cstdint>

#include "numeric.h"

// VAL of a string (at most 255 bytes are looked at). `value` is the collected
// digits as a number (result register 5), negated for a minus; `decimals` the
// count of digits after the point when the scan reached the end of the text,
// else -1 (argument register 4 and A). A value outside the precision's range
// gives value 0 and decimals -1. The pair is recorded for FPVAL.
struct ValResult {
    NumericValue value;
    int32_t decimals;
};
ValResult uNUMFN_val(const uint8_t* text, int32_t length, bool sorvex);
// The last VAL's value and decimal count; false when no VAL has run.
bool uNUMFN_val_record(NumericValue* value, int32_t* decimals);

// POS: the 1-based position of `needle` within `hay`, searching from position
// `start` (0 means 1); 0 when not found or either is empty. Error 31 when start
// or a length is negative.
int32_t uNUMFN_pos(const uint8_t* hay, int32_t hay_length, const uint8_t* needle, int32_t needle_length,
                   NumericValue start);

// SQR: the largest r with r × r <= a; error 16 when a is negative.
NumericValue uNUMFN_sqr(NumericValue a);

// The generator: 15-bit results 0..32767, a linear congruential sequence.
// The seed is 1 until RANDOM or uNUMFN_seed sets it.
void uNUMFN_seed(uint32_t seed);
uint32_t uNUMFN_draw();
// RANDOM: seed the generator with the current time.
void uNUMFN_randomize();
// RND(n), n = the low word of a as unsigned: 0 for n < 2, else a number in
// 0..n-1 from one draw (n < 32768) or two. Error 16 for n >= 65536 unless the
// B32 extension is on.
NumericValue uNUMFN_rnd(NumericValue a, bool b32);
