// uDGHWR: numbers to and from big-endian byte strings of any length, as record
// I/O, PACK and the quad statements store them. Calls nothing.
#pragma once
#include <cstdint>

#include "numeric.h"

// 8 bytes big-endian: the high word, then the low word.
void uDGHWR_64_to_be8(const NumericValue* a, uint8_t* buf);
// Unsigned big-endian value of n bytes (the last 8 when n > 8; 0 when n < 1).
void uDGHWR_unsigned_be_to_64(const uint8_t* bytes, int n, NumericValue* out);
// The same, sign-extended from the first byte of the n bytes.
void uDGHWR_signed_be_to_64(const uint8_t* bytes, int n, NumericValue* out);
