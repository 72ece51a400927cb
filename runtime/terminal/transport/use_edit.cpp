// The console line editor (part of uSE): owns the editor state of the line
// being typed (text, cursor, screen column, insert mode, how the line ended).
// Offers uSE_edit_line and its results; calls the key reader, the input
// settings and echo of uINPNEW, the screen's cursor moves and width (the
// transport's screen hooks), PRINT's terminal column and the engine's escape
// entries.
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "dialect_hooks.h"
#include "engine_hooks.h"
#include "uconfig.h"
#include "uinpnew.h"
#include "ukbd.h"
#include "untinput.h"
#include "untio.h"
#include "use.h"
#include "procstate.h"
#include "service_hooks.h"

namespace {

constexpr int kPrefix = 30;
constexpr int kPlainMode = 6;
constexpr int kRemapMode = 1;
constexpr int kCtrlA = 1, kCtrlB = 2, kCtrlE = 5, kCtrlF = 6, kCtrlH = 8, kCtrlK = 11, kCtrlU = 21;
constexpr int kBs = 8, kLf = 10, kCr = 13, kDel = 127;

struct EditorState {
    char* buf = nullptr;
    int len = 0;
    int cur = 0;
    int cap = 0;
    int width = 80;
    int col = 1;            // the cursor's screen column, 1-based
    bool insert = false;
    int end_key = 0;
    int result = 0;
    int fkey = -1;
    bool ended_on_term2 = false;
    bool keep_line = false;
    bool done = false;
    bool editing = false;   // a line is being read (an event key may leave it)
    std::string last_text;  // the last line's text (uSE_recall_to_default)
};
EditorState g;

bool screen_editing() { return uCONFIG_settings().sedit && uCONFIG_settings().ttype != kPlainMode; }

// With echo off nothing of the line reaches the screen, cursor moves included.
bool visible() { return !uINPNEW_settings().echo_off; }

void write_raw(const char* s, int n) {
    if (visible()) uNT_write(s, n);
}

void cursor_move(int move) {
    if (visible()) uNT_screen_hooks().cursor_move(move);
}

// The screen's new line: the cursor to column 1 of the next row.
void new_row() {
    write_raw("\r\n", 2);
    g.col = 1;
}

// One character of the text shown at the cursor; past the wrap width the
// cursor goes on at the start of the next row.
void show_char(int c) {
    if (visible()) uINPNEW_echo_char(c);
    if (++g.col > g.width) new_row();
}

void left() {
    if (g.col > 1) {
        cursor_move(TERM_MOVE_LEFT);
        --g.col;
        return;
    }
    // From column 1 to the end of the row above.
    if (visible() && !uNT_screen_hooks().cursor_move(TERM_MOVE_UP)) return;
    write_raw("\r", 1);
    for (int i = 1; i < g.width; ++i) cursor_move(TERM_MOVE_RIGHT);
    g.col = g.width;
}

void move_left(int n) {
    for (int i = 0; i < n; ++i) left();
}

// Shows the text from the cursor to its end and leaves the cursor there.
void show_rest() {
    for (; g.cur < g.len; ++g.cur) show_char(static_cast<unsigned char>(g.buf[g.cur]));
}

// Shows buf[from..to) and blanks after them, then brings the cursor back to from.
void redraw_from(int from, int blanks) {
    int shown = 0;
    for (int i = from; i < g.len; ++i, ++shown) show_char(static_cast<unsigned char>(g.buf[i]));
    for (int i = 0; i < blanks; ++i, ++shown) show_char(' ');
    move_left(shown);
}

void cursor_left() {
    if (g.cur == 0) return;
    left();
    --g.cur;
}

void cursor_right() {
    if (g.cur < g.len) {
        show_char(static_cast<unsigned char>(g.buf[g.cur]));
        ++g.cur;
        return;
    }
    if (g.len >= g.cap) return;
    // At the end a blank is appended.
    g.buf[g.len++] = ' ';
    show_char(' ');
    ++g.cur;
}

void to_start() {
    move_left(g.cur);
    g.cur = 0;
}

void delete_left() {
    if (g.cur == 0) return;
    cursor_left();
    std::memmove(g.buf + g.cur, g.buf + g.cur + 1, static_cast<size_t>(g.len - g.cur - 1));
    --g.len;
    redraw_from(g.cur, 1);
}

void erase_to_end() {
    const int n = g.len - g.cur;
    g.len = g.cur;
    redraw_from(g.cur, n);
}

void clear_line() {
    to_start();
    erase_to_end();
}

void word_left() {
    while (g.cur > 0 && g.buf[g.cur - 1] == ' ') cursor_left();
    while (g.cur > 0 && g.buf[g.cur - 1] != ' ') cursor_left();
}

void word_right() {
    while (g.cur < g.len && g.buf[g.cur] != ' ') cursor_right();
    while (g.cur < g.len && g.buf[g.cur] == ' ') cursor_right();
}

// Plain mode's clear-line key: its two echo characters, and the line again.
void plain_clear_line() {
    const InputSettings& s = uINPNEW_settings();
    for (int c : {s.clear_echo1, s.clear_echo2}) {
        if (c == '\n') new_row();
        else show_char(c);
    }
    g.len = g.cur = 0;
}

void plain_erase() {
    if (g.len == 0) return;
    --g.len;
    g.cur = g.len;
    // In RDOS mode the erase is not echoed.
    if (uCONFIG_settings().rdos) return;
    left();
    write_raw(" ", 1);
    cursor_move(TERM_MOVE_LEFT);
}

bool auto_end_reached() {
    const InputSettings& s = uINPNEW_settings();
    return s.auto_end && g.cur >= s.field;
}

void finish(int key) {
    g.end_key = key;
    g.done = true;
}

// A typed character at the cursor: inserted (the tail moves right and is shown
// again) or in place of the character there; nothing beyond the capacity.
void type_char(int key) {
    const InputSettings& s = uINPNEW_settings();
    if (key == kBs && !screen_editing()) {
        // Stored as a character; on the screen it is not shown.
        if (g.len < g.cap) g.buf[g.len++] = static_cast<char>(key);
        g.cur = g.len;
        return;
    }
    if (key < ' ' && !s.control_chars) return;
    const bool silent = key < ' ' && uCONFIG_dialect_sorvex();
    if (g.insert && g.cur < g.len) {
        if (g.len >= g.cap) return;
        std::memmove(g.buf + g.cur + 1, g.buf + g.cur, static_cast<size_t>(g.len - g.cur));
        g.buf[g.cur] = static_cast<char>(key);
        ++g.len;
        if (!silent) show_char(key);
        ++g.cur;
        redraw_from(g.cur, 0);
    } else {
        if (g.cur >= g.cap) return;
        g.buf[g.cur] = static_cast<char>(key);
        if (g.cur == g.len) ++g.len;
        if (!silent) show_char(key);
        ++g.cur;
    }
    if (auto_end_reached()) finish(key);
}

bool in_terminator_set(int key) {
    const InputSettings& s = uINPNEW_settings();
    return (s.terminator_set[(key & 0xff) >> 3] >> (key & 7)) & 1;
}

// The interrupt byte of a key whose low byte is 255.
int interrupt_byte() { return g.ended_on_term2 ? uINPNEW_settings().break_key : uINPNEW_interrupt_key(); }

bool is_escape_key(int key) {
    return key == uINPNEW_interrupt_key() || (key == uINPNEW_settings().break_key && key != 255);
}

// Steps b to d for one key: true when the key has been dealt with.
bool interrupt_step(int& key, bool& from_interrupt_byte) {
    from_interrupt_byte = false;
    // Only the reading layer's interrupted values stand for the interrupt byte,
    // never a typed 0xFF.
    if (key == -1 || key == 255) {
        key = interrupt_byte();
        from_interrupt_byte = true;
    } else if (key == KEY_TYPED_FF) {
        key = 0xFF;
    }
    if (!uINPNEW_settings().eight_bit) key &= 0x7f;
    if (uCONFIG_settings().abort_setting == 3 && key == 3) engine_hooks().console_interrupt();
    if (is_escape_key(key) && !engine_hooks().escape_pending()) {
        if (key == uINPNEW_interrupt_key()) engine_hooks().on_sigint(2);
        else engine_hooks().on_sigbreak();
    }
    if (engine_hooks().escape_pending()) {
        finish(from_interrupt_byte ? key : (is_escape_key(key) ? key : uINPNEW_interrupt_key()));
        return true;
    }
    // An interrupt byte that raised nothing (escapes masked, or no key set) is
    // no key at all; without a terminal session there is nothing more to read.
    if (from_interrupt_byte) {
        if (!uNT_session_context() && uNT_lookahead_count() == 0) finish(key);
        return true;
    }
    return false;
}

// One key of the editing loop (steps e to m).
void edit_key(int key, bool prefix_allowed, bool& prefix_seen) {
    InputSettings& s = uINPNEW_settings();
    const bool sorvex = uCONFIG_dialect_sorvex();
    // e. Single-key input.
    if (s.terminator1 == 255 && s.terminator2 == 255) {
        if (!s.keep_case && sorvex) key = std::toupper(key);
        if (g.cap > 0) {
            g.buf[0] = static_cast<char>(key);
            g.len = 1;
        }
        finish(key);
        return;
    }
    // f. The function-key prefix.
    if (prefix_seen) {
        g.fkey = key;
        finish(kPrefix);
        return;
    }
    if (prefix_allowed && key == kPrefix) {
        prefix_seen = true;
        return;
    }
    // g. Keep-case off.
    if (!s.keep_case) key = std::toupper(key);
    // h. Keys of the terminator set.
    if (in_terminator_set(key) || (key == kPrefix && s.fkt)) {
        show_rest();
        g.ended_on_term2 = false;
        finish(key);
        return;
    }
    // i. Terminators.
    if (key == kCr && screen_editing()) erase_to_end();
    if (key == kLf) {
        g.insert = false;
        show_rest();
    }
    if (key == s.terminator1 || key == s.terminator2) {
        show_rest();
        g.result = key == s.terminator1 ? SE_TERMINATOR1 : SE_TERMINATOR2;
        g.ended_on_term2 = g.result == SE_TERMINATOR2;
        finish(key);
        return;
    }
    // The Sorvex communication keys (COMM entries 2 and 3) end with codes 3 and 4.
    if (sorvex || uCONFIG_settings().svx_stmt) {
        const int comm3 = dialect_hooks().svx_get_comm(2), comm4 = dialect_hooks().svx_get_comm(3);
        if (key == comm3 || key == comm4) {
            show_rest();
            g.result = key == comm3 ? SE_COMM_KEY3 : SE_COMM_KEY4;
            g.ended_on_term2 = false;
            finish(key);
            return;
        }
    }
    // j. Mode 1 remaps the erase keys.
    if (uCONFIG_settings().ttype == kRemapMode) {
        if (key == kDel || key == s.erase) {
            if (screen_editing()) clear_line();
            else plain_clear_line();
            return;
        }
        if (key == kBs) {
            if (screen_editing()) delete_left();
            else plain_erase();
            return;
        }
    }
    if (screen_editing()) {
        // k. Screen editing.
        const TransportScreenHooks& h = uNT_screen_hooks();
        if (key == h.key_setting(TERM_KEY_CURSOR_LEFT)) return cursor_left();
        if (key == h.key_setting(TERM_KEY_CURSOR_RIGHT)) {
            cursor_right();
            if (auto_end_reached()) finish(key);
            return;
        }
        if (key == s.erase || key == kDel) return delete_left();
        if (key == s.clear_line && s.clear_line != 24) return clear_line();
        switch (key) {
        case kCtrlA: return show_rest();
        case kCtrlB: return word_left();
        case kCtrlE: g.insert = !g.insert; return;
        case kCtrlF: return word_right();
        case kCtrlH: return to_start();
        case kCtrlK: return erase_to_end();
        case kCtrlU: return clear_line();
        default: break;
        }
    } else {
        // l. Plain line mode.
        if (key == s.clear_line) return plain_clear_line();
        if (key == s.erase) return plain_erase();
    }
    // m. Typed characters.
    type_char(key);
}

// Step 1: the preset text on the screen and the cursor in it.
void show_preset(int preset_cursor) {
    if (g.len == 0) return;
    if (!screen_editing()) {
        show_rest();
        return;
    }
    show_rest();
    to_start();
    int target = preset_cursor < 0 ? 0 : preset_cursor;
    if (target > g.len + 1) target = g.len + 1;
    if (target > g.cap) target = g.cap;
    while (g.cur < target && g.cur < g.len) cursor_right();
    if (g.cur < target) cursor_right();
}

// Step 2: keys until the line ends.
void read_keys(bool prefix_allowed);

// The job is marked as waiting for the keyboard while the line is typed, until
// it ends in any way.
struct KeyboardWait {
    KeyboardWait() { uINPNEW_notice_keyboard_wait(true); }
    ~KeyboardWait() { uINPNEW_notice_keyboard_wait(false); }
    KeyboardWait(const KeyboardWait&) = delete;
    KeyboardWait& operator=(const KeyboardWait&) = delete;
};

}  // namespace

namespace {

int edit_line(char* buffer, int preset_length, int capacity, int preset_cursor, bool prefix_allowed);

}  // namespace

int uSE_edit_line(char* buffer, int preset_length, int capacity, int preset_cursor, bool prefix_allowed) {
    if (!g.editing) return edit_line(buffer, preset_length, capacity, preset_cursor, prefix_allowed);
    // A line read while another is being typed (a form shown by the help key at
    // an INPUT): the outer line's editor comes back as it was, also when the
    // inner one leaves by an exception.
    struct Outer {
        EditorState kept = g;
        ~Outer() {
            const int result = g.result, end_key = g.end_key, fkey = g.fkey;
            g = kept;
            g.result = result;
            g.end_key = end_key;
            g.fkey = fkey;
        }
    } outer;
    return edit_line(buffer, preset_length, capacity, preset_cursor, prefix_allowed);
}

namespace {

int edit_line(char* buffer, int preset_length, int capacity, int preset_cursor, bool prefix_allowed) {
    int width = uNT_screen_hooks().columns();
    if (width <= 10 || width >= 140) width = 80;
    g.buf = buffer;
    g.cap = capacity < 0 ? 0 : capacity;
    g.len = preset_length < 0 ? 0 : (preset_length > g.cap ? g.cap : preset_length);
    g.cur = 0;
    g.width = width;
    g.col = engine_hooks().terminal_column();
    if (g.col < 1 || g.col > width) g.col = 1;
    g.insert = false;
    g.result = 0;
    g.fkey = -1;
    g.done = false;
    const bool keep_line = g.keep_line;
    g.keep_line = false;
    show_preset(preset_cursor);
    const bool outer_line = g.editing;
    std::optional<KeyboardWait> waiting;
    if (!outer_line) waiting.emplace();
    // Service mode asks its client for the line.
    if (uMAIN_service_mode()) service_hooks().request_input(g.cap);
    struct Editing {
        Editing() { g.editing = true; }
        ~Editing() { g.editing = false; }
    };
    try {
        Editing editing;
        read_keys(prefix_allowed);
    } catch (...) {
        // A time-out or an interrupt that leaves the line still ends its row.
        if (!keep_line) new_row();
        engine_hooks().set_terminal_column(g.col);
        uNT_flush_terminal();
        throw;
    }
    g.last_text.assign(g.buf, static_cast<size_t>(g.len));
    if (!keep_line) new_row();
    engine_hooks().set_terminal_column(g.col);
    uNT_flush_terminal();
    return g.len;
}

void read_keys(bool prefix_allowed) {
    bool prefix_seen = false;
    while (!g.done) {
        uNT_flush_terminal();
        int key;
        if (uSE_take_recall_into_editor()) {
            // ".M": the recall line becomes the text, shown with the cursor at its end.
            const char* r = uSE_recall_buffer();
            to_start();
            const int old = g.len;
            g.len = static_cast<int>(strnlen(r, SE_RECALL_BYTES));
            if (g.len > g.cap) g.len = g.cap;
            std::memcpy(g.buf, r, static_cast<size_t>(g.len));
            show_rest();
            const int blanks = old > g.len ? old - g.len : 0;
            for (int i = 0; i < blanks; ++i) show_char(' ');
            move_left(blanks);
            continue;
        }
        // In Sorvex mode with an extended unpend table the dialect reads the
        // keys; a sequence of that table ends the line with 0x80 + its entry.
        const DialectHooks& dialect = dialect_hooks();
        if (uCONFIG_dialect_sorvex() && dialect.svx_ext_unpend_present()) {
            key = dialect.svx_read_key();
            if (const int unpend = dialect.svx_ext_unpend_match(key)) {
                show_rest();
                finish(unpend);
                continue;
            }
        } else {
            key = uKBD_read_key();
        }
        bool from_interrupt_byte = false;
        if (interrupt_step(key, from_interrupt_byte)) continue;
        edit_key(key, prefix_allowed, prefix_seen);
    }
}

}  // namespace

int uSE_result_code() { return g.result; }
int uSE_end_key() { return g.end_key; }
int uSE_function_key() { return g.fkey; }
bool uSE_ended_on_terminator2() { return g.ended_on_term2; }
void uSE_clear_terminator2() { g.ended_on_term2 = false; }
void uSE_set_keep_line(bool keep) { g.keep_line = keep; }
void uSE_recall_to_default() { uINPNEW_set_default_text(g.last_text.c_str()); }

void uSE_typed_to_default() {
    if (!g.editing || g.done || !g.buf || g.len <= 0) return;
    uINPNEW_set_default_text(std::string(g.buf, static_cast<size_t>(g.len)).c_str());
}
