// strm: 32-bit values to and from big-endian fields of 1 to n bytes.
#include "strm.h"

#include <cstring>

#include "bytes.h"

namespace {

// n bytes of `fill` with the low min(n, 4) bytes of v at the end.
void put_field(uint32_t v, uint8_t* buf, int n, uint8_t fill) {
    if (n < 1) return;
    const int k = n < 4 ? n : 4;
    std::memset(buf, fill, static_cast<size_t>(n - k));
    for (int i = 0; i < k; ++i) buf[n - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void strm_put_be(uint32_t v, uint8_t* buf, int n) {
    if (n == 2) {
        store_be16(buf, static_cast<uint16_t>(v));
    } else if (n == 4) {
        store_be32(buf, v);
    } else {
        put_field(v, buf, n, 0x00);
    }
}

void strm_put_be_signed(uint32_t v, uint8_t* buf, int n) {
    const int k = n < 4 ? n : 4;
    const bool negative = k >= 1 && ((v >> (8 * k - 1)) & 1) != 0;
    put_field(v, buf, n, negative ? 0xFF : 0x00);
}

uint32_t strm_get_be(const uint8_t* buf, int n) {
    uint32_t v = 0;
    for (int i = n > 4 ? n - 4 : 0; i < n; ++i) v = (v << 8) | buf[i];
    return v;
}

int32_t strm_get_be_signed(const uint8_t* buf, int n) {
    if (n < 1) return 0;
    uint32_t v = (buf[0] & 0x80) ? ~uint32_t{0} : 0;
    for (int i = n > 4 ? n - 4 : 0; i < n; ++i) v = (v << 8) | buf[i];
    return static_cast<int32_t>(v);
}
