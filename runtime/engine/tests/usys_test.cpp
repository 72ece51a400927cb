// SYS values: the clock selectors on a fixed time, the constants, the flag
// word of SYS 30, the error-code table and the values read through hooks.
#include <gtest/gtest.h>

#include <unistd.h>

#include "u64inc.h"
#include "usys.h"

namespace {

struct tm make_time(int year, int month, int day, int hour, int min, int sec) {
    struct tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

struct tm g_now;
bool fixed_clock(struct tm* out) {
    *out = g_now;
    return true;
}

class SysValues : public ::testing::Test {
protected:
    void SetUp() override {
        u64inC_set_precision(u64inC_precision_from_options(nullptr, nullptr, nullptr, false));
        g_now = make_time(2000, 1, 1, 12, 34, 56);
        hooks.local_time = fixed_clock;
    }
    void TearDown() override { u64inC_set_precision(u64inC_precision_from_options(nullptr, nullptr, nullptr, false)); }
    NumericValue sys(NumericValue n) { return uSYS_compute(n, hooks, options); }
    SysHooks hooks;
    SysOptions options;
};

TEST_F(SysValues, ClockSelectorsOnAFixedTime) {
    struct Case {
        NumericValue selector, want;
        const char* why;
    } cases[] = {
        {0, 45296, "seconds since midnight"}, {1, 1, "day of the month"},  {2, 1, "month"},
        {3, 2000, "four-digit year"},         {12, 56, "seconds"},         {13, 34, "minutes"},
        {14, 12, "hours"},                    {27, 123456, "hhmmss"},      {28, 10100, "mmddyy"},
        {2028, 1012000, "mmddyyyy"},          {152, 11689, "today's day number"},
    };
    for (const auto& c : cases) EXPECT_EQ(sys(c.selector), c.want) << c.why;

    g_now = make_time(2025, 12, 27, 0, 0, 0);
    EXPECT_EQ(sys(152), 21181);
    EXPECT_EQ(sys(28), 122725);
    options.year_offset = 1;
    EXPECT_EQ(sys(3), 2026) << "BBYROFFSET is added to the year";
    options.julian_flags = 2346 | 0x10;
    options.year_offset = 0;
    EXPECT_EQ(sys(152), 21181) << "the window bit is cleared for SYS 152";
}

TEST_F(SysValues, ConstantsAndUnknownSelectors) {
    struct Case {
        NumericValue selector, want;
    } cases[] = {{16, 6656}, {160, 22}, {171, 5}, {172, 30}, {2000, 1}, {99, 4}, {12345, 0}, {-1, 0}, {6, 0}};
    for (const auto& c : cases) EXPECT_EQ(sys(c.selector), c.want) << c.selector;
    EXPECT_EQ(sys(109), getpid());
}

TEST_F(SysValues, Sys30FlagWord) {
    EXPECT_EQ(sys(30), 12584964) << "0x800000 | 0x400000 | 0x800 | 4";
    u64inC_set_precision(u64inC_precision_from_options("4", nullptr, nullptr, false));
    EXPECT_EQ(sys(30), 12584961) << "precision code 1";
    u64inC_set_precision(u64inC_precision_from_options("6", nullptr, nullptr, false));
    EXPECT_EQ(sys(30), 12584962) << "precision code 2";
    options.sys30 = 0x10;
    hooks.graphical_client = [] { return true; };
    hooks.large_files = [] { return true; };
    EXPECT_EQ(sys(30), 12584962 | 0x10 | 0x100000 | 0x1000) << "BBSYS30, graphical client, large files";
}

TEST_F(SysValues, ErrorCodeTable) {
    struct Case {
        int32_t error, code;
        const char* why;
    } cases[] = {
        {-10, -21, "a file could not be opened"},
        {-46, -25, "first match of a repeated entry"},
        {-2, -1, "first match of the other repeated entry"},
        {47, -63, "positive entries"},
        {0, -103, "0 is in the table"},
        {5, 5, "positive numbers not in the table"},
        {-999, -60, "negative numbers not in the table"},
    };
    for (const auto& c : cases) EXPECT_EQ(uSYS_error_code(c.error), c.code) << c.why;
    EXPECT_EQ(uSYS_error_code_reverse(-21), -10);
    EXPECT_EQ(uSYS_error_code_reverse(-223), -60);
    EXPECT_EQ(uSYS_error_code_reverse(-999), -223) << "unknown negative";
    EXPECT_EQ(uSYS_error_code_reverse(5), 5);
}

TEST_F(SysValues, Sys31ConvertsTheLastError) {
    static int64_t last_error;
    hooks.last_error = [] { return last_error; };
    last_error = -10;
    EXPECT_EQ(sys(7), -10);
    EXPECT_EQ(sys(31), -21);
    last_error = 83;
    options.error83_value = 4711;
    EXPECT_EQ(sys(31), 4711) << "standard dialect keeps a value for 83";
    options.sorvex = true;
    EXPECT_EQ(sys(31), 83) << "not in the Sorvex dialect";
}

TEST_F(SysValues, HookedValues) {
    EXPECT_EQ(sys(7), 0) << "an empty hook reads 0";
    EXPECT_EQ(sys(163), -1) << "cursor coordinate 0 gives -1";

    static int64_t terminal = 3;
    hooks.terminal_number = [] { return terminal; };
    EXPECT_EQ(sys(4), 3);
    options.sys4inc = 10;
    EXPECT_EQ(sys(4), 13) << "BBSYS4INC added";
    terminal = -1;
    EXPECT_EQ(sys(4), -1) << "not to a negative terminal number";
    terminal = 7;

    options.rdos = false;
    const NumericValue a = sys(29), b = sys(29);
    EXPECT_EQ(a % 1000, 7) << "call count x 1000 + terminal";
    EXPECT_EQ(b - a, 1000) << "a new number per call";
    options.rdos = true;
    hooks.shared_counter_next = [](int64_t* v) {
        *v = 555;
        return true;
    };
    EXPECT_EQ(sys(29), 555) << "BBRDOS: the shared counter";
    hooks.shared_counter_next = [](int64_t*) { return false; };
    const NumericValue c = sys(29), d = sys(29);
    EXPECT_EQ(d - c, 1) << "the local count when the counter is unavailable";

    hooks.memory_in_use = [] { return int64_t{100}; };
    EXPECT_EQ(sys(17), 0) << "memory statistics not kept";
    hooks.memory_stats_kept = [] { return true; };
    EXPECT_EQ(sys(17), 100);

    hooks.cursor = [](int64_t* first, int64_t* second) {
        *first = 3;
        *second = 4;
    };
    EXPECT_EQ(sys(163), 3);
    EXPECT_EQ(sys(164), 4);
    hooks.jump_history = [](int which) { return int64_t{100 + which}; };
    EXPECT_EQ(sys(154), 100);
    EXPECT_EQ(sys(157), 103);

    hooks.service_mode = [] { return true; };
    EXPECT_EQ(sys(100), 2) << "service mode";
    hooks.graphical_client = [] { return true; };
    EXPECT_EQ(sys(100), 1) << "graphical client first";
}

TEST_F(SysValues, DialectSelectors) {
    hooks.lowest_closed_channel = [] { return int64_t{-1}; };
    hooks.channel_count = [] { return int64_t{100}; };
    EXPECT_EQ(sys(34), -1) << "standard: the lowest closed channel";
    EXPECT_EQ(sys(49), 0) << "standard: nothing";
    options.sorvex = true;
    EXPECT_EQ(sys(34), 4) << "Sorvex at precision 8";
    EXPECT_EQ(sys(49), 99);
    u64inC_set_precision(u64inC_precision_from_options("4", nullptr, nullptr, false));
    EXPECT_EQ(sys(34), 1);
    u64inC_set_precision(u64inC_precision_from_options("6", nullptr, nullptr, false));
    EXPECT_EQ(sys(34), 3);
}

TEST_F(SysValues, InstalledHooksServeUSysValue) {
    hooks.program_level = [] { return int64_t{2}; };
    uSYS_set_hooks(hooks);
    uSYS_set_options(options);
    EXPECT_EQ(uSYS_value(24), 2);
    EXPECT_EQ(uSYS_value(3), 2000);
    uSYS_set_hooks(SysHooks{});
}

}  // namespace
