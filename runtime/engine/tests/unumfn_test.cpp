// Numeric built-ins: VAL, POS, SQR, and RND with its generator.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "basic_error_support.h"
#include "u64inc.h"
#include "unumfn.h"

namespace {

ValResult val(const std::string& s, bool sorvex = false) {
    return uNUMFN_val(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size()), sorvex);
}

class BuiltIns : public ::testing::Test {
protected:
    void SetUp() override {
        u64inC_set_precision(u64inC_precision_from_options(nullptr, nullptr, nullptr, false));
        uNUMFN_seed(1);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(BuiltIns, ValGivesDigitsAndDecimalCount) {
    struct Case {
        const char* text;
        bool sorvex;
        NumericValue value;
        int32_t decimals;
        const char* why;
    } cases[] = {
        {"12.50", false, 1250, 2, "digits as an integer, two decimals"},
        {"12A", false, 12, -1, "the scan stopped before the end"},
        {"1 2", false, 1, -1, "a digit after the blank that ended the number"},
        {" 12 ", false, 12, 0, "blanks around the number"},
        {"1 A", false, 1, -1, "anything after the ending blank"},
        {"-5", false, -5, 0, "leading minus"},
        {"+5", false, 5, 0, "leading plus"},
        {"- 5", false, -5, 0, "blanks after the sign"},
        {"5+", false, 5, -1, "a plus after the digits"},
        {"--5", false, 0, -1, "a second sign"},
        {"1.2.3", false, 12, -1, "only one point"},
        {".5", false, 5, 1, "point first"},
        {"", false, 0, 0, "empty"},
        {"ABC", false, 0, -1, "no number"},
        {"12-", false, 12, -1, "standard: no trailing minus"},
        {"12-", true, -12, 0, "Sorvex: a trailing minus"},
        {"12- ", true, -12, 0, "blanks after it"},
        {"-12-", true, -12, -1, "but not two minus signs"},
        {"12-3", true, -12, -1, "and nothing after it"},
        {"-", true, 0, 0, "Sorvex: a lone minus is 0"},
        {".", true, 0, 0, "Sorvex: a lone point is 0"},
        {"-", false, 0, 0, "standard: a sign and nothing"},
    };
    for (const auto& c : cases) {
        const ValResult r = val(c.text, c.sorvex);
        EXPECT_EQ(r.value, c.value) << c.why << " [" << c.text << "]";
        EXPECT_EQ(r.decimals, c.decimals) << c.why << " [" << c.text << "]";
        NumericValue rv;
        int32_t rd;
        ASSERT_TRUE(uNUMFN_val_record(&rv, &rd));
        EXPECT_EQ(rv, c.value) << "recorded for FPVAL";
        EXPECT_EQ(rd, c.decimals) << "recorded for FPVAL";
    }
}

TEST_F(BuiltIns, ValOutsideThePrecisionIsZero) {
    u64inC_set_precision(u64inC_precision_from_options("4", nullptr, nullptr, false));
    EXPECT_EQ(val("2147483648").value, 0);
    EXPECT_EQ(val("2147483648").decimals, -1);
    EXPECT_EQ(val("-2147483648").value, INT32_MIN) << "the smallest value fits";
    EXPECT_EQ(val("-2147483648").decimals, 0);
    u64inC_set_precision(u64inC_precision_from_options(nullptr, nullptr, nullptr, false));
    EXPECT_EQ(val("2147483648").value, 2147483648) << "fits at precision 8";
}

TEST_F(BuiltIns, PosFindsTheSecondStringInTheFirst) {
    struct Case {
        const char* hay;
        const char* needle;
        NumericValue start;
        int32_t want;
        const char* why;
    } cases[] = {
        {"ABCABC", "BC", 1, 2, "first match"},
        {"ABCABC", "BC", 3, 5, "searching from 3"},
        {"ABCABC", "BC", 0, 2, "0 means 1"},
        {"ABC", "X", 1, 0, "not found"},
        {"ABC", "", 1, 0, "empty second string"},
        {"", "A", 0, 0, "empty first string"},
        {"ABC", "ABC", 1, 1, "whole string"},
        {"ABC", "C", 3, 3, "at the last position"},
        {"ABC", "C", 4, 0, "start beyond the end"},
        {"ABC", "BCD", 1, 0, "would run past the end"},
        {"ABC", "A", 5000000000, 0, "a start beyond 32 bits"},
    };
    for (const auto& c : cases) {
        const std::string h = c.hay, n = c.needle;
        EXPECT_EQ(uNUMFN_pos(reinterpret_cast<const uint8_t*>(h.data()), static_cast<int32_t>(h.size()),
                             reinterpret_cast<const uint8_t*>(n.data()), static_cast<int32_t>(n.size()), c.start),
                  c.want)
            << c.why;
    }
    const uint8_t s[] = {'A'};
    EXPECT_EQ(basic_error_of([&] { uNUMFN_pos(s, 1, s, 1, -1); }), 31) << "negative start";
    EXPECT_EQ(basic_error_of([&] { uNUMFN_pos(s, -1, s, 1, 1); }), 31) << "negative length";
}

TEST_F(BuiltIns, SqrIsTheExactIntegerRoot) {
    struct Case {
        NumericValue a, want;
    } cases[] = {
        {0, 0},
        {1, 1},
        {17, 4},
        {NumericValue{1} << 62, NumericValue{1} << 31},
        {INT64_MAX, 3037000499},
        {3037000499ll * 3037000499ll, 3037000499},
        {3037000499ll * 3037000499ll - 1, 3037000498},
        {(NumericValue{1} << 52) + 1, NumericValue{1} << 26},
    };
    for (const auto& c : cases) EXPECT_EQ(uNUMFN_sqr(c.a), c.want) << c.a;
    EXPECT_EQ(basic_error_of([] { uNUMFN_sqr(-1); }), 16);
}

TEST_F(BuiltIns, GeneratorSequenceFromSeedOne) {
    const uint32_t want[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (uint32_t w : want) EXPECT_EQ(uNUMFN_draw(), w);
    uNUMFN_seed(1);
    EXPECT_EQ(uNUMFN_draw(), 41u) << "seeding again restarts the sequence";
}

TEST_F(BuiltIns, RndScalesDrawsToTheRange) {
    // From seed 1: draws 41, 18467, 6334, 26500 ...
    EXPECT_EQ(uNUMFN_rnd(100, false), 0) << "41 * 100 / 32768";
    EXPECT_EQ(uNUMFN_rnd(100, false), 56) << "18467 * 100 / 32768";
    uNUMFN_seed(1);
    EXPECT_EQ(uNUMFN_rnd(40000, false), 50) << "two draws: (41 * 32768 + 18467) / 2^30 * 40000";
    uNUMFN_seed(1);
    EXPECT_EQ(uNUMFN_rnd(0, false), 0);
    EXPECT_EQ(uNUMFN_rnd(1, false), 0);
    EXPECT_EQ(uNUMFN_draw(), 41u) << "RND(0) and RND(1) draw nothing";

    std::set<NumericValue> seen;
    for (int i = 0; i < 1000; ++i) {
        const NumericValue r = uNUMFN_rnd(100, false);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 100);
        seen.insert(r);
    }
    EXPECT_GE(seen.size(), 90u) << "spread over the range";
    for (int i = 0; i < 1000; ++i) {
        const NumericValue r = uNUMFN_rnd(65535, false);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 65535);
    }
    const NumericValue low5 = (NumericValue{1} << 32) + 5;
    for (int i = 0; i < 100; ++i) ASSERT_LT(uNUMFN_rnd(low5, false), 5) << "only the low word counts";
}

TEST_F(BuiltIns, RndOf65536IsError16UnlessB32) {
    EXPECT_EQ(basic_error_of([] { uNUMFN_rnd(65536, false); }), 16);
    EXPECT_EQ(basic_error_of([] { uNUMFN_rnd(-1, false); }), 16) << "low word 0xFFFFFFFF";
    NumericValue r = -1;
    EXPECT_EQ(basic_error_of([&] { r = uNUMFN_rnd(1000000, true); }), 0);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 1000000);
}

// Any bytes: VAL and POS give results within their ranges.
TEST_F(BuiltIns, AnyTextIsScannedSafely) {
    std::mt19937 rng(11);
    const char alphabet[] = "0123456789 .+-A\0";
    for (int i = 0; i < 5000; ++i) {
        std::string t(rng() % 300, ' ');
        for (char& c : t) c = alphabet[rng() % (sizeof alphabet - 1)];
        const ValResult r = uNUMFN_val(reinterpret_cast<const uint8_t*>(t.data()), static_cast<int32_t>(t.size()),
                                       (rng() & 1) != 0);
        ASSERT_GE(r.decimals, -1);
        ASSERT_LE(r.decimals, 255);
        const std::string needle = t.substr(0, rng() % 4);
        const int32_t p = uNUMFN_pos(reinterpret_cast<const uint8_t*>(t.data()), static_cast<int32_t>(t.size()),
                                     reinterpret_cast<const uint8_t*>(needle.data()),
                                     static_cast<int32_t>(needle.size()), static_cast<NumericValue>(rng() % 310));
        ASSERT_GE(p, 0);
        ASSERT_LE(p, static_cast<int32_t>(t.size()));
    }
}

}  // namespace
