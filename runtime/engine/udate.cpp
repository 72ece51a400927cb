// The date library: dates to day numbers and back under the flag word, with
// the Gregorian calendar or the four-year leap rule. Day 1 is 1 January 1968;
// refusals go to the installed error callback. Calls uEXCEP (error 9874).
#include "udate.h"

#include "uexcep.h"

namespace {

constexpr int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int32_t kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

constexpr int64_t kFourYears = 1461;
constexpr int32_t kFourYearShift = 15;  // days between the two rules' counts by 1968
constexpr int64_t kLowDateBias = 16384;
// Day numbers beyond this are refused as a bad year (years stay within 32 bits).
constexpr int64_t kMaxDays = 700000000000;

struct DateState {
    DateErrorCallback callback = nullptr;
};
DateState g_date;

int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int refuse(int code) {
    if (g_date.callback != nullptr) g_date.callback(code);
    return code;
}

bool no_shift(uint32_t flags) { return (flags & (DATE_ADD16384 | DATE_ADD16384_BEFORE | DATE_NO_SHIFT)) != 0; }

// Days from 1 January of year 1 (day 1) to the date; month 1..12.
int64_t ordinal(int64_t year, int32_t month, int64_t day, bool four_year) {
    const int64_t y1 = year - 1;
    int64_t days = 365 * y1 + floor_div(y1, 4);
    if (!four_year) days += floor_div(y1, 400) - floor_div(y1, 100);
    days += kDaysBefore[month - 1];
    if (month > 2 && date_is_leap_year(year, four_year)) ++days;
    return days + day;
}

// Month and day of a 0-based day of the year.
void month_and_day(int64_t day_of_year, bool leap, int32_t* month, int32_t* day) {
    int32_t m = 12;
    while (m > 1 && day_of_year < kDaysBefore[m - 1] + (m > 2 && leap ? 1 : 0)) --m;
    *month = m;
    *day = static_cast<int32_t>(day_of_year - kDaysBefore[m - 1] - (m > 2 && leap ? 1 : 0) + 1);
}

// The absolute year, month and day of an ordinal (day 1 = 1 January of year 1).
void split_ordinal(int64_t ord, bool four_year, int64_t* year, int32_t* month, int32_t* day) {
    const int64_t p400 = four_year ? 146100 : 146097;
    const int64_t p100 = four_year ? 36525 : 36524;
    int64_t z = ord - 1;
    const int64_t q400 = floor_div(z, p400);
    z -= q400 * p400;
    int64_t q100 = z / p100;
    if (q100 == 4) q100 = 3;  // the last day of a 400-year period
    z -= q100 * p100;
    const int64_t q4 = z / kFourYears;
    z -= q4 * kFourYears;
    int64_t q1 = z / 365;
    if (q1 == 4) q1 = 3;  // the last day of a leap year
    z -= q1 * 365;
    *year = q400 * 400 + q100 * 100 + q4 * 4 + q1 + 1;
    month_and_day(z, date_is_leap_year(*year, four_year) != 0, month, day);
}

// Negative day numbers in four-year cycles backwards from 1968.
void split_four_year_cycles(int64_t n, int64_t* year, int32_t* month, int32_t* day) {
    const int64_t offset = n - 1;  // days from 1 January 1968
    const int64_t cycles = floor_div(offset, kFourYears);
    int64_t rem = offset - cycles * kFourYears;
    int64_t y = 1968 + 4 * cycles;
    bool leap = true;  // each cycle starts with its leap year
    if (rem >= 366) {
        rem -= 366;
        const int64_t k = rem / 365;
        y += 1 + k;
        rem -= k * 365;
        leap = false;
    }
    *year = y;
    month_and_day(rem, leap, month, day);
}

}  // namespace

int date_is_leap_year(int64_t year, int four_year_rule) {
    if (year % 4 != 0) return 0;
    return (year % 100 != 0 || year % 400 == 0 || four_year_rule) ? 1 : 0;
}

int date_to_day_number(int32_t year, int32_t month, int32_t day, int32_t base_century, int32_t epoch,
                       uint32_t flags, int32_t pivot, int64_t* result) {
    *result = 0;
    const bool four_year = (flags & DATE_FOUR_YEAR) != 0;

    // (a) The year.
    int64_t y;
    if (flags & DATE_YEAR_1900) {
        if (year < 0) return refuse(DATE_BAD_YEAR);
        y = 1900 + int64_t{year} + (year < pivot ? 100 : 0);
    } else if ((flags & DATE_FOUR_DIGIT) && year >= 1000) {
        y = year;
        if ((flags & DATE_WINDOW) &&
            (y < int64_t{base_century} + pivot || y > int64_t{base_century} + pivot + 99))
            return refuse(DATE_BAD_YEAR);
    } else if (flags & DATE_WINDOW) {
        if (year < 0 || year > 99) return refuse(DATE_BAD_YEAR);
        y = int64_t{base_century} + year + (year < pivot ? 100 : 0);
    } else {
        y = int64_t{base_century} + year;
    }

    // (b) No month and no day.
    if (month == 0 && day == 0) {
        if (y != 1900) return refuse(DATE_BAD_MONTH);
        *result = (flags & DATE_1900_57418) ? 57418 : ((flags & DATE_1900_57449) ? 57449 : 0);
        return 0;
    }
    if (month == 0) return refuse(DATE_BAD_MONTH);

    // (c) Validation and month roll-over.
    if (flags & DATE_VALIDATE) {
        if (month < 1 || month > 12) return refuse(DATE_BAD_MONTH);
        const int32_t lowest = (flags & DATE_DAY0_OK) ? 0 : 1;
        const int32_t highest = kDaysInMonth[month - 1] + (month == 2 && date_is_leap_year(y, four_year) ? 1 : 0);
        if (day < lowest || day > highest) return refuse(DATE_BAD_DAY);
    }
    int32_t m = month;
    if (m > 12 && (flags & DATE_MONTH_ROLL)) {
        y += (m - 1) / 12;
        m = (m - 1) % 12 + 1;
    } else if (m == 13 && (flags & DATE_MONTH13)) {
        y += 1;
        m = 1;
    }
    if (m < 1 || m > 12) return refuse(DATE_BAD_MONTH);

    // (d) The day count and its adjustments.
    int64_t n = ordinal(y, m, day, four_year) - epoch - (four_year ? kFourYearShift : 0);
    if (!no_shift(flags) && n < 1) n -= 1;  // no day 0
    if ((flags & DATE_NEG_ZERO) && n < 0) n = 0;
    if ((flags & DATE_ADD16384) && n < 1) n += kLowDateBias;
    if ((flags & DATE_ADD16384_BEFORE) && n < 1 && y < 1968) n += kLowDateBias;
    if (flags & DATE_CUT16) n &= 0xFFFF;
    *result = n;
    return 0;
}

int date_from_day_number(int64_t day_number, int32_t base_century, int32_t epoch, uint32_t flags,
                         int32_t window_start, int32_t* year, int32_t* month, int32_t* day) {
    *year = *month = *day = 0;
    const bool four_year = (flags & DATE_FOUR_YEAR) != 0;
    int64_t n = day_number;
    if ((flags & DATE_NEG_ZERO) && n < 0) n = 0;
    if (flags & DATE_MOD65536) n &= 0xFFFF;
    if (n == 0 && !(flags & DATE_NO_SHIFT)) {
        *year = 68;
        *month = (flags & DATE_ZERO_MONTH0) ? 0 : 1;
        return 0;
    }
    if (!no_shift(flags) && n < 0) n += 1;
    if (n > kMaxDays || n < -kMaxDays) return refuse(DATE_BAD_YEAR);

    int64_t y;
    int32_t m, d;
    if (four_year && (flags & DATE_ADD16384_BEFORE) && n < 0) {
        split_four_year_cycles(n, &y, &m, &d);
    } else {
        split_ordinal(n + epoch + (four_year ? kFourYearShift : 0), four_year, &y, &m, &d);
    }

    int64_t rel = y - base_century;
    if (flags & DATE_ABSOLUTE) {
        rel = y;
    } else if (flags & DATE_WINDOW) {
        if (rel < window_start || rel > int64_t{window_start} + 99) return refuse(DATE_BAD_YEAR);
        if (rel >= 100) rel -= 100;
    }
    *year = static_cast<int32_t>(rel);
    *month = m;
    *day = d;
    return 0;
}

void date_set_error_callback(DateErrorCallback callback) { g_date.callback = callback; }
void date_clear_error_callback() { g_date.callback = nullptr; }

void date_raise_error_9874(int /*code*/) { uEXCEP_raise_error(ERR_9874_BAD_DATE); }
