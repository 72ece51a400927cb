// uFAR: the big-endian conversions of strm and uDGHWR under the names the
// record code uses for bytes outside its own buffers. Memory is flat, so no
// private copy is needed: each is the plain conversion.
#pragma once
#include <cstdint>

#include "strm.h"
#include "udghwr.h"

inline uint32_t uFAR_get_be(const uint8_t* buf, int n) { return strm_get_be(buf, n); }
inline int32_t uFAR_get_be_signed(const uint8_t* buf, int n) { return strm_get_be_signed(buf, n); }
inline void uFAR_put_be(uint32_t v, uint8_t* buf, int n) { strm_put_be(v, buf, n); }
inline void uFAR_put_be_signed(uint32_t v, uint8_t* buf, int n) { strm_put_be_signed(v, buf, n); }
inline void uFAR_signed_be_to_64(const uint8_t* bytes, int n, NumericValue* out) {
    uDGHWR_signed_be_to_64(bytes, n, out);
}
inline void uFAR_unsigned_be_to_64(const uint8_t* bytes, int n, NumericValue* out) {
    uDGHWR_unsigned_be_to_64(bytes, n, out);
}
