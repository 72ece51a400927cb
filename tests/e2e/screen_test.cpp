// The screen on a pseudo-terminal: the exact bytes that PRINT programs with the
// cursor and attribute mnemonics send under the shipped ANSI and Wyse-50
// definitions, and what each terminal shows afterwards; a child program that
// scribbles on the screen is followed by a repaint from the screen image.
// The expected bytes are worked out from the terminal definitions and the
// screen manager's rules (cheapest move, unchanged cells skipped, attribute
// sequences), not recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kelm_session.h"
#include "test_files.h"
#include "pty_session.h"
#include "screen_model.h"

namespace {

using Rows = std::vector<std::pair<int, std::string>>;   // row (0-based), what it shows

struct Golden {
    std::string items;          // PRINT items between the two markers
    std::string ansi, wyse;     // the bytes between the markers
    Rows ansi_rows, wyse_rows;  // the terminal's rows at the end marker (wyse_rows empty: as ansi_rows)
    const char* why;
};

using e2e::hex;

std::string spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

const std::vector<Golden>& golden_cases() {
    static const std::vector<Golden> cases = {
        {"@(5,10),\"AB\"", "\x1b[5;10HAB", "\x1b" "a5R10CAB", {{4, spaces(9) + "AB>>"}}, {},
         "an absolute address, decimal with offsets + 1"},
        {"@(3,1),@(-57),\"R\",@(-58),\"N\"", "\x1b[3;1H\x1b[0;7mR\x1b[0mN",
         "\x1b" "a3R1C\x1bG4R\x1bG0N", {{2, "RN>>"}}, {{2, " R N>>"}},
         "reverse on and off through the attribute sequences; a Wyse attribute takes a position"},
        {"@(-57),@(-52),\"A\",@(-58),@(-38),\"B\"", "\x1b[0;7m\x1b[0;4;7mA\x1b[0;4m\x1b[0;2;4mB",
         "\x1bG4\x1bG<A\x1bG8\x1bGxB", {{0, "<<AB>>"}}, {{0, "<<  A  B>>"}},
         "each combination its own sequence: reverse, +underscore, -reverse, +dim"},
        {"@(2,5),\"XYZ\",@(2,6),@(-32)", "\x1b[2;5HXYZ\x1b[2;6H\x1b[K", "\x1b" "a2R5CXYZ\x1b" "a2R6C\x1bT",
         {{1, spaces(4) + "X>>"}}, {}, "erase to the end of the line"},
        {"@(6,10),@(-21),\"C\"", "\x1b[6;10H C", "\x1b" "a6R10C C", {{5, spaces(10) + "C>>"}}, {},
         "cursor right over a blank cell rewrites the blank"},
        {"@(4,1),\"SAME\",@(4,1),\"SA\",@(8,1),\"Z\"", "\x1b[4;1HSAME\r\x1b[8;1HZ", "\x1b" "a4R1CSAME\r\x1b" "a8R1CZ",
         {{3, "SAME"}, {7, "Z>>"}}, {}, "column 1 of the row is a carriage return; cells already shown are not sent"},
        {"@(5,1),\"ABC\",@(5,1),@(5,4),\"D\"", "\x1b[5;1HABC\rABCD", "\x1b" "a5R1CABC\rABCD", {{4, "ABCD>>"}}, {},
         "three columns right over plain cells: the characters rewritten"},
        {"@(5,1),\"A\",@(-57),\"B\",@(-58),\"C\",@(5,1),@(5,4),\"D\"", "\x1b[5;1HA\x1b[0;7mB\x1b[0mC\r\x1b[5;4HD",
         "\x1b" "a5R1CA\x1bG4B\x1bG0C\r\x1b" "a5R4CD", {{4, "ABCD>>"}}, {{4, "A BD>>"}},
         "a reverse cell on the way: the absolute address instead"},
        {"@(1,1),@(-23),\"Z\"", "\r\x1b[24;80HZ", "\r\x1b" "a24R80CZ", {{22, spaces(79) + "Z"}, {23, ">>"}}, {},
         "cursor left from the top left wraps to the bottom right"},
        {"@(3,3),\"Q\",@(-30),\"W\"", "\x1b[3;3HQ\x1b[1;1H\x1b[2J\x1b[1;1HW", "\x1b" "a3R3CQ\x1b" "a1R1C\x1b+\x1b" "a1R1CW",
         {{0, "W>>"}, {2, ""}}, {}, "clear: home, erase display, home"},
        {"@(2,1),\"LINE2\",@(3,1),\"LINE3\",@(2,3),@(-33)", "\r\nLINE2\r\nLINE3\x1b[2;3H\x1b[J",
         "\r\nLINE2\r\nLINE3\x1b" "a2R3C\x1bY", {{1, "LI>>"}, {2, ""}}, {},
         "one row down to column 1 is a new line; erase to the end of the screen"},
        {"@(24,1),\"B1\",@(-28),\"B2\"", "\x1b[24;1HB1\r\nB2", "\x1b" "a24R1CB1\r\nB2", {{22, "B1"}, {23, "B2>>"}, {0, ""}}, {},
         "a new line on the last row scrolls: column 0, then scroll_up"},
    };
    return cases;
}

// One kelm for all the cases of a terminal definition, its output untranslated.
class ScreenSession {
public:
    // The screen manager's own byte streams: windows off (the window layer's
    // streams are the windows tests').
    explicit ScreenSession(const std::string& tdf)
        : dir_(e2e::make_temp_dir("kelm-screen")) {
        e2e::Options o = e2e::kelm_options({{"BBTERM", e2e::source_path("share/" + tdf)}, {"BBOPTIMISE", std::nullopt}, {"BBWINDOWS", "N"}}, dir_);
        o.output_translation = false;
        session_ = std::make_unique<e2e::PtySession>(o);
        ready_ = session_->wait_for("* ");
    }
    ~ScreenSession() {
        session_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool ready() const { return ready_; }
    e2e::PtySession& s() { return *session_; }
    // Runs the one-line program; the raw bytes from its RUN on, up to the end marker.
    std::string run(const std::string& items, std::string* between) {
        session_->type_line("10 PRINT @(-30),\"<\",\"<\"," + items + ",\">\",\">\";");
        if (!session_->wait_for("* ")) return {};
        const size_t from = session_->raw_output().size();
        session_->type_line("RUN");
        if (!session_->wait_for(">>") || !session_->wait_for("* ")) return {};
        const std::string& raw = session_->raw_output();
        const size_t run = raw.find("RUN", from);
        const size_t start = raw.find("<<", run == std::string::npos ? from : run);
        const size_t end = start == std::string::npos ? start : raw.find(">>", start + 2);
        if (end == std::string::npos) return {};
        *between = raw.substr(start + 2, end - start - 2);
        return raw.substr(0, end + 2);
    }

private:
    std::string dir_;
    std::unique_ptr<e2e::PtySession> session_;
    bool ready_ = false;
};

template <class Model>
void check_terminal(const std::string& tdf, bool wyse) {
    ScreenSession k(tdf);
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    for (const Golden& c : golden_cases()) {
        std::string between;
        const std::string upto = k.run(c.items, &between);
        ASSERT_FALSE(upto.empty()) << c.why << "\n" << k.s().screen_text();
        EXPECT_EQ(hex(between), hex(wyse ? c.wyse : c.ansi)) << c.why;
        Model screen;
        screen.feed(upto);
        const Rows& rows = wyse && !c.wyse_rows.empty() ? c.wyse_rows : c.ansi_rows;
        for (const auto& [r, text] : rows) EXPECT_EQ(screen.row(r), text) << c.why << ", row " << r;
    }
}

}  // namespace

TEST(Screen, GoldenBytesUnderTheAnsiDefinition) { check_terminal<e2e::AnsiScreen>("ansi.tdf", false); }

TEST(Screen, GoldenBytesUnderTheWyseDefinition) { check_terminal<e2e::WyseScreen>("wyse.tdf", true); }

// TAB on the screen moves the cursor: the cells it passes keep what they show.
// Elsewhere (a file) it writes blanks.
TEST(Screen, TabMovesTheCursorOverTheCells) {
    e2e::Kelm k(e2e::Env{{"BBOPTIMISE", std::nullopt}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 PRINT @(-30),@(5,1),\"ABCDEFGHIJKLMNOPQRST\"", "20 PRINT @(5,1);", "30 PRINT \"X\";TAB(10);\"Y\";",
             "40 OPEN FILE(1,1)\"TABBED\"", "50 PRINT FILE(1)\"X\";TAB(10);\"Y\"", "60 CLOSE FILE(1)",
             "70 PRINT @(10,1);"});
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    e2e::AnsiScreen screen;
    screen.feed(k.s().raw_output());
    EXPECT_EQ(screen.row(4), "XBCDEFGHIJYLMNOPQRST");
    EXPECT_EQ(e2e::read_file(k.dir() + "/TABBED"), "X" + spaces(9) + "Y\r\n");
}

TEST(Screen, ARepaintRestoresWhatAChildProgramScribbledOver) {
    e2e::Kelm k({{"BBEDIT", "sh ./scribble.sh"}, {"BBOPTIMISE", std::nullopt}}, {}, {}, "* ",
                {{"scribble.sh", "printf '\\033[H\\033[2JGARBAGE\\r\\nMORE GARBAGE\\r\\n'\n"}});
    ASSERT_TRUE(k.ready()) << k.s().screen_text();
    k.lines({"10 PRINT @(-30),@(5,10),\"HELLO\",@(12,30),@(-57),\"WORLD\",@(-58),@(20,1),\"BEFORE\";",
             "20 EDIT \"junk.txt\"", "30 PRINT @(21,1),\"AFTER\";"});
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("AFTER")) << k.s().screen_text();
    ASSERT_TRUE(k.s().wait_for("* "));
    const std::string& raw = k.s().raw_output();
    const size_t garbage = raw.rfind("MORE GARBAGE");
    ASSERT_NE(garbage, std::string::npos) << "the child wrote on the terminal";
    EXPECT_NE(raw.find("\x1b[1;1H\x1b[2J\x1b[1;1H", garbage), std::string::npos) << "a repaint after the child";
    e2e::AnsiScreen screen;
    screen.feed(raw);
    EXPECT_EQ(screen.row(4), spaces(9) + "HELLO");
    EXPECT_EQ(screen.row(11), spaces(29) + "WORLD");
    EXPECT_EQ(screen.row(19), "BEFORE");
    EXPECT_EQ(screen.row(20), "AFTER");
    EXPECT_EQ(screen.text().find("GARBAGE"), std::string::npos) << screen.text();
    EXPECT_NE(raw.find("\x1b[0;7mWORLD", garbage), std::string::npos) << "the repaint sends the text with its attribute";
}

// Clearing the screen while PRINT output goes to the printer: with
// BBFFONPPCLEAR=Y a form feed starts the printer's next page and the terminal
// gets no clear; without it the clear is sent as always.
TEST(Screen, AClearWhilePrintingIsAFormFeedWithBbffonppclear) {
    struct Case {
        const char* setting;
        bool form_feed;
    };
    for (const Case& c : {Case{"Y", true}, Case{"N", false}}) {
        e2e::Kelm k(e2e::Env{{"BBFFONPPCLEAR", c.setting}, {"BBOPTIMISE", std::nullopt}});
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        k.lines({"10 PRINT @(-18,102);\"PAGE1\";@(-30);\"PAGE2\";@(-18,-102)", "20 PRINT \"DONE\""});
        k.s().type_line("RUN");
        ASSERT_TRUE(k.s().wait_for("DONE")) << k.s().screen_text();
        const std::string& raw = k.s().raw_output();
        const size_t one = raw.rfind("PAGE1"), two = raw.rfind("PAGE2");
        ASSERT_NE(one, std::string::npos);
        ASSERT_NE(two, std::string::npos);
        const std::string between = raw.substr(one + 5, two - one - 5);
        if (c.form_feed) EXPECT_EQ(between, "\f") << e2e::hex(between);
        else EXPECT_NE(between.find("\x1b[2J"), std::string::npos) << e2e::hex(between);
    }
}

// Another terminal definition at run time: STMA 10 selector 98 keeps what the
// screen shows (put back at the new size) and the program writes on as before;
// selector 99 reloads plainly, the screen cleared. The windows start again
// under the new definition either way.
TEST(Screen, AnotherTerminalDefinitionKeepsOrClearsTheScreen) {
    struct Case {
        int selector;
        bool kept;
    };
    for (const Case& c : {Case{98, true}, Case{99, false}}) {
        const std::string tdf = e2e::read_file(e2e::source_path("share/ansi.tdf"));
        e2e::Kelm k(e2e::Env{{"BBOPTIMISE", std::nullopt}}, {}, {}, "* ", e2e::Files{{"other.tdf", tdf}});
        ASSERT_TRUE(k.ready()) << k.s().screen_text();
        k.lines({"10 PRINT @(-30),@(5,10),\"BEFORE\";", "20 STMA 10," + std::to_string(c.selector) + ",\"other.tdf\"",
                 "30 PRINT @(7,10),\"AFTER\";", "40 WMAKE \"W\",15,0,3,20,1,S", "50 PRINT @(20,1),\"S=\";S",
                 "60 WSHOW \"W\",S"});
        k.s().type_line("RUN");
        ASSERT_TRUE(k.s().wait_for("S=")) << k.s().screen_text();
        ASSERT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
        e2e::AnsiScreen screen;
        screen.feed(k.s().raw_output());
        EXPECT_EQ(screen.row(4).find("BEFORE") != std::string::npos, c.kept) << c.selector << "\n" << screen.text();
        EXPECT_EQ(screen.row(6), spaces(9) + "AFTER") << c.selector << "\n" << screen.text();
        EXPECT_NE(screen.row(15).find("lqqq"), std::string::npos) << c.selector << "\n" << screen.text();
        EXPECT_NE(screen.text().find("S= 0"), std::string::npos) << c.selector << "\n" << screen.text();
    }
}
