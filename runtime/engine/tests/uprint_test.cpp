// PRINT on the terminal through the screen manager: number and string items,
// separators, tab stops and TAB, the end of a statement, and the terminal's
// control codes turned into the shipped ANSI definition's sequences.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "print_fixture.h"
#include "channel.h"
#include "sm.h"
#include "tdf.h"
#include "uprint.h"

namespace {

// PRINT statements on a captured terminal (print_fixture.h).
class PrintTest : public TerminalPrintTest {};

}  // namespace

TEST_F(PrintTest, ItemsAndSeparators) {
    struct Case {
        std::function<void()> items;
        std::string expected;
        const char* why;
    } cases[] = {
        {[] { uPRINT_number(5); }, " 5 \r\n", "a number has a blank before and after"},
        {[] { uPRINT_number(-5); }, "-5 \r\n", "no blank before a minus sign"},
        {[] { str("AB"); }, "AB\r\n", "a string as it is"},
        {[] {
             str("X");
             uPRINT_semicolon();
             str("Y");
         },
         "XY\r\n", "';' keeps the line"},
        {[] {
             str("A");
             uPRINT_tab(10);
             str("B");
         },
         "A\x1b[6;11HB\r\n", "TAB moves the cursor to the column (on row 6, after the lines above)"},
        {[] {
             str("ABCDEF");
             uPRINT_tab(2);
             str("B");
         },
         "ABCDEFB\r\n", "TAB never moves left"},
        {[] {
             str("X");
             uPRINT_channel_char(0);
             str("Y");
         },
         "X", "a NUL drops the rest of the statement's terminal output"},
    };
    for (const auto& c : cases) EXPECT_EQ(print(c.items), c.expected) << c.why;
}

TEST_F(PrintTest, TabStops) {
    uPRINT_set_tab_width(10);
    EXPECT_EQ(print([] {
                  str("AB");
                  uPRINT_comma();
                  str("C");
              }),
              "AB        C\r\n")
        << "',' pads to the next multiple of the tab width";
    uPRINT_set_tab_width(0);
    EXPECT_EQ(print([] {
                  str("AB");
                  uPRINT_comma();
                  str("C");
              }),
              "ABC\r\n")
        << "without a tab width ',' writes nothing";
    // A statement ending in ';' leaves the line open for the next PRINT.
    EXPECT_EQ(print([] {
                  str("X");
                  uPRINT_semicolon();
              }),
              "X");
    EXPECT_EQ(print([] { str("Y"); }), "Y\r\n");
}

TEST_F(PrintTest, ControlCodesOfTheTerminal) {
    struct Case {
        std::vector<int> bytes;
        std::string expected;
        int column;   // the terminal column afterwards, 0 = not checked
        const char* why;
    } cases[] = {
        {{16, 4, 9}, "\x1b[10;5H", 5, "DLE column row: row 10, column 5"},
        {{30, 'F', 'P', '0', '1', '0', '5'}, "\x1b[6;2H", 2, "RS F P with four digits"},
        {{'A', 10}, "A\r\n", 1, "a line feed is a new line"},
        {{11}, "\x1b[K", 0, "erase to end of line"},
        {{30, 'F', 'F'}, "\x1b[J", 0, "RS F F erases to the end of the screen"},
    };
    for (const auto& c : cases) {
        sent();
        codes(c.bytes);
        std::string out = sent();
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.why << ": got " << testing::PrintToString(out);
        if (c.column) {
            EXPECT_EQ(uPRINT_terminal_column(), c.column) << c.why;
        }
    }
}

// With BBRAWOUT=Y the codes the terminal performs itself are passed to it as
// they are; RS F P still keeps the column, and a line feed is still a new line.
TEST_F(PrintTest, RawOutputPassesControlCodes) {
    ::setenv("BBRAWOUT", "Y", 1);
    uPRINT_read_settings();
    struct Case {
        std::vector<int> bytes;
        std::string expected;
        int column;   // the terminal column afterwards, 0 = not checked
        const char* why;
    } cases[] = {
        {{22, 'A', 2}, "\x16" "A\x02", 0, "reverse on and off passed raw"},
        {{7, 11, 12}, "\x07\x0b\x0c", 1, "bell, erase to end of line, clear screen raw; column 1"},
        {{30, 'F', 'P', '0', '1', '0', '5'}, "\x1e" "FP0105", 2, "RS F P and its digits raw; the column recorded"},
        {{30, 'D'}, "\x1e" "D", 0, "RS and another character: RS raw, the character as text"},
    };
    for (const auto& c : cases) {
        sent();
        codes(c.bytes);
        const std::string out = sent();
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.why << ": got " << testing::PrintToString(out);
        if (c.column) {
            EXPECT_EQ(uPRINT_terminal_column(), c.column) << c.why;
        }
    }
    ::unsetenv("BBRAWOUT");
    uPRINT_read_settings();
}
