// strm: 32-bit values to and from big-endian fields of 1 to n bytes.
#include "strm.h"

#include "bytes.h"

void strm_put_be(uint32_t v, uint8_t* buf, int n) { store_be_n(buf, n, v); }

// The sign is the top bit of the low min(n, 4) bytes; a wider field is filled
// with it in front of them.
void strm_put_be_signed(uint32_t v, uint8_t* buf, int n) {
    const int k = n < 4 ? n : 4;
    const bool negative = k >= 1 && ((v >> (8 * k - 1)) & 1) != 0;
    store_be_n(buf, n, negative ? (uint64_t{v} | 0xFFFFFFFF00000000u) : v, negative ? 0xFF : 0x00);
}

uint32_t strm_get_be(const uint8_t* buf, int n) { return static_cast<uint32_t>(load_be_n(buf, n)); }

int32_t strm_get_be_signed(const uint8_t* buf, int n) {
    return static_cast<int32_t>(static_cast<uint32_t>(load_be_n_signed(buf, n)));
}
