// strm: 32-bit values to and from big-endian fields of 1 to n bytes, as the
// channel record formats keep them. Calls nothing.
#pragma once
#include <cstdint>

// Writes v as n big-endian bytes: n = 2 or 4 directly; otherwise n bytes of 0
// with the low min(n, 4) bytes of v at the end. Nothing for n < 1.
void strm_put_be(uint32_t v, uint8_t* buf, int n);
// As strm_put_be, filling with 0xFF when the byte of v at position min(n, 4) - 1
// (from the least significant) has its top bit set.
void strm_put_be_signed(uint32_t v, uint8_t* buf, int n);
// Unsigned value of the last min(n, 4) of the n bytes; 0 for n < 1.
uint32_t strm_get_be(const uint8_t* buf, int n);
// As strm_get_be, sign-extended from the first byte when n < 4.
int32_t strm_get_be_signed(const uint8_t* buf, int n);

inline uint32_t strm_get_be_copy(const uint8_t* buf, int n) { return strm_get_be(buf, n); }
inline void strm_put_be_copy(uint32_t v, uint8_t* buf, int n) { strm_put_be(v, buf, n); }
