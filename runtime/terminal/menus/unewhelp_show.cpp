// On-line help on the screen: the help key at a field, help asked for by a
// program and the names kept for the help key; the HELP window, the HELP_INDEX
// menu and the browse loop over the formatted topics. Calls the help logic
// (unewhelp.h), the viewer's key model, menus, named windows and the key reader.
#include "unewhelp_show.h"

#include <algorithm>
#include <cctype>

#include "scr.h"
#include "session_services.h"
#include "sm.h"
#include "tdf.h"
#include "uconfig.h"
#include "ukbd.h"
#include "umenu.h"
#include "unewhelp.h"
#include "unewhelp_view.h"
#include "win.h"
#include "winnames.h"
#include "wm.h"

namespace {

constexpr int KEY_HELP = 200;
constexpr int KEY_LEAD_IN = 30;
constexpr int NAME_MAX = 79;
const char* const kHelpWindow = "HELP";
const char* const kIndexWindow = "HELP_INDEX";

struct ShowState {
    std::string item, topic;   // from the last HELP_SET
    bool waiting = false;      // help is waiting for a key
    bool allowed = true;
};
ShowState g;

void fail(const char* text) {
    if (text) uNEWHELP_trace(text);
    sm_bell();
}

std::string cut(const std::string& s) { return s.size() > NAME_MAX ? s.substr(0, NAME_MAX) : s; }

int key_or(int keyword, int fallback) {
    const int v = tdf_decimal(keyword);
    return v > 0 ? v : fallback;
}

// A named window made with identity colours but entries 0 and 1 exchanged.
int make_window(const char* name, const HelpPlace& p) {
    return win_make(name, p.row, p.column, p.rows, p.columns, p.flags | WIN_FLAG_SWAP_COLOURS);
}

HelpPlace default_place(int row, int column, int rows, int columns) {
    HelpPlace p;
    p.set = true;
    p.row = row;
    p.column = column;
    p.rows = rows;
    p.columns = columns;
    p.flags = WIN_FLAG_BORDER | WIN_FLAG_TITLE | WIN_FLAG_MENU_KEEP;
    return p;
}

// The help window's inner size; false when it is not there.
bool inner_size(const char* name, int* rows, int* columns) {
    const int entry = winnames_find(name);
    return entry >= 0 && win_info(entry, rows, columns) == 0 && *rows > 0 && *columns > 0;
}

// One stored line through the terminal's output translation, padded to width.
std::string shown(const std::string& line, int width) {
    std::string out;
    for (char ch : line) {
        if (static_cast<int>(out.size()) >= width) break;
        int c = static_cast<unsigned char>(ch);
        tdf_translate_out(&c);
        if (uCONFIG_settings().strip) c &= 0x7f;
        out += static_cast<char>(c);
    }
    out.resize(static_cast<size_t>(std::max(0, width)), ' ');
    return out;
}

void draw_page(int w, const HelpViewer& v, int width) {
    for (int r = 0; r < v.rows; ++r) {
        wm_goto(w, r, 0);
        const int n = v.top + r;
        if (n <= v.total) wm_put_text(w, shown(uNEWHELP_line(n), width));
        else wm_erase_line(w);
    }
    wm_goto(w, 0, 0);
}

int read_key() {
    const int k = uKBD_read_key();
    if (k != KEY_LEAD_IN) {
        // The paging codes count only after the function-key lead-in.
        if ((k >= 92 && k <= 98) || k == 113 || k == 114) return 0;
        return k;
    }
    return uKBD_read_key();
}

// Shows the formatted text in the window until ESC/DEL (false) or the help
// key when to_index (true).
bool view(const char* window, bool to_index) {
    const int w = winnames_id_of(window);
    int rows = 0, columns = 0;
    if (w < 0 || !inner_size(window, &rows, &columns)) return false;
    HelpViewer v;
    v.total = uNEWHELP_line_count();
    v.rows = rows;
    v.to_index = to_index;
    wm_clear(w, 0);
    wm_show(w);
    wm_select(w);
    const int up = key_or(TDF_CURSOR_UP, 23), down = key_or(TDF_CURSOR_DOWN, 26);
    int drawn_top = -1;
    bool result = false;
    for (;;) {
        if (v.top != drawn_top) {
            draw_page(w, v, columns);
            drawn_top = v.top;
        }
        wm_goto(w, v.cursor - 1, 0);
        wm_place_cursor(w);
        sm_flush();
        const int r = uNEWHELP_view_key(&v, read_key(), up, down);
        if (r == VIEW_BELL) sm_bell();
        if (r == VIEW_LEAVE) break;
        if (r == VIEW_TO_INDEX) {
            result = true;
            break;
        }
    }
    win_hide(window);
    return result;
}

std::string current_window_name() {
    const int entry = winnames_slot_of_id(wm_current());
    return entry >= 0 ? winnames_name(entry) : std::string();
}

void browse(const std::string& topic_name, int cursor_row, int cursor_column, const std::string& current) {
    if (uNEWHELP_topic_count() == 0) {
        view(kHelpWindow, false);
        return;
    }
    int topic = topic_name.empty() ? 0 : uNEWHELP_find_by_name(topic_name);
    if (topic == 0) topic = uNEWHELP_find_by_field(cursor_row, cursor_column, current);
    if (topic > 0) {
        uNEWHELP_load_topic(topic);
        if (!view(kHelpWindow, true)) return;
    }
    for (;;) {
        const int chosen = uMENU_run_by_name(kIndexWindow);
        if (chosen <= 0) {
            win_hide(kIndexWindow);
            return;
        }
        uNEWHELP_load_topic(chosen);
        view(kHelpWindow, false);
    }
}

// Places the help window (a ":WINDOW" place recreates it), opens the file and
// finds the program's section; false (after the message) when help cannot go on.
bool prepare(const std::string& item) {
    if (winnames_find(kHelpWindow) < 0 && make_window(kHelpWindow, default_place(10, 4, 13, 55)) != 0) {
        fail("HELP ERROR : Illegal help window\n\r");
        return false;
    }
    const std::string program = session_services().program_name ? session_services().program_name() : "";
    for (int pass = 0; pass < 2; ++pass) {
        int rows = 0, columns = 0;
        if (!inner_size(kHelpWindow, &rows, &columns)) {
            fail("HELP ERROR : Illegal help window\n\r");
            return false;
        }
        win_clear_named(kHelpWindow);
        uNEWHELP_set_width(columns);
        if (uNEWHELP_open_file(false) != 0) {
            fail(nullptr);
            return false;
        }
        if (uNEWHELP_find_section(program, item) != 0) {
            uNEWHELP_close();
            fail("HELP ERROR : No applicable HELP\n\r");
            return false;
        }
        const HelpPlace p = uNEWHELP_window_place();
        if (pass == 1 || !p.set) break;
        // The section moves the help window: make it again and format for its width.
        uNEWHELP_close();
        win_delete(kHelpWindow);
        if (make_window(kHelpWindow, p) != 0) {
            fail("HELP ERROR : Illegal help window\n\r");
            return false;
        }
    }
    return true;
}

bool make_index() {
    if (uNEWHELP_topic_count() == 0) return true;
    const HelpPlace mp = uNEWHELP_menu_place();
    if (mp.set) {
        uMENU_delete_by_name(kIndexWindow);
        win_delete(kIndexWindow);
    }
    if (winnames_find(kIndexWindow) < 0 && make_window(kIndexWindow, mp.set ? mp : default_place(5, 58, 18, 20)) != 0) {
        fail("HELP ERROR : Illegal HELP_INDEX\n\r");
        return false;
    }
    uMENU_delete_by_name(kIndexWindow);
    if (uMENU_create_from_text(kIndexWindow, uNEWHELP_index_items()) != 0) {
        fail("HELP ERROR : Illegal HELP_INDEX\n\r");
        return false;
    }
    return true;
}

void show(const std::string& item, const std::string& topic) {
    if (!g.allowed) return;
    if (scr_windows_inactive()) {
        fail("HELP ERROR : BBWINDOWS not set\n\r");
        return;
    }
    if (g.waiting) {
        fail("HELP ERROR : Help already active\n\r");
        return;
    }
    int row = 1, column = 1;
    scr_get_cursor(&row, &column);
    const std::string current = current_window_name();
    // Everything help opened is closed also when a BASIC error (index memory) leaves.
    struct Ending {
        int before;
        ~Ending() {
            uMENU_delete_by_name(kIndexWindow);
            uNEWHELP_close();
            uKBD_set_special_keys_off(0);
            g.waiting = false;
            if (before >= 0) wm_select(before);
            else if (wm_select_top() < 0 && scr_base_window() >= 0) wm_select(scr_base_window());
            sm_flush();
        }
    } ending{wm_current()};
    g.waiting = true;
    uKBD_set_special_keys_off(1);
    if (prepare(item) && make_index()) browse(topic, row, column, current);
}

}  // namespace

void uNEWHELP_help_key() {
    show(g.item, g.topic);
}

void uNEWHELP_help_for(const std::string& item, const std::string& topic) { show(cut(item), cut(topic)); }

void uNEWHELP_set_names(const std::string& item, const std::string& topic) {
    g.item = cut(item);
    g.topic = cut(topic);
}

void uNEWHELP_set_allowed(bool on) { g.allowed = on; }

void uNEWHELP_install() { uKBD_set_help_handler(uNEWHELP_help_key); }
