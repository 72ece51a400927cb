// Numbers: precision set-up, range test, checked and wrapping arithmetic,
// division signs and range, text conversions, stored forms.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "basic_error_support.h"
#include "bytes.h"
#include "numeric.h"
#include "u64inc.h"
#include "udghwr.h"

namespace {

constexpr NumericValue kMin = INT64_MIN;
constexpr NumericValue kMax = INT64_MAX;
constexpr NumericValue k2p31 = NumericValue{1} << 31;
constexpr NumericValue k2p40 = NumericValue{1} << 40;
constexpr NumericValue k2p47 = NumericValue{1} << 47;

void use_options(const char* precision, const char* overflow = nullptr, const char* ascii = nullptr,
                 bool wide = false) {
    u64inC_set_precision(u64inC_precision_from_options(precision, overflow, ascii, wide));
}

class Numbers : public ::testing::Test {
protected:
    void SetUp() override { use_options(nullptr); }
    void TearDown() override { use_options(nullptr); }
};

// --- Precision set-up --------------------------------------------------------------
struct SetupCase {
    const char* precision;
    const char* overflow;
    const char* ascii;
    bool wide;
    int32_t want_precision;
    uint32_t want_mask;
    uint32_t want_flag;
    uint16_t want_switch;
    int32_t want_ascii;
    uint32_t want_division;
    const char* why;
};

TEST_F(Numbers, PrecisionSetupFollowsTheOptions) {
    const uint32_t M32 = NUMERIC_MASK_32, M48 = NUMERIC_MASK_48;
    const SetupCase cases[] = {
        {nullptr, nullptr, nullptr, false, 8, 0, 0, 1, 8, M32, "defaults: 64 bits, no test, 32-bit quotients"},
        {"", "", "", false, 8, 0, 0, 1, 8, M32, "empty values count as unset"},
        {nullptr, "F", nullptr, false, 8, 0, 0, 1, 8, M32, "BBOVERFLOW alone is ignored"},
        {nullptr, "N", nullptr, false, 8, 0, 0, 1, 8, M32, "BBOVERFLOW=N without BBPRECISION is ignored"},
        {"4", nullptr, nullptr, false, 4, M32, 0, 1, 4, M32, "4: range tested at store only"},
        {"4", "F", nullptr, false, 4, M32, M32, 1, 4, M32, "F: results tested too"},
        {"4", "f", nullptr, false, 4, M32, M32, 1, 4, M32, "lower-case f"},
        {"48", "Y", nullptr, false, 4, M32, 0, 1, 4, M32, "first characters only; other letters: no check"},
        {"6", nullptr, nullptr, false, 6, M48, 0, 1, 6, M32, "6: 48-bit range"},
        {"6", "Fast", nullptr, false, 6, M48, M48, 1, 6, M32, "F by its first letter"},
        {"8", "F", nullptr, false, 8, 0, 0, 1, 8, M32, "8 with F: the flag is the mask, 0"},
        {"X", nullptr, nullptr, false, 8, 0, 0, 1, 8, M32, "anything else is 8"},
        {"4", "N", nullptr, false, 4, 0, 0, 0, 4, 0, "N: no test anywhere, quotients too"},
        {"6", "n", nullptr, false, 6, 0, 0, 0, 6, 0, "lower-case n"},
        {"4", nullptr, nullptr, true, 4, M32, 0, 1, 4, M32, "wide division at 4: the range mask"},
        {"6", nullptr, nullptr, true, 6, M48, 0, 1, 6, M48, "wide division at 6: 48-bit quotients"},
        {nullptr, nullptr, nullptr, true, 8, 0, 0, 1, 8, 0, "wide division at 8: no quotient range"},
        {"8", nullptr, "9", false, 8, 0, 0, 1, 8, M32, "ASCII precision above the precision is ignored"},
        {"8", nullptr, "0", false, 8, 0, 0, 1, 8, M32, "ASCII precision 0 is ignored"},
        {"8", nullptr, "3", false, 8, 0, 0, 1, 3, M32, "ASCII precision below the precision"},
        {"4", nullptr, "4", false, 4, M32, 0, 1, 4, M32, "equal to the precision: the precision"},
        {"6", nullptr, "2x", false, 6, M48, 0, 1, 2, M32, "leading digits of the number"},
        {"6", nullptr, "-1", false, 6, M48, 0, 1, 6, M32, "no digits: ignored"},
    };
    for (const SetupCase& c : cases) {
        const PrecisionSettings s = u64inC_precision_from_options(c.precision, c.overflow, c.ascii, c.wide);
        EXPECT_EQ(s.precision, c.want_precision) << c.why;
        EXPECT_EQ(s.range_mask, c.want_mask) << c.why;
        EXPECT_EQ(s.overflow_flag, c.want_flag) << c.why;
        EXPECT_EQ(s.range_test_switch, c.want_switch) << c.why;
        EXPECT_EQ(s.ascii_precision, c.want_ascii) << c.why;
        EXPECT_EQ(s.division_mask, c.want_division) << c.why;
    }
}

// --- Range test ---------------------------------------------------------------------
TEST_F(Numbers, RangeTestPerMask) {
    struct Case {
        NumericValue v;
        uint32_t mask;
        bool pass;
        const char* why;
    } cases[] = {
        {kMin, NUMERIC_MASK_NONE, true, "mask 0 passes everything"},
        {INT32_MAX, NUMERIC_MASK_32, true, "largest 32-bit"},
        {k2p31, NUMERIC_MASK_32, false, "2^31"},
        {INT32_MIN, NUMERIC_MASK_32, true, "smallest 32-bit"},
        {NumericValue{INT32_MIN} - 1, NUMERIC_MASK_32, false, "below 32 bits"},
        {0xFFFFFFFFll, NUMERIC_MASK_32, false, "low word all ones, high word 0"},
        {-1, NUMERIC_MASK_32, true, "-1"},
        {k2p47 - 1, NUMERIC_MASK_48, true, "largest 48-bit"},
        {k2p47, NUMERIC_MASK_48, false, "2^47"},
        {-k2p47, NUMERIC_MASK_48, true, "smallest 48-bit"},
        {-k2p47 - 1, NUMERIC_MASK_48, false, "below 48 bits"},
        {kMax, NUMERIC_MASK_48, false, "64-bit value at 6 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(u64inC_in_range(c.v, c.mask), c.pass) << c.why;
        EXPECT_EQ(basic_error_of([&] { u64inC_check_range(&c.v, c.mask); }), c.pass ? 0 : 16) << c.why;
    }
}

// --- Arithmetic ---------------------------------------------------------------------
enum class Op { Add, Sub, Mul, Neg };

struct ArithCase {
    Op op;
    NumericValue a;
    NumericValue b;
    uint32_t check;
    NumericValue want;  // when want_error is 0
    int want_error;
    const char* why;
};

NumericValue run(const ArithCase& c) {
    NumericValue a = c.a, out = 0;
    switch (c.op) {
    case Op::Add: u64inC_add(&a, &c.b, c.check); return a;
    case Op::Sub: u64inC_subtract(&a, &c.b, c.check); return a;
    case Op::Mul: u64inC_multiply(&a, &c.b, &out, c.check); return out;
    case Op::Neg: u64inC_negate(&a, c.check); return a;
    }
    return 0;
}

TEST_F(Numbers, ArithmeticWrapsWithoutCheckAndRaises16WithIt) {
    const uint32_t M32 = NUMERIC_MASK_32, M48 = NUMERIC_MASK_48;
    const ArithCase cases[] = {
        {Op::Add, INT32_MAX, 1, 0, k2p31, 0, "precision 4 without F: the accumulator holds 2^31"},
        {Op::Add, INT32_MAX, 1, M32, 0, 16, "precision 4 with F"},
        {Op::Add, kMax, 1, 0, kMin, 0, "default precision wraps at 64 bits"},
        {Op::Sub, kMin, 1, 0, kMax, 0, "and back"},
        {Op::Sub, INT32_MIN, 1, M32, 0, 16, "below 32 bits"},
        {Op::Add, k2p47 - 1, 1, M48, 0, 16, "beyond 48 bits"},
        {Op::Add, k2p47 - 1, 1, 0, k2p47, 0, "unchecked at 6"},
        {Op::Mul, 3037000500, 3037000500, 0, -9223372036709301616, 0, "silent 64-bit wrap"},
        {Op::Mul, 4294967296, 2, 0, 8589934592, 0, "above 32 bits"},
        {Op::Mul, 65535, 65535, M32, 0, 16, "fast-path product with bit 31 set under the 4-byte flag"},
        {Op::Mul, 65535, 65535, M48, 4294836225, 0, "the same product fits 48 bits"},
        {Op::Mul, 46340, 46340, M32, 2147395600, 0, "largest square below 2^31"},
        {Op::Mul, -3, 7, M32, -21, 0, "signs"},
        {Op::Mul, -65536, 32768, M32, INT32_MIN, 0, "exactly the smallest 32-bit value"},
        {Op::Mul, k2p40, k2p40, 0, 0, 0, "bits beyond 64 are lost without a check"},
        {Op::Mul, k2p40, k2p40, M48, 0, 16, "but are an overflow under a check"},
        {Op::Mul, kMin, 1, 0, kMin, 0, "the most negative value times one"},
        {Op::Mul, kMin, -1, 0, kMin, 0, "wraps to itself"},
        {Op::Neg, 5, 0, 0, -5, 0, "negate"},
        {Op::Neg, kMin, 0, 0, kMin, 0, "negating the most negative value wraps"},
        {Op::Neg, INT32_MIN, 0, M32, 0, 16, "-(-2^31) leaves 32 bits"},
    };
    for (const ArithCase& c : cases) {
        NumericValue got = 0;
        const int err = basic_error_of([&] { got = run(c); });
        EXPECT_EQ(err, c.want_error) << c.why;
        if (c.want_error == 0) {
            EXPECT_EQ(got, c.want) << c.why;
        }
    }
}

TEST_F(Numbers, FailedCheckLeavesTheOperandUnchanged) {
    NumericValue a = INT32_MAX;
    const NumericValue one = 1;
    EXPECT_EQ(basic_error_of([&] { u64inC_add(&a, &one, NUMERIC_MASK_32); }), 16);
    EXPECT_EQ(a, INT32_MAX);
}

// Random operands, extremes mixed in, against 128-bit reference arithmetic.
TEST_F(Numbers, ArithmeticAgreesWithWideReference) {
    std::mt19937_64 rng(12345);
    const NumericValue extremes[] = {0, 1, -1, 2, -2, INT32_MAX, INT32_MIN, k2p31, k2p47 - 1, -k2p47, kMax, kMin};
    auto pick = [&]() -> NumericValue {
        switch (rng() % 4) {
        case 0: return extremes[rng() % (sizeof extremes / sizeof extremes[0])];
        case 1: return static_cast<NumericValue>(rng()) >> (rng() % 64);
        case 2: return static_cast<int32_t>(rng());
        default: return static_cast<NumericValue>(rng());
        }
    };
    const uint32_t checks[] = {0, NUMERIC_MASK_32, NUMERIC_MASK_48};
    auto fits = [](__int128 v, uint32_t check) {
        if (v < INT64_MIN || v > INT64_MAX) return check == 0;
        return u64inC_in_range(static_cast<NumericValue>(v), check);
    };
    for (int i = 0; i < 20000; ++i) {
        const NumericValue a = pick(), b = pick();
        const uint32_t check = checks[rng() % 3];
        const __int128 wide[] = {__int128{a} + b, __int128{a} - b, __int128{a} * b};
        for (int op = 0; op < 3; ++op) {
            NumericValue got = 0;
            const int err = basic_error_of([&] {
                NumericValue x = a;
                if (op == 0) u64inC_add(&x, &b, check);
                if (op == 1) u64inC_subtract(&x, &b, check);
                if (op == 2) u64inC_multiply(&a, &b, &x, check);
                got = x;
            });
            ASSERT_EQ(err, fits(wide[op], check) ? 0 : 16) << op << " " << a << " " << b << " " << check;
            if (err == 0) {
                ASSERT_EQ(got, static_cast<NumericValue>(static_cast<uint64_t>(static_cast<unsigned __int128>(wide[op]))))
                    << op << " " << a << " " << b;
            }
        }
        if (b != 0) {
            NumericValue q, r;
            u64inC_divide(&a, &b, &q, &r);
            if (!(a == kMin && b == -1)) {
                ASSERT_EQ(q, a / b) << a << " / " << b;
                ASSERT_EQ(r, a % b) << a << " % " << b;
            }
        }
        char buf[U64_TEXT_SIZE];
        u64inC_to_text(&a, buf);
        ASSERT_EQ(std::string(buf), std::to_string(a));
        if (a >= 0) {
            NumericValue back;
            u64inC_from_text(buf, &back, 0);
            ASSERT_EQ(back, a) << buf;
        }
    }
}

// --- Division -------------------------------------------------------------------------
TEST_F(Numbers, DivisionTruncatesAndTheRemainderTakesTheDividendsSign) {
    struct Case {
        NumericValue a, b, q, r;
        int result;
        const char* why;
    } cases[] = {
        {7, 2, 3, 1, 0, "positive"},
        {-7, 2, -3, -1, 0, "negative dividend"},
        {7, -2, -3, 1, 0, "negative divisor"},
        {-7, -2, 3, -1, 0, "both negative"},
        {0, 5, 0, 0, 0, "zero dividend"},
        {kMax, 1, kMax, 0, 1, "quotient outside the 32-bit division range"},
        {kMin, -1, kMin, 0, 1, "the most negative value by -1 wraps, no trap"},
        {kMin, 2, kMin / 2, 0, 1, "the most negative value halves"},
        {k2p40, 2, k2p40 / 2, 0, 1, "standard dialect at precision 8: still 32-bit quotients"},
        {k2p40 + 3, k2p40, 1, 3, 0, "large operands, small quotient"},
        {-4294967296, 65536, -65536, 0, 0, "negative 33-bit dividend"},
    };
    for (const auto& c : cases) {
        NumericValue q = 99, r = 99;
        EXPECT_EQ(u64inC_divide(&c.a, &c.b, &q, &r), c.result) << c.why;
        EXPECT_EQ(q, c.q) << c.why;
        EXPECT_EQ(r, c.r) << c.why;
    }
}

TEST_F(Numbers, DivisionByZeroLeavesTheResultsUntouched) {
    const NumericValue a = 10, zero = 0;
    NumericValue q = 123, r = 456;
    EXPECT_EQ(u64inC_divide(&a, &zero, &q, &r), U64_DIVIDE_BY_ZERO);
    EXPECT_EQ(q, 123);
    EXPECT_EQ(r, 456);
}

TEST_F(Numbers, DivisionRangeFollowsDialectAndOverflowOption) {
    const NumericValue a = k2p40, b = 2;
    NumericValue q, r;
    struct Case {
        const char* precision;
        const char* overflow;
        bool wide;
        int result;
        const char* why;
    } cases[] = {
        {nullptr, nullptr, false, 1, "standard: 32 bits whatever the precision"},
        {nullptr, nullptr, true, 0, "Sorvex/B32 at precision 8: no range"},
        {"6", nullptr, true, 0, "Sorvex/B32 at precision 6: 2^39 fits 48 bits"},
        {"4", nullptr, true, 1, "Sorvex/B32 at precision 4: 32 bits"},
        {"4", "N", false, 0, "BBOVERFLOW=N: no range"},
    };
    for (const auto& c : cases) {
        use_options(c.precision, c.overflow, nullptr, c.wide);
        EXPECT_EQ(u64inC_divide(&a, &b, &q, &r), c.result) << c.why;
        EXPECT_EQ(q, k2p40 / 2) << c.why;
    }
}

// --- Shifts, words, logic, sign extension ------------------------------------------------
TEST_F(Numbers, ShiftsByOneReturnTheBitShiftedOut) {
    struct Case {
        bool left;
        NumericValue in, out;
        int bit;
    } cases[] = {
        {true, 1, 2, 0},
        {true, kMin, 0, 1},
        {true, -1, -2, 1},
        {false, 2, 1, 0},
        {false, -1, kMax, 1},  // logical: a zero comes in at the top
        {false, kMin, NumericValue{1} << 62, 0},
    };
    for (const auto& c : cases) {
        NumericValue v = c.in;
        EXPECT_EQ(c.left ? u64inC_shift_left_one(&v) : u64inC_shift_right_one(&v), c.bit) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
    }
}

TEST_F(Numbers, WordsSignCompareAndLogic) {
    NumericValue v;
    u64inC_set_words(0xFFFFFFFFu, -1, &v);
    EXPECT_EQ(v, -1);
    u64inC_set_words(0, 1, &v);
    EXPECT_EQ(v, 4294967296);
    EXPECT_EQ(u64inC_low_word(&v), 0u);
    u64inC_set_int(-5, &v);
    EXPECT_EQ(v, -5);
    EXPECT_EQ(u64inC_low_word(&v), 0xFFFFFFFBu);
    EXPECT_EQ(u64inC_sign(&v), -1);

    const NumericValue lo = kMin, hi = kMax;
    EXPECT_EQ(u64inC_compare(&lo, &hi), -1) << "no overflow in the comparison";
    EXPECT_EQ(u64inC_compare(&hi, &lo), 1);
    EXPECT_EQ(u64inC_compare(&hi, &hi), 0);

    NumericValue x = 12;
    const NumericValue ten = 10;
    u64inC_and(&x, &ten);
    EXPECT_EQ(x, 8);
    x = 12;
    u64inC_or(&x, &ten);
    EXPECT_EQ(x, 14);
    u64inC_not(&x);
    EXPECT_EQ(x, -15);
}

TEST_F(Numbers, SignExtensionToThePrecision) {
    struct Case {
        const char* precision;
        NumericValue in, out;
        const char* why;
    } cases[] = {
        {"4", 0x80000000ll, INT32_MIN, "bit 31 set"},
        {"4", 0x17FFFFFFFll, INT32_MAX, "bits above 31 dropped"},
        {"6", 0x800000000000ll, -k2p47, "bit 47 set"},
        {"6", static_cast<NumericValue>(0xFFFF7FFFFFFFFFFFull), k2p47 - 1, "bits above 47 dropped"},
        {"8", 0x80000000ll, 0x80000000ll, "precision 8 unchanged"},
    };
    for (const auto& c : cases) {
        use_options(c.precision);
        NumericValue v = c.in;
        u64inC_sign_extend(&v);
        EXPECT_EQ(v, c.out) << c.why;
    }
}

// --- Text -------------------------------------------------------------------------------
TEST_F(Numbers, ValueToText) {
    struct Case {
        NumericValue v;
        const char* text;
        const char* why;
    } cases[] = {
        {0, "0", "zero"},
        {-1, "-1", "minus one"},
        {2147483647, "2147483647", "32-bit path"},
        {-4294967296, "-4294967296", "beyond 32 bits"},
        {NumericValue{1} << 62, "4611686018427387904", "2^62"},
        {kMax, "9223372036854775807", "largest"},
        {kMin, "-9223372036854775808", "the most negative value keeps its digits"},
    };
    for (const auto& c : cases) {
        char buf[U64_TEXT_SIZE];
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(u64inC_to_text(&c.v, buf), static_cast<int>(strlen(c.text))) << c.why;
        EXPECT_STREQ(buf, c.text) << c.why;
    }
}

TEST_F(Numbers, CheckedTextTestsTheRangeMask) {
    char buf[U64_TEXT_SIZE];
    const NumericValue big = k2p31;
    use_options("4");
    EXPECT_EQ(basic_error_of([&] { u64inC_to_text_checked(&big, buf); }), 16) << "2^31 at precision 4";
    use_options("4", "N");
    EXPECT_EQ(basic_error_of([&] { u64inC_to_text_checked(&big, buf); }), 0) << "no test with BBOVERFLOW=N";
    EXPECT_STREQ(buf, "2147483648");
    use_options(nullptr);
    EXPECT_EQ(basic_error_of([&] { u64inC_to_text_checked(&kMin, buf); }), 0) << "precision 8";
}

TEST_F(Numbers, TextToValue) {
    struct Case {
        const char* text;
        uint32_t check;
        NumericValue want;
        int want_error;
        const char* why;
    } cases[] = {
        {"12.34", 0, 1234, 0, "points are skipped"},
        {"1.2.3", 0, 123, 0, "every point"},
        {"-5", 0, 0, 0, "the minus sign ends the conversion at once"},
        {"12A3", 0, 12, 0, "any other character ends it"},
        {"", 0, 0, 0, "empty"},
        {"9223372036854775807", 0, kMax, 0, "largest"},
        {"99999999999999999999", 0, 7766279631452241919, 0, "20 digits wrap modulo 2^64 without a check"},
        {"2147483647", NUMERIC_MASK_32, INT32_MAX, 0, "fits 32 bits"},
        {"2147483648", NUMERIC_MASK_32, 0, 16, "beyond 32 bits under the check"},
        {"140737488355328", NUMERIC_MASK_48, 0, 16, "beyond 48 bits under the check"},
    };
    for (const auto& c : cases) {
        NumericValue v = -77;
        EXPECT_EQ(basic_error_of([&] { u64inC_from_text(c.text, &v, c.check); }), c.want_error) << c.why;
        if (c.want_error == 0) {
            EXPECT_EQ(v, c.want) << c.why;
        }
    }
    NumericValue v;
    u64inC_from_text_n("123456", 3, &v, 0);
    EXPECT_EQ(v, 123) << "bounded by the count";
}

// --- Stored forms -------------------------------------------------------------------------
TEST_F(Numbers, StoredFormsAreBigEndian) {
    const NumericValue v = 0x0102030405060708ll;
    uint8_t be8[8], words[8];
    numeric_store_be8(be8, v);
    numeric_store_words_be(words, v);
    const uint8_t want_be8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t want_words[8] = {5, 6, 7, 8, 1, 2, 3, 4};
    EXPECT_EQ(0, memcmp(be8, want_be8, 8)) << "high word then low word";
    EXPECT_EQ(0, memcmp(words, want_words, 8)) << "FOR images: low word then high word";
    EXPECT_EQ(numeric_load_be8(be8), v);
    EXPECT_EQ(numeric_load_words_be(words), v);

    uint8_t dg[8];
    const NumericValue minus2 = -2;
    uDGHWR_64_to_be8(&minus2, dg);
    const uint8_t want_minus2[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(0, memcmp(dg, want_minus2, 8));

    EXPECT_EQ(numeric_low_word(-1), 0xFFFFFFFFu);
    EXPECT_EQ(numeric_high_word(kMin), INT32_MIN);
    EXPECT_EQ(numeric_from_words(0, INT32_MIN), kMin);
    EXPECT_EQ(numeric_as_double_bits(numeric_from_double_bits(2.5)), 2.5) << "register bits round trip";
}

TEST(Bytes, LoadsAndStoresInBothOrders) {
    uint8_t b[8];
    store_be16(b, 0x1234);
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(load_be16(b), 0x1234);
    store_le16(b, 0x1234);
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(load_le16(b), 0x1234);
    store_be32(b, 0x89ABCDEFu);
    EXPECT_EQ(b[0], 0x89);
    EXPECT_EQ(load_be32(b), 0x89ABCDEFu);
    EXPECT_EQ(load_be32s(b), static_cast<int32_t>(0x89ABCDEFu));
    store_le32(b, 0x89ABCDEFu);
    EXPECT_EQ(b[0], 0xEF);
    EXPECT_EQ(load_le32(b), 0x89ABCDEFu);
    store_be64(b, 0x0123456789ABCDEFull);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[7], 0xEF);
    EXPECT_EQ(load_be64(b), 0x0123456789ABCDEFull);
    store_le64(b, 0x0123456789ABCDEFull);
    EXPECT_EQ(b[0], 0xEF);
    EXPECT_EQ(load_le64(b), 0x0123456789ABCDEFull);
    store_be16(b, 0xFFFE);
    EXPECT_EQ(load_be16s(b), -2);
}

}  // namespace
