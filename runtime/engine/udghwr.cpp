// uDGHWR: numbers to and from big-endian byte strings of any length.
#include "udghwr.h"

void uDGHWR_64_to_be8(const NumericValue* a, uint8_t* buf) { numeric_store_be8(buf, *a); }

void uDGHWR_unsigned_be_to_64(const uint8_t* bytes, int n, NumericValue* out) {
    *out = static_cast<NumericValue>(load_be_n(bytes, n));
}

void uDGHWR_signed_be_to_64(const uint8_t* bytes, int n, NumericValue* out) { *out = load_be_n_signed(bytes, n); }
