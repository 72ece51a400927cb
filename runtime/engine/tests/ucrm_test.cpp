// Radix-40 packing: groups, length rules with the room, the special
// characters by dialect and set by the caller, in-place unpacking.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ucrm.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes pack(const std::string& s, int32_t room = 100) {
    Bytes out(static_cast<size_t>(room) + 1, 0xAA);
    const int32_t n = uCRM_pack_text(out.data(), room, reinterpret_cast<const uint8_t*>(s.data()),
                                     static_cast<int32_t>(s.size()));
    EXPECT_EQ(out[static_cast<size_t>(room)], 0xAA) << "nothing beyond the room";
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string unpack(const Bytes& b, int32_t room = 100) {
    std::string out(static_cast<size_t>(room) + 1, '#');
    const int32_t n = uCRM_unpack_text(reinterpret_cast<uint8_t*>(out.data()), room, b.data(),
                                       static_cast<int32_t>(b.size()));
    EXPECT_EQ(out[static_cast<size_t>(room)], '#') << "nothing beyond the room";
    out.resize(static_cast<size_t>(n));
    return out;
}

class Radix40 : public ::testing::Test {
protected:
    void SetUp() override { uCRM_default_specials(false); }
    void TearDown() override { uCRM_default_specials(false); }
};

TEST_F(Radix40, PackingTable) {
    struct Case {
        std::string text;
        int32_t room;
        Bytes packed;
        const char* why;
    } cases[] = {
        {"ABC", 100, {0x59, 0xE8}, "14 x 1600 + 15 x 40 + 16 = 23016"},
        {"AB", 100, {0x59, 0xD8}, "the missing third character is symbol 0"},
        {"abc", 100, {0x00, 0x00}, "lower case packs as blanks"},
        {"@!~", 100, {0x00, 0x00}, "so does anything outside the alphabet"},
        {" ,-", 100, {0x00, 0x2A}, "the specials are symbols 0-3: 0 + 40 + 2"},
        {"Z9.", 100, {0xF5, 0xCB}, "39 x 1600 + 13 x 40 + 3 = 62923"},
        {"ABCD", 3, {0x59, 0xE8, 0x6A}, "a room of 3: one group and the high byte of the next"},
        {"ABCDEF", 2, {0x59, 0xE8}, "the room cuts the text"},
        {"", 100, {}, "nothing"},
        {"ABC", 0, {}, "no room"},
    };
    for (const auto& c : cases) EXPECT_EQ(pack(c.text, c.room), c.packed) << c.why;
}

TEST_F(Radix40, UnpackingTable) {
    struct Case {
        Bytes packed;
        int32_t room;
        std::string text;
        const char* why;
    } cases[] = {
        {{0x59, 0xE8}, 100, "ABC", "one group"},
        {{0x59, 0xD8}, 100, "AB ", "a packed pair gains a blank"},
        {{0x59, 0xE8, 0x6A}, 100, "ABCD", "an odd last byte is paired with 192"},
        {{0x59, 0xE8}, 2, "AB", "the room cuts the characters"},
        {{0xFF, 0xFF}, 100, " YB", "65535: 40 wraps to symbol 0"},
        {{}, 100, "", "nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(unpack(c.packed, c.room), c.text) << c.why;
}

TEST_F(Radix40, RoundTripsOverTheAlphabet) {
    const std::string texts[] = {
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,-.",
        "HELLO, WORLD-1.5",
        "J. SMITH-JONES, 42",
        "A",
        "AB",
        "  .",
    };
    for (const std::string& t : texts) {
        const Bytes b = pack(t);
        EXPECT_EQ(b.size(), (t.size() + 2) / 3 * 2) << t;
        const std::string back = unpack(b);
        EXPECT_EQ(back.substr(0, t.size()), t) << "the text comes back";
        EXPECT_EQ(back.substr(t.size()), std::string(back.size() - t.size(), ' ')) << "padded with blanks";
    }
}

TEST_F(Radix40, SorvexSpecials) {
    uCRM_default_specials(true);
    EXPECT_EQ(uCRM_symbol_of('/'), 1);
    EXPECT_EQ(uCRM_symbol_of(','), 2);
    EXPECT_EQ(uCRM_symbol_of('-'), 0) << "minus is not in the Sorvex alphabet";
    EXPECT_EQ(unpack(pack("A/B,C.")), "A/B,C.");
    uint8_t specials[4];
    uCRM_get_specials(specials, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(specials), 4), " /,.");
}

TEST_F(Radix40, CallerSpecials) {
    const uint8_t mine[] = {'*', '#'};
    uCRM_set_specials(mine, 2);
    uint8_t specials[4] = {0, 0, 0, 0};
    uCRM_get_specials(specials, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(specials), 4), "*#-.") << "only the first two replaced";
    EXPECT_EQ(uCRM_symbol_of(' '), 0) << "blank is now outside the alphabet";
    EXPECT_EQ(unpack(pack("*#-")), "*#-");
    const uint8_t many[] = {'1', '2', '3', '4', '5', '6'};
    uCRM_set_specials(many, 6);
    uCRM_get_specials(specials, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(specials), 4), "1234") << "at most four";
    EXPECT_EQ(uCRM_symbol_of('1'), 0) << "a special shadows the digit";
    uint8_t two[2] = {0, 0};
    uCRM_get_specials(two, 2);
    EXPECT_EQ(two[1], '2');
}

TEST_F(Radix40, UnpackingInPlace) {
    // The packed bytes at the start of the area that receives the text.
    uint8_t area[9] = {};
    const Bytes packed = pack("ABCDEFGHI");
    std::copy(packed.begin(), packed.end(), area);
    EXPECT_EQ(uCRM_unpack_text(area, 9, area, static_cast<int32_t>(packed.size())), 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area), 9), "ABCDEFGHI");
}

// Any bytes, any room: the results stay within the room and follow the length rules.
TEST_F(Radix40, AnyInputStaysWithinTheRoom) {
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const int32_t n = static_cast<int32_t>(rng() % 40);
        const int32_t room = static_cast<int32_t>(rng() % 40);
        Bytes in(static_cast<size_t>(n));
        for (auto& b : in) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> out(static_cast<size_t>(room) + 8, 0xAA);
        const int32_t packed = uCRM_pack_text(out.data(), room, in.data(), n);
        ASSERT_EQ(packed, std::min(room, n / 3 * 2 + (n % 3 != 0 ? 2 : 0)));
        ASSERT_EQ(out[static_cast<size_t>(room)], 0xAA);
        std::fill(out.begin(), out.end(), 0xAA);
        const int32_t unpacked = uCRM_unpack_text(out.data(), room, in.data(), n);
        ASSERT_EQ(unpacked, std::min(room, n / 2 * 3 + (n % 2 != 0 ? 1 : 0)));
        ASSERT_EQ(out[static_cast<size_t>(room)], 0xAA);
        for (int32_t k = 0; k < unpacked; ++k) {
            const uint8_t c = out[static_cast<size_t>(k)];
            ASSERT_TRUE(c == ' ' || uCRM_symbol_of(c) != 0) << "unpacked text is in the alphabet";
        }
    }
}

}  // namespace
