// The window area and the window manager on an ANSI-like definition: block
// sizes, compaction keeping data under its handle, the manager's limits and
// result codes, border fitting, z-order renumbering, what a hide sends, the
// bottom-right cell, and 10^4 random operations each followed by the
// consistency walk; plus the WINDOWS package's result-to-status mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../screen/tests/sm_fixture.h"
#include "basic_error_support.h"
#include "sm.h"
#include "win.h"
#include "wm.h"
#include "wpool.h"

namespace {

constexpr int32_t kDefaultArea = 59 * 512;

class PoolTest : public testing::Test {
protected:
    void use(int32_t bytes) {
        area_.assign(static_cast<size_t>(bytes), 0xEE);
        wpool_use_buffer(area_.data(), bytes);
        wpool_init();
    }
    void TearDown() override { wpool_use_buffer(nullptr, 0); }
    std::vector<uint8_t> area_;
};

TEST_F(PoolTest, BlocksAreTheRequestPlus32RoundedTo4AndTheTopFollows) {
    use(kDefaultArea);
    struct Case {
        int32_t request, block;
    } cases[] = {{0, 32}, {1, 36}, {4, 36}, {5, 40}, {100, 132}};
    int32_t top = WPOOL_DIRECTORY_BYTES;
    for (const Case& c : cases) {
        const int h = wpool_alloc(c.request);
        ASSERT_GE(h, 0) << c.request;
        EXPECT_EQ(wpool_length(h), c.block) << c.request;
        top += c.block;
        EXPECT_EQ(wpool_top(), top) << c.request;
    }
    std::string why;
    EXPECT_TRUE(wpool_check(&why)) << why;
}

TEST_F(PoolTest, FullAreaAndFullDirectoryRefuse) {
    use(WPOOL_DIRECTORY_BYTES + 100);
    EXPECT_GE(wpool_alloc(60), 0);
    EXPECT_EQ(wpool_alloc(60), -1) << "no room left in the area";
    use(1 << 20);
    for (int i = 0; i < WPOOL_SLOTS; ++i) ASSERT_GE(wpool_alloc(0), 0) << i;
    EXPECT_EQ(wpool_alloc(0), -1) << "all 410 slots in use";
    wpool_free(7);
    EXPECT_EQ(wpool_alloc(0), 7) << "the first free slot is taken again";
}

TEST_F(PoolTest, FreeingAMiddleBlockMovesTheLaterOnesAndKeepsTheirData) {
    use(kDefaultArea);
    int h[5];
    for (int i = 0; i < 5; ++i) {
        h[i] = wpool_alloc(40 + i);
        std::memset(wpool_address(h[i]), 'a' + i, static_cast<size_t>(40 + i));
    }
    const int32_t before = wpool_top(), freed = wpool_length(h[1]);
    uint8_t* third = wpool_address(h[2]);
    wpool_free(h[1]);
    EXPECT_EQ(wpool_top(), before - freed);
    EXPECT_LT(wpool_address(h[2]), third) << "later blocks moved down";
    for (int i : {0, 2, 3, 4})
        EXPECT_EQ(std::string(reinterpret_cast<char*>(wpool_address(h[i])), static_cast<size_t>(40 + i)),
                  std::string(static_cast<size_t>(40 + i), static_cast<char>('a' + i)))
            << "block " << i;
    EXPECT_EQ(wpool_block(h[1]), nullptr) << "a freed handle no longer addresses anything";
    wpool_free(h[1]);   // twice: ignored
    wpool_free(999);    // out of range: ignored
    std::string why;
    EXPECT_TRUE(wpool_check(&why)) << why;
}

TEST_F(PoolTest, AnAreaSmallerThanTheDirectoryIsBasicError14) {
    area_.assign(1024, 0);
    wpool_use_buffer(area_.data(), 1024);
    EXPECT_EQ(basic_error_of([] { wpool_init(); }), 14);
}

// The manager on the screen manager's test definition (24 x 80).
class ManagerTest : public smtest::SmFixture {
protected:
    void SetUp() override {
        SmFixture::SetUp();
        sm_set_autowrap_mode(1);
        use_area(kDefaultArea);
    }
    void TearDown() override {
        {
            termtest::StdoutCapture discard;
            wm_shutdown();
            sm_flush();
        }
        wpool_use_buffer(nullptr, 0);
    }
    void use_area(int32_t bytes) {
        termtest::StdoutCapture discard;
        area_.assign(static_cast<size_t>(bytes), 0);
        wpool_use_buffer(area_.data(), bytes);
        wpool_init();
        ASSERT_EQ(wm_init(-1), 0);
        sm_flush();
    }
    // A window of that interior at that place, already shown.
    int shown(int rows, int columns, int row, int column) {
        const int w = wm_create(rows, columns);
        EXPECT_GE(w, 0);
        EXPECT_EQ(wm_move(w, row, column), 0);
        EXPECT_EQ(wm_show(w), 0);
        return w;
    }
    std::string image_row(int row) {
        std::string s;
        for (int c = 0; c < 80; ++c) s += static_cast<char>(sm_char_at(row, c));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::string image() {
        std::string s;
        for (int r = 0; r < 24; ++r)
            for (int c = 0; c < 80; ++c) {
                s += static_cast<char>(sm_char_at(r, c));
                s += static_cast<char>(sm_attr_at(r, c));
            }
        return s;
    }
    void expect_consistent(const std::string& after) {
        std::string why;
        EXPECT_TRUE(wm_check(&why)) << after << ": " << why;
    }
    std::vector<uint8_t> area_;
};

TEST_F(ManagerTest, LimitsAndResultCodes) {
    termtest::StdoutCapture discard;
    const int one = wm_create(0, 5);
    WmInfo info{};
    ASSERT_EQ(wm_info(one, &info), 0);
    EXPECT_EQ(info.rows, 1) << "rows 0 gives 1";
    EXPECT_EQ(wm_create(250, 200), WM_NO_ROOM) << "exactly 50000 cells pass the size test, but not into 30208 bytes";
    EXPECT_EQ(wm_create(250, 201), WM_BAD_ARGUMENT) << "50250 cells";
    EXPECT_EQ(wm_last_error(), WM_BAD_ARGUMENT);
    EXPECT_EQ(wm_show(one), 0);
    EXPECT_EQ(wm_delete(one), WM_SHOWN) << "a shown window is not deleted";
    EXPECT_TRUE(wm_is_shown(one)) << "and it stays";
    EXPECT_EQ(wm_select(-5), WM_SLOT_RANGE);
    EXPECT_EQ(wm_show(120), WM_SLOT_EMPTY);
    EXPECT_EQ(wm_hide(-1), WM_NO_CURRENT);
    EXPECT_EQ(wm_set_scroll_region(one, 0, 1), WM_BAD_ARGUMENT);
    const int bad_colour[1] = {16};
    EXPECT_EQ(wm_set_colour_map(one, 0, 1, bad_colour), WM_BAD_ARGUMENT);
    EXPECT_EQ(wm_scroll_up(one, 0), WM_BAD_ARGUMENT);
    EXPECT_EQ(wm_move(one, 24, 0), WM_OFF_SCREEN) << "the window would leave the screen";
    ASSERT_EQ(wm_hide(one), 0);
    EXPECT_EQ(wm_hide(one), WM_NOT_SHOWN);
    EXPECT_EQ(wm_delete(one), 0);
    expect_consistent("limits");
}

TEST_F(ManagerTest, The122ndWindowOfA121SlotManagerIsRefused) {
    use_area(1 << 18);
    termtest::StdoutCapture discard;
    for (int i = 0; i < WM_MAX_SLOTS; ++i) ASSERT_EQ(wm_create(1, 1), i);
    EXPECT_EQ(wm_create(1, 1), WM_SLOTS_FULL);
    expect_consistent("121 windows");
}

TEST_F(ManagerTest, ABorderAtTheTopLeftMovesTheWindowToOneOne) {
    termtest::StdoutCapture discard;
    const int w = wm_create(5, 10);
    ASSERT_EQ(wm_set_border(w, -1, nullptr, 0, true), 0);
    WmInfo info{};
    ASSERT_EQ(wm_info(w, &info), 0);
    EXPECT_EQ(info.screen_row, 1);
    EXPECT_EQ(info.screen_column, 1);
    EXPECT_EQ(info.outer_top, 0);
    EXPECT_EQ(info.outer_left, 0);
    EXPECT_EQ(info.outer_height, 7);
    EXPECT_EQ(info.outer_width, 12);
    // A full-screen window cannot take a border without shrinking.
    const int full = wm_create(24, 80);
    ASSERT_EQ(wm_set_border(full, -1, nullptr, 0, true), 0);
    ASSERT_EQ(wm_info(full, &info), 0);
    EXPECT_EQ(info.outer_height, 24);
    EXPECT_EQ(info.outer_width, 80);
    expect_consistent("borders");
}

TEST_F(ManagerTest, ShowingPastLevel120RenumbersWithoutChangingTheScreen) {
    std::string once;
    {
        termtest::StdoutCapture discard;
        const int a = shown(5, 20, 2, 2), b = shown(5, 20, 4, 10);
        wm_put_text(a, "AAAA");
        wm_put_text(b, "BBBB");
        ASSERT_EQ(wm_show(a), 0);
        once = image();
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(wm_show(i % 2 ? a : b), 0);
            expect_consistent("show " + std::to_string(i));
        }
        ASSERT_EQ(wm_raise(a), 0);
        sm_flush();
    }
    EXPECT_EQ(image(), once) << "200 shows later, A on top of B looks as after one show";
}

TEST_F(ManagerTest, HidingRestoresWhatWasBelowAndClearsBlankTailsWithErase) {
    const int base = shown(24, 80, 0, 0);
    const int top = shown(3, 30, 1, 5);
    std::string sent;
    {
        termtest::StdoutCapture discard;
        wm_goto(base, 1, 0);
        wm_put_text(base, "BASE");
        wm_put_text(top, "TOP WINDOW");
        sm_flush();
    }
    EXPECT_EQ(image_row(1), "BASE TOP WINDOW");
    sent = this->sent([&] { wm_hide(top); });
    EXPECT_EQ(image_row(1), "BASE");
    // Row 1 keeps "BASE" in columns 0-3; from column 5 on it is blank: el.
    EXPECT_NE(sent.find("1B 5B 32 3B 36 48 1B 5B 4B"), std::string::npos) << sent;
    expect_consistent("hide");
}

TEST_F(ManagerTest, TheBottomRightCellOfANonScrollingWindowHidesTheCursor) {
    const int w = shown(3, 80, 21, 0);
    {
        termtest::StdoutCapture discard;
        wm_put_text(w, "ROW0");
        wm_set_wrap(w, 1);
        wm_goto(w, 2, 79);
        sm_set_cursor_visible(1);
        sm_flush();
    }
    const std::string sent = this->sent([&] { wm_put_char(w, 'Z'); });
    EXPECT_EQ(sent, "1B 5B 3F 32 35 6C 1B 5B 32 34 3B 38 30 48 5A 1B 5B 3F 32 35 68") << "cur_off, address, Z, cur_on";
    EXPECT_EQ(image_row(21), "ROW0") << "no scroll";
}

TEST_F(ManagerTest, DeletingAMiddleWindowKeepsTheOthersContents) {
    termtest::StdoutCapture discard;
    int w[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = wm_create(2, 10);
        wm_move(w[i], 2 + 4 * i, 5);
        wm_put_text(w[i], std::string("TEXT") + static_cast<char>('1' + i));
    }
    ASSERT_EQ(wm_delete(w[1]), 0);
    ASSERT_EQ(wm_show(w[2]), 0);
    ASSERT_EQ(wm_show(w[0]), 0);
    sm_flush();
    EXPECT_EQ(image_row(2), "     TEXT1");
    EXPECT_EQ(image_row(10), "     TEXT3");
    expect_consistent("compaction");
}

TEST_F(ManagerTest, TenThousandRandomOperationsKeepThePoolConsistentAndLeakNothing) {
    use_area(1 << 16);
    std::mt19937 rng(30);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<int> windows;
    for (int step = 0; step < 10000; ++step) {
        const int w = windows.empty() ? -1 : windows[static_cast<size_t>(pick(static_cast<int>(windows.size())))];
        const int op = windows.empty() ? 0 : pick(16);
        const std::string what = "step " + std::to_string(step) + " op " + std::to_string(op);
        std::string failure;
        {
        termtest::StdoutCapture quiet;
        switch (op) {
        case 0: {
            const int n = wm_create(1 + pick(12), 1 + pick(40));
            if (n >= 0) windows.push_back(n);
            else if (n != WM_NO_ROOM && n != WM_SLOTS_FULL) failure = "create gave " + std::to_string(n);
            break;
        }
        case 1: wm_show(w); break;
        case 2: wm_hide(w); break;
        case 3:
            if (wm_delete(w) == 0) windows.erase(std::find(windows.begin(), windows.end(), w));
            break;
        case 4: wm_move(w, pick(26) - 1, pick(82) - 1); break;
        case 5: wm_set_border(w, pick(3) - 1, nullptr, 0, pick(3) != 0); break;
        case 6: wm_set_shadow(w, pick(3), -1, pick(5)); break;
        case 7: wm_set_title(w, 1 + pick(3), 1 + pick(4), 1, std::string(static_cast<size_t>(pick(30)), 'T')); break;
        case 8: wm_put_text(w, std::string(static_cast<size_t>(1 + pick(50)), static_cast<char>('a' + pick(26)))); break;
        case 9: wm_lower(w); break;
        case 10: wm_raise(w); break;
        case 11: wm_scroll_up(w, 1 + pick(3)); break;
        case 12: wm_draw_box(w, 0, 0, pick(4), pick(10), -1, nullptr, 0); break;
        case 13: {
            WmInfo info{};
            wm_info(w, &info);
            wm_set_size(w, 1 + pick(info.rows), 1 + pick(info.columns), pick(20), pick(60));
            break;
        }
        case 14: wm_select(w); wm_new_line(-1); break;
        case 15: wm_clear(w, 1); break;
        }
        std::string why;
        if (failure.empty() && !wm_check(&why)) failure = why;
        if (failure.empty() && wm_blocks_held() != wpool_used_blocks()) failure = "a block no window holds";
        }
        ASSERT_EQ(failure, "") << what;
    }
    for (int w : windows) {
        termtest::StdoutCapture quiet;
        wm_hide(w);
        wm_delete(w);
    }
    EXPECT_EQ(wpool_used_blocks(), 1) << "only the owner map is left";
    wm_shutdown();
    EXPECT_EQ(wpool_used_blocks(), 0);
    EXPECT_EQ(wpool_top(), WPOOL_DIRECTORY_BYTES);
}

TEST(WindowsPackage, ResultsMapToTheirStatuses) {
    struct Case {
        int result, status;
    } cases[] = {
        {0, 0}, {1, 1}, {9, 9}, {10, -1}, {11, 11}, {12, 12}, {-1, 5}, {-2, 5}, {-3, 4}, {-4, 3},
        {-5, 6}, {-6, 99}, {-7, 99}, {-8, 99}, {-9, 9}, {-10, 99}, {-13, 99}, {-14, -14},
    };
    for (const Case& c : cases) EXPECT_EQ(win_status_of(c.result), c.status) << c.result;
}

}  // namespace
