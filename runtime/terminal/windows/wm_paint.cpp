// The window manager's repaint: which window shows in each screen cell (cell
// roles: shadow, border, titles, interior), the owner map's mark, resolve and
// flush steps, and the renumbering of z-levels. Calls the window area and the
// screen manager's image and cell output.
#include <algorithm>
#include <cstring>

#include "sm.h"
#include "wm_internal.h"
#include "wpool.h"

namespace wm_detail {

namespace {

enum class Role { None, ShadowRow, ShadowColumn, Top, Bottom, Left, Right, Interior };

// The rectangle of border and interior (the outer rectangle without the shadow).
Rect frame(const Win& w) {
    const int b = w.bordered ? 1 : 0;
    return {w.srow - b, w.scol - b, w.srow + w.vrows - 1 + b, w.scol + w.vcols - 1 + b};
}

int shadow_dr(const Win& w) { return w.shadow_kind >= 3 ? 1 : -1; }
int shadow_dc(const Win& w) { return (w.shadow_kind == 2 || w.shadow_kind == 4) ? 1 : -1; }

Role role(const Win& w, int r, int c) {
    const Rect f = frame(w);
    if (w.shadow_kind > 0) {
        const int dr = shadow_dr(w), dc = shadow_dc(w);
        if (r == w.shrow && c >= f.left + dc && c <= f.right + dc) return Role::ShadowRow;
        if (c == w.shcol && r >= f.top + dr && r <= f.bottom + dr) return Role::ShadowColumn;
    }
    if (r < f.top || r > f.bottom || c < f.left || c > f.right) return Role::None;
    if (w.bordered) {
        if (r == w.btop) return Role::Top;
        if (r == w.bbottom) return Role::Bottom;
        if (c == w.bleft) return Role::Left;
        if (c == w.bright) return Role::Right;
    }
    return Role::Interior;
}

// Whether the interior cell at a screen position holds line code `code`.
bool interior_holds(const Win& w, int r, int c, int code) {
    const int br = r - w.srow, bc = c - w.scol;
    if (br < 0 || bc < 0 || br >= w.vrows || bc >= w.vcols) return false;
    const size_t k = static_cast<size_t>(br) * static_cast<size_t>(w.cols) + static_cast<size_t>(bc);
    return wpool_address(w.chars)[k] == code && (wpool_address(w.attrs)[k] & 0x80);
}

bool title_char(int handle, int first, int last, int c, int* out) {
    if (handle < 0 || c < first || c > last) return false;
    *out = wpool_address(handle)[c - first];
    return true;
}

void shadow_cell(const Win& w, bool gap, int* ch, int* at) {
    *ch = w.shchar;
    *at = gap ? (w.shattr == 0 ? 1 : 0) : w.shattr;
}

}  // namespace

bool is_gap_cell(const Win& w, int r, int c) {
    if (w.shadow_kind <= 0) return false;
    return (r == w.shrow && c == w.shgap_col) || (c == w.shcol && r == w.shgap_row);
}

bool cell_of(const Win& w, int r, int c, int* ch, int* at) {
    switch (role(w, r, c)) {
    case Role::None: return false;
    case Role::ShadowRow:
        if (w.f_in_shadow && title_char(w.ftext, w.ffirst, w.flast, c, ch)) {
            *at = w.fattr;
            return true;
        }
        shadow_cell(w, r == w.shrow && c == w.shgap_col, ch, at);
        return true;
    case Role::ShadowColumn: shadow_cell(w, c == w.shcol && r == w.shgap_row, ch, at); return true;
    case Role::Top:
        *at = w.battr;
        if (c == w.bleft) *ch = 0;
        else if (c == w.bright) *ch = 1;
        else if (title_char(w.htext, w.hfirst, w.hlast, c, ch)) *at = w.hattr;
        else *ch = interior_holds(w, r + 1, c, 6) ? 9 : 4;
        return true;
    case Role::Bottom:
        *at = w.battr;
        if (c == w.bleft) *ch = 2;
        else if (c == w.bright) *ch = 3;
        else if (!w.f_in_shadow && title_char(w.ftext, w.ffirst, w.flast, c, ch)) *at = w.fattr;
        else *ch = interior_holds(w, r - 1, c, 6) ? 10 : 5;
        return true;
    case Role::Left:
        *at = w.battr;
        *ch = interior_holds(w, r, c + 1, 4) ? 7 : 6;
        return true;
    case Role::Right:
        if (w.thumb >= 0 && r == w.otop + w.thumb) {
            *ch = '0';
            *at = w.battr & 0x7f;
            return true;
        }
        *at = w.battr;
        *ch = interior_holds(w, r, c - 1, 4) ? 8 : 6;
        return true;
    case Role::Interior: {
        const size_t k = static_cast<size_t>(r - w.srow) * static_cast<size_t>(w.cols) + static_cast<size_t>(c - w.scol);
        *ch = wpool_address(w.chars)[k];
        *at = wpool_address(w.attrs)[k];
        return true;
    }
    }
    return false;
}

Rect outer_rect(const Win& w) { return {w.otop, w.oleft, w.obottom, w.oright}; }

uint8_t* owner_map() { return wpool_address(state().owner); }

namespace {

bool meets(int level, Test t, int against) {
    switch (t) {
    case Test::Equal: return level == against;
    case Test::AtMost: return level <= against;
    case Test::Less: return level < against;
    case Test::More: return level > against;
    case Test::AtLeast: return level >= against;
    case Test::Different: return level != against;
    case Test::All: return true;
    }
    return false;
}

bool clip(Rect& r) {
    const ManagerState& s = state();
    if (r.top < 0) r.top = 0;
    if (r.left < 0) r.left = 0;
    if (r.bottom >= s.rows) r.bottom = s.rows - 1;
    if (r.right >= s.cols) r.right = s.cols - 1;
    return r.top <= r.bottom && r.left <= r.right;
}

int mark(Rect r, Test t, int level) {
    const ManagerState& s = state();
    uint8_t* om = owner_map();
    int count = 0;
    for (int row = r.top; row <= r.bottom; ++row)
        for (int c = r.left; c <= r.right; ++c) {
            uint8_t& b = om[row * s.cols + c];
            if (b == OWNER_RESOLVE) {
                ++count;
                continue;
            }
            if (meets(b & 127, t, level)) {
                b = OWNER_RESOLVE;
                ++count;
            }
        }
    return count;
}

bool same_cell(int row, int c, int ch, int at) {
    return sm_char_at(row, c) == ch && (sm_attr_at(row, c) & ~SM_ATTR_MARKER) == (at & ~SM_ATTR_MARKER);
}

bool take_cell(uint8_t& b, int row, int c, int ch, int at, int level) {
    if (same_cell(row, c, ch, at)) {
        b = static_cast<uint8_t>(level);
        return false;
    }
    sm_image_set(row, c, ch, at);
    b = static_cast<uint8_t>(level | OWNER_CHANGED);
    return true;
}

// Settles the marked cells; true when one of them changed on the screen image.
bool resolve(Rect r, int count) {
    bool changed = false;
    ManagerState& s = state();
    for (int slot = s.top; slot >= 0 && count > 0; slot = s.slots[static_cast<size_t>(slot)].next) {
        const Win w = load(slot);
        Rect x{std::max(r.top, w.otop), std::max(r.left, w.oleft), std::min(r.bottom, w.obottom),
               std::min(r.right, w.oright)};
        if (x.top > x.bottom || x.left > x.right) continue;
        if (w.bordered) {
            unsigned char box[12];
            if (w.bchars >= 0) std::memcpy(box, wpool_address(w.bchars), 12);
            else std::memcpy(box, s.default_box, 12);
            sm_set_box(box, 12);
        }
        uint8_t* om = owner_map();
        for (int row = x.top; row <= x.bottom; ++row)
            for (int c = x.left; c <= x.right; ++c) {
                uint8_t& b = om[row * s.cols + c];
                if (b != OWNER_RESOLVE) continue;
                int ch = 0, at = 0;
                if (!cell_of(w, row, c, &ch, &at)) continue;
                changed |= take_cell(b, row, c, ch, at, w.level);
                --count;
            }
    }
    if (count <= 0) return changed;
    uint8_t* om = owner_map();
    for (int row = r.top; row <= r.bottom; ++row)
        for (int c = r.left; c <= r.right; ++c) {
            uint8_t& b = om[row * s.cols + c];
            if (b == OWNER_RESOLVE) changed |= take_cell(b, row, c, ' ', 0, OWNER_NONE);
        }
    return changed;
}

void flush(Rect r) {
    const ManagerState& s = state();
    for (int row = r.top; row <= r.bottom; ++row) {
        bool flagged = false;
        for (int c = r.left; c <= r.right && !flagged; ++c)
            flagged = (owner_map()[row * s.cols + c] & OWNER_CHANGED) != 0;
        if (!flagged) continue;
        bool blank_tail = true;
        for (int c = r.left; c < s.cols && blank_tail; ++c)
            blank_tail = sm_char_at(row, c) == ' ' && (sm_attr_at(row, c) & ~SM_ATTR_MARKER) == 0;
        if (blank_tail) {
            sm_set_attr(sm_attr_at(row, r.left) & ~SM_ATTR_MARKER);
            sm_move(row, r.left);
            sm_erase_eol();
        } else {
            for (int c = r.left; c <= r.right; ++c)
                if (owner_map()[row * s.cols + c] & OWNER_CHANGED) sm_repaint_cell(row, c);
        }
        uint8_t* om = owner_map();
        for (int c = r.left; c <= r.right; ++c) om[row * s.cols + c] &= 127;
    }
    sm_flush();
}

}  // namespace

void repaint(Rect r, Test t, int level) {
    ManagerState& s = state();
    if (!s.initialised || s.owner < 0 || !clip(r)) return;
    const int count = mark(r, t, level);
    if (count == 0) return;
    if (!resolve(r, count) || s.suspended) return;
    // The terminal cursor is hidden while the changed cells go out.
    const bool hide = sm_cursor_visible() && sm_has_cursor_off();
    if (hide) sm_cursor_off();
    flush(r);
    if (hide) sm_cursor_on();
}

void flush_all() {
    const ManagerState& s = state();
    if (s.owner < 0 || s.rows <= 0 || s.cols <= 0) return;
    flush(Rect{0, 0, s.rows - 1, s.cols - 1});
}

// The shadow's gap cells are claimed like the window's other cells: the
// repaint draws them as the window's, and the owner map must say so.
void renumber(int spare) {
    ManagerState& s = state();
    std::memset(owner_map(), 0, static_cast<size_t>(s.rows) * static_cast<size_t>(s.cols));
    int in_list = 0;
    for (int slot = s.top; slot >= 0; slot = s.slots[static_cast<size_t>(slot)].next) ++in_list;
    int level = in_list + spare + 1;   // the bottom window ends at spare + 2
    for (int slot = s.top; slot >= 0; slot = s.slots[static_cast<size_t>(slot)].next, --level) {
        Win w = load(slot);
        w.level = level;
        store(slot, w);
        Rect r = outer_rect(w);
        if (!clip(r)) continue;
        uint8_t* om = owner_map();
        for (int row = r.top; row <= r.bottom; ++row)
            for (int c = r.left; c <= r.right; ++c) {
                uint8_t& b = om[row * s.cols + c];
                if (b != OWNER_NONE) continue;
                int ch = 0, at = 0;
                if (cell_of(w, row, c, &ch, &at)) b = static_cast<uint8_t>(level);
            }
    }
}

}  // namespace wm_detail
