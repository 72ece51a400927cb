// uB32date: splitting a date value by its representation and printing it with
// one of the seventeen text formats; reading a date text field by field or by
// fixed widths, checking it by a round trip through the day number, and giving
// it in the asked representation. Calls the date library and the settings.
#include "ub32date.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "udate.h"
#include "uconfig.h"

namespace {

constexpr uint32_t kPackedCentury = 0x10000;   // representation 1 carries the century byte
constexpr int64_t kBaseYear = 1900;
constexpr size_t kTextMax = 80;

const char* const kMonths[13] = {"XXX", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Ymd {
    int64_t year = 0;   // four digits
    int month = 0;
    int day = 0;
};

bool packed_with_century(int64_t rep, const B32DateRules& r) {
    return rep == 2001 || (rep == 1 && (r.flags & kPackedCentury));
}

bool decimal_form(int64_t rep) { return rep == 2 || rep == 2002; }
bool day_number_form(int64_t rep) { return rep != 1 && rep != 2 && rep != 2001 && rep != 2002; }

// 1. The value split by its representation.
Ymd split(int64_t v, int64_t rep, const B32DateRules& r) {
    Ymd d;
    if (packed_with_century(rep, r)) {
        d.year = ((v >> 24) & 0xff) * 100 + ((v >> 16) & 0xff);
        d.month = static_cast<int>((v >> 8) & 0xff);
        d.day = static_cast<int>(v & 0xff);
    } else if (rep == 1) {
        d.year = v >> 16;
        d.month = static_cast<int>((v >> 8) & 0xff);
        d.day = static_cast<int>(v & 0xff);
    } else if (decimal_form(rep)) {
        d.year = v / 10000;
        d.month = static_cast<int>(v / 100 % 100);
        d.day = static_cast<int>(v % 100);
    } else {
        int32_t y = 0, m = 0, dd = 0;
        date_from_day_number(v, static_cast<int32_t>(kBaseYear), DATE_EPOCH, r.flags & ~DATE_ABSOLUTE, r.pivot, &y,
                             &m, &dd);
        d.year = kBaseYear + y + ((r.flags & DATE_WINDOW) && y < r.pivot ? 100 : 0);
        d.month = m;
        d.day = dd;
    }
    return d;
}

int two_digits(int64_t year) { return static_cast<int>((year % 100 + 100) % 100); }

// Case-insensitive month name at p: 1 to 12, 0 when none.
int month_named(const char* p) {
    for (int m = 1; m <= 12; ++m) {
        bool same = true;
        for (int i = 0; i < 3 && same; ++i)
            same = p[i] && std::tolower(static_cast<unsigned char>(p[i])) ==
                               std::tolower(static_cast<unsigned char>(kMonths[m][i]));
        if (same) return m;
    }
    return 0;
}

// What a scan found: the three fields, how many were read and whether the
// year came with its century.
struct Scan {
    int fields = 0;
    int64_t year = 0, month = 0, day = 0;
    bool century = false;
};

// Codes 1 to 4 and the other codes below 2000 but 5 to 8: one or two digits a
// field, one separator between fields, month names for 3 and 4, a year that may
// run on, then only the end or a blank.
Scan scan_fields(const std::string& t, int64_t fmt) {
    enum Field { D, M, Y, MON };
    Field order[3];
    switch (fmt) {
    case 1: order[0] = D, order[1] = M, order[2] = Y; break;
    case 2: order[0] = Y, order[1] = M, order[2] = D; break;
    case 3: order[0] = D, order[1] = MON, order[2] = Y; break;
    case 4: order[0] = MON, order[1] = D, order[2] = Y; break;
    default: order[0] = M, order[1] = D, order[2] = Y; break;
    }
    Scan s;
    const char* p = t.c_str();
    auto digits = [&](int most, int64_t& out) {
        int n = 0;
        int64_t v = 0;
        while (n < most && std::isdigit(static_cast<unsigned char>(*p))) {
            v = v * 10 + (*p++ - '0');
            ++n;
        }
        out = v;
        return n;
    };
    for (int f = 0; f < 3; ++f) {
        if (f > 0 && *p && !std::isalnum(static_cast<unsigned char>(*p))) ++p;
        if (order[f] == MON) {
            while (*p && !std::isalpha(static_cast<unsigned char>(*p))) ++p;
            const int m = month_named(p);
            if (m == 0) return s;
            p += 3;
            s.month = m;
        } else {
            int64_t v = 0;
            const int n = digits(2, v);
            if (n == 0) return s;
            if (order[f] == Y) {
                int64_t more = 0;
                const int k = digits(2, more);
                for (int i = 0; i < k; ++i) v *= 10;
                v += more;
                s.century = n + k >= 4;
            }
            (order[f] == D ? s.day : order[f] == M ? s.month : s.year) = v;
        }
        ++s.fields;
    }
    if (*p && *p != ' ') s.fields = 0;
    return s;
}

// Codes 5 to 8: fixed widths.
Scan scan_widths(const std::string& t, int64_t fmt) {
    Scan s;
    int a = 0, b = 0, c = 0;
    const char* f = "%2d%2d%3d";
    if (fmt == 7) f = t.size() >= 7 ? "%3d%2d%2d" : "%2d%2d%2d";
    if (fmt == 8) f = t.size() >= 9 ? "%3d-%2d-%2d" : "%2d-%2d-%2d";
    s.fields = std::sscanf(t.c_str(), f, &a, &b, &c);
    switch (fmt) {
    case 5: s.day = a, s.month = b, s.year = c; break;
    case 6: s.month = a, s.day = b, s.year = c; break;
    default: s.year = a, s.month = b, s.day = c; break;
    }
    return s;
}

// Codes 2000 to 2008: four-digit years.
Scan scan_long(const std::string& t, int64_t fmt) {
    Scan s;
    s.century = true;
    int a = 0, b = 0, c = 0;
    char name[4] = {};
    const char* x = t.c_str();
    switch (fmt) {
    case 2000: s.fields = std::sscanf(x, "%2d/%2d/%4d", &a, &b, &c), s.month = a, s.day = b, s.year = c; break;
    case 2001: s.fields = std::sscanf(x, "%2d/%2d/%4d", &a, &b, &c), s.day = a, s.month = b, s.year = c; break;
    case 2002: s.fields = std::sscanf(x, "%4d/%2d/%2d", &a, &b, &c), s.year = a, s.month = b, s.day = c; break;
    case 2003:
        s.fields = std::sscanf(x, "%2d-%3s-%4d", &a, name, &c);
        s.day = a, s.month = month_named(name), s.year = c;
        break;
    case 2004:
        s.fields = std::sscanf(x, "%3s %2d/%4d", name, &b, &c);
        s.month = month_named(name), s.day = b, s.year = c;
        break;
    case 2005: s.fields = std::sscanf(x, "%2d%2d%4d", &a, &b, &c), s.day = a, s.month = b, s.year = c; break;
    case 2006: s.fields = std::sscanf(x, "%2d%2d%4d", &a, &b, &c), s.month = a, s.day = b, s.year = c; break;
    case 2007: s.fields = std::sscanf(x, "%4d%2d%2d", &a, &b, &c), s.year = a, s.month = b, s.day = c; break;
    default: s.fields = std::sscanf(x, "%4d-%2d-%2d", &a, &b, &c), s.year = a, s.month = b, s.day = c; break;
    }
    return s;
}

// 5. The date exists: day number and back give the same date.
bool exists(int64_t year, int64_t month, int64_t day) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || year > 9999) return false;
    const uint32_t flags = DATE_NO_SHIFT;
    int64_t n = 0;
    if (date_to_day_number(static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day), 0,
                           DATE_EPOCH, flags, 0, &n) != 0)
        return false;
    int32_t y = 0, m = 0, d = 0;
    if (date_from_day_number(n, 0, DATE_EPOCH, flags | DATE_ABSOLUTE, 0, &y, &m, &d) != 0) return false;
    return y == year && m == month && d == day;
}

}  // namespace

B32DateRules uB32date_rules() {
    const StartupSettings& s = uCONFIG_settings();
    return {s.date_flags, s.pivot_year};
}

std::string uB32date_text(int64_t value, int64_t rep, int64_t fmt, const B32DateRules& rules) {
    Ymd d = split(value, rep, rules);
    // 2. A month out of range shows as 00 and XXX.
    if (d.month < 0 || d.month > 12) d.month = 0;
    const char* mon = kMonths[d.month];
    const int yy = two_digits(d.year);
    const int yyyy = static_cast<int>(d.year);
    char b[64];
    switch (fmt) {
    case 1: std::snprintf(b, sizeof b, "%02d/%02d/%02d", d.day, d.month, yy); break;
    case 2: std::snprintf(b, sizeof b, "%02d/%02d/%02d", yy, d.month, d.day); break;
    case 3: std::snprintf(b, sizeof b, "%02d-%s-%02d", d.day, mon, yy); break;
    case 4: std::snprintf(b, sizeof b, "%s %02d/%02d", mon, d.day, yy); break;
    case 5: std::snprintf(b, sizeof b, "%02d%02d%02d", d.day, d.month, yy); break;
    case 6: std::snprintf(b, sizeof b, "%02d%02d%02d", d.month, d.day, yy); break;
    case 7: std::snprintf(b, sizeof b, "%02d%02d%02d", yy, d.month, d.day); break;
    case 8: std::snprintf(b, sizeof b, "%02d-%02d-%02d", yy, d.month, d.day); break;
    case 2000: std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.month, d.day, yyyy); break;
    case 2001: std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.day, d.month, yyyy); break;
    case 2002: std::snprintf(b, sizeof b, "%04d/%02d/%02d", yyyy, d.month, d.day); break;
    case 2003: std::snprintf(b, sizeof b, "%02d-%s-%04d", d.day, mon, yyyy); break;
    case 2004: std::snprintf(b, sizeof b, "%s %02d/%04d", mon, d.day, yyyy); break;
    case 2005: std::snprintf(b, sizeof b, "%02d%02d%04d", d.day, d.month, yyyy); break;
    case 2006: std::snprintf(b, sizeof b, "%02d%02d%04d", d.month, d.day, yyyy); break;
    case 2007: std::snprintf(b, sizeof b, "%04d%02d%02d", yyyy, d.month, d.day); break;
    case 2008: std::snprintf(b, sizeof b, "%04d-%02d-%02d", yyyy, d.month, d.day); break;
    default: std::snprintf(b, sizeof b, "%02d/%02d/%02d", d.month, d.day, yy); break;
    }
    return b;
}

int uB32date_validate(const std::string& input, int64_t fmt, int64_t rep, const B32DateRules& rules,
                      int64_t* value) {
    std::string text = input.substr(0, kTextMax);
    // 1. Five characters under a format above 4 lack their leading zero.
    if (text.size() == 5 && fmt > 4) text = "0" + text;
    // 2 to 4. The fields.
    Scan s;
    if (fmt >= 5 && fmt <= 8) s = scan_widths(text, fmt);
    else if (fmt >= 2000 && fmt <= 2008) s = scan_long(text, fmt);
    else s = scan_fields(text, fmt);
    if (s.fields != 3) return 1;
    const bool window = (rules.flags & DATE_WINDOW) != 0;
    // The four-digit year.
    int64_t year = s.year;
    if (s.century || year >= 1000) {
        if (day_number_form(rep) && window && (year < kBaseYear + rules.pivot || year > kBaseYear + rules.pivot + 99))
            return 1;
    } else if (year >= 100) {
        year += kBaseYear;   // three digits: an offset from 1900
    } else {
        year += kBaseYear + (window && year < rules.pivot ? 100 : 0);
    }
    // 5. The date exists.
    if (!exists(year, s.month, s.day)) return 1;
    // 6. The asked representation.
    const int64_t century = year / 100, yy = year % 100, m = s.month, d = s.day;
    if (packed_with_century(rep, rules)) *value = century * 16777216 + yy * 65536 + m * 256 + d;
    else if (rep == 1) *value = year * 65536 + m * 256 + d;
    else if (decimal_form(rep)) *value = (year * 100 + m) * 100 + d;
    else {
        const int64_t arg = window ? yy : year - kBaseYear;
        const uint32_t flags = rules.flags | (fmt >= 2000 ? DATE_FOUR_DIGIT : 0);
        int64_t n = 0;
        date_to_day_number(static_cast<int32_t>(arg), static_cast<int32_t>(m), static_cast<int32_t>(d),
                           static_cast<int32_t>(kBaseYear), DATE_EPOCH, flags, rules.pivot, &n);
        *value = n;
    }
    return 0;
}
