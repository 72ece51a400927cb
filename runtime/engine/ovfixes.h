// Program keys, the debug permission, the per-line trace hook, GETENV and
// PUTENV, the source-marker and record-layout groups, and the string operand
// readers of the CALL packages.
#pragma once
#include <cstddef>
#include <cstdint>

int ovfixes_program_key_matches();             // 2 no key, 1 BBKEY equal, 0 otherwise
void ovfixes_set_program_key(const char* text);
const char* ovfixes_program_key();
void ovfixes_scramble_key_text(char* text, int mode);   // 1 scramble, 0 unscramble
int ovfixes_bbdebug_enabled();
// 0 when allowed; otherwise "\awhat?\n" and command mode.
int ovfixes_check_debug_allowed();
void ovfixes_set_debug_access(bool on);
// Trace: level 0 off; 1 trace actions; 2 and above print "[line] " at each
// line (3 and above list it too); 4 and above trace every operation.
void ovfixes_set_trace_level(int level);
int ovfixes_trace_level();
bool ovfixes_debug_access();

// The debugger's stop state: the stop line (the single break line, -1 none),
// the steps left, and the line last stopped at (-1 none), which a stop does not
// stop at again until execution has moved to another line.
void ovfixes_set_stop_line(int32_t index);
int32_t ovfixes_stop_line();
void ovfixes_set_steps(int count);
int ovfixes_steps();
int32_t ovfixes_last_stopped();
void ovfixes_forget_last_stopped();
// 1 when the line is the stop line or carries a break mark.
int ovfixes_break_test(int32_t index);

// The watch table: 5 entries (A to E), variable -1 when free; the value is
// the whole 64-bit number the watch waits for.
struct WatchEntry {
    int32_t variable = -1;
    int32_t has_value = 0;
    int64_t value = 0;
};
constexpr int OVFIXES_WATCH_ENTRIES = 5;
constexpr int OVFIXES_WATCH_IMAGE_BYTES = 5 * 16;
WatchEntry& ovfixes_watch_entry(int i);
// The table's image for a program level (big-endian fields), and back; saving
// frees every entry.
void ovfixes_watch_save(uint8_t out[OVFIXES_WATCH_IMAGE_BYTES]);
void ovfixes_watch_restore(const uint8_t in[OVFIXES_WATCH_IMAGE_BYTES]);

// The line hook: caller 0 from the engine, -1 from the studio link.
void ovfixes_line_trace_hook(int at_line_start, int32_t line_index, int caller);
// The engine's call at a line start (the code pointer at the line's LBEG).
void ovfixes_line_trace_hook_engine();
// The DEBUG window at a stop, and its end (NEW, RUN, RUNL, CON).
void ovfixes_debug_window_show();
void ovfixes_debug_program_end();
int ovfixes_is_program_file_name(const char* name);
const char* uDATAMAN_build_date();

// String operand readers (data pointer; length through the out argument).
uint8_t* ovfixes_str_operand1(int32_t* length);
uint8_t* ovfixes_str_operand2(int32_t* length);
uint8_t* ovfixes_str_operand3(int32_t* length);
uint8_t* ovfixes_str_operand4(int32_t* length);
int ovfixes_str_operand1_cstr(char* buf, size_t size);
int ovfixes_str_operand2_cstr(char* buf, size_t size);

// Extended-opcode handlers.
int uOP_GETENV();
int uOP_PUTENV();
// Puts GETENV and PUTENV into the engine's opcode table.
void ovfixes_register_handlers();
