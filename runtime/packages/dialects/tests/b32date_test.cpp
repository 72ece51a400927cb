// B32 dates: the texts of each representation and format, and the check of
// date texts with its round trip (the text of a checked date reads back).
#include <gtest/gtest.h>

#include "ub32date.h"
#include "udate.h"

namespace {

const B32DateRules kPlain{0, 68};
const B32DateRules kWindow{DATE_WINDOW, 50};

TEST(B32DateText, RepresentationsAndFormats) {
    struct Case {
        int64_t value, rep, fmt;
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {19991231, 2, 2003, "31-Dec-1999", "decimal, DD-Mon-YYYY"},
        {19991231, 2, 4, "Dec 31/99", "Mon DD/YY"},
        {19991331, 2, 3, "31-XXX-99", "month 13 has no name"},
        {19991331, 2, 1, "31/00/99", "and shows as 00"},
        {19991231, 2, 1, "31/12/99", "DD/MM/YY"},
        {19991231, 2, 2, "99/12/31", "YY/MM/DD"},
        {19991231, 2, 5, "311299", "DDMMYY"},
        {19991231, 2, 6, "123199", "MMDDYY"},
        {19991231, 2, 7, "991231", "YYMMDD"},
        {19991231, 2, 8, "99-12-31", "YY-MM-DD"},
        {19991231, 2, 0, "12/31/99", "any other: MM/DD/YY"},
        {19991231, 2, 2000, "12/31/1999", ""},
        {19991231, 2, 2001, "31/12/1999", ""},
        {19991231, 2, 2002, "1999/12/31", ""},
        {19991231, 2, 2004, "Dec 31/1999", ""},
        {19991231, 2, 2005, "31121999", ""},
        {19991231, 2, 2006, "12311999", ""},
        {19991231, 2, 2007, "19991231", ""},
        {19991231, 2, 2008, "1999-12-31", ""},
        {1999 * 65536 + 12 * 256 + 31, 1, 2008, "1999-12-31", "packed"},
        {19 * 16777216 + 99 * 65536 + 12 * 256 + 31, 2001, 2008, "1999-12-31", "packed with the century"},
        {20040229, 2002, 2003, "29-Feb-2004", "2002 is decimal too"},
        {1, 0, 2008, "1968-01-01", "day 1 of the day numbers"},
    };
    for (const Case& c : cases) EXPECT_EQ(uB32date_text(c.value, c.rep, c.fmt, kPlain), c.text) << c.why;
}

TEST(B32DateValidate, TextsByFormat) {
    struct Case {
        const char* text;
        int64_t fmt, rep;
        int status;
        int64_t value;
        const char* why;
    };
    const Case cases[] = {
        {"31/12/99", 1, 2, 0, 19991231, "day month year"},
        {"31/02/99", 1, 2, 1, 0, "no 31st of February"},
        {"31/12/1999", 1, 2, 0, 19991231, "the year runs on to four digits"},
        {"31/12/99x", 1, 2, 1, 0, "only a blank may follow"},
        {"31/12/99 ", 1, 2, 0, 19991231, ""},
        {"99.12.31", 2, 2, 0, 19991231, "any separator"},
        {"31-dEc-99", 3, 2, 0, 19991231, "month names in any case"},
        {"Dec 31/99", 4, 2, 0, 19991231, ""},
        {"12/31/99", 0, 2, 0, 19991231, "month day year"},
        {"311299", 5, 2, 0, 19991231, "fixed widths"},
        {"11299", 5, 2, 0, 19991201, "five characters get a leading zero"},
        {"123199", 6, 2, 0, 19991231, ""},
        {"991231", 7, 2, 0, 19991231, ""},
        {"1010229", 7, 2, 1, 0, "three-digit year 101 is 2001, no 29 February"},
        {"1040229", 7, 2, 0, 20040229, "2004 is leap"},
        {"99-12-31", 8, 2, 0, 19991231, ""},
        {"12/31/1999", 2000, 2, 0, 19991231, ""},
        {"31/12/1999", 2001, 2, 0, 19991231, ""},
        {"1999/12/31", 2002, 2, 0, 19991231, ""},
        {"31-DEC-1999", 2003, 2, 0, 19991231, ""},
        {"Dec 31/1999", 2004, 2, 0, 19991231, ""},
        {"31121999", 2005, 2, 0, 19991231, ""},
        {"12311999", 2006, 2, 0, 19991231, ""},
        {"19991231", 2007, 2, 0, 19991231, ""},
        {"1999-12-31", 2008, 2, 0, 19991231, ""},
        {"1999-13-31", 2008, 2, 1, 0, "month 13"},
        {"1999-12", 2008, 2, 1, 0, "two fields"},
        {"31/12/99", 1, 1, 0, 1999 * 65536 + 12 * 256 + 31, "packed"},
        {"31/12/99", 1, 2001, 0, 19 * 16777216 + 99 * 65536 + 12 * 256 + 31, "packed with the century"},
        {"", 1, 2, 1, 0, "empty"},
    };
    for (const Case& c : cases) {
        int64_t v = -7;
        EXPECT_EQ(uB32date_validate(c.text, c.fmt, c.rep, kPlain, &v), c.status) << c.text << " " << c.why;
        if (c.status == 0) {
            EXPECT_EQ(v, c.value) << c.text << " " << c.why;
        }
    }
}

TEST(B32DateValidate, TheWindowPlacesTwoDigitYears) {
    int64_t v = 0;
    ASSERT_EQ(uB32date_validate("01/02/03", 1, 2, kWindow, &v), 0);
    EXPECT_EQ(v, 20030201);
    ASSERT_EQ(uB32date_validate("01/02/63", 1, 2, kWindow, &v), 0);
    EXPECT_EQ(v, 19630201);
    EXPECT_EQ(uB32date_validate("01/02/1949", 2001, 0, kWindow, &v), 1) << "outside the window";
}

TEST(B32DateValidate, DayNumbersReadBack) {
    // Every format: the text of a day number checks and gives the day number again.
    for (const B32DateRules& r : {kPlain, kWindow}) {
        for (int64_t fmt : {1, 2, 3, 4, 5, 6, 7, 8, 9, 2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008}) {
            for (int64_t day : {1, 400, 11688, 12000}) {
                // Without the window a two-digit year is of the 1900s.
                if (day == 12000 && fmt < 2000 && r.flags == 0) continue;
                const std::string text = uB32date_text(day, 0, fmt, r);
                int64_t back = 0;
                ASSERT_EQ(uB32date_validate(text, fmt, 0, r, &back), 0) << text << " format " << fmt;
                EXPECT_EQ(back, day) << text << " format " << fmt;
            }
        }
    }
}

TEST(B32DateValidate, LongTextsAreCut) {
    int64_t v = 0;
    EXPECT_EQ(uB32date_validate("31/12/99" + std::string(100, ' '), 1, 2, kPlain, &v), 0);
    EXPECT_EQ(uB32date_validate(std::string(75, ' ') + "31/12/99", 1, 2, kPlain, &v), 1);
}

}  // namespace
