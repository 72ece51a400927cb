// The service value conversions: numbers of each numeric size both ways, text
// and binary fields, and the list walks with a fake item description.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "svdata.h"

namespace {

struct FakeItem {
    int type, length, scale;
};

bool describe(const SvdataItem* item, int* type, int* length, int* scale) {
    if (!item) return false;
    const FakeItem* f = reinterpret_cast<const FakeItem*>(item);
    *type = f->type;
    *length = f->length;
    *scale = f->scale;
    return true;
}

// A stand-in codec: each byte as two hex digits.
void bin_to_str(const char* data, int length, char* out) {
    for (int i = 0; i < length; ++i) std::snprintf(out + 2 * i, 3, "%02X", static_cast<unsigned char>(data[i]));
    out[2 * length] = '\0';
}
int str_to_bin(const char* text, char* buffer, int capacity) {
    int n = 0;
    for (; text[2 * n] && text[2 * n + 1]; ++n) {
        unsigned v = 0;
        std::sscanf(text + 2 * n, "%2X", &v);
        if (n < capacity) buffer[n] = static_cast<char>(v);
    }
    return n;
}

SvdataCalls fake() { return SvdataCalls{describe, bin_to_str, str_to_bin}; }

int64_t be(const std::string& bytes) {
    uint64_t v = 0;
    for (char c : bytes) v = (v << 8) | static_cast<unsigned char>(c);
    const int shift = 64 - 8 * static_cast<int>(bytes.size());
    return shift > 0 ? static_cast<int64_t>(v << shift) >> shift : static_cast<int64_t>(v);
}

std::string to_item(const char* text, int type, int length, int scale, int numeric_size, bool escaped = true) {
    std::string out(static_cast<size_t>(svdata_field_size(type, length, numeric_size)), 'x');
    const int n = svdata_text_to_item(fake(), text, out.data(), static_cast<int>(out.size()), type, length, scale,
                                      escaped, numeric_size);
    EXPECT_EQ(n, static_cast<int>(out.size()));
    return out;
}

std::string to_text(const std::string& field, int type, int length, int scale, int numeric_size, bool escaped = true) {
    std::string out;
    svdata_item_to_text(fake(), field.data(), static_cast<int>(field.size()), out, type, length, scale, escaped,
                        numeric_size);
    return out;
}

TEST(Svdata, NumbersBothWays) {
    struct Case {
        const char* text;
        int scale, numeric_size;
        int64_t value;
        const char* back;
    };
    const Case cases[] = {
        {"12.345", 2, 0, 1235, "12.35"}, {"-12.345", 2, 0, -1235, "-12.35"}, {"12", 2, 0, 1200, "12"},
        {"0.05", 2, 0, 5, "0.05"},       {"-0.05", 2, 0, -5, "-0.05"},       {"0", 2, 0, 0, "0"},
        {"123.45", 2, 0, 12345, "123.45"}, {"42abc", 0, 0, 42, "42"},        {"-1.5", 2, 8, -150, "-1.50"},
        {"7", 0, 4, 7, "7"},             {"-3.25", 1, 6, -32, "-3.2"},       {"99999999999", 0, 4, 2147483647, "2147483647"},
    };
    for (const Case& c : cases) {
        const std::string field = to_item(c.text, 2, 0, c.scale, c.numeric_size);
        EXPECT_EQ(field.size(), static_cast<size_t>(c.numeric_size ? c.numeric_size : 4)) << c.text;
        EXPECT_EQ(be(field), c.value) << c.text;
        EXPECT_EQ(to_text(field, 3, 0, c.scale, c.numeric_size), c.back) << c.text;
    }
}

TEST(Svdata, TextAndBinaryFields) {
    EXPECT_EQ(to_item("ABCDEFG", 1, 5, 0, 0), "ABCDE");
    EXPECT_EQ(to_item("AB", 1, 5, 0, 0), std::string("AB\0\0\0", 5));
    EXPECT_EQ(to_text("AB   ", 1, 5, 0, 0), "AB");
    EXPECT_EQ(to_text(std::string("A\0B  ", 5), 1, 5, 0, 0), "A");
    // Escaped in lists, raw as a single parameter.
    EXPECT_EQ(to_text(std::string("\x01\0\x02", 3), 5, 3, 0, 0), "010002");
    EXPECT_EQ(to_text(std::string("\x01\0\x02", 3), 5, 3, 0, 0, false), std::string("\x01\0\x02", 3));
    EXPECT_EQ(to_item("410042", 5, 3, 0, 0), std::string("A\0B", 3));
    // Types that are not converted take no room.
    EXPECT_EQ(svdata_field_size(6, 10, 0), 0);
    EXPECT_EQ(svdata_field_size(9, 10, 0), 0);
    // A field short in the record reads as zeros.
    std::string out;
    svdata_item_to_text(fake(), "\x00\x01", 2, out, 2, 0, 0, true, 0);
    EXPECT_EQ(out, "65536");
}

TEST(Svdata, ListWalks) {
    const FakeItem a{1, 4, 0}, n{2, 0, 2}, b{5, 2, 0};
    const SvdataItem* items[] = {reinterpret_cast<const SvdataItem*>(&a), nullptr,
                                 reinterpret_cast<const SvdataItem*>(&n), reinterpret_cast<const SvdataItem*>(&b)};
    const std::string list("AB\0skipped\0-1.5\0" "4100\0", 21);
    const std::string record = svdata_list_to_record(fake(), list.data(), static_cast<int>(list.size()), items, 4, 0);
    ASSERT_EQ(record.size(), 10u);
    EXPECT_EQ(record.substr(0, 4), std::string("AB\0\0", 4));
    EXPECT_EQ(be(record.substr(4, 4)), -150);
    EXPECT_EQ(record.substr(8), std::string("A\0", 2));
    const std::string back = svdata_record_to_list(fake(), record.data(), static_cast<int>(record.size()), items, 4, 0);
    EXPECT_EQ(back, std::string("AB\0-1.5\0" "4100\0", 13));
    // A list shorter than its items: the walk stops at its end.
    EXPECT_EQ(svdata_list_to_record(fake(), "AB", 2, items, 4, 0), std::string("AB\0\0", 4));
    // A record shorter than its items: the rest reads as zeros.
    EXPECT_EQ(svdata_record_to_list(fake(), "XY", 2, items, 4, 0), std::string("XY\0" "0\0" "0000\0", 10));
}

}  // namespace
