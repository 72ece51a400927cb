// uFLOAT: decimal numbers as IEEE doubles: conversions to and from
// NumericValue, scaled loads and stores, decimal literals, FIX, FDIV, FPWR,
// FPVAL and the FPEXP text. Calls u64inC, udghwr, unumfn and uEXCEP.
#include "ufloat.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "u64inc.h"
#include "udghwr.h"
#include "uexcep.h"
#include "unumfn.h"

namespace {

// Beyond this many factors FPWR takes the library's power instead of looping.
constexpr int64_t kPowerLoopLimit = 65536;

// The print form: at most this many decimals; the text of the largest double
// with them fits the buffer.
constexpr int kMaxPrintPlaces = 100;
constexpr size_t kPrintBufferSize = 512;

constexpr double kTwo63 = 9223372036854775808.0;

[[noreturn]] void overflow() { uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW); }

}  // namespace

double uFLOAT_power_of_ten_beyond_table(int places) { return std::pow(10.0, places); }

NumericValue uFLOAT_to_int_beyond(double x, uint32_t overflow_flag) {
    if (!std::isfinite(x)) overflow();
    const bool negative = x < 0;
    const double m = std::fabs(x);
    // A magnitude of 2^63 exists only as the most negative number.
    if (m > kTwo63 || (m == kTwo63 && !negative)) overflow();
    const uint64_t magnitude = static_cast<uint64_t>(m);
    NumericValue v = static_cast<NumericValue>(magnitude);
    if (negative) u64inC_negate(&v, overflow_flag);
    return v;
}

NumericValue uFLOAT_to_int(double x) { return uFLOAT_to_int_checked(x, u64inC_precision().overflow_flag); }

NumericValue uFLOAT_fix(double x) { return uFLOAT_fix_checked(x, u64inC_precision().overflow_flag); }

NumericValue uFLOAT_store_scaled(double x, int places) {
    return uFLOAT_store_scaled_checked(x, places, u64inC_precision().overflow_flag);
}

double uFLOAT_real(int places, const uint8_t* bytes, int n) {
    NumericValue v;
    uDGHWR_unsigned_be_to_64(bytes, n, &v);
    const double d = static_cast<double>(static_cast<uint64_t>(v));
    return places >= 1 ? d / uFLOAT_power_of_ten(places) : d;
}

double uFLOAT_power(double a, double b) {
    const NumericValue n = uFLOAT_to_int(b);
    if (n <= 0) return 1.0;
    if (n > kPowerLoopLimit) return std::pow(a, static_cast<double>(n));
    double r = 1.0;
    for (NumericValue i = 0; i < n; ++i) {
        r *= a;
        if (r == 0.0 || !std::isfinite(r)) break;  // no further factor changes it
    }
    return r;
}

bool uFLOAT_fpval(double* a) {
    NumericValue value;
    int32_t decimals;
    if (!uNUMFN_val_record(&value, &decimals) || decimals < 0) return false;
    *a = uFLOAT_from_int(value) / uFLOAT_power_of_ten(decimals);
    return true;
}

int uFLOAT_format(double a, int places, char* buf, size_t size) {
    // More decimals than a double carries add nothing but zeros.
    if (places < 0) places = 0;
    if (places > kMaxPrintPlaces) places = kMaxPrintPlaces;
    const int digits = places == 0 ? 15 : places;
    char raw[kPrintBufferSize];
    std::snprintf(raw, sizeof raw, "%24.*f", digits, a);
    std::string text(raw);

    const size_t first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
    if (text.find('.') != std::string::npos) {
        const size_t last = text.find_last_not_of('0');
        text.erase(last + 1);
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";  // a negative value that rounds to nothing

    if (size == 0) return 0;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    text.copy(buf, n);
    buf[n] = '\0';
    return static_cast<int>(n);
}
