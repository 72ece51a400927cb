// uFLOAT: the decimal numbers of the floating-point group: conversions between
// NumericValue and double, scaled ($NUMERIC) loads and stores, decimal
// literals, FIX, the checked division and power, FPVAL and the print form of a
// double. The engine's group handler reads the operands and registers and calls
// these. Calls u64inC, udghwr, unumfn (the VAL record) and uEXCEP (error 16).
#pragma once
#include <cstddef>
#include <cstdint>

#include "numeric.h"

// 10^p as a double; exact up to p = 22, computed beyond; 1.0 for p <= 0.
double uFLOAT_power_of_ten(int places);

// AFLT, BFLT: the exact double nearest to the integer.
double uFLOAT_from_int(NumericValue v);
// A double to an integer, truncating; error 16 when it is not finite or does
// not fit in 64 bits. A negative result is negated under the overflow policy.
NumericValue uFLOAT_to_int(double x);
// FIX: the integer nearest to x, halves away from zero (x ± 0.5, truncated).
NumericValue uFLOAT_fix(double x);

// FLOAD: a variable's cell as a double, divided by 10^places when places >= 1.
double uFLOAT_load_scaled(NumericValue cell, int places);
// FSTORE: the cell value of x with the given places: x × 10^places, rounded
// half away from zero. Also the integer that PRINT USING receives from FPEXP.
NumericValue uFLOAT_store_scaled(double x, int places);

// REAL: the unsigned big-endian integer of n bytes, divided by 10^places.
double uFLOAT_real(int places, const uint8_t* bytes, int n);

// FDIV, FDIVV, FDIVI: a / b; error 16 when b is 0.
double uFLOAT_divide(double a, double b);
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
