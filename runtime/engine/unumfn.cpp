// uNUMFN: VAL, POS, SQR, RND and RANDOM over their operands, the VAL record
// and the 15-bit generator. Calls u64inC and uEXCEP (errors 16 and 31).
#include "unumfn.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "u64inc.h"
#include "uexcep.h"

namespace {

constexpr int32_t kValScanLimit = 255;

struct NumFnState {
    bool val_recorded = false;
    ValResult last_val{0, -1};
    uint32_t random_state = 1;
};
NumFnState g_numfn;

ValResult record(ValResult r) {
    g_numfn.val_recorded = true;
    g_numfn.last_val = r;
    return r;
}

}  // namespace

ValResult uNUMFN_val(const uint8_t* text, int32_t length, bool sorvex) {
    const int32_t n = length < 0 ? 0 : (length > kValScanLimit ? kValScanLimit : length);
    if (sorvex && n == 1 && (text[0] == '-' || text[0] == '.')) return record({0, 0});

    char digits[kValScanLimit] = {};
    size_t digit_count = 0;
    bool begun = false;       // a digit or the point has been seen
    bool ended = false;       // a blank (or a trailing minus) ended the number
    bool point = false;
    bool sign_seen = false;
    bool minus = false;
    bool reached_end = true;
    int32_t decimals = 0;

    for (int32_t i = 0; i < n; ++i) {
        const uint8_t c = text[i];
        if (c == ' ') {
            if (begun) ended = true;
            continue;
        }
        if (ended) {
            reached_end = false;
            break;
        }
        if (c >= '0' && c <= '9') {
            digits[digit_count++] = static_cast<char>(c);
            begun = true;
            if (point) ++decimals;
            continue;
        }
        if (c == '.' && !point) {
            point = true;
            begun = true;
            continue;
        }
        if ((c == '+' || c == '-') && !begun && !sign_seen) {
            sign_seen = true;
            minus = c == '-';
            continue;
        }
        if (c == '-' && sorvex && digit_count > 0 && !minus) {
            minus = true;  // the Sorvex trailing minus
            ended = true;
            continue;
        }
        reached_end = false;
        break;
    }

    NumericValue value;
    u64inC_from_text_n(digits, digit_count, &value, 0);
    if (minus) value = numeric_wrap_neg(value);
    if (!u64inC_in_range(value, u64inC_precision().range_mask)) return record({0, -1});
    return record({value, reached_end ? decimals : -1});
}

bool uNUMFN_val_record(NumericValue* value, int32_t* decimals) {
    if (!g_numfn.val_recorded) return false;
    *value = g_numfn.last_val.value;
    *decimals = g_numfn.last_val.decimals;
    return true;
}

int32_t uNUMFN_pos(const uint8_t* hay, int32_t hay_length, const uint8_t* needle, int32_t needle_length,
                   NumericValue start) {
    if (start < 0 || hay_length < 0 || needle_length < 0) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    if (hay_length == 0 || needle_length == 0) return 0;
    const NumericValue from = start == 0 ? 1 : start;
    if (from > hay_length) return 0;
    const size_t skip = static_cast<size_t>(from - 1);
    const void* hit = memmem(hay + skip, static_cast<size_t>(hay_length) - skip, needle, static_cast<size_t>(needle_length));
    return hit ? static_cast<int32_t>(static_cast<const uint8_t*>(hit) - hay) + 1 : 0;
}

NumericValue uNUMFN_sqr(NumericValue a) {
    if (a < 0) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
    const uint64_t x = static_cast<uint64_t>(a);
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)));
    // The double root can be off by one either way; settle it exactly.
    while (r * r > x) --r;
    while ((r + 1) * (r + 1) <= x) ++r;
    return static_cast<NumericValue>(r);
}

void uNUMFN_seed(uint32_t seed) { g_numfn.random_state = seed; }

uint32_t uNUMFN_draw() {
    g_numfn.random_state = g_numfn.random_state * 214013u + 2531011u;
    return (g_numfn.random_state >> 16) & 0x7FFFu;
}

void uNUMFN_randomize() { uNUMFN_seed(static_cast<uint32_t>(std::time(nullptr))); }

NumericValue uNUMFN_rnd(NumericValue a, bool b32) {
    const uint64_t n = numeric_low_word(a);
    if (n < 2) return 0;
    if (n >= 65536 && !b32) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
    if (n < 32768) return static_cast<NumericValue>((uint64_t{uNUMFN_draw()} * n) >> 15);
    const uint64_t r1 = uNUMFN_draw();
    const uint64_t r2 = uNUMFN_draw();
    return static_cast<NumericValue>((((r1 << 15) | r2) * n) >> 30);
}
