// Screen manager output through a small fixture definition: every sequence is
// compared byte for byte with the definition's bytes.
#include <gtest/gtest.h>

#include <string>

#include "sm.h"
#include "tdf.h"
#include "ukbd.h"
#include "untinput.h"
#include "untio.h"
#include "term_test_util.h"
#include "sm_fixture.h"
#include "uunix.h"

using termtest::hex;

using smtest::kFixture;
using smtest::SmFixture;

TEST_F(SmFixture, LoadClearsScreenThenSendsInit) {
    EXPECT_EQ(hex(load_output),
              hex("\x1b[1;1H"      // address (0,0)
                  "\x1b[2J"        // erase display (attribute 0 needs no piece)
                  "\x1b[1;1H"      // address (0,0) again
                  "\x1b[?7h"));    // init
}

TEST_F(SmFixture, CursorAddressing) {
    struct Case {
        int row, col;
        const char* expected;
        const char* why;
    } cases[] = {
        {9, 79, "\x1b[10;80H", "decimal form, offsets 0 give 1-based numbers"},
        {9, 79, "", "moving to the current position sends nothing"},
        {10, 79, "\x1b[B", "one row down: cursor down"},
        {9, 79, "\x1b[A", "one row up: cursor up"},
        {9, 78, "\x08", "one column left: cursor left"},
        {9, 0, "\r", "column 0 of the same row: carriage return"},
        {0, 0, "\x1b[1;1H", "anything else: absolute address"},
        {23, 5, "\x1b[24;6H", "last row"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sent([&] { sm_move(c.row, c.col); }), hex(c.expected)) << c.why;
}

TEST_F(SmFixture, RightMovesRewriteOrAddress) {
    sm_move(2, 0);
    sm_put_string("ABCDEFGHIJ");
    EXPECT_EQ(sent([] { sm_move(2, 1); }), hex("\x1b[3;2H")) << "left by many: absolute";
    EXPECT_EQ(sent([] { sm_move(2, 4); }), hex("BCD")) << "right over plain cells: rewrite from the image";
    sm_move(2, 5);
    sm_set_attr(SM_ATTR_REVERSE);
    sm_put_char('X');
    sm_set_attr(0);
    EXPECT_EQ(sent([] { sm_move(2, 2); }), hex("\x1b[3;3H"));
    EXPECT_EQ(sent([] { sm_move(2, 8); }), hex("\x1b[3;9H")) << "a reverse cell on the way: absolute";
    EXPECT_EQ(sent([] { sm_move(2, 9); }), hex("I")) << "no cuf: one column right rewrites";
}

TEST_F(SmFixture, AttributesFromPieces) {
    struct Case {
        int attr;
        const char* expected;
        const char* why;
    } cases[] = {
        {SM_ATTR_REVERSE | SM_ATTR_UNDERSCORE, "\x1b[7m\x1b[4m", "start pieces in the order reverse, underscore"},
        {SM_ATTR_UNDERSCORE | SM_ATTR_DIM, "\x1b[27m\x1b[2m", "reverse end, then dim start"},
        {SM_ATTR_UNDERSCORE | SM_ATTR_DIM, "", "same attribute: nothing"},
        {SM_ATTR_BLINK | SM_ATTR_DIM, "\x1b[24m\x1b[5m", "underscore ends, then blink starts"},
        {0, "\x1b[25m\x1b[22m", "back to normal"},
    };
    for (const Case& c : cases) EXPECT_EQ(sent([&] { sm_set_attr(c.attr); }), hex(c.expected)) << c.why;
}

TEST_F(SmFixture, AttributesFromSequences) {
    load(std::string(kFixture) + "at1 1b,5b,30,6d\nat4 1b,5b,30,3b,34,3b,37,6d\n");
    EXPECT_EQ(sent([] { sm_set_attr(3); }), hex("\x1b[0;4;7m")) << "at4 selects reverse+underscore in one";
    EXPECT_EQ(sent([] { sm_set_attr(0); }), hex("\x1b[0m")) << "at1 is normal";
    EXPECT_EQ(sent([] { sm_set_attr(SM_ATTR_DIM); }), hex("\x1b[2m")) << "no at9: the pieces";
}

TEST_F(SmFixture, CharactersAndBoxCharacters) {
    auto hi = [] {
        sm_move(4, 10);
        sm_put_string("Hi");
        sm_move(5, 0);
    };
    EXPECT_EQ(sent(hi), hex("\x1b[5;11HHi\r\n"));
    EXPECT_EQ(sent(hi), hex("\x1b[5;11H\r\n")) << "cells already on the screen are not sent again";
    EXPECT_EQ(sent([] {
                  sm_set_attr(SM_ATTR_GRAPHICS);
                  sm_put_char(0);
                  sm_put_char(11);
                  sm_set_attr(0);
              }),
              hex("\x0e" "al" "\x0f")) << "graphics cells: box characters between gron and groff";
}

TEST_F(SmFixture, EraseCursorAndScreenMode) {
    EXPECT_EQ(sent([] { sm_erase_eol(); }), hex("\x1b[K"));
    EXPECT_EQ(sent([] { sm_cursor_off(); }), hex("\x1b[?25l"));
    EXPECT_EQ(sm_cursor_visible(), 0);
    EXPECT_EQ(sent([] { sm_set_cursor_visible(0); }), "") << "already hidden";
    EXPECT_EQ(sent([] { sm_leave_screen_mode(); }), hex("\x1b[?25h" "\x0f" "\x1b[?7l"));
    EXPECT_EQ(sent([] { sm_set_scroll_region(4, 19); }), hex("\x1b[5;20r" "\x1b[5;1H"));
}

TEST(SmBinary, AvoidedAddressBytesAreCorrected) {
    static std::string out;
    out.clear();
    sm_init(128, [](const void* b, int n) {
        out.append(static_cast<const char*>(b), static_cast<size_t>(n));
        return n;
    });
    sm_set_cursor_template("\x1b=", 2, nullptr, 0, nullptr, 0, 0, 0, 1, 1);
    sm_set_avoid("\x0a", 1);
    sm_set_cook_on("[", 1);
    sm_set_cook_off("]", 1);
    sm_set_cud("v", 1);
    sm_set_cuf(">", 1);
    sm_define_page(0, 24, 80, nullptr, 0);
    sm_select_page(0, 0);
    sm_flush();
    out.clear();
    sm_move(9, 3);   // row byte 9 + 1 = 0x0a is avoided
    sm_flush();
    EXPECT_EQ(hex(out), hex(std::string("[\x1b=\x09\x04v]", 7)));
    out.clear();
    sm_move(2, 9);   // column byte 0x0a
    sm_flush();
    EXPECT_EQ(hex(out), hex(std::string("[\x1b=\x03\x09>]", 7)));
}

TEST(SmFlush, ShortWritesAreFinished) {
    static int calls;
    static std::string out;
    calls = 0;
    out.clear();
    sm_init(128, [](const void* b, int n) {
        ++calls;
        int k = calls == 1 ? 60 : n;   // the first write takes only 60 bytes
        out.append(static_cast<const char*>(b), static_cast<size_t>(k));
        return k;
    });
    std::string data(128, 'x');
    for (int i = 0; i < 128; ++i) data[static_cast<size_t>(i)] = static_cast<char>('a' + i % 26);
    sm_append(data.data(), 128);
    sm_flush();
    EXPECT_EQ(out, data) << "the remaining 68 bytes follow";
    EXPECT_EQ(calls, 2);
}

TEST(SmFlush, EndlessShortWritesStopAfterTenRetries) {
    static int calls;
    calls = 0;
    sm_init(128, [](const void*, int) {
        ++calls;
        return 1;
    });
    std::string data(100, 'y');
    sm_append(data.data(), 100);
    sm_flush();
    EXPECT_EQ(calls, 12) << "the first write, then the finishing write and ten retries";
    calls = 0;
    sm_flush();
    EXPECT_EQ(calls, 0) << "the rest was dropped";
}

TEST_F(SmFixture, NewLineAtBottomScrollsTheImage) {
    sm_move(23, 0);
    sm_put_char('X');
    EXPECT_EQ(sent([] { sm_newline(); }), hex("\r\n")) << "carriage return, then the scroll-up string at the bottom";
    EXPECT_EQ(sm_char_at(22, 0), 'X') << "the image moved up one row";
    EXPECT_EQ(sm_char_at(23, 0), ' ');
    int r, c;
    sm_get_cursor(&r, &c);
    EXPECT_EQ(r, 23);
    EXPECT_EQ(c, 0);
}

TEST_F(SmFixture, AutowrapAtTheLastColumn) {
    EXPECT_EQ(sent([] { sm_move(5, 79); sm_put_string("AB"); }), hex("\x1b[6;80HAB"))
        << "the terminal wraps by itself";
    EXPECT_EQ(sm_char_at(5, 79), 'A');
    EXPECT_EQ(sm_char_at(6, 0), 'B');
}

TEST_F(SmFixture, CompressedPageKeepsContent) {
    sm_move(0, 0);
    sm_put_string("KEEP");
    ASSERT_EQ(sm_select_page(1, 1), 0);
    int rows, cols;
    sm_get_size(&rows, &cols);
    EXPECT_EQ(cols, 132);
    EXPECT_EQ(rows, 24);
    std::string row0;
    for (int c = 0; c < 5; ++c) row0 += static_cast<char>(sm_char_at(0, c));
    EXPECT_EQ(row0, "KEEP ") << "text kept, padded with blanks";
    EXPECT_EQ(sm_select_page(5, 0), -1);
}

TEST(SmEditorHooks, KeysMapToEditorCodes) {
    struct Case {
        std::string typed;
        int code;
    } cases[] = {{"\x08", 308}, {"\x15", 0}, {"\x0b", 11}, {"A", 'A'}, {"\x1e\x18", 324},
                 {"\x1e" "k", 395}, {"\x1e" "{", 393}, {"\x1e" "z", 'z'}};
    uKBD_clear_table();
    for (const Case& c : cases) {
        uIPCinit();
        uNT_push_input(c.typed.data(), static_cast<int>(c.typed.size()));
        EXPECT_EQ(ux_read_key(), c.code) << termtest::hex(c.typed);
    }
}

TEST_F(SmFixture, DirectWritesDoNotOvertakeBufferedOutput) {
    termtest::StdoutCapture cap;
    sm_clear_screen();           // buffered
    uNT_write("Kelm\r\n", 6);    // written past the screen manager
    EXPECT_EQ(cap.take(), "\x1b[1;1H\x1b[2J\x1b[1;1HKelm\r\n") << "the clear goes out first";
}

// An interrupt drops what the screen manager has not sent; the next move
// addresses the terminal's cursor absolutely, as where it stands is not known.
TEST_F(SmFixture, DroppedOutputIsNeverSent) {
    sent([] { sm_move(3, 0); });
    std::string flushed;
    {
        termtest::StdoutCapture cap;
        sm_put_string("DROPPED");
        uUNIX_drop_output();
        sm_flush();
        flushed = cap.take();
    }
    EXPECT_EQ(hex(flushed), hex("\x1b[4;8H")) << "nothing of the dropped text; the cursor addressed where it belongs";
}
