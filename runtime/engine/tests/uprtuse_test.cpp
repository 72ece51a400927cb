// PRINT USING: the mask preparation (case, repeat counts, groups) and the
// formatter's exact bytes on the terminal for numeric edits, insertion
// characters, string fields, positions, options and end controls, and the
// errors of malformed masks and lines that do not fit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "basic_error_support.h"
#include "basic_errors.h"
#include "print_fixture.h"
#include "uprint.h"
#include "uprtuse.h"
#include "ustma.h"

namespace {

using Item = std::variant<int64_t, std::string>;

class UsingTest : public TerminalPrintTest {
protected:
    // One PRINT USING statement on the terminal: what it sent.
    std::string print(const std::string& mask, const std::vector<Item>& items, bool relaxed = false) {
        uPRINT_outtty();
        uPRTUSE_begin(reinterpret_cast<const uint8_t*>(mask.data()), static_cast<int32_t>(mask.size()), relaxed);
        for (const Item& it : items) {
            if (const int64_t* v = std::get_if<int64_t>(&it)) {
                uPRINT_number(*v);
            } else {
                const std::string& s = std::get<std::string>(it);
                uPRINT_string(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size()));
            }
        }
        uPRINT_end(false);
        return sent();
    }
    // The error a statement raises (0 for none); what it sent is dropped.
    int error_of(const std::string& mask, const std::vector<Item>& items) {
        const int e = basic_error_of([&] { print(mask, items); });
        sent();
        return e;
    }
    // Rows of one statement each: mask, items, the line it prints, why.
    struct Row {
        std::string mask;
        std::vector<Item> items;
        std::string line;
        const char* why;
    };
    void check(const std::vector<Row>& rows) {
        for (const Row& r : rows) EXPECT_EQ(print(r.mask, r.items), r.line + "\r\n") << r.mask << ": " << r.why;
    }
};

std::string prepared(const std::string& mask, const std::string& group = {}) {
    return uPRTUSE_prepare_mask(reinterpret_cast<const uint8_t*>(mask.data()), static_cast<int32_t>(mask.size()), group);
}

std::string times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(UsingMask, Preparation) {
    struct Case {
        std::string mask, group, expected;
        const char* why;
    } cases[] = {
        {"a5'bc'd7.2", "", "A5'bc'D7.2", "upper case outside quotes only"},
        {"3A2", "", "A2A2A2", "a counted field"},
        {"3'AB'", "", "'AB''AB''AB'", "a counted literal"},
        {"2('X'A1)", "", "'X'A1,'X'A1,", "a group: each copy followed by a comma, the parentheses gone"},
        {"2(3A1)", "", "A1A1A1,A1A1A1,", "counts inside copies are written out on the next pass"},
        {"3 4A5", "", times("A5", 34), "a digit behind a space still belongs to the count"},
        {"A5 2D3.1", "", "A5 D3.1D3.1", "the count and what stands between it and the field go"},
        {"3OD5.0", "", "OD5.0OD5.0OD5.0", "O repeats with the field behind it"},
        {"A52D3.1", "", "A52D3.1", "digits behind a field letter are its width, not a count"},
        {"D7.25A1", "", "D7.25A1", "digits behind a digit or a point are no count"},
        {"10X -3X T12 L8*", "", "10X -3X T12 L8*", "positions and options are left as they are"},
        {"'3A2'", "", "'3A2'", "nothing inside quotes is a count"},
        {std::string("A1\0A2", 5), "", "A1", "a NUL outside quotes ends the mask"},
        {"2G", "d5.2", "D5.2D5.2", "G repeats and becomes the group text (raised like the mask)"},
        {"OG'G'", "D4.0E4.0'D'", "OOD4.0OE4.0'D''G'", "behind O, an O before every D, E and F of the group"},
        {"G", "", "G", "without BBGROUP a G stays (and is an error when scanned)"},
    };
    for (const auto& c : cases) EXPECT_EQ(prepared(c.mask, c.group), c.expected) << c.why;
}

TEST(UsingMask, TooLong) {
    EXPECT_EQ(basic_error_of([] { prepared(std::string(1024, ' ')); }), ERR_60_TEXT_TOO_LONG) << "1024 characters";
    EXPECT_EQ(basic_error_of([] { prepared(std::string(1023, ' ')); }), 0) << "1023 characters are allowed";
    EXPECT_EQ(basic_error_of([] { prepared("999A9"); }), ERR_60_TEXT_TOO_LONG) << "a count that grows past 1024";
    EXPECT_EQ(basic_error_of([] { prepared("99999999999999999999999A9"); }), ERR_60_TEXT_TOO_LONG)
        << "a count beyond any integer";
    EXPECT_EQ(basic_error_of([] { prepared("G", std::string(80, 'A') + "X"); }), 0);
}

TEST_F(UsingTest, NumericFields) {
    check({
        {"D7.2", {12345}, " 123.45", "decimal insertion, right-justified"},
        {"D7.2", {-12345}, "-123.45", "the sign in the field's first position"},
        {"D7.2", {-1234567}, "*345.67", "the text overflows and the sign cannot be placed"},
        {"D7.2", {5}, "   0.05", "padding zeros up to one digit before the point"},
        {"D7.2", {-5}, "-  0.05", "D puts the sign at the field's start"},
        {"D7.2", {0}, "   0.00", "zero with decimals"},
        {"D5.0", {INT64_MIN}, "*5808", "the magnitude of the smallest value"},
        {"E6.0", {-42}, "   42-", "E: the sign behind"},
        {"E6.0", {42}, "   42 ", "E: a space behind"},
        {"F6.0", {-42}, "   -42", "F: the sign beside the digits"},
        {"F3.0", {-123}, "*23", "F: no room for the sign"},
        {"M6.0", {-42}, "-42   ", "M: left-justified, sign in front"},
        {"N6.0", {-42}, "42-   ", "N: left-justified, sign behind"},
        {"N6.2", {-5}, "0.05- ", "N with decimals"},
        {"K6", {8}, "    10", "K: octal"},
        {"K6", {-1}, "*77777", "K: the unsigned 32-bit value, overflowed"},
        {"D3.0", {1, 2, 3}, "  1  2  3", "one field, the mask restarting for every item"},
        {"L8*D6.0D6.0", {42, 42}, "****42    42", "fill for one field, then spaces again"},
        {"L8*M6.0", {42}, "42****", "M fills behind the digits"},
        {"L6$D7.2", {12345}, "$123.45", "the symbol character in front"},
        {"L12,D7.2D7.2", {12345, 12345}, " 123,45 123.45", "the decimal character, for one item"},
        {"'TOTAL'D6.0", {42}, "TOTAL    42", "a literal before the field"},
        {"'   ,   '-7XD7.0", {1234}, "  1,234", "the digits skip the literal comma"},
        {"'   ,   '-7XD7.0", {123456}, "123,456", "all digits around the comma"},
        {"'   ,   '-7XD7.0", {12}, "     12", "the comma is blanked left of the number"},
        {"'.....'T1L7.D5.0", {42}, "   42", "background characters take the text"},
        {"'.....'T1D5.0", {42}, "*....", "other characters are kept and the digits find no place"},
        {"OD5.0", {0}, "     ", "blank when zero"},
        {"OD5.0D5.0", {7, 0}, "    7    0", "blank when zero for one value, then zero prints"},
        {"d7.2", {12345}, " 123.45", "a lower-case mask"},
        {"'HI'", {5}, "HI", "a number with no field ever used prints nothing"},
    });
}

TEST_F(UsingTest, StringFieldsPositionsAndModes) {
    check({
        {"3A2", {"AB", "CD", "EF"}, "ABCDEF", "three two-character fields"},
        {"A3", {"ABCDE"}, "ABC", "A cuts"},
        {"A5'|'", {"AB"}, "AB   |", "A pads"},
        {"R5", {"AB"}, "   AB", "R right-justifies"},
        {"R3", {"ABCDE"}, "CDE", "R keeps the last characters"},
        {"S5'|'", {"AB"}, "AB|", "S: the characters, no padding"},
        {"A", {"XYZ"}, "X", "A alone is one character"},
        {"2('X'A1)", {"P", "Q"}, "XPXQ", "a repeated group"},
        {"'<'A1'>'", {"A", "B"}, "<A><B>", "the mask restarts, literals again"},
        {"L9A2", {3, "AB", "CD", "EF"}, "ABCDEF", "a dynamic count"},
        {"L9A1", {2, "A", "B", 1, "C"}, "ABC", "after a dynamic count the saved mask comes again"},
        {"T5'X'", {}, "    X", "T: an absolute position"},
        {"'ABC'T2'X'", {}, "AX", "only the first p characters are written"},
        {"'AB'T0'C'D3.0", {7}, "C  7", "T0 returns to the saved position"},
        {"10X'A'", {}, "          A", "kX moves right"},
        {"5X-2X'A'", {}, "   A", "-kX moves left"},
        {"L11T4'X'", {"ABCDEF"}, "ABCX", "L11: the string becomes the line"},
        {"A4", {std::string("A\0B", 3)}, "A B ", "a NUL of an item is stored as a space"},
        {"L8*5XA2", {"AB"}, "     AB", "kX after an option"},
        {"L8*2A2", {"AB", "CD"}, "ABCD", "a count after an option is still a count"},
    });
}

TEST_F(UsingTest, EndControls) {
    EXPECT_EQ(print("A5Z", {"AB"}), "AB   ") << "Z: no line end";
    uPRINT_outtty();
    uPRINT_string(reinterpret_cast<const uint8_t*>("C"), 1);
    uPRINT_end(false);
    EXPECT_EQ(sent(), "C\r\n") << "the next PRINT continues the line";
    EXPECT_EQ(print("OZ'A'", {}), "A") << "O directly before Z is Z alone";
    EXPECT_EQ(print(std::string("'A\0B'", 5), {}), "A") << "a NUL in the line cuts it and cancels the line end";
    EXPECT_EQ(print("D5.0", {}), "\r\n") << "nothing formatted: an empty line";
}

TEST_F(UsingTest, RelaxedAndSettings) {
    EXPECT_EQ(print("D5", {1}, true), "    1\r\n") << "relaxed: no decimal part needed";
    EXPECT_EQ(print("L6$D6.0D6.0", {1, 2}, true), "    $1    $2\r\n") << "relaxed: the symbol stays";
    // BBFSIGN: an F field's sign replaces an insertion character.
    setenv("BBFSIGN", "Y", 1);
    uPRTUSE_read_fsign();
    EXPECT_EQ(print("'   , '-5XF5.0", {-5}), "   -5\r\n");
    unsetenv("BBFSIGN");
    uPRTUSE_read_fsign();
    EXPECT_EQ(print("'   , '-5XF5.0", {-5}), "  -,5\r\n");
    // The fill-merge flag: fill characters are not significant, and an
    // insertion character left of the number becomes the fill character.
    EXPECT_EQ(print("L8*'   ,   '-7XD7.0", {12}), "***,*12\r\n");
    uSTMA_set_flag(7);
    EXPECT_EQ(print("L8*'   ,   '-7XD7.0", {12}), "*****12\r\n");
    uSTMA_clear_flag(7);
    setenv("BBGROUP", "'<'D3.0", 1);
    uPRTUSE_read_group();
    EXPECT_EQ(print("G'>'", {7}), "<  7>\r\n") << "a group from BBGROUP";
    unsetenv("BBGROUP");
    uPRTUSE_read_group();
}

TEST_F(UsingTest, Errors) {
    struct Case {
        std::string mask;
        std::vector<Item> items;
        int error;
        const char* why;
    } cases[] = {
        {"D5", {1}, ERR_35_BAD_FORMAT, "a numeric field without a decimal part"},
        {"A5", {1}, ERR_35_BAD_FORMAT, "a number into a string field"},
        {"D5.0", {"X"}, ERR_35_BAD_FORMAT, "a string into a numeric field"},
        {"L9A1", {"X"}, ERR_35_BAD_FORMAT, "a string as a dynamic count"},
        {"'ABC", {}, ERR_35_BAD_FORMAT, "a missing closing quote"},
        {"-1X", {}, ERR_35_BAD_FORMAT, "a position before the start"},
        {"T257", {}, ERR_35_BAD_FORMAT, "T past the line"},
        {"L5", {}, ERR_35_BAD_FORMAT, "an unknown option"},
        {"L6", {}, ERR_35_BAD_FORMAT, "an option without its character"},
        {"Q", {}, ERR_35_BAD_FORMAT, "an unknown mask character"},
        {"G", {}, ERR_35_BAD_FORMAT, "G without BBGROUP"},
        {"5A2", {}, 0, "a count is fine"},
        {"X5", {}, ERR_35_BAD_FORMAT, "a number that is neither count nor position"},
        {"3(A2", {}, ERR_35_BAD_FORMAT, "k(f) without its closing parenthesis"},
        {"257X", {}, ERR_60_TEXT_TOO_LONG, "a position past the line"},
        {"A300", {"X"}, ERR_60_TEXT_TOO_LONG, "a string field past the line"},
        {"D300.0", {1}, ERR_60_TEXT_TOO_LONG, "a numeric field wider than the line"},
        {"T251D7.0", {1}, ERR_60_TEXT_TOO_LONG, "a field that ends past the line"},
        {"T250D7.0", {1}, 0, "a field that ends at the last position"},
        {"T256'A'", {}, 0, "the last position of the line takes a character"},
        {"T256'AB'", {}, ERR_60_TEXT_TOO_LONG, "a literal past the line"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.mask, c.items), c.error) << c.mask << ": " << c.why;
    // After an error the next PRINT is plain again.
    EXPECT_EQ(error_of("A5", {1}), ERR_35_BAD_FORMAT);
    uPRINT_outtty();
    uPRINT_number(5);
    uPRINT_end(false);
    EXPECT_EQ(sent(), " 5 \r\n");
}
