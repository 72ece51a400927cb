// The escapes of the logon prompts and of the flip key, and a single-session
// line (no table, no flip key, nothing inactive).
#include <gtest/gtest.h>

#include <string>

#include "untsession.h"

TEST(SessionTexts, PromptEscapes) {
    struct Case {
        std::string in, out;
        const char* why;
    } cases[] = {
        {"User\\x3A", "User:", "\\x and two digits give the byte"},
        {"a\\\\b", "a\\b", "two backslashes give one"},
        {"\\r\\n\\b", "\r\n\b", "CR, LF and backspace"},
        {"a\\qb", "ab", "any other escaped character is dropped with its backslash"},
        {"a\\x4", "a4", "\\x without two digits is dropped"},
        {"end\\", "end", "a backslash at the end"},
    };
    for (const Case& c : cases) EXPECT_EQ(uNT_decode_prompt(c.in), c.out) << c.why;
}

TEST(SessionTexts, FlipKeyEscapes) {
    struct Case {
        std::string in, out;
        const char* why;
    } cases[] = {
        {"\\1b\\1b", "\x1b\x1b", "a backslash and two hexadecimal digits give the byte"},
        {"\\\\x", "\\x", "two backslashes give one"},
        {"\\zz", "\\zz", "a backslash before anything else stays"},
        {std::string(60, 'k'), std::string(49, 'k'), "at most 49 characters are read"},
    };
    for (const Case& c : cases) EXPECT_EQ(uNT_decode_flip_key(c.in), c.out) << c.why;
}
