// uB32date: the B32 date representations and text formats. Offers the text of
// a date value ($DATE$) and the check and conversion of a date text ($VDATE).
// Calls the date library for day numbers.
#pragma once
#include <cstdint>
#include <string>

// The runtime's date settings the conversions follow.
struct B32DateRules {
    uint32_t flags = 0;      // the date flag word
    int32_t pivot = 68;      // the window's pivot year
};

// The rules of the running session.
B32DateRules uB32date_rules();

// The text of value in representation rep under text format fmt.
std::string uB32date_text(int64_t value, int64_t rep, int64_t fmt, const B32DateRules& rules);
// 0 and *value set when text is a date under fmt, given in representation rep; else 1.
int uB32date_validate(const std::string& text, int64_t fmt, int64_t rep, const B32DateRules& rules,
                      int64_t* value);
