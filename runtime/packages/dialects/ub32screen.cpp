// uB32screen: the save buffer of the B32 screen operations. A refresh copies
// the cells the screen manager marked into the buffer; a paint writes the
// buffer's cells of a region back through the screen image. Calls the screen
// manager's image, the output router's cursor and scrolling, the graphical
// client and the engine's registers.
#include "ub32screen.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "basic_errors.h"
#include "dialect_hooks.h"
#include "engine.h"
#include "gui.h"
#include "kelm_control.h"
#include "scr.h"
#include "sm.h"
#include "term_screen.h"
#include "uconfig.h"
#include "uengine.h"

namespace {

constexpr int kRows = 25;
constexpr int kRowBytes = 160;
constexpr int kBufferBytes = kRows * kRowBytes;
constexpr int kScreenRows = 24;
constexpr int kScreenColumns = 80;
constexpr int kCursorRowByte = 150;
constexpr int kCursorColumnByte = 151;
constexpr int kMarker = 0x10;
constexpr int kShown = 0x08;
constexpr int kGraphics = 0x80;
constexpr int kGuiLoaded = 140;
constexpr int kGuiRefreshed = 141;

struct ScreenState {
    bool recording = false;
    std::vector<uint8_t> buffer;
};
ScreenState sc;

uint8_t* buffer() {
    if (sc.buffer.empty()) {
        try {
            sc.buffer.assign(kBufferBytes, 0);
        } catch (const std::bad_alloc&) {
            uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
        }
    }
    return sc.buffer.data();
}

uint8_t* cell(int row, int column) { return buffer() + row * kRowBytes + (column - 1) * 2; }

struct Region {
    int mode, top, left, bottom, right;
};

Region region() {
    const EngineRegisters& R = uENGINE_registers();
    auto num = [](NumericValue v, int low, int high) {
        return static_cast<int>(std::clamp<NumericValue>(v, low, high));
    };
    Region r{static_cast<int>(std::clamp<NumericValue>(R.a, 0, 2)), num(R.arg[2], 1, kScreenRows),
             num(R.arg[3], 1, kScreenColumns), num(R.arg[4], 1, kScreenRows), num(R.arg[5], 1, kScreenColumns)};
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    if (r.left > r.right) std::swap(r.left, r.right);
    return r;
}

bool matches(int mode, int attribute) {
    if (mode == 1) return (attribute & kShown) != 0;
    if (mode == 2) return (attribute & kShown) == 0;
    return true;
}

void gui_notice(int op) {
    if (gui_active()) gui_command(op, "", 0);
}

// The marked cells of the screen and the cursor into the buffer.
void refresh() {
    if (!sc.recording) return;
    const int rows = std::min(term_rows(), kScreenRows);
    const int columns = std::min(term_cols(), kScreenColumns);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            const int a = sm_attr_at(row - 1, column - 1);
            if (a < 0 || !(a & kMarker)) continue;
            uint8_t* c = cell(row, column);
            c[0] = static_cast<uint8_t>(a & ~kMarker);
            c[1] = static_cast<uint8_t>(sm_char_at(row - 1, column - 1));
        }
    }
    int row = 0, column = 0;
    scr_get_cursor(&row, &column);
    buffer()[kCursorRowByte] = static_cast<uint8_t>(row + 1);
    buffer()[kCursorColumnByte] = static_cast<uint8_t>(column + 1);
    gui_notice(kGuiRefreshed);
}

}  // namespace

void uB32screen_set_recording(bool on) {
    if (!on && sc.recording) refresh();
    sc.recording = on;
    sm_set_marker_switch(on ? 1 : 0);
}

bool uB32screen_recording() { return sc.recording; }

void uB32screen_start() { uB32screen_set_recording(uCONFIG_settings().scr_save); }


int uB32screen_init() {
    const Region r = region();
    refresh();
    for (int row = r.top; row <= r.bottom; ++row) {
        for (int column = r.left; column <= r.right; ++column) {
            uint8_t* c = cell(row, column);
            if (!matches(r.mode, c[0])) continue;
            c[1] = ' ';
            sm_clear_marker(row - 1, column - 1);
        }
    }
    return 0;
}

int uB32screen_load() {
    const StringOperand& s = uENGINE_registers().s1;
    if (s.length < kBufferBytes) return 1;
    std::memcpy(buffer(), s.data, kBufferBytes);
    sm_clear_markers();
    gui_notice(kGuiLoaded);
    return 0;
}

int uB32screen_store() {
    const StringOperand& s = uENGINE_registers().s1;
    if (s.length < kBufferBytes) return 1;
    refresh();
    std::memcpy(s.data, buffer(), kBufferBytes);
    uENGINE_set_string_result_length(kBufferBytes);
    return 0;
}

int uB32screen_paint() {
    const Region r = region();
    const bool sorvex = dialect_sorvex();
    const bool scroll_off = r.bottom >= std::min(term_rows(), kScreenRows) && scr_scroll_at_bottom();
    if (scroll_off) scr_scroll_off();
    if (!sorvex) refresh();
    int row0 = 0, column0 = 0;
    scr_get_cursor(&row0, &column0);
    for (int row = r.top; row <= r.bottom; ++row) {
        for (int column = r.left; column <= r.right; ++column) {
            const uint8_t* c = cell(row, column);
            if (!matches(r.mode, c[0])) continue;
            const int ch = c[1] == 0 && !(c[0] & kGraphics) ? ' ' : c[1];
            sm_put_cell(row - 1, column - 1, ch, c[0]);
        }
    }
    sm_invalidate_cursor();
    if (sorvex) scr_goto(buffer()[kCursorRowByte] - 1, buffer()[kCursorColumnByte] - 1);
    else scr_goto(row0, column0);
    if (scroll_off) scr_scroll_on();
    return 0;
}
