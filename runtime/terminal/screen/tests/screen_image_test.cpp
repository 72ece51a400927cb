// The screen image: unchanged cells, scrolling in image order, erasing, the
// roll and auto-wrap modes, the d400 scroll region, repaint, save and restore,
// and the virtual screens with their stacking order, always inside the image's
// fixed allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sm.h"
#include "sm_fixture.h"
#include "tdf.h"
#include "term.h"
#include "term_test_util.h"

using smtest::kFixture;
using smtest::SmFixture;
using termtest::hex;

namespace {

class ScreenImage : public SmFixture {
protected:
    void SetUp() override {
        SmFixture::SetUp();
        sm_clear_repaint();
        sm_set_raw(0);
        sm_set_autowrap_mode(1);
        sm_set_autowrap(0);
        sm_roll_on();
        sm_flush();
    }
    std::string row_text(int row, int n) {
        std::string s;
        for (int c = 0; c < n; ++c) s += static_cast<char>(sm_char_at(row, c));
        return s;
    }
    void put_line(const std::string& text) {
        sm_put_string(text.c_str());
        sm_newline();
    }
};

}  // namespace

TEST_F(ScreenImage, UnchangedCellsAreNotSentAgain) {
    EXPECT_EQ(sm_put_cell(2, 0, 'A', 0), 1);
    EXPECT_EQ(sm_put_cell(2, 0, 'A', 0), 0) << "the cell already stands on the screen";
    EXPECT_EQ(sm_put_cell(2, 0, 'A', SM_ATTR_REVERSE), 1) << "another attribute is another cell";
    sm_set_flags(1);
    EXPECT_EQ(sm_put_cell(2, 0, 'A', SM_ATTR_REVERSE), 1) << "without option 0x02 every cell is sent";
    sm_set_flags(3);
    sm_clear_repaint();
}

TEST_F(ScreenImage, ThirtyLinesScrollInImageOrderAndRepaint) {
    for (int i = 1; i <= 30; ++i) put_line(std::to_string(i));
    for (int r = 0; r < 23; ++r) EXPECT_EQ(row_text(r, 2), (std::to_string(r + 8) + " ").substr(0, 2)) << r;
    EXPECT_EQ(row_text(23, 3), "   ") << "the last row is blank";
    std::string expected = "\x1b[1;1H\x1b[2J\x1b[1;1H8\r\n9";
    for (int i = 10; i <= 30; ++i) expected += "\r\n" + std::to_string(i);
    EXPECT_EQ(sent([] { sm_repaint(); }), hex(expected))
        << "ed between two addresses of (0,0), then the non-blank cells in image order";
}

TEST_F(ScreenImage, NewLineAtTheBottomByRollMode) {
    sm_roll_off();
    EXPECT_EQ(sent([] { sm_move(23, 0); }), hex("\x1b[24;1H"));
    EXPECT_EQ(sent([] { sm_newline(); }), hex("\x1b[1;1H")) << "roll mode 0 without roll_off: address (0,0)";
    sm_roll_on();
    sm_move(23, 4);
    EXPECT_EQ(sent([] { sm_newline(); }), hex("\r\n")) << "roll mode 1: to column 0, then scroll_up";
}

TEST_F(ScreenImage, AutowrapModeZeroOverwritesTheLastColumn) {
    sm_set_autowrap_mode(0);
    EXPECT_EQ(sent([] {
                  sm_move(5, 79);
                  sm_put_string("AB");
              }),
              hex("\x1b[6;80HAB"));
    EXPECT_EQ(sm_char_at(5, 79), 'B');
    EXPECT_EQ(sm_char_at(6, 0), ' ') << "nothing wrapped";
    sm_set_autowrap_mode(1);
}

TEST_F(ScreenImage, EraseToEndOfScreenAfterScrollsKeepsImageOrder) {
    for (int r = 0; r < 24; ++r) sm_put_cell(r, 0, 'A' + r, 0);
    for (int i = 0; i < 3; ++i) sm_scroll_up(0);
    sm_move(10, 0);
    sm_erase_eos();
    for (int r = 0; r < 10; ++r) EXPECT_EQ(sm_char_at(r, 0), 'A' + r + 3) << r;
    for (int r = 10; r < 24; ++r) EXPECT_EQ(sm_char_at(r, 0), ' ') << r;
}

TEST_F(ScreenImage, ScrollDownWithoutItsStringRewritesTheRows) {
    sm_put_cell(0, 0, 'A', 0);
    sm_put_cell(1, 0, 'B', 0);
    sm_scroll_down();
    EXPECT_EQ(sm_char_at(0, 0), ' ');
    EXPECT_EQ(sm_char_at(1, 0), 'A');
    EXPECT_EQ(sm_char_at(2, 0), 'B');
}

TEST_F(ScreenImage, D400ScrollRegion) {
    load(std::string(kFixture) + "scroll_region 64,34,30,30\n");
    std::string out = sent([] { EXPECT_EQ(sm_set_scroll_region(5, 20), 0); });
    const std::string d400 = hex("\x1e" "FB050100030" "\x1e" "PF0005");
    EXPECT_EQ(out.rfind(d400, 0), 0u) << out;
    EXPECT_EQ(sm_set_scroll_region(5, 20), 0) << "the same region again";
    sm_set_kind(0);
}

TEST_F(ScreenImage, SaveAndRestoreTheImage) {
    sm_move(1, 1);
    sm_put_string("KEEP");
    ASSERT_EQ(sm_save_image(), 0);
    sm_clear_screen();
    EXPECT_EQ(row_text(1, 5), "     ");
    sm_restore_image(24, 80);
    EXPECT_EQ(row_text(1, 5), " KEEP");
    sm_clear_screen();
    sm_restore_image(24, 80);
    EXPECT_EQ(row_text(1, 5), "     ") << "restoring freed the copy";
}

TEST_F(ScreenImage, ReloadThatKeepsTheScreen) {
    sm_move(2, 3);
    sm_put_string("STAY");
    static std::string dir = termtest::temp_dir();
    std::string narrow = termtest::write_file(dir, "narrow.tdf", std::string(kFixture) + "ncol 28\n");
    sm_save_image();
    tdf_set_reload_keeps_screen(1);
    int r;
    {
        termtest::StdoutCapture cap;
        r = tdf_reload(narrow.c_str(), static_cast<int>(narrow.size()));
    }
    tdf_set_reload_keeps_screen(0);
    ASSERT_EQ(r, 0);
    int rows, cols;
    sm_get_size(&rows, &cols);
    EXPECT_EQ(cols, 40);
    EXPECT_EQ(row_text(2, 8), "   STAY ");
}

TEST_F(ScreenImage, VirtualScreenModesAndContents) {
    sm_put_cell(0, 0, 'B', 0);
    EXPECT_EQ(sm_roll_mode(), 1);
    EXPECT_EQ(sm_select_screen(3, 1), 0);
    EXPECT_EQ(sm_current_screen(), 3);
    EXPECT_EQ(sm_roll_mode(), 2) << "a virtual screen holds roll mode";
    EXPECT_EQ(sm_get_autowrap_mode(), 0);
    EXPECT_EQ(sm_char_at(0, 0), 0) << "a new virtual screen is cleared to zero";
    sm_put_cell(0, 0, 'V', 0);
    sm_select_screen(0, 1);
    EXPECT_EQ(sm_roll_mode(), 1) << "the base screen's modes come back";
    EXPECT_EQ(sm_get_autowrap_mode(), 1);
    EXPECT_EQ(sm_char_at(0, 0), 'B');
    sm_select_screen(3, 0);
    EXPECT_EQ(sm_char_at(0, 0), 'V');
    sm_clear_virtual_screen(3);
    EXPECT_EQ(sm_char_at(0, 0), 0);
    sm_unlink_all_screens();
    sm_free_screen(3);
}

TEST_F(ScreenImage, VirtualScreenSizesStayInsideTheAllocation) {
    // The largest page here is 24 x 132 (the default compressed page).
    sm_move(0, 0);
    sm_put_string("CANARY");
    struct Case {
        int rows, cols, want_rows, want_cols;
        const char* why;
    } cases[] = {
        {200, 200, 24, 132, "far too large: the allocation"},
        {10, 40, 10, 40, "inside: as asked"},
        {0, -5, 1, 1, "nothing: one cell"},
        {30, 100, 24, 100, "rows alone too many"},
    };
    for (const Case& c : cases) {
        sm_resize_screen(3, c.rows, c.cols);
        int r, k;
        sm_screen_size(3, &r, &k);
        EXPECT_EQ(r, c.want_rows) << c.why;
        EXPECT_EQ(k, c.want_cols) << c.why;
    }
    sm_set_screen_size(4, 500, 500);
    sm_select_screen(4, 1);
    int rows, cols;
    sm_get_size(&rows, &cols);
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(cols, 132) << "a slot's announced size is held too";
    sm_resize_screen(4, 400, 400);
    {
        termtest::StdoutCapture quiet;
        for (int r = 0; r < 30; ++r)
            for (int c = 0; c < 140; c += 7) sm_put_cell(r, c, 'x', 0);
        sm_flush();
    }
    sm_get_size(&rows, &cols);
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(cols, 132);
    sm_select_screen(0, 0);
    EXPECT_EQ(row_text(0, 6), "CANARY") << "the base screen is untouched";
    EXPECT_EQ(sm_select_screen(121, 1), -1);
    EXPECT_EQ(sm_select_screen(-1, 1), -1);
    EXPECT_EQ(sm_current_screen(), 0);
    sm_screen_size(121, &rows, &cols);
    EXPECT_EQ(rows + cols, 0);
    sm_unlink_all_screens();
    sm_free_screen(3);
    sm_free_screen(4);
}

TEST_F(ScreenImage, StackingOrderOfShownScreens) {
    sm_select_screen(2, 1);
    sm_select_screen(3, 1);
    EXPECT_EQ(sm_screen_link(3), 2);
    EXPECT_EQ(sm_screen_link(2), 0);
    sm_select_screen(2, 1);
    EXPECT_EQ(sm_screen_link(3), 0) << "2 left its place; 3 takes its link";
    EXPECT_EQ(sm_screen_link(2), 3);
    sm_close_screen(2);
    EXPECT_EQ(sm_current_screen(), 3) << "closing the current screen goes back along its link";
    EXPECT_EQ(sm_screen_link(2), -1);
    sm_screen_to_bottom(2);
    EXPECT_EQ(sm_screen_link(3), 2);
    EXPECT_EQ(sm_screen_link(2), 0);
    sm_windows_off();
    EXPECT_EQ(sm_current_screen(), 0);
    sm_windows_on();
    EXPECT_EQ(sm_current_screen(), 3);
    sm_unlink_all_screens();
    EXPECT_EQ(sm_current_screen(), 0);
    EXPECT_EQ(sm_screen_link(3), -1);
    sm_free_screen(2);
    sm_free_screen(3);
}

TEST_F(ScreenImage, BackPanelStandsForTheImageWhileClientWindowsShow) {
    ::setenv("BBGUISTOREBACKPANEL", "y", 1);
    term_set_gui_session(1);
    sm_put_cell(0, 0, 'P', 0);
    sm_back_panel(0, 1);
    sm_put_cell(0, 0, 'Q', 0);
    EXPECT_EQ(sm_char_at(0, 0), 'Q') << "no client window shown";
    sm_select_screen(2, 1);
    EXPECT_EQ(sm_char_at(0, 0), 'P') << "the copy while a client window shows";
    sm_unlink_all_screens();
    sm_back_panel(1, 0);
    EXPECT_EQ(sm_char_at(0, 0), 'P') << "restoring puts the copy back";
    term_set_gui_session(0);
    ::unsetenv("BBGUISTOREBACKPANEL");
    sm_free_screen(2);
}
