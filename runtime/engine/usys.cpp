// uSYS: the values of SYS(n) and the SYS error-code table. State-dependent
// values come through the installed SysHooks; the call count of SYS 29 is
// kept here. Calls u64inC (precision), udate (SYS 152), the C library's clock.
#include "usys.h"

#include <unistd.h>

#include <cerrno>

#include "basic_errors.h"
#include "u64inc.h"
#include "udate.h"

namespace {

struct SysState {
    SysHooks hooks;
    SysOptions options;
    int64_t call_count = 0;  // SYS 29
};
SysState g_sys;

// (first column, second column).
struct ErrorCodePair {
    int32_t first;
    int32_t second;
};
constexpr ErrorCodePair kErrorCodes[] = {
    {-20, -1},    {-1, -2},     {-21, -10},  {-22, -9},   {-23, -42},  {-24, -6},  {-25, -46},  {-26, -8},
    {-27, -7},    {-63, 47},    {-76, -38},  {-131, -48}, {-212, -11}, {-223, -60}, {-238, -46}, {-159, -44},
    {-70, -2},    {-55, -18},   {-2, -13},   {-19, -43},  {-103, 0},   {-64, -169}, {-17, -147}, {-75, 42},
};
static_assert(sizeof kErrorCodes / sizeof kErrorCodes[0] == 24);

constexpr uint32_t kSys30Base = 0x800000;  // not the Windows 95 family
constexpr uint32_t kSys30Always = 0x400000 | 0x800;
constexpr uint32_t kSys30Graphical = 0x100000;
constexpr uint32_t kSys30LargeFiles = 0x1000;

int64_t hook(int64_t (*f)()) { return f != nullptr ? f() : 0; }
bool flag(bool (*f)()) { return f != nullptr && f(); }

bool default_local_time(struct tm* out) {
    const time_t now = time(nullptr);
    return localtime_r(&now, out) != nullptr;
}

int64_t precision_code(int32_t precision) { return precision == 4 ? 1 : (precision == 6 ? 2 : 4); }

NumericValue time_selector(int32_t selector, const SysHooks& h, const SysOptions& o) {
    struct tm now{};
    const bool ok = h.local_time != nullptr ? h.local_time(&now) : default_local_time(&now);
    if (!ok) return 0;
    now.tm_year += o.year_offset;
    return uSYS_time_value(selector, now, o.julian_flags);
}

}  // namespace

void uSYS_reset_call_count() { g_sys.call_count = 0; }

void uSYS_set_hooks(const SysHooks& hooks) { g_sys.hooks = hooks; }
void uSYS_set_options(const SysOptions& options) { g_sys.options = options; }
SysOptions& uSYS_options() { return g_sys.options; }

NumericValue uSYS_value(NumericValue selector) { return uSYS_compute(selector, g_sys.hooks, g_sys.options); }

NumericValue uSYS_time_value(int32_t selector, const struct tm& now, uint32_t julian_flags) {
    const int64_t year = int64_t{now.tm_year} + 1900;
    const int64_t month = now.tm_mon + 1;
    switch (selector) {
    case 0: return int64_t{now.tm_hour} * 3600 + now.tm_min * 60 + now.tm_sec;
    case 1: return now.tm_mday;
    case 2: return month;
    case 3: return year;
    case 12: return now.tm_sec;
    case 13: return now.tm_min;
    case 14: return now.tm_hour;
    case 27: return int64_t{now.tm_hour} * 10000 + now.tm_min * 100 + now.tm_sec;
    case 28: return month * 10000 + now.tm_mday * 100 + year % 100;
    case 2028: return month * 1000000 + now.tm_mday * 10000 + year;
    case 152: {
        // The year relative to 1900, as the flag word without windowing expects.
        int64_t day = 0;
        date_to_day_number(now.tm_year, static_cast<int32_t>(month), now.tm_mday, 1900, DATE_EPOCH,
                           julian_flags & ~DATE_WINDOW, 0, &day);
        return day;
    }
    default: return 0;
    }
}

NumericValue uSYS_compute(NumericValue selector, const SysHooks& h, const SysOptions& o) {
    switch (selector) {
    case 0: case 1: case 2: case 3: case 12: case 13: case 14: case 27: case 28: case 152: case 2028:
        return time_selector(static_cast<int32_t>(selector), h, o);
    case 4: {
        int64_t t = hook(h.terminal_number);
        if (o.sys4inc >= 0 && t >= 0) t += o.sys4inc;
        return t;
    }
    case 5: return hook(h.processor_time);
    case 7: return hook(h.last_error);
    case 8: return hook(h.last_channel);
    case 9: return hook(h.job_slot);
    case 10: return hook(h.last_interrupt);
    case 16: return 6656;
    case 17: return flag(h.memory_stats_kept) ? hook(h.memory_in_use) : 0;
    case 18: return flag(h.memory_stats_kept) ? hook(h.string_data_bytes) : 0;
    case 19: return flag(h.memory_stats_kept) ? hook(h.pool_size) : 0;
    case 20: return hook(h.error_line_number);
    case 22: return hook(h.timed_input_left);
    case 24: return hook(h.program_level);
    case 26: return hook(h.interrupt_taken);
    case 29: {
        ++g_sys.call_count;
        if (o.rdos) {
            int64_t v = 0;
            if (h.shared_counter_next != nullptr && h.shared_counter_next(&v)) return v;
            return g_sys.call_count;
        }
        return g_sys.call_count * 1000 + hook(h.terminal_number);
    }
    case 30: {
        int64_t v = kSys30Base | kSys30Always | precision_code(u64inC_precision().precision) | o.sys30;
        if (flag(h.graphical_client)) v |= kSys30Graphical;
        if (flag(h.large_files)) v |= kSys30LargeFiles;
        return v;
    }
    case 31: {
        const int64_t e = hook(h.last_error);
        if (!o.sorvex && e == ERR_83_USER_DEFINED) return o.error83_value;
        return uSYS_error_code(static_cast<int32_t>(e));
    }
    case 34: {
        if (!o.sorvex) return hook(h.lowest_closed_channel);
        const int32_t p = u64inC_precision().precision;
        return p == 4 ? 1 : p / 2;
    }
    case 38: return o.slevel;
    case 46: return hook(h.sorvex_length);
    case 49: return o.sorvex ? hook(h.channel_count) - 1 : 0;
    case 50: return hook(h.windows_in_use);
    case 99: return 4;
    case 100: return flag(h.graphical_client) ? 1 : (flag(h.service_mode) ? 2 : 0);
    case 109: return getpid();
    case 153: return hook(h.current_line_number);
    case 154: case 155: case 156: case 157:
        return h.jump_history != nullptr ? h.jump_history(static_cast<int>(selector - 154)) : 0;
    case 158: return hook(h.on_ikey_line);
    case 159: return hook(h.on_err_line);
    case 160: return 22;
    case 163: case 164: {
        int64_t first = 0, second = 0;
        if (h.cursor != nullptr) h.cursor(&first, &second);
        if (selector == 164) return second;
        return first == 0 ? -1 : first;
    }
    case 165: return errno;
    case 168: case 170: case 666:
        return h.terminal_state != nullptr ? h.terminal_state(static_cast<int>(selector)) : 0;
    case 171: return 5;
    case 172: return 30;
    case 200: return hook(h.error_line_ordinal);
    case 201: return hook(h.current_line_ordinal);
    case 1001: return hook(h.lock_count);
    case 2000: return 1;
    default: return 0;
    }
}

int32_t uSYS_error_code(int32_t error) {
    for (const ErrorCodePair& p : kErrorCodes)
        if (p.second == error) return p.first;
    return error > 0 ? error : ERR_NEG60_SYSTEM_ERROR;
}

int32_t uSYS_error_code_reverse(int32_t code) {
    for (const ErrorCodePair& p : kErrorCodes)
        if (p.first == code) return p.second;
    return code < 0 ? -223 : code;
}
