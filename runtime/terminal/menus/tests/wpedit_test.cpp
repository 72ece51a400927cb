// The word-wrapping editor driven by a table of texts and keys through a fake
// terminal (a character grid and a key queue): loading and wrapping, typing in
// insert and typeover mode, new lines, deleting, cursor keys, the endings and
// what each returns, bad parameter blocks, and the block's byte order.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "wpedit.h"

namespace {

struct Fake {
    std::deque<int> keys;
    std::vector<std::string> grid = std::vector<std::string>(25, std::string(80, '.'));
    int row = 0, column = 0, bells = 0, reads = 0;
    std::vector<std::string> at_first_key;   // the screen when the first key was read
};
Fake f;

int fake_read() {
    if (f.reads++ == 0) f.at_first_key = f.grid;
    if (f.keys.empty()) return 413;   // nothing more typed: leave without the text
    const int k = f.keys.front();
    f.keys.pop_front();
    return k;
}
void fake_put(int c) {
    if (c == 7) {
        ++f.bells;
        return;
    }
    if (f.row < 25 && f.column < 80) f.grid[static_cast<size_t>(f.row)][static_cast<size_t>(f.column)] = static_cast<char>(c);
    ++f.column;
}
void fake_string(const std::string& s) {
    for (unsigned char c : s) fake_put(c);
}
void fake_goto(int r, int c) {
    f.row = r;
    f.column = c;
}
void fake_flush() {}

struct Edit {
    std::string text;          // what the variable holds (NUL-padded to the capacity)
    int result = 0;
    int32_t entries[WPEDIT_ENTRIES] = {};
};

// Window columns 0-9 (width 10), rows 0-4 unless changed.
Edit edit(const std::string& text, int32_t capacity, std::vector<int> keys, int start = 0, int exit_key = 0,
          void (*adjust)(int32_t*) = nullptr) {
    f = Fake{};
    f.keys.assign(keys.begin(), keys.end());
    Edit e;
    e.text = text;
    e.text.resize(static_cast<size_t>(capacity), '\0');
    e.entries[WP_LEFT] = 0;
    e.entries[WP_RIGHT] = 9;
    e.entries[WP_TOP] = 0;
    e.entries[WP_BOTTOM] = 4;
    e.entries[WP_START] = start;
    e.entries[WP_TAB] = 4;
    if (adjust) adjust(e.entries);
    const WpeditIo io{fake_read, fake_put, fake_string, fake_goto, fake_flush, exit_key};
    e.result = wpedit_run(e.entries, e.text.data(), capacity, io);
    return e;
}

std::vector<int> typed(const std::string& s) { return std::vector<int>(s.begin(), s.end()); }
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::string padded(const std::string& s, size_t n) {
    std::string out = s;
    out.resize(n, '\0');
    return out;
}

struct ReturnCase {
    std::string text;
    std::vector<int> keys;   // 419 is added
    int start;
    std::string expected;
    const char* why;
};

TEST(Wpedit, EditsComeBackWithSoftAndHardLineEnds) {
    wpedit_set_insert_mode(true);
    const std::vector<ReturnCase> cases = {
        {"abc", {}, 0, "abc", "unchanged: the same bytes"},
        {"aaaa bbbb cccc", {}, 0, "aaaa bbbb\rcccc", "a paragraph wider than the window wraps at its last blank"},
        {"", typed("abcdefghijkl"), 0, "abcdefghi\rjkl", "typing past the width cuts the word with CR"},
        {"", typed("hello world"), 0, "hello\rworld", "typing past the width wraps at the blank"},
        {"ac", typed("b"), 2, "abc", "insert before the cursor"},
        {"abcd", {10}, 3, "ab\ncd", "a new line splits the line with LF"},
        {"abc", {127}, 4, "ab", "a start past the end: the cursor at the end; delete left"},
        {"ab\ncd", {127}, 4, "abcd", "delete left at the start of a line joins it to the one above"},
        {"abc", {392}, 1, "bc", "delete at the cursor"},
        {"ab\ncd", {392}, 3, "abcd", "delete at a hard line end joins the next line"},
        {"abc\ndef", std::vector<int>{26, 24} + typed("X"), 1, "abc\ndXef", "down and right, then type"},
        {"abc\ndef", std::vector<int>{26, 23, 25} + typed("X"), 3, "aXbc\ndef", "down, up and left"},
        {"abcdefghijklmnop", {}, 0, "abcdefghi\njklmnop", "a word longer than the line is cut with LF on load"},
        {"abc def", std::vector<int>{324} + typed("X"), 1, "abc Xdef", "word right: over the word and the blank"},
        {"abc def", std::vector<int>{325} + typed("X"), 8, "abc Xdef", "word left from the end: the word's start"},
        {"abc def", {388}, 1, "def", "delete word: the word under the cursor and the blank after it"},
        {"abc def", {308, 127}, 8, "abc ", "prefix key then delete left: delete the word to the left"},
        {"abc def", {308, 392}, 1, "def", "prefix key then delete: delete to the next word"},
        {"abcdef", {11}, 3, "ab", "delete to the end of the line"},
        {"ab\ncd\nef", {11}, 4, "ab\n\nef", "delete to the end of a line keeps its LF"},
        {"ab\ncd\nef", {12}, 5, "ab\nc", "delete to the end of the text"},
        {"abc", std::vector<int>{308, 25} + typed("X"), 4, "Xabc", "prefix key, left: the start of the line"},
        {"abc", std::vector<int>{308, 24} + typed("X"), 1, "abcX", "prefix key, right: the end of the line"},
        {"ab\ncd\nef", std::vector<int>{308, 308, 26} + typed("X"), 1, "ab\ncd\nXef", "twice the prefix, down: the end of the text"},
        {"ab\ncd\nef", std::vector<int>{26, 26, 308, 23} + typed("X"), 1, "Xab\ncd\nef", "prefix key, up: the top of the window"},
        {"a\nb\nc\nd\ne\nf\ng", std::vector<int>{26, 26, 26, 26, 26, 26} + typed("X"), 1, "a\nb\nc\nd\ne\nf\nXg",
         "down past the bottom row: the window moves"},
    };
    for (const ReturnCase& c : cases) {
        const Edit e = edit(c.text, 40, c.keys + std::vector<int>{419}, c.start);
        EXPECT_EQ(e.result, 0) << c.why;
        EXPECT_EQ(e.text, padded(c.expected, 40)) << c.why;
        EXPECT_EQ(e.entries[WP_LENGTH], static_cast<int32_t>(c.expected.size())) << c.why;
        EXPECT_EQ(e.entries[WP_RETURNED], 1) << c.why;
        EXPECT_EQ(e.entries[WP_ENDING], 247) << c.why;
    }
}

TEST(Wpedit, EndingsSayWhetherTheTextCameBack) {
    struct Case {
        std::vector<int> keys;
        int exit_key;
        int returned, ending;
        bool text_back;
        const char* why;
    };
    const std::vector<Case> cases = {
        {typed("x") + std::vector<int>{413}, 0, 2, 241, false, "key 413: not returned"},
        {typed("x") + std::vector<int>{27}, 27, 2, 27, false, "the terminal definition's exit key"},
        {typed("x") + std::vector<int>{0}, 0, 2, 0, false, "no exit key defined: a key read as 0 ends the edit"},
    };
    for (const Case& c : cases) {
        const Edit e = edit("abc", 20, c.keys, 0, c.exit_key);
        EXPECT_EQ(e.entries[WP_RETURNED], c.returned) << c.why;
        EXPECT_EQ(e.entries[WP_ENDING], c.ending) << c.why;
        EXPECT_EQ(e.text, padded("abc", 20)) << c.why << ": the variable untouched";
    }
    const Edit one_row = edit("abc", 20, typed("d") + std::vector<int>{10}, 4, 0, [](int32_t* p) { p[WP_BOTTOM] = 0; });
    EXPECT_EQ(one_row.entries[WP_ENDING], 10) << "a window of one row: Enter returns the text";
    EXPECT_EQ(one_row.text, padded("abcd", 20));
}

TEST(Wpedit, CapacityLimitsTypingAndWhatIsReturned) {
    wpedit_set_insert_mode(true);
    const Edit full = edit("abc", 5, typed("defg") + std::vector<int>{419}, 4);
    EXPECT_EQ(full.text, "abcde");
    EXPECT_EQ(f.bells, 2) << "typing at the maximum length rings the bell";
    const Edit none = edit("", 0, typed("xyz") + std::vector<int>{419});
    EXPECT_EQ(none.entries[WP_LENGTH], 3) << "capacity 0: the text may grow, nothing is copied, the length tells";
    EXPECT_EQ(none.entries[WP_RETURNED], 1);
}

TEST(Wpedit, TypeoverReplacesAndStaysOnForTheNextCall) {
    wpedit_set_insert_mode(true);
    const Edit e = edit("abc", 20, std::vector<int>{344} + typed("XY") + std::vector<int>{419}, 1);
    EXPECT_EQ(e.text, padded("XYc", 20));
    EXPECT_FALSE(wpedit_insert_mode());
    const Edit again = edit("abc", 20, typed("Z") + std::vector<int>{419}, 1);
    EXPECT_EQ(again.text, padded("Zbc", 20)) << "typeover still on";
    wpedit_set_insert_mode(true);
}

TEST(Wpedit, DisplayOnlyDrawsAndReturnsAtOnce) {
    const Edit e = edit("aaaa bbbb cccc", 20, {}, 0, 0, [](int32_t* p) { p[WP_FLAGS] = 0x80; p[WP_LEFT] = 2; p[WP_RIGHT] = 11; });
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.entries[WP_RETURNED], 2);
    EXPECT_EQ(f.reads, 0) << "no key read";
    EXPECT_EQ(f.grid[0].substr(0, 14), "..aaaa bbbb ..");
    EXPECT_EQ(f.grid[1].substr(0, 14), "..cccc      ..");
    EXPECT_EQ(f.grid[2].substr(0, 14), "..          ..") << "the rest of the window blank";
}

TEST(Wpedit, BadParameterBlocksDrawNothing) {
    struct Case {
        void (*adjust)(int32_t*);
        int result;
        const char* why;
    };
    const std::vector<Case> cases = {
        {[](int32_t* p) { p[0] = -1; }, 66, "a negative entry"},
        {[](int32_t* p) { p[WP_LEFT] = 9; }, 66, "left not smaller than right"},
        {[](int32_t* p) { p[WP_TOP] = 5; }, 66, "top below bottom"},
        {[](int32_t* p) { p[WP_BOTTOM] = 25; }, 66, "bottom past row 24"},
        {[](int32_t* p) { p[WP_RIGHT] = 85; p[WP_FLAGS] = 0x80; }, 0, "right past 79 is taken as 79"},
    };
    for (const Case& c : cases) {
        const Edit e = edit("abc", 20, {}, 0, 0, c.adjust);
        EXPECT_EQ(e.result, c.result) << c.why;
        if (c.result) {
            EXPECT_EQ(f.grid[0].substr(0, 10), std::string(10, '.')) << c.why << ": nothing drawn";
            EXPECT_EQ(e.entries[WP_RETURNED], 0) << c.why;
        } else {
            EXPECT_EQ(e.entries[WP_RIGHT], 79) << c.why;
        }
    }
}

TEST(Wpedit, StatusFieldTabsAndTooManyLines) {
    wpedit_set_insert_mode(false);
    edit("abc", 20, {}, 0, 0, [](int32_t* p) { p[WP_STATUS] = 101; p[WP_TOP] = 2; });
    EXPECT_EQ(f.at_first_key[0].substr(0, 10), "Typeover  ") << "status at column 1, row 1 (entry 2 = 101)";
    wpedit_set_insert_mode(true);
    edit("abc", 20, {}, 0, 0, [](int32_t* p) { p[WP_STATUS] = 101; p[WP_TOP] = 2; });
    EXPECT_EQ(f.at_first_key[0].substr(0, 10), "Insert    ");
    EXPECT_EQ(f.grid[0].substr(0, 10), std::string(10, ' ')) << "the status field blanked at the end";

    const Edit tabs = edit("a\tb", 20, {}, 0, 0, [](int32_t* p) { p[WP_FLAGS] = 0x80; p[WP_TAB] = 10; });
    EXPECT_EQ(tabs.result, 0);
    EXPECT_EQ(f.grid[0].substr(0, 3), "ab ") << "a tab width not smaller than the window: TAB takes no column";

    const std::string many(5200, '\n');
    const Edit big = edit(many, 6000, {419});
    EXPECT_EQ(big.result, 64) << "more than 5121 lines";
    EXPECT_EQ(big.entries[WP_RETURNED], 2);
    EXPECT_EQ(big.text, padded(many, 6000)) << "the text not returned";
}

TEST(Wpedit, TheBlockIsBigEndian) {
    int32_t in[WPEDIT_ENTRIES] = {0, 0, 101, 0, 0, 9, 0, 4, 0, 0x80, 0, 4, -2, 0};
    uint8_t bytes[WPEDIT_BLOCK_BYTES];
    wpedit_encode(in, bytes);
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(bytes[11], 101) << "entry 2 in its last byte";
    EXPECT_EQ(bytes[39], 0x80);
    EXPECT_EQ(bytes[48], 0xff) << "-2: all ones first";
    EXPECT_EQ(bytes[51], 0xfe);
    int32_t out[WPEDIT_ENTRIES];
    wpedit_decode(bytes, out);
    for (int i = 0; i < WPEDIT_ENTRIES; ++i) EXPECT_EQ(out[i], in[i]) << i;
}

}  // namespace
