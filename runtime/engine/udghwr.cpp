// uDGHWR: numbers to and from big-endian byte strings of any length.
#include "udghwr.h"

void uDGHWR_64_to_be8(const NumericValue* a, uint8_t* buf) { numeric_store_be8(buf, *a); }

void uDGHWR_unsigned_be_to_64(const uint8_t* bytes, int n, NumericValue* out) {
    uint64_t v = 0;
    const int first = n > 8 ? n - 8 : 0;
    for (int i = first; i < n; ++i) v = (v << 8) | bytes[i];
    *out = static_cast<NumericValue>(v);
}

void uDGHWR_signed_be_to_64(const uint8_t* bytes, int n, NumericValue* out) {
    uDGHWR_unsigned_be_to_64(bytes, n, out);
    if (n >= 1 && n < 8 && (bytes[0] & 0x80) != 0) {
        // Fill the bits above the n bytes with ones.
        *out = static_cast<NumericValue>(static_cast<uint64_t>(*out) | (~uint64_t{0} << (8 * n)));
    }
}
