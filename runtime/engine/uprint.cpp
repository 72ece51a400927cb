// PRINT: owns the print settings (line width, tab width, wrap column, line-fit
// check), the current output channel, the terminal column, the stop flags, the
// state of the terminal's control-code language and the capture buffer of the
// B32 formatter. Offers uprint.h; calls the channel table, the screen router,
// the screen manager and the terminal definition for the terminal's
// operations, and the number-to-text conversion.
#include "uprint.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "channel.h"
#include "engine.h"
#include "pdf.h"
#include "scr.h"
#include "sm.h"
#include "win.h"
#include "tdf.h"
#include "term_screen.h"
#include "u64inc.h"
#include "uconfig.h"
#include "uexcep.h"
#include "ugenv_ov.h"
#include "ucc.h"
#include "uio.h"
#include "pmap.h"
#include "uinpnew.h"
#include "untchan.h"
#include "untinput.h"
#include "untinput_settings.h"
#include "uprtuse.h"
#include "ustma.h"
#include "uunix.h"
#include "service_hooks.h"
#include "procstate.h"

namespace {

struct PrintState {
    bool settings_read = false;
    int width = 132;            // W
    int tab = 0;                // T
    int wrap_column = 132;
    int fit_check = 1;          // 1 = off
    int term_column = 1;        // 1-based
    bool stop_nul = false;
    bool stop_line = false;
    bool positioned = false;
    bool using_active = false;
    bool capture = false;       // the B32 formatter's line goes to `captured`
    std::string captured;
    // Terminal channel's own output column and print state (other channels keep
    // theirs in the channel table).
    int column16 = 0;
    int state16 = 0;
    // Control-code language.
    int cc_state = 0;
    int cc_column = 0;
    char cc_digits[4] = {};
    int cc_digit_count = 0;
    char cc_pair = 0;
    int transparent = 0;
    bool redirected = false;            // uPRINT_set_redirect_mode's pass-through is on
    bool raw_before_redirect = false;   // the screen manager's raw flag before it
    bool raw_output = false;
    bool resync = false;        // BBRAWOUT or BBWYSE: the cursor is forgotten before every address
};
PrintState g;

void read_settings_once() {
    if (!g.settings_read) uPRINT_read_settings();
}

int& column_of(int channel) {
    if (channel == CHANNEL_TERMINAL) return g.column16;
    ChannelRecord* r = uIO_channel(channel);
    static int scratch = 0;
    return r ? r->column : scratch;
}

int& state_of(int channel) {
    static int other_state = 0;
    return channel == CHANNEL_TERMINAL ? g.state16 : other_state;
}

// --- Terminal operations -----------------------------------------------------------

void term_bytes(const char* s, int n) { sm_append(s, n); }
void term_byte(int c) {
    char b = static_cast<char>(c);
    sm_append(&b, 1);
}

// A cursor coordinate from a program's 64-bit value, kept far from the int limits
// so that the column counting behind it cannot overflow.
int screen_coordinate(int64_t v) {
    constexpr int64_t limit = int64_t{1} << 30;
    return static_cast<int>(std::clamp<int64_t>(v, -limit, limit));
}

// The mnemonic number of @(n) for n below 1: -n, worked out without negating
// the program's value (INT64_MIN has no negative); beyond any mnemonic, 0.
int mnemonic_code(int64_t n) {
    const uint64_t m = 0 - static_cast<uint64_t>(n);
    return m <= 0xFFFF ? static_cast<int>(m) : 0;
}

// After the 80/132-column switch: the base window made again in the new width.
void width_changed() { scr_change_width(term_cols()); }

void term_goto(int row, int column) {
    if (g.resync || (sm_get_flags() & 0x08)) sm_invalidate_cursor();
    scr_goto(row, column);
    g.term_column = column;
}

// The cursor to column 0 of its row, through the screen manager.
void carriage_return() {
    if (scr_carriage_return()) {
        g.term_column = 1;
        return;
    }
    int row = 0, column = 0;
    sm_get_logical_cursor(&row, &column);
    sm_move(row, 0);
    g.term_column = 1;
}

void attr_on(int bit) { scr_attribute_on(bit); }
void attr_off(int bit) { scr_attribute_off(bit); }

void plain_char(int c) {
    if (uCONFIG_settings().pound && c == '#') c = 163;
    c = pmap_console_char(c);
    tdf_translate_out(&c);
    scr_put_char(c);
    g.term_column++;
}

// One character of the terminal control-code language.
void control_char(int c);

void pass_raw(const char* s) { term_bytes(s, static_cast<int>(std::strlen(s))); }

void sequence_state(int c) {
    switch (g.cc_state) {
    case 1:
        g.cc_column = (c & 127) + 1;
        g.cc_state = 2;
        return;
    case 2:
        g.cc_state = 0;
        term_goto((c & 127) + 1, g.cc_column);
        return;
    case 3:
        g.cc_state = 0;
        if (c == 'D') attr_on(SM_ATTR_REVERSE);
        else if (c == 'E') attr_off(SM_ATTR_REVERSE);
        else if (c == 'F') g.cc_state = 6;
        else {
            term_byte(30);
            term_byte(c);
            g.term_column += 2;
        }
        return;
    case 6:
        g.cc_state = 0;
        switch (c) {
        case 'F':
            if (uCONFIG_settings().ff30) scr_erase_eos();
            else pass_raw("\x1e" "FF");
            return;
        case 'J': if (term_set_80_columns() < 0) pass_raw("\x1e" "FJ"); else width_changed(); return;
        case 'K': if (term_set_132_columns() < 0) pass_raw("\x1e" "FK"); else width_changed(); return;
        case 'P': g.cc_state = 9; g.cc_digit_count = 0; return;
        case 'S': g.cc_state = 7; return;
        case 'T': g.cc_state = 15; return;
        case 96: g.transparent = 1; pass_raw("\x1e" "F`"); return;
        case 'a': g.transparent = 0; pass_raw("\x1e" "Fa"); return;
        default:
            pass_raw("\x1e" "F");
            control_char(c);
            return;
        }
    case 7:
        if (c >= '0' && c <= '9') {
            g.cc_pair = static_cast<char>(c);
            g.cc_state = 8;
        } else {
            g.cc_state = 0;
            pass_raw("\x1e" "FS");
            control_char(c);
        }
        return;
    case 8:
        g.cc_state = 0;
        pass_raw("\x1e" "FS");
        term_byte(g.cc_pair);
        term_byte(c);
        return;
    case 9: case 10: case 11: case 12:
        g.cc_digits[g.cc_digit_count++] = static_cast<char>(c);
        if (g.cc_digit_count < 4) {
            g.cc_state++;
            return;
        }
        g.cc_state = 0;
        {
            int row_now = 0, col_now = 0;
            sm_get_cursor(&row_now, &col_now);
            int col = (g.cc_digits[0] - 48) * 16 + (g.cc_digits[1] - 48) + 1;
            int row = (g.cc_digits[2] - 48) * 16 + (g.cc_digits[3] - 48) + 1;
            if (col == 256) col = col_now + 1;
            if (row == 256) row = row_now + 1;
            if (g.raw_output) {
                // The address goes to the terminal as it is; the screen manager
                // learns where the cursor now stands.
                pass_raw("\x1e" "FP");
                term_bytes(g.cc_digits, 4);
                sm_set_cursor(row - 1, col - 1);
                g.term_column = col;
            } else {
                term_goto(row, col);
            }
        }
        return;
    case 15:
        g.cc_state = 0;
        pass_raw("\x1e" "FT");
        term_byte(c);
        return;
    case 13:   // raw output: after RS
        g.cc_state = 0;
        if (c == 'F') {
            g.cc_state = 14;
            return;
        }
        term_byte(30);
        control_char(c);
        return;
    case 14:   // raw output: after RS "F"
        g.cc_state = 0;
        if (c == 'P') {
            g.cc_state = 9;
            g.cc_digit_count = 0;
        } else if (c == 'a') {
            g.transparent = 0;
            pass_raw("\x1e" "Fa");
        } else {
            pass_raw("\x1e" "F");
            control_char(c);
        }
        return;
    case 5:
        g.cc_state = 0;
        if (c == 23) {
            term_goto(24, 1);
            return;
        }
        term_goto(1, 1);
        control_char(c);
        return;
    default:
        g.cc_state = 0;
        return;
    }
}

void control_char(int c) {
    if (g.cc_state != 0) {
        sequence_state(c);
        return;
    }
    int code = uCONFIG_settings().strip ? (c & 0x7f) : c;
    if (g.raw_output) {
        // Raw output: the codes the terminal performs itself go to it as they are.
        code = pmap_console_char(code);
        switch (code) {
        case 2: case 7: case 8: case 9: case 11: case 13: case 14: case 15: case 16: case 18: case 19:
        case 20: case 21: case 22: case 23: case 26: case 28: case 29:
            term_byte(c);
            return;
        case 12: term_byte(c); g.term_column = 1; return;
        case 24: term_byte(c); g.term_column++; return;
        case 25: term_byte(c); g.term_column--; return;
        case 30: g.cc_state = 13; return;
        default: break;
        }
    }
    switch (code) {
    case 2: attr_off(SM_ATTR_REVERSE); return;
    case 7: sm_bell(); return;
    case 8: g.cc_state = 5; return;
    case 9: return;
    case 10:
        scr_newline();
        g.term_column = 1;
        return;
    case 11: scr_erase_eol(); return;
    case 12: scr_clear(); g.term_column = 1; return;
    case 13: carriage_return(); return;
    case 14: attr_on(SM_ATTR_BLINK); return;
    case 15: attr_off(SM_ATTR_BLINK); return;
    case 16: g.cc_state = 1; return;
    case 18: term_scroll_on(); return;
    case 19: term_scroll_off(); return;
    case 20: attr_on(SM_ATTR_UNDERSCORE); return;
    case 21: attr_off(SM_ATTR_UNDERSCORE); return;
    case 22: attr_on(SM_ATTR_REVERSE); return;
    case 23: scr_cursor_up(); return;
    case 24: scr_cursor_right(); g.term_column++; return;
    case 25: scr_cursor_left(); g.term_column--; return;
    case 26: scr_cursor_down(); return;
    case 28: attr_on(SM_ATTR_DIM); return;
    case 29: attr_off(SM_ATTR_DIM); return;
    case 30: g.cc_state = 3; return;
    default: plain_char(c); return;
    }
}

// Bytes to a channel other than the terminal, through the channel output buffer.
void channel_write(int channel, const uint8_t* data, int n) {
    for (int i = 0; i < n; ++i) uNT_channel_putc(channel, data[i]);
}

void line_feed() { uPRINT_channel_char('\n'); }

}  // namespace

// --- Settings -----------------------------------------------------------------------

void uPRINT_read_settings() {
    g.settings_read = true;
    int w = uCONFIG_number("BBLINE", -1);
    if (w < 0) w = uCONFIG_dialect_sorvex() ? 5000 : 132;
    else if (w < 14) w = 132;
    g.width = w;
    int t = uCONFIG_number("BBTABWIDTH", 0);
    if (t < 0 || t > g.width) t = 0;
    g.tab = t;
    g.raw_output = uCONFIG_is_Y("BBRAWOUT");
    g.resync = g.raw_output || uCONFIG_is_Y("BBWYSE");
}

int uPRINT_line_width() { read_settings_once(); return g.width; }
void uPRINT_set_line_width(int w) { read_settings_once(); g.width = w; }
int uPRINT_tab_width() { read_settings_once(); return g.tab; }
void uPRINT_set_tab_width(int t) {
    read_settings_once();
    if (t >= 0 && t <= g.width) g.tab = t;
}
void uPRINT_set_wrap_column(int c) { g.wrap_column = c < 14 ? 14 : (c > 132 ? 132 : c); }
void uPRINT_set_fit_check(int on) { g.fit_check = on; }
int uPRINT_wrap_column() { return g.wrap_column; }
int uPRINT_fit_check() { return g.fit_check; }
int uPRINT_redirect_mode() { return g.transparent; }
int uPRINT_current_channel() { return uIO_current_channel(); }
int uPRINT_terminal_column() { return g.term_column; }
void uPRINT_set_terminal_column(int c) { g.term_column = c; }
int uPRINT_channel_column(int channel) { return column_of(channel); }

void uPRINT_clear_pending() {
    g.stop_nul = false;
    g.stop_line = false;
    g.using_active = false;
    g.capture = false;
    g.captured.clear();
    g.positioned = false;
}

// --- Channel selection and items --------------------------------------------------------

void uPRINT_select(int32_t channel, bool keep) {
    read_settings_once();
    if (channel != CHANNEL_TERMINAL) {
        uIO_check_channel(channel);
        const int32_t cls = channel_access_class(uIO_channel(channel)->kind);
        if (cls == 3 || cls == 4) uEXCEP_raise_error(ERR_47_CHANNEL_NOT_WRITABLE);
        uCC_channel_fd(channel);
    }
    g.using_active = false;
    g.stop_nul = g.stop_line = false;
    uIO_set_current_channel(channel);
    if (state_of(channel) != 1 && !keep) {
        column_of(channel) = 0;
        g.term_column = 1;
    }
    if (channel != CHANNEL_TERMINAL && !uCONFIG_dialect_sorvex()) column_of(channel) = 0;
    state_of(channel) = 0;
}

void uPRINT_outtty() { uPRINT_select(CHANNEL_TERMINAL, false); }

void uPRINT_semicolon() {
    state_of(uIO_current_channel()) = 1;
    // During terminal INPUT: the line typed next stays on its row.
    if (uIO_current_channel() == CHANNEL_TERMINAL) uINPNEW_note_semicolon();
}

void uPRINT_comma() {
    read_settings_once();
    if (g.tab <= 0) return;
    int col = column_of(uIO_current_channel());
    int n = g.tab * (col / g.tab + 1) - col;
    for (int i = 0; i < n; ++i) uPRINT_channel_char(' ');
}

void uPRINT_channel_char(int c) {
    if (g.stop_nul || g.stop_line) return;
    bool sorvex = uCONFIG_dialect_sorvex();
    bool rdos = uCONFIG_settings().rdos;
    if (c == 0 && !sorvex) {
        g.stop_nul = true;
        if (uIO_current_channel() == CHANNEL_TERMINAL) return;
    }
    state_of(uIO_current_channel()) = 0;
    if (uIO_current_channel() == CHANNEL_TERMINAL) {
        int w = 0, h = 0;
        sm_get_size(&h, &w);
        if (g.term_column < w && g.term_column > g.wrap_column) control_char('\n');
        uPRINT_put_char(c);
    } else {
        if (c == '\r' && !uCONFIG_settings().print_cr && g.cc_state == 0) c = '\n';
        uint8_t b = static_cast<uint8_t>(pmap_channel_char(uIO_current_channel(), c));
        channel_write(uIO_current_channel(), &b, 1);
        g.term_column++;
    }
    int& col = column_of(uIO_current_channel());
    col++;
    if (c == '\n' || c == '\r') {
        col = 0;
        if (rdos) g.term_column = 1;
        if (uIO_current_channel() != CHANNEL_TERMINAL && !sorvex && (!rdos || c == '\r')) g.stop_line = true;
    } else if (c == 12) {
        col = 0;
        if (rdos) g.term_column = 1;
        if (uIO_current_channel() != CHANNEL_TERMINAL && !rdos) g.stop_line = true;
    }
}

void uPRINT_put_char(int c) {
    if (g.transparent) {
        term_byte(c);
        if (c == '\n' && g.transparent == 1) term_byte('\r');
        return;
    }
    control_char(c & 0xff);
}

void uPRINT_write_buffer(const uint8_t* data, int n) {
    if (uIO_current_channel() == CHANNEL_TERMINAL) {
        for (int i = 0; i < n; ++i) uPRINT_channel_char(data[i]);
        return;
    }
    // The pending bytes first, then the buffer in one direct write.
    if (n > 0) uIO_channel_write(uIO_current_channel(), data, static_cast<size_t>(n));
}

void uPRINT_number_text(const char* text, int len) {
    read_settings_once();
    bool term = uIO_current_channel() == CHANNEL_TERMINAL;
    if (state_of(uIO_current_channel()) == 3) line_feed();
    if (g.fit_check == 0 && g.term_column > 1 && term && g.width - g.term_column < len) {
        line_feed();
        g.term_column = 1;
    }
    if (text[0] != '-') uPRINT_channel_char(' ');
    int n = len;
    if (term && n > g.width) n = g.width - 1;
    for (int i = 0; i < n; ++i) uPRINT_channel_char(static_cast<unsigned char>(text[i]));
    if (term && g.term_column >= g.width) {
        line_feed();
        g.term_column = 1;
    }
    if (!(term && len >= g.width - 2)) uPRINT_channel_char(' ');
}

void uPRINT_number(int64_t value) {
    if (g.using_active) {
        uPRTUSE_number_item(value);
        return;
    }
    char buf[U64_TEXT_SIZE];
    NumericValue v = value;
    int n = u64inC_to_text_checked(&v, buf);
    uPRINT_number_text(buf, n);
}

void uPRINT_string(const uint8_t* data, int32_t length) {
    if (g.using_active) {
        uPRTUSE_string_item(data, length);
        return;
    }
    read_settings_once();
    if (length <= 0 || !data) {
        state_of(uIO_current_channel()) = 0;
        return;
    }
    bool term = uIO_current_channel() == CHANNEL_TERMINAL;
    if (state_of(uIO_current_channel()) == 3) line_feed();
    if (g.fit_check == 0 && term && g.term_column > 1 && g.width - g.term_column + 1 < length) line_feed();
    int32_t n = length;
    if (n > g.width && (term || uCONFIG_settings().print_trunc)) n = g.width;
    for (int32_t i = 0; i < n; ++i) uPRINT_channel_char(data[i]);
    uINPNEW_cancel_prompt();
}

void uPRINT_tab(int64_t n) {
    read_settings_once();
    if (state_of(uIO_current_channel()) == 3) line_feed();
    if (n == 0) {
        line_feed();
        return;
    }
    if (n < 0) n = 0;
    int p = static_cast<int>(g.positioned ? n % g.width : (n % g.width + 3) % g.width);
    int q = column_of(uIO_current_channel()) + 3;
    if (q < p) {
        // On the screen the cursor moves over the cells, which keep what they show.
        if (uIO_current_channel() == CHANNEL_TERMINAL && !g.transparent) {
            int row = 0, column = 0;
            scr_get_cursor(&row, &column);
            term_goto(row, column + (p - q));
            column_of(CHANNEL_TERMINAL) += p - q;
        } else {
            for (int i = 0; i < p - q; ++i) uPRINT_channel_char(' ');
        }
    }
    state_of(uIO_current_channel()) = 4;
}

namespace {

// The printer definition's sequence of mnemonic n (-119 to -100) for the
// channel's printer type; false when the type is unknown.
bool printer_mnemonic(int64_t n) {
    const int channel = uIO_current_channel();
    if (channel == CHANNEL_TERMINAL && !g.transparent) return false;
    unsigned char bytes[PDF_SEQUENCE_MAX];
    const int len = pdf_sequence(uIO_printer_type(channel), static_cast<int>(-n), bytes, PDF_NUMBERED);
    if (len < 0) return false;
    if (channel == CHANNEL_TERMINAL) {
        for (int i = 0; i < len; ++i) uPRINT_put_char(bytes[i]);
    } else {
        channel_write(channel, bytes, len);
    }
    return true;
}

// A Sorvex program numbers some mnemonics of @(n) otherwise. The attribute and
// width codes (below 57) always move; the others only to a mnemonic the terminal
// definition has, the cursor on/off codes also to its cursor on/off entry.
int sorvex_mnemonic(int m) {
    const int to = tdf_sorvex_number(m);
    if (to == m || m < 57) return to;
    if (m == 98 || m == 99) {
        const bool has = tdf_entry_length(m == 98 ? TDF_CUR_ON : TDF_CUR_OFF) > 0 || tdf_has_mnemonic(to);
        return has ? to : m;
    }
    return tdf_has_mnemonic(to) ? to : m;
}

}  // namespace

void uPRINT_at1(int64_t n) {
    if (n >= -119 && n <= -100 && printer_mnemonic(n)) return;
    if (uIO_current_channel() != CHANNEL_TERMINAL) {
        if (n == -30) {
            uPRINT_channel_char(12);
        } else if (n < 0 && mnemonic_code(n) > 0) {
            unsigned char buf[256];
            int len = tdf_copy_mnemonic(mnemonic_code(n), buf);
            if (len > 0) channel_write(uIO_current_channel(), buf, len);
        }
        return;
    }
    g.state16 = 2;
    if (n >= 1) {
        term_goto(screen_coordinate(n), 1);
        return;
    }
    const int m = uCONFIG_dialect_sorvex() ? sorvex_mnemonic(mnemonic_code(n)) : mnemonic_code(n);
    switch (m) {
    case 19: uPRINT_reset_input_settings(); return;
    case 20: term_goto(1, 1); return;
    case 21: scr_cursor_right(); g.term_column++; return;
    case 22: scr_cursor_down(); return;
    case 23: scr_cursor_left(); g.term_column--; return;
    case 24: scr_cursor_up(); return;
    case 25: uPRINT_bell(); return;
    case 27: carriage_return(); return;
    case 28: g.stop_nul = g.stop_line = false; control_char('\n'); return;
    case 30: scr_clear(); g.term_column = 1; return;
    case 32: scr_erase_eol(); return;
    case 33: scr_erase_eos(); return;
    case 36: scr_insert_line(); return;
    case 37: scr_delete_line(); return;
    case 38: attr_on(SM_ATTR_DIM); return;
    case 39: attr_off(SM_ATTR_DIM); return;
    case 40: attr_on(SM_ATTR_BLINK); return;
    case 41: attr_off(SM_ATTR_BLINK); return;
    case 42: term_scroll_off(); return;
    case 43: term_scroll_on(); return;
    case 52: attr_on(SM_ATTR_UNDERSCORE); return;
    case 53: attr_off(SM_ATTR_UNDERSCORE); return;
    case 54: attr_off(SM_ATTR_DIM); attr_on(SM_ATTR_UNDERSCORE); return;
    case 55: attr_off(SM_ATTR_UNDERSCORE); attr_on(SM_ATTR_DIM); return;
    case 56:
        // The Sorvex terminal's own all-off sequence, where it has one.
        if (!uCONFIG_dialect_sorvex() || !tdf_send_mnemonic(58)) scr_set_attribute(0);
        return;
    case 57: attr_on(SM_ATTR_REVERSE); return;
    case 58: attr_off(SM_ATTR_REVERSE); return;
    case 65: if (!tdf_has_mnemonic(65)) sm_set_autowrap(1); return;
    case 66: if (!tdf_has_mnemonic(66)) sm_set_autowrap(0); return;
    case 80: term_set_80_columns(); width_changed(); return;
    case 101: if (!tdf_send_mnemonic(101)) sm_cursor_on(); return;
    case 102: if (!tdf_send_mnemonic(102)) sm_cursor_off(); return;
    case 132: term_set_132_columns(); width_changed(); return;
    default: tdf_send_mnemonic(m); return;
    }
}

void uPRINT_at2(int64_t row, int64_t column) {
    if (uIO_current_channel() != CHANNEL_TERMINAL) return;
    // The system-statement items: @(-18,c) a runtime flag, @(-17..-1,v) an input
    // setting (16 meaning 18; for -10 a value of 0 stays 0).
    if (row == -18) {
        if (column == 0) column = 1;
        if (column < 1) uSTMA_clear_flag(static_cast<int>(-column));
        else uSTMA_set_flag(static_cast<int>(column));
        g.state16 = 2;
        return;
    }
    if (row >= -17 && row <= -1) {
        const int selector = row == -16 ? 18 : static_cast<int>(-row);
        uSTMA_set_input_setting(selector, column == 0 && row != -10 ? 1 : column);
        g.state16 = 2;
        return;
    }
    if (column == 0) column = 1;
    g.state16 = 2;
    if (row == 0) return;
    if (row >= 1) {
        term_goto(screen_coordinate(row), screen_coordinate(column));
        g.positioned = true;
        return;
    }
    if (row == -100) return;
    uPRINT_at1(row);
}

void uPRINT_end(bool after_comma) {
    if (g.using_active) {
        // The flag goes first: an error while the line is written leaves no USING behind.
        g.using_active = false;
        uPRTUSE_end_line();
    } else {
        int& st = state_of(uIO_current_channel());
        if (after_comma) st = 1;
        if (st != 1) line_feed();
        if (st != 1) st = 0;
    }
    g.positioned = false;
    if (uCONFIG_settings().flush) uNT_flush_terminal();
    g.stop_nul = g.stop_line = false;
}

void uPRINT_using() { uPRTUSE_start(); }

void uPRINT_using_start(int mode) {
    g.captured.clear();
    g.capture = mode == 1;
    if (!g.capture) {
        uPRTUSE_start();
        return;
    }
    const StringOperand& s = uENGINE_regs.s1;
    uPRTUSE_begin(s.data, s.data ? s.length : 0, true);
}

bool uPRINT_capturing() { return g.capture; }

void uPRINT_capture_bytes(const uint8_t* data, int n) {
    if (data && n > 0) g.captured.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
}

std::string uPRINT_capture_take() {
    if (g.using_active && g.capture) {
        g.using_active = false;
        uPRTUSE_end_line();
    }
    std::string text;
    text.swap(g.captured);
    g.capture = false;
    return text;
}

void uPRINT_set_using(bool on) {
    g.using_active = on;
    if (on) return;
    // Cut short: nothing more goes to the formatter, nor into the capture buffer.
    g.capture = false;
    g.captured.clear();
}
bool uPRINT_using_active() { return g.using_active; }
void uPRINT_continue_line() { state_of(uIO_current_channel()) = 1; }

void uPRINT_bell() {
    if (!tdf_send_mnemonic(25)) term_byte(7);
    uNT_flush_terminal();
}

void uPRINT_set_redirect_mode(int mode) {
    if (mode < 0 || mode > 2) return;
    // Service mode tells its client when printing is redirected or back.
    if (uMAIN_service_mode() && (mode != 0) != (g.transparent != 0)) service_hooks().send_print_mode(mode != 0);
    const bool was = g.redirected, on = mode != 0;
    g.transparent = mode;
    if (on == was) return;
    g.redirected = on;
    // The printer takes the output as it comes: the terminal passes it through,
    // the screen manager sends it raw, and characters written to a window go to
    // their cells unchecked.
    if (on) {
        term_pass_through(1);
        g.raw_before_redirect = sm_get_raw() != 0;
        sm_set_raw(1);
        win_set_passthrough(1);
    } else {
        win_set_passthrough(0);
        sm_set_raw(g.raw_before_redirect ? 1 : 0);
        term_pass_through(0);
    }
}

void uPRINT_finish_pending() {
    if (g.cc_state == 5) {
        g.cc_state = 0;
        term_goto(1, 1);
    }
}

void uPRINT_flush_terminal() {
    if (uIO_current_channel() == CHANNEL_TERMINAL) uNT_flush_terminal();
}

int uPRINT_take_nul_stop() {
    int v = g.stop_nul ? 1 : 0;
    g.stop_nul = false;
    return v;
}

void uPRINT_reset_input_settings() { uNT_reset_input_settings(); }

void uPRINT_cursor_to_line_start() { carriage_return(); }
