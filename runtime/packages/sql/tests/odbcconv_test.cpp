// The value converters, the layout texts and the compatibility numbering of
// markers, as tables: input, expected form, why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dmq.h"
#include "odbcconv.h"

namespace {

std::string hex(const unsigned char* p, int n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

}  // namespace

TEST(OdbcConv, MoneyBothWays) {
    struct Case {
        const char* text;
        int n, scale;
        const char* bytes;
        const char* why;
    } cases[] = {
        {"12.345", 8, 2, "00 00 00 00 00 00 04 D3", "rounded half up at the scale"},
        {"  -1.5 ", 8, 2, "FF FF FF FF FF FF FF 6A", "blanks around, negative"},
        {"0.005", 8, 2, "00 00 00 00 00 00 00 01", "a carry into the last kept digit"},
        {"99.995", 8, 2, "00 00 00 00 00 00 27 10", "a carry out of the first digit"},
        {"123", 8, 2, "00 00 00 00 00 00 30 0C", "zeros appended to the scale"},
        {"1 2", 8, 0, "00 00 00 00 00 00 00 01", "a digit after a blank ends the scan"},
        {"1.2.3", 4, 1, "00 00 00 0C", "a second point ends the scan"},
        {"+7x9", 2, 0, "00 07", "any other character ends the scan"},
        {"", 2, 3, "00 00", "an empty text is 0"},
        {"99999999999999999999999999", 8, 10, "37 8D 8E 61 AB F4 1C 00", "a long text wraps, no overflow fault"},
    };
    for (const Case& c : cases) {
        unsigned char out[8] = {};
        EXPECT_EQ(store_money(const_cast<char*>(c.text), out, c.n, c.scale), c.n) << c.why;
        EXPECT_EQ(hex(out, c.n), c.bytes) << c.why;
    }
    struct Load {
        std::string bytes;
        int scale;
        const char* text;
    } loads[] = {
        {bytes({0, 0, 0x30, 0x39}), 2, "123.45"}, {bytes({0, 0, 0, 5}), 2, "0.05"},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB}), 2, "-0.05"}, {bytes({0, 0}), 0, "0"},
        {bytes({0, 0}), 2, "0.00"}, {bytes({0x80, 0, 0, 0, 0, 0, 0, 0}), 0, "-9223372036854775808"},
    };
    for (const Load& l : loads) {
        char text[24] = {};
        load_money(text, reinterpret_cast<unsigned char*>(const_cast<char*>(l.bytes.data())),
                   static_cast<int>(l.bytes.size()), l.scale);
        EXPECT_STREQ(text, l.text);
    }
}

TEST(OdbcConv, IntegersAndDecimals) {
    unsigned char out[8] = {};
    store_sinteger(-2, out, 6);
    EXPECT_EQ(hex(out, 6), "FF FF FF FF FF FE");
    store_uinteger(0x1170u, out, 2);
    EXPECT_EQ(hex(out, 2), "11 70");
    store_sdecimal(-1.5, out, 2, 1);
    EXPECT_EQ(hex(out, 2), "FF F1");
    EXPECT_DOUBLE_EQ(load_sdecimal(out, 2, 1), -1.5);
    store_udecimal(12.345, out, 4, 2);
    EXPECT_EQ(hex(out, 4), "00 00 04 D3");
    EXPECT_DOUBLE_EQ(load_udecimal(out, 4, 2), 12.35);
    unsigned char neg[3] = {0xFF, 0xFF, 0xFE};
    EXPECT_EQ(load_sinteger(neg, 3), -2) << "sign-extended below 4 bytes";
    EXPECT_EQ(load_uinteger(neg, 3), 0xFFFFFEu);
    unsigned char wide[6] = {1, 2, 0, 0, 0, 7};
    EXPECT_EQ(load_uinteger(wide, 6), 7u) << "beyond 4 bytes only the last 4 survive";
    // Widths outside 1-8 write and read nothing.
    unsigned char guard[2] = {0xAA, 0xAA};
    store_sinteger(5, guard, 0);
    store_udecimal(5, guard, 9, 0);
    EXPECT_EQ(hex(guard, 2), "AA AA");
    EXPECT_EQ(load_sinteger(guard, -1), 0);
}

TEST(OdbcConv, DatesAndBooleans) {
    unsigned char out[8] = {};
    store_date(const_cast<char*>("2012-11-15 13:53:45"), out, 8);
    EXPECT_EQ(hex(out, 8), "01 33 06 1B 00 02 10 B1") << "20121115 and 135345";
    store_date(const_cast<char*>(""), out, 8);
    EXPECT_EQ(hex(out, 8), "00 00 00 00 00 00 00 00");
    store_date(const_cast<char*>("                       "), out, 6);
    EXPECT_EQ(hex(out, 4), "00 00 00 00") << "the zero date's blanks read back as 0";
    store_date(const_cast<char*>("2012-11"), out, 6);
    EXPECT_EQ(hex(out, 4), "01 33 06 0C") << "a short text reads no further than its end (20121100)";
    char text[24] = {};
    unsigned char zero[8] = {0, 0, 0, 0, 0, 0x01, 0xD4, 0xC0};
    load_date(text, zero, 8);
    EXPECT_STREQ(text, "1900-01-01 12:00:00.000");
    unsigned char none[8] = {};
    load_date(text, none, 8);
    EXPECT_STREQ(text, "                       ");
    unsigned char big[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    load_date(text, big, 6);
    EXPECT_EQ(std::string(text).size(), 23u) << "numbers out of range stay inside the place";
    unsigned char b = 0;
    store_bool(const_cast<char*>("1"), &b);
    EXPECT_EQ(b, 'Y');
    store_bool(const_cast<char*>("0"), &b);
    EXPECT_EQ(b, 'N');
    char c = 0;
    unsigned char y = 'y';
    load_bool(&c, &y);
    EXPECT_EQ(c, '0') << "only an upper-case Y is true";
}

TEST(OdbcConv, ExportUsOutAndExportUs) {
    ::setenv("ExportUSOut", "1", 1);
    ::setenv("ExportUS", "1", 1);
    odbcconv_forget_environment();
    unsigned char out[8] = {};
    store_date(const_cast<char*>("2012-11-15 13:53:45"), out, 6);
    EXPECT_EQ(hex(out, 4), "01 33 07 A7") << "20121511";
    char text[24] = {};
    unsigned char date[4] = {0x01, 0x33, 0x06, 0x1B};
    load_date(text, date, 6);
    EXPECT_STREQ(text, "2012-15-11 00:00:00.000");
    ::unsetenv("ExportUSOut");
    ::unsetenv("ExportUS");
    odbcconv_forget_environment();
}

TEST(DmqLayout, Texts) {
    struct Case {
        const char* text;
        bool compat;
        bool ok;
        int fields, length;
        const char* why;
    } cases[] = {
        {"A10,N4.2,D", false, true, 3, 18, "text, number with decimals, date"},
        {"A10,N4.2,D,", false, false, 0, 0, "a separator after the last field"},
        {"P*,V5", false, true, 1, 5, "a fill setting before a field"},
        {"V5 P*", false, false, 0, 0, "a fill setting after the last field"},
        {"", false, true, 0, 0, "no fields"},
        {"Y X B J", false, true, 4, 21, "fixed lengths"},
        {"A", false, false, 0, 0, "a missing length"},
        {"N9", false, false, 0, 0, "a number wider than 8 bytes"},
        {"S4.11", false, false, 0, 0, "more than 10 decimals"},
        {"Q4", false, false, 0, 0, "an unknown letter"},
        {"A10 5", false, false, 0, 0, "a number where a letter belongs"},
        {"C10,A10", true, true, 2, 20, "compatibility letters"},
        {"V10", true, false, 0, 0, "V is no letter in compatibility mode"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> layout;
        int fields = -1, length = -1;
        EXPECT_EQ(DMQ_parse_layout(c.text, c.compat, true, layout, fields, length), c.ok) << c.why;
        if (c.ok) {
            EXPECT_EQ(fields, c.fields) << c.why;
            EXPECT_EQ(length, c.length) << c.why;
        }
    }
    std::vector<unsigned char> layout;
    int fields = 0, length = 0;
    ASSERT_TRUE(DMQ_parse_layout("c10,a5,P*,A3", true, false, layout, fields, length));
    EXPECT_EQ(odbc_field_at(layout.data(), 0).kind, ODBC_KIND_FIXED_TEXT);
    EXPECT_EQ(odbc_field_at(layout.data(), 1).kind, ODBC_KIND_VARIABLE_TEXT);
    EXPECT_EQ(odbc_field_at(layout.data(), 1).fill, 0) << "blank fill off: NUL";
    EXPECT_EQ(odbc_field_at(layout.data(), 2).fill, '*');
}

TEST(DmqLayout, MarkerNumbering) {
    struct Case {
        const char* in;
        const char* out;
        const char* why;
    } cases[] = {
        {"SELECT ?, '?'", "SELECT :1, '?'", "a quoted text"},
        {"SELECT \"a?\", ? FROM t -- ?\nWHERE x=?", "SELECT \"a?\", :1 FROM t -- ?\nWHERE x=:2",
         "a quoted name and a line comment"},
        {"/* ? */ ? 'it''s ?' ?", "/* ? */ :1 'it''s ?' :2", "a block comment and a doubled quote"},
        {"SELECT '?", "SELECT '?", "an unended quote keeps the rest"},
    };
    for (const Case& c : cases) EXPECT_EQ(DMQ_number_markers(c.in), c.out) << c.why;
    std::string many, want;
    for (int i = 1; i <= 2000; ++i) {
        many += "?,";
        want += ":" + std::to_string(i) + ",";
    }
    EXPECT_EQ(DMQ_number_markers(many), want) << "markers of any number and length";
}
