// Decimal numbers: scaled loads and stores, FIX, literals, checked division,
// the power, FPVAL and the print form of a double.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "basic_error_support.h"
#include "u64inc.h"
#include "ufloat.h"
#include "unumfn.h"

namespace {

class Decimals : public ::testing::Test {
protected:
    void SetUp() override { u64inC_set_precision(u64inC_precision_from_options(nullptr, nullptr, nullptr, false)); }
    void TearDown() override { SetUp(); }
};

std::string format(double a, int places) {
    char buf[128];
    const int n = uFLOAT_format(a, places, buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
    return buf;
}

TEST_F(Decimals, ScaledVariablesLoadAndStore) {
    EXPECT_DOUBLE_EQ(uFLOAT_load_scaled(1234, 2), 12.34) << "1234 with 2 places";
    EXPECT_DOUBLE_EQ(uFLOAT_load_scaled(1234, 0), 1234.0) << "no places";
    EXPECT_DOUBLE_EQ(uFLOAT_load_scaled(-5, 1), -0.5);

    struct Case {
        double x;
        int places;
        NumericValue cell;
        const char* why;
    } cases[] = {
        {0.125, 2, 13, "12.5 rounded away from zero"},
        {-0.125, 2, -13, "and for negatives"},
        {1.005, 2, 100, "1.005 x 100 is 100.49999999999999 in doubles"},
        {1.5, 2, 150, "exact"},
        {2.0, 2, 200, "an integer into a decimal target"},
        {2.5, 0, 3, "no places: FIX"},
        {0.1234567890123456, 16, 1234567890123456, "places beyond the old 12-entry table"},
    };
    for (const auto& c : cases) {
        NumericValue got = 0;
        EXPECT_EQ(basic_error_of([&] { got = uFLOAT_store_scaled(c.x, c.places); }), 0) << c.why;
        EXPECT_EQ(got, c.cell) << c.why;
    }
}

TEST_F(Decimals, FixRoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        NumericValue want;
        int want_error;
        const char* why;
    } cases[] = {
        {2.5, 3, 0, "half up"},
        {-2.5, -3, 0, "half down"},
        {2.4999, 2, 0, "below the half"},
        {-0.4, 0, 0, "to zero"},
        {4294967296.7, 4294967297, 0, "above 32 bits"},
        {-9223372036854775808.0, INT64_MIN, 0, "the most negative value"},
        {9223372036854775808.0, 0, 16, "2^63 does not fit"},
        {1e19, 0, 16, "too large"},
        {-1e19, 0, 16, "too small"},
        {inf, 0, 16, "infinity"},
        {std::nan(""), 0, 16, "not a number"},
    };
    for (const auto& c : cases) {
        NumericValue got = 0;
        EXPECT_EQ(basic_error_of([&] { got = uFLOAT_fix(c.x); }), c.want_error) << c.why;
        if (c.want_error == 0) {
            EXPECT_EQ(got, c.want) << c.why;
        }
    }
    EXPECT_EQ(uFLOAT_to_int(2.9), 2) << "plain conversion truncates";
    EXPECT_EQ(uFLOAT_to_int(-2.9), -2);
}

TEST_F(Decimals, NegativeResultsPassTheOverflowPolicy) {
    NumericValue got = 0;
    EXPECT_EQ(basic_error_of([&] { got = uFLOAT_fix(-3e9); }), 0) << "default precision";
    EXPECT_EQ(got, -3000000000);
    u64inC_set_precision(u64inC_precision_from_options("4", "F", nullptr, false));
    EXPECT_EQ(basic_error_of([&] { uFLOAT_fix(-3e9); }), 16) << "outside 32 bits with BBOVERFLOW=F";
    EXPECT_EQ(basic_error_of([&] { got = uFLOAT_fix(-2147483648.0); }), 0) << "the smallest 32-bit value";
    EXPECT_EQ(got, INT32_MIN);
}

TEST_F(Decimals, IntegersBecomeTheNearestDouble) {
    EXPECT_EQ(uFLOAT_from_int(-7), -7.0);
    EXPECT_EQ(uFLOAT_from_int(4294967296), 4294967296.0);
    EXPECT_EQ(uFLOAT_from_int(INT64_MIN), -9223372036854775808.0) << "keeps its sign";
    EXPECT_EQ(uFLOAT_from_int((NumericValue{1} << 53) + 1), 9007199254740992.0) << "nearest even";
    u64inC_set_precision(u64inC_precision_from_options("4", "F", nullptr, false));
    EXPECT_EQ(uFLOAT_from_int(INT32_MIN), -2147483648.0) << "no range error for a value in range";
}

TEST_F(Decimals, LiteralsAreDigitsOverPlaces) {
    const uint8_t b1234[] = {0x04, 0xD2};
    EXPECT_DOUBLE_EQ(uFLOAT_real(2, b1234, 2), 12.34);
    EXPECT_DOUBLE_EQ(uFLOAT_real(0, b1234, 2), 1234.0);
    EXPECT_EQ(uFLOAT_real(3, nullptr, 0), 0.0) << "the value 0 has no bytes";
    const uint8_t all[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(uFLOAT_real(0, all, 8), 18446744073709551615.0) << "unsigned";
    const uint8_t b5[] = {0x05};
    EXPECT_DOUBLE_EQ(uFLOAT_real(30, b5, 1), 5e-30) << "many places: no table overrun";
    EXPECT_EQ(uFLOAT_power_of_ten(22), 1e22);
    EXPECT_EQ(uFLOAT_power_of_ten(0), 1.0);
    EXPECT_EQ(uFLOAT_power_of_ten(-3), 1.0);
}

TEST_F(Decimals, DivisionByZeroIsError16) {
    double got = 0;
    EXPECT_EQ(basic_error_of([&] { got = uFLOAT_divide(7.0, 2.0); }), 0);
    EXPECT_EQ(got, 3.5);
    EXPECT_EQ(basic_error_of([&] { uFLOAT_divide(1.0, 0.0); }), 16);
    EXPECT_EQ(basic_error_of([&] { uFLOAT_divide(1.0, -0.0); }), 16) << "negative zero is zero";
}

TEST_F(Decimals, PowerTruncatesTheExponent) {
    struct Case {
        double a, b, want;
        const char* why;
    } cases[] = {
        {2.0, 2.9, 4.0, "2.9 multiplies twice"},
        {2.0, -1.0, 1.0, "negative exponent"},
        {2.0, 0.5, 1.0, "the exponent truncates to 0"},
        {3.0, 3.0, 27.0, "three factors"},
        {1.5, 2.0, 2.25, "a decimal base"},
        {0.5, 1e9, 0.0, "underflows; ends at once"},
        {1.0, 1e12, 1.0, "a huge exponent does not loop"},
        {-1.0, 1e12 + 1, -1.0, "odd huge exponent"},
        {10.0, 400.0, std::numeric_limits<double>::infinity(), "overflows to infinity"},
    };
    for (const auto& c : cases) {
        double got = 0;
        EXPECT_EQ(basic_error_of([&] { got = uFLOAT_power(c.a, c.b); }), 0) << c.why;
        EXPECT_EQ(got, c.want) << c.why;
    }
}

TEST_F(Decimals, FpvalUsesTheLastValsDecimals) {
    double a = -1;
    const char* text = "12.50";
    uNUMFN_val(reinterpret_cast<const uint8_t*>(text), 5, false);
    EXPECT_TRUE(uFLOAT_fpval(&a));
    EXPECT_DOUBLE_EQ(a, 12.5);
    const char* bad = "12A";
    uNUMFN_val(reinterpret_cast<const uint8_t*>(bad), 3, false);
    a = -1;
    EXPECT_FALSE(uFLOAT_fpval(&a)) << "scan stopped early: count -1";
    EXPECT_EQ(a, -1) << "A is left alone";
}

TEST_F(Decimals, PrintForm) {
    struct Case {
        double a;
        int places;
        const char* text;
        const char* why;
    } cases[] = {
        {1.5, 0, "1.5", "15 decimals, zeros stripped"},
        {1.5, 3, "1.5", "1.500 stripped"},
        {2.0, 0, "2", "the point goes with the zeros"},
        {0.13, 2, "0.13", "two places"},
        {0.1 + 0.2, 0, "0.3", "0.300000000000000 at 15 decimals"},
        {-2.0, 0, "-2", "negative"},
        {100.0, 2, "100", "zeros before the point stay"},
        {1234.5678, 2, "1234.57", "rounded to the places"},
        {1e20, 0, "100000000000000000000", "wider than 24 characters"},
        {-0.001, 2, "0", "no minus for a value that prints as zero"},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.a, c.places), c.text) << c.why;

    char small[4];
    EXPECT_EQ(uFLOAT_format(123456.0, 0, small, sizeof small), 3) << "cut to the buffer";
    EXPECT_STREQ(small, "123");
    EXPECT_EQ(format(1.0 / 3.0, 500), "0.333333333333333314829616256247390992939472198486328125")
        << "places beyond a double's digits: clamped, the exact expansion";
}

}  // namespace
