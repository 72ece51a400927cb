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

#include "term_test_util.h"
#include "channel.h"
#include "sm.h"
#include "tdf.h"
#include "uprint.h"

namespace {

class PrintTest : public testing::Test {
protected:
    void SetUp() override {
        sm_init(4096, nullptr);
        cap_ = std::make_unique<termtest::StdoutCapture>();
        const char* src = std::getenv("KELM_SOURCE_DIR");
        std::string path = std::string(src ? src : ".") + "/share/ansi.tdf";
        tdf_reset();
        ASSERT_EQ(tdf_load(path.c_str()), 0);
        // Every character is sent, also over cells that already show it, so
        // that the bytes are the items' whole text.
        sm_set_flags(1);
        uPRINT_read_settings();
        uPRINT_set_tab_width(0);
        uPRINT_select(CHANNEL_TERMINAL, false);
        uPRINT_end(false);
        sent();
    }
    void TearDown() override { cap_.reset(); }
    // The bytes sent to the terminal since the last look.
    std::string sent() {
        sm_flush();
        return cap_->take();
    }
    // What a PRINT statement sent: its items, then its end.
    std::string print(const std::function<void()>& items, bool end = true) {
        uPRINT_outtty();
        items();
        if (end) uPRINT_end(false);
        return sent();
    }
    std::unique_ptr<termtest::StdoutCapture> cap_;
    static void str(const char* s) { uPRINT_string(reinterpret_cast<const uint8_t*>(s), static_cast<int32_t>(std::strlen(s))); }
    static void codes(const std::vector<int>& bytes) {
        for (int c : bytes) uPRINT_put_char(c);
    }
};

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
         "A         B\r\n", "TAB moves to the column"},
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
