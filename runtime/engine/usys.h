// uSYS: the SYS function's system values, selected by number, and the SYS
// error-code table. The values that depend on runtime state come through
// SysHooks, filled by the engine (a hook left empty reads as 0); the options
// through SysOptions, filled at start-up. Calls u64inC (precision), udate.
#pragma once
#include <cstdint>
#include <ctime>

#include "numeric.h"

struct SysHooks {
    // Local time (the run-time library's localtime by default); false = none.
    bool (*local_time)(struct tm* out) = nullptr;
    int64_t (*terminal_number)() = nullptr;        // 4, 29
    int64_t (*processor_time)() = nullptr;         // 5
    int64_t (*last_error)() = nullptr;             // 7, 31
    int64_t (*last_channel)() = nullptr;           // 8
    int64_t (*job_slot)() = nullptr;               // 9
    int64_t (*last_interrupt)() = nullptr;         // 10
    bool (*memory_stats_kept)() = nullptr;         // 17-19
    int64_t (*memory_in_use)() = nullptr;          // 17
    int64_t (*string_data_bytes)() = nullptr;      // 18
    int64_t (*pool_size)() = nullptr;              // 19
    int64_t (*error_line_number)() = nullptr;      // 20
    int64_t (*timed_input_left)() = nullptr;       // 22
    int64_t (*program_level)() = nullptr;          // 24
    int64_t (*interrupt_taken)() = nullptr;        // 26
    // 29 with BBRDOS=Y: next value of the shared counter; false when unavailable.
    bool (*shared_counter_next)(int64_t* value) = nullptr;
    bool (*graphical_client)() = nullptr;          // 30, 100
    bool (*service_mode)() = nullptr;              // 100
    bool (*large_files)() = nullptr;               // 30
    int64_t (*lowest_closed_channel)() = nullptr;  // 34 (standard dialect; -1 when none)
    int64_t (*sorvex_length)() = nullptr;          // 46
    int64_t (*channel_count)() = nullptr;          // 49
    int64_t (*windows_in_use)() = nullptr;         // 50
    int64_t (*current_line_number)() = nullptr;    // 153
    int64_t (*jump_history)(int which) = nullptr;  // 154-157: which 0..3
    int64_t (*on_ikey_line)() = nullptr;           // 158 (0 when none)
    int64_t (*on_err_line)() = nullptr;            // 159 (0 when none)
    // 163, 164: the cursor as scr_get_cursor reports it.
    void (*cursor)(int64_t* first, int64_t* second) = nullptr;
    int64_t (*terminal_state)(int selector) = nullptr;  // 168, 170, 666
    int64_t (*error_line_ordinal)() = nullptr;     // 200
    int64_t (*current_line_ordinal)() = nullptr;   // 201
    int64_t (*lock_count)() = nullptr;             // 1001
};

struct SysOptions {
    bool sorvex = false;            // the Sorvex dialect
    bool rdos = false;              // BBRDOS = "Y"
    int64_t sys4inc = -1;           // BBSYS4INC; negative = unset
    int64_t sys30 = 0;              // BBSYS30
    int64_t slevel = 0;             // BBSLEVEL as a number
    int32_t year_offset = 0;        // BBYROFFSET
    uint32_t julian_flags = 2346;   // the runtime's date flag word
    int64_t error83_value = 0;      // SYS 31's value for error 83 (standard dialect)
};

void uSYS_set_hooks(const SysHooks& hooks);
// STMA 8 selector 6: the local call count of SYS 29 starts again.
void uSYS_reset_call_count();
void uSYS_set_options(const SysOptions& options);
SysOptions& uSYS_options();

// The value of SYS(selector) with the installed hooks and options.
NumericValue uSYS_value(NumericValue selector);
// The same with explicit hooks and options.
NumericValue uSYS_compute(NumericValue selector, const SysHooks& hooks, const SysOptions& options);

// The date and time selectors (0-3, 12-14, 27, 28, 152, 2028) of a local time
// whose year already carries BBYROFFSET.
NumericValue uSYS_time_value(int32_t selector, const struct tm& now, uint32_t julian_flags);

// SYS 31's conversion of an error number (second column to first of the
// table): a number not in the table gives itself when positive, else -60.
int32_t uSYS_error_code(int32_t error);
// The reverse (first column to second), for the error texts: an unknown
// negative number gives -223, an unknown positive one itself.
int32_t uSYS_error_code_reverse(int32_t code);
