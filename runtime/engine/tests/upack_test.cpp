// PACK, UNPACK and EXTRACT in typed programs: the big-endian bytes of every
// integer code and the values read back, strings, bits, positions and zero
// fill, array walks, the relaxed BBPACKERR mode, the errors, and the rule that
// nothing is written before the record or past it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basic_errors.h"
#include "typed_line_fixture.h"
#include "variable_support.h"
#include "term_test_util.h"
#include "uconfig.h"

namespace {

// A program's own lines behind a set-up, the error it ends with, A$'s bytes
// after it, why; relaxed runs it with BBPACKERR=Y.
struct Case {
    std::vector<std::string> lines;
    int error;
    const char* hex;
    const char* why;
    bool relaxed = false;
};

class PackTest : public TypedLineTest {
protected:
    static NumericValue num(const char* name) { return numeric_variable(name); }
    static std::string str(const char* name) { return string_variable(name); }
    // The program's A$ as hex bytes.
    static std::string bytes(const char* name = "A$") { return termtest::hex(str(name)); }
    // The set-up lines and then the lines of a case, run: the error raised.
    int run_after(std::vector<std::string> set_up, const std::vector<std::string>& lines) {
        set_up.insert(set_up.end(), lines.begin(), lines.end());
        return run(set_up);
    }
    void check(const std::vector<std::string>& set_up, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            uCONFIG_settings().pack_err = c.relaxed;
            EXPECT_EQ(run_after(set_up, c.lines), c.error) << c.why;
            EXPECT_EQ(bytes(), c.hex) << c.why;
        }
        uCONFIG_settings().pack_err = false;
    }
};

}  // namespace

TEST_F(PackTest, EveryIntegerCodeBigEndianAndBack) {
    struct Case {
        const char* code;
        const char* value;
        NumericValue back;
        const char* hex;
    } cases[] = {
        {"B", "255", 255, "FF"},
        {"C", "258", 258, "01 02"},
        {"D", "66051", 66051, "01 02 03"},
        {"E", "4294967295", 4294967295, "FF FF FF FF"},
        {"F", "1099511627775", 1099511627775, "FF FF FF FF FF"},
        {"G", "281474976710656-1", 281474976710655, "FF FF FF FF FF FF"},
        {"H", "72057594037927935", 72057594037927935, "FF FF FF FF FF FF FF"},
        {"I", "-1", -1, "FF"},
        {"I", "-128", -128, "80"},
        {"J", "-2", -2, "FF FE"},
        {"K", "-8388608", -8388608, "80 00 00"},
        {"L", "2147483647", 2147483647, "7F FF FF FF"},
        {"M", "-549755813888", -549755813888, "80 00 00 00 00"},
        {"N", "140737488355327", 140737488355327, "7F FF FF FF FF FF"},
        {"O", "-36028797018963968", -36028797018963968, "80 00 00 00 00 00 00"},
        {"P", "-9223372036854775807", -9223372036854775807, "80 00 00 00 00 00 00 01"},
        {"P", "258", 258, "00 00 00 00 00 00 01 02"},
    };
    for (const auto& c : cases) {
        const std::string pack = std::string("30 PACK \"") + c.code + "\",A$," + c.value;
        const std::string unpack = std::string("40 UNPACK \"") + c.code + "\",A$,X";
        ASSERT_EQ(run({"10 DIM A$(8)", "20 A$=\"\"", "25 PACK \"ZB\",A$,0", pack, unpack, "50 Y=LEN(A$)"}), 0) << pack;
        EXPECT_EQ(bytes().substr(0, std::string(c.hex).size()), c.hex) << pack;
        EXPECT_EQ(num("X"), c.back) << unpack;
    }
}

TEST_F(PackTest, NumbersThatDoNotFit) {
    check({"10 DIM A$(4)", "20 A$=\"XXXX\""}, {
        {{"30 PACK \"C\",A$,258"}, 0, "01 02 58 58", "258 in two bytes"},
        {{"30 PACK \"B\",A$,258"}, ERR_16_NUMERIC_OVERFLOW, "58 58 58 58", "258 in one unsigned byte"},
        {{"30 PACK \"B\",A$,-1"}, ERR_16_NUMERIC_OVERFLOW, "58 58 58 58", "a negative value in an unsigned code"},
        {{"30 PACK \"I\",A$,128"}, ERR_16_NUMERIC_OVERFLOW, "58 58 58 58", "128 in one signed byte"},
        {{"30 PACK \"I\",A$,-129"}, ERR_16_NUMERIC_OVERFLOW, "58 58 58 58", "-129 in one signed byte"},
        {{"30 PACK \"I\",A$,-1"}, 0, "FF 58 58 58", "-1 in one signed byte"},
        {{"30 PACK \"BB\",A$,1,2,3"}, ERR_15_NO_MORE_DATA, "01 02 58 58", "the format ends before the items"},
    });
    uCONFIG_settings().pack_err = true;
    ASSERT_EQ(run({"10 DIM A$(4)", "20 A$=\"XXXX\"", "30 PACK \"B\",A$,258", "40 UNPACK \"B\",A$,Z"}), 0);
    EXPECT_EQ(num("Z"), 2) << "BBPACKERR keeps the last byte";
}

TEST_F(PackTest, UnpackSignedAndUnsigned) {
    ASSERT_EQ(run({"10 DIM A$(2)", "20 A$=CHR$(255),CHR$(255)", "30 UNPACK \"J\",A$,X", "40 UNPACK \"C\",A$,Y",
                   "50 UNPACK \"BI\",A$,P,Q"}),
              0);
    EXPECT_EQ(num("X"), -1);
    EXPECT_EQ(num("Y"), 65535);
    EXPECT_EQ(num("P"), 255);
    EXPECT_EQ(num("Q"), -1);
}

TEST_F(PackTest, StringsBitsPositions) {
    check({"10 DIM A$(10)", "20 A$=\"XXXXXXX\""}, {
        {{"30 PACK \"A5\",A$,\"AB\""}, 0, "41 42 00 00 00 58 58", "A pads with NUL"},
        {{"30 PACK \"S2A3\",A$,\"ABCD\",\"Q\""}, 0, "41 42 51 00 00 58 58", "S cuts to its count"},
        {{"30 PACK \"@3U0\",A$,1"}, 0, "58 58 59 58 58 58 58", "bit 0 of the third byte"},
        {{"30 PACK \"U3U4\",A$,0,0"}, 0, "40 58 58 58 58 58 58", "bits cleared, the position stays"},
        {{"30 PACK \"+2B @7B\",A$,1,2"}, 0, "58 58 01 58 58 58 02", "skip and absolute position, spaces ignored"},
        {{"30 PACK \"Z3B\",A$,7"}, 0, "07 00 00", "Z with a count zeroes and sets the length"},
        {{"30 PACK \"ZB\",A$,7"}, 0, "07 00 00 00 00 00 00 00 00 00", "Z alone zeroes the whole record"},
        {{"30 PACK \"ZB\",A$(3,4),1"}, 0, "58 58 01 00 58 58 58", "a zeroed substring keeps the longer length"},
        {{"30 PACK \"B\",A$(3),1"}, 0, "58 58 01 58 58 58 58", "a record that starts at a position"},
    });
    ASSERT_EQ(run({"10 DIM A$(10),B$(10),C$(10)", "20 A$=\"XXXXXXX\"", "30 PACK \"A5\",A$,\"AB\"",
                   "40 UNPACK \"A5\",A$,B$", "50 UNPACK \"S5\",A$,C$", "60 UNPACK \"@1U0 @2U0\",A$,P,Q",
                   "70 UNPACK \"BBBBB\",A$,R,S,T,U,V"}),
              0);
    EXPECT_EQ(str("B$"), "AB") << "A stops at the first NUL";
    EXPECT_EQ(bytes("C$"), "41 42 00 00 00") << "S takes its count";
    EXPECT_EQ(num("P"), 1) << "bit 0 of A";
    EXPECT_EQ(num("Q"), 0) << "bit 0 of B";
    EXPECT_EQ(num("R") * 100 + num("S"), 6566);
    EXPECT_EQ(num("T") + num("U") + num("V"), 0);
}

TEST_F(PackTest, NothingOutsideTheRecord) {
    check({"10 DIM A$(4),B$(4)", "20 A$=\"XX\""}, {
        {{"30 PACK \"L\",A$,1"}, ERR_36_STRING_TOO_SHORT, "58 58", "four bytes into two"},
        {{"30 PACK \"A3\",A$,\"Q\""}, ERR_36_STRING_TOO_SHORT, "58 58", "a string field past the end"},
        {{"30 PACK \"@3B\",A$,1"}, ERR_36_STRING_TOO_SHORT, "58 58", "@ past the end"},
        {{"30 PACK \"@0B\",A$,1"}, ERR_36_STRING_TOO_SHORT, "58 58", "@0 lies before the record"},
        {{"30 PACK \"@0B\",A$,1"}, ERR_36_STRING_TOO_SHORT, "58 58", "before the record in every mode", true},
        {{"30 PACK \"+2B\",A$,1"}, ERR_36_STRING_TOO_SHORT, "58 58", "skipped past the end"},
        {{"30 PACK \"+2B\",A$,1"}, 0, "58 58", "BBPACKERR: nothing written past the end", true},
        {{"30 PACK \"L\",A$,16909060"}, 0, "01 02", "BBPACKERR: the write cut to the room", true},
        {{"30 PACK \"A5\",A$,\"ABCDE\""}, 0, "41 42", "BBPACKERR: the string cut to the room", true},
        {{"30 PACK \"U9\",A$,1"}, ERR_35_BAD_FORMAT, "58 58", "a bit number past 7"},
        {{"30 PACK \"@3U0\",A$,1"}, 0, "58 58", "BBPACKERR: a bit past the end is ignored", true},
        {{"30 PACK \"L\",A$(1,1),1"}, 0, "00 58", "a substring bounds the write", true},
        {{"30 PACK \"C\",A$(2,2),1"}, ERR_36_STRING_TOO_SHORT, "58 58", "nothing past a substring"},
        {{"25 A$=\"\"", "30 PACK \"B\",A$,1"}, ERR_36_STRING_TOO_SHORT, "", "a record with no length", true},
        {{"30 PACK \"Q\",A$,1"}, ERR_35_BAD_FORMAT, "58 58", "a bad format character"},
        {{"30 PACK \"A2\",A$,1"}, ERR_3_WRONG_TYPE, "58 58", "a number for a string code"},
        {{"30 PACK \"B\",A$,\"X\""}, ERR_3_WRONG_TYPE, "58 58", "a string for a numeric code"},
        {{"30 PACK \"B\",A$,\"X\""}, ERR_35_BAD_FORMAT, "58 58", "BBPACKERR: the wrong kind is 35", true},
        {{"30 UNPACK \"L\",A$,X"}, ERR_36_STRING_TOO_SHORT, "58 58", "reading past the end"},
        {{"30 UNPACK \"B\",A$,B$"}, ERR_35_BAD_FORMAT, "58 58", "UNPACK of the wrong kind"},
        {{"30 UNPACK \"@5B\",A$,X"}, ERR_36_STRING_TOO_SHORT, "58 58", "UNPACK @ past the end"},
    });
    uCONFIG_settings().pack_err = true;
    ASSERT_EQ(run({"10 DIM A$(4)", "20 A$=CHR$(1),CHR$(2)", "30 UNPACK \"L\",A$,X", "40 UNPACK \"+1A4\",A$,A$"}), 0);
    EXPECT_EQ(num("X"), 0x01020000) << "BBPACKERR: bytes past the end read as 0";
    EXPECT_EQ(bytes(), "02") << "a string read stops at the end of the record";
}

TEST_F(PackTest, ArrayWalks) {
    const std::vector<Case> cases = {
        {{"30 PACK \"B*4\",A$,N"}, 0, "01 02 03 04 58 58", "a variable stands for its elements"},
        {{"30 PACK \"B*2 C\",A$,N(2),N(1)"}, 0, "03 04 00 02 58 58", "from an element on"},
        {{"30 PACK \"B*3\",A$,T(0,1)"}, 0, "02 03 04 58 58 58", "two subscripts, in storage order"},
        {{"30 PACK \"B*5\",A$,N"}, ERR_31_OUT_OF_RANGE, "01 02 03 04 58 58", "walking past the last element"},
        {{"30 PACK \"B\",A$,N(4)"}, ERR_31_OUT_OF_RANGE, "58 58 58 58 58 58", "a subscript past the bound"},
        {{"30 PACK \"B\",A$,T(0,2)"}, ERR_31_OUT_OF_RANGE, "58 58 58 58 58 58", "a second subscript past its bound"},
        {{"30 PACK \"B*2\",A$,7"}, 0, "07 07 58 58 58 58", "an expression with a count packs its value each time"},
    };
    const std::vector<std::string> set_up = {"10 DIM A$(6),N(3),T(1,1)", "20 A$=\"XXXXXX\"",
                                             "21 N(0)=1", "22 N(1)=2", "23 N(2)=3", "24 N(3)=4",
                                             "25 T(0,0)=1", "26 T(0,1)=2", "27 T(1,0)=3", "28 T(1,1)=4"};
    check(set_up, cases);
    ASSERT_EQ(run({"10 DIM A$(4)", "20 A$=CHR$(9),CHR$(8),CHR$(7),CHR$(6)", "30 UNPACK \"B*3B\",A$,M(1),K(2,3)",
                   "40 X=M(1)*100+M(2)*10+M(3)", "50 Y=K(2,3)"}),
              0);
    EXPECT_EQ(num("X"), 987) << "an undimensioned array takes (10) on first use";
    EXPECT_EQ(num("Y"), 6) << "and (10,10) with two subscripts";
    EXPECT_EQ(run({"10 DIM A$(1)", "20 A$=\"X\"", "30 UNPACK \"B\",A$,W(11)"}), ERR_31_OUT_OF_RANGE)
        << "a subscript past 10 of the implicit DIM";
}

TEST_F(PackTest, Extract) {
    ASSERT_EQ(run({"10 DIM O$(10)", "20 P=0", "30 EXTRACT O$,\"  ONE,TWO\",\",\",P"}), 0);
    EXPECT_EQ(str("O$"), "ONE");
    EXPECT_EQ(num("P"), 6) << "one past the delimiter";
    // Word after word until the text ends.
    ASSERT_EQ(run({"10 DIM O$(10),W$(40)", "20 P=0", "30 EXTRACT O$,\"AB  CD;EF\",\";\",P", "40 IF P<0 THEN END",
                   "50 W$=W$,O$,\"/\"", "55 Q=P", "60 GOTO 30"}),
              0);
    EXPECT_EQ(str("W$"), "AB/CD/EF/") << "spaces and delimiters both end a word";
    EXPECT_EQ(str("O$"), "") << "no word left: an empty result";
    EXPECT_EQ(num("Q"), 9) << "the end of the text";
    ASSERT_EQ(run({"10 DIM O$(2)", "20 P=0", "30 EXTRACT O$,\"ABCDE,F\",\",\",P"}), 0);
    EXPECT_EQ(str("O$"), "AB") << "the output holds what fits";
    EXPECT_EQ(num("P"), 3) << "and the position is one past where the copy stopped";
    EXPECT_EQ(run({"10 DIM O$(2)", "20 P=-1", "30 EXTRACT O$,\"AB\",\",\",P"}), ERR_34_ARGUMENT_RANGE);
}
