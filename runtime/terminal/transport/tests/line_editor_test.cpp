// The console line editor: keys (as type-ahead, decoded through the shipped
// ANSI definition) and the text, cursor and ending they give; what reaches the
// screen is replayed on a small terminal model so that the visible line must
// agree with the text. Plain line mode, the remapped mode, the function-key
// prefix and the default text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sm.h"
#include "tdf.h"
#include "term.h"
#include "term_test_util.h"
#include "uconfig.h"
#include "uexcep.h"
#include "uinpnew.h"
#include "ukbd.h"
#include "untinput.h"
#include "untio.h"
#include "use.h"

namespace {

// A terminal of 80 columns that understands what the editor sends: printable
// bytes, CR, LF, BS and the ANSI cursor moves ESC [ A, C and D.
struct ScreenModel {
    std::vector<std::string> rows{std::string(80, ' ')};
    int row = 0, col = 0;   // 0-based
    void put(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1b && i + 2 < bytes.size() && bytes[i + 1] == '[') {
                const char f = bytes[i + 2];
                if (f == 'A' && row > 0) --row;
                if (f == 'C' && col < 79) ++col;
                if (f == 'D' && col > 0) --col;
                i += 2;
            } else if (c == '\r') {
                col = 0;
            } else if (c == '\n') {
                if (++row >= static_cast<int>(rows.size())) rows.emplace_back(80, ' ');
            } else if (c == '\b') {
                if (col > 0) --col;
            } else if (c >= ' ') {
                if (col >= 80) continue;   // the editor never writes past the last column
                rows[static_cast<size_t>(row)][static_cast<size_t>(col)] = static_cast<char>(c);
                ++col;
            }
        }
    }
    // The rows from the first, trailing blanks cut, joined.
    std::string text() const {
        std::string all;
        for (const std::string& r : rows) all += r;
        while (!all.empty() && all.back() == ' ') all.pop_back();
        return all;
    }
};

class LineEditor : public testing::Test {
protected:
    void SetUp() override {
        const char* src = std::getenv("KELM_SOURCE_DIR");
        const std::string path = std::string(src ? src : KELM_SOURCE_DIR_DEFAULT) + "/share/ansi.tdf";
        sm_init(4096, [](const void* b, int n) { return term_write_stdout(b, n); });
        tdf_reset();
        {
            termtest::StdoutCapture discard;
            ASSERT_EQ(tdf_load(path.c_str()), 0);
        }
        uINPNEW_init();
        uINPNEW_read_bbchar();
        saved_ = uCONFIG_settings();
        uEXCEP_clear_pending();
    }
    void TearDown() override {
        uCONFIG_settings() = saved_;
        uINPNEW_init();
        uKBD_reset_match();
        uIPCinit();
    }
    struct Edited {
        std::string text;
        int result;
        int end_key;
        std::string screen;   // the model's rows
        std::string raw;
    };
    // Types the keys into one line (they must end it) with the given preset.
    Edited edit(const std::string& keys, const std::string& preset = "", int cursor = -1, bool prefix = false,
                int capacity = INPNEW_LINE_MAX) {
        uIPCinit();
        uKBD_reset_match();
        uNT_push_input(keys.data(), static_cast<int>(keys.size()));
        char buf[INPNEW_LINE_MAX + 2] = {};
        preset.copy(buf, preset.size());
        termtest::StdoutCapture out;
        const int n = uSE_edit_line(buf, static_cast<int>(preset.size()), capacity, cursor, prefix);
        uNT_flush_terminal();
        Edited e{std::string(buf, static_cast<size_t>(n)), uSE_result_code(), uSE_end_key(), "", out.take()};
        ScreenModel m;
        m.put(e.raw);
        e.screen = m.text();
        return e;
    }
    StartupSettings saved_;
};

}  // namespace

TEST_F(LineEditor, ScreenEditingKeysAsXtermSendsThem) {
    const std::string left = "\x1b[D", right = "\x1b[C", home = "\x1b[H", end = "\x1b[F", del = "\x1b[3~",
                      ins = "\x1b[2~";
    struct Case {
        std::string keys;
        std::string text;
        const char* why;
    } cases[] = {
        {"ABC\r", "ABC", "typed and Return"},
        {"ABC\x08X\x01\r", "XBC", "Ctrl-H to the start, X replaces, Ctrl-A to the end"},
        {"ABC\x08\x05X\x01\r", "XABC", "Ctrl-E: insert mode"},
        {"ABC\x08\r", "", "Return keeps only what is before the cursor"},
        {"ABC" + home + ins + "X" + end + "\r", "XABC", "Home, Insert, End"},
        {"ABCD" + left + left + "X" + end + "\r", "ABXD", "arrows move, typing replaces"},
        {"ABCD" + left + left + del + end + "\r", "ABD", "Delete takes the character under the cursor"},
        {"ABCD" + del + "\r", "ABCD", "Delete at the end changes nothing"},
        {"ABCD\x7f\x7f\r", "AB", "Backspace (DEL) deletes left"},
        {"ABCD" + left + left + "\x7f" + end + "\r", "ACD", "deleting left in the middle closes the gap"},
        {"A" + right + "B\r", "A B", "cursor right at the end appends a blank"},
        {"hello world\x02\x02H\x01\r", "Hello world", "Ctrl-B word by word to the left"},
        {"ab cd\x08\x06X\x01\r", "ab Xd", "Ctrl-F to the start of the next word"},
        {"ABCD" + left + left + "\x0b\r", "AB", "Ctrl-K erases to the end"},
        {"ABC\x15Z\r", "Z", "Ctrl-U clears the line"},
        {"A\x0f\x07" "B\r", "AB", "other control characters are not typed"},
    };
    for (const Case& c : cases) {
        const Edited e = edit(c.keys);
        EXPECT_EQ(e.text, c.text) << c.why;
        EXPECT_EQ(e.screen, c.text) << c.why << ": the visible line agrees";
        EXPECT_EQ(e.result, SE_TERMINATOR2) << c.why << ": Return is terminator 2";
    }
    uEXCEP_clear_pending();
}

TEST_F(LineEditor, LongLineWrapsAndEditsAcrossRows) {
    const std::string first(100, 'a');
    const Edited e = edit(first + "\x08X\x01" + "Z\r");
    EXPECT_EQ(e.text, "X" + std::string(99, 'a') + "Z");
    EXPECT_EQ(e.screen, e.text) << "over two rows of 80";
    const Edited back = edit(std::string(81, 'b') + "\x1b[D\x1b[D" + "Y\x01\r");
    EXPECT_EQ(back.text, std::string(79, 'b') + "Yb");
    EXPECT_EQ(back.screen, back.text) << "moving left from column 1 goes to the end of the row above";
    const Edited cut = edit(std::string(300, 'c') + "\r");
    EXPECT_EQ(cut.text, std::string(256, 'c')) << "nothing beyond the capacity";
}

TEST_F(LineEditor, TerminatorsAndEndings) {
    Edited e = edit("AB\n");
    EXPECT_EQ(e.text, "AB");
    EXPECT_EQ(e.result, SE_TERMINATOR1) << "line feed is terminator 1";

    InputSettings& s = uINPNEW_settings();
    s.terminator_set['#' >> 3] = static_cast<uint8_t>(1 << ('#' & 7));
    e = edit("AB#");
    EXPECT_EQ(e.text, "AB");
    EXPECT_EQ(e.end_key, '#') << "a key of the terminator set ends the line and is kept";
    s.terminator_set['#' >> 3] = 0;

    s.keep_case = false;
    EXPECT_EQ(edit("abc\r").text, "ABC") << "keep-case off upper-cases";
    s.keep_case = true;

    s.terminator1 = s.terminator2 = 255;
    e = edit("qz");
    EXPECT_EQ(e.text, "q") << "single-key input";
    EXPECT_EQ(e.raw.find('q'), std::string::npos) << "without echo";
    uINPNEW_reset_limits();

    s.echo_off = true;
    e = edit("secret\r");
    EXPECT_EQ(e.text, "secret");
    EXPECT_EQ(e.raw.find("secret"), std::string::npos) << "echo off";
    s.echo_off = false;

    s.auto_end = true;
    s.field = 3;
    e = edit("abcdef\r", "", -1, false, 3);
    EXPECT_EQ(e.text, "abc") << "auto-end: the line ends when the field is full";
    uINPNEW_reset_limits();
    uIPCinit();
}

TEST_F(LineEditor, DefaultTextIsOverwrittenOrEditedAtItsCursor) {
    Edited e = edit("N\r", "OLD");
    EXPECT_EQ(e.text, "N") << "typing overwrites from the start; Return cuts the rest";
    e = edit("\x01X\r", "OLD");
    EXPECT_EQ(e.text, "OLDX");
    e = edit("X\x01\r", "OLD", 3);
    EXPECT_EQ(e.text, "OLDX") << "the cursor starts at the preset column";
    EXPECT_EQ(e.screen, "OLDX");
}

TEST_F(LineEditor, PlainLineModeAndTheRemappedMode) {
    uCONFIG_settings().sedit = false;
    Edited e = edit("AB\x18" "CD\r");
    EXPECT_EQ(e.text, "CD") << "the clear-line key starts the line again";
    EXPECT_NE(e.raw.find("AB\\\r\n"), std::string::npos) << "shown as a backslash and a new line: " << termtest::hex(e.raw);
    e = edit("ABC\x7f\r");
    EXPECT_EQ(e.text, "AB") << "the erase key deletes left";
    e = edit("A\x08" "B\r");
    EXPECT_EQ(e.text, "A\bB") << "a back-space is a character in plain mode";
    e = edit("AB\x1b[DC\r");
    EXPECT_EQ(e.text, "ABC") << "no cursor keys in plain mode";

    uCONFIG_settings().sedit = true;
    uCONFIG_settings().ttype = 1;
    e = edit("ABC\x08" "D\r");
    EXPECT_EQ(e.text, "ABD") << "mode 1: back-space deletes left";
    e = edit("ABC\x7f" "Z\r");
    EXPECT_EQ(e.text, "Z") << "mode 1: DEL clears the line";
}

TEST_F(LineEditor, FunctionKeyPrefixAndItsNumbers) {
    struct Case {
        std::string keys;
        int number;
        const char* why;
    } cases[] = {
        {"\x1bOP", 1, "F1 of the definition: prefix and q"},
        {"\x1b[24~", 12, "F12"},
        {"\x1e ", 60, "blank"},
        {"\x1e!", 46, "! to . are 46 to 59"},
        {"\x1e" "0", 45, "the digit 0"},
        {"\x1e" "1", 31, "1 to > are 31 to 44"},
        {"\x1e`", 30, "back-quote"},
        {"\x1e" "a", 16, "a to n are 16 to 29"},
        {"\x1ep", 15, "p"},
        {"\x1e~", 14, "~"},
        {"\x1eo", -1, "o is no function key"},
        {"AB\r", 0, "a line without the prefix"},
    };
    for (const Case& c : cases) {
        uIPCinit();
        uKBD_reset_match();
        uNT_push_input(c.keys.data(), static_cast<int>(c.keys.size()));
        termtest::StdoutCapture out;
        EXPECT_EQ(uINPNEW_function_key_line(), c.number) << c.why;
    }
}

namespace {
std::string inner_text;
void inner_line() {
    char buf[INPNEW_LINE_MAX + 2] = {};
    uSE_set_keep_line(true);
    inner_text.assign(buf, static_cast<size_t>(uSE_edit_line(buf, 0, 5, -1, false)));
}
}  // namespace

TEST_F(LineEditor, ALineReadWhileAnotherIsTypedLeavesThatOneAsItWas) {
    // The help key (200 here) reads a line of its own in the middle of the outer one.
    const unsigned char help[] = {0x1b, '[', '2', '8', '~'}, code[] = {200};
    uKBD_add_sequence(help, sizeof help, code, sizeof code);
    uKBD_build_lead_bytes();
    uKBD_set_help_handler(inner_line);
    inner_text.clear();
    // Outer: ABD, left, insert on; inner: at most 5 characters; outer again: C
    // inserted before D, Ctrl-A to the end so that Return keeps it all.
    const Edited e = edit("ABD\x1b[D\x05\x1b[28~" "vwxyz12\r" "C\x01\r");
    uKBD_set_help_handler(nullptr);
    EXPECT_EQ(inner_text, "vwxyz");
    EXPECT_EQ(e.text, "ABCD") << "the outer text, cursor and insert mode came back";
    EXPECT_EQ(e.end_key, '\r');
}
