// The ODBC value converters (odbcconv.h): integers, implied-decimal numbers,
// money as decimal text, dates and booleans between record form (big-endian
// bytes) and driver form (32-bit integers, doubles, NUL-terminated text), and
// the per-kind rules for parameter and column places. Calls the C library.
#include "odbcconv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr double kPowers[ODBC_DECIMALS_MAX + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

struct ConvState {
    int us_out = -1;   // ExportUSOut present (looked up at the first use)
    int us = -1;       // ExportUS present
};
ConvState g;

bool us_out() {
    if (g.us_out < 0) g.us_out = std::getenv("ExportUSOut") ? 1 : 0;
    return g.us_out == 1;
}
bool us() {
    if (g.us < 0) g.us = std::getenv("ExportUS") ? 1 : 0;
    return g.us == 1;
}
bool debug() { return std::getenv("ExportDebug") != nullptr; }

bool width_ok(int n) { return n >= 1 && n <= 8; }
double power(int d) { return kPowers[d < 0 ? 0 : d > ODBC_DECIMALS_MAX ? ODBC_DECIMALS_MAX : d]; }

uint32_t be4(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
void put_be4(unsigned char* p, uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}

// The n bytes as a big-endian two's-complement number, sign-extended.
int64_t signed_be(const unsigned char* p, int n) {
    uint64_t v = (p[0] & 0x80) ? ~uint64_t{0} : 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return static_cast<int64_t>(v);
}

// v (a whole, finite, non-negative double) into n bytes, from the last backwards.
void put_whole(double v, unsigned char* d, int n, bool invert) {
    for (int i = n - 1; i >= 0; --i) {
        const auto b = static_cast<unsigned>(std::fmod(v, 256.0));
        d[i] = static_cast<unsigned char>(invert ? ~b : b);
        v = std::floor(v / 256.0);
    }
}

// A negative value (also given to the unsigned form) is written in two's complement.
void store_decimal(double value, unsigned char* d, int n, int decimals) {
    if (!d || !width_ok(n)) return;
    if (!std::isfinite(value)) value = 0;
    const bool negative = value < 0;
    double v = std::floor(std::fabs(value) * power(decimals) + 0.5);
    if (!std::isfinite(v)) v = 0;
    if (negative && v > 0) put_whole(v - 1, d, n, true);
    else put_whole(v, d, n, false);
}

}  // namespace

extern "C" {

void store_uinteger(unsigned value, unsigned char* d, int n) {
    if (!d || !width_ok(n)) return;
    for (int i = n - 1; i >= 0; --i, value >>= 8) d[i] = static_cast<unsigned char>(value);
}

void store_sinteger(int value, unsigned char* d, int n) {
    if (!d || !width_ok(n)) return;
    for (int i = n - 1; i >= 0; --i, value >>= 8) d[i] = static_cast<unsigned char>(value);
}

void store_udecimal(double value, unsigned char* d, int n, int decimals) {
    store_decimal(value, d, n, decimals);
}

void store_sdecimal(double value, unsigned char* d, int n, int decimals) {
    store_decimal(value, d, n, decimals);
}

unsigned load_uinteger(unsigned char* s, int n) {
    if (!s || !width_ok(n)) return 0;
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | s[i];
    return v;
}

int load_sinteger(unsigned char* s, int n) {
    if (!s || !width_ok(n)) return 0;
    unsigned v = (s[0] & 0x80) ? ~0u : 0u;
    for (int i = 0; i < n; ++i) v = v << 8 | s[i];
    return static_cast<int>(v);
}

double load_udecimal(unsigned char* s, int n, int decimals) {
    if (!s || !width_ok(n)) return 0;
    double sum = 0;
    for (int i = 0; i < n; ++i) sum = sum * 256.0 + s[i];
    return sum / power(decimals);
}

double load_sdecimal(unsigned char* s, int n, int decimals) {
    if (!s || !width_ok(n)) return 0;
    if (!(s[0] & 0x80)) return load_udecimal(s, n, decimals);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum = sum * 256.0 + static_cast<unsigned char>(~s[i]);
    return -(sum + 1) / power(decimals);
}

// Decimal text to an n-byte integer scaled by 10^scale (the scan reads at most
// 24 characters; the digits accumulate modulo 2^64).
int store_money(char* text, unsigned char* d, int n, int scale) {
    if (!d || !width_ok(n)) return 0;
    scale = scale < 0 ? 0 : scale > ODBC_DECIMALS_MAX ? ODBC_DECIMALS_MAX : scale;
    std::string digits;
    bool negative = false, point = false, started = false, ended = false;
    int after_point = 0;
    for (int i = 0; text && i < ODBC_MONEY_TEXT && text[i]; ++i) {
        const char c = text[i];
        if (c == ' ') {
            if (started) ended = true;
            continue;
        }
        if (c == '+' || c == '-') {
            if (started || ended) break;
            started = true;
            negative = c == '-';
            continue;
        }
        if (c >= '0' && c <= '9') {
            if (ended) break;
            started = true;
            digits += c;
            if (point) ++after_point;
            continue;
        }
        if (c == '.' && !point && !ended) {
            point = true;
            continue;
        }
        break;
    }
    if (point || scale != 0) {
        if (after_point <= scale) {
            digits.append(static_cast<size_t>(scale - after_point), '0');
        } else {
            const size_t keep = digits.size() - static_cast<size_t>(after_point - scale);
            const bool up = digits[keep] >= '5';
            digits.resize(keep);
            if (up) {
                size_t i = digits.size();
                while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
                if (i == 0) digits.insert(digits.begin(), '1');
                else ++digits[i - 1];
            }
        }
    }
    uint64_t v = 0;
    for (char c : digits) v = v * 10 + static_cast<uint64_t>(c - '0');
    if (negative) v = ~v + 1;
    unsigned char all[8];
    for (int i = 7; i >= 0; --i, v >>= 8) all[i] = static_cast<unsigned char>(v);
    std::memcpy(d, all + 8 - n, static_cast<size_t>(n));
    return n;
}

// An n-byte scaled integer as decimal text (at most 21 characters and a NUL).
char* load_money(char* d, unsigned char* s, int n, int scale) {
    if (!d) return d;
    d[0] = 0;
    if (!s || !width_ok(n)) return d;
    scale = scale < 0 ? 0 : scale > ODBC_DECIMALS_MAX ? ODBC_DECIMALS_MAX : scale;
    const int64_t value = signed_be(s, n);
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    char all[32];
    std::snprintf(all, sizeof all, "%024llu", static_cast<unsigned long long>(magnitude));
    std::string t(all);
    if (scale > 0) t = t.substr(1, static_cast<size_t>(23 - scale)) + "." + t.substr(static_cast<size_t>(24 - scale));
    size_t lead = 0;
    while (lead + 1 < t.size() && t[lead] == '0' && t[lead + 1] != '.') ++lead;
    t.erase(0, lead);
    if (negative) t.insert(t.begin(), '-');
    std::memcpy(d, t.c_str(), t.size() + 1);
    return d;
}

// The driver's date text "yyyy-mm-dd hh:mm:ss" to 4 bytes (kinds 6, 7) or 8
// (kinds 8, 9). An empty or blank text is date 0 (the zero date is sent as
// blanks, so that it reads back as 0).
void store_date(char* text, unsigned char* d, int kind) {
    if (!d) return;
    const char* t = text ? text : "";
    const size_t len = strnlen(t, 19);
    auto digit = [&](size_t i) { return i < len ? t[i] - '0' : 0; };
    auto two = [&](size_t i) { return digit(i) * 10 + digit(i + 1); };
    if (debug()) std::printf("\n\rStore Date - date is %.19s", t);
    int32_t date = 0, time = 0;
    if (len > 0 && t[0] != ' ') {
        const int year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
        if (kind == ODBC_KIND_DATE || kind == ODBC_KIND_DATE_TIME)
            date = us_out() ? year * 10000 + two(8) * 100 + two(5) : year * 10000 + two(5) * 100 + two(8);
        time = two(11) * 10000 + two(14) * 100 + two(17);
    }
    put_be4(d, static_cast<uint32_t>(date));
    if (kind == ODBC_KIND_DATE_TIME || kind == ODBC_KIND_XTIME) put_be4(d + 4, static_cast<uint32_t>(time));
    else time = 0;
    if (debug()) std::printf("Store Date - dateval is %d timeval is %d\n\r", date, time);
}

// 4 or 8 record bytes to the text "yyyy-mm-dd hh:mm:ss.000" (23 blanks for
// date and time 0) in a destination of 24 bytes.
char* load_date(char* d, unsigned char* s, int kind) {
    if (!d) return d;
    if (!s) {
        d[0] = 0;
        return d;
    }
    const bool timed = kind == ODBC_KIND_DATE_TIME || kind == ODBC_KIND_XTIME;
    const int64_t date = be4(s);
    const int64_t time = timed ? be4(s + 4) : 0;
    const int64_t hours = time / 10000, minutes = time / 100 % 100, seconds = time % 100;
    int64_t century, year, month, day;
    if (kind == ODBC_KIND_DATE || kind == ODBC_KIND_DATE_TIME) {
        if (date) {
            century = date / 1000000;
            year = date / 10000 % 100;
            month = date % 10000 / 100;
            day = date % 100;
        } else {
            century = 19, year = 0, month = 1, day = 1;
        }
    } else {
        century = year = month = day = seconds;
    }
    if (date == 0 && time == 0) {
        std::memset(d, ' ', ODBC_DATE_TEXT);
        d[ODBC_DATE_TEXT] = 0;
    } else {
        if (us()) std::swap(month, day);
        char text[128];
        std::snprintf(text, sizeof text, "%02lld%02lld-%02lld-%02lld %02lld:%02lld:%02lld.000",
                      static_cast<long long>(century), static_cast<long long>(year), static_cast<long long>(month),
                      static_cast<long long>(day), static_cast<long long>(hours), static_cast<long long>(minutes),
                      static_cast<long long>(seconds));
        // Numbers out of their ranges give a longer text: cut to the place.
        const size_t n = std::min(std::strlen(text), static_cast<size_t>(ODBC_DATE_TEXT));
        std::memcpy(d, text, n);
        d[n] = 0;
    }
    if (debug())
        std::printf("Load Date - dateval is %d, timeval is %d, date is %s\n\r", static_cast<int>(date),
                    static_cast<int>(time), d);
    return d;
}

void store_bool(char* text, unsigned char* d) {
    if (d) d[0] = text && text[0] == '1' ? 'Y' : 'N';
}

void load_bool(char* d, unsigned char* s) {
    if (d) d[0] = s && s[0] == 'Y' ? '1' : '0';
}

}  // extern "C"

OdbcField odbc_field_at(const unsigned char* layout, int index) {
    const unsigned char* p = layout + index * KELM_ODBC_DESCRIPTOR_SIZE;
    OdbcField f;
    std::memcpy(&f.length, p, 2);
    f.kind = p[2];
    f.decimals = p[3];
    f.null_flag = p[4];
    f.fill = p[5];
    return f;
}

void odbc_put_field(unsigned char* layout, int index, const OdbcField& f) {
    unsigned char* p = layout + index * KELM_ODBC_DESCRIPTOR_SIZE;
    std::memcpy(p, &f.length, 2);
    p[2] = f.kind;
    p[3] = f.decimals;
    p[4] = f.null_flag;
    p[5] = f.fill;
}

void odbc_set_null_flag(unsigned char* layout, int index, bool on) {
    layout[index * KELM_ODBC_DESCRIPTOR_SIZE + 4] = on ? 1 : 0;
}

bool odbc_integer_form(const OdbcField& f) { return f.decimals == 0 && f.length <= 4; }

void odbcconv_to_parameter(const OdbcField& f, const unsigned char* field, unsigned char* place,
                           const OdbcTextRules& rules) {
    auto* src = const_cast<unsigned char*>(field);
    switch (f.kind) {
    case ODBC_KIND_FIXED_TEXT: std::memcpy(place, field, f.length); return;
    case ODBC_KIND_VARIABLE_TEXT: {
        std::memset(place, 0, static_cast<size_t>(f.length) + 1);
        std::memcpy(place, field, f.length);
        if (rules.compat || rules.trim_varchar)
            for (int i = f.length - 1; i >= 0 && (place[i] == ' ' || place[i] == 0); --i) place[i] = 0;
        return;
    }
    case ODBC_KIND_UNSIGNED:
    case ODBC_KIND_SIGNED: {
        const bool sign = f.kind == ODBC_KIND_SIGNED;
        if (odbc_integer_form(f)) {
            const int32_t v = sign ? load_sinteger(src, f.length) : static_cast<int32_t>(load_uinteger(src, f.length));
            std::memcpy(place, &v, sizeof v);
        } else {
            const double v = sign ? load_sdecimal(src, f.length, f.decimals) : load_udecimal(src, f.length, f.decimals);
            std::memcpy(place, &v, sizeof v);
        }
        return;
    }
    case ODBC_KIND_MONEY:
        std::memset(place, 0, ODBC_MONEY_TEXT + 1);
        load_money(reinterpret_cast<char*>(place), src, f.length, f.decimals);
        return;
    case ODBC_KIND_DATE:
    case ODBC_KIND_JDATE:
    case ODBC_KIND_DATE_TIME:
    case ODBC_KIND_XTIME:
        std::memset(place, 0, ODBC_MONEY_TEXT);
        load_date(reinterpret_cast<char*>(place), src, f.kind);
        return;
    case ODBC_KIND_BOOLEAN:
        place[0] = place[1] = 0;
        load_bool(reinterpret_cast<char*>(place), src);
        return;
    default: return;
    }
}

void odbcconv_from_column(const OdbcField& f, const unsigned char* place, int64_t indicator, unsigned char* field,
                          const OdbcTextRules& rules) {
    const bool null = indicator < 0;
    char* text = null ? const_cast<char*>("") : reinterpret_cast<char*>(const_cast<unsigned char*>(place));
    switch (f.kind) {
    case ODBC_KIND_FIXED_TEXT:
    case ODBC_KIND_VARIABLE_TEXT: {
        const bool fixed = f.kind == ODBC_KIND_FIXED_TEXT;
        std::memset(field, fixed ? ' ' : f.fill, f.length);
        if (!null) std::memcpy(field, place, static_cast<size_t>(indicator < f.length ? indicator : f.length));
        const unsigned char trailing = fixed ? ' ' : rules.compat ? 0 : f.fill;
        for (int i = f.length - 1; i >= 0 && (field[i] == 0 || field[i] == ' '); --i) field[i] = trailing;
        return;
    }
    case ODBC_KIND_UNSIGNED:
    case ODBC_KIND_SIGNED: {
        const bool sign = f.kind == ODBC_KIND_SIGNED;
        if (odbc_integer_form(f)) {
            int32_t v = 0;
            if (!null) std::memcpy(&v, place, sizeof v);
            if (sign) store_sinteger(v, field, f.length);
            else store_uinteger(static_cast<unsigned>(v), field, f.length);
        } else {
            double v = 0;
            if (!null) std::memcpy(&v, place, sizeof v);
            if (sign) store_sdecimal(v, field, f.length, f.decimals);
            else store_udecimal(v, field, f.length, f.decimals);
        }
        return;
    }
    case ODBC_KIND_MONEY: store_money(text, field, f.length, f.decimals); return;
    case ODBC_KIND_DATE:
    case ODBC_KIND_JDATE:
    case ODBC_KIND_DATE_TIME:
    case ODBC_KIND_XTIME: store_date(text, field, f.kind); return;
    case ODBC_KIND_BOOLEAN: store_bool(text, field); return;
    default: return;
    }
}

void odbcconv_forget_environment() { g = ConvState{}; }
