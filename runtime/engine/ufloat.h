// uFLOAT: the decimal numbers of the floating-point group: conversions between
// NumericValue and double, scaled ($NUMERIC) loads and stores, decimal
// literals, FIX, the checked division and power, FPVAL and the print form of a
// double. The engine's dispatch and its group handler read the operands and
// registers and call these (the conversions inline). Calls u64inC, udghwr,
// unumfn (the VAL record) and uEXCEP (error 16).
#pragma once
#include <cstddef>
#include <cstdint>

#include "basic_errors.h"
#include "kelm_control.h"
#include "numeric.h"
#include "opcodes.h"
#include "u64inc.h"

// The conversions the engine's dispatch runs on every decimal operation are
// forced inline there.
#define UFLOAT_INLINE inline __attribute__((always_inline))

// 10^p as a double: from the table of the exact ones up to p = 22, computed
// beyond; 1.0 for p <= 0.
double uFLOAT_power_of_ten_beyond_table(int places);
static constexpr double kFloatPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
UFLOAT_INLINE double uFLOAT_power_of_ten(int places) {
    if (places <= 0) return 1.0;
    if (places < static_cast<int>(sizeof kFloatPowersOfTen / sizeof kFloatPowersOfTen[0])) return kFloatPowersOfTen[places];
    return uFLOAT_power_of_ten_beyond_table(places);
}

// AFLT, BFLT: the exact double nearest to the integer.
UFLOAT_INLINE double uFLOAT_from_int(NumericValue v) { return static_cast<double>(v); }

// A double to an integer, truncating; error 16 when it is not finite or does
// not fit in 64 bits. A negative result is negated under the overflow policy
// `overflow_flag` (uFLOAT_to_int: the current one).
NumericValue uFLOAT_to_int_beyond(double x, uint32_t overflow_flag);
UFLOAT_INLINE NumericValue uFLOAT_to_int_checked(double x, uint32_t overflow_flag) {
    const double m = x < 0 ? -x : x;
    // Below 2^63 every magnitude fits (NaN fails the test and goes the long way).
    if (__builtin_expect(m < 9223372036854775808.0, 1)) {
        NumericValue v = static_cast<NumericValue>(m);
        if (x < 0) {
            v = -v;
            if (overflow_flag != 0 && !u64inC_in_range(v, overflow_flag)) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
        }
        return v;
    }
    return uFLOAT_to_int_beyond(x, overflow_flag);
}
NumericValue uFLOAT_to_int(double x);
// FIX: the integer nearest to x, halves away from zero (x ± 0.5, truncated).
UFLOAT_INLINE NumericValue uFLOAT_fix_checked(double x, uint32_t overflow_flag) {
    return uFLOAT_to_int_checked(x < 0 ? x - 0.5 : x + 0.5, overflow_flag);
}
NumericValue uFLOAT_fix(double x);

// FLOAD: a variable's cell as a double, divided by 10^places when places >= 1.
UFLOAT_INLINE double uFLOAT_load_scaled(NumericValue cell, int places) {
    const double d = uFLOAT_from_int(cell);
    return places >= 1 ? d / uFLOAT_power_of_ten(places) : d;
}
// FSTORE: the cell value of x with the given places: x × 10^places, rounded
// half away from zero. Also the integer that PRINT USING receives from FPEXP.
UFLOAT_INLINE NumericValue uFLOAT_store_scaled_checked(double x, int places, uint32_t overflow_flag) {
    return uFLOAT_fix_checked(places > 0 ? x * uFLOAT_power_of_ten(places) : x, overflow_flag);
}
NumericValue uFLOAT_store_scaled(double x, int places);

// REAL: the unsigned big-endian integer of n bytes, divided by 10^places.
double uFLOAT_real(int places, const uint8_t* bytes, int n);

// The comparison sub-operations (FEQ .. FGE): whether x relates to y so.
UFLOAT_INLINE bool uFLOAT_compare(double x, double y, int sub) {
    switch (sub) {
    case FP_FEQ: return x == y;
    case FP_FNE: return x != y;
    case FP_FLS: return x < y;
    case FP_FGR: return x > y;
    case FP_FLE: return x <= y;
    case FP_FGE: return x >= y;
    default: return false;
    }
}

// FDIV, FDIVV, FDIVI: a / b; error 16 when b is 0.
UFLOAT_INLINE double uFLOAT_divide(double a, double b) {
    if (__builtin_expect(b == 0.0, 0)) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
    return a / b;
}
// FPWR: a multiplied n times starting from 1.0, n = b truncated (1.0 when n <= 0).
double uFLOAT_power(double a, double b);

// FPVAL: when the last VAL recorded a decimal count p >= 0, *a = its integer
// result / 10^p and true; otherwise *a is left and false.
bool uFLOAT_fpval(double* a);

// FPEXP outside PRINT USING: the text of a with `places` decimals ("%24.15f"
// when places is 0), leading blanks removed and, when there is a point,
// trailing zeros and then a trailing point removed. Returns the length; the
// text is cut to size - 1. The caller prints it as a number item.
int uFLOAT_format(double a, int places, char* buf, size_t size);
