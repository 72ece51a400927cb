// $WPEDIT on a pseudo-terminal: a program passes a parameter block (14
// big-endian entries) and a text, the test types as xterm sends, and the text,
// the result and the block's output entries the program gets back are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm_session.h"
#include "screen_model.h"

namespace {

// The lines that build P$ from the 14 entries, one entry per line.
std::vector<std::string> block_lines(const std::vector<int>& entries) {
    std::vector<std::string> l = {"10 P$=\"\""};
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t v = static_cast<uint32_t>(entries[i]);
        std::string line = std::to_string(11 + i) + " P$=P$";
        for (int s = 24; s >= 0; s -= 8) line += ",CHR$(" + std::to_string((v >> s) & 0xff) + ")";
        l.push_back(line);
    }
    return l;
}

struct EditRun {
    EditRun(const std::vector<int>& entries, const std::string& text, const std::string& keys) {
        if (!k.ready()) return;
        std::vector<std::string> program = {"5 DIM P$(56),T$(20)"};
        for (const std::string& l : block_lines(entries)) program.push_back(l);
        // NULs after the text: the variable's length covers what comes back.
        program.push_back("30 T$=\"" + text + "\"");
        program.push_back("31 FOR I=LEN(T$)+1 TO 20");
        program.push_back("32 T$=T$,CHR$(0)");
        program.push_back("33 NEXT I");
        program.push_back("35 PRINT @(-30),\"G\";\"O\"");
        program.push_back("40 $WPEDIT R,P$,T$");
        program.push_back("50 PRINT @(0,20),\"[\";R;ASC(P$(16,16));ASC(P$(44,44));ASC(P$(52,52));");
        program.push_back("55 FOR I=1 TO 15");
        program.push_back("56 PRINT ASC(T$(I,I));");
        program.push_back("57 NEXT I");
        program.push_back("60 PRINT \"]\"");
        program.push_back("70 PRINT \"D\";\"ONE\"");
        for (const std::string& line : program) {
            k.s().type_line(line);
            if (!k.s().wait_for("* ")) return;
        }
        k.s().type_line("RUN");
        if (!k.s().wait_for("GO")) return;
        k.s().settle(100, 2000);
        k.s().write(keys);
        k.s().settle(100, 2000);
        editing.feed(k.s().raw_output());
        k.s().write("\x1b[18~");   // F7: return the text
        ran = k.s().wait_for("DONE");
        const std::string t = k.s().screen_text();
        const size_t open = t.rfind('['), close = t.find(']', open);
        if (open != std::string::npos && close != std::string::npos) answer = t.substr(open, close - open + 1);
    }
    e2e::Kelm k;
    bool ran = false;
    std::string answer;
    e2e::AnsiScreen editing;   // the screen before the text is returned
};

TEST(Wpedit, AParagraphIsTypedWrappedAndReturned) {
    // Window columns 0-9, rows 10-12; cursor start past the end of the text.
    EditRun r({0, 0, 0, 0, 0, 9, 10, 12, 50, 0, 0, 4, 0, 0}, "aaaa bbbb", " cccc\x1b[D\x7f" "X");
    ASSERT_TRUE(r.ran) << r.k.s().screen_text();
    // " cccc" wraps at the blank (a soft end, CR); left, delete left, X: "cccc" -> "ccXc".
    EXPECT_EQ(r.answer, "[ 0  14  1  247  97  97  97  97  32  98  98  98  98  13  99  99  88  99  0 ]")
        << "result 0; entry 3 = 14 bytes, entry 10 = 1 (returned), entry 12 = 247; the text NUL-padded";
    EXPECT_EQ(r.editing.row(10), "aaaa bbbb");
    EXPECT_EQ(r.editing.row(11), "ccXc");
}

TEST(Wpedit, AShortBlockLeavesEverythingAsItWas) {
    EditRun r({0, 0, 0, 0, 0, 9, 10, 12, 0, 0, 0, 4, 0}, "abc", "");
    ASSERT_TRUE(r.ran) << r.k.s().screen_text();
    EXPECT_EQ(r.answer.substr(0, 29), "[ 66  0  0  0  97  98  99  0 ") << r.answer;
    EXPECT_EQ(r.editing.row(10), "") << "nothing drawn";
}

}  // namespace

namespace {

TEST(Wpedit, AWordWrappedWhileTypingLeavesNothingBehind) {
    // Typed into an empty text in a window of columns 0-9: the tenth column
    // wraps "bbbbb" to the next row; the row it left shows only "aaaa".
    EditRun r({0, 0, 0, 0, 0, 9, 10, 12, 0, 0, 0, 4, 0, 0}, "", "aaaa bbbbbc");
    ASSERT_TRUE(r.ran) << r.k.s().screen_text();
    EXPECT_EQ(r.editing.row(10), "aaaa") << "no typed character left behind";
    EXPECT_EQ(r.editing.row(11), "bbbbbc");
    EXPECT_EQ(r.answer.substr(0, 60), "[ 0  11  1  247  97  97  97  97  13  98  98  98  98  98  99 ") << r.answer;
}

}  // namespace
