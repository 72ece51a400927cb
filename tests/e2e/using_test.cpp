// PRINT USING, PACK and UNPACK from BASIC on a pseudo-terminal: one table of
// masks and values written to a file channel and compared byte for byte, and
// the same table on the terminal; the end controls on both; records packed in
// every format, written to a file and read back; the errors with their numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"
#include "test_files.h"

namespace {

using e2e::Kelm;
using e2e::read_file;

struct Row {
    std::string mask;   // as it stands between the quotes of the BASIC text
    std::string items;  // the item list in BASIC
    std::string line;   // the formatted line
    const char* why;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        {"D7.2", "12345", " 123.45", "decimal insertion"},
        {"D7.2", "-12345", "-123.45", "the sign at the field's start"},
        {"D7.2", "-1234567", "*345.67", "overflow marked, never widened"},
        {"E6.0", "-42", "   42-", "sign behind"},
        {"F6.0", "-42", "   -42", "sign beside the digits"},
        {"M6.0", "-42", "-42   ", "left-justified, sign in front"},
        {"N6.0", "-42", "42-   ", "left-justified, sign behind"},
        {"L8*D6.0D6.0", "42,42", "****42    42", "fill for one field"},
        {"L6$D7.2", "12345", "$123.45", "currency symbol"},
        {"L12,D7.2", "12345", " 123,45", "decimal character"},
        {"K6", "8", "    10", "octal"},
        {"'   ,   '-7XD7.0", "1234", "  1,234", "insertion comma"},
        {"'   ,   '-7XD7.0", "123456", "123,456", "digits around the comma"},
        {"'   ,   '-7XD7.0", "12", "     12", "the comma blanked left of the number"},
        {"'TOTAL'D6.0", "42", "TOTAL    42", "a literal"},
        {"OD5.0D5.0", "0,7", "         7", "blank when zero"},
        {"D3.0", "1,2,3", "  1  2  3", "the mask restarts for each item"},
        {"3A2", "\"AB\",\"CD\",\"EF\"", "ABCDEF", "a repeat count"},
        {"2('X'A1)", "\"P\",\"Q\"", "XPXQ", "a repeated group"},
        {"L9A2", "3,\"AB\",\"CD\",\"EF\"", "ABCDEF", "a dynamic count"},
        {"R6", "\"AB\"", "    AB", "right-justified string"},
        {"A3", "CHR$(65)", "A  ", "a record-function item"},
        {"10X'A'T3'B'", "", "  B", "positions: only the line up to p is written"},
        {"D7.2", "D", "  12.35", "a decimal variable: its value with its places"},
    };
    return r;
}

// The program that prints every row on channel 1 (a file) or the terminal.
std::vector<std::string> program(bool file) {
    std::vector<std::string> p = {"2 $NUMERIC ON D(1.2)", "4 D=12.345"};
    if (file) p.push_back("10 OPEN FILE(1,1)\"P1\"");
    int n = 100;
    for (const Row& r : rows()) {
        std::string line = std::to_string(n) + " PRINT " + (file ? "FILE(1) " : "") + "USING \"" + r.mask + "\"";
        if (!r.items.empty()) line += "," + r.items;
        p.push_back(line);
        n += 10;
    }
    if (file) p.push_back(std::to_string(n) + " CLOSE FILE(1)");
    return p;
}

}  // namespace

TEST(PrintUsing, TableOnAFileChannelByteForByte) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines(program(true));
    const std::string out = k.line("RUN");
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    std::string expected;
    for (const Row& r : rows()) expected += r.line + "\r\n";
    const std::string got = read_file(k.dir() + "/P1");
    EXPECT_EQ(got, expected);
    // Row by row, for a readable report.
    size_t at = 0;
    for (const Row& r : rows()) {
        EXPECT_EQ(got.substr(at, r.line.size() + 2), r.line + "\r\n") << r.mask << ": " << r.why;
        at += r.line.size() + 2;
    }
}

TEST(PrintUsing, TableOnTheTerminal) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines(program(false));
    const std::string out = k.line("RUN");
    std::string expected;
    for (const Row& r : rows()) expected += r.line + "\n";
    EXPECT_NE(out.find(expected), std::string::npos) << out;
}

TEST(PrintUsing, EndControls) {
    {
        Kelm k;
        ASSERT_TRUE(k.ready());
        k.lines({"10 OPEN FILE(1,1)\"P1\"", "20 PRINT FILE(1) USING \"A5Z\",\"AB\"", "30 PRINT FILE(1) USING \"'X'P\"",
                 "40 PRINT FILE(1) USING \"'Y'\"", "50 CLOSE FILE(1)", "60 PRINT USING \"A5Z\",\"AB\"",
                 "70 PRINT \"C\""});
        const std::string out = k.line("RUN");
        EXPECT_NE(out.find("AB   C\n"), std::string::npos) << "Z on the terminal: the next PRINT continues\n" << out;
        EXPECT_EQ(read_file(k.dir() + "/P1"), std::string("AB   \0X\fY\r\n", 11))
            << "Z on a file: a NUL byte; P: a form feed";
    }
    Kelm k(e2e::Env{{"BBUSI", "Y"}});
    ASSERT_TRUE(k.ready());
    k.lines({"10 OPEN FILE(1,1)\"P1\"", "20 PRINT FILE(1) USING \"A5Z\",\"AB\"", "30 CLOSE FILE(1)"});
    k.line("RUN");
    EXPECT_EQ(read_file(k.dir() + "/P1"), "AB   ") << "BBUSI=Y: no NUL byte";
}

TEST(PrintUsing, Errors) {
    e2e::run_cases_fresh(
        {
            {{"10 PRINT USING \"D5\",1", "RUN"}, "ERROR 35 - ", "a numeric field without decimals"},
            {{"10 PRINT USING \"A5\",1", "RUN"}, "ERROR 35 - ", "a number into a string field"},
            {{"10 PRINT USING \"'AB\"", "RUN"}, "ERROR 35 - ", "a missing quote"},
            {{"10 PRINT USING \"D300.0\",1", "RUN"}, "ERROR 60 - ", "a field wider than the line"},
            {{"10 ON ERR GOTO 100", "20 PRINT USING \"A5\",1", "30 END", "100 PRINT \"TRAPPED\";1", "RUN"},
             "TRAPPED 1 \n", "after an error, PRINT is plain again"},
        },
        {{}, true});
    e2e::run_cases_fresh({{{"10 PRINT USING \"D5\",1", "RUN"}, "    1\n", "relaxed under B32"}},
                         {{{"BBEXTENSION", "B32"}}, false});
}

TEST(Pack, EveryFormatWrittenAndReadBack) {
    Kelm k;
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({
        "10 DIM A$(27),S$(4),T$(3)",
        "20 A$=\"XXXXXXXXXXXXXXXXXXXXXXXXXXX\"",
        "30 PACK \"BCIJLPA4S3U0\",A$,255,258,-1,-2,2147483647,-3,\"AB\",\"WXYZ\",1",
        "40 OPEN FILE(1,1)\"P1\"",
        "50 WRITE FILE(1) A$",
        "60 CLOSE FILE(1)",
        "70 UNPACK \"BCIJLPA4S3U0\",A$,B,C,I,J,L,P,S$,T$,U",
        "80 PRINT B;C;I;J;L;P;S$;LEN(S$);T$;U",
    });
    const std::string out = k.line("RUN");
    EXPECT_NE(out.find(" 255  258 -1 -2  2147483647 -3 AB 2 WXY 1 \n"), std::string::npos) << out;
    // U0 set bit 0 of the byte behind the fields: X became Y.
    const std::string record("\xFF\x01\x02\xFF\xFF\xFE\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFD"
                             "AB\0\0WXYYX",
                             27);
    EXPECT_EQ(read_file(k.dir() + "/P1"), record) << "big-endian fields, NUL-padded strings, a bit";
}

TEST(Pack, Errors) {
    e2e::run_cases_fresh({
        {{"10 DIM A$(4)", "20 A$=\"XXXX\"", "30 PACK \"B\",A$,258", "RUN"}, "ERROR 16 - ", "258 in one byte"},
        {{"10 DIM A$(4)", "20 A$=\"XX\"", "30 PACK \"L\",A$,1", "RUN"}, "ERROR 36 - ", "past the record"},
        {{"10 DIM A$(4)", "20 A$=\"XX\"", "30 PACK \"@0B\",A$,1", "RUN"}, "ERROR 36 - ", "before the record"},
        {{"10 DIM A$(4)", "20 A$=\"XX\"", "30 PACK \"B\",A$,1,2", "RUN"}, "ERROR 15 - ", "the format ends"},
        {{"10 DIM A$(4)", "20 A$=\"XX\"", "30 PACK \"Q\",A$,1", "RUN"}, "ERROR 35 - ", "a bad format code"},
        {{"10 DIM A$(4)", "20 A$=\"XX\"", "30 PACK \"A2\",A$,1", "RUN"}, "ERROR 3 - ", "the wrong kind of item"},
        {{"10 DIM O$(4)", "20 P=-1", "30 EXTRACT O$,\"AB\",\",\",P", "RUN"}, "ERROR 34 - ", "a negative position"},
    });
}
