// Input services without a transport: the lookahead ring and the timers.
#include <gtest/gtest.h>

#include <time.h>

#include <string>

#include "kelm_control.h"
#include "term_test_util.h"
#include "uescop.h"
#include "uexcep.h"
#include "untinput.h"

TEST(LookaheadRing, GrowsInOrderAndShrinksWhenEmptied) {
    uIPCinit();
    EXPECT_EQ(uNT_lookahead_size(), 128);
    for (int i = 0; i < 127; ++i) ASSERT_EQ(uNT_lookahead_put(i), 1);
    EXPECT_EQ(uNT_lookahead_size(), 128) << "127 bytes fit the first area";
    for (int i = 127; i < 200; ++i) ASSERT_EQ(uNT_lookahead_put(i), 1);
    EXPECT_EQ(uNT_lookahead_size(), 256) << "doubled when one byte short of full";
    for (int i = 0; i < 200; ++i) {
        int b = 0;
        ASSERT_EQ(uNT_lookahead_get(&b), 1);
        EXPECT_EQ(b, static_cast<signed char>(i)) << "in order, read back sign-extended";
    }
    int b;
    EXPECT_EQ(uNT_lookahead_get(&b), 0);
    EXPECT_EQ(uNT_lookahead_size(), 128) << "an empty read shrinks it back";
}

TEST(LookaheadRing, WrappedContentSurvivesGrowth) {
    uIPCinit();
    for (int i = 0; i < 100; ++i) uNT_lookahead_put('a');
    int b;
    for (int i = 0; i < 100; ++i) uNT_lookahead_get(&b);   // head and tail near the end
    for (int i = 0; i < 300; ++i) uNT_lookahead_put(i % 100);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(uNT_lookahead_get(&b), 1);
        ASSERT_EQ(b, i % 100);
    }
}

TEST(LookaheadRing, PushInputIsTypeAhead) {
    uIPCinit();
    EXPECT_EQ(uNT_push_input("RUN\r", 4), 1);
    EXPECT_EQ(uNT_lookahead_count(), 4);
    uNT_flush_input();
    EXPECT_EQ(uNT_lookahead_count(), 0);
}

TEST(Timers, StartStopTake) {
    EXPECT_EQ(uNT_timer_ms(), -1) << "no timer";
    uNT_timer_start(0);
    EXPECT_EQ(uNT_timer_cleared_by_zero(), 1);
    EXPECT_EQ(uNT_timer_running(), 0);
    uNT_input_timer_start(5);
    EXPECT_EQ(uNT_timer_running(), 1);
    EXPECT_EQ(uNT_timer_seconds_set(), 5);
    EXPECT_EQ(uNT_timer_cleared_by_zero(), 0);
    EXPECT_GT(uNT_timer_ms(), 0);
    EXPECT_EQ(uNT_timer_stop(), 5);
    EXPECT_EQ(uNT_timer_running(), 0);
    EXPECT_EQ(uNT_timer_ms(), -1);
}

TEST(Timers, RunOutTimerStopsAtZeroButTakeGoesNegative) {
    uNT_timer_start(1);
    struct timespec ts{1, 600000000};
    nanosleep(&ts, nullptr);
    EXPECT_EQ(uNT_timer_ms(), 0);
    EXPECT_EQ(uNT_timer_stop(), 0) << "never a negative count";
    uNT_timer_start(1);
    ts = {1, 600000000};
    nanosleep(&ts, nullptr);
    EXPECT_LT(uNT_timer_take(), 0) << "held alarms keep the overrun";
}

TEST(LineHook, InterruptCheckSpacing) {
    TermInputSettings_NT s;
    s.ikey_check = 10;
    uNT_set_input_settings(s);
    uNT_input_activity();   // count of lines since input starts at 0
    std::string checked;
    termtest::StdoutCapture cap;   // "IKEY at" lines of the check
    for (int line = 1; line <= 25; ++line) {
        uESCOP_state().pending = true;   // an escape waits; a check takes it
        try {
            uNT_line_hook();
        } catch (const ResumeExecution&) {
        }
        if (!uESCOP_state().pending) checked += std::to_string(line) + " ";
        uEXCEP_clear_pending();
    }
    EXPECT_EQ(checked, "1 2 3 4 5 6 7 8 9 10 20 ") << "every line up to n, then every n-th";
    uNT_input_activity();
    uESCOP_state().pending = true;
    try {
        uNT_line_hook();
    } catch (const ResumeExecution&) {
    }
    EXPECT_FALSE(uESCOP_state().pending) << "INPUT starts the count again";
    uEXCEP_clear_pending();
}
