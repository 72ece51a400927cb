// The window manager's own state and window records, shared by its files
// (wm.cpp: records, geometry, z-order, text; wm_paint.cpp: the owner map and
// the repaint). Records live in the window area and are copied in and out
// through explicit loads and stores; no address of the area is kept.
#pragma once
#include <cstdint>
#include <vector>

#include "wm.h"

namespace wm_detail {

#define WM_RECORD_FIELDS(X)                                                                          \
    X(level) X(rows) X(cols) X(vrows) X(vcols) X(srow) X(scol) X(otop) X(obottom) X(oleft) X(oright) \
    X(shown) X(wrap_eol) X(scroll_bottom) X(wrap_top) X(bordered) X(shadow_kind) X(crow) X(ccol)      \
    X(phys_attr) X(log_attr) X(btop) X(bbottom) X(bleft) X(bright) X(battr) X(bchars)                \
    X(shrow) X(shcol) X(shgap_col) X(shgap_row) X(shattr) X(shchar)                                  \
    X(hfirst) X(hlast) X(hattr) X(hjust) X(htext) X(htext_len)                                       \
    X(ffirst) X(flast) X(fattr) X(fjust) X(f_in_shadow) X(ftext) X(ftext_len)                        \
    X(chars) X(attrs) X(fill) X(sv_vrows) X(sv_vcols) X(sv_srow) X(sv_scol)                          \
    X(sr_top) X(sr_bottom) X(thumb)

// One window record as the code works on it; the stored form is the fields
// as 32-bit little-endian integers in this order, then the 16-byte colour map.
struct Win {
#define WM_DECLARE_FIELD(name) int32_t name = 0;
    WM_RECORD_FIELDS(WM_DECLARE_FIELD)
#undef WM_DECLARE_FIELD
    uint8_t cmap[16] = {};
};

struct Slot {
    int record = -1;   // window-area handle of the WindowRecord, -1 free
    int next = -1;     // next lower window in the z-order, -1 none
};

struct ManagerState {
    bool initialised = false;
    int rows = 0, cols = 0;          // screen size
    int slot_count = 0;
    std::vector<Slot> slots;
    int owner = -1;                  // window-area handle of the owner map
    int top = -1, shown = 0, current = -1;
    unsigned char default_box[12] = {};
    bool direct = false;
    bool suspended = false;
    int last_error = 0;
};
ManagerState& state();

Win load(int slot);
void store(int slot, const Win& w);

// Owner byte values.
constexpr uint8_t OWNER_NONE = 0;
constexpr uint8_t OWNER_CHANGED = 128;
constexpr uint8_t OWNER_RESOLVE = 255;
uint8_t* owner_map();   // good until the next free of the window area
inline int owner_level(uint8_t b) { return b == OWNER_RESOLVE ? -1 : (b & 127); }

// Tests of the mark step against a level.
enum class Test { Equal, AtMost, Less, More, AtLeast, Different, All };
struct Rect {
    int top, left, bottom, right;
};
Rect outer_rect(const Win& w);

// Marks, resolves and flushes a rectangle (clipped to the screen).
void repaint(Rect r, Test t, int level);
// Sends every cell of the screen again (redraw all).
void flush_all();
// Claims cells for renumbering: the z-order levels made dense again, with s spare levels at the bottom.
void renumber(int spare);

// The window's cell at a screen position: false where the window shows nothing
// (outside its outer rectangle, or the shadow's open corners).
bool cell_of(const Win& w, int row, int column, int* c, int* attribute);
// Whether the cell is one of the two shadow gap cells.
bool is_gap_cell(const Win& w, int row, int column);

}  // namespace wm_detail
