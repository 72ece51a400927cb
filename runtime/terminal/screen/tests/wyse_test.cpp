// The Wyse screen model: the parser over Wyse sequences (addressing, scrolling,
// attribute cells, protect and graphics modes, erasing), the repaint in Wyse
// sequences, and the model the screen manager feeds with BBWYSESAVE=Y.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "sm.h"
#include "tests/child_process.h"
#include "term_test_util.h"
#include "wyse.h"

using termtest::hex;

namespace {

struct Model {
    std::unique_ptr<WyseScreenState, void (*)(WyseScreenState*)> s{wyse_new(), wyse_free};
    Model() { wyse_set_size(s.get(), 80, 24); }
    void feed(const std::string& bytes) { wyse_feed(s.get(), bytes.data(), static_cast<int>(bytes.size())); }
    std::string row(int r, int n) const {
        std::string out;
        for (int c = 0; c < n; ++c) {
            int ch = wyse_char_at(s.get(), r, c);
            out += ch == 0 ? '.' : static_cast<char>(ch);
        }
        return out;
    }
    std::string repaint() {
        static std::string out;
        out.clear();
        wyse_repaint(s.get(), [](const void* b, int n) {
            out.append(static_cast<const char*>(b), static_cast<size_t>(n));
            return n;
        });
        return out;
    }
};

}  // namespace

TEST(WyseModel, CursorAddresses) {
    struct Case {
        std::string bytes;
        int row, column;
        const char* why;
    } cases[] = {
        {"\x1b" "a10R5C", 9, 4, "row R column C, both 1-based"},
        {"\x1b" "a0R5C", 2, 2, "a row of 0 is ignored"},
        {"\x1b" "a5C", 2, 2, "no R: ignored"},
        {"\x1b" "a99R200C", 23, 79, "clamped to the screen"},
        {"\x1b" "a12345678901R1C", 2, 2, "longer than the escape buffer: ignored, no overrun"},
        {"\x1b" "a3x", 2, 2, "another byte ends the address without effect"},
    };
    for (const Case& c : cases) {
        Model m;
        m.feed("\x1b" "a3R3C");
        m.feed(c.bytes);
        EXPECT_EQ(m.s->row, c.row) << c.why;
        EXPECT_EQ(m.s->column, c.column) << c.why;
        EXPECT_EQ(m.s->escape, 0) << c.why;
    }
}

TEST(WyseModel, ScrollIsOwedAtTheBottomRight) {
    Model m;
    m.feed("\x1b" "a1R1C" "TOP");
    m.feed("\x1b" "a2R1C" "NEXT");
    m.feed("\x1b" "a24R1C" + std::string(80, 'z'));
    EXPECT_EQ(m.s->row, 23);
    EXPECT_EQ(m.s->column, 0);
    EXPECT_EQ(m.s->pending_scroll, 1) << "80 characters on the last row owe a scroll";
    EXPECT_EQ(m.row(0, 3), "TOP") << "not done yet";
    m.feed("!");
    EXPECT_EQ(m.row(0, 4), "NEXT") << "the 81st character scrolls first";
    EXPECT_EQ(m.row(22, 2), "zz");
    EXPECT_EQ(m.row(23, 2), "!.");
    m.feed("\x1b" "N" "\x1b" "a24R80C" "x");
    EXPECT_EQ(m.s->row, 0) << "scroll mode 0 wraps to the top";
}

TEST(WyseModel, ControlBytesMoveTheCursor) {
    struct Case {
        std::string bytes;
        int row, column;
        const char* why;
    } cases[] = {
        {"\x08", 4, 9, "backspace"},
        {"\x1b" "a5R1C" "\x08", 3, 79, "backspace from column 0: last column of the row above"},
        {"\x0b", 3, 10, "VT: up"},
        {"\x1b" "a1R1C" "\x0b", 23, 0, "up from row 0: the last row"},
        {"\x0c", 4, 11, "FF: right"},
        {"\x0d", 4, 0, "CR"},
        {"\n", 5, 0, "LF: next row, column 0"},
        {"\x1b{", 0, 0, "home"},
        {"\x07", 4, 10, "the bell puts nothing on the screen"},
    };
    for (const Case& c : cases) {
        Model m;
        m.feed("\x1b" "a5R11C");
        m.feed(c.bytes);
        EXPECT_EQ(m.s->row, c.row) << c.why;
        EXPECT_EQ(m.s->column, c.column) << c.why;
    }
}

TEST(WyseModel, EditingSequences) {
    Model m;
    m.feed("\x1b" "a1R1C" "AAAA" "\x1b" "a2R1C" "BBBB" "\x1b" "a3R1C" "CCCC");
    m.feed("\x1b" "a2R1C" "\x1b" "E");
    EXPECT_EQ(m.row(1, 4), "....") << "insert line";
    EXPECT_EQ(m.row(2, 4), "BBBB");
    m.feed("\x1b" "R");
    EXPECT_EQ(m.row(1, 4), "BBBB") << "delete line";
    EXPECT_EQ(m.row(2, 4), "CCCC");
    m.feed("\x1b" "a1R3C" "\x1b" "T");
    EXPECT_EQ(m.row(0, 4), "AA..") << "erase to end of line";
    m.feed("\x1b" "a2R2C" "\x1b" "Y");
    EXPECT_EQ(m.row(1, 4), "B...") << "erase to end of screen";
    EXPECT_EQ(m.row(2, 4), "....");
    m.feed("\x1b" "+");
    EXPECT_EQ(m.row(0, 4), "....") << "clear";
    EXPECT_EQ(m.s->row + m.s->column, 0);
    m.feed("\x1b" "A12" "Q");
    EXPECT_EQ(m.row(0, 2), "Q.") << "ESC A takes two operand bytes";
    m.feed("\x1b" "\x7f" "W");
    EXPECT_EQ(m.row(0, 2), "QW") << "an unknown control is ignored";
}

TEST(WyseModel, AttributesProtectAndGraphicsRepaint) {
    Model m;
    m.feed("\x1b" "a2R1C" "\x1b" "G4" "x");
    EXPECT_EQ(wyse_char_at(m.s.get(), 1, 0), WYSE_ATTRIBUTE_CELL);
    EXPECT_EQ(wyse_attr_at(m.s.get(), 1, 0), 1) << "reverse";
    EXPECT_EQ(wyse_char_at(m.s.get(), 1, 1), 'x');
    m.feed("\x1b" "a3R1C" "\x1b" "Gp" "\x1b" ")" "P" "\x1b" "(" "\x1b" "H" "\x02" "\x1b" "H" "k" "\x1b" "H" "\x03" "n");
    EXPECT_EQ(wyse_attr_at(m.s.get(), 2, 0), 8) << "p: dim";
    EXPECT_EQ(wyse_attr_at(m.s.get(), 2, 1), WYSE_PROTECTED);
    EXPECT_EQ(wyse_attr_at(m.s.get(), 2, 2), WYSE_GRAPHICS) << "ESC H k: one graphics character";
    EXPECT_EQ(wyse_char_at(m.s.get(), 2, 3), 'n') << "ESC H 03 marks the cell under the cursor, which stays";
    m.feed("\x1b" "a5R1C" "   ");
    m.feed("\x1b" "`0" "\x1b" "`A" "\x1b" "a4R7C");
    const std::string expected =
        "\x1b+" "\x1bN" "\x1b`A" "\x1b`0"
        "\x1b" "a2R1C" "\x1bG4" "x"
        "\x1b" "a3R1C" "\x1bGp" "\x1b)" "P" "\x1b(" "\x1bH" "k" "\x1bH" "\x03" "n"
        "\x1b" "a4R7C" "\x1b(" "\x1bO";
    EXPECT_EQ(hex(m.repaint()), hex(expected))
        << "set-up, each row with content from column 1, attribute cells as ESC G, protect changes, "
           "graphics cells as ESC H, the cursor and modes last; the row of blanks is skipped";
}

TEST(WyseModel, ScreenManagerFeedsTheModelWithBbwysesave) {
    static std::string out;
    sm_shutdown();
    ::setenv("BBWYSESAVE", "y", 1);
    sm_init(128, [](const void* b, int n) {
        out.append(static_cast<const char*>(b), static_cast<size_t>(n));
        return n;
    });
    ::unsetenv("BBWYSESAVE");
    sm_set_cursor(0, 0);
    WyseScreenState* w = sm_wyse_state();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->columns, 80);
    EXPECT_EQ(w->rows, 24);
    const std::string bytes = "\x1b" "a3R4C" "HI";
    sm_append(bytes.data(), static_cast<int>(bytes.size()));
    sm_flush();
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(wyse_char_at(w, 2, 3), 'H');
    EXPECT_EQ(wyse_char_at(w, 2, 4), 'I');
    sm_shutdown();
    EXPECT_EQ(sm_wyse_state(), nullptr);
}

namespace {

// args: directory. Traces with the trace file of that directory as TMPDIR.
KELM_CHILD_ROLE(wyse_tracer) {
    setenv("TMPDIR", args.at(0).c_str(), 1);
    setenv("BBWYSEFLAGS", "1", 1);
    Model m;
    m.feed("AB\r\n\x1b*");
    kelmtest::tell(m.row(0, 2));
    return 0;
}

}  // namespace

// The trace's default name is in the shared temporary directory: a FIFO put
// there by another account is never waited on (nothing is traced).
TEST(WyseModel, TraceNeverWaitsOnAFifoUnderItsName) {
    char tmpl[] = "/tmp/kelm-wyse-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string name = dir + "/wysedbg." + std::to_string(::geteuid()) + ".txt";
    ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
    {
        kelmtest::Child tracer("wyse_tracer", {dir});
        EXPECT_EQ(tracer.line(), "AB");
        EXPECT_EQ(tracer.wait_exit(), 0);
    }
    ::unlink(name.c_str());
    std::filesystem::remove_all(dir);
}
