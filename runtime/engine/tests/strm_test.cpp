// Big-endian fields of record I/O: 32-bit values in 1..n bytes and numbers
// from byte strings of any length.
#include <gtest/gtest.h>

#include <vector>

#include "strm.h"
#include "udghwr.h"
#include "ufar.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes put(void (*f)(uint32_t, uint8_t*, int), uint32_t v, int n) {
    Bytes b(8, 0xAA);  // 0xAA marks bytes left alone
    f(v, b.data(), n);
    b.resize(static_cast<size_t>(n > 0 ? n : 0) + 1);  // the field and one byte after it
    return b;
}

TEST(BigEndianFields, PutWritesTheLowBytesRightAligned) {
    struct Case {
        bool is_signed;
        uint32_t v;
        int n;
        Bytes want;  // the field, then the untouched byte after it
        const char* why;
    } cases[] = {
        {false, 0x12345678, 1, {0x78, 0xAA}, "one byte"},
        {false, 0x12345678, 2, {0x56, 0x78, 0xAA}, "two bytes directly"},
        {false, 0x12345678, 3, {0x34, 0x56, 0x78, 0xAA}, "three bytes"},
        {false, 0x12345678, 4, {0x12, 0x34, 0x56, 0x78, 0xAA}, "four bytes directly"},
        {false, 0x12345678, 6, {0, 0, 0x12, 0x34, 0x56, 0x78, 0xAA}, "zero fill in front"},
        {false, 0xFFFFFFFF, 6, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA}, "unsigned never fills with ones"},
        {false, 1, 0, {0xAA}, "nothing for n = 0"},
        {true, 0xFFFFFF80, 1, {0x80, 0xAA}, "-128 in one byte"},
        {true, 0xFFFFFF80, 3, {0xFF, 0xFF, 0x80, 0xAA}, "-128 in three bytes"},
        {true, 0xFFFFFFFE, 6, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xAA}, "-2 filled with ones"},
        {true, 0x00000080, 6, {0, 0, 0, 0, 0, 0x80, 0xAA}, "128: the top byte of v is clear"},
        {true, 0x8000, 2, {0x80, 0x00, 0xAA}, "two bytes directly"},
        {true, 0x12345678, 0, {0xAA}, "nothing for n = 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(put(c.is_signed ? strm_put_be_signed : strm_put_be, c.v, c.n), c.want) << c.why;
    }
}

TEST(BigEndianFields, GetReadsTheLastFourBytes) {
    struct Case {
        Bytes in;
        uint32_t want;
        int32_t want_signed;
        const char* why;
    } cases[] = {
        {{0x12, 0x34, 0x56, 0x78, 0x9A}, 0x3456789A, 0x3456789A, "only the last four of five bytes"},
        {{0x12, 0x34}, 0x1234, 0x1234, "two bytes"},
        {{0xFF, 0xFE}, 0xFFFE, -2, "two bytes, signed"},
        {{0x80}, 0x80, -128, "one byte, signed"},
        {{0x7F, 0xFF}, 0x7FFF, 32767, "positive"},
        {{0xFF, 0xFF, 0xFF, 0xFE}, 0xFFFFFFFE, -2, "four bytes"},
        {{}, 0, 0, "nothing"},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.in.size());
        EXPECT_EQ(strm_get_be(c.in.data(), n), c.want) << c.why;
        EXPECT_EQ(strm_get_be_signed(c.in.data(), n), c.want_signed) << c.why;
        EXPECT_EQ(uFAR_get_be(c.in.data(), n), c.want) << c.why;
        EXPECT_EQ(uFAR_get_be_signed(c.in.data(), n), c.want_signed) << c.why;
    }
}

TEST(BigEndianFields, NumbersFromByteStrings) {
    struct Case {
        Bytes in;
        NumericValue want_unsigned;
        NumericValue want_signed;
        const char* why;
    } cases[] = {
        {{0xFF}, 255, -1, "one byte"},
        {{0x80, 0x00}, 32768, -32768, "two bytes"},
        {{0x7F}, 127, 127, "positive"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1, -1, "eight bytes"},
        {{0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A}, 42, 42, "the last 8 of 10 bytes"},
        {{0x00, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}, INT64_MIN, INT64_MIN, "10 bytes: sign of the last 8"},
        {{}, 0, 0, "nothing"},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.in.size());
        NumericValue u = 7, s = 7, fu = 7, fs = 7;
        uDGHWR_unsigned_be_to_64(c.in.data(), n, &u);
        uDGHWR_signed_be_to_64(c.in.data(), n, &s);
        uFAR_unsigned_be_to_64(c.in.data(), n, &fu);
        uFAR_signed_be_to_64(c.in.data(), n, &fs);
        EXPECT_EQ(u, c.want_unsigned) << c.why;
        EXPECT_EQ(s, c.want_signed) << c.why;
        EXPECT_EQ(fu, c.want_unsigned) << c.why;
        EXPECT_EQ(fs, c.want_signed) << c.why;
    }
}

}  // namespace
