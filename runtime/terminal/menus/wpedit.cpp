// The word-wrapping editor: owns the editor state (lines, cursor, window, drawn
// widths, insert flag). Offers wpedit.h. Calls common/bytes.h for the block, and
// by default the screen manager's key hook, the terminal output and the router.
#include "wpedit.h"

#include <algorithm>
#include <array>
#include <vector>

#include "bytes.h"
#include "scr.h"
#include "sm.h"
#include "tdf.h"
#include "untinput.h"
#include "uunix_out.h"

namespace {

constexpr int kMaxLineIndex = 5120;
constexpr size_t kMaxLineBytes = 255;
constexpr int32_t kNoCapacityLimit = 200000;

bool printable(int c) { return c >= 32 && c <= 254; }
bool terminator(int c) { return c == 13 || c == 10; }

struct Measure {
    int bytes = 0, columns = 0;
    int end = 0;             // 13, 10 or 0
    int cut_tab = -1;        // first TAB cut at the width
    int cut_tab_column = 0;
    int reach = -1;          // the byte at which the columns reached the width
    std::string image;
};

struct EditorState {
    int left = 0, right = 0, top = 0, bottom = 0, width = 1, rows = 1;
    bool has_status = false;
    int status_row = 0, status_column = 0;
    int tab = 0;
    int32_t max_length = 0;
    int32_t count = 0;
    int line = 0, offset = 0, row = 0, column = 0;
    int first = 0, last = 0;
    int previous = -1, before = -1;
    int memory_line = 0, memory_offset = 0, memory_column = 0;
    std::array<int, 26> drawn{};
    int result = 0;
    bool ended = false;
    std::vector<std::string> lines;
    const WpeditIo* io = nullptr;
};
EditorState e;
bool g_insert = true;

Measure measure(const std::string& l, int from = 0) {
    Measure m;
    m.bytes = static_cast<int>(l.size());
    for (int i = 0; i < m.bytes; ++i) {
        const int c = static_cast<unsigned char>(l[static_cast<size_t>(i)]);
        if (i == m.bytes - 1 && terminator(c)) {
            m.end = c;
            break;
        }
        if (m.columns >= e.width) continue;
        int add = 0;
        if (printable(c)) add = 1;
        else if (c == 9) {
            add = std::min(e.tab, e.width - m.columns);
            if (add < e.tab && m.cut_tab < 0) {
                m.cut_tab = i;
                m.cut_tab_column = m.columns;
            }
        }
        if (i >= from) {
            if (c == 9) m.image.append(static_cast<size_t>(add), ' ');
            else m.image += static_cast<char>(c);
        }
        m.columns += add;
        if (m.columns >= e.width && m.reach < 0) m.reach = i;
    }
    return m;
}

int columns_before(const std::string& l, int offset) { return measure(l.substr(0, static_cast<size_t>(offset))).columns; }
bool is_last(int i) { return i == static_cast<int>(e.lines.size()) - 1; }
int end_of(const std::string& l) {
    return !l.empty() && terminator(static_cast<unsigned char>(l.back())) ? static_cast<unsigned char>(l.back()) : 0;
}

void blank_row(int row, int from_column) {
    e.io->go_to(row, from_column);
    e.io->put_string(std::string(static_cast<size_t>(e.right - from_column + 1), ' '));
    if (from_column == e.left && row - e.top >= 0 && row - e.top < 26) e.drawn[static_cast<size_t>(row - e.top)] = 0;
}

void draw_line(int row, int index, int from_byte, int column) {
    if (row < e.top || row > e.bottom || index < 0 || index >= static_cast<int>(e.lines.size())) return;
    const Measure m = measure(e.lines[static_cast<size_t>(index)], from_byte);
    std::string out = m.image;
    int& drawn = e.drawn[static_cast<size_t>(row - e.top)];
    if (drawn > m.columns) out.append(static_cast<size_t>(std::min(e.width, drawn) - m.columns), ' ');
    e.io->go_to(row, column);
    e.io->put_string(out);
    drawn = m.columns;
}

void draw_range(int first_index, int last_index, int start_row) {
    int row = start_row;
    for (int i = first_index; i <= last_index && row <= e.bottom && i < static_cast<int>(e.lines.size()); ++i, ++row) {
        draw_line(row, i, 0, e.left);
        if (is_last(i) && row + 1 <= e.bottom) blank_row(row + 1, e.left);
    }
}

void redraw_window() { draw_range(e.first, e.last, e.top); }

// Break point of a too-wide line: the index and the printable bytes that move.
int break_point(int index, int* moved) {
    const std::string& l = e.lines[static_cast<size_t>(index)];
    const Measure m = measure(l);
    int p = std::max(0, m.reach);
    if (is_last(index) && m.cut_tab >= 0 && e.offset > 0 && index == e.line) p = e.offset - 1;
    *moved = 0;
    if (p > 0) {
        int passed = 0;
        for (int i = p; i >= 1; --i) {
            const int c = static_cast<unsigned char>(l[static_cast<size_t>(i)]);
            if (c == ' ' || c == 9) {
                *moved = passed;
                return i + 1;
            }
            if (printable(c)) ++passed;
        }
    }
    *moved = p < static_cast<int>(l.size()) && printable(static_cast<unsigned char>(l[static_cast<size_t>(p)])) ? 1 : 0;
    return p;
}

void insert_line_after(int index, const std::string& text) {
    e.lines.insert(e.lines.begin() + index + 1, text);
}

// Re-wrap from line a; the last index touched (see the callers' redraw).
int rewrap(int a, bool all) {
    int joined_at = -1;
    int guard = 0;
    while (a < static_cast<int>(e.lines.size()) && ++guard < 200000) {
        std::string& l = e.lines[static_cast<size_t>(a)];
        if (l.size() > kMaxLineBytes) {
            e.result = WPEDIT_TOO_BIG;
            e.ended = true;
            return a;
        }
        bool changed = false;
        // A line end inside the line: what follows it moves to the next line.
        size_t t = 0;
        while (t < l.size() && !terminator(static_cast<unsigned char>(l[t]))) ++t;
        if (t + 1 < l.size()) {
            std::string tail = l.substr(t + 1);
            l.resize(t + 1);
            if (!tail.empty() && tail.back() == '\r') tail.back() = ' ';
            if (is_last(a)) insert_line_after(a, "");
            e.lines[static_cast<size_t>(a + 1)].insert(0, tail);
            changed = true;
        }
        std::string& line = e.lines[static_cast<size_t>(a)];
        const Measure m = measure(line);
        if (m.columns >= e.width) {
            int moved = 0;
            const int at = break_point(a, &moved);
            std::string rest = line.substr(static_cast<size_t>(at));
            line.resize(static_cast<size_t>(at));
            if (at > 0 && line.back() == ' ') line.back() = '\r';
            else line += '\n';
            const bool next_was_last = a + 1 == static_cast<int>(e.lines.size()) - 1;
            if (is_last(a)) insert_line_after(a, "");
            else if (next_was_last && end_of(rest)) e.lines.push_back("");
            if (!rest.empty() && rest.back() == '\r') rest.back() = ' ';
            e.lines[static_cast<size_t>(a + 1)].insert(0, rest);
            changed = true;
        } else if (!is_last(a) && ((m.end == 13 && [&] {
                       const std::string& next = e.lines[static_cast<size_t>(a + 1)];
                       size_t w = 0;
                       while (w < next.size() && next[w] == ' ') ++w;
                       while (w < next.size() && printable(static_cast<unsigned char>(next[w])) && next[w] != ' ') ++w;
                       // A join never fills every column: that line would only break again.
                       return m.columns + static_cast<int>(w) < e.width;
                   }()) || (m.end == 0 && !g_insert))) {
            if (m.end == 13) {
                if (line.size() == 1) line.clear();
                else line.back() = ' ';
            }
            line += e.lines[static_cast<size_t>(a + 1)];
            e.lines.erase(e.lines.begin() + a + 1);
            joined_at = static_cast<int>(e.lines.size()) - 1;
            continue;
        }
        if (!changed && !all) break;
        ++a;
    }
    if (a >= static_cast<int>(e.lines.size())) a = static_cast<int>(e.lines.size()) - 1;
    return joined_at >= 0 ? joined_at : a;
}

int32_t text_count() {
    int32_t n = 0;
    for (const std::string& l : e.lines) n += static_cast<int32_t>(l.size());
    return n;
}

void load(const char* text, int32_t capacity) {
    e.lines.assign(1, std::string());
    int stored = 0;
    for (int32_t i = 0; i < capacity && text[i] != 0; ++i) {
        std::string& l = e.lines.back();
        l += text[i];
        const int c = static_cast<unsigned char>(text[i]);
        bool ends = terminator(c);
        if (!ends && static_cast<int>(l.size()) == e.width + 1) {
            const size_t blank = l.find_last_of(' ');
            if (blank != std::string::npos) {
                i -= static_cast<int32_t>(l.size() - 1 - blank);
                l.resize(blank + 1);
                l.back() = '\r';
            }
            ends = true;
        }
        if (ends) {
            if (++stored > kMaxLineIndex) {
                e.result = WPEDIT_TOO_BIG;
                return;
            }
            e.lines.emplace_back();
        }
    }
    rewrap(0, true);
    if (e.result) return;
    e.count = text_count();
}

void place_cursor(int32_t start) {
    const int n = static_cast<int>(e.lines.size());
    if (start > 0) {
        int32_t before = 0;
        int i = 0;
        for (; i < n - 1; ++i) {
            if (before + static_cast<int32_t>(e.lines[static_cast<size_t>(i)].size()) >= start) break;
            before += static_cast<int32_t>(e.lines[static_cast<size_t>(i)].size());
        }
        const int size = static_cast<int>(e.lines[static_cast<size_t>(i)].size());
        const int limit = is_last(i) ? size : std::max(0, size - 1);
        e.line = i;
        e.offset = std::clamp(static_cast<int>(start - before - 1), 0, limit);
        e.first = e.rows * (i / e.rows);
        e.last = e.first + e.rows - 1;
        e.row = e.top + i % e.rows;
        e.column = e.left + columns_before(e.lines[static_cast<size_t>(i)], e.offset);
    }
}

// ---- keys ----

void bell() { e.io->put_char(7); }

int limit_of(int index) {
    const std::string& l = e.lines[static_cast<size_t>(index)];
    return end_of(l) ? static_cast<int>(l.size()) - 1 : static_cast<int>(l.size());
}

void type_char(int c) {
    std::string& l = e.lines[static_cast<size_t>(e.line)];
    e.io->go_to(e.row, e.column);
    e.io->put_char(c == 9 ? ' ' : c);
    // The echoed cell counts as drawn, so that a redraw of a shorter line (after a
    // wrap moved the word) blanks it.
    if (e.row >= e.top && e.row - e.top < 26) {
        int& drawn = e.drawn[static_cast<size_t>(e.row - e.top)];
        drawn = std::min(e.width, std::max(drawn, e.column - e.left + 1));
    }
    const bool at_end = is_last(e.line) && e.offset >= static_cast<int>(l.size());
    if (at_end) {
        l += static_cast<char>(c);
        ++e.count;
    } else if (g_insert) {
        l.insert(static_cast<size_t>(e.offset), 1, static_cast<char>(c));
        ++e.count;
        if (e.column < e.right) {
            if (c == 9) draw_line(e.row, e.line, e.offset, e.column);
            else {
                const int from_column = e.column + 1;
                const Measure m = measure(l, e.offset + 1);
                e.io->go_to(e.row, from_column);
                std::string out = m.image;
                int& drawn = e.drawn[static_cast<size_t>(e.row - e.top)];
                const int total = measure(l).columns;
                if (drawn > total) out.append(static_cast<size_t>(std::min(e.width, drawn) - total), ' ');
                e.io->put_string(out);
                drawn = total;
            }
        }
    } else {
        l[static_cast<size_t>(e.offset)] = static_cast<char>(c);
    }
    ++e.offset;
    e.column += c == 9 ? e.tab : 1;
    if (e.column > e.right + 1) e.column = e.right + 1;
    if (e.column > e.right) {
        int moved = 0;
        int at = break_point(e.line, &moved);
        if (at == 0) at = 1;
        std::string& line = e.lines[static_cast<size_t>(e.line)];
        std::string rest = line.substr(static_cast<size_t>(at));
        line.resize(static_cast<size_t>(at));
        if (line.back() == ' ') line.back() = '\r';
        else {
            line += '\r';
            ++e.count;
        }
        if (is_last(e.line)) insert_line_after(e.line, "");
        if (!rest.empty() && rest.back() == '\r') rest.back() = ' ';
        e.lines[static_cast<size_t>(e.line + 1)].insert(0, rest);
        const int upto = rewrap(e.line + 1, false);
        draw_range(e.line, std::max(upto, e.line + 1), e.row);
        e.count = text_count();
        // The cursor follows the bytes that moved (it never stands before the break).
        if (e.offset >= at) {
            ++e.row;
            e.offset -= at;
            ++e.line;
            e.column = e.left + moved;
        } else {
            e.column = e.left + columns_before(e.lines[static_cast<size_t>(e.line)], e.offset);
        }
    }
}

void new_line() {
    if (is_last(e.line)) insert_line_after(e.line, "");
    std::string& l = e.lines[static_cast<size_t>(e.line)];
    std::string tail = l.substr(static_cast<size_t>(e.offset));
    if (end_of(l) == 13) {
        tail.pop_back();
        tail += ' ';
    } else if (end_of(l) == 10) {
        tail.pop_back();
        tail += '\n';
    }
    l.resize(static_cast<size_t>(e.offset));
    l += '\n';
    e.lines[static_cast<size_t>(e.line + 1)].insert(0, tail);
    const int upto = rewrap(e.line + 1, false);
    draw_range(e.line, std::max(upto, static_cast<int>(e.lines.size()) - 1), e.row);
    ++e.line;
    e.offset = 0;
    e.column = e.left;
    ++e.row;
    e.count = text_count();
}

void delete_left() {
    if (e.offset > 0) {
        std::string& l = e.lines[static_cast<size_t>(e.line)];
        const int c = static_cast<unsigned char>(l[static_cast<size_t>(e.offset - 1)]);
        const Measure m = measure(l);
        l.erase(static_cast<size_t>(e.offset - 1), 1);
        --e.offset;
        --e.count;
        if (printable(c)) --e.column;
        else if (c == 9) {
            if (m.cut_tab == e.offset) e.column = e.left + m.cut_tab_column;
            else if (m.cut_tab < 0 || e.offset < m.cut_tab) e.column -= e.tab;
        }
        draw_line(e.row, e.line, e.offset, e.column);
        return;
    }
    if (e.line == 0) return;
    std::string& previous = e.lines[static_cast<size_t>(e.line - 1)];
    const std::string here = e.lines[static_cast<size_t>(e.line)];
    const int offset = static_cast<int>(previous.size()) - 1;
    const int column = e.left + measure(previous).columns;
    if (previous.size() < 2) previous = here;
    else {
        previous.pop_back();
        previous += here;
    }
    e.lines.erase(e.lines.begin() + e.line);
    --e.line;
    --e.row;
    e.offset = std::max(0, offset);
    e.column = column;
    e.count = text_count();
    draw_line(e.row, e.line, e.offset, e.column);
    draw_range(e.line + 1, e.last, e.row + 1);
    if (is_last(e.line) && e.row + 1 <= e.bottom) blank_row(e.row + 1, e.left);
}

void delete_here() {
    std::string& l = e.lines[static_cast<size_t>(e.line)];
    if (is_last(e.line) && e.offset >= static_cast<int>(l.size())) return;
    const size_t at = static_cast<size_t>(e.offset);
    const bool before_soft = at + 1 < l.size() && l[at + 1] == '\r' && at + 2 == l.size();
    if ((before_soft || (at < l.size() && l[at] == '\n' && at + 1 == l.size())) && !is_last(e.line)) {
        l.erase(at, before_soft ? 2 : 1);
        l += e.lines[static_cast<size_t>(e.line + 1)];
        e.lines.erase(e.lines.begin() + e.line + 1);
        rewrap(e.line, false);
        draw_range(e.line, static_cast<int>(e.lines.size()) - 1, e.row);
    } else if (at < l.size()) {
        l.erase(at, 1);
        draw_line(e.row, e.line, e.offset, e.column);
    }
    e.count = text_count();
}

void move_right() {
    const std::string& l = e.lines[static_cast<size_t>(e.line)];
    const int limit = limit_of(e.line);
    if (e.column <= e.right && e.column < e.left + measure(l).columns && e.offset < limit) {
        const int c = static_cast<unsigned char>(l[static_cast<size_t>(e.offset)]);
        if (printable(c)) ++e.column;
        else if (c == 9) e.column = std::min(e.right, e.column + e.tab);
        ++e.offset;
    } else if (!is_last(e.line)) {
        ++e.line;
        ++e.row;
        e.offset = 0;
        e.column = e.left;
    }
}

void move_left() {
    if (e.column > e.left && e.offset > 0) {
        const std::string& l = e.lines[static_cast<size_t>(e.line)];
        const Measure m = measure(l);
        --e.offset;
        const int c = static_cast<unsigned char>(l[static_cast<size_t>(e.offset)]);
        if (c == 9) {
            if (m.cut_tab == e.offset) e.column = e.left + m.cut_tab_column;
            else if (m.cut_tab < 0 || e.offset < m.cut_tab) e.column -= e.tab;
        } else if (printable(c)) {
            --e.column;
        }
    } else if (e.line > 0) {
        --e.line;
        --e.row;
        const std::string& p = e.lines[static_cast<size_t>(e.line)];
        e.offset = std::max(0, static_cast<int>(p.size()) - 1);
        e.column = e.left + measure(p).columns;
    }
}

// The cursor to target_line on row, placed by column memory.
void place_by_memory(int target_line, int row, bool run) {
    if (!run) {
        e.memory_line = e.line;
        e.memory_offset = e.offset;
        e.memory_column = e.column;
    }
    const int target = columns_before(e.lines[static_cast<size_t>(e.memory_line)], e.memory_offset);
    e.row = row;
    e.line = target_line;
    const std::string& l = e.lines[static_cast<size_t>(e.line)];
    const Measure m = measure(l);
    if (e.left + m.columns < e.memory_column) {
        e.column = e.left + m.columns;
        e.offset = limit_of(e.line);
        return;
    }
    int cols = 0, i = 0;
    const int limit = limit_of(e.line);
    while (i < limit && cols < target) {
        const int c = static_cast<unsigned char>(l[static_cast<size_t>(i)]);
        cols += c == 9 ? e.tab : (printable(c) ? 1 : 0);
        ++i;
    }
    e.offset = i;
    e.column = e.left + columns_before(l, i);
}

bool up_down_run(int key) { return (key == 23 || key == 26) && (e.previous == 23 || e.previous == 26); }

int last_line() { return static_cast<int>(e.lines.size()) - 1; }

void top_of_window() {
    if (e.row == e.top && e.first > 0) {
        e.first = std::max(0, e.first - e.rows);
        e.last = e.first + e.rows - 1;
        redraw_window();
    }
    place_by_memory(std::min(e.first, last_line()), e.top, false);
}

void bottom_of_window() {
    if (e.row == e.bottom && e.last < last_line()) {
        e.last = std::min(e.last + e.rows, last_line());
        e.first = e.last - e.rows + 1;
        redraw_window();
    }
    if (last_line() < e.last) place_by_memory(last_line(), e.top + last_line() - e.first, false);
    else place_by_memory(e.last, e.bottom, false);
}

void start_of_text() {
    if (e.first != 0) {
        e.first = 0;
        e.last = e.rows - 1;
        redraw_window();
    }
    top_of_window();
}

void end_of_text() {
    if (e.last < last_line()) {
        e.last = last_line();
        e.first = e.last - (e.rows - 1);
        if (e.first < 0) {
            e.first = 0;
            e.last = e.rows - 1;
        }
        redraw_window();
    }
    bottom_of_window();
}

void end_of_line() {
    e.column = e.left + measure(e.lines[static_cast<size_t>(e.line)]).columns;
    e.offset = limit_of(e.line);
}

void start_of_line() {
    e.column = e.left;
    e.offset = 0;
}

void delete_to_end_of_line() {
    std::string& l = e.lines[static_cast<size_t>(e.line)];
    const int end = end_of(l);
    l.resize(static_cast<size_t>(std::min(e.offset, static_cast<int>(l.size()))));
    if (end) {
        l += static_cast<char>(end);
        const int upto = rewrap(e.line, false);
        draw_line(e.row, e.line, e.offset, e.column);
        draw_range(e.line + 1, std::max(upto, e.last), e.row + 1);
    } else {
        draw_line(e.row, e.line, e.offset, e.column);
        if (e.offset == 0 && e.line > 0) delete_left();
    }
    e.count = text_count();
}

void delete_to_end_of_text() {
    blank_row(e.row, e.column);
    for (int r = e.row + 1; r <= e.bottom; ++r) blank_row(r, e.left);
    e.lines.resize(static_cast<size_t>(e.line + 1));
    std::string& l = e.lines.back();
    l.resize(static_cast<size_t>(std::min(e.offset, static_cast<int>(l.size()))));
    e.drawn[static_cast<size_t>(e.row - e.top)] = measure(l).columns;
    e.count = text_count();
}

// ---- word keys ----

bool blank_like(int c, bool deleting_key) { return (c >= 1 && c <= 9) || (c >= 11 && c <= 32) || (c == 10 && !deleting_key); }
bool space(int c) { return c == 0 || c == 9 || c == 10 || c == 32; }

int byte_at_cursor() {
    const std::string& l = e.lines[static_cast<size_t>(e.line)];
    return e.offset < static_cast<int>(l.size()) ? static_cast<unsigned char>(l[static_cast<size_t>(e.offset)]) : 0;
}
int byte_before_cursor() {
    return e.offset > 0 ? static_cast<unsigned char>(e.lines[static_cast<size_t>(e.line)][static_cast<size_t>(e.offset - 1)]) : 0;
}

// One step right (moving, or deleting at the cursor); false when nothing changed.
bool step_right(bool del) {
    if (del) {
        const int32_t before = e.count;
        const size_t lines = e.lines.size();
        delete_here();
        return e.count != before || e.lines.size() != lines;
    }
    const int line = e.line, offset = e.offset;
    move_right();
    return e.line != line || e.offset != offset;
}

void word_right(bool del) {
    if (blank_like(byte_at_cursor(), del)) {
        while (blank_like(byte_at_cursor(), del) && step_right(del)) {}
        return;
    }
    while (!space(byte_at_cursor()) && step_right(del)) {}
    while (blank_like(byte_at_cursor(), del) && step_right(del)) {}
}

bool step_left(bool del) {
    const int line = e.line, offset = e.offset;
    if (del) delete_left();
    else move_left();
    return e.line != line || e.offset != offset;
}

void word_left(bool del) {
    if (e.offset == 0 && e.line > 0) {
        if (del && end_of(e.lines[static_cast<size_t>(e.line - 1)]) == 10) return;
        step_left(del);
    }
    if (e.offset > 0) {
        if (blank_like(byte_before_cursor(), del))
            while (e.offset > 0 && blank_like(byte_before_cursor(), del) && step_left(del)) {}
        while (e.offset > 0 && !space(byte_before_cursor()) && step_left(del)) {}
    }
}

void delete_word() {
    word_right(true);
    while (e.offset > 0 && !space(byte_before_cursor()) && step_left(true)) {}
}

void return_text(char* text, int32_t capacity, int32_t entries[WPEDIT_ENTRIES]) {
    entries[WP_RETURNED] = 1;
    std::fill(text, text + capacity, '\0');
    int32_t total = 0;
    for (const std::string& l : e.lines) {
        const int32_t before = total;
        total += static_cast<int32_t>(l.size());
        if (total > capacity) break;
        std::copy(l.begin(), l.end(), text + before);
    }
    entries[WP_LENGTH] = total;
}

bool deleting(int k) { return k == 127 || k == 388 || k == 392 || k == 500 || k == 501; }

void write_status() {
    if (!e.has_status) return;
    e.io->go_to(e.status_row, e.status_column);
    e.io->put_string(std::string(static_cast<size_t>(std::max(0, 80 - e.status_column)), ' '));
    e.io->flush();
    e.io->go_to(e.status_row, e.status_column);
    e.io->put_string(g_insert ? "Insert  " : "Typeover");
}

void key_loop(char* text, int32_t capacity, int32_t entries[WPEDIT_ENTRIES]) {
    for (;;) {
        write_status();
        e.io->go_to(e.row, e.column);
        int key = e.io->read_key();
        // The deferred re-wrap: typing and deleting re-wrap once the user turns to something else.
        if (e.previous >= 0 && key != e.previous && key != 10 && !deleting(key)) {
            const bool key_printable = (key >= 32 && key <= 254);
            const bool prev_typing = (e.previous >= 32 && e.previous <= 254) || e.previous == 9 || deleting(e.previous);
            if ((key_printable && e.previous == 9) || (!key_printable && key != 9 && prev_typing)) {
                const int upto = rewrap(e.line, false);
                if (upto > e.line || e.ended) draw_range(e.line, upto, e.row);
            }
        }
        if (e.ended) return;
        if (e.io->exit_key != 0 ? (key & 0xff) == e.io->exit_key : key == 0) {
            entries[WP_RETURNED] = 2;
            return;
        }
        if ((key >= 32 && key <= 254 && key != 127) || key == 9) {
            if ((e.max_length && e.count >= e.max_length) || static_cast<int>(e.lines.size()) - 1 >= kMaxLineIndex) bell();
            else type_char(key);
        } else {
            if (e.previous == 308 && key == 127) key = 500;
            if (e.previous == 308 && key == 392) key = 501;
            switch (key) {
            case 10:
                if (e.rows == 1) {
                    return_text(text, capacity, entries);
                    entries[WP_ENDING] = 10;
                    return;
                }
                if ((e.max_length && e.count >= e.max_length) || static_cast<int>(e.lines.size()) - 1 > kMaxLineIndex - 2) bell();
                else new_line();
                break;
            case 23:
                if (e.previous == 308) e.before == 308 ? start_of_text() : top_of_window();
                else if (e.line > 0) place_by_memory(e.line - 1, e.row - 1, up_down_run(key));
                break;
            case 26:
                if (e.previous == 308) e.before == 308 ? end_of_text() : bottom_of_window();
                else if (!is_last(e.line)) place_by_memory(e.line + 1, e.row + 1, up_down_run(key));
                break;
            case 24: e.previous == 308 ? end_of_line() : move_right(); break;
            case 25: e.previous == 308 ? start_of_line() : move_left(); break;
            case 11: delete_to_end_of_line(); break;
            case 12: delete_to_end_of_text(); break;
            case 324: word_right(false); break;
            case 325: word_left(false); break;
            case 388: delete_word(); break;
            case 500: word_left(true); break;
            case 501: word_right(true); break;
            case 393: case 407: top_of_window(); break;
            case 395: case 423: bottom_of_window(); break;
            case 127: delete_left(); break;
            case 392: delete_here(); break;
            case 344: g_insert = !g_insert; break;
            case 413:
                entries[WP_RETURNED] = 2;
                entries[WP_ENDING] = 241;
                return;
            case 419:
                return_text(text, capacity, entries);
                entries[WP_ENDING] = 247;
                return;
            default: break;
            }
        }
        if (e.ended) return;
        if (e.row > e.bottom) {
            ++e.first;
            ++e.last;
            redraw_window();
            e.row = e.bottom;
        } else if (e.row < e.top) {
            --e.first;
            --e.last;
            redraw_window();
            e.row = e.top;
        }
        e.before = e.previous;
        e.previous = key;
    }
}

int terminal_read_key() { return ux_read_key(); }
void terminal_put_char(int c) { uUNIX_put_char(c); }
void terminal_put_string(const std::string& s) {
    for (unsigned char c : s) uUNIX_put_char(c);
}
void terminal_goto(int row, int column) { scr_goto(row + 1, column + 1); }
void terminal_flush() { uNT_flush_terminal(); }

}  // namespace

void wpedit_decode(const uint8_t* block, int32_t entries[WPEDIT_ENTRIES]) {
    for (int i = 0; i < WPEDIT_ENTRIES; ++i) entries[i] = load_be32s(block + 4 * i);
}

void wpedit_encode(const int32_t entries[WPEDIT_ENTRIES], uint8_t* block) {
    for (int i = 0; i < WPEDIT_ENTRIES; ++i) store_be32(block + 4 * i, static_cast<uint32_t>(entries[i]));
}

WpeditIo wpedit_terminal_io() {
    int length = 0;
    const unsigned char* v = tdf_entry_bytes(TDF_WPEXITKEY, &length);
    return WpeditIo{terminal_read_key, terminal_put_char, terminal_put_string, terminal_goto, terminal_flush,
                    v && length == 1 ? v[0] : 0};
}

int wpedit_run(int32_t entries[WPEDIT_ENTRIES], char* text, int32_t capacity, const WpeditIo& io) {
    if (entries[WP_RIGHT] > 79) entries[WP_RIGHT] = 79;
    for (int i = 0; i < WPEDIT_ENTRIES; ++i)
        if (entries[i] < 0) return WPEDIT_BAD_BLOCK;
    if (entries[WP_LEFT] >= entries[WP_RIGHT] || entries[WP_TOP] > entries[WP_BOTTOM] || entries[WP_BOTTOM] > 24)
        return WPEDIT_BAD_BLOCK;
    e = EditorState{};
    e.io = &io;
    e.left = entries[WP_LEFT];
    e.right = entries[WP_RIGHT];
    e.top = entries[WP_TOP];
    e.bottom = entries[WP_BOTTOM];
    e.width = e.right - e.left + 1;
    e.rows = e.bottom - e.top + 1;
    const int32_t status = entries[WP_STATUS];
    e.has_status = status != 0;
    e.status_column = std::max(0, status / 100 - 1);
    e.status_row = std::max(0, status % 100 - 1);
    e.tab = entries[WP_TAB] >= e.width ? 0 : entries[WP_TAB];
    e.max_length = capacity > 0 ? capacity : kNoCapacityLimit;
    e.row = e.top;
    e.column = e.left;
    e.first = 0;
    e.last = e.rows - 1;
    entries[WP_RETURNED] = 2;
    entries[WP_LENGTH] = capacity;
    entries[WP_ENDING] = io.exit_key;
    for (int r = e.top; r <= e.bottom; ++r) blank_row(r, e.left);
    load(text, capacity);
    if (!e.result) {
        place_cursor(entries[WP_START]);
        redraw_window();
        if (!(entries[WP_FLAGS] & 0x80)) key_loop(text, capacity, entries);
    }
    const int result = e.result;
    e.lines.clear();
    if (e.has_status) {
        io.go_to(e.status_row, e.status_column);
        io.put_string(std::string(static_cast<size_t>(std::max(0, e.right - e.status_column + 1)), ' '));
    }
    if (result) entries[WP_RETURNED] = 2;
    return result;
}

bool wpedit_insert_mode() { return g_insert; }
void wpedit_set_insert_mode(bool on) { g_insert = on; }
