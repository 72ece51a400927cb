// Menus: owns the menu table and the state of a running menu. Offers umenu.h.
// Calls the named-window table, the window manager and window area (texts are
// kept in a window-area block), the key reader, the terminal definition (cursor
// keys, help-exit key, output translation) and the GUI branches (umenu_gui.h).
#include "umenu.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "scr.h"
#include "sm.h"
#include "tdf.h"
#include "textutil.h"
#include "uconfig.h"
#include "ukbd.h"
#include "umenu_gui.h"
#include "winnames.h"
#include "wm.h"
#include "wpool.h"

namespace {

constexpr int kNameBytes = 10;
constexpr int kHeadingMax = 80;
constexpr int kPrefixMax = 15;

struct Menu {
    std::string name;      // 10 bytes, blank-padded, as written
    std::string window;    // at most 10 bytes, as the named-window table looks it up
    int orientation = 0;
    int items = 0;
    int widest_item = 0;
    int widest_description = 0;
    int block = -1;        // window-area handle of the texts
    int item_bytes = 0;
    bool key_table = false;
    std::array<int32_t, UMENU_KEY_COUNT> keys{};
    int last_item = 0, first_shown = 0, last_shown = 0;
};

struct MenuState {
    std::vector<Menu> menus;
};
MenuState g;

std::string padded(const std::string& s) {
    std::string out = s.substr(0, kNameBytes);
    out.resize(kNameBytes, ' ');
    return out;
}

bool same_name(const std::string& a, const std::string& b) {
    return same_text_ignoring_case(std::string_view(a).substr(0, kNameBytes),
                                   std::string_view(b).substr(0, kNameBytes));
}

int find_menu(const std::string& name) {
    const std::string key = padded(name);
    for (size_t i = 0; i < g.menus.size(); ++i)
        if (same_name(g.menus[i].name, key)) return static_cast<int>(i);
    return -1;
}

// The entries of a length-prefixed list; a length running past the text ends it.
std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < list.size()) {
        const size_t n = static_cast<unsigned char>(list[p]);
        if (n == 0 || p + 1 + n > list.size()) break;
        out.push_back(list.substr(p + 1, n));
        p += 1 + n;
    }
    return out;
}

bool separator(const std::string& text) { return !text.empty() && text[0] == '!'; }

// The texts of a menu read back from its window-area block.
struct Texts {
    std::string heading;
    std::vector<std::string> items, descriptions;
};

Texts texts_of(const Menu& m) {
    Texts t;
    const uint8_t* b = wpool_block(m.block);
    if (!b) return t;
    const int32_t length = wpool_length(m.block);
    int32_t p = 0;
    auto take = [&](std::string* out) {
        if (p >= length) return false;
        const int n = b[p];
        if (p + 1 + n > length) return false;
        out->assign(reinterpret_cast<const char*>(b + p + 1), static_cast<size_t>(n));
        p += 1 + n;
        return true;
    };
    take(&t.heading);
    const int32_t items_end = p + m.item_bytes;
    std::string s;
    while (p < items_end && take(&s)) t.items.push_back(s);
    while (p < length && b[p] != 0 && take(&s)) t.descriptions.push_back(s);
    return t;
}

// What the screen shows of a text: up to the first control character, without
// a separator's "!", through the output translation, bit 7 off unless 8-bit.
std::string shown(const std::string& text) {
    std::string out;
    for (size_t i = separator(text) ? 1 : 0; i < text.size(); ++i) {
        int c = static_cast<unsigned char>(text[i]);
        if (c < 32) break;
        tdf_translate_out(&c);
        if (uCONFIG_settings().strip) c &= 0x7f;
        out += static_cast<char>(c);
    }
    return out;
}

int key_or(int keyword, int fallback) {
    const int v = tdf_decimal(keyword);
    return v > 0 ? v : fallback;
}

// A key the viewer moves or chooses with.
bool is_viewer_key(int c) {
    return c == key_or(TDF_CURSOR_UP, 23) || c == key_or(TDF_CURSOR_DOWN, 26) || c == key_or(TDF_CURSOR_LEFT, 25) ||
           c == key_or(TDF_CURSOR_RIGHT, 24) || c == 8 || c == 10 || c == 13 || c == 32;
}

bool is_cancel_key(int code) {
    int length = 0;
    const unsigned char* v = tdf_entry_bytes(TDF_HELPEXIT, &length);
    if (v && length == 1) {
        if (code == v[0]) return true;
        // A help exit key the viewer already takes for itself could never leave
        // it: ESC then still does.
        return code == 27 && is_viewer_key(v[0]);
    }
    return code == 127 || code == 27;
}

// A key as the menu sees it: a code, and whether it came after the function-key lead-in 30.
struct Key {
    int code = 0;
    bool lead = false;
};

Key read_key() {
    Key k;
    k.code = uKBD_read_key();
    if (k.code == 30) {
        k.lead = true;
        k.code = uKBD_read_key();
    }
    return k;
}

// The MFKEY number a key stands for by itself, or 0.
int own_key_number(const Key& k) {
    if (k.lead) {
        if (k.code >= 113 && k.code <= 125) return k.code - 112;
        if (k.code == 112 || k.code == 126) return 14;
        if (k.code == 92 || k.code == 98) return 16;
        if (k.code == 94 || k.code == 97) return 17;
        return 0;
    }
    if (k.code == 200) return 20;
    if (k.code >= 201 && k.code <= 215) return k.code - 176;
    return 0;
}

bool is_function_key(const Key& k) { return k.lead || (k.code >= 200 && k.code <= 215); }

enum class Action { Up, Down, Left, Right, Choose, Cancel, Home, End, PageUp, PageDown, Typed, None };

Action action_of(const Key& k, bool vertical) {
    if (k.lead) {
        switch (k.code) {
        case 92: case 98: return Action::Home;
        case 94: case 97: return Action::End;
        case 93: case 113: return Action::PageUp;
        case 95: case 114: return Action::PageDown;
        default: return Action::None;
        }
    }
    const int c = k.code;
    if (c == key_or(TDF_CURSOR_UP, 23)) return Action::Up;
    if (c == key_or(TDF_CURSOR_DOWN, 26)) return Action::Down;
    if (c == key_or(TDF_CURSOR_LEFT, 25) || c == 8) return Action::Left;
    if (c == key_or(TDF_CURSOR_RIGHT, 24)) return Action::Right;
    if (c == 10 || c == 13) return Action::Choose;
    if (c == 32) return vertical ? Action::Down : Action::Right;
    if (is_cancel_key(c)) return Action::Cancel;
    if (c >= 200 && c <= 215) return Action::None;
    return Action::Typed;
}

// How a run ended.
enum class End { Cancelled, Chosen, Value };

struct Run {
    Menu* m = nullptr;
    Texts t;
    int w = -1;
    int rows = 1, columns = 1;
    int n = 0;
    bool descriptions = false;
    int selected = 0, first = 1, last = 1;
    std::string prefix;
    Key ending;
    bool ending_is_key = false;   // a typed character or unassigned function key ended it
    End end = End::Cancelled;
    int32_t value = 0;

    bool choosable(int i) const { return i >= 1 && i <= n && !separator(t.items[static_cast<size_t>(i - 1)]); }
    const std::string& item(int i) const { return t.items[static_cast<size_t>(i - 1)]; }
    int next_from(int i) const {
        for (; i <= n; ++i)
            if (choosable(i)) return i;
        return 0;
    }
    int previous_from(int i) const {
        for (; i >= 1; --i)
            if (choosable(i)) return i;
        return 0;
    }

    // A key value set for MFKEY number k ends the menu with it.
    bool value_ends(int k) {
        if (k < 1 || k > UMENU_KEY_COUNT || !m->key_table) return false;
        const int32_t v = m->keys[static_cast<size_t>(k - 1)];
        if (v == UMENU_NO_VALUE) return false;
        end = End::Value;
        value = v;
        return true;
    }
    void bell_unless(int k) {
        if (!value_ends(k)) sm_bell();
    }

    // ---- vertical ----
    void put_item(int i, int attribute) {
        const int row = i - first;
        if (row < 0 || row >= rows) return;
        wm_set_attribute(w, attribute);
        wm_goto(w, row, 0);
        wm_put_text(w, shown(item(i)));
        wm_set_attribute(w, 0);
    }
    void draw_vertical() {
        wm_clear(w, 0);
        wm_set_attribute(w, 0);
        for (int r = 0; r < rows && first + r <= n; ++r) {
            const int i = first + r;
            wm_goto(w, r, 0);
            wm_put_text(w, shown(item(i)));
            if (descriptions && static_cast<size_t>(i - 1) < t.descriptions.size()) {
                wm_goto(w, r, m->widest_item + 2);
                wm_put_text(w, shown(t.descriptions[static_cast<size_t>(i - 1)]));
            }
        }
        last = std::min(n, first + rows - 1);
        if (selected) put_item(selected, SM_ATTR_REVERSE);
        wm_repaint(w);
    }
    void centre_on(int a) { first = n <= rows ? 1 : std::max(1, a - rows / 2); }
    void move_highlight(int to) {
        put_item(selected, 0);
        selected = to;
        put_item(selected, SM_ATTR_REVERSE);
    }
    void select_vertical(int to) {
        if (to < first || to > first + rows - 1) {
            selected = to;
            centre_on(to);
            draw_vertical();
        } else {
            move_highlight(to);
        }
    }
    void before_vertical_key() {
        if (n > rows) {
            const double part = std::min(1.0, static_cast<double>(first - 1) / (n - rows));
            wm_set_thumb(w, 1 + static_cast<int>(part * (rows - 1) + 0.5));
        }
        wm_goto(w, selected - first, static_cast<int>(prefix.size()));
        wm_place_cursor(w);
        sm_flush();
    }
    // False when the key ended the menu.
    bool vertical_action(Action a) {
        switch (a) {
        case Action::Up: {
            const int p = previous_from(selected - 1);
            if (!p) { bell_unless(18); return end != End::Value; }
            select_vertical(p);
            return true;
        }
        case Action::Down: {
            const int d = next_from(selected + 1);
            if (!d) { bell_unless(19); return end != End::Value; }
            select_vertical(d);
            return true;
        }
        case Action::PageUp:
            if (first == 1) { bell_unless(18); return end != End::Value; }
            first = std::max(1, first - rows);
            selected = page_item();
            draw_vertical();
            return true;
        case Action::PageDown:
            if (first + rows - 1 >= n) { bell_unless(19); return end != End::Value; }
            first += rows;
            selected = page_item();
            draw_vertical();
            return true;
        case Action::Home:
            first = 1;
            selected = next_from(1);
            draw_vertical();
            return true;
        case Action::End:
            first = std::max(1, n - rows + 1);
            selected = previous_from(n);
            draw_vertical();
            return true;
        case Action::Left: return !value_ends(23);
        case Action::Right: return !value_ends(24);
        default: return true;
        }
    }
    int page_item() const {
        const int i = next_from(first);
        return i ? i : previous_from(n);
    }

    // ---- horizontal ----
    int width_of(int i) const { return static_cast<int>(shown(item(i)).size()) + 2; }
    void layout_first(int a) {
        first = last = a;
        int used = width_of(a);
        while (last < n && used + width_of(last + 1) <= columns) used += width_of(++last);
    }
    void layout_last(int a) {
        first = last = a;
        int used = width_of(a);
        while (first > 1 && used + width_of(first - 1) <= columns) used += width_of(--first);
    }
    int heading_rows() const {
        const int h = static_cast<int>(t.heading.size());
        const bool show = h >= 1 && h <= columns && (rows > 2 || (rows == 2 && !descriptions));
        return show ? 1 : 0;
    }
    int column_of(int i) const {
        int c = 0;
        for (int j = first; j < i; ++j) c += width_of(j);
        return c;
    }
    bool with_descriptions() const { return descriptions && !t.descriptions.empty() && rows >= 2; }
    void put_horizontal(int i, int attribute) {
        if (i < first || i > last) return;
        wm_set_attribute(w, attribute);
        wm_goto(w, heading_rows(), column_of(i) + 1);
        wm_put_text(w, shown(item(i)));
        wm_set_attribute(w, 0);
    }
    void put_description() {
        if (!with_descriptions()) return;
        const int row = heading_rows() + 1;
        if (row >= rows) return;
        wm_goto(w, row, 0);
        wm_erase_line(w);
        if (static_cast<size_t>(selected - 1) < t.descriptions.size())
            wm_put_text(w, shown(t.descriptions[static_cast<size_t>(selected - 1)]));
    }
    void draw_horizontal() {
        wm_clear(w, 0);
        wm_set_attribute(w, 0);
        if (heading_rows()) {
            wm_goto(w, 0, 0);
            wm_put_text(w, shown(t.heading));
        }
        for (int i = first; i <= last; ++i) put_horizontal(i, 0);
        put_horizontal(selected, SM_ATTR_REVERSE);
        put_description();
        wm_repaint(w);
    }
    void select_horizontal(int to, bool as_first) {
        if (to < first || to > last) {
            selected = to;
            if (as_first) layout_first(to);
            else layout_last(to);
            draw_horizontal();
            return;
        }
        put_horizontal(selected, 0);
        selected = to;
        put_horizontal(selected, SM_ATTR_REVERSE);
        put_description();
    }
    int next_cyclic(int from, int step) const {
        for (int k = 0; k < n; ++k) {
            from += step;
            if (from > n) from = 1;
            if (from < 1) from = n;
            if (choosable(from)) return from;
        }
        return selected;
    }
    void before_horizontal_key() {
        wm_goto(w, heading_rows(), column_of(selected) + 1 + static_cast<int>(prefix.size()));
        wm_place_cursor(w);
        sm_flush();
    }
    bool horizontal_action(Action a) {
        switch (a) {
        case Action::Left: {
            const int p = next_cyclic(selected, -1);
            select_horizontal(p, p > selected);
            return true;
        }
        case Action::Right: {
            const int d = next_cyclic(selected, 1);
            select_horizontal(d, d < selected);
            return true;
        }
        case Action::PageUp: {
            const int end_at = first > 1 ? first - 1 : n;
            layout_last(end_at);
            selected = previous_from(last) ? previous_from(last) : next_from(first);
            draw_horizontal();
            return true;
        }
        case Action::PageDown: {
            const int start = last < n ? last + 1 : 1;
            layout_first(start);
            selected = next_from(first) ? next_from(first) : previous_from(last);
            draw_horizontal();
            return true;
        }
        case Action::Home: select_horizontal(next_from(1), true); return true;
        case Action::End: select_horizontal(previous_from(n), false); return true;
        case Action::Up: return !value_ends(23);
        case Action::Down: return !value_ends(24);
        default: return true;
        }
    }

    // ---- typing ----
    static bool starts_with(const std::string& text, const std::string& prefix) {
        size_t p = 0;
        while (p < text.size() && text[p] == ' ') ++p;
        return starts_with_ignoring_case(std::string_view(text).substr(p), prefix);
    }
    int search(int from) const {
        for (int k = 0; k < n; ++k) {
            const int i = (from - 1 + k) % n + 1;
            if (choosable(i) && starts_with(item(i), prefix)) return i;
        }
        return 0;
    }
    // False when the key ended the menu.
    bool typed(const Key& k, bool vertical) {
        const char ch = static_cast<char>(k.code);
        if (static_cast<int>(prefix.size()) >= kPrefixMax) prefix.clear();
        prefix += ch;
        int found = k.code >= 32 ? search(prefix.size() > 1 ? selected : selected % n + 1) : 0;
        if (!found && prefix.size() > 1) {
            prefix.assign(1, ch);
            found = k.code >= 32 ? search(selected % n + 1) : 0;
        }
        if (!found) {
            if (value_ends(21)) {
                ending = k;
                ending_is_key = true;
                return false;
            }
            sm_bell();
            prefix.clear();
            return true;
        }
        if (found != selected) {
            if (vertical) select_vertical(found);
            else select_horizontal(found, true);
        }
        return true;
    }

    // ---- the loop ----
    void loop(bool vertical) {
        for (;;) {
            if (vertical) before_vertical_key();
            else before_horizontal_key();
            const Key k = read_key();
            if (m->key_table) {
                const int own = own_key_number(k);
                if (own && value_ends(own)) return;
                const bool has_action = action_of(k, vertical) != Action::None &&
                                        action_of(k, vertical) != Action::Typed;
                if (is_function_key(k) && !has_action && value_ends(22)) {
                    ending = k;
                    ending_is_key = true;
                    return;
                }
            }
            const Action a = action_of(k, vertical);
            if (a == Action::Choose) {
                end = End::Chosen;
                return;
            }
            if (a == Action::Cancel) {
                end = End::Cancelled;
                return;
            }
            if (a == Action::Typed) {
                if (!typed(k, vertical)) return;
                continue;
            }
            prefix.clear();
            if (!(vertical ? vertical_action(a) : horizontal_action(a))) return;
        }
    }
};

// Runs a menu whose window exists: the result kind, and the selected item in run.
void run_menu(Run& run, int start_position) {
    Menu& m = *run.m;
    WmInfo info{};
    wm_info(run.w, &info);
    run.rows = std::max(1, info.rows);
    run.columns = std::max(1, info.columns);
    run.n = static_cast<int>(run.t.items.size());
    run.first = 1;
    const bool remembered = m.last_item > 0 && m.last_item <= run.n;
    if (remembered) {
        run.first = std::max(1, m.first_shown);
        run.last = m.last_shown;
    }
    run.descriptions = m.widest_description / 2 + m.widest_item + 2 < run.columns;
    wm_show(run.w);
    wm_select(run.w);
    uKBD_set_special_keys_off(1);
    const bool vertical = m.orientation == 0;
    if (start_position) run.selected = start_position;
    else if (remembered) run.selected = m.last_item;
    else run.selected = run.next_from(1);
    if (!run.choosable(run.selected)) run.selected = run.next_from(1);
    if (run.selected) {
        if (vertical) {
            if (start_position || run.selected < run.first || run.selected >= run.first + run.rows)
                run.centre_on(run.selected);
            run.draw_vertical();
        } else {
            if (start_position || !remembered || run.selected < run.first || run.selected > run.last)
                run.layout_first(run.selected);
            run.draw_horizontal();
        }
        run.loop(vertical);
    }
    uKBD_set_special_keys_off(0);
    if (vertical) wm_set_thumb(run.w, -1);
    const int entry = winnames_slot_of_id(run.w);
    if (entry < 0 || !(winnames_flags(entry) & 8)) {
        wm_hide(run.w);
        if (wm_select_top() < 0 && scr_base_window() >= 0) wm_select(scr_base_window());
    }
    sm_flush();
    const bool nonzero = run.selected && (run.end == End::Chosen || (run.end == End::Value && run.value != 0));
    if (nonzero) {
        m.last_item = run.selected;
        m.first_shown = run.first;
        m.last_shown = run.last;
    }
}

int ordinal_of(const Run& run, int position) {
    int k = 0;
    for (int i = 1; i <= position && i <= run.n; ++i)
        if (run.choosable(i)) ++k;
    return k;
}

int position_of(const Run& run, int ordinal) {
    for (int i = 1, k = 0; i <= run.n; ++i)
        if (run.choosable(i) && ++k == ordinal) return i;
    return 0;
}

bool client_mode() { return scr_gui_mode() || scr_service_mode(); }

}  // namespace

int uMENU_create(const std::string& name, const std::string& window, const std::string& heading,
                 const std::string& items, const std::string& descriptions, int orientation) {
    if (client_mode()) {
        const int r = umenu_gui_create(name, window, heading, items, descriptions, orientation);
        if (r != UMENU_OK) return r;
        if (static_cast<int>(g.menus.size()) >= UMENU_MAX_MENUS) return UMENU_FULL;
        Menu m;
        m.name = padded(name);
        m.window = window.substr(0, kNameBytes);
        m.orientation = orientation;
        m.keys.fill(UMENU_NO_VALUE);
        g.menus.push_back(m);
        return UMENU_OK;
    }
    if (find_menu(name) >= 0 || winnames_find(window) < 0) return UMENU_EXISTS_OR_NO_WINDOW;
    if (static_cast<int>(g.menus.size()) >= UMENU_MAX_MENUS) return UMENU_FULL;
    Menu m;
    m.name = padded(name);
    m.window = window.substr(0, kNameBytes);
    m.orientation = orientation;
    const std::vector<std::string> item_list = split_list(items), description_list = split_list(descriptions);
    std::string kept_items, kept_descriptions;
    for (size_t i = 0; i < item_list.size(); ++i) {
        const std::string& s = item_list[i];
        const bool sep = separator(s);
        if (sep && orientation == 1) continue;
        kept_items += static_cast<char>(s.size());
        kept_items += s;
        ++m.items;
        if (!sep) m.widest_item = std::max(m.widest_item, static_cast<int>(s.size()));
        if (i < description_list.size()) {
            const std::string& d = description_list[i];
            kept_descriptions += static_cast<char>(d.size());
            kept_descriptions += d;
            if (!separator(d)) m.widest_description = std::max(m.widest_description, static_cast<int>(d.size()));
        }
    }
    const std::string head = heading.substr(0, kHeadingMax);
    const int32_t length = static_cast<int32_t>(head.size() + kept_items.size() + kept_descriptions.size() + 2);
    m.block = wpool_alloc(length);
    if (m.block < 0) return UMENU_NO_ROOM;
    uint8_t* b = wpool_address(m.block);
    std::memset(b, 0, static_cast<size_t>(length));
    b[0] = static_cast<uint8_t>(head.size());
    std::memcpy(b + 1, head.data(), head.size());
    std::memcpy(b + 1 + head.size(), kept_items.data(), kept_items.size());
    std::memcpy(b + 1 + head.size() + kept_items.size(), kept_descriptions.data(), kept_descriptions.size());
    m.item_bytes = static_cast<int>(kept_items.size());
    m.keys.fill(UMENU_NO_VALUE);
    g.menus.push_back(m);
    return UMENU_OK;
}

int uMENU_delete(const std::string& name) {
    const int i = find_menu(name);
    if (i < 0) return UMENU_UNKNOWN;
    if (client_mode()) {
        const int r = umenu_gui_delete(name);
        if (r != UMENU_OK) return r;
    } else {
        const Menu& m = g.menus[static_cast<size_t>(i)];
        const int entry = winnames_find(m.window);
        if (entry >= 0 && !(winnames_flags(entry) & 64)) wm_clear(winnames_id(entry), 1);
        wpool_free(m.block);
    }
    g.menus.erase(g.menus.begin() + i);
    return UMENU_OK;
}

int uMENU_fkey(const std::string& name, int key, int32_t value) {
    const int i = find_menu(name);
    if (i < 0) return UMENU_UNKNOWN;
    if (key < 1 || key > UMENU_KEY_COUNT) return UMENU_BAD_KEY;
    if (scr_gui_mode()) return umenu_gui_fkey(name, key, value);
    Menu& m = g.menus[static_cast<size_t>(i)];
    m.key_table = true;
    m.keys[static_cast<size_t>(key - 1)] = value;
    return UMENU_OK;
}

int uMENU_action(const std::string& name, int item, MenuAnswer* answer) {
    const int i = find_menu(name);
    if (i < 0) return UMENU_UNKNOWN;
    if (client_mode()) {
        int32_t value = 0;
        int second = 0;
        std::string text;
        const int r = umenu_gui_action(name, g.menus[static_cast<size_t>(i)].window, item, &value, &text, &second);
        if (r != UMENU_OK) return r;
        answer->result = value;
        answer->text = text;
        answer->highlighted = second;
        return UMENU_OK;
    }
    Menu& m = g.menus[static_cast<size_t>(i)];
    const int entry = winnames_find(m.window);
    if (entry < 0 || winnames_id(entry) < 0) return UMENU_WINDOW_GONE;
    Run run;
    run.m = &m;
    run.t = texts_of(m);
    run.w = winnames_id(entry);
    run.n = static_cast<int>(run.t.items.size());
    run_menu(run, position_of(run, item));
    int32_t r = 0;
    if (run.end == End::Chosen) r = ordinal_of(run, run.selected);
    else if (run.end == End::Value) r = run.value;
    answer->result = r;
    answer->text.clear();
    if (r != 0) {
        if (run.ending_is_key) answer->text.assign(1, static_cast<char>(run.ending.code));
        else if (run.selected) answer->text = run.item(run.selected);
    }
    answer->highlighted = run.selected ? ordinal_of(run, run.selected) : 0;
    return UMENU_OK;
}

void uMENU_forget_all() { g.menus.clear(); }
int uMENU_count() { return static_cast<int>(g.menus.size()); }

int uMENU_create_from_text(const std::string& window, const std::string& items) {
    const int r = uMENU_create(window, window, std::string(), items, std::string(), 0);
    return r == UMENU_OK ? 0 : -1;
}

int uMENU_run_by_name(const std::string& name) {
    MenuAnswer a;
    if (uMENU_action(name, 0, &a) != UMENU_OK) return 0;
    return a.result;
}

void uMENU_delete_by_name(const std::string& name) { uMENU_delete(name); }
