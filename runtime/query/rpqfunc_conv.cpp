// rpqfunc_conv: packed and zoned number conversion (see rpqfunc_conv.h).
#include "rpqfunc_conv.h"

#include <cstring>

#include "bytes.h"
#include "ucallnew.h"

namespace rpq {

namespace {

// The magnitude of a value without overflow at its lowest.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

int64_t signed_value(uint64_t m, bool negative) {
    return negative ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
}

// A punched digit: its value, and whether it is negative; false for none.
bool punched(char c, int* digit, bool* negative) {
    if (c == '{') return *digit = 0, *negative = false, true;
    if (c >= 'A' && c <= 'I') return *digit = c - 'A' + 1, *negative = false, true;
    if (c == '}' || c == 'p') return *digit = 0, *negative = true, true;
    if (c >= 'J' && c <= 'R') return *digit = c - 'J' + 1, *negative = true, true;
    if (c >= 'q' && c <= 'y') return *digit = c - 'q' + 1, *negative = true, true;
    if (c >= '0' && c <= '9') return *digit = c - '0', *negative = false, true;
    return false;
}

char punch(int digit, bool negative) {
    if (digit == 0) return negative ? '}' : '{';
    return static_cast<char>((negative ? 'J' : 'A') + digit - 1);
}

}  // namespace

int64_t packed_to_number(const std::string& raw) {
    uint64_t v = 0;
    bool negative = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        const uint8_t b = static_cast<uint8_t>(raw[i]);
        v = v * 10 + (b >> 4);
        if (i + 1 < raw.size()) v = v * 10 + (b & 0x0F);
        else negative = (b & 0x0F) == 0x0D;
    }
    return signed_value(v, negative);
}

std::string number_to_packed(int64_t value, size_t length, char sign) {
    std::string raw(length, '\0');
    if (length == 0) return raw;
    uint64_t m = magnitude(value);
    const bool negative = value < 0 && sign != 'N';
    if (m == 0) {
        raw[length - 1] = 0x0C;
        return raw;
    }
    raw[length - 1] = static_cast<char>((m % 10) << 4 | (negative ? 0x0D : 0x0C));
    m /= 10;
    for (size_t i = length - 1; i-- > 0 && m;) {
        uint8_t b = static_cast<uint8_t>(m % 10);
        m /= 10;
        b = static_cast<uint8_t>(b | (m % 10) << 4);
        m /= 10;
        raw[i] = static_cast<char>(b);
    }
    return raw;
}

int64_t zoned_to_number(const std::string& raw, char sign) {
    uint64_t v = 0;
    bool negative = false;
    const size_t n = raw.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = raw[i];
        const bool punched_place = (sign == 'T' && i + 1 == n) || (sign == 'L' && i == 0);
        int digit = 0;
        bool minus = false;
        if (punched_place) {
            if (punched(c, &digit, &minus)) {
                v = v * 10 + static_cast<uint64_t>(digit);
                negative = negative || minus;
            }
        } else if (c >= '0' && c <= '9') {
            v = v * 10 + static_cast<uint64_t>(c - '0');
        } else if (c == '-' && (sign == 'S' || sign == 'K')) {
            negative = true;
        }
    }
    return signed_value(v, negative);
}

std::string number_to_zoned(int64_t value, size_t length, char sign) {
    std::string raw(length, '0');
    if (length == 0) return raw;
    uint64_t m = magnitude(value);
    const bool negative = value < 0;
    size_t end = sign == 'S' ? length - 1 : length;
    for (size_t i = end; i-- > 0 && m;) {
        raw[i] = static_cast<char>('0' + m % 10);
        m /= 10;
    }
    switch (sign) {
        case 'K': raw[0] = negative ? '-' : '+'; break;
        case 'L': raw[0] = punch(raw[0] - '0', negative); break;
        case 'S': raw[length - 1] = negative ? '-' : '+'; break;
        case 'T': raw[length - 1] = punch(raw[length - 1] - '0', negative); break;
        default: break;
    }
    return raw;
}

void RPQIC_convert() {
    const std::string code = uCALLnew_arg_text(2);
    const char kind = code.size() > 0 ? code[0] : ' ';
    const char sign = code.size() > 1 ? code[1] : ' ';
    const bool to_number = code.size() > 2 && code[2] == '1';
    const std::string raw = uCALLnew_arg_text(1);
    if (to_number) {
        const int64_t v = kind == 'O' ? packed_to_number(raw) : zoned_to_number(raw, sign);
        uint8_t out[8];
        store_be64(out, static_cast<uint64_t>(v));
        if (uCALLnew_arg_string_var(3) < 8) uCALLnew_argument_error(CALL_ERR_PACKAGE6);
        uCALLnew_write_string(3, out, 8);
        return;
    }
    const std::string number = uCALLnew_arg_text(3);
    if (number.size() < 8) uCALLnew_argument_error(CALL_ERR_PACKAGE6);
    const int64_t v = static_cast<int64_t>(load_be64(reinterpret_cast<const uint8_t*>(number.data())));
    const size_t length = raw.size();
    const std::string out = kind == 'O' ? number_to_packed(v, length, sign) : number_to_zoned(v, length, sign);
    uCALLnew_write_string(1, out.data(), static_cast<int32_t>(out.size()));
}

}  // namespace rpq
