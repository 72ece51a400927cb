// On-line help on the screen: the help key at a field, help asked for by a
// program, the names kept for the help key and the runtime's own help; the
// HELP (or DRASKHELP) window, the HELP_INDEX menu, the browse loop over the
// formatted topics and the builder's form in $$HBUILD. Calls the help logic
// (unewhelp.h), the viewer's key model, menus, named windows, the key reader
// and the line editor.
#include "unewhelp_show.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine_hooks.h"
#include "scr.h"
#include "session_services.h"
#include "sm.h"
#include "tdf.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "uinpnew.h"
#include "ukbd.h"
#include "umenu.h"
#include "unewhelp.h"
#include "unewhelp_view.h"
#include "use.h"
#include "win.h"
#include "winnames.h"
#include "wm.h"

namespace {

constexpr int KEY_HELP = 200;
constexpr int KEY_LEAD_IN = 30;
constexpr int NAME_MAX = 79;
const char* const kIndexWindow = "HELP_INDEX";
const char* const kBuilderWindow = "$$HBUILD";
constexpr int ATTRIBUTE_REVERSE = 1;

// What a help request shows: the program's help or the runtime's own.
struct Kind {
    const char* window;         // the help window's name
    int row, column, rows, columns;   // its default place and size
    const char* bad_window;     // the message when it cannot be made
    bool system;                // DRASKHELP.TXT, no builder
};
const Kind kProgramHelp = {"HELP", 10, 4, 13, 55, "HELP ERROR : Illegal help window\n\r", false};
const Kind kSystemHelp = {"DRASKHELP", 5, 1, 19, 77, "HELP ERROR : Illegal Help window\n\r", true};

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
    // The window is hidden however the viewer ends (an interrupt key at the
    // command level leaves it by an exception).
    struct Hide {
        const char* window;
        ~Hide() { win_hide(window); }
    } hide{window};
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
    return result;
}

std::string current_window_name() {
    const int entry = winnames_slot_of_id(wm_current());
    return entry >= 0 ? winnames_name(entry) : std::string();
}

void browse(const char* window, const std::string& topic_name, int cursor_row, int cursor_column,
            const std::string& current) {
    if (uNEWHELP_topic_count() == 0) {
        view(window, false);
        return;
    }
    int topic = topic_name.empty() ? 0 : uNEWHELP_find_by_name(topic_name);
    if (topic == 0) topic = uNEWHELP_find_by_field(cursor_row, cursor_column, current);
    if (topic > 0) {
        uNEWHELP_load_topic(topic);
        if (!view(window, true)) return;
    }
    for (;;) {
        const int chosen = uMENU_run_by_name(kIndexWindow);
        if (chosen <= 0) {
            win_hide(kIndexWindow);
            return;
        }
        uNEWHELP_load_topic(chosen);
        view(window, false);
    }
}

// Places the help window (a ":WINDOW" place recreates it), opens the file and
// finds the program's section; false (after the message) when help cannot go on.
bool prepare(const Kind& kind, const std::string& item) {
    const char* window = kind.window;
    if (winnames_find(window) < 0 &&
        make_window(window, default_place(kind.row, kind.column, kind.rows, kind.columns)) != 0) {
        fail(kind.bad_window);
        return false;
    }
    const std::string program = session_services().program_name ? session_services().program_name() : "";
    for (int pass = 0; pass < 2; ++pass) {
        int rows = 0, columns = 0;
        if (!inner_size(window, &rows, &columns)) {
            fail(kind.bad_window);
            return false;
        }
        win_clear_named(window);
        uNEWHELP_set_width(columns);
        if (uNEWHELP_open_file(kind.system) != 0) {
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
        win_delete(window);
        if (make_window(window, p) != 0) {
            fail(kind.bad_window);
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

// ---- The builder's form ----

// Text at a 1-based place of the form, in reverse when asked.
void say(const char* window, int row, int column, const std::string& text, bool reverse = false) {
    win_atsay(window, row - 1, column - 1, text, reverse ? ATTRIBUTE_REVERSE : 0);
}

std::string three_digits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%3d", n);
    return text;
}

// One field of the form read with the line editor: at most capacity characters
// at a 1-based place, shown in reverse.
std::string read_field(const char* window, int row, int column, int capacity) {
    const int w = winnames_id_of(window);
    wm_goto(w, row - 1, column - 1);
    wm_set_attribute(w, ATTRIBUTE_REVERSE);
    wm_place_cursor(w);
    sm_flush();
    char text[INPNEW_LINE_MAX + 2] = {};
    engine_hooks().set_terminal_column(column);
    uSE_set_keep_line(true);
    const int n = uSE_edit_line(text, 0, capacity, -1, false);
    wm_set_attribute(w, 0);
    return std::string(text, static_cast<size_t>(std::max(0, n)));
}

// The number at the start of a field (blanks before it skipped), at least 1.
int field_length(const std::string& text) {
    size_t i = text.find_first_not_of(' ');
    int n = 0;
    for (; i != std::string::npos && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10 + (text[i] - '0');
    return std::max(1, n);
}

// Builder mode: the form in $$HBUILD asks for the field length, the topic name
// and the window name of the field under the cursor, and their record is
// appended to the help file. False when builder mode is off or cannot start
// (then help goes on as usual).
bool run_builder(int cursor_row, int cursor_column) {
    const char* file = uGENV_ov_getenv("BBHELP");
    if (!uGENV_ov_yes("BBHBUILD") || !file || !*file) return false;
    std::string program = session_services().program_name ? session_services().program_name() : "";
    if (program.size() > 10) program.resize(10);
    // The window and the file are given up however the form ends (an interrupt
    // key in a field leaves by an exception).
    struct Form {
        int fd = -1;
        ~Form() {
            win_hide(kBuilderWindow);
            win_delete(kBuilderWindow);
            if (fd >= 0) ::close(fd);
        }
    };
    int length = 1, fd = -1;
    std::string topic, window;
    {
        if (winnames_find(kBuilderWindow) >= 0) win_delete(kBuilderWindow);
        if (win_make(kBuilderWindow, cursor_row >= 13 ? 2 : 14, 20, 9, 41, WIN_FLAG_BORDER) != 0) return false;
        Form form;
        form.fd = uNEWHELP_builder_open(file);
        if (form.fd < 0) return false;
        // The line editor's settings and the print column are the INPUT's again afterwards.
        struct Input {
            InputSettings settings = uINPNEW_settings();
            int column = engine_hooks().terminal_column();
            ~Input() {
                uINPNEW_settings() = settings;
                engine_hooks().set_terminal_column(column);
            }
        } input;
        uINPNEW_settings().auto_end = false;
        uINPNEW_settings().echo_off = false;
        win_clear_named(kBuilderWindow);
        win_show(kBuilderWindow);
        say(kBuilderWindow, 1, 1, "Program : ");
        say(kBuilderWindow, 1, 11, program, true);
        say(kBuilderWindow, 1, 22, "Row ");
        say(kBuilderWindow, 1, 26, three_digits(cursor_row), true);
        say(kBuilderWindow, 1, 30, "Column ");
        say(kBuilderWindow, 1, 37, three_digits(cursor_column), true);
        say(kBuilderWindow, 3, 8, "Field Length : ");
        say(kBuilderWindow, 3, 23, std::string(3, ' '), true);
        say(kBuilderWindow, 5, 8, "Item Name    : ");
        say(kBuilderWindow, 5, 23, std::string(16, ' '), true);
        say(kBuilderWindow, 7, 8, "Window Name  : ");
        say(kBuilderWindow, 7, 23, std::string(16, ' '), true);
        length = field_length(read_field(kBuilderWindow, 3, 23, 3));
        say(kBuilderWindow, 3, 23, three_digits(length), true);
        topic = read_field(kBuilderWindow, 5, 23, 16);
        window = read_field(kBuilderWindow, 7, 23, 10);
        fd = form.fd;
        form.fd = -1;
    }
    // A name the reader would take apart again is not written: the bell says so.
    if (uNEWHELP_builder_write(fd, program, cursor_row, cursor_column, length, topic, window) != 0) sm_bell();
    return true;
}

// ---- One help request ----

void show(const Kind& kind, const std::string& item, const std::string& topic) {
    if (!g.allowed) return;
    if (scr_windows_inactive()) {
        fail("HELP ERROR : BBWINDOWS not set\n\r");
        return;
    }
    if (g.waiting && !kind.system) {
        fail("HELP ERROR : Help already active\n\r");
        return;
    }
    int row = 1, column = 1;
    scr_get_cursor(&row, &column);
    const std::string current = current_window_name();
    // Everything help opened is closed also when a BASIC error (index memory) leaves.
    struct Ending {
        int before;
        bool waiting;
        ~Ending() {
            uMENU_delete_by_name(kIndexWindow);
            uNEWHELP_close();
            uKBD_set_special_keys_off(waiting ? 1 : 0);
            g.waiting = waiting;
            if (before >= 0) wm_select(before);
            else if (wm_select_top() < 0 && scr_base_window() >= 0) wm_select(scr_base_window());
            sm_flush();
        }
    } ending{wm_current(), g.waiting};
    g.waiting = true;
    if (!kind.system && run_builder(row, column)) return;
    uKBD_set_special_keys_off(1);
    if (prepare(kind, item) && make_index()) browse(kind.window, topic, row, column, current);
}

}  // namespace

void uNEWHELP_help_key() { show(kProgramHelp, g.item, g.topic); }

void uNEWHELP_help_for(const std::string& item, const std::string& topic) {
    show(kProgramHelp, cut(item), cut(topic));
}

void uNEWHELP_show_system_help() {
    const bool allowed = g.allowed;
    g.allowed = true;
    struct Back {
        bool allowed;
        ~Back() { g.allowed = allowed; }
    } back{allowed};
    show(kSystemHelp, "", "");
}

void uNEWHELP_set_names(const std::string& item, const std::string& topic) {
    g.item = cut(item);
    g.topic = cut(topic);
}

void uNEWHELP_set_allowed(bool on) { g.allowed = on; }

void uNEWHELP_install() { uKBD_set_help_handler(uNEWHELP_help_key); }
