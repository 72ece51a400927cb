// Screen-output router: owns the output state (windows inactive or switched
// off, GUI mode, the base window, BBLIMITNROW, the cursor kept by the
// save-screen operation). Offers scr.h. Calls the window manager, the screen
// manager, the terminal definition, the graphical client's operations and the
// variable lookup.
#include "scr.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui.h"
#include "gwin.h"
#include "sm.h"
#include "tdf.h"
#include "term_screen.h"
#include "untio.h"
#include "wyse.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "wm.h"
#include "wpool.h"
#include "procstate.h"
#include "service_hooks.h"

namespace {

struct RouterState {
    bool inactive = true;
    bool switched_off = false;
    bool gui_mode = false;
    bool gui_cursor_update = false;
    bool cursor_moved = false;
    int base = -1;
    bool limit_nrow = false;
    int saved_row = 1, saved_column = 1;   // 1-based
    // The base window's contents (characters, then attributes), kept outside
    // the window area, which a restart of the windows empties.
    std::vector<uint8_t> saved_base;
    int saved_base_rows = 0, saved_base_columns = 0;
};
RouterState g;

constexpr int kGuiRedraw = 140;
constexpr int kGuiSuspend = 141;
constexpr int kInsertLineMnemonic = 36;
constexpr int kDeleteLineMnemonic = 37;

// The cursor and the size, 0-based: the screen manager's, or the current window's.
struct Where {
    int row, column, rows, columns;
};
Where where() {
    Where w{};
    if (scr_window_mode() && wm_cursor(&w.row, &w.column, &w.rows, &w.columns) == WM_OK) return w;
    sm_get_cursor_and_size(&w.row, &w.column, &w.rows, &w.columns);
    return w;
}

// A window-mode move: the current window's cursor, and the terminal's cursor
// onto it so that what the terminal shows next (input echo) lands there.
void window_move(int row, int column) {
    wm_goto(-1, row, column);
    if (wm_is_shown(-1)) wm_place_cursor(-1);
}

void move_to(const Where& w) {
    if (scr_window_mode()) window_move(w.row, w.column);
    else sm_move(w.row, w.column);
}

// Text written to the terminal past the screen manager enters the current window.
void note_text(const unsigned char* bytes, int n) {
    if (!scr_window_mode() || wm_current() < 0) return;
    wm_note_text(-1, bytes, n);
    WmInfo info{};
    if (wm_info(-1, &info) != WM_OK) return;
    int rows = 0, columns = 0;
    sm_get_size(&rows, &columns);
    if (info.outer_top == 0 && info.outer_left == 0 && info.outer_height == rows && info.outer_width == columns) {
        int row = 0, column = 0;
        sm_get_logical_cursor(&row, &column);
        wm_goto(-1, row, column);
    }
}

}  // namespace

// ---- Output state ------------------------------------------------------------------

void scr_init_output_state() {
    g.inactive = uCONFIG_settings().windows_off != 0;
    g.gui_cursor_update = uGENV_ov_yes("BBGUICURSORUPDATE");
    gwin_set_cursor_marker(scr_note_cursor_moved);
    sm_set_note_observer(note_text);
}

bool scr_windows_inactive() { return g.inactive; }
void scr_set_windows_inactive(bool on) { g.inactive = on; }
bool scr_switched_off() { return g.switched_off; }
void scr_set_switched_off(bool on) { g.switched_off = on; }
bool scr_gui_mode() { return g.gui_mode; }
void scr_set_gui_mode(bool on) { g.gui_mode = on; }
bool scr_service_mode() { return uMAIN_service_mode(); }
int scr_base_window() { return g.base; }
void scr_set_base_window(int slot) { g.base = slot; }
bool scr_window_mode() { return !g.inactive && !g.gui_mode && !scr_service_mode() && wm_initialised(); }

void scr_read_limitnrow() {
    const char* v = uGENV_ov_getenv("BBLIMITNROW");
    g.limit_nrow = v && std::strcmp(v, "Y") == 0;
}

// ---- Clearing and erasing ------------------------------------------------------------

void scr_clear() {
    if (scr_service_mode()) service_hooks().note_clear_screen();
    // Output goes to the printer and BBFFONPPCLEAR asks for it: a form feed
    // starts the next page; the screen's own image (and the current window's
    // buffers) are blanked without anything sent to the terminal.
    if (term_redirected() && uCONFIG_settings().ff_on_pp_clear) {
        static const char form_feed = 12;
        uNT_write(&form_feed, 1);
        if (scr_window_mode()) wm_clear(-1, 0);
        sm_image_clear();
        sm_invalidate_cursor();   // the terminal's cursor did not move
        return;
    }
    if (scr_window_mode()) {
        wm_clear(-1, 1);
        return;
    }
    sm_clear_screen();
    if (uCONFIG_settings().ttype == 6) return;
    sm_set_attr(0);
}

void scr_erase_eol() {
    if (scr_service_mode()) service_hooks().note_erase_eol();
    sm_flush();
    if (scr_window_mode()) wm_erase_line(-1);
    else sm_erase_eol();
}

void scr_erase_eos() {
    if (scr_window_mode()) wm_erase_window(-1);
    else sm_erase_eos();
}

bool scr_carriage_return() {
    if (!scr_window_mode()) return false;
    wm_carriage_return(-1);
    if (wm_is_shown(-1)) wm_place_cursor(-1);
    return true;
}

// ---- Cursor ----------------------------------------------------------------------------

void scr_goto(int row, int column) {
    if (g.limit_nrow) {
        int rows = 0, columns = 0;
        sm_get_size(&rows, &columns);
        if (row > rows) row = rows;
    }
    if (scr_service_mode()) service_hooks().note_goto(row, column);
    if (sm_get_flags() & 0x04) sm_invalidate_cursor();
    if (scr_window_mode()) window_move(row - 1, column - 1);
    else sm_move(row - 1, column - 1);
}

void scr_goto_direct(int row, int column) { sm_move(row, column); }

void scr_cursor_left() {
    Where w = where();
    if (!scr_window_mode() && (sm_get_flags() & 0x10)) {
        sm_move(w.row, w.column > 0 ? w.column - 1 : 0);
        return;
    }
    if (--w.column < 0) {
        w.column = w.columns - 1;
        if (--w.row < 0) w.row = w.rows - 1;
    }
    move_to(w);
}

void scr_cursor_right() {
    Where w = where();
    if (++w.column >= w.columns) {
        w.column = 0;
        if (++w.row >= w.rows) w.row = 0;
    }
    move_to(w);
}

void scr_cursor_up() {
    Where w = where();
    if (--w.row < 0) w.row = w.rows - 1;
    move_to(w);
}

void scr_cursor_down() {
    Where w = where();
    if (++w.row >= w.rows) w.row = 0;
    move_to(w);
}

void scr_get_cursor(int* row, int* column) {
    // In GUI mode the client knows the cursor after its own moves.
    if (g.gui_mode && (g.gui_cursor_update || g.cursor_moved)) {
        g.cursor_moved = false;
        int r = 1, c = 1;
        if (gui_cursor_position(&r, &c) == 0) {
            sm_set_cursor(r - 1, c - 1);
            *row = r;
            *column = c;
            return;
        }
    }
    const Where w = where();
    *row = w.row + 1;
    *column = w.column + 1;
}

void scr_note_cursor_moved() {
    g.cursor_moved = true;
    sm_invalidate_cursor();
}

void scr_cursor_on() { sm_cursor_on(); }
void scr_cursor_off() { sm_cursor_off(); }
void scr_place_cursor() {
    if (scr_window_mode()) wm_place_cursor(-1);
}

// ---- Characters ---------------------------------------------------------------------------

void scr_put_char(int c) {
    c &= 0xff;
    if (scr_service_mode()) service_hooks().put_char(c);
    if (c == 13) return;
    if (scr_window_mode() && c >= 32) {
        wm_put_char(-1, c);
        return;
    }
    if (c == 0) return;
    if (c == 7) sm_bell();
    else if (c == 10) sm_newline();
    else sm_put_char(c);
}

void scr_newline() {
    if (scr_service_mode()) service_hooks().put_char('\n');
    if (scr_window_mode()) {
        wm_new_line(-1);
        if (wm_is_shown(-1)) wm_place_cursor(-1);
        return;
    }
    sm_newline();
}

void scr_box_char(int code_plus_one) {
    const int code = code_plus_one - 1;
    if (scr_window_mode()) {
        const int logical = wm_logical_attribute(-1);
        if (logical < 0) return;
        wm_set_attribute(-1, logical | 0x80);
        wm_put_char(-1, code);
        wm_set_attribute(-1, logical);
        return;
    }
    const int a = sm_get_attr() < 0 ? 0 : sm_get_attr();
    sm_set_attr(a | SM_ATTR_GRAPHICS);
    sm_put_char(code);
    sm_set_attr(a);
}

// ---- Attributes ------------------------------------------------------------------------------

void scr_set_attribute(int bits) {
    if (scr_service_mode()) service_hooks().flush_before_attribute();
    if (scr_window_mode()) wm_set_attribute(-1, bits);
    else sm_set_attr(bits);
}

int scr_get_attribute() {
    if (scr_window_mode()) {
        const int a = wm_logical_attribute(-1);
        return a < 0 ? 0 : a;
    }
    return sm_get_attr() < 0 ? 0 : sm_get_attr();
}

void scr_set_attribute_bits(int bits) {
    bits &= 15;
    if (!g.inactive && wm_initialised()) wm_set_attribute(-1, bits);
    else sm_set_attr(bits);
}

namespace {

int piece_of(int bit) {
    switch (bit) {
    case SM_ATTR_REVERSE: return SM_PIECE_REVERSE;
    case SM_ATTR_UNDERSCORE: return SM_PIECE_UNDERSCORE;
    case SM_ATTR_BLINK: return SM_PIECE_BLINK;
    default: return SM_PIECE_DIM;
    }
}

// In raw output mode a switch to the state the attribute already has sends
// the definition's piece again (the terminal may have lost it).
void resend_if_same(int bit, bool on) {
    if (!sm_get_raw()) return;
    const int current = scr_get_attribute();
    if (((current & bit) != 0) != on) return;
    bool start = on;
    if (bit == SM_ATTR_REVERSE && scr_window_mode() && (wm_colour_map_entry(-1, 0) & 1)) start = !start;
    sm_flush();
    sm_attr_piece(piece_of(bit), start ? 1 : 0);
}

}  // namespace

void scr_attribute_on(int bit) {
    resend_if_same(bit, true);
    scr_set_attribute(scr_get_attribute() | bit);
}

void scr_attribute_off(int bit) {
    resend_if_same(bit, false);
    scr_set_attribute(scr_get_attribute() & ~bit);
}

void scr_reverse_on() { scr_attribute_on(SM_ATTR_REVERSE); }
void scr_reverse_off() { scr_attribute_off(SM_ATTR_REVERSE); }
void scr_underscore_on() { scr_attribute_on(SM_ATTR_UNDERSCORE); }
void scr_underscore_off() { scr_attribute_off(SM_ATTR_UNDERSCORE); }
void scr_blink_on() { scr_attribute_on(SM_ATTR_BLINK); }
void scr_blink_off() { scr_attribute_off(SM_ATTR_BLINK); }
void scr_dim_on() { scr_attribute_on(SM_ATTR_DIM); }
void scr_dim_off() { scr_attribute_off(SM_ATTR_DIM); }

int scr_attribute_of_name(const char* text) {
    if (!text) return SM_ATTR_REVERSE;
    if (strcasecmp(text, "NORMAL") == 0) return 0;
    if (strcasecmp(text, "BLINK") == 0) return SM_ATTR_BLINK;
    if (strcasecmp(text, "DIM") == 0) return SM_ATTR_DIM;
    if (strcasecmp(text, "UNDERSCORE") == 0) return SM_ATTR_UNDERSCORE;
    return SM_ATTR_REVERSE;
}

namespace {
int entry_attribute(const char* entry) {
    unsigned char buffer[20] = {};
    const int n = tdf_get_entry(entry, buffer, static_cast<int>(sizeof buffer) - 1);
    buffer[n > 0 && n < 20 ? n : 0] = 0;
    return scr_attribute_of_name(reinterpret_cast<const char*>(buffer));
}
}  // namespace

void scr_attribute_on_by_name(const char* entry) {
    const int bit = entry_attribute(entry);
    if (bit == 0) scr_set_attribute(0);
    else scr_attribute_on(bit);
}

void scr_attribute_off_by_name(const char* entry) {
    const int bit = entry_attribute(entry);
    if (bit != 0) scr_attribute_off(bit);
}

// ---- Lines and scrolling ----------------------------------------------------------------------

namespace {
// The terminal definition's mnemonic in raw output (none in service mode,
// which sent its record), then the image row.
void send_line_mnemonic(bool insert, int mnemonic) {
    if (!scr_service_mode()) {
        const int raw = sm_get_raw();
        sm_set_raw(1);
        tdf_send_mnemonic(mnemonic);
        sm_set_raw(raw);
    }
    if (insert) sm_image_insert_line();
    else sm_image_delete_line();
}

void insert_or_delete(bool insert) {
    const int mnemonic = insert ? kInsertLineMnemonic : kDeleteLineMnemonic;
    if (!scr_window_mode()) {
        // A terminal without the sequence keeps its image as it is.
        if (scr_service_mode() || scr_gui_mode() || tdf_has_mnemonic(mnemonic)) send_line_mnemonic(insert, mnemonic);
        return;
    }
    if (insert) wm_insert_line(-1);
    else wm_delete_line(-1);
    if (wm_owns_screen(-1) == WM_OK && tdf_has_mnemonic(mnemonic)) {
        wm_place_cursor(-1);
        send_line_mnemonic(insert, mnemonic);
        return;
    }
    wm_repaint(-1);
}
}  // namespace

void scr_insert_line() {
    if (scr_service_mode()) service_hooks().send_insert_line();
    insert_or_delete(true);
}
void scr_delete_line() {
    if (scr_service_mode()) service_hooks().send_delete_line();
    insert_or_delete(false);
}

void scr_scroll_on() {
    if (scr_window_mode()) wm_set_wrap_to_top(-1, 0);
}
void scr_scroll_off() {
    if (scr_window_mode()) wm_set_wrap_to_top(-1, 1);
}
int scr_scroll_at_bottom() {
    if (scr_window_mode()) return wm_set_scroll_at_bottom(-1, -1);
    return sm_roll_mode();
}

void scr_repaint_current() {
    if (scr_window_mode()) wm_repaint(-1);
}
void scr_clear_current_silent() {
    if (scr_window_mode()) wm_clear(-1, 0);
}

// ---- Outside actions -----------------------------------------------------------------------------

void scr_save_screen() {
    if (!g.inactive && wm_initialised()) wm_place_cursor(-1);
    int row = 0, column = 0;
    sm_get_cursor(&row, &column);
    g.saved_row = row + 1;
    g.saved_column = column + 1;
    if (gui_client_version() > 0) gui_command(kGuiSuspend, "", 0);
    sm_move(0, 0);
    sm_clear_terminal();
}

namespace {

// The whole screen sent again from the images (the windows' or the screen
// manager's), the client told, the cursor at (row, column), 0-based.
void redraw_with_cursor_at(int row, int column) {
    if (scr_window_mode()) wm_redraw_all();
    else sm_repaint();
    if (gui_client_version() > 0) gui_command(kGuiRedraw, "", 0);
    if (scr_window_mode()) wm_place_cursor(-1);
    else sm_move(row, column);
    sm_flush();
}

}  // namespace

void scr_restore_screen() { redraw_with_cursor_at(g.saved_row - 1, g.saved_column - 1); }

void scr_repaint_after_resume() {
    // With the Wyse model the terminal gets back what it showed, in its own
    // sequences, and a moment to take it.
    if (WyseScreenState* wyse = sm_wyse_state()) {
        sm_flush();
        wyse_repaint(wyse, uNT_write);
        ::usleep(200 * 1000);
        return;
    }
    int row = 0, column = 0;
    sm_get_cursor(&row, &column);
    redraw_with_cursor_at(row, column);
}

// ---- The base window ----------------------------------------------------------------------------

void scr_save_base() {
    if (!scr_window_mode() || g.base < 0) return;
    g.saved_base.clear();
    const int block = wm_save_contents(g.base);
    WmInfo info{};
    if (block < 0) return;
    if (wm_info(g.base, &info) == WM_OK && info.rows > 0 && info.columns > 0) {
        const uint8_t* p = wpool_address(block);
        g.saved_base.assign(p, p + 2 * static_cast<size_t>(info.rows) * static_cast<size_t>(info.columns));
        g.saved_base_rows = info.rows;
        g.saved_base_columns = info.columns;
    }
    wpool_free(block);
}

namespace {

// Window w takes the kept contents (as far as they fit); false when none were kept.
bool restore_saved_base(int w) {
    if (g.saved_base.empty()) return false;
    const int block = wpool_alloc(static_cast<int32_t>(g.saved_base.size()));
    if (block >= 0) {
        std::memcpy(wpool_address(block), g.saved_base.data(), g.saved_base.size());
        wm_restore_contents(w, block, g.saved_base_rows, g.saved_base_columns);   // frees the block
    }
    g.saved_base.clear();
    return block >= 0;
}

}  // namespace

void scr_restore_base() {
    if (!scr_window_mode() || g.base < 0) return;
    if (restore_saved_base(g.base)) wm_repaint(g.base);
}

namespace {
void change_width(int new_width, bool keep) {
    if (g.gui_mode || !scr_window_mode() || g.base < 0) return;
    if (keep) scr_save_base();
    WmInfo old{};
    wm_info(g.base, &old);
    wm_resize_screen(new_width);
    wm_hide(g.base);
    wm_delete(g.base);
    const int base = wm_create(-1, -1);
    g.base = -1;
    if (base < 0) return;
    wm_set_wrap(base, 1);
    wm_set_scroll_at_bottom(base, 1);
    if (keep && restore_saved_base(base)) {
        wm_goto(base, old.cursor_row, old.cursor_column);   // the cursor stays where it was, as far as it fits
    }
    wm_show(base);
    wm_select(base);
    wm_lower(base);
    g.base = base;
}
}  // namespace

void scr_change_width(int new_width) { change_width(new_width, true); }
void scr_change_width_blank(int new_width) { change_width(new_width, false); }
