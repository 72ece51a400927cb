// fp_pkg: registration and dispatcher of the FLOAT package and its functions.
// Float arguments shorter than 8 bytes and result variables with room for
// fewer than 8 are argument errors (message 9849), as is an unknown function
// (9842). FSTORE of a value without a 32-bit integer part (NaN, infinities,
// out of range) and an FEDIT format other than fp_pkg_format_allowed's are
// argument errors too: the C conversions would be undefined there. IEEE
// special values are results like any other. Calls the argument interface,
// <cmath> and snprintf under the "C" locale.
#include "fp_pkg.h"

#include <locale.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bytes.h"
#include "ucallnew.h"

namespace {

const char* const kNames[] = {"FLOAD", "FADD",   "FSUB",  "FMUL",   "FDIV", "FPOW", "FABS",  "FEXP",
                              "FLOG",  "FLOG10", "FSQRT", "FSCALE", "FINC", "FDEC", "FSTORE", "FEDIT"};
constexpr int kFunctionCount = sizeof kNames / sizeof kNames[0];
static_assert(kFunctionCount == 16);

constexpr int kFormatMax = 127;
constexpr int kEditArea = 388;

enum FpFunction : int {
    FP_LOAD, FP_ADD, FP_SUB, FP_MUL, FP_DIV, FP_POW, FP_ABS, FP_EXP, FP_LOG, FP_LOG10, FP_SQRT,
    FP_SCALE, FP_INC, FP_DEC, FP_STORE, FP_EDIT,
};

[[noreturn]] void short_float() {
    uCALLnew_trace_message(ERR_9849_CALL_ARGUMENT_TOO_SHORT);
    uCALLnew_argument_error(CALL_ERR_BAD_FUNCTION);
}

double read_float(int i) {
    if (uCALLnew_arg_length(i) < 8) short_float();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(uCALLnew_arg_string(i));
    return std::bit_cast<double>(load_le64(p));
}

void write_float(int i, double v) {
    if (uCALLnew_arg_string_var(i) < 8) short_float();
    uint8_t bytes[8];
    store_le64(bytes, std::bit_cast<uint64_t>(v));
    std::memcpy(uCALLnew_arg_string(i), bytes, 8);
    uCALLnew_set_string_length(i, 8);
}

void store_integer(double a) {
    const double t = std::trunc(a);
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) uCALLnew_argument_error(CALL_ERR_TYPE);
    uCALLnew_set_number(2, static_cast<int32_t>(t));
}

void edit(double a) {
    std::string format = uCALLnew_arg_text(2);
    format = format.c_str();   // a NUL ends the format
    if (static_cast<int>(format.size()) > kFormatMax || !fp_pkg_format_allowed(format.c_str()))
        uCALLnew_argument_error(CALL_ERR_TYPE);
    char area[kEditArea];
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    locale_t before = c_locale ? uselocale(c_locale) : nullptr;
    int n = std::snprintf(area, sizeof area, format.c_str(), a);
    if (before) uselocale(before);
    if (n < 0) n = 0;
    if (n >= kEditArea) n = kEditArea - 1;
    uCALLnew_write_string(3, area, n);
}

}  // namespace

bool fp_pkg_format_allowed(const char* format) {
    if (!format) return false;
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0'", *p)) ++p;
        for (int digits = 0; std::isdigit(static_cast<unsigned char>(*p)); ++p)
            if (++digits > 3) return false;
        if (*p == '.') {
            ++p;
            for (int digits = 0; std::isdigit(static_cast<unsigned char>(*p)); ++p)
                if (++digits > 3) return false;
        }
        if (!*p || !std::strchr("fFeEgGaA", *p)) return false;
        if (++conversions > 1) return false;
    }
    return true;
}

void fp_pkg_register() {
    if (uCALLnew_register_package("FLOAT", fp_pkg_dispatch, kFunctionCount, kNames) != 0)
        uCALLnew_init_failure("\nError in initialisation of Floating Point package. Inform Tech. Support\n");
}

void fp_pkg_dispatch() {
    const int f = uCALLnew_function_code();
    switch (f) {
    case FP_LOAD: write_float(2, static_cast<double>(uCALLnew_arg_number(1))); break;
    case FP_ADD: case FP_SUB: case FP_MUL: case FP_DIV: case FP_POW: {
        const double a = read_float(1), b = read_float(2);
        double r = 0;
        switch (f) {
        case FP_ADD: r = a + b; break;
        case FP_SUB: r = a - b; break;
        case FP_MUL: r = a * b; break;
        case FP_DIV: r = a / b; break;
        default: r = std::pow(a, b); break;
        }
        write_float(3, r);
        break;
    }
    case FP_ABS: write_float(2, std::fabs(read_float(1))); break;
    case FP_EXP: write_float(2, std::exp(read_float(1))); break;
    case FP_LOG: write_float(2, std::log(read_float(1))); break;
    case FP_LOG10: write_float(2, std::log10(read_float(1))); break;
    case FP_SQRT: write_float(2, std::sqrt(read_float(1))); break;
    case FP_SCALE: {
        const double a = read_float(1);
        write_float(3, a * std::pow(10.0, uCALLnew_arg_number(2)));
        break;
    }
    case FP_INC: write_float(2, read_float(1) + 1.0); break;
    case FP_DEC: write_float(2, read_float(1) - 1.0); break;
    case FP_STORE: store_integer(read_float(1)); break;
    case FP_EDIT: edit(read_float(1)); break;
    default:
        uCALLnew_trace_message(ERR_9842_NO_FLOAT_FUNCTION);
        uCALLnew_bad_function();
    }
    uCALLnew_return();
}
