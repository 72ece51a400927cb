// The function-key debugger (part of uDBG): owns the prompt kind, the find
// pattern, the line last found, the lines VIEW showed last and the default text
// of the next debugger line. Offers the menu bar, the line reader that ends on
// Return or a function key, the dispatch of F1 to F4 and F10 by prompt kind,
// and the terminal helpers of the prompts. Calls the lister (FIND, line
// texts), the line store's marks, the watch table, the debug permission, the
// recall line, the studio's break notices and the terminal.
#include "udbg.h"
#include "udbg_parts.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drask.h"
#include "ovfixes.h"
#include "remstuesc.h"
#include "sm.h"
#include "udbg_engine.h"
#include "uinpnew.h"
#include "ulsimple.h"
#include "u64inc.h"
#include "unst.h"
#include "untinput.h"
#include "untio.h"
#include "uprint.h"
#include "usmandri.h"
#include "usmfp.h"
#include "use.h"

namespace {

enum PromptKind { KIND_MAIN = 1, KIND_FIND, KIND_VIEW, KIND_BREAK, KIND_WATCH };

constexpr int kAnswer = 80;           // answers at the prompts
constexpr int kLetterAnswer = 20;     // the letter asked by the watch prompt
constexpr int kViewRows = 16;
constexpr int kAroundRows = 7;
constexpr int kContextLines = 5;

struct PromptState {
    int kind = KIND_MAIN;
    std::string pattern;
    int32_t found = -1;
    int32_t first_shown = -1;
    int32_t last_shown = -1;
    std::string preset;              // the next debugger line's default text
};
PromptState g;

const char* const kLabels[5][5] = {
    {"F1 FIND     ", "F2 VIEW     ", "F3 BREAK    ", "F4 WATCH    ", "F10 DBG OFF "},
    {"F1 FIND     ", "F2 NEXT     ", "F3 PREVIOUS ", "F4 CONTEXT  ", "F10 RETURN  "},
    {"F1 PG UP    ", "F2 PG DOWN  ", "F3 AROUND   ", "F4 TOP      ", "F10 RETURN  "},
    {"F1 LIST BRK ", "F2 ADD BRK  ", "F3 DEL BRK  ", "F4 CLEAR ALL", "F10 RETURN  "},
    {"F1 LIST WTCH", "F2 ADD WTCH ", "F3 DEL WTCH ", "F4 CLEAR ALL", "F10 RETURN  "},
};

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \n\r");
    return s.substr(b, e - b + 1);
}

int screen_columns() {
    int rows = 0, columns = 0;
    sm_get_size(&rows, &columns);
    return columns > 0 ? columns : 80;
}

// The rows a listed line takes on the screen.
int rows_of(const std::string& text) { return static_cast<int>(text.size()) / screen_columns() + 1; }

// The first entry of each listed line, in program order.
std::vector<int32_t> listed_lines() {
    std::vector<int32_t> lines;
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i)) {
        if (uLSIMPLE_line_code(i) < 0) continue;
        if (uLSIMPLE_is_unnumbered(i) && !lines.empty()) continue;
        lines.push_back(i);
    }
    return lines;
}

size_t position_of(const std::vector<int32_t>& lines, int32_t index) {
    for (size_t k = 0; k < lines.size(); ++k)
        if (lines[k] == index) return k;
    // An entry inside a listed line: the line that holds it.
    for (size_t k = lines.size(); k-- > 0;)
        if (lines[k] < index) return k;
    return 0;
}

// Shows listed lines from position `from` on for at most `rows` screen rows.
void show_rows_from(const std::vector<int32_t>& lines, size_t from, int rows) {
    int used = 0;
    g.first_shown = g.last_shown = -1;
    for (size_t k = from; k < lines.size(); ++k) {
        const std::string text = uDBG_line_text(lines[k]);
        if (used > 0 && used + rows_of(text) > rows) break;
        udbg_say(text + "\n");
        used += rows_of(text);
        if (g.first_shown < 0) g.first_shown = lines[k];
        g.last_shown = lines[k];
    }
}

// The position from which `rows` rows before position `before` begin.
size_t rows_back(const std::vector<int32_t>& lines, size_t before, int rows) {
    size_t k = before;
    int used = 0;
    while (k > 0) {
        const int r = rows_of(uDBG_line_text(lines[k - 1]));
        if (used + r > rows) break;
        used += r;
        --k;
    }
    return k;
}

void found_line(int32_t index) {
    g.found = index;
    const std::string text = uDBG_line_text(index);
    g.preset = text;
    uSE_set_recall(text.c_str());
}

// FIND from the line after `from` in the direction; the messages of a failure.
void search(int32_t from, int direction, bool first) {
    if (g.pattern.empty()) {
        g.kind = KIND_MAIN;
        return;
    }
    const int32_t index = uSMANdri_find(from, direction, g.pattern);
    if (index >= 0) {
        found_line(index);
        return;
    }
    if (first) {
        udbg_say_reverse("\aPattern not found");
        udbg_say("\n");
        g.pattern.clear();
        g.kind = KIND_MAIN;
    } else {
        udbg_say("\aNo further match!\n");
    }
}

void main_prompt(const std::string& typed, int f) {
    switch (f) {
        case 1: {
            ovfixes_check_debug_allowed();
            std::string pattern = trimmed(typed);
            if (pattern.empty()) {
                udbg_to_last_row();
                pattern = trimmed(udbg_ask("Find what ? : ", kAnswer));
            }
            g.pattern = pattern;
            g.kind = KIND_FIND;
            search(-1, 1, true);
            break;
        }
        case 2: {
            ovfixes_check_debug_allowed();
            const std::vector<int32_t> lines = listed_lines();
            if (lines.empty()) return;
            size_t from = 0;
            if (!trimmed(typed).empty()) {
                const int32_t index = uDBG_parse_line_ref(trimmed(typed));
                if (index < 0) return;
                from = position_of(lines, index);
            }
            g.kind = KIND_VIEW;
            show_rows_from(lines, from, kViewRows);
            break;
        }
        case 3: g.kind = KIND_BREAK; break;
        case 4: g.kind = KIND_WATCH; break;
        case 10: uDBG_set_debug_active(false); break;
    }
}

void find_prompt(const std::string& typed, int f) {
    switch (f) {
        case 1: main_prompt(typed, 1); break;
        case 2: search(g.found, 1, false); break;
        case 3: search(g.found, -1, false); break;
        case 4: {
            if (g.found < 0) return;
            const std::vector<int32_t> lines = listed_lines();
            const size_t at = position_of(lines, g.found);
            const size_t from = at > static_cast<size_t>(kContextLines) ? at - kContextLines : 0;
            for (size_t k = from; k < lines.size() && k <= at + kContextLines; ++k)
                udbg_say(uDBG_line_text(lines[k]) + "\n");
            break;
        }
        case 10: g.kind = KIND_MAIN; break;
    }
}

void view_prompt(const std::string& typed, int f) {
    const std::vector<int32_t> lines = listed_lines();
    if (lines.empty() && f != 10) return;
    switch (f) {
        case 1: {
            const size_t next = g.last_shown < 0 ? 0 : position_of(lines, g.last_shown) + 1;
            if (next >= lines.size()) {
                udbg_bell();
                return;
            }
            show_rows_from(lines, next, kViewRows);
            break;
        }
        case 2: {
            const size_t first = g.first_shown < 0 ? 0 : position_of(lines, g.first_shown);
            if (first == 0) {
                udbg_bell();
                return;
            }
            show_rows_from(lines, rows_back(lines, first, kViewRows), kViewRows);
            break;
        }
        case 3: {
            const std::string where = trimmed(udbg_ask("\n around where ? :", kAnswer));
            const int32_t index = uDBG_parse_line_ref(where);
            if (index < 0) return;
            const size_t at = position_of(lines, index);
            show_rows_from(lines, rows_back(lines, at, kAroundRows), 2 * kAroundRows + rows_of(uDBG_line_text(lines[at])));
            break;
        }
        case 4: {
            size_t from = 0;
            if (!trimmed(typed).empty()) {
                const int32_t index = uDBG_parse_line_ref(trimmed(typed));
                if (index < 0) return;
                from = position_of(lines, index);
            }
            show_rows_from(lines, from, kViewRows);
            break;
        }
        case 10: g.kind = KIND_MAIN; break;
    }
}

std::vector<int32_t> marked_lines() {
    std::vector<int32_t> marks;
    for (int32_t i = uLSIMPLE_next_marked_line(0); i >= 0; i = uLSIMPLE_next_marked_line(i)) marks.push_back(i);
    return marks;
}

void break_prompt(int f) {
    switch (f) {
        case 1: {
            const std::vector<int32_t> marks = marked_lines();
            for (size_t k = 0; k < marks.size(); ++k) {
                char head[8];
                std::snprintf(head, sizeof head, "%c = ", static_cast<char>('A' + k % 26));
                udbg_say(head + uDBG_line_text(marks[k]) + "\n");
            }
            break;
        }
        case 2: {
            const int32_t index = uDBG_parse_line_ref(udbg_ask("\n\nBreak where ? ", kAnswer));
            if (index < 0) return;
            if (!uLSIMPLE_is_marked(index)) udbg_notify_break_added(index);
            uLSIMPLE_mark_line(index);
            break;
        }
        case 3: {
            const std::string answer = trimmed(udbg_ask("\n\nDelete which ? ", kAnswer));
            const std::vector<int32_t> marks = marked_lines();
            const int letter = answer.size() == 1 ? std::toupper(static_cast<unsigned char>(answer[0])) - 'A' : -1;
            if (letter < 0 || letter >= static_cast<int>(marks.size())) {
                udbg_bell();
                return;
            }
            uLSIMPLE_unmark_line(marks[static_cast<size_t>(letter)]);
            udbg_notify_break_removed(marks[static_cast<size_t>(letter)]);
            break;
        }
        case 4:
            udbg_notify_break_removed(-1);
            uLSIMPLE_unmark_all();
            break;
        case 10: g.kind = KIND_MAIN; break;
    }
    uDBG_update_hooks();
}

void watch_prompt(int f) {
    switch (f) {
        case 1: {
            std::string text;
            for (int i = 0; i < OVFIXES_WATCH_ENTRIES; ++i) {
                const WatchEntry& w = ovfixes_watch_entry(i);
                char item[80];
                const char letter = static_cast<char>('A' + i);
                if (w.variable < 0) {
                    std::snprintf(item, sizeof item, "%c: - ", letter);
                } else if (w.has_value) {
                    NumericValue v = w.value;
                    char value[U64_TEXT_SIZE];
                    u64inC_to_text(&v, value);
                    std::snprintf(item, sizeof item, "%c: %s=%s ", letter, uNST_name(w.variable).c_str(), value);
                } else {
                    std::snprintf(item, sizeof item, "%c: %s ", letter, uNST_name(w.variable).c_str());
                }
                text += item;
            }
            udbg_say(text + "\n");
            break;
        }
        case 2: {
            const std::string condition = udbg_ask("\n\nEnter Watch condition : ", kAnswer);
            if (trimmed(condition).empty()) return;
            udbg_check_protected();
            int entry = -1;
            const int result = uDBG_add_watch(condition, &entry);
            if (result == 1) udbg_say("\aillegal variable name\n");
            else if (result == 2) udbg_bell();
            break;
        }
        case 3: {
            const std::string answer = trimmed(udbg_ask("\n\nDelete which ? ", kLetterAnswer));
            const int letter = answer.size() == 1 ? std::toupper(static_cast<unsigned char>(answer[0])) - 'A' : -1;
            if (letter < 0 || letter >= OVFIXES_WATCH_ENTRIES) {
                udbg_bell();
                return;
            }
            ovfixes_watch_entry(letter) = WatchEntry{};
            break;
        }
        case 4:
            for (int i = 0; i < OVFIXES_WATCH_ENTRIES; ++i) ovfixes_watch_entry(i) = WatchEntry{};
            break;
        case 10: g.kind = KIND_MAIN; break;
    }
    uDBG_update_hooks();
}

}  // namespace

// ---- Terminal helpers ----------------------------------------------------------------

void udbg_say(const std::string& text) {
    DRASK_write(text);
    uNT_flush_terminal();
}

void udbg_bell() {
    uNT_write("\a", 1);
    uNT_flush_terminal();
}

void udbg_to_last_row() {
    int rows = 0, columns = 0;
    sm_get_size(&rows, &columns);
    uNT_flush_terminal();
    sm_invalidate_cursor();
    sm_move(rows > 0 ? rows - 1 : 0, 0);
    sm_erase_eol();
    uNT_flush_terminal();
    uPRINT_set_terminal_column(1);
}

std::string udbg_ask(const std::string& question, int size) {
    udbg_say(question);
    std::vector<char> buf(static_cast<size_t>(size > 1 ? size : 2));
    const std::string keep = g.preset;
    g.preset.clear();
    uDBG_read_line(buf.data(), static_cast<int>(buf.size()));
    g.preset = keep;
    return std::string(buf.data());
}

void udbg_say_reverse(const std::string& text) {
    uNT_flush_terminal();
    std::string bell, rest = text;
    while (!rest.empty() && rest[0] == '\a') {
        bell += '\a';
        rest.erase(0, 1);
    }
    if (!bell.empty()) uNT_write(bell.data(), static_cast<int>(bell.size()));
    const int attr = sm_get_attr();
    sm_set_attr(SM_ATTR_REVERSE);
    sm_append(rest.data(), static_cast<int>(rest.size()));
    sm_set_attr(attr < 0 ? 0 : attr);
    uNT_flush_terminal();
    uPRINT_set_terminal_column(uPRINT_terminal_column() + static_cast<int>(rest.size()));
}

void udbg_notify_break_added(int32_t index) { RemStuEsc_notify_break_change(1, RemStuEsc_line_ordinal(index)); }
void udbg_notify_break_removed(int32_t index) {
    RemStuEsc_notify_break_change(2, index < 0 ? -1 : RemStuEsc_line_ordinal(index));
}

// ---- The prompt ----------------------------------------------------------------------

bool uDBG_prompt_active() { return uDBG_debug_active(); }

void uDBG_show_menu() {
    int rows = 0, columns = 0;
    sm_get_size(&rows, &columns);
    const int kind = g.kind >= KIND_MAIN && g.kind <= KIND_WATCH ? g.kind : KIND_MAIN;
    uNT_flush_terminal();
    sm_invalidate_cursor();
    sm_move(0, 0);
    sm_erase_eol();
    const int attr = sm_get_attr();
    for (const char* label : kLabels[kind - 1]) {
        sm_set_attr(SM_ATTR_REVERSE);
        sm_append(label, static_cast<int>(std::strlen(label)));
        sm_set_attr(attr < 0 ? 0 : attr);
        sm_append("    ", 4);
    }
    sm_invalidate_cursor();
    sm_move(rows > 0 ? rows - 1 : 0, 0);
    uNT_flush_terminal();
    uPRINT_set_terminal_column(1);
}

int uDBG_read_line(char* buf, int size) {
    // The line editor with the function-key prefix; a found line is offered
    // as the default text.
    if (!g.preset.empty()) uINPNEW_set_default_text(g.preset.c_str());
    g.preset.clear();
    const int key = uINPNEW_function_key_line();
    uPRINT_set_terminal_column(1);
    const char* in = uINPNEW_line_buffer();
    const size_t room = size > 1 ? static_cast<size_t>(size - 1) : 0;
    size_t n = 0;
    while (n < room && in[n] && in[n] != '\n') {
        buf[n] = in[n];
        ++n;
    }
    if (size > 0) buf[n] = 0;
    return key;
}

void uDBG_input_dispatch(const char* line, int key) {
    const std::string typed = line ? line : "";
    const int f = (key >= 1 && key <= 4) || key == 10 ? key : 0;
    if (f == 0) {
        udbg_say("\awhat?\n");
        return;
    }
    switch (g.kind) {
        case KIND_FIND: find_prompt(typed, f); break;
        case KIND_VIEW: view_prompt(typed, f); break;
        case KIND_BREAK: break_prompt(f); break;
        case KIND_WATCH: watch_prompt(f); break;
        default: main_prompt(typed, f); break;
    }
}
