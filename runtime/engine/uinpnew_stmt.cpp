// uINPNEW, the statements: the handlers of INPUT (start on a channel), the item
// opcodes IVAR, IVARU, ISTR, ISUSE and ISUSE1, TINPUT (the time-out) and TIEND
// (the time left), with the item grammars. Numbers arrive in the accumulator
// (the STORE behind the opcode puts them into the variable), strings go into
// string operand 1. Calls the line sources of the terminal layer (uinpnew.h),
// the key reader, the timers, PRINT's flush and the string store.
#include "uinpnew_stmt.h"

#include <cstdint>
#include <cstring>

#include "basic_errors.h"
#include "channel.h"
#include "engine.h"
#include "kelm_control.h"
#include "procstate.h"
#include "uconfig.h"
#include "uengine.h"
#include "ugenv_ov.h"
#include "uinpnew.h"
#include "ukbd.h"
#include "ulsimple.h"
#include "untinput.h"
#include "uprint.h"
#include "service_hooks.h"

namespace {

constexpr int kMaxDigits = 51;
constexpr int kPrefix = 30;
constexpr int kB32Limit = 511;

EngineRegisters& R = uENGINE_regs;

// Items of an INPUT being read (the event keys that start a program ask).
struct InputItemState {
    int reading = 0;
    int32_t line = -1;   // the outermost item's line and the place of its opcode
    int skip = -1;
};
InputItemState g_items;
// The item opcodes are extended ones: 255 and a slot byte.
constexpr int kItemOpcodeBytes = 2;
struct ItemReading {
    ItemReading() {
        if (g_items.reading++ > 0) return;
        g_items.line = uLSIMPLE_current_line();
        const int at = uENGINE_position_in_line(g_items.line);
        g_items.skip = at >= kItemOpcodeBytes ? at - kItemOpcodeBytes : -1;
    }
    ~ItemReading() { --g_items.reading; }
    ItemReading(const ItemReading&) = delete;
    ItemReading& operator=(const ItemReading&) = delete;
};

bool sorvex() { return uCONFIG_dialect_sorvex(); }
bool from_terminal() { return uINPNEW_channel() == CHANNEL_TERMINAL; }

// Before each item: TIM=0 does not wait, the program goes on at the next line.
void item_start() {
    if (uNT_timer_cleared_by_zero() && !sorvex()) {
        uNT_timer_clear_zero();
        if (uINPNEW_time_out() >= 0) uINPNEW_set_time_left_value(0);
        UNITRAN_resume_execution(RESUME_NEXT_LINE);
    }
    uINPNEW_mark_in_progress();
}

// The end of a channel's file with no digit read: on to the next line.
[[noreturn]] void next_line() { UNITRAN_resume_execution(RESUME_NEXT_LINE); }

// The line length that bounds a string item: 511 in the B32 mode, else BBLINE
// (132; 5000 in the Sorvex dialect; below 14 counts as 132).
int scan_limit() {
    if (uCONFIG_dialect_b32()) return kB32Limit;
    const char* v = uGENV_ov_getenv("BBLINE");
    int n = v && *v ? uCONFIG_atoi(v) : (sorvex() ? 5000 : 132);
    return n < 14 ? 132 : n;
}

// One integer item; false when the answer was not a number.
bool read_integer(NumericValue* value) {
    InputItemFlags& f = uINPNEW_item_flags();
    f.bad_number = false;
    const int ignore = uINPNEW_settings().ignore_char;
    int c = uINPNEW_next_char();
    while (c == ' ') c = uINPNEW_next_char();
    const bool negative = c == '-';
    if (negative) c = uINPNEW_next_char();
    uint64_t magnitude = 0;
    int digits = 0;
    bool too_big = false;
    for (;; c = uINPNEW_next_char()) {
        if (c == INPNEW_END_OF_FILE) {
            if (digits == 0) next_line();
            break;
        }
        if (c == ignore || c == ' ') continue;
        if (c == ',' || c == '\n' || c == '\f') break;
        if (c == '\r' && (ignore == '\n' || (sorvex() && from_terminal()))) break;
        if (c >= '0' && c <= '9') {
            // More than 51 digits, or more than a number holds, is no number.
            if (++digits > kMaxDigits) too_big = true;
            const uint64_t d = static_cast<uint64_t>(c - '0');
            if (magnitude > (UINT64_MAX - d) / 10) too_big = true;
            else magnitude = magnitude * 10 + d;
            continue;
        }
        f.bad_number = true;
        break;
    }
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (too_big || magnitude > limit) f.bad_number = true;
    if (f.bad_number) return false;
    *value = negative ? static_cast<NumericValue>(uint64_t{0} - magnitude) : static_cast<NumericValue>(magnitude);
    return true;
}

// The string operand the item fills: where its bytes go and how many fit.
struct StringTargetRoom {
    uint8_t* data;
    int32_t room;
};

// A text that is no variable (a mask literal of INPUT USING lives in the
// program's code) is never written: its answer is read and dropped.
StringTargetRoom string_room() {
    int32_t room = R.s1.length;
    if (room < 0 || !R.s1.data || R.s1.kind == STR_TEMPORARY || R.s1.variable < 0) room = 0;
    return {R.s1.data, room};
}

// Stores one byte of an item: bytes beyond the capacity are read, not kept.
void keep(const StringTargetRoom& t, int32_t* stored, int c) {
    if (*stored < t.room) t.data[(*stored)++] = static_cast<uint8_t>(c);
}

// The scan limit passed: the B32 mode cuts the item, otherwise the result is
// set, the read-ahead given back and error -18 raised.
void check_limit(int limit, int32_t stored, bool* cut) {
    if (uINPNEW_scan_count() <= limit) return;
    if (uCONFIG_dialect_b32()) {
        *cut = true;
        return;
    }
    uENGINE_set_string_result_length(stored);
    uINPNEW_give_back();
    uEXCEP_raise_error(ERR_NEG18_INPUT_ITEM_TOO_LONG);
}

bool ends_unquoted(int c, int separator) {
    return c == ',' || c == separator || c == '\n' || c == '\f' || c == INPNEW_END_OF_FILE;
}

// One string item; returns the bytes stored, sets the junk flag.
int32_t read_string(int limit) {
    InputItemFlags& f = uINPNEW_item_flags();
    f.junk = false;
    f.quoted = false;
    uINPNEW_reset_scan_count();
    const int separator = sorvex() && from_terminal() ? '\r' : '\n';
    const StringTargetRoom t = string_room();
    int32_t stored = 0;
    bool cut = false;
    int c = uINPNEW_next_char();
    while (c == ' ') c = uINPNEW_next_char();
    if (c == '"') {
        f.quoted = true;
        // The quoted text ends at the next quote (or, without one, where the line ends).
        for (c = uINPNEW_next_char(); c != '"' && c != '\n' && c != '\f' && c != INPNEW_END_OF_FILE;
             c = uINPNEW_next_char()) {
            check_limit(limit, stored, &cut);
            if (!cut) keep(t, &stored, c);
        }
        if (c == '"') c = uINPNEW_next_char();
        for (; !ends_unquoted(c, separator); c = uINPNEW_next_char()) {
            f.junk = true;
            check_limit(limit, stored, &cut);
        }
    } else {
        for (; !ends_unquoted(c, separator); c = uINPNEW_next_char()) {
            check_limit(limit, stored, &cut);
            if (!cut) keep(t, &stored, c);
        }
    }
    return stored;
}

// One whole-line item.
int32_t read_whole_line(int limit, bool* at_end) {
    const InputSettings& s = uINPNEW_settings();
    const bool single_key = from_terminal() && s.terminator1 == 255 && s.terminator2 == 255;
    const int ignore = single_key ? -1 : s.ignore_char;
    uINPNEW_reset_scan_count();
    const StringTargetRoom t = string_room();
    int32_t stored = 0;
    bool cut = false;
    *at_end = false;
    for (;;) {
        const int c = uINPNEW_next_char();
        if (c == INPNEW_END_OF_FILE) {
            *at_end = true;
            break;
        }
        if (c == ignore) continue;
        if (c == '\r' || c == '\n' || c == '\f' || c == 0) break;
        check_limit(limit, stored, &cut);
        if (!cut) keep(t, &stored, c);
    }
    return stored;
}

int integer_item(bool retry) {
    ItemReading reading;
    item_start();
    uPRINT_flush_terminal();
    for (;;) {
        NumericValue v = 0;
        if (read_integer(&v)) {
            R.a = v;
            return 0;
        }
        if (!retry || !from_terminal()) uEXCEP_raise_error(ERR_46_BAD_INPUT);
        uINPNEW_retry(false);
    }
}

}  // namespace

bool uINPNEW_reading_item() { return g_items.reading > 0; }

bool uINPNEW_item_position(int32_t* line, int* skip) {
    if (g_items.reading <= 0 || g_items.line < 0 || g_items.skip < 0) return false;
    *line = g_items.line;
    *skip = g_items.skip;
    return true;
}

int uOP_INPUT() {
    // A channel number beyond any channel stays one for the channel check.
    const int channel = R.a < 0 || R.a > INT32_MAX ? -1 : static_cast<int>(R.a);
    uINPNEW_start(channel, true);
    return 0;
}

int uOP_IVAR() { return integer_item(true); }
int uOP_IVARU() { return integer_item(false); }

int uOP_ISTR() {
    ItemReading reading;
    item_start();
    const int limit = scan_limit();
    for (;;) {
        const int32_t stored = read_string(limit);
        if (!uINPNEW_item_flags().junk) {
            uENGINE_set_string_result_length(stored);
            return 0;
        }
        if (!from_terminal()) uEXCEP_raise_error(ERR_46_BAD_INPUT);
        uINPNEW_retry(true);
    }
}

int uOP_ISUSE() {
    ItemReading reading;
    item_start();
    bool at_end = false;
    int32_t stored = read_whole_line(scan_limit(), &at_end);
    if (at_end && sorvex()) stored = 0;
    uENGINE_set_string_result_length(stored);
    uINPNEW_clear_default();
    return 0;
}

int uOP_ISUSE1() {
    item_start();
    const StringTargetRoom t = string_room();
    int key = uINPNEW_last_key();
    int32_t stored = 0;
    if (uINPNEW_settings().fkt && key == kPrefix) {
        const int next = uKBD_read_key();
        if (t.room >= 2) keep(t, &stored, kPrefix);
        keep(t, &stored, next);
        uINPNEW_set_last_key(next);
    } else {
        keep(t, &stored, key);
    }
    uENGINE_set_string_result_length(stored);
    return 0;
}

int uOP_TINPUT() {
    uNT_input_activity();
    const NumericValue tenths = R.a;
    uINPNEW_set_time_out(tenths);
    if (tenths < 0) return 0;
    int64_t seconds = tenths / 10;
    if (tenths > 0 && seconds < 1) seconds = 1;
    if (seconds > INT32_MAX) seconds = INT32_MAX;
    // In service mode the client keeps the time-out (mode 1: it resumes the
    // program at its next line); otherwise the program timer runs.
    if (uMAIN_service_mode()) service_hooks().set_input_timeout(static_cast<int>(seconds), 1);
    else uNT_timer_start(static_cast<int>(seconds));
    return 0;
}

int uOP_TIEND() {
    int64_t left = INPNEW_NO_TIME_OUT;
    if (uINPNEW_time_out() >= 0) {
        left = int64_t{uNT_timer_stop()} * 10;
        uINPNEW_set_setting(INSEL_FIELD, 132);
    }
    uINPNEW_set_time_left_value(left);
    return 0;
}

void uINPNEW_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(INPUT), ENGINE_HANDLER(IVAR), ENGINE_HANDLER(IVARU), ENGINE_HANDLER(ISTR),
                          ENGINE_HANDLER(ISUSE), ENGINE_HANDLER(ISUSE1), ENGINE_HANDLER(TINPUT), ENGINE_HANDLER(TIEND)});
}
