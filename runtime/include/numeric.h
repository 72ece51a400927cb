// The runtime's number: a 64-bit two's-complement integer, seen by the stored
// forms as two 32-bit words (low word unsigned, high word signed). Offers the
// value type, its word, double-bit and byte converters, and the precision
// settings; the arithmetic routines are in runtime/engine/u64inc.h.
#pragma once
#include <bit>
#include <cstdint>

#include "bytes.h"

using NumericValue = int64_t;

// --- Word views -------------------------------------------------------------
inline constexpr uint32_t numeric_low_word(NumericValue v) {
    return static_cast<uint32_t>(static_cast<uint64_t>(v));
}
inline constexpr int32_t numeric_high_word(NumericValue v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}
inline constexpr NumericValue numeric_from_words(uint32_t low, int32_t high) {
    return static_cast<NumericValue>((uint64_t{static_cast<uint32_t>(high)} << 32) | low);
}

// --- Wrapping arithmetic (modulo 2^64, defined for every input) --------------
inline constexpr NumericValue numeric_wrap_add(NumericValue a, NumericValue b) {
    return static_cast<NumericValue>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline constexpr NumericValue numeric_wrap_sub(NumericValue a, NumericValue b) {
    return static_cast<NumericValue>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline constexpr NumericValue numeric_wrap_mul(NumericValue a, NumericValue b) {
    return static_cast<NumericValue>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline constexpr NumericValue numeric_wrap_neg(NumericValue a) {
    return static_cast<NumericValue>(uint64_t{0} - static_cast<uint64_t>(a));
}
// |a| as an unsigned number (2^63 for the most negative value).
inline constexpr uint64_t numeric_magnitude(NumericValue a) {
    return a < 0 ? uint64_t{0} - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
}

// --- Register forms ----------------------------------------------------------
// During a floating-point evaluation the engine's 8-byte registers hold IEEE
// doubles instead of numbers; these reinterpret the same 8 bytes.
inline NumericValue numeric_from_double_bits(double d) { return std::bit_cast<NumericValue>(d); }
inline double numeric_as_double_bits(NumericValue v) { return std::bit_cast<double>(v); }

// --- Stored forms -------------------------------------------------------------
// Value cells in save files and the quad strings: 8 bytes big-endian, high word
// first then low word (that is, most significant byte first).
inline constexpr void numeric_store_be8(uint8_t* p, NumericValue v) { store_be64(p, static_cast<uint64_t>(v)); }
inline constexpr NumericValue numeric_load_be8(const uint8_t* p) { return load_be64s(p); }
// Stored FOR entries: low word then high word, each 4 bytes big-endian.
inline constexpr void numeric_store_words_be(uint8_t* p, NumericValue v) {
    store_be32(p, numeric_low_word(v));
    store_be32(p + 4, static_cast<uint32_t>(numeric_high_word(v)));
}
inline constexpr NumericValue numeric_load_words_be(const uint8_t* p) {
    return numeric_from_words(load_be32(p), load_be32s(p + 4));
}

// --- Precision ------------------------------------------------------------------
// Masks of the high word used by the range test; 0 means no test.
inline constexpr uint32_t NUMERIC_MASK_32 = 0xFFFFFFFFu;  // precision 4: signed 32 bits
inline constexpr uint32_t NUMERIC_MASK_48 = 0xFFFF8000u;  // precision 6: signed 48 bits
inline constexpr uint32_t NUMERIC_MASK_NONE = 0;          // precision 8

// The precision settings, derived from BBPRECISION, BBOVERFLOW and BBASCPRECISION
// (see u64inC_precision_from_options) and kept by the u64inC module.
struct PrecisionSettings {
    int32_t precision = 8;           // 4, 6 or 8 bytes
    uint32_t range_mask = 0;         // tested at STORE and by the checked text conversion
    uint32_t overflow_flag = 0;      // the check argument of arithmetic; 0 = results unchecked
    uint16_t range_test_switch = 1;  // 0 only with BBOVERFLOW=N
    int32_t ascii_precision = 8;     // bytes of a string that ASC reads as a number
    uint32_t division_mask = NUMERIC_MASK_32;  // range of a quotient (QDIV, QDIV1)
};
