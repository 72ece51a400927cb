// The byte-order helpers: fields of any width (values, sign extension, fill and
// widths past eight bytes), and the bounded reader and the writer of images.
#include <gtest/gtest.h>

#include <vector>

#include "bytes.h"

namespace {

TEST(Bytes, FieldsOfAnyWidth) {
    const uint8_t b[] = {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    struct Case {
        int n;
        uint64_t value;
        int64_t signed_value;
        const char* why;
    } cases[] = {
        {0, 0, 0, "no bytes"},
        {-3, 0, 0, "a negative width reads nothing"},
        {1, 0x80, -128, "one byte, sign bit set"},
        {3, 0x800102, static_cast<int64_t>(0xFFFFFFFFFF800102), "three bytes sign-extended"},
        {8, 0x8001020304050607, static_cast<int64_t>(0x8001020304050607), "eight bytes: nothing to extend"},
        {10, 0x0203040506070809, 0x0203040506070809, "more than eight: the last eight count"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load_be_n(b, c.n), c.value) << c.why;
        EXPECT_EQ(load_be_n_signed(b, c.n), c.signed_value) << c.why;
    }
    EXPECT_EQ(load_be_n_signed(b + 1, 2), 0x0102) << "a positive field stays positive";
}

TEST(Bytes, StoreOfAnyWidth) {
    struct Case {
        int n;
        uint64_t v;
        uint8_t fill;
        std::vector<uint8_t> bytes;
        const char* why;
    } cases[] = {
        {2, 0x12345678, 0, {0x56, 0x78}, "the low bytes only"},
        {4, 0x12345678, 0, {0x12, 0x34, 0x56, 0x78}, "a whole word"},
        {10, 0x0102030405060708, 0xFF, {0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, "fill in front of eight bytes"},
        {0, 0x12, 0, {}, "nothing stored"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.bytes.size() + 1, 0xAA);
        store_be_n(out.data(), c.n, c.v, c.fill);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.bytes) << c.why;
        EXPECT_EQ(out.back(), 0xAA) << c.why << ": nothing written past n bytes";
        if (c.n > 0 && c.n <= 8) {
            EXPECT_EQ(load_be_n(out.data(), c.n), c.v & (~uint64_t{0} >> (64 - 8 * c.n))) << c.why;
        }
    }
}

TEST(Bytes, ReaderFailsOnceAndForAll) {
    const uint8_t b[] = {0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE, 0xAB};
    ByteReader r(b, sizeof b);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.s32(), -2);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.u32(), 0u) << "only one byte left";
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.u8(), 0) << "a failed reader reads nothing, not even the byte that is there";
    EXPECT_EQ(r.bytes(1), nullptr);
    EXPECT_EQ(r.pos(), 6u) << "the position stays where the failing read began";

    uint8_t keep[2] = {7, 7};
    ByteReader short_copy(b, 1);
    short_copy.copy(keep, 2);
    EXPECT_EQ(keep[0], 7) << "a copy that does not fit leaves the target alone";
    EXPECT_TRUE(short_copy.failed());

    ByteReader past(b, sizeof b, sizeof b + 1);
    EXPECT_TRUE(past.failed()) << "a start beyond the end";
    ByteReader at_end(b, sizeof b, sizeof b);
    EXPECT_TRUE(at_end.need(0));
    EXPECT_FALSE(at_end.need(1));
}

TEST(Bytes, WriterAppendsAndPatches) {
    ByteWriter w(4);
    w.u8(1);
    w.u16(0x0203);
    w.u32(0x04050607);
    w.u64(0x08090A0B0C0D0E0F);
    w.bytes("xy", 2);
    w.put16(0, 0xBEEF);
    w.put_bytes(2, "z", 1);
    ASSERT_EQ(w.size(), 4u + 1 + 2 + 4 + 8 + 2);
    ByteReader r(w.out().data(), w.size());
    EXPECT_EQ(r.u16(), 0xBEEF);
    EXPECT_EQ(r.u8(), 'z');
    EXPECT_EQ(r.u8(), 0) << "the rest of the zero header";
    EXPECT_EQ(r.u8(), 1);
    EXPECT_EQ(r.u16(), 0x0203);
    EXPECT_EQ(r.u32(), 0x04050607u);
    EXPECT_EQ(r.u64(), 0x08090A0B0C0D0E0Fu);
    EXPECT_EQ(r.bytes(2)[1], 'y');
    EXPECT_TRUE(r.ok());
    w.put32(w.size() - 4, 0x11223344);
    EXPECT_EQ(load_be32(w.out().data() + w.size() - 4), 0x11223344u);
}

}  // namespace
