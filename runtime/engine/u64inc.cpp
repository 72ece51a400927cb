// u64inC: arithmetic, range test, precision settings and text conversions of
// NumericValue. All wrap-around is done on uint64_t; checked operations also
// catch results whose true value leaves 64 bits. Raises error 16 through uEXCEP.
#include "u64inc.h"

#include <charconv>
#include <cstdlib>

#include "uexcep.h"

namespace {

struct U64State {
    PrecisionSettings settings;
};
U64State g_u64;

[[noreturn]] void overflow() { uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW); }

// Result of a checked operation: error 16 when the true result left 64 bits or
// the stored result fails the range test.
void finish_checked(NumericValue result, bool wrapped, uint32_t check) {
    if (check != 0 && (wrapped || !u64inC_in_range(result, check))) overflow();
}

bool option_set(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

PrecisionSettings u64inC_precision_from_options(const char* bbprecision, const char* bboverflow,
                                                const char* bbascprecision, bool wide_division) {
    PrecisionSettings s;
    if (option_set(bbprecision)) {
        switch (bbprecision[0]) {
        case '4':
            s.precision = 4;
            s.range_mask = NUMERIC_MASK_32;
            break;
        case '6':
            s.precision = 6;
            s.range_mask = NUMERIC_MASK_48;
            break;
        default:
            s.precision = 8;
            s.range_mask = NUMERIC_MASK_NONE;
            break;
        }
        const char ov = option_set(bboverflow) ? bboverflow[0] : '\0';
        if (ov == 'F' || ov == 'f') {
            s.overflow_flag = s.range_mask;
        } else if (ov == 'N' || ov == 'n') {
            s.range_mask = NUMERIC_MASK_NONE;
            s.range_test_switch = 0;
        }
    }
    s.ascii_precision = s.precision;
    if (option_set(bbascprecision)) {
        // Leading digits only, as every numeric option is read.
        long n = 0;
        for (const char* p = bbascprecision; *p >= '0' && *p <= '9' && n < 1000; ++p) n = n * 10 + (*p - '0');
        if (n > 0 && n < s.precision) s.ascii_precision = static_cast<int32_t>(n);
    }
    const bool standard_range = !wide_division && s.range_test_switch != 0;
    s.division_mask = standard_range ? NUMERIC_MASK_32 : s.range_mask;
    return s;
}

void u64inC_set_precision(const PrecisionSettings& settings) { g_u64.settings = settings; }
const PrecisionSettings& u64inC_precision() { return g_u64.settings; }

bool u64inC_in_range(NumericValue v, uint32_t mask) {
    if (mask == 0) return true;
    if (mask == NUMERIC_MASK_32) return v >= INT32_MIN && v <= INT32_MAX;
    const uint32_t high = static_cast<uint32_t>(numeric_high_word(v)) & mask;
    return high == 0 || high == mask;
}

void u64inC_check_range(const NumericValue* v, uint32_t mask) {
    if (!u64inC_in_range(*v, mask)) overflow();
}

void u64inC_add(NumericValue* a, const NumericValue* b, uint32_t check) {
    NumericValue r;
    const bool wrapped = __builtin_add_overflow(*a, *b, &r);
    finish_checked(r, wrapped, check);
    *a = r;
}

void u64inC_subtract(NumericValue* a, const NumericValue* b, uint32_t check) {
    NumericValue r;
    const bool wrapped = __builtin_sub_overflow(*a, *b, &r);
    finish_checked(r, wrapped, check);
    *a = r;
}

int u64inC_shift_left_one(NumericValue* a) {
    const uint64_t u = static_cast<uint64_t>(*a);
    *a = static_cast<NumericValue>(u << 1);
    return static_cast<int>(u >> 63);
}

int u64inC_shift_right_one(NumericValue* a) {
    const uint64_t u = static_cast<uint64_t>(*a);
    *a = static_cast<NumericValue>(u >> 1);
    return static_cast<int>(u & 1);
}

void u64inC_negate(NumericValue* a, uint32_t check) {
    const NumericValue zero = 0;
    NumericValue r;
    const bool wrapped = __builtin_sub_overflow(zero, *a, &r);
    finish_checked(r, wrapped, check);
    *a = r;
}

void u64inC_multiply(const NumericValue* a, const NumericValue* b, NumericValue* out, uint32_t check) {
    // The small-operand fast path and the shift-and-add path give the wrapped
    // 64-bit product; under the 4-byte check a fast-path product with bit 31
    // set is exactly a product outside the 32-bit range.
    NumericValue r;
    const bool wrapped = __builtin_mul_overflow(*a, *b, &r);
    finish_checked(r, wrapped, check);
    *out = r;
}

int u64inC_divide(const NumericValue* a, const NumericValue* b, NumericValue* q, NumericValue* r) {
    if (*b == 0) return U64_DIVIDE_BY_ZERO;
    // Magnitudes in unsigned arithmetic, so that the most negative value is
    // divided like any other (its quotient by -1 wraps to itself).
    const uint64_t am = numeric_magnitude(*a);
    const uint64_t bm = numeric_magnitude(*b);
    uint64_t qm = am / bm;
    uint64_t rm = am % bm;
    if ((*a < 0) != (*b < 0)) qm = uint64_t{0} - qm;
    if (*a < 0) rm = uint64_t{0} - rm;
    *q = static_cast<NumericValue>(qm);
    *r = static_cast<NumericValue>(rm);
    return u64inC_in_range(*q, g_u64.settings.division_mask) ? 0 : U64_DIVIDE_OUT_OF_RANGE;
}

void u64inC_set_int(int32_t n, NumericValue* out) { *out = n; }
void u64inC_set_words(uint32_t low, int32_t high, NumericValue* out) { *out = numeric_from_words(low, high); }
uint32_t u64inC_low_word(const NumericValue* a) { return numeric_low_word(*a); }
void u64inC_copy(NumericValue* dst, const NumericValue* src) { *dst = *src; }
int u64inC_sign(const NumericValue* a) { return *a < 0 ? -1 : (*a > 0 ? 1 : 0); }
int u64inC_compare(const NumericValue* a, const NumericValue* b) { return *a < *b ? -1 : (*a > *b ? 1 : 0); }
void u64inC_or(NumericValue* a, const NumericValue* b) { *a |= *b; }
void u64inC_and(NumericValue* a, const NumericValue* b) { *a &= *b; }
void u64inC_not(NumericValue* a) { *a = ~*a; }

void u64inC_sign_extend(NumericValue* a) {
    switch (g_u64.settings.precision) {
    case 4:
        *a = static_cast<int32_t>(numeric_low_word(*a));
        break;
    case 6: {
        // Bits 0-47 kept, bit 47 copied into bits 48-63.
        const uint64_t u = static_cast<uint64_t>(*a) & 0x0000FFFFFFFFFFFFull;
        *a = static_cast<NumericValue>((u & 0x0000800000000000ull) ? (u | 0xFFFF000000000000ull) : u);
        break;
    }
    default:
        break;
    }
}

int u64inC_to_text(const NumericValue* a, char* buf) {
    // The digits are those of the value itself; the most negative value keeps
    // its magnitude (2^63) instead of losing bit 63.
    const std::to_chars_result res = std::to_chars(buf, buf + U64_TEXT_SIZE - 1, *a);
    *res.ptr = '\0';
    return static_cast<int>(res.ptr - buf);
}

int u64inC_to_text_checked(const NumericValue* a, char* buf) {
    u64inC_check_range(a, g_u64.settings.range_mask);
    return u64inC_to_text(a, buf);
}

void u64inC_from_text_n(const char* text, size_t n, NumericValue* out, uint32_t check) {
    NumericValue v = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '.') continue;
        if (c < '0' || c > '9') break;
        // value * 10 + d: every partial sum is no larger than the final one,
        // so testing each step is testing the result.
        NumericValue next;
        bool wrapped = __builtin_mul_overflow(v, NumericValue{10}, &next);
        wrapped |= __builtin_add_overflow(next, NumericValue{c - '0'}, &next);
        finish_checked(next, wrapped, check);
        v = next;
    }
    *out = v;
}

void u64inC_from_text(const char* text, NumericValue* out, uint32_t check) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    u64inC_from_text_n(text, n, out, check);
}
