// The date library: calendar dates to day numbers and back under a flag word
// of options (day 1 is 1 January 1968), the leap-year test and the error
// callback. Used by SYS, STMA's date functions and the dialect packages.
// Calls uEXCEP only through the installed callback (error 9874).
#pragma once
#include <cstdint>

// Days from 1 January of year 1 to 31 December 1967 (Gregorian).
inline constexpr int32_t DATE_EPOCH = 718431;

// Flag word bits.
inline constexpr uint32_t DATE_VALIDATE = 0x1;           // check month and day
inline constexpr uint32_t DATE_MONTH13 = 0x2;            // month 13 = January of the next year
inline constexpr uint32_t DATE_MONTH_ROLL = 0x4;         // months above 12 roll over
inline constexpr uint32_t DATE_FOUR_YEAR = 0x8;          // every fourth year leap, 15-day shift
inline constexpr uint32_t DATE_WINDOW = 0x10;            // two-digit years through the window
inline constexpr uint32_t DATE_CUT16 = 0x20;             // result cut to 16 bits
inline constexpr uint32_t DATE_MOD65536 = 0x40;          // from: day number modulo 65536
inline constexpr uint32_t DATE_1900_57418 = 0x80;        // 1900 with month and day 0 gives 57418
inline constexpr uint32_t DATE_1900_57449 = 0x100;       // ... gives 57449
inline constexpr uint32_t DATE_ZERO_MONTH0 = 0x200;      // from: day 0 gives month 0
inline constexpr uint32_t DATE_ADD16384 = 0x400;         // results below 1 get 16384; no shift
inline constexpr uint32_t DATE_ADD16384_BEFORE = 0x800;  // the same before 1968; no shift
inline constexpr uint32_t DATE_CALLBACK = 0x1000;        // start-up installs the error callback
inline constexpr uint32_t DATE_FOUR_DIGIT = 0x2000;      // years of 1000 and more are absolute
inline constexpr uint32_t DATE_ABSOLUTE = 0x4000;        // from: absolute year
inline constexpr uint32_t DATE_NO_SHIFT = 0x20000;       // no day 0 shift; from: day 0 is a day
inline constexpr uint32_t DATE_YEAR_1900 = 0x40000;      // year argument is two digits from 1900
inline constexpr uint32_t DATE_NEG_ZERO = 0x80000;       // negative results become 0
inline constexpr uint32_t DATE_DAY0_OK = 0x100000;       // with validation, day 0 is accepted

// Refusal codes handed to the callback (and returned).
inline constexpr int DATE_BAD_YEAR = 1;
inline constexpr int DATE_BAD_MONTH = 2;
inline constexpr int DATE_BAD_DAY = 3;

// 1 when the year is leap: divisible by 4 and (not by 100, or by 400, or the
// four-year rule is on).
int date_is_leap_year(int64_t year, int four_year_rule);

// The day number of a date; *result is 0 when the date is refused and the
// callback returns. Returns 0, or the refusal code.
int date_to_day_number(int32_t year, int32_t month, int32_t day, int32_t base_century, int32_t epoch,
                       uint32_t flags, int32_t pivot, int64_t* result);
// The date of a day number; year, month and day are 0 when refused. Returns 0,
// or the refusal code.
int date_from_day_number(int64_t day_number, int32_t base_century, int32_t epoch, uint32_t flags,
                         int32_t window_start, int32_t* year, int32_t* month, int32_t* day);

// The error callback, called with the refusal code; none by default.
using DateErrorCallback = void (*)(int code);
void date_set_error_callback(DateErrorCallback callback);
void date_clear_error_callback();
// The runtime's callback (installed at start-up when bit 12 of the flag word
// is set): raises error 9874.
[[noreturn]] void date_raise_error_9874(int code);
