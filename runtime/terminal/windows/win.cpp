// The WINDOWS package's operations: owns the reload flag; the named windows
// are in the named-window table, the output state in the router. Offers
// win.h. Calls the router, the window manager, the window area, the table, the
// terminal definition's output translation, the graphical-client branches and,
// in service mode, the service records (through the service hooks).
#include "win.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "scr.h"
#include "service_hooks.h"
#include "sm.h"
#include "tdf.h"
#include "uconfig.h"
#include "untinput.h"
#include "win_gui.h"
#include "winnames.h"
#include "wm.h"
#include "wpool.h"

namespace {

struct PackageState {
    bool reloading = false;
    int service_windows = 0;   // the service window counter: ids of service-mode windows
};
PackageState g;

// Service mode: the operation goes to the framework client as a record.
bool service() { return scr_service_mode(); }
int send(int code, int a = 0, int b = 0, int c = 0, int32_t d = 0, const std::string& t1 = {},
         const std::string& t2 = {}) {
    service_hooks().send_record(code, a, b, c, d, t1.c_str(), t2.c_str());
    return WM_OK;
}
std::string key(const std::string& name) {
    std::string k = name;
    for (char& ch : k) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return k;
}
// Service mode: the virtual screens of the named windows (entry + 1) dropped.
void drop_service_screens() {
    for (int i = 0; i < winnames_count(); ++i)
        if (winnames_id(i) >= 0) sm_free_screen(i + 1);
    if (sm_current_screen() != 0) sm_select_screen(0, 0);
}
std::string numbers(std::initializer_list<int> values) {
    std::string t;
    for (int v : values) t += std::to_string(v) + ";";
    return t;
}

// The window slot of a named window, or -1.
int slot_of(const std::string& name) {
    const int i = winnames_find(name);
    return i < 0 ? -1 : winnames_id(i);
}

// After a change of the stacking: the top window current, else the base window.
void top_current() {
    if (wm_select_top() < 0 && scr_base_window() >= 0) wm_select(scr_base_window());
}

std::string title_text(const std::string& name) {
    std::string out;
    for (unsigned char ch : name) {
        int c = ch;
        tdf_translate_out(&c);
        if (uCONFIG_settings().strip) c &= 0x7f;
        out += static_cast<char>(c);
    }
    return out;
}

int character_init() {
    if (scr_switched_off()) win_on();
    if (scr_windows_inactive()) return WIN_NOT_AVAILABLE;
    wpool_init();
    int r = wm_init(WM_MAX_SLOTS);
    winnames_reset();
    scr_set_base_window(-1);
    int base = -1;
    if (r == WM_OK) {
        base = wm_create(-1, -1);
        r = base < 0 ? base : WM_OK;
    }
    if (r == WM_OK) {
        wm_set_wrap(base, 1);
        wm_set_scroll_at_bottom(base, 1);
        r = wm_show(base);
    }
    if (r != WM_OK) {
        scr_set_windows_inactive(true);
        return r;
    }
    wm_select(base);
    scr_set_base_window(base);
    winnames_set_base_id(base);
    return WM_OK;
}

}  // namespace

int win_status_of(int result) {
    if (result >= 0) return result == 10 ? -1 : result;
    switch (result) {
    case -1: case -2: return 5;
    case -3: return 4;
    case -4: return 3;
    case -5: return 6;
    case -9: return 9;
    default: return result >= -13 ? 99 : result;
    }
}

void win_set_reloading(bool on) { g.reloading = on; }

int win_init(int) {
    if (g.reloading) return WM_OK;
    if (scr_gui_mode()) return wingui_init();
    if (service()) {
        drop_service_screens();
        winnames_reset();
        g.service_windows = 0;
        return send(9);
    }
    return character_init();
}

void win_start_up() {
    scr_init_output_state();
    if (!scr_windows_inactive()) win_init();
}

void win_shut_down() {
    scr_set_windows_inactive(true);
    scr_set_base_window(-1);
    wm_abandon();
}

int win_on() {
    if (scr_gui_mode()) return wingui_won();
    if (service()) {
        if (scr_switched_off()) {
            scr_set_switched_off(false);
            scr_set_windows_inactive(false);
        }
        return send(11);
    }
    if (scr_switched_off()) {
        scr_set_switched_off(false);
        scr_set_windows_inactive(false);
    }
    return WM_OK;
}

int win_off() {
    if (scr_gui_mode()) return wingui_woff();
    if (service()) {
        if (!scr_windows_inactive()) {
            scr_set_switched_off(true);
            scr_set_windows_inactive(true);
            sm_set_attr(0);
        }
        drop_service_screens();
        return send(10);
    }
    if (!scr_windows_inactive()) {
        uNT_flush_terminal();
        scr_set_switched_off(true);
        scr_set_windows_inactive(true);
        sm_set_attr(0);
    }
    return WM_OK;
}

int win_gon() {
    const int r = wingui_on();
    if (r != WM_OK) return r;
    win_init();
    scr_set_gui_mode(true);
    wm_shutdown();
    win_init();
    return WM_OK;
}

int win_goff() {
    win_init();
    scr_set_gui_mode(false);
    win_init();
    return WM_OK;
}

void win_set_passthrough(int on) {
    if (!scr_gui_mode()) wm_set_direct(on);
}

int win_find(const std::string& name) { return winnames_find(name); }

int win_create(const std::string& name, int row, int column, int rows, int columns, int flags, const int colours[16]) {
    if (scr_gui_mode()) return wingui_create(name, row, column, rows, columns, flags, colours);
    if (service()) {
        const int border = (flags & WIN_FLAG_BORDER) ? 2 : 0, shadow = (flags & WIN_FLAG_SHADOW) ? 1 : 0;
        const int entry = winnames_take();
        if (entry < 0) return WIN_TABLE_FULL;
        winnames_enter(entry, name, g.service_windows++, flags);
        const int inner_rows = rows - border - shadow, inner_columns = columns - border - shadow;
        sm_set_screen_size(entry + 1, inner_rows, inner_columns);
        return send(3, row, column, 0, 0, key(name), numbers({inner_rows, inner_columns, flags}));
    }
    if (winnames_find(name) >= 0) return WIN_NAME_EXISTS;
    const int entry = winnames_take();
    if (entry < 0) return WIN_TABLE_FULL;
    const int border = (flags & WIN_FLAG_BORDER) ? 1 : 0;
    const int shadow = (flags & WIN_FLAG_SHADOW) ? 1 : 0;
    const int inner_rows = rows - 2 * border - shadow, inner_columns = columns - 2 * border - shadow;
    int screen_rows = 0, screen_columns = 0;
    sm_get_size(&screen_rows, &screen_columns);
    if (inner_rows > screen_rows || inner_columns > screen_columns) return WIN_BAD_PARAMETERS;
    const int w = wm_create(inner_rows, inner_columns);
    if (w < 0) return w;
    auto undo = [&](int r) {
        wm_delete(w);
        return r;
    };
    if (const int r = wm_set_colour_map(w, 0, 16, colours)) return undo(r);
    wm_clear(w, 0);
    if (const int r = wm_move(w, row + border, column + border)) return undo(r);
    if (border) {
        if (const int r = wm_set_border(w, colours[0], nullptr, 0, true)) return undo(r);
    }
    if (shadow) {
        if (const int r = wm_set_shadow(w, colours[1], -1, 4)) return undo(r);
    }
    if (border && (flags & WIN_FLAG_TITLE)) {
        const int kind = shadow ? WM_TITLE_FOOTER_SHADOW : WM_TITLE_FOOTER;
        if (const int r = wm_set_title(w, kind, 4, shadow ? colours[1] : colours[0], " " + title_text(name) + " "))
            return undo(r);
    }
    const bool whole = inner_rows == screen_rows && inner_columns == screen_columns;
    wm_set_scroll_at_bottom(w, whole || uCONFIG_settings().scroll ? 1 : 0);
    winnames_enter(entry, name, w, flags);
    return WM_OK;
}

int win_create_from_text(const std::string& name, const std::string& p) {
    if (p.size() < 6) return WIN_TEXT_TOO_SHORT;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(p[i]); };
    const int n = byte(5);
    if (n > 16) return WIN_BAD_PARAMETERS;
    if (p.size() < static_cast<size_t>(6 + n)) return WIN_TEXT_TOO_SHORT;
    int colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = i;
    for (int i = 0; i < n; ++i) {
        const int v = byte(static_cast<size_t>(6 + i));
        colours[i] = v <= 16 ? (v - 1) & 0xff : v & 15;
    }
    return win_create(name, byte(0), byte(1), byte(2), byte(3), byte(4), colours);
}

int win_make(const std::string& name, int row, int column, int rows, int columns, int flags) {
    int colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = i;
    if (flags & WIN_FLAG_SWAP_COLOURS) std::swap(colours[0], colours[1]);
    return win_create(name, row, column, rows, columns, flags, colours);
}

int win_delete(const std::string& name) {
    if (scr_gui_mode()) return wingui_delete(name);
    if (service()) {
        send(7, 0, 0, 0, 0, key(name));
        if (const int entry = winnames_find(name); entry >= 0) {
            --g.service_windows;
            sm_free_screen(entry + 1);
            winnames_free(entry);
        }
        return WM_OK;
    }
    const int entry = winnames_find(name);
    if (entry < 0) return WIN_UNKNOWN_NAME;
    const int r = wm_delete(winnames_id(entry));
    if (r == WM_OK) winnames_free(entry);
    return r;
}

int win_show(const std::string& name) {
    if (scr_gui_mode()) return wingui_show(name);
    if (service()) return send(4, 0, 0, 0, 0, key(name));
    const int w = slot_of(name);
    if (w < 0) return WIN_UNKNOWN_NAME;
    if (const int r = wm_show(w)) return r;
    wm_select(w);
    return WM_OK;
}

int win_hide(const std::string& name) {
    if (scr_gui_mode()) return wingui_hide(name);
    if (service()) return send(5, 0, 0, 0, 0, key(name));
    const int w = slot_of(name);
    if (w < 0) return WIN_UNKNOWN_NAME;
    const int r = wm_hide(w);
    top_current();
    return r;
}

int win_top(const std::string& name) {
    if (scr_gui_mode()) return wingui_top(name);
    if (service()) return send(13, 0, 0, 0, 0, key(name));
    const int w = slot_of(name);
    if (w < 0) return WIN_UNKNOWN_NAME;
    const int r = wm_raise(w);
    top_current();
    return r;
}

int win_bottom(const std::string& name) {
    if (scr_gui_mode()) return wingui_bottom(name);
    if (service()) return send(6, 0, 0, 0, 0, key(name));
    const int w = slot_of(name);
    if (w < 0) return WIN_UNKNOWN_NAME;
    const int r = wm_lower(w);
    if (r == WM_OK && scr_base_window() >= 0) wm_lower(scr_base_window());
    top_current();
    return r;
}

int win_move(const std::string& name, int row, int column) {
    if (scr_gui_mode()) return wingui_move(name, row, column);
    if (service()) return send(19, row, column, 0, 0, key(name));
    const int w = slot_of(name);
    if (w < 0) return WIN_UNKNOWN_NAME;
    WmInfo info{};
    if (const int r = wm_info(w, &info)) return r;
    // The interior keeps its offset from the outer top-left corner.
    return wm_move(w, row + info.screen_row - info.outer_top, column + info.screen_column - info.outer_left);
}

int win_stat(const std::string& name, std::string* name_out, int* row, int* column) {
    if (scr_gui_mode()) return wingui_stat(name, name_out, row, column);
    if (service()) {
        // The window's virtual screen (or the active one) gives the cursor.
        int result = WM_OK;
        int screen = sm_current_screen();
        if (!name.empty()) {
            const int entry = winnames_find(name);
            if (entry < 0) return WIN_UNKNOWN_NAME;
            screen = entry + 1;
        } else if (screen > 0 && winnames_id(screen - 1) >= 0) {
            if (name_out) *name_out = winnames_name(screen - 1);
        } else {
            result = WIN_UNKNOWN_NAME;
        }
        const int kept = sm_current_screen();
        if (screen != kept) sm_select_screen(screen, 0);
        sm_get_logical_cursor(row, column);
        if (screen != kept) sm_select_screen(kept, 0);
        return result;
    }
    int w = -1;
    int result = WM_OK;
    if (name.empty()) {
        w = wm_select_top();
        if (w < 0) return w;
        const int entry = winnames_slot_of_id(w);
        if (entry < 0 || w == scr_base_window()) result = WIN_UNKNOWN_NAME;
        else if (name_out) *name_out = winnames_name(entry);
    } else {
        w = slot_of(name);
        if (w < 0) return WIN_UNKNOWN_NAME;
    }
    WmInfo info{};
    if (const int r = wm_info(w, &info)) return r;
    *row = info.cursor_row;
    *column = info.cursor_column;
    return result;
}

int win_erase() {
    if (scr_gui_mode()) return wingui_erase();
    if (service()) return send(8);
    for (int i = 0; i < winnames_count(); ++i) {
        const int w = winnames_id(i);
        if (w < 0 || w == scr_base_window() || !wm_is_shown(w)) continue;
        if (const int r = wm_hide(w)) return r;
    }
    if (wm_current() < 0 && scr_base_window() >= 0) wm_select(scr_base_window());
    top_current();
    return WM_OK;
}

int win_title(const std::string& name, const std::string& title, int attribute) {
    if (scr_gui_mode()) return wingui_title(name, title, attribute);
    if (service()) return send(23, 0, 0, 0, static_cast<int16_t>(attribute), key(name), title);
    const int w = slot_of(name);
    if (w < 0) return WIN_UNKNOWN_NAME;
    return wm_set_title(w, WM_TITLE_HEADER, 2, attribute, title_text(title));
}

int win_clear_named(const std::string& name) {
    if (scr_gui_mode()) return wingui_clear(name);
    if (service()) return send(18, 0, 0, 0, 0, key(name));
    const int w = slot_of(name);
    if (w < 0) return WIN_UNKNOWN_NAME;
    return wm_clear(w, 1);
}

void win_clear(int index) {
    const int w = winnames_id(index);
    if (w >= 0 && !scr_gui_mode()) wm_clear(w, 1);
}

int win_flags(int index) { return winnames_flags(index); }

int win_info(int index, int* rows, int* columns) {
    const int w = winnames_id(index);
    if (w < 0) return WIN_UNKNOWN_NAME;
    WmInfo info{};
    if (const int r = wm_info(w, &info)) return r;
    *rows = info.rows;
    *columns = info.columns;
    return WM_OK;
}

int win_outer(const std::string& name, uint8_t out[4]) {
    if (scr_gui_mode()) return wingui_info(name, out);
    if (service()) {
        const int entry = winnames_find(name);
        if (entry < 0) return WIN_UNKNOWN_NAME;
        const int flags = winnames_flags(entry);
        const int border = (flags & WIN_FLAG_BORDER) ? 2 : 0, shadow = (flags & WIN_FLAG_SHADOW) ? 1 : 0;
        int rows = 0, columns = 0;
        sm_screen_size(entry + 1, &rows, &columns);
        out[0] = out[1] = 0;
        out[2] = static_cast<uint8_t>(rows + border + shadow);
        out[3] = static_cast<uint8_t>(columns + border + shadow);
        return WM_OK;
    }
    const int w = slot_of(name);
    if (w < 0) return WIN_UNKNOWN_NAME;
    WmInfo info{};
    if (const int r = wm_info(w, &info)) return r;
    out[0] = static_cast<uint8_t>(info.outer_top);
    out[1] = static_cast<uint8_t>(info.outer_left);
    out[2] = static_cast<uint8_t>(info.outer_height);
    out[3] = static_cast<uint8_t>(info.outer_width);
    return WM_OK;
}

int win_count_named() { return winnames_in_use(); }

namespace {

// GUI and service mode with BBNOGUIBOX: the box drawn with line codes through
// the screen manager, the cursor and attribute kept. In service mode every cell
// also goes into the client's text: a line code as the box entry's character,
// sent under the line-drawing flag as a terminal gets it after gron.
int draw_line_box(int top, int left, int bottom, int right, int fill) {
    int rows = 0, columns = 0;
    sm_get_size(&rows, &columns);
    if (top < 1 || left < 1 || bottom < top || right < left || bottom > rows || right > columns) return WM_BAD_ARGUMENT;
    int row = 0, column = 0;
    scr_get_cursor(&row, &column);
    const int attribute = scr_get_attribute();
    const int lines = (attribute & 0x7F) | SM_ATTR_GRAPHICS;
    const bool whole = top == 1 && left == 1 && bottom == rows && right == columns;
    const bool visible = sm_cursor_visible() != 0;
    if (whole) scr_cursor_off();
    unsigned char box[12] = {};
    sm_get_box(box);
    auto put = [&](int c, bool line) {
        if (service()) service_hooks().put_char(line && c >= 0 && c < 12 ? box[c] : c);
        sm_put_char(c);
    };
    auto old = [](int r, int c) { return (sm_attr_at(r - 1, c - 1) & SM_ATTR_GRAPHICS) ? sm_char_at(r - 1, c - 1) : -1; };
    scr_set_attribute(lines);
    if (top == bottom) {
        scr_goto(top, left);
        for (int c = left; c <= right; ++c) put(wm_merge_horizontal(old(top, c), c == left, c == right), true);
    } else if (left == right) {
        for (int r = top; r <= bottom; ++r) {
            const int code = wm_merge_vertical(old(r, left), r == top, r == bottom);
            scr_goto(r, left);
            put(code, true);
        }
    } else {
        scr_goto(top, left);
        put(0, true);
        for (int c = left + 1; c < right; ++c) put(4, true);
        put(1, true);
        for (int r = top + 1; r < bottom; ++r) {
            scr_goto(r, left);
            put(6, true);
            if (fill) {
                scr_set_attribute(0);
                for (int c = left + 1; c < right; ++c) put(' ', false);
                scr_set_attribute(lines);
            } else {
                scr_goto(r, right);
            }
            put(6, true);
        }
        scr_goto(bottom, left);
        put(2, true);
        for (int c = left + 1; c < right; ++c) put(5, true);
        put(3, true);
    }
    scr_set_attribute(attribute);
    scr_goto(row, column);
    if (whole && visible) scr_cursor_on();
    return WM_OK;
}

}  // namespace

int win_box(int top, int left, int bottom, int right, int fill) {
    if (scr_gui_mode() || service()) {
        if (uCONFIG_settings().no_gui_box) return draw_line_box(top, left, bottom, right, fill);
        const int r = service() ? send(55, top - 1, left - 1, right, bottom) : wingui_box(top, left, bottom, right, fill);
        // Unless the client fills the box itself (BBOLDGUIBOX), the runtime
        // blanks the inside, the cursor kept where it was.
        if (r == 0 && fill && !uCONFIG_settings().old_gui_box && bottom - top >= 2 && right - left >= 2) {
            int row = 0, column = 0;
            scr_get_cursor(&row, &column);
            for (int y = top + 1; y < bottom; ++y) {
                scr_goto(y, left + 1);
                for (int x = left + 1; x < right; ++x) scr_put_char(' ');
            }
            scr_goto(row, column);
        }
        return r;
    }
    if (sm_has_box()) wm_set_attribute(-1, 0);
    if (const int r = wm_draw_box(-1, top - 1, left - 1, bottom - 1, right - 1, -1, nullptr, 0)) return r;
    if (fill && bottom - top >= 2 && right - left >= 2) {
        int row = 0, column = 0, rows = 0, columns = 0;
        wm_cursor(&row, &column, &rows, &columns);
        for (int r = top; r < bottom - 1; ++r) {
            wm_goto(-1, r, left);
            for (int c = left; c < right - 1; ++c) wm_put_char(-1, ' ');
        }
        wm_goto(-1, row, column);
    }
    return WM_OK;
}

int win_scroll_region(int top, int bottom) {
    if (scr_gui_mode()) return wingui_scroll_region(top, bottom);
    if (service()) return send(22, top, bottom);
    return wm_set_scroll_region(-1, top, bottom);
}

int win_scroll(int count, bool up) {
    if (scr_gui_mode()) return wingui_scroll(count, up);
    if (service()) return send(up ? 21 : 20, count);
    return up ? wm_scroll_up(-1, count) : wm_scroll_down(-1, count);
}

int win_atsay(const std::string& name, int row, int column, const std::string& text, int attribute) {
    if (scr_gui_mode()) return wingui_atsay(name, row, column, text, attribute);
    if (service())
        return send(17, row, column, static_cast<int>(text.size()), static_cast<int16_t>(attribute), key(name), text);
    const int w = name.empty() ? scr_base_window() : slot_of(name);
    if (w < 0) return WIN_UNKNOWN_NAME;
    const int kept = wm_logical_attribute(w);
    if (kept < 0) return kept;
    if (const int r = wm_goto(w, row, column)) return r;
    if (const int r = wm_set_attribute(w, attribute)) return r;
    std::string out = text;
    for (char& ch : out) {
        int c = static_cast<unsigned char>(ch);
        tdf_translate_out(&c);
        ch = static_cast<char>(c);
    }
    wm_put_text(w, out);
    wm_set_attribute(w, kept);
    if (wm_is_shown(w)) wm_place_cursor(w);
    sm_flush();
    return WM_OK;
}

int win_resize(const std::string& name, bool restore, int row, int column, int rows, int columns) {
    if (scr_gui_mode()) return wingui_resize(name, restore, row, column, rows, columns);
    if (service()) {
        if (restore) return WM_OK;
        const int entry = winnames_find(name);
        const int flags = entry >= 0 ? winnames_flags(entry) : 0;
        const int border = (flags & WIN_FLAG_BORDER) ? 2 : 0, shadow = (flags & WIN_FLAG_SHADOW) ? 1 : 0;
        if (entry >= 0) sm_resize_screen(entry + 1, rows - border - shadow, columns - border - shadow);
        return send(12, row, column, 0, 0, key(name), numbers({rows - border - shadow, columns - border - shadow}));
    }
    const int entry = winnames_find(name);
    if (entry < 0) return WIN_UNKNOWN_NAME;
    const int w = winnames_id(entry);
    if (restore) return wm_swap_geometry(w);
    const int flags = winnames_flags(entry);
    const int border = (flags & WIN_FLAG_BORDER) ? 1 : 0;
    const int shadow = (flags & WIN_FLAG_SHADOW) ? 1 : 0;
    const bool was_shown = wm_is_shown(w);
    if (was_shown) wm_hide(w);
    wm_save_geometry(w);
    const int r = wm_set_size(w, rows - 2 * border - shadow, columns - 2 * border - shadow, row + border, column + border);
    if (was_shown) wm_show(w);
    return r;
}

int win_message_box(const std::string& title, const std::string& text, int* button) {
    if (scr_gui_mode()) return wingui_message_box(title, text, button);
    if (service()) {
        // The client shows the box; its reply starts with the button chosen.
        if (service_hooks().send_record(47, 0, 0, 0, static_cast<int16_t>(*button), text.c_str(), title.c_str()))
            return WIN_NOT_AVAILABLE;
        char reply[256];
        if (service_hooks().await_reply(6, reply, sizeof reply)) return WIN_NOT_AVAILABLE;
        *button = std::atoi(reply);
        return WM_OK;
    }
    return WIN_NOT_AVAILABLE;
}

int win_file_transfer(const std::string& from, const std::string& to, int flags) {
    return wingui_file_transfer(from, to, flags);
}

int win_clear_hotspots() { return service() ? send(42) : wingui_clear_hotspots(); }
int win_status_message(const std::string& text) {
    return service() ? send(48, 0, 0, 0, 0, text.substr(0, 132)) : wingui_status_message(text);
}
