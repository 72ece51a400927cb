// Named windows on the graphical client: owns the next GUI window id, the
// shown-window count and the last back-panel bit. Offers the window operations
// of a GUI-client session. Calls the named-window table, the protocol
// (requests, replies, the cursor operation), the screen manager's virtual
// screens, cursor and back-panel copy, and the terminal flush.
#include "gwin.h"

#include <cstdlib>
#include <cstring>

#include "gui.h"
#include "sm.h"
#include "textutil.h"
#include "untinput.h"

namespace {

struct GwinState {
    int next_id = 0;
    int shown = 0;
    int last_panel = 1;
    void (*mark)() = nullptr;
};
GwinState g;

void mark_cursor() {
    if (g.mark) g.mark();
    else sm_invalidate_cursor();
}

// The virtual screen of a name's window, or -1 when no entry holds its id.
int screen_of(const std::string& name) {
    const int slot = winnames_slot_of_id(winnames_id_of(name));
    return slot < 0 ? -1 : slot + 1;
}

// Request op with the name and the given numbers.
void send_named(int op, const std::string& name, std::initializer_list<long> numbers = {}) {
    gui_begin(op);
    gui_put_string(upper_case(name));
    for (long n : numbers) gui_put_number(n);
    gui_end();
}

// A reply of n fields read as numbers; false for another count.
bool numbers_reply(int n, long* out) {
    std::string f[5];
    if (gui_read_reply(f, n) != n) return false;
    for (int i = 0; i < n; ++i) out[i] = std::strtol(f[i].c_str(), nullptr, 10);
    return true;
}

// The show and hide bookkeeping: the cursor and the back-panel copy.
void bookkeeping(bool show, long row, long column, long panel) {
    const int version = gui_client_version();
    if (version < 309) {
        int r = 1, c = 1;
        panel = gui_cursor_position(&r, &c);
        row = r;
        column = c;
    }
    sm_set_cursor(static_cast<int>(row - 1), static_cast<int>(column - 1));
    if (version < 306) {
        if (show) {
            if (g.shown == 0) sm_back_panel(0, 1);
            ++g.shown;
        } else if (g.shown == 0) {
            sm_back_panel(0, 1);
        } else if (--g.shown == 0) {
            sm_back_panel(1, 0);
        }
        return;
    }
    const int bit = panel != 0 ? 1 : 0;
    if (g.last_panel == 1 && bit == 0) sm_back_panel(0, 1);
    else if (g.last_panel == 0 && bit == 1) sm_back_panel(1, 0);
    else if (g.last_panel == 1 && bit == 1) sm_back_panel(0, 1);
    g.last_panel = bit;
    g.shown = bit == 0 ? 1 : 0;
}

// Show (37) and hide (32): the four-field reply of clients 309 and later.
int show_or_hide(bool show, const std::string& name) {
    uNT_flush_terminal();
    send_named(show ? 37 : 32, name);
    const int screen = screen_of(name);
    if (gui_client_version() >= 309) {
        long f[4];
        if (!numbers_reply(4, f)) return GUI_NO_REPLY;
        if (f[0] != 0) return static_cast<int>(f[0]);
        if (screen > 0) {
            if (show) sm_select_screen(screen, 1);
            else sm_close_screen(screen);
        }
        bookkeeping(show, f[1], f[2], f[3]);
        return 0;
    }
    const int status = gui_status();
    if (status != 0) return status;
    if (gui_cursor_update()) {
        bookkeeping(show, 1, 1, 0);
    } else if (show) {
        if (g.shown == 0) sm_back_panel(0, 1);
        ++g.shown;
    } else {
        mark_cursor();
        if (g.shown == 0) sm_back_panel(0, 1);
        else if (--g.shown == 0) sm_back_panel(1, 0);
    }
    return 0;
}

// The client's size of a slot's window given to its virtual screen (held
// inside the screen manager's allocation, whatever the client says).
void fit_screen(int slot, bool select) {
    int rows = 0, columns = 0;
    if (gwin_size_by_slot(slot, &rows, &columns) != 0) return;
    const int screen = slot + 1;
    if (rows < 1) rows = 1;
    if (columns < 1) columns = 1;
    sm_resize_screen(screen, rows, columns);
    if (select && sm_current_screen() != screen) sm_select_screen(screen, 1);
}

}  // namespace

// ---- Bookkeeping ----

void gwin_reset_table() {
    winnames_reset();
    g.next_id = 0;
    g.shown = 0;
    g.last_panel = 1;
}

int gwin_next_id() { return g.next_id; }
int gwin_shown_count() { return g.shown; }

void gwin_register_debug() {
    const int slot = winnames_take();
    if (slot < 0) return;
    winnames_enter(slot, "DEBUG", 0, 0);
    ++g.next_id;
}

void gwin_set_cursor_marker(void (*mark)()) { g.mark = mark; }

// ---- Operations ----

int gwin_create(const std::string& name, int row, int column, int rows, int columns, int flags) {
    // The entry is taken only when the client made the window; a full table
    // sends nothing.
    const int slot = winnames_take();
    if (slot < 0) return GWIN_TABLE_FULL;
    uNT_flush_terminal();
    send_named(21, name, {row, column, rows, columns, flags, 9});
    const int status = gui_status();
    if (status != 0) return status;
    winnames_enter(slot, name, g.next_id++, flags);
    // The window's screen is made at its first selection with this size.
    if (rows > 0 && columns > 0) sm_set_screen_size(slot + 1, rows, columns);
    return 0;
}

int gwin_set_flags(const std::string& name, int flags) {
    const int bits[] = {0x08, 0x20, 0x01, 0x04, 0x40, 0x10};
    gui_begin(36);
    gui_put_string(upper_case(name));
    for (int b : bits) gui_put_number((flags & b) ? 1 : 0);
    gui_end();
    return gui_status();
}

int gwin_delete(const std::string& name) {
    uNT_flush_terminal();
    send_named(22, name);
    const int status = gui_status();
    const int id = winnames_id_of(name);
    if (id == -1) return -1;
    if (status == 0) winnames_free(winnames_slot_of_id(id));
    return status;
}

int gwin_show(const std::string& name) { return show_or_hide(true, name); }
int gwin_hide(const std::string& name) { return show_or_hide(false, name); }

int gwin_top(const std::string& name) {
    mark_cursor();
    uNT_flush_terminal();
    send_named(27, name);
    const int status = gui_status();
    const int screen = screen_of(name);
    if (status == 0 && screen > 0) {
        sm_close_screen(screen);
        sm_select_screen(screen, 1);
    }
    return status;
}

int gwin_bottom(const std::string& name) {
    mark_cursor();
    uNT_flush_terminal();
    send_named(28, name);
    const int status = gui_status();
    const int screen = screen_of(name);
    if (status == 0 && screen > 0) {
        sm_close_screen(screen);
        sm_screen_to_bottom(screen);
    }
    return status;
}

int gwin_move(const std::string& name, int row, int column) {
    send_named(25, name, {row, column});
    return gui_status();
}

int gwin_title(const std::string& name, const std::string& text, int) {
    gui_begin(23);
    gui_put_string(upper_case(name));
    gui_put_string(text);
    gui_end();
    return gui_status();
}

int gwin_say(const std::string& name, int row, int column, const std::string& text, int attribute) {
    gui_begin(24);
    gui_put_string(upper_case(name));
    gui_put_number(row + 1);
    gui_put_number(column + 1);
    gui_put_string(text);
    gui_put_number(attribute);
    gui_end();
    return gui_status();
}

int gwin_resize(const std::string& name, int row, int column, int rows, int columns) {
    send_named(26, name, {row, column, rows, columns});
    const int status = gui_status();
    const int slot = winnames_slot_of_id(winnames_id_of(name));
    if (status == 0 && slot >= 0) fit_screen(slot, true);
    return status;
}

int gwin_fit(const std::string& name) {
    send_named(38, name);
    const int status = gui_status();
    const int slot = winnames_slot_of_id(winnames_id_of(name));
    if (status == 0 && slot >= 0) fit_screen(slot, false);
    return status;
}

int gwin_clear(const std::string& name) {
    mark_cursor();
    send_named(34, name);
    const int status = gui_status();
    const int screen = screen_of(name);
    if (status == 0 && screen > 0) sm_clear_virtual_screen(screen);
    return status;
}

int gwin_stat(const std::string& name, int* rows, int* columns) {
    send_named(77, name);
    long f[5];
    if (!numbers_reply(5, f)) return GUI_NO_REPLY;
    if (rows) *rows = static_cast<int>(f[3] & 0xff);
    if (columns) *columns = static_cast<int>(f[4] & 0xff);
    return static_cast<int>(f[0]);
}

int gwin_info(const std::string& name, uint8_t out[4]) {
    send_named(35, name);
    long f[5];
    if (!numbers_reply(5, f)) return GUI_NO_REPLY;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(f[i + 1] & 0xff);
    return static_cast<int>(f[0]);
}

int gwin_erase_all() {
    gui_begin(33);
    gui_end();
    sm_unlink_all_screens();
    return gui_status();
}

int gwin_scroll_region(int top, int bottom) {
    gui_begin(29);
    gui_put_number(top);
    gui_put_number(bottom);
    gui_end();
    return gui_status();
}

namespace {
int one_number(int op, int n) {
    gui_begin(op);
    gui_put_number(n);
    gui_end();
    return gui_status();
}
}  // namespace

int gwin_scroll_up(int n) { return one_number(31, n); }
int gwin_scroll_down(int n) { return one_number(30, n); }

int gwin_windows_off() {
    gui_begin(50);
    gui_end();
    const int status = gui_status();
    if (status == 0) sm_windows_off();
    return status;
}

int gwin_windows_on() {
    gui_begin(51);
    gui_end();
    const int status = gui_status();
    if (status == 0) sm_windows_on();
    return status;
}

int gwin_box(int top, int left, int bottom, int right, int fill) {
    if (!gui_session()) return -8;
    uNT_flush_terminal();
    gui_begin(39);
    for (int n : {top, left, bottom, right, fill}) gui_put_number(n);
    gui_end();
    return 0;
}

int gwin_size_by_slot(int slot, int* rows, int* columns) {
    const std::string name = winnames_name(slot);
    send_named(77, name);
    long f[5];
    if (!numbers_reply(5, f)) return GUI_NO_REPLY;
    if (rows) *rows = static_cast<int>(f[3]);
    if (columns) *columns = static_cast<int>(f[4]);
    return static_cast<int>(f[0]);
}
