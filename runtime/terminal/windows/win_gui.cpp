// The WINDOWS package's graphical-client branches: owns the package's
// translation flags (BBGUIMAP, SETGUIOPT 51). Offers win_gui.h. Calls the
// client's start-up and operations (gui.h), its named windows (gwin.h), the
// router's output state and the screen manager.
#include "win_gui.h"

#include "gui.h"
#include "gwin.h"
#include "scr.h"
#include "sm.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "untinput.h"
#include "winnames.h"

namespace {

struct GuiBranchState {
    bool out_translation = false;
    bool in_translation = false;
};
GuiBranchState g;

}  // namespace

bool wingui_output_translation() { return g.out_translation; }
bool wingui_input_translation() { return g.in_translation; }
void wingui_set_translation(bool input, bool output) {
    g.in_translation = input;
    g.out_translation = output;
}

int wingui_init() {
    const int r = gui_init();
    if (r != 0) return r;
    scr_clear();
    const char* map = uGENV_ov_getenv("BBGUIMAP");
    g.out_translation = map && map[0] == '1';
    g.in_translation = map && map[0] && map[1] == '1';
    return 0;
}

int wingui_on() { return gui_session() ? 0 : GUI_NO_CLIENT; }

int wingui_create(const std::string& name, int row, int column, int rows, int columns, int flags, const int*) {
    int r = gwin_create(name, row, column, rows, columns, flags);
    if (r != 0) return r;
    r = gwin_set_flags(name, flags);
    if (r != 0) return r;
    if (flags & 2) r = gwin_title(name, name, 0);
    return r;
}

int wingui_delete(const std::string& name) {
    const int slot = winnames_find(name);
    const int r = gwin_delete(name);
    if (r == 0 && slot >= 0) sm_free_screen(slot + 1);
    return r;
}

int wingui_hide(const std::string& name) { return gwin_hide(name); }
int wingui_show(const std::string& name) { return gwin_show(name); }
int wingui_move(const std::string& name, int row, int column) { return gwin_move(name, row, column); }
int wingui_top(const std::string& name) { return gwin_top(name); }
int wingui_bottom(const std::string& name) { return gwin_bottom(name); }

int wingui_stat(const std::string& name, std::string* name_out, int* row, int* column) {
    std::string asked = name;
    if (asked.empty()) {
        // The client names its current window (option 9).
        std::string current;
        const int r = gui_get_option(9, current, 10);
        if (r != 0) return r;
        if (name_out) *name_out = current;
        asked = current;
    }
    int rows = 0, columns = 0;
    const int r = gwin_stat(asked, &rows, &columns);
    if (r != 0) return r;
    sm_get_cursor(row, column);
    return 0;
}

int wingui_erase() { return gwin_erase_all(); }

int wingui_won() {
    const int r = gwin_windows_on();
    if (r == 0 && scr_switched_off()) {
        scr_set_switched_off(false);
        scr_set_windows_inactive(false);
    }
    return r;
}

int wingui_woff() {
    if (!scr_windows_inactive()) {
        uNT_flush_terminal();
        scr_set_switched_off(true);
        scr_set_windows_inactive(true);
        sm_set_attr(0);
    }
    return gwin_windows_off();
}

int wingui_title(const std::string& name, const std::string& title, int attribute) {
    return gwin_title(name, title, attribute);
}
int wingui_clear(const std::string& name) { return gwin_clear(name); }

int wingui_box(int top, int left, int bottom, int right, int fill) {
    return gwin_box(top, left, bottom, right, uCONFIG_settings().old_gui_box ? fill : 0);
}

int wingui_info(const std::string& name, uint8_t out[4]) { return gwin_info(name, out); }
int wingui_scroll_region(int top, int bottom) { return gwin_scroll_region(top, bottom); }
int wingui_scroll(int count, bool up) { return up ? gwin_scroll_up(count) : gwin_scroll_down(count); }

int wingui_atsay(const std::string& name, int row, int column, const std::string& text, int attribute) {
    if (text.empty()) return 0;
    return gwin_say(name, row, column, text, attribute);
}

int wingui_resize(const std::string& name, bool restore, int row, int column, int rows, int columns) {
    if (restore) return gwin_fit(name);
    const int r = gwin_resize(name, row, column, rows, columns);
    return r != 0 ? r : gwin_top(name);
}

int wingui_message_box(const std::string& title, const std::string& text, int* button) {
    return gui_message_box(title, text, button);
}

int wingui_file_transfer(const std::string& from, const std::string& to, int flags) {
    // Sending: from the local file to the client's; receiving: the other way.
    if (flags & 1) return gui_program_file_transfer(from.c_str(), to.c_str(), flags);
    return gui_program_file_transfer(to.c_str(), from.c_str(), flags);
}

int wingui_clear_hotspots() { return gui_clear_hotspots(); }
int wingui_status_message(const std::string& text) { return gui_status_message(text); }
