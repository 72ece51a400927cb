// The kit's conversions: C forms by type, length and scale, numbers without
// locale, UTF-16 wide texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "kitconv.h"

namespace {

TEST(KitConversions, NumbersByLengthAndScale) {
    struct Case {
        const char* text;
        int type, length, scale;
        int c_type;
        const char* back;  // the text form of the binary value again
    };
    const Case cases[] = {
        {"-5", 2, 4, 0, 2, "-5"},          {"70000", 2, 5, 0, 3, "70000"},
        {"12.5", 2, 10, 2, 4, "12.50"},    {"3.14159", 3, 6, 3, 4, "3.142"},
        {"  +42", 3, 9, 0, 3, "42"},       {"1", 4, 1, 0, 1, "1"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(kit_c_type(t.type, t.length, t.scale), t.c_type);
        unsigned char value[16] = {};
        ASSERT_EQ(kit_text_to_binary(t.text, t.type, t.length, t.scale, false, value), 0);
        std::string back;
        ASSERT_EQ(kit_binary_to_text(value, t.type, t.length, t.scale, false, back), 0);
        EXPECT_EQ(back, t.back);
    }
    EXPECT_EQ(kit_c_type(6, 5, 0), -1);
}

TEST(KitConversions, WideTextsAreUtf16) {
    const std::string text = "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80";  // "grüß 😀"
    std::u16string wide;
    ASSERT_TRUE(kit_utf8_to_utf16(text, wide));
    EXPECT_EQ(wide, std::u16string(u"gr\u00fc\u00df \U0001F600"));
    std::string back;
    ASSERT_TRUE(kit_utf16_to_utf8(wide, back));
    EXPECT_EQ(back, text);
    EXPECT_FALSE(kit_utf8_to_utf16("\xc3", wide));           // cut sequence
    EXPECT_FALSE(kit_utf16_to_utf8(std::u16string(1, static_cast<char16_t>(0xdc00)), back));  // lone surrogate
    char16_t field[4] = {};
    ASSERT_EQ(kit_text_to_binary(text, 6, 4, 0, false, field), 0);
    EXPECT_EQ(std::u16string(field, 4), std::u16string(u"gr\u00fc\u00df"));
}

}  // namespace
