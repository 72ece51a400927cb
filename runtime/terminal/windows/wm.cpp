// Character-mode window manager: owns the manager state (slots, z-order,
// current window, owner map handle) and the window records in the window
// area. Offers wm.h. Calls the window area (wpool), the screen manager and the
// settings (BBREDRAW); the repaint itself is wm_paint.cpp.
#include "wm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bytes.h"
#include "sm.h"
#include "uconfig.h"
#include "wm_internal.h"
#include "wpool.h"

namespace wm_detail {

namespace {
ManagerState g;

#define WM_COUNT_FIELD(name) +1
constexpr int kFieldCount = 0 WM_RECORD_FIELDS(WM_COUNT_FIELD);
#undef WM_COUNT_FIELD
constexpr int kRecordBytes = kFieldCount * 4 + 16;
}  // namespace

ManagerState& state() { return g; }

Win load(int slot) {
    Win w;
    const uint8_t* p = wpool_address(g.slots[static_cast<size_t>(slot)].record);
#define WM_LOAD_FIELD(name)   \
    w.name = load_le32s(p);   \
    p += 4;
    WM_RECORD_FIELDS(WM_LOAD_FIELD)
#undef WM_LOAD_FIELD
    std::memcpy(w.cmap, p, 16);
    return w;
}

void store(int slot, const Win& w) {
    uint8_t* p = wpool_address(g.slots[static_cast<size_t>(slot)].record);
#define WM_STORE_FIELD(name)                             \
    store_le32(p, static_cast<uint32_t>(w.name));        \
    p += 4;
    WM_RECORD_FIELDS(WM_STORE_FIELD)
#undef WM_STORE_FIELD
    std::memcpy(p, w.cmap, 16);
}

}  // namespace wm_detail

using namespace wm_detail;

namespace {

int fail(int code) {
    if (code < 0) g.last_error = code;
    return code;
}

// Validates a window argument (-1: the current window) into a slot number.
int check(int& w) {
    if (!g.initialised) return fail(WM_NOT_INITIALISED);
    if (w == -1) {
        if (g.current < 0) return fail(WM_NO_CURRENT);
        w = g.current;
    }
    if (w < 0 || w >= g.slot_count) return fail(WM_SLOT_RANGE);
    if (g.slots[static_cast<size_t>(w)].record < 0) return fail(WM_SLOT_EMPTY);
    return WM_OK;
}

uint8_t* chars(const Win& w) { return wpool_address(w.chars); }
uint8_t* attrs(const Win& w) { return wpool_address(w.attrs); }
size_t at(const Win& w, int row, int column) {
    return static_cast<size_t>(row) * static_cast<size_t>(w.cols) + static_cast<size_t>(column);
}

int alloc_text(const char* text, int n) {
    const int h = wpool_alloc(n);
    if (h >= 0 && n > 0) std::memcpy(wpool_address(h), text, static_cast<size_t>(n));
    return h;
}
void free_handle(int32_t& h) {
    if (h >= 0) wpool_free(h);
    h = -1;
}

void free_window(int slot) {
    Win w = load(slot);
    for (int32_t* h : {&w.chars, &w.attrs, &w.bchars, &w.htext, &w.ftext}) free_handle(*h);
    wpool_free(g.slots[static_cast<size_t>(slot)].record);
    g.slots[static_cast<size_t>(slot)] = Slot{};
}

void free_all() {
    for (int s = 0; s < static_cast<int>(g.slots.size()); ++s)
        if (g.slots[static_cast<size_t>(s)].record >= 0) free_window(s);
    g.slots.clear();
    if (g.owner >= 0) wpool_free(g.owner);
    g.owner = -1;
    g.top = g.current = -1;
    g.shown = 0;
    g.slot_count = 0;
    g.initialised = false;
}

// Title columns in the top or bottom border.
void place_title(const Win& w, int length, int justification, int32_t* first, int32_t* last) {
    const int room = w.bright - w.bleft - 3;
    if (length > room) length = room > 0 ? room : 0;
    int start = w.bleft + 2;
    switch (justification) {
    case 1: start = w.bleft + 2; break;
    case 2: start = (w.bleft + w.bright - length) / 2; break;
    case 3: start = w.bright - length - 2; break;
    case 4: start = w.bright - length; break;
    default: break;
    }
    *first = start;
    *last = start + length - 1;
}

// The outer rectangle, border lines, shadow and titles from place, size,
// border and shadow kind.
void layout(Win& w) {
    const int b = w.bordered ? 1 : 0;
    const int t = w.srow - b, bt = w.srow + w.vrows - 1 + b, l = w.scol - b, r = w.scol + w.vcols - 1 + b;
    w.btop = b ? t : -1;
    w.bbottom = b ? bt : -1;
    w.bleft = b ? l : -1;
    w.bright = b ? r : -1;
    w.otop = t;
    w.obottom = bt;
    w.oleft = l;
    w.oright = r;
    if (w.shadow_kind > 0) {
        const int dr = w.shadow_kind >= 3 ? 1 : -1;
        const int dc = (w.shadow_kind == 2 || w.shadow_kind == 4) ? 1 : -1;
        w.shrow = dr > 0 ? bt + 1 : t - 1;
        w.shcol = dc > 0 ? r + 1 : l - 1;
        w.shgap_col = dc > 0 ? l + 1 : r - 1;
        w.shgap_row = dr > 0 ? t + 1 : bt - 1;
        w.otop = std::min(t, w.shrow);
        w.obottom = std::max(bt, w.shrow);
        w.oleft = std::min(l, w.shcol);
        w.oright = std::max(r, w.shcol);
    } else {
        w.shrow = w.shcol = w.shgap_col = w.shgap_row = -1;
    }
    if (b && w.htext >= 0) place_title(w, w.htext_len, w.hjust, &w.hfirst, &w.hlast);
    if (b && w.ftext >= 0) place_title(w, w.ftext_len, w.fjust, &w.ffirst, &w.flast);
}

int geometry(Win& w) {
    constexpr int kFar = 100000;   // no sum below can overflow
    if (std::abs(w.srow) > kFar || std::abs(w.scol) > kFar) return WM_OFF_SCREEN;
    if (w.vrows < 1 || w.vcols < 1 || w.vrows > w.rows || w.vcols > w.cols) return WM_BAD_ARGUMENT;
    layout(w);
    if (w.otop < 0 || w.oleft < 0 || w.obottom >= g.rows || w.oright >= g.cols) return WM_OFF_SCREEN;
    return WM_OK;
}

// After a border or shadow is added: moved right and down onto the screen,
// the shown part cut to end on it.
void fit(Win& w) {
    if (std::abs(w.srow) > 100000 || std::abs(w.scol) > 100000) return;   // geometry refuses it
    layout(w);
    if (w.otop < 0) w.srow -= w.otop;
    if (w.oleft < 0) w.scol -= w.oleft;
    layout(w);
    if (w.obottom >= g.rows) w.vrows -= w.obottom - g.rows + 1;
    if (w.oright >= g.cols) w.vcols -= w.oright - g.cols + 1;
}

bool in_list(int slot) {
    for (int s = g.top; s >= 0; s = g.slots[static_cast<size_t>(s)].next)
        if (s == slot) return true;
    return false;
}

void unlink(int slot) {
    int* link = &g.top;
    while (*link >= 0 && *link != slot) link = &g.slots[static_cast<size_t>(*link)].next;
    if (*link == slot) *link = g.slots[static_cast<size_t>(slot)].next;
    g.slots[static_cast<size_t>(slot)].next = -1;
}

// Stores a changed place, size, border, shadow or title of a shown window and
// repaints what it left and what it now covers.
void regeometry(int slot, const Win& before, const Win& after) {
    store(slot, after);
    if (!after.shown) return;
    repaint(outer_rect(after), Test::AtMost, after.level);
    repaint(outer_rect(before), Test::Equal, before.level);
}

int screen_level(int row, int column) {
    if (row < 0 || column < 0 || row >= g.rows || column >= g.cols) return -1;
    return owner_level(owner_map()[row * g.cols + column]);
}

bool owns_all(const Win& w, int top, int left, int bottom, int right) {
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            if (screen_level(r, c) != w.level) return false;
    return true;
}

bool owns_whole_screen(const Win& w) {
    return w.shown && w.srow == 0 && w.scol == 0 && w.vrows == g.rows && w.vcols == g.cols && !w.bordered &&
           w.shadow_kind == 0 && owns_all(w, 0, 0, g.rows - 1, g.cols - 1);
}

void blank_row(const Win& w, int row, int from) {
    for (int c = from; c < w.cols; ++c) {
        chars(w)[at(w, row, c)] = static_cast<uint8_t>(w.fill);
        attrs(w)[at(w, row, c)] = w.cmap[0];
    }
}

void repaint_interior(int slot) {
    const Win w = load(slot);
    if (!w.shown) return;
    // The interior only (border and shadow too with BBREDRAW): the shadow may
    // lie on any side, so the interior is taken as it is, not cut from the outside.
    // The border is looked at again too: where a line in the interior meets it,
    // it shows a branch, so its look follows the interior's.
    const int b = w.bordered ? 1 : 0;
    Rect r = outer_rect(w);
    if (!uCONFIG_settings().redraw) r = Rect{w.srow - b, w.scol - b, w.srow + w.vrows - 1 + b, w.scol + w.vcols - 1 + b};
    repaint(r, Test::Equal, w.level);
}

// The border cells next to an interior cell, looked at again (a line code
// written or overwritten there changes their branch).
void touch_border(const Win& w, int row, int column) {
    if (!w.bordered || !w.shown || g.direct) return;
    if (row != 0 && column != 0 && row != w.vrows - 1 && column != w.vcols - 1) return;
    const int sr = w.srow + row, sc = w.scol + column;
    repaint(Rect{sr - 1, sc - 1, sr + 1, sc + 1}, Test::Equal, w.level);
}

// Sends one buffer cell to the screen when the window shows it there.
void show_cell(const Win& w, int row, int column) {
    if (row >= w.vrows || column >= w.vcols) return;
    const int sr = w.srow + row, sc = w.scol + column;
    if (sr < 0 || sc < 0 || sr >= g.rows || sc >= g.cols) return;
    const int c = chars(w)[at(w, row, column)], a = attrs(w)[at(w, row, column)];
    if (g.direct) {
        sm_put_cell(sr, sc, c, a);
        return;
    }
    if (!w.shown || screen_level(sr, sc) != w.level) return;
    const bool corner = sr == g.rows - 1 && sc == g.cols - 1 && !w.scroll_bottom;
    const bool hide = corner && sm_cursor_visible() && sm_has_cursor_off();
    if (hide) sm_cursor_off();
    sm_put_cell(sr, sc, c, a);
    if (hide) sm_cursor_on();
    owner_map()[sr * g.cols + sc] = static_cast<uint8_t>(w.level);
}

// The buffers one row up inside rows top..bottom, the freed row blank.
void shift_up(const Win& w, int top, int bottom, int count) {
    for (int n = 0; n < count; ++n) {
        for (int r = top; r < bottom; ++r) {
            std::memmove(chars(w) + at(w, r, 0), chars(w) + at(w, r + 1, 0), static_cast<size_t>(w.cols));
            std::memmove(attrs(w) + at(w, r, 0), attrs(w) + at(w, r + 1, 0), static_cast<size_t>(w.cols));
        }
        blank_row(w, bottom, 0);
    }
}
void shift_down(const Win& w, int top, int bottom, int count) {
    for (int n = 0; n < count; ++n) {
        for (int r = bottom; r > top; --r) {
            std::memmove(chars(w) + at(w, r, 0), chars(w) + at(w, r - 1, 0), static_cast<size_t>(w.cols));
            std::memmove(attrs(w) + at(w, r, 0), attrs(w) + at(w, r - 1, 0), static_cast<size_t>(w.cols));
        }
        blank_row(w, top, 0);
    }
}

// The cursor to column 0 of the next row, wrapping or scrolling at the last.
void next_row(int slot, Win& w, bool sent_to_last_column) {
    w.ccol = 0;
    if (w.crow + 1 < w.rows) {
        ++w.crow;
        return;
    }
    if (w.wrap_top) {
        w.crow = 0;
        return;
    }
    w.crow = w.rows - 1;
    if (!w.scroll_bottom) return;
    shift_up(w, 0, w.rows - 1, 1);
    store(slot, w);
    if (!w.shown) return;
    if (owns_whole_screen(w)) {
        if (sent_to_last_column && sm_get_autowrap_mode() == 2) {
            sm_scroll_up(0);
        } else {
            sm_scroll_up(1);
        }
        return;
    }
    repaint_interior(slot);
}

int show(int slot) {
    if (g.top == slot) return WM_OK;
    Win w = load(slot);
    if (w.shown) {
        unlink(slot);
        --g.shown;
    }
    int level = g.top >= 0 ? load(g.top).level + 1 : 1;
    if (level > WM_MAX_LEVEL) {
        renumber(0);
        level = g.top >= 0 ? load(g.top).level + 1 : 1;
    }
    w = load(slot);
    w.level = level;
    w.shown = 1;
    store(slot, w);
    g.slots[static_cast<size_t>(slot)].next = g.top;
    g.top = slot;
    ++g.shown;
    repaint(outer_rect(w), Test::All, 0);
    return WM_OK;
}

int hide(int slot) {
    Win w = load(slot);
    if (!w.shown) return fail(WM_NOT_SHOWN);
    unlink(slot);
    --g.shown;
    w.shown = 0;
    store(slot, w);
    repaint(outer_rect(w), Test::Equal, w.level);
    return WM_OK;
}

// Hidden around a change, shown again after it (the geometry exchange).
template <class F>
int around_hidden(int slot, F change) {
    const bool was = load(slot).shown != 0;
    if (was) hide(slot);
    const int r = change();
    if (was) show(slot);
    return r;
}

}  // namespace

int wm_init(int slot_count) {
    if (slot_count == -1) slot_count = WM_MAX_SLOTS;
    if (slot_count < 0 || slot_count > WM_MAX_SLOTS) return fail(WM_BAD_ARGUMENT);
    sm_set_attr(0);
    sm_clear_screen();
    free_all();
    if (slot_count == 0) return WM_OK;
    sm_get_size(&g.rows, &g.cols);
    if (g.rows < 1 || g.cols < 1) return fail(WM_NO_ROOM);
    g.owner = wpool_alloc(g.rows * g.cols);
    if (g.owner < 0) return fail(WM_NO_ROOM);
    std::memset(wpool_address(g.owner), 0, static_cast<size_t>(g.rows * g.cols));
    g.slots.assign(static_cast<size_t>(slot_count), Slot{});
    g.slot_count = slot_count;
    g.top = g.current = -1;
    g.shown = 0;
    sm_get_box(g.default_box);
    g.initialised = true;
    return WM_OK;
}

void wm_shutdown() { free_all(); }

void wm_abandon() { g = ManagerState{}; }
bool wm_initialised() { return g.initialised; }

int wm_create(int rows, int columns) {
    if (!g.initialised) {
        const int r = wm_init(WM_MAX_SLOTS);
        if (r < 0) return r;
    }
    if (rows == -1) rows = g.rows;
    if (columns == -1) columns = g.cols;
    if (rows == 0) rows = 1;
    if (columns == 0) columns = 1;
    if (rows < 1 || columns < 1 || int64_t{rows} * columns > WM_MAX_CELLS) return fail(WM_BAD_ARGUMENT);
    int slot = 0;
    while (slot < g.slot_count && g.slots[static_cast<size_t>(slot)].record >= 0) ++slot;
    if (slot == g.slot_count) return fail(WM_SLOTS_FULL);
    const int record = wpool_alloc(kRecordBytes);
    if (record < 0) return fail(WM_NO_ROOM);
    const int ch = wpool_alloc(rows * columns);
    if (ch < 0) {
        wpool_free(record);
        return fail(WM_NO_ROOM);
    }
    const int at_handle = wpool_alloc(rows * columns);
    if (at_handle < 0) {
        wpool_free(ch);
        wpool_free(record);
        return fail(WM_NO_ROOM);
    }
    Win w;
    w.rows = rows;
    w.cols = columns;
    w.vrows = std::min(rows, g.rows);
    w.vcols = std::min(columns, g.cols);
    w.battr = 0x80;
    w.bchars = w.htext = w.ftext = -1;
    w.fill = ' ';
    for (int i = 0; i < 16; ++i) w.cmap[i] = static_cast<uint8_t>(i);
    w.shattr = 1;
    w.shchar = ' ';
    w.hattr = w.fattr = 1;
    w.hjust = w.fjust = 2;
    w.thumb = -1;
    w.sr_top = 0;
    w.sr_bottom = rows - 1;
    w.chars = ch;
    w.attrs = at_handle;
    layout(w);
    w.sv_vrows = w.vrows;
    w.sv_vcols = w.vcols;
    g.slots[static_cast<size_t>(slot)].record = record;
    store(slot, w);
    wm_clear(slot, 0);
    return slot;
}

int wm_delete(int w) {
    if (const int r = check(w)) return r;
    if (load(w).shown) return fail(WM_SHOWN);
    free_window(w);
    if (g.current == w) g.current = -1;
    return WM_OK;
}

int wm_set_colour_map(int w, int first, int count, const int* values) {
    if (const int r = check(w)) return r;
    if (first < 0 || count < 0 || first + count > 16) return fail(WM_BAD_ARGUMENT);
    for (int i = 0; i < count; ++i)
        if (values[i] < 0 || values[i] > 15) return fail(WM_BAD_ARGUMENT);
    Win x = load(w);
    for (int i = 0; i < count; ++i) x.cmap[first + i] = static_cast<uint8_t>(values[i]);
    store(w, x);
    return WM_OK;
}

int wm_clear(int w, int repaint_flag) {
    if (const int r = check(w)) return r;
    Win x = load(w);
    std::memset(chars(x), x.fill, static_cast<size_t>(x.rows) * static_cast<size_t>(x.cols));
    std::memset(attrs(x), x.cmap[0], static_cast<size_t>(x.rows) * static_cast<size_t>(x.cols));
    x.crow = x.ccol = 0;
    x.log_attr = 0;
    x.phys_attr = x.cmap[0];
    store(w, x);
    if (repaint_flag && x.shown) {
        if (owns_whole_screen(x)) sm_clear_screen();
        else repaint_interior(w);
    }
    return WM_OK;
}

int wm_set_size(int w, int visible_rows, int visible_columns, int screen_row, int screen_column) {
    if (const int r = check(w)) return r;
    const Win before = load(w);
    Win after = before;
    after.vrows = visible_rows;
    after.vcols = visible_columns;
    after.srow = screen_row;
    after.scol = screen_column;
    if (const int r = geometry(after)) return fail(r);
    regeometry(w, before, after);
    return WM_OK;
}

int wm_move(int w, int screen_row, int screen_column) {
    if (const int r = check(w)) return r;
    const Win x = load(w);
    return wm_set_size(w, x.vrows, x.vcols, screen_row, screen_column);
}

int wm_save_geometry(int w) {
    if (const int r = check(w)) return r;
    Win x = load(w);
    x.sv_vrows = x.vrows;
    x.sv_vcols = x.vcols;
    x.sv_srow = x.srow;
    x.sv_scol = x.scol;
    store(w, x);
    return WM_OK;
}

int wm_swap_geometry(int w) {
    if (const int r = check(w)) return r;
    return around_hidden(w, [&] {
        Win x = load(w);
        Win y = x;
        std::swap(y.vrows, y.sv_vrows);
        std::swap(y.vcols, y.sv_vcols);
        std::swap(y.srow, y.sv_srow);
        std::swap(y.scol, y.sv_scol);
        if (const int r = geometry(y)) return fail(r);
        store(w, y);
        return static_cast<int>(WM_OK);
    });
}

int wm_set_border(int w, int attribute, const char* characters, int length, bool use_default) {
    if (const int r = check(w)) return r;
    const Win before = load(w);
    Win after = before;
    if (attribute != -1) {
        if (attribute < 0) return fail(WM_BAD_ARGUMENT);
        after.battr = (attribute & 0x7f) | 0x80;
    }
    int fresh = -1;
    if (!characters && !use_default) {
        after.bordered = 0;
        after.bchars = -1;
    } else {
        if (characters) {
            if (length < 16) return fail(WM_BAD_ARGUMENT);
            fresh = alloc_text(characters, length);
            if (fresh < 0) return fail(WM_NO_ROOM);
            after.bchars = fresh;
        } else {
            after.bchars = -1;
        }
        if (!before.bordered) {
            after.bordered = 1;
            fit(after);
        }
    }
    if (const int r = geometry(after)) {
        if (fresh >= 0) wpool_free(fresh);
        return fail(r);
    }
    if (before.bchars >= 0 && before.bchars != after.bchars) {
        store(w, after);
        wpool_free(before.bchars);
        after = load(w);
    }
    regeometry(w, before, after);
    return WM_OK;
}

int wm_set_shadow(int w, int attribute, int character, int kind) {
    if (const int r = check(w)) return r;
    if (kind == -1) kind = 4;
    if (kind < 0 || kind > 4 || attribute < -1 || character < -1 || character > 255) return fail(WM_BAD_ARGUMENT);
    const Win before = load(w);
    Win after = before;
    if (attribute != -1) after.shattr = attribute;
    if (character != -1) after.shchar = character;
    after.shadow_kind = after.shchar == 0 ? 0 : kind;
    if (after.shadow_kind != 0 && before.shadow_kind != after.shadow_kind) fit(after);
    if (const int r = geometry(after)) return fail(r);
    regeometry(w, before, after);
    return WM_OK;
}

int wm_set_title(int w, int kind, int justification, int attribute, const std::string& text) {
    if (const int r = check(w)) return r;
    if (kind == -1) kind = WM_TITLE_HEADER;
    if (justification == -1) justification = 2;
    if (attribute == -1) attribute = 1;
    Win x = load(w);
    if (!x.bordered || kind < 1 || kind > 3 || justification < 1 || justification > 4 || attribute < 0)
        return fail(WM_BAD_ARGUMENT);
    const int n = static_cast<int>(std::min<size_t>(text.size(), 255));
    const int h = alloc_text(text.data(), n);
    if (h < 0) return fail(WM_NO_ROOM);
    int32_t old = -1;
    if (kind == WM_TITLE_HEADER) {
        old = x.htext;
        x.htext = h;
        x.htext_len = n;
        x.hjust = justification;
        x.hattr = attribute;
    } else {
        old = x.ftext;
        x.ftext = h;
        x.ftext_len = n;
        x.fjust = justification;
        x.fattr = attribute;
        x.f_in_shadow = kind == WM_TITLE_FOOTER_SHADOW ? 1 : 0;
    }
    layout(x);
    store(w, x);
    if (old >= 0) wpool_free(old);
    x = load(w);
    if (x.shown) repaint(outer_rect(x), Test::Equal, x.level);
    return WM_OK;
}

int wm_show(int w) {
    if (const int r = check(w)) return r;
    return show(w);
}

int wm_hide(int w) {
    if (const int r = check(w)) return r;
    return hide(w);
}

int wm_raise(int w) {
    if (const int r = check(w)) return r;
    if (!load(w).shown) return fail(WM_NOT_SHOWN);
    return show(w);
}

int wm_lower(int w) {
    if (const int r = check(w)) return r;
    Win x = load(w);
    if (!x.shown) return fail(WM_NOT_SHOWN);
    int bottom = g.top;
    while (g.slots[static_cast<size_t>(bottom)].next >= 0) bottom = g.slots[static_cast<size_t>(bottom)].next;
    if (bottom == w) return WM_OK;
    if (load(bottom).level == 1) renumber(1);
    x = load(w);
    const int former = x.level;
    x.level = load(bottom).level - 1;
    store(w, x);
    unlink(w);
    g.slots[static_cast<size_t>(bottom)].next = w;
    repaint(outer_rect(x), Test::AtLeast, former);
    return WM_OK;
}

int wm_select(int w) {
    if (const int r = check(w)) return r;
    const int previous = g.current;
    g.current = w;
    return previous >= 0 ? previous : fail(WM_NO_CURRENT);
}

int wm_select_top() {
    if (!g.initialised) return fail(WM_NOT_INITIALISED);
    if (g.top < 0) return fail(WM_NO_CURRENT);
    g.current = g.top;
    return g.top;
}

int wm_current() { return g.initialised ? g.current : -1; }
int wm_top() { return g.initialised ? g.top : -1; }

int wm_put_char(int w, int c) {
    if (const int r = check(w)) return r;
    Win x = load(w);
    const bool line_code = ((attrs(x)[at(x, x.crow, x.ccol)] | x.phys_attr) & 0x80) != 0;
    chars(x)[at(x, x.crow, x.ccol)] = static_cast<uint8_t>(c);
    attrs(x)[at(x, x.crow, x.ccol)] = static_cast<uint8_t>(x.phys_attr);
    show_cell(x, x.crow, x.ccol);
    if (line_code) touch_border(x, x.crow, x.ccol);
    const bool last_column = x.scol + x.ccol == g.cols - 1;
    if (x.ccol + 1 < x.cols) {
        ++x.ccol;
    } else if (x.wrap_eol) {
        next_row(w, x, last_column);
    }
    store(w, x);
    return WM_OK;
}

int wm_put_text(int w, const std::string& text) {
    for (unsigned char c : text)
        if (const int r = wm_put_char(w, c)) return r;
    return WM_OK;
}

int wm_new_line(int w) {
    if (const int r = check(w)) return r;
    Win x = load(w);
    next_row(w, x, false);
    store(w, x);
    return WM_OK;
}

int wm_note_text(int w, const unsigned char* bytes, int n) {
    if (const int r = check(w)) return r;
    Win x = load(w);
    auto down = [&] {
        if (x.crow + 1 < x.rows) ++x.crow;
        else shift_up(x, 0, x.rows - 1, 1);
    };
    for (int i = 0; i < n; ++i) {
        const unsigned char b = bytes[i];
        if (b == '\r') {
            x.ccol = 0;
        } else if (b == '\n') {
            down();
        } else if (b == 8) {
            if (x.ccol > 0) --x.ccol;
        } else if (b == '\t') {
            x.ccol = std::min((x.ccol / 8 + 1) * 8, x.cols - 1);
        } else if (b >= 32 && b != 127) {
            if (x.ccol >= x.cols) {
                x.ccol = 0;
                down();
            }
            chars(x)[at(x, x.crow, x.ccol)] = b;
            attrs(x)[at(x, x.crow, x.ccol)] = static_cast<uint8_t>(x.phys_attr);
            if (x.ccol + 1 < x.cols || !x.wrap_eol) {
                if (x.ccol + 1 < x.cols) ++x.ccol;
            } else {
                x.ccol = 0;
                down();
            }
        } else if (b != 7) {
            break;
        }
    }
    store(w, x);
    return WM_OK;
}

int wm_carriage_return(int w) {
    if (const int r = check(w)) return r;
    Win x = load(w);
    x.ccol = 0;
    store(w, x);
    return WM_OK;
}

int wm_goto(int w, int row, int column) {
    if (const int r = check(w)) return r;
    Win x = load(w);
    x.crow = std::clamp(row, 0, x.rows - 1);
    x.ccol = std::clamp(column, 0, x.cols - 1);
    store(w, x);
    return WM_OK;
}

int wm_place_cursor(int w) {
    if (const int r = check(w)) return r;
    const Win x = load(w);
    const int sr = x.srow + x.crow, sc = x.scol + x.ccol;
    if (!x.shown || x.crow >= x.vrows || x.ccol >= x.vcols || screen_level(sr, sc) != x.level)
        return fail(WM_NOT_SHOWN);
    sm_move(sr, sc);
    sm_set_attr(x.phys_attr);
    return WM_OK;
}

int wm_set_attribute(int w, int logical) {
    if (const int r = check(w)) return r;
    if (logical == -1) return WM_OK;
    if (logical < 0) return fail(WM_BAD_ARGUMENT);
    Win x = load(w);
    x.log_attr = logical;
    x.phys_attr = x.cmap[(logical & 127) & 15] | (logical & 0x80);
    store(w, x);
    if (x.shown) wm_place_cursor(w);
    return WM_OK;
}

int wm_logical_attribute(int w) {
    if (const int r = check(w)) return r;
    return load(w).log_attr;
}

int wm_current_attribute(int w) {
    if (const int r = check(w)) return r;
    const Win x = load(w);
    return x.cmap[(x.phys_attr & 127) & 15];
}

int wm_colour_map_entry(int w, int entry) {
    if (const int r = check(w)) return r;
    if (entry < 0 || entry > 15) return fail(WM_BAD_ARGUMENT);
    return load(w).cmap[entry];
}

namespace {

// Blanks a buffer row from a column and brings the screen in step.
void erase_row(int slot, const Win& x, int row, int from) {
    blank_row(x, row, from);
    if (!x.shown || row >= x.vrows) return;
    const int sr = x.srow + row;
    const int last = std::min(x.vcols, x.cols) - 1;
    if (from > last) return;
    const bool to_edge = x.scol + x.vcols == g.cols && owns_all(x, sr, x.scol + from, sr, g.cols - 1);
    if (to_edge && !g.direct) {
        sm_move(sr, x.scol + from);
        sm_erase_eol();
        if (x.cmap[0] != 0 || x.fill != ' ')
            for (int c = from; c <= last; ++c) show_cell(x, row, c);
        return;
    }
    for (int c = from; c <= last; ++c) show_cell(x, row, c);
    // Lines erased next to the border take its branches with them.
    if (x.bordered) repaint(Rect{sr - 1, x.scol - 1, sr + 1, x.scol + x.vcols}, Test::Equal, x.level);
    (void)slot;
}

}  // namespace

int wm_erase_line(int w) {
    if (const int r = check(w)) return r;
    const Win x = load(w);
    erase_row(w, x, x.crow, x.ccol);
    sm_flush();
    return WM_OK;
}

int wm_erase_window(int w) {
    if (const int r = check(w)) return r;
    const Win x = load(w);
    if (!g.direct && owns_whole_screen(x) && x.fill == ' ' && x.cmap[0] == 0) {
        // The whole screen is this window's: one erase to the end of the screen.
        blank_row(x, x.crow, x.ccol);
        for (int row = x.crow + 1; row < x.rows; ++row) blank_row(x, row, 0);
        sm_move(x.crow, x.ccol);
        sm_erase_eos();
        sm_flush();
        return WM_OK;
    }
    erase_row(w, x, x.crow, x.ccol);
    for (int row = x.crow + 1; row < x.rows; ++row) erase_row(w, x, row, 0);
    sm_flush();
    return WM_OK;
}

namespace {

int scroll(int w, int count, bool up) {
    if (const int r = check(w)) return r;
    if (count <= 0) return fail(WM_BAD_ARGUMENT);
    const Win x = load(w);
    const int height = x.sr_bottom - x.sr_top + 1;
    count = std::min(count, height);
    if (up) shift_up(x, x.sr_top, x.sr_bottom, count);
    else shift_down(x, x.sr_top, x.sr_bottom, count);
    if (!x.shown) return WM_OK;
    const bool visible = x.sr_bottom < x.vrows;
    const int top = x.srow + x.sr_top, bottom = x.srow + x.sr_bottom;
    if (visible && x.scol == 0 && x.vcols == g.cols && owns_all(x, top, 0, bottom, g.cols - 1) &&
        sm_set_scroll_region(top, bottom) == 0) {
        for (int i = 0; i < count; ++i) {
            if (up) sm_scroll_up(1);
            else sm_scroll_down();
        }
        sm_set_scroll_region(0, g.rows - 1);
        sm_flush();
        return WM_OK;
    }
    repaint_interior(w);
    return WM_OK;
}

}  // namespace

int wm_scroll_up(int w, int count) { return scroll(w, count, true); }
int wm_scroll_down(int w, int count) { return scroll(w, count, false); }

int wm_set_scroll_region(int w, int top, int bottom) {
    if (const int r = check(w)) return r;
    Win x = load(w);
    if (top < 0 || top > bottom || bottom >= x.rows) return fail(WM_BAD_ARGUMENT);
    x.sr_top = top;
    x.sr_bottom = bottom;
    store(w, x);
    return WM_OK;
}

int wm_insert_line(int w) {
    if (const int r = check(w)) return r;
    const Win x = load(w);
    if (x.crow < x.sr_top || x.crow > x.sr_bottom) return WM_OK;
    shift_down(x, x.crow, x.sr_bottom, 1);
    return WM_OK;
}

int wm_delete_line(int w) {
    if (const int r = check(w)) return r;
    const Win x = load(w);
    if (x.crow < x.sr_top || x.crow > x.sr_bottom) return WM_OK;
    shift_up(x, x.crow, x.sr_bottom, 1);
    return WM_OK;
}

int wm_repaint(int w) {
    if (const int r = check(w)) return r;
    if (!load(w).shown) return fail(WM_NOT_SHOWN);
    repaint_interior(w);
    return WM_OK;
}

int wm_redraw_all() {
    if (!g.initialised) return fail(WM_NOT_INITIALISED);
    sm_clear_screen();
    g.suspended = true;
    repaint(Rect{0, 0, g.rows - 1, g.cols - 1}, Test::All, 0);
    g.suspended = false;
    flush_all();
    return WM_OK;
}

int wm_owns_screen(int w) {
    if (const int r = check(w)) return r;
    return owns_whole_screen(load(w)) ? WM_OK : WM_BAD_ARGUMENT;
}

int wm_info(int w, WmInfo* out) {
    if (const int r = check(w)) return r;
    const Win x = load(w);
    *out = WmInfo{x.otop, x.oleft, x.obottom - x.otop + 1, x.oright - x.oleft + 1, x.crow, x.ccol, x.rows, x.cols, x.srow, x.scol};
    return WM_OK;
}

int wm_cursor(int* row, int* column, int* rows, int* columns) {
    int w = -1;
    if (const int r = check(w)) return r;
    const Win x = load(w);
    *row = x.crow;
    *column = x.ccol;
    *rows = x.rows;
    *columns = x.cols;
    return WM_OK;
}

// A line code merged with the one already in a cell.
int wm_merge_horizontal(int old, bool first, bool last) {
    if (old == 11) return 11;
    if (first) return old == 6 ? 7 : old == 8 ? 11 : 4;
    if (last) return old == 6 ? 8 : old == 7 ? 11 : 4;
    return old == 6 ? 11 : 4;
}
int wm_merge_vertical(int old, bool first, bool last) {
    if (old == 11) return 11;
    const bool horizontal = old == 4 || old == 5;
    if (first) return horizontal ? 9 : old == 10 ? 11 : 6;
    if (last) return horizontal ? 10 : old == 9 ? 11 : 6;
    return horizontal ? 11 : 6;
}

int wm_draw_box(int w, int top, int left, int bottom, int right, int attribute, const char* characters, int length) {
    if (const int r = check(w)) return r;
    const Win x = load(w);
    if (bottom == x.rows) --bottom;
    if (right == x.cols) --right;
    if (top < 0 || left < 0 || bottom >= x.rows || right >= x.cols || bottom < top || right < left)
        return fail(WM_BAD_ARGUMENT);
    if (attribute == -1) attribute = x.cmap[0];
    if (attribute < 0 || attribute > 15) return fail(WM_BAD_ARGUMENT);
    if (characters) {
        if (length < 16) return fail(WM_BAD_ARGUMENT);
        sm_set_box(characters, 12);
    }
    const uint8_t a = static_cast<uint8_t>(attribute + 128);
    auto put = [&](int r, int c, int code) {
        chars(x)[at(x, r, c)] = static_cast<uint8_t>(code);
        attrs(x)[at(x, r, c)] = a;
    };
    auto old = [&](int r, int c) {
        return (attrs(x)[at(x, r, c)] & 0x80) ? chars(x)[at(x, r, c)] : -1;
    };
    if (top == bottom) {
        for (int c = left; c <= right; ++c) put(top, c, wm_merge_horizontal(old(top, c), c == left, c == right));
    } else if (left == right) {
        for (int r = top; r <= bottom; ++r) put(r, left, wm_merge_vertical(old(r, left), r == top, r == bottom));
    } else {
        for (int c = left + 1; c < right; ++c) {
            put(top, c, 4);
            put(bottom, c, 5);
        }
        for (int r = top + 1; r < bottom; ++r) {
            put(r, left, 6);
            put(r, right, 6);
        }
        put(top, left, 0);
        put(top, right, 1);
        put(bottom, left, 2);
        put(bottom, right, 3);
    }
    if (x.shown) {
        const int t = x.srow + top, l = x.scol + left, b = x.srow + bottom, r = x.scol + right;
        // The edges and one cell around them: a border cell next to a line joins it.
        for (const Rect& e : {Rect{t - 1, l - 1, t + 1, r + 1}, Rect{b - 1, l - 1, b + 1, r + 1},
                              Rect{t - 1, l - 1, b + 1, l + 1}, Rect{t - 1, r - 1, b + 1, r + 1}})
            repaint(e, Test::Equal, x.level);
    }
    if (sm_has_box()) {
        for (int r = top; r <= bottom; ++r) {
            wm_goto(w, r, left - 1);
            wm_put_char(w, ' ');
        }
        wm_place_cursor(w);
        for (int r = top; r <= bottom; ++r) sm_put_box(x.srow + r, x.scol + left);
    }
    return WM_OK;
}

int wm_set_thumb(int w, int row) {
    if (const int r = check(w)) return r;
    Win x = load(w);
    if (row < -1) return fail(WM_BAD_ARGUMENT);
    x.thumb = row;
    store(w, x);
    if (x.shown && x.bordered) repaint(Rect{x.btop, x.bright, x.bbottom, x.bright}, Test::Equal, x.level);
    return WM_OK;
}

int wm_write_all(int screen_row, int screen_column, int c, int attribute) {
    if (!g.initialised) return fail(WM_NOT_INITIALISED);
    bool any = false;
    for (int s = g.top; s >= 0; s = g.slots[static_cast<size_t>(s)].next) {
        const Win x = load(s);
        const int r = screen_row - x.srow, col = screen_column - x.scol;
        if (r < 0 || col < 0 || r >= x.rows || col >= x.cols) continue;
        chars(x)[at(x, r, col)] = static_cast<uint8_t>(c);
        attrs(x)[at(x, r, col)] = static_cast<uint8_t>(attribute);
        any = true;
    }
    return any ? WM_OK : fail(WM_SLOT_EMPTY);
}

int wm_resize_screen(int) {
    if (!g.initialised) return fail(WM_NOT_INITIALISED);
    const int old_rows = g.rows, old_cols = g.cols;
    std::vector<uint8_t> copy(owner_map(), owner_map() + static_cast<size_t>(old_rows) * static_cast<size_t>(old_cols));
    int rows = 0, cols = 0;
    sm_get_size(&rows, &cols);
    if (rows < 1 || cols < 1) return fail(WM_BAD_ARGUMENT);
    wpool_free(g.owner);
    g.owner = wpool_alloc(rows * cols);
    if (g.owner < 0) {
        g.initialised = false;
        return fail(WM_NO_ROOM);
    }
    g.rows = rows;
    g.cols = cols;
    uint8_t* om = owner_map();
    std::memset(om, 0, static_cast<size_t>(rows * cols));
    for (int r = 0; r < std::min(rows, old_rows); ++r)
        std::memcpy(om + r * cols, copy.data() + r * old_cols, static_cast<size_t>(std::min(cols, old_cols)));
    return WM_OK;
}

int wm_save_contents(int w) {
    if (const int r = check(w)) return r;
    const Win x = load(w);
    const int n = x.rows * x.cols;
    const int h = wpool_alloc(2 * n);
    if (h < 0) return fail(WM_NO_ROOM);
    const Win y = load(w);   // the records may have moved: only handles are kept
    std::memcpy(wpool_address(h), chars(y), static_cast<size_t>(n));
    std::memcpy(wpool_address(h) + n, attrs(y), static_cast<size_t>(n));
    return h;
}

int wm_restore_contents(int w, int saved, int saved_rows, int saved_columns) {
    if (const int r = check(w)) return r;
    if (!wpool_block(saved) || saved_rows < 1 || saved_columns < 1 ||
        wpool_length(saved) < 2 * saved_rows * saved_columns)
        return fail(WM_BAD_ARGUMENT);
    const Win x = load(w);
    std::memset(chars(x), ' ', static_cast<size_t>(x.rows * x.cols));
    std::memset(attrs(x), 0, static_cast<size_t>(x.rows * x.cols));
    const uint8_t* p = wpool_address(saved);
    const int n = saved_rows * saved_columns;
    for (int r = 0; r < std::min(x.rows, saved_rows); ++r)
        for (int c = 0; c < std::min(x.cols, saved_columns); ++c) {
            chars(x)[at(x, r, c)] = p[r * saved_columns + c];
            attrs(x)[at(x, r, c)] = p[n + r * saved_columns + c];
        }
    wpool_free(saved);
    return WM_OK;
}

void wm_set_direct(int on) { g.direct = on != 0; }

int wm_set_wrap(int w, int on) {
    if (const int r = check(w)) return r;
    Win x = load(w);
    x.wrap_eol = on ? 1 : 0;
    store(w, x);
    return WM_OK;
}

int wm_set_scroll_at_bottom(int w, int on) {
    if (const int r = check(w)) return r;
    Win x = load(w);
    if (on == -1) return x.scroll_bottom;
    x.scroll_bottom = on ? 1 : 0;
    store(w, x);
    return WM_OK;
}

int wm_set_wrap_to_top(int w, int on) {
    if (const int r = check(w)) return r;
    Win x = load(w);
    x.wrap_top = on ? 1 : 0;
    store(w, x);
    return WM_OK;
}

bool wm_is_shown(int w) { return check(w) == WM_OK && load(w).shown; }
int wm_last_error() { return g.last_error; }

int wm_blocks_held() {
    int n = g.owner >= 0 ? 1 : 0;
    for (int s = 0; s < static_cast<int>(g.slots.size()); ++s) {
        if (g.slots[static_cast<size_t>(s)].record < 0) continue;
        const Win x = load(s);
        n += 1;
        for (int32_t h : {x.chars, x.attrs, x.bchars, x.htext, x.ftext}) n += h >= 0 ? 1 : 0;
    }
    return n;
}

bool wm_check(std::string* why) {
    auto bad = [&](const std::string& what) {
        if (why) *why = what;
        return false;
    };
    if (!wpool_check(why)) return false;
    if (!g.initialised) return true;
    if (!wpool_block(g.owner) || wpool_length(g.owner) < g.rows * g.cols) return bad("owner map block");
    std::vector<int> level_of(static_cast<size_t>(g.slot_count), 0);
    for (int s = 0; s < g.slot_count; ++s) {
        const Slot& sl = g.slots[static_cast<size_t>(s)];
        if (sl.record < 0) continue;
        if (wpool_length(sl.record) < kRecordBytes) return bad("record block of slot " + std::to_string(s));
        const Win x = load(s);
        const int64_t cells = int64_t{x.rows} * x.cols;
        if (x.rows < 1 || x.cols < 1 || cells > WM_MAX_CELLS) return bad("size of slot " + std::to_string(s));
        if (wpool_length(x.chars) < cells || wpool_length(x.attrs) < cells) return bad("buffers of slot " + std::to_string(s));
        for (int32_t h : {x.bchars, x.htext, x.ftext})
            if (h >= 0 && !wpool_block(h)) return bad("text block of slot " + std::to_string(s));
        if (x.crow < 0 || x.crow >= x.rows || x.ccol < 0 || x.ccol >= x.cols) return bad("cursor of slot " + std::to_string(s));
        if (x.shown != (in_list(s) ? 1 : 0)) return bad("shown flag of slot " + std::to_string(s));
    }
    int count = 0, previous = WM_MAX_LEVEL + 2;
    for (int s = g.top; s >= 0; s = g.slots[static_cast<size_t>(s)].next) {
        if (++count > g.slot_count) return bad("z-order list loops");
        if (g.slots[static_cast<size_t>(s)].record < 0) return bad("free slot in the z-order");
        const Win x = load(s);
        if (x.level < 1 || x.level > 127 || x.level >= previous) return bad("z-levels out of order");
        previous = x.level;
        level_of[static_cast<size_t>(s)] = x.level;
    }
    if (count != g.shown) return bad("shown count");
    if (g.current >= 0 && g.slots[static_cast<size_t>(g.current)].record < 0) return bad("current window is free");
    // Every settled cell shows what its owner says, on the screen image too.
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            const uint8_t b = owner_map()[r * g.cols + c];
            if (b == OWNER_RESOLVE || (b & OWNER_CHANGED)) return bad("unsettled owner cell");
            int ch = ' ', at_value = 0;
            if (b != OWNER_NONE) {
                int s = g.top;
                while (s >= 0 && level_of[static_cast<size_t>(s)] != b) s = g.slots[static_cast<size_t>(s)].next;
                if (s < 0) return bad("owner level without a window at " + std::to_string(r) + "," + std::to_string(c));
                const Win x = load(s);
                if (!cell_of(x, r, c, &ch, &at_value)) return bad("owner outside its window");
            }
            if (sm_char_at(r, c) != ch || (sm_attr_at(r, c) & ~SM_ATTR_MARKER) != (at_value & ~SM_ATTR_MARKER))
                return bad("screen image differs at " + std::to_string(r) + "," + std::to_string(c) + ": owner " +
                           std::to_string(b) + " shows " + std::to_string(ch) + "/" + std::to_string(at_value) +
                           ", the image has " + std::to_string(sm_char_at(r, c)) + "/" + std::to_string(sm_attr_at(r, c)));
        }
    return true;
}
