// The date library: day numbers of dates and back under the flag word,
// leap years, the year window, refusals and the error callback.
#include <gtest/gtest.h>

#include <vector>

#include "basic_error_support.h"
#include "udate.h"

namespace {

constexpr uint32_t kDefaultFlags = 2346;  // the runtime's word when BBJULIANFLAGS is unset

std::vector<int> g_refusals;
void record_refusal(int code) { g_refusals.push_back(code); }

class Dates : public ::testing::Test {
protected:
    void SetUp() override {
        g_refusals.clear();
        date_set_error_callback(record_refusal);
    }
    void TearDown() override { date_clear_error_callback(); }
};

TEST_F(Dates, LeapYears) {
    struct Case {
        int64_t year;
        int four_year;
        int want;
    } cases[] = {
        {1968, 0, 1}, {1969, 0, 0}, {1900, 0, 0}, {1900, 1, 1}, {2000, 0, 1}, {2100, 0, 0}, {2100, 1, 1}, {0, 0, 1},
        {-4, 0, 1},   {-100, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(date_is_leap_year(c.year, c.four_year), c.want) << c.year;
}

TEST_F(Dates, DatesToDayNumbers) {
    struct Case {
        int32_t year, month, day;
        uint32_t flags;
        int32_t pivot;
        int64_t want;
        int refusal;
        const char* why;
    } cases[] = {
        {68, 1, 1, 0, 68, 1, 0, "1 January 1968 is day 1"},
        {67, 12, 31, 0, 68, -1, 0, "the day before is -1: no day 0"},
        {100, 1, 1, 0, 68, 11689, 0, "1 January 2000"},
        {100, 1, 1, kDefaultFlags, 68, 11689, 0, "the same under the default flags"},
        {125, 12, 27, kDefaultFlags, 68, 21181, 0, "27 December 2025"},
        {68, 2, 29, DATE_VALIDATE, 68, 60, 0, "a leap day"},
        {69, 1, 1, 0, 68, 367, 0, "1968 has 366 days"},
        {-1899, 1, 1, 0, 68, -718431, 0, "1 January of year 1"},
        // Four-year rule.
        {200, 3, 1, 0, 68, 48273, 0, "1 March 2100, Gregorian"},
        {200, 3, 1, DATE_FOUR_YEAR, 68, 48274, 0, "2100 is leap under the four-year rule"},
        {300, 1, 1, kDefaultFlags, 68, 84739 & 0xFFFF, 0, "default flags cut to 16 bits"},
        {0, 2, 29, DATE_VALIDATE | DATE_FOUR_YEAR, 68, -24778, 0, "29 February 1900 exists under the four-year rule"},
        {0, 2, 29, DATE_VALIDATE, 68, 0, DATE_BAD_DAY, "and is refused without it"},
        {0, 3, 1, DATE_FOUR_YEAR, 68, -24777, 0, "1 March 1900: both rules agree"},
        {0, 3, 1, 0, 68, -24777, 0, "Gregorian"},
        // Low dates.
        {67, 12, 31, DATE_ADD16384_BEFORE | DATE_CUT16, 68, 16384, 0, "no shift, 16384 added before 1968"},
        {67, 12, 30, DATE_ADD16384_BEFORE | DATE_CUT16, 68, 16383, 0, "the day before"},
        {67, 12, 31, DATE_ADD16384, 68, 16384, 0, "flag 10: no shift, 16384 added"},
        {67, 12, 31, DATE_NO_SHIFT, 68, 0, 0, "flag 17: day 0 exists"},
        {67, 12, 30, DATE_NEG_ZERO, 68, 0, 0, "flag 19: negative becomes 0"},
        // Years through the window.
        {49, 1, 1, DATE_WINDOW, 50, 29587, 0, "below the pivot: 2049"},
        {50, 1, 1, DATE_WINDOW, 50, -6574, 0, "at the pivot: 1950"},
        {100, 1, 1, DATE_WINDOW, 50, 0, DATE_BAD_YEAR, "not a two-digit year"},
        {-1, 1, 1, DATE_WINDOW, 50, 0, DATE_BAD_YEAR, "negative"},
        {49, 1, 1, DATE_YEAR_1900, 50, 29587, 0, "flag 18: two digits from 1900"},
        {68, 1, 1, DATE_YEAR_1900, 50, 1, 0, "above the pivot"},
        {-1, 1, 1, DATE_YEAR_1900, 50, 0, DATE_BAD_YEAR, "flag 18, negative"},
        {2049, 1, 1, DATE_FOUR_DIGIT, 50, 29587, 0, "flag 13: a four-digit year"},
        {2049, 1, 1, DATE_FOUR_DIGIT | DATE_WINDOW, 50, 29587, 0, "inside the window 1950..2049"},
        {2050, 1, 1, DATE_FOUR_DIGIT | DATE_WINDOW, 50, 0, DATE_BAD_YEAR, "outside the window"},
        {999, 1, 1, DATE_FOUR_DIGIT, 50, 340043, 0, "below 1000: base plus year"},
        // No month and day.
        {0, 0, 0, DATE_1900_57418, 68, 57418, 0, "1900 with flag 7"},
        {0, 0, 0, DATE_1900_57449, 68, 57449, 0, "1900 with flag 8"},
        {0, 0, 0, kDefaultFlags, 68, 57449, 0, "the default word has flag 8"},
        {0, 0, 0, 0, 68, 0, 0, "neither flag: 0"},
        {1, 0, 0, DATE_1900_57449, 68, 0, DATE_BAD_MONTH, "another year"},
        {68, 0, 5, 0, 68, 0, DATE_BAD_MONTH, "month 0 with a day"},
        // Months.
        {67, 13, 1, DATE_MONTH13, 68, 1, 0, "month 13 is January of the next year"},
        {67, 14, 1, DATE_MONTH13, 68, 0, DATE_BAD_MONTH, "flag 1 covers month 13 only"},
        {67, 25, 1, DATE_MONTH_ROLL, 68, 367, 0, "flag 2: month 25 is January two years on"},
        {67, 13, 1, 0, 68, 0, DATE_BAD_MONTH, "no roll-over flag"},
        {67, 13, 1, DATE_MONTH13 | DATE_VALIDATE, 68, 0, DATE_BAD_MONTH, "validation comes first"},
        {68, -1, 1, 0, 68, 0, DATE_BAD_MONTH, "negative month"},
        // Validation of the day.
        {68, 4, 31, DATE_VALIDATE, 68, 0, DATE_BAD_DAY, "April has 30 days"},
        {69, 2, 29, DATE_VALIDATE, 68, 0, DATE_BAD_DAY, "1969 is not leap"},
        {68, 4, 0, DATE_VALIDATE, 68, 0, DATE_BAD_DAY, "day 0"},
        {68, 4, 0, DATE_VALIDATE | DATE_DAY0_OK, 68, 91, 0, "day 0 accepted: 31 March"},
        {68, 4, 0, 0, 68, 91, 0, "no validation: the day before the 1st"},
        {68, 1, 32, 0, 68, 32, 0, "no validation: days run on"},
    };
    for (const auto& c : cases) {
        g_refusals.clear();
        int64_t got = -999;
        const int refusal = date_to_day_number(c.year, c.month, c.day, 1900, DATE_EPOCH, c.flags, c.pivot, &got);
        EXPECT_EQ(refusal, c.refusal) << c.why;
        EXPECT_EQ(got, c.want) << c.why;
        if (c.refusal != 0) {
            EXPECT_EQ(g_refusals, std::vector<int>{c.refusal}) << c.why << ": the callback hears the code";
        } else {
            EXPECT_TRUE(g_refusals.empty()) << c.why;
        }
    }
}

TEST_F(Dates, DayNumbersToDates) {
    struct Case {
        int64_t n;
        uint32_t flags;
        int32_t window;
        int32_t y, m, d;
        int refusal;
        const char* why;
    } cases[] = {
        {1, 0, 0, 68, 1, 1, 0, "day 1"},
        {-1, 0, 0, 67, 12, 31, 0, "day -1"},
        {0, 0, 0, 68, 1, 0, 0, "day 0: no date"},
        {0, DATE_ZERO_MONTH0, 0, 68, 0, 0, 0, "day 0 with month 0"},
        {0, DATE_NO_SHIFT, 0, 67, 12, 31, 0, "flag 17: day 0 is a day"},
        {11689, 0, 0, 100, 1, 1, 0, "years relative to the base"},
        {11689, DATE_ABSOLUTE, 0, 2000, 1, 1, 0, "flag 14: absolute"},
        {11689, DATE_WINDOW, 50, 0, 1, 1, 0, "two digits through the window"},
        {29587, DATE_WINDOW, 50, 49, 1, 1, 0, "2049 is the window's last year"},
        {-6574, DATE_WINDOW, 50, 50, 1, 1, 0, "1950 its first"},
        {-6575, DATE_WINDOW, 50, 0, 0, 0, DATE_BAD_YEAR, "1949 is outside"},
        {29952, DATE_WINDOW, 50, 0, 0, 0, DATE_BAD_YEAR, "1 January 2050 is outside"},
        {65537, DATE_MOD65536, 0, 68, 1, 1, 0, "flag 6: modulo 65536"},
        {-65535, DATE_MOD65536, 0, 68, 1, 1, 0, "and for negatives"},
        {-5, DATE_NEG_ZERO, 0, 68, 1, 0, 0, "flag 19: negative becomes 0"},
        {48274, DATE_FOUR_YEAR, 0, 200, 3, 1, 0, "four-year rule"},
        {48273, DATE_FOUR_YEAR, 0, 200, 2, 29, 0, "29 February 2100 under the four-year rule"},
        {-24778, DATE_FOUR_YEAR, 0, 0, 2, 29, 0, "29 February 1900 likewise"},
        {-1, DATE_FOUR_YEAR | DATE_ADD16384_BEFORE, 0, 67, 12, 30, 0, "four-year cycles, no shift"},
        {-1461, DATE_FOUR_YEAR | DATE_ADD16384_BEFORE, 0, 63, 12, 31, 0, "one cycle back"},
        {-718431, 0, 0, -1899, 1, 1, 0, "1 January of year 1"},
        {INT64_MAX, 0, 0, 0, 0, 0, DATE_BAD_YEAR, "far beyond any year"},
        {INT64_MIN, DATE_NO_SHIFT, 0, 0, 0, 0, DATE_BAD_YEAR, "far before any year"},
    };
    for (const auto& c : cases) {
        g_refusals.clear();
        int32_t y = -9, m = -9, d = -9;
        EXPECT_EQ(date_from_day_number(c.n, 1900, DATE_EPOCH, c.flags, c.window, &y, &m, &d), c.refusal) << c.why;
        EXPECT_EQ(y, c.y) << c.why;
        EXPECT_EQ(m, c.m) << c.why;
        EXPECT_EQ(d, c.d) << c.why;
        EXPECT_EQ(g_refusals.size(), c.refusal != 0 ? 1u : 0u) << c.why;
    }
}

// Every day number of a wide range comes back through its date, for each way
// of counting (Gregorian or four-year rule, with and without day 0).
TEST_F(Dates, DayNumbersRoundTripOverTheFlagCombinations) {
    const uint32_t combos[] = {0, DATE_FOUR_YEAR, DATE_NO_SHIFT, DATE_NO_SHIFT | DATE_FOUR_YEAR,
                               DATE_VALIDATE, DATE_VALIDATE | DATE_FOUR_YEAR, DATE_MONTH13 | DATE_MONTH_ROLL};
    for (uint32_t flags : combos) {
        for (int64_t n = -800000; n <= 800000; n += (n > -40000 && n < 80000) ? 1 : 97) {
            if (n == 0 && !(flags & DATE_NO_SHIFT)) continue;  // day 0 is no date
            int32_t y, m, d;
            ASSERT_EQ(date_from_day_number(n, 1900, DATE_EPOCH, flags, 0, &y, &m, &d), 0) << n;
            int64_t back = 0;
            ASSERT_EQ(date_to_day_number(y, m, d, 1900, DATE_EPOCH, flags, 0, &back), 0) << n;
            ASSERT_EQ(back, n) << "flags " << flags << " date " << y << "-" << m << "-" << d;
        }
    }
}

TEST_F(Dates, DefaultFlagsRoundTripOverTheirSixteenBitRange) {
    for (int64_t n = 1; n <= 65535; ++n) {
        int32_t y, m, d;
        ASSERT_EQ(date_from_day_number(n, 1900, DATE_EPOCH, kDefaultFlags, 68, &y, &m, &d), 0);
        int64_t back = 0;
        ASSERT_EQ(date_to_day_number(y, m, d, 1900, DATE_EPOCH, kDefaultFlags, 68, &back), 0);
        ASSERT_EQ(back, n) << y << "-" << m << "-" << d;
    }
}

TEST_F(Dates, TwoDigitYearsRoundTripThroughTheWindow) {
    const uint32_t flags = DATE_WINDOW | DATE_VALIDATE;
    for (int32_t yy = 0; yy < 100; ++yy) {
        for (int32_t month = 1; month <= 12; ++month) {
            int64_t n = 0;
            ASSERT_EQ(date_to_day_number(yy, month, 28, 1900, DATE_EPOCH, flags, 50, &n), 0);
            int32_t y, m, d;
            ASSERT_EQ(date_from_day_number(n, 1900, DATE_EPOCH, flags, 50, &y, &m, &d), 0);
            EXPECT_EQ(y, yy);
            EXPECT_EQ(m, month);
            EXPECT_EQ(d, 28);
        }
    }
}

// Negative day numbers under flags 3 and 11 go through four-year cycles; they
// must name the same dates as the general count.
TEST_F(Dates, FourYearCyclesAgreeWithTheGeneralCount) {
    for (int64_t n = -100000; n < 0; ++n) {
        int32_t y1, m1, d1, y2, m2, d2;
        date_from_day_number(n, 1900, DATE_EPOCH, DATE_FOUR_YEAR | DATE_ADD16384_BEFORE, 0, &y1, &m1, &d1);
        date_from_day_number(n, 1900, DATE_EPOCH, DATE_FOUR_YEAR | DATE_NO_SHIFT, 0, &y2, &m2, &d2);
        ASSERT_EQ(y1, y2) << n;
        ASSERT_EQ(m1, m2) << n;
        ASSERT_EQ(d1, d2) << n;
    }
}

TEST_F(Dates, WithoutCallbackRefusalsJustGiveZero) {
    date_clear_error_callback();
    int64_t n = -1;
    EXPECT_EQ(date_to_day_number(68, 13, 1, 1900, DATE_EPOCH, DATE_VALIDATE, 68, &n), DATE_BAD_MONTH);
    EXPECT_EQ(n, 0);
}

TEST_F(Dates, TheRuntimesCallbackRaises9874) {
    date_set_error_callback(date_raise_error_9874);
    int64_t n = 0;
    EXPECT_EQ(basic_error_of([&] { date_to_day_number(68, 2, 30, 1900, DATE_EPOCH, DATE_VALIDATE, 68, &n); }), 9874);
}

}  // namespace
