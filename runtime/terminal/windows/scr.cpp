// Screen-output router: owns its output state (the BBLIMITNROW flag, the
// cursor position kept by the save-screen operation). Offers scr.h. Calls the
// screen manager, the graphical client's operations and the variable lookup.
#include "scr.h"

#include <cstring>

#include "gui.h"
#include "sm.h"
#include "ugenv_ov.h"

namespace {

struct RouterState {
    bool limit_nrow = false;
    int saved_row = 1, saved_column = 1;   // 1-based
};
RouterState g;

constexpr int kGuiRedraw = 140;
constexpr int kGuiSuspend = 141;

// The cursor and the screen size, 0-based.
struct Where {
    int row, column, rows, columns;
};
Where where() {
    Where w{};
    sm_get_cursor_and_size(&w.row, &w.column, &w.rows, &w.columns);
    return w;
}

}  // namespace

void scr_read_limitnrow() {
    const char* v = uGENV_ov_getenv("BBLIMITNROW");
    g.limit_nrow = v && std::strcmp(v, "Y") == 0;
}

void scr_goto(int row, int column) {
    if (g.limit_nrow) {
        int rows = 0, columns = 0;
        sm_get_size(&rows, &columns);
        if (row > rows) row = rows;
    }
    if (sm_get_flags() & 0x04) sm_invalidate_cursor();
    sm_move(row - 1, column - 1);
}

void scr_cursor_left() {
    Where w = where();
    if (sm_get_flags() & 0x10) {
        sm_move(w.row, w.column > 0 ? w.column - 1 : 0);
        return;
    }
    if (--w.column < 0) {
        w.column = w.columns - 1;
        if (--w.row < 0) w.row = w.rows - 1;
    }
    sm_move(w.row, w.column);
}

void scr_cursor_right() {
    Where w = where();
    if (++w.column >= w.columns) {
        w.column = 0;
        if (++w.row >= w.rows) w.row = 0;
    }
    sm_move(w.row, w.column);
}

void scr_cursor_up() {
    Where w = where();
    if (--w.row < 0) w.row = w.rows - 1;
    sm_move(w.row, w.column);
}

void scr_cursor_down() {
    Where w = where();
    if (++w.row >= w.rows) w.row = 0;
    sm_move(w.row, w.column);
}

void scr_save_screen() {
    const Where w = where();
    g.saved_row = w.row + 1;
    g.saved_column = w.column + 1;
    if (gui_client_version() > 0) gui_command(kGuiSuspend, "", 0);
    scr_goto(1, 1);
    sm_clear_terminal();
}

void scr_restore_screen() {
    sm_repaint();
    if (gui_client_version() > 0) gui_command(kGuiRedraw, "", 0);
    scr_goto(g.saved_row, g.saved_column);
}
