// uCRM: radix-40 packing of text, three symbols per big-endian 16-bit group,
// and the four special characters that open the alphabet. Calls nothing.
#include "ucrm.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "bytes.h"

namespace {

constexpr int kSpecials = 4;
constexpr int kFirstDigit = 4;
constexpr int kFirstLetter = 14;
constexpr int kRadix = 40;
constexpr uint8_t kOddLowByte = 192;  // pairs an odd last byte when unpacking

struct CrmState {
    uint8_t specials[kSpecials] = {' ', ',', '-', '.'};
};
CrmState g_crm;

int32_t at_most(int32_t a, int32_t b) { return a < b ? a : b; }

}  // namespace

int uCRM_symbol_of(uint8_t c) {
    for (int i = 0; i < kSpecials; ++i)
        if (g_crm.specials[i] == c) return i;
    if (c >= '0' && c <= '9') return kFirstDigit + (c - '0');
    if (c >= 'A' && c <= 'Z') return kFirstLetter + (c - 'A');
    return 0;
}

uint8_t uCRM_char_of(int symbol) {
    if (symbol < kFirstDigit) return g_crm.specials[symbol < 0 ? 0 : symbol];
    if (symbol < kFirstLetter) return static_cast<uint8_t>('0' + (symbol - kFirstDigit));
    return static_cast<uint8_t>('A' + (symbol - kFirstLetter) % 26);
}

void uCRM_pack_groups(uint8_t* dst, int32_t bytes, const uint8_t* src, int32_t count) {
    int32_t out = 0;
    for (int32_t i = 0; out < bytes; i += 3) {
        uint32_t v = 0;
        for (int32_t k = 0; k < 3; ++k) v = v * kRadix + (i + k < count ? uCRM_symbol_of(src[i + k]) : 0);
        uint8_t group[2];
        store_be16(group, static_cast<uint16_t>(v));
        dst[out++] = group[0];
        if (out < bytes) dst[out++] = group[1];  // the room may end after a high byte
    }
}

void uCRM_unpack_groups(uint8_t* dst, int32_t count, const uint8_t* src, int32_t bytes) {
    int32_t out = 0;
    for (int32_t i = 0; out < count && i < bytes; i += 2) {
        const uint8_t group[2] = {src[i], i + 1 < bytes ? src[i + 1] : kOddLowByte};
        const uint32_t v = load_be16(group);
        const int symbols[3] = {static_cast<int>(v / 1600 % kRadix), static_cast<int>(v / kRadix % kRadix),
                                static_cast<int>(v % kRadix)};
        for (int k = 0; k < 3 && out < count; ++k) dst[out++] = uCRM_char_of(symbols[k]);
    }
}

int32_t uCRM_pack_text(uint8_t* dst, int32_t room, const uint8_t* src, int32_t n) {
    if (n <= 0 || room <= 0) return 0;
    const int32_t length = at_most(n / 3 * 2 + (n % 3 != 0 ? 2 : 0), room);
    const int32_t consumed = at_most(length / 2 * 3 + (length % 2 != 0 ? 2 : 0), n);
    uCRM_pack_groups(dst, length, src, consumed);
    return length;
}

int32_t uCRM_unpack_text(uint8_t* dst, int32_t room, const uint8_t* src, int32_t n) {
    if (n <= 0 || room <= 0) return 0;
    const int32_t length = at_most(n / 2 * 3 + (n % 2 != 0 ? 1 : 0), room);
    const int32_t consumed = at_most(length / 3 * 2 + (length % 3 != 0 ? 2 : 0), n);
    // Unpacking writes three characters for two bytes, so an output area that
    // overlaps the input would overtake it: read from a copy then.
    const uintptr_t d = reinterpret_cast<uintptr_t>(dst);
    const uintptr_t s = reinterpret_cast<uintptr_t>(src);
    const bool overlap = d < s + static_cast<uintptr_t>(consumed) && s < d + static_cast<uintptr_t>(length);
    if (overlap) {
        const std::vector<uint8_t> copy(src, src + consumed);
        uCRM_unpack_groups(dst, length, copy.data(), consumed);
    } else {
        uCRM_unpack_groups(dst, length, src, consumed);
    }
    return length;
}

void uCRM_set_specials(const uint8_t* text, int32_t n) {
    for (int32_t i = 0; i < at_most(n, kSpecials); ++i) g_crm.specials[i] = text[i];
}

void uCRM_get_specials(uint8_t* buf, int32_t n) {
    for (int32_t i = 0; i < at_most(n, kSpecials); ++i) buf[i] = g_crm.specials[i];
}

void uCRM_default_specials(bool sorvex) {
    static constexpr uint8_t kStandard[kSpecials] = {' ', ',', '-', '.'};
    static constexpr uint8_t kSorvex[kSpecials] = {' ', '/', ',', '.'};
    std::memcpy(g_crm.specials, sorvex ? kSorvex : kStandard, kSpecials);
}
