// Screen manager: owns ScreenManagerState (output buffer, capabilities, cursor
// template, attribute pieces and sequences, pages and the base screen's image).
// Offers buffered output with flush, cursor addressing and motion choosing the
// cheapest sequence, attributes, character output, new line, scrolling, erasing
// and page selection. Calls the flush callback it is given (uNT_write).
#include "sm.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pxbase.h"
#include "term.h"
#include "ugenv_ov.h"
#include "ukbd.h"
#include "wyse.h"
#include "procstate.h"
#include "service_hooks.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes make(const void* s, int n) {
    if (!s || n <= 0) return {};
    auto* p = static_cast<const unsigned char*>(s);
    return Bytes(p, p + n);
}

struct Piece {
    Bytes start, end;
    int bit = 0;
};

struct Page {
    int rows = 0, cols = 0;
    Bytes select;
};

// One virtual screen: the base screen (index 0) or the screen of a named
// window's slot. While a screen is current its arrays and geometry are the
// screen manager's own fields; the record keeps them while it is not.
struct VirtualScreen {
    Bytes chars, attrs;      // empty until first used
    int origin = 0, rows = 0, cols = 0, top = 0, bottom = -1;
    int lrow = 0, lcol = 0;
    int link = -1;           // the screen current before this one was activated
};

constexpr int kScreens = 121;

}  // namespace

struct ScreenManagerState {
    // Output buffer.
    Bytes buf;
    int used = 0;
    int capacity = 0;
    SmFlushCallback callback = nullptr;
    int total = 0, written = 0, last = 0, retries = 0;
    // Cursor and geometry.
    int lrow = 0, lcol = 0, prow = 0, pcol = 0;
    bool force_abs = false;
    int rows = 0, cols = 0, top = 0, bottom = -1;
    int roll_mode = 1;
    int autowrap_mode = 1;
    int wrap_before_write = 0;
    int cur_attr = -1;
    int cursor_visible = 1;
    int flags = 3;
    int repaint = 0, raw = 0, no_addr = 0;
    bool template_set = false;
    int kind = 0;
    int marker = 0;
    // Capabilities.
    Bytes cuf, cub, cuu, cud, bol, ed, el, ereos, gron, groff, roll_off, roll_on, scroll_up,
        scroll_down, sr_format, init, term, cur_on, cur_off, bell, avoid, cook_on, cook_off, wysebox;
    int sr_offset = 1;
    unsigned char box[12];
    bool graphics_via = false;
    Piece pieces[4];
    Bytes attr_seq[16];
    bool attr_seq_set[16] = {};
    // Cursor template.
    Bytes prefix, infix, suffix;
    bool ascii = false, col_first = false;
    int row_off = 1, col_off = 1;
    // Pages and image.
    Page pages[5];
    int page_index = -1;
    Bytes chars, attrs;
    int alloc = 0, size = 0, origin = 0;
    int alloc_rows = 0, alloc_cols = 0;   // the largest page: every screen fits in rows x columns
    Bytes saved_chars, saved_attrs;
    int saved_rows = 0, saved_cols = 0;
    bool have_saved = false;
    // Virtual screens.
    VirtualScreen screens[kScreens];
    int current = 0;
    int saved_screen = -1;                 // the screen the windows-off switch left
    int base_roll = 1, base_autowrap = 1;  // the base screen's modes while another is current
    WyseScreenState* wyse = nullptr;

    ScreenManagerState() { std::memcpy(box, "++++--|+++++", 12); }
};

namespace {

ScreenManagerState g;

[[noreturn]] void memory_failure() {
    std::fputs("\nSM memory failure\n", stdout);
    std::fflush(stdout);
    std::exit(1);
}

bool g_in_flush = false;
SmNoteObserver g_note_observer = nullptr;   // the window layer, told of text written past

int flush_step(const unsigned char* b, int n) {
    if (!g.callback || n <= 0) return n;
    bool outer = !g_in_flush;
    g_in_flush = true;
    int r = g.callback(b, n);
    if (outer) g_in_flush = false;
    if (g.wyse && r > 0) wyse_feed(g.wyse, b, r);
    return r;
}

void reset_buffer() {
    g.used = 0;
    g.total = g.written = g.last = 0;
}

void append(const unsigned char* b, int n) {
    if (n <= 0) return;
    if (g.capacity <= 0) {
        flush_step(b, n);
        return;
    }
    if (g.capacity - g.used < n) {
        flush_step(g.buf.data(), g.used);
        g.used = 0;
    }
    if (n > g.capacity) {
        // Longer than the whole buffer: send it in pieces, in order.
        while (n > 0) {
            int k = n > g.capacity ? g.capacity : n;
            flush_step(b, k);
            b += k;
            n -= k;
        }
        return;
    }
    std::memcpy(g.buf.data() + g.used, b, static_cast<size_t>(n));
    g.used += n;
}

void append(const Bytes& s) { append(s.data(), static_cast<int>(s.size())); }

void append_char(unsigned char c) {
    if (g.capacity <= 0) {
        flush_step(&c, 1);
        return;
    }
    if (g.used == g.capacity) {
        int r = flush_step(g.buf.data(), g.used);
        if (r >= 0 && r != g.used) flush_step(g.buf.data() + r, g.used - r);
        g.used = 0;
    }
    g.buf[static_cast<size_t>(g.used++)] = c;
}

// Image cell index of (row, column) of the current geometry.
int cell(int row, int column) {
    if (g.size <= 0) return -1;
    if (row < 0 || row >= g.rows || column < 0 || column >= g.cols) return -1;
    return (g.origin + row * g.cols) % g.size + column;
}

unsigned char blank_attr() { return g.marker ? SM_ATTR_MARKER : 0; }

void blank_row(int row) {
    int c0 = cell(row, 0);
    if (c0 < 0) return;
    std::memset(&g.chars[static_cast<size_t>(c0)], ' ', static_cast<size_t>(g.cols));
    std::memset(&g.attrs[static_cast<size_t>(c0)], blank_attr(), static_cast<size_t>(g.cols));
}

void copy_row(int to, int from) {
    int a = cell(to, 0), b = cell(from, 0);
    if (a < 0 || b < 0) return;
    std::memmove(&g.chars[static_cast<size_t>(a)], &g.chars[static_cast<size_t>(b)], static_cast<size_t>(g.cols));
    std::memmove(&g.attrs[static_cast<size_t>(a)], &g.attrs[static_cast<size_t>(b)], static_cast<size_t>(g.cols));
}

int digit_count(int v) { return v <= 0 ? 0 : v < 10 ? 1 : v < 100 ? 2 : 3; }

void append_digits(Bytes& out, int v) {
    if (v > 999) v = 999;
    int n = digit_count(v);
    char d[3];
    for (int i = n - 1; i >= 0; --i) {
        d[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    out.insert(out.end(), d, d + n);
}

bool in_list(const Bytes& list, int b) {
    for (unsigned char c : list)
        if (c == b) return true;
    return false;
}

// Absolute addressing to (row, column).
void address(int row, int column) {
    int sent_row = (g.kind == 6) ? row : row - g.top;
    g.lrow = g.prow = row;
    g.lcol = g.pcol = column;
    if (g.no_addr || !g.template_set) return;
    int r = sent_row + g.row_off;
    int c = column + g.col_off;
    Bytes out;
    if (!g.ascii) {
        bool rc = false, cc = false;
        if (!g.avoid.empty()) {
            if (in_list(g.avoid, r & 0xff)) {
                --r;
                rc = true;
            }
            if (in_list(g.avoid, c & 0xff)) {
                --c;
                cc = true;
            }
        }
        if (rc || cc) append(g.cook_on);
        Bytes inf = g.infix;
        if (g.kind == 5) {
            int raise = column / 32;
            c = g.col_off + (column % 32);
            if (!inf.empty()) inf.back() = static_cast<unsigned char>(inf.back() + raise);
        }
        out = g.prefix;
        out.push_back(static_cast<unsigned char>(g.col_first ? c : r));
        out.insert(out.end(), inf.begin(), inf.end());
        out.push_back(static_cast<unsigned char>(g.col_first ? r : c));
        out.insert(out.end(), g.suffix.begin(), g.suffix.end());
        append(out);
        if (cc) append(g.cuf);
        if (rc) append(g.cud);
        if (rc || cc) append(g.cook_off);
        return;
    }
    out = g.prefix;
    append_digits(out, g.col_first ? c : r);
    out.insert(out.end(), g.infix.begin(), g.infix.end());
    append_digits(out, g.col_first ? r : c);
    out.insert(out.end(), g.suffix.begin(), g.suffix.end());
    append(out);
}

// Rewrites n characters from the image to move the cursor right on its row.
bool rewrite_forward(int n) {
    if (n <= 0) return true;
    if (g.size <= 0 || n > g.capacity || g.cur_attr < 0 || g.prow < 0 || g.pcol < 0) return false;
    if (g.pcol + n > g.cols) return false;
    for (int i = 0; i < n; ++i) {
        int k = cell(g.prow, g.pcol + i);
        if (k < 0) return false;
        int a = g.attrs[static_cast<size_t>(k)];
        if ((a & SM_ATTR_GRAPHICS) || (a & ~SM_ATTR_MARKER) != (g.cur_attr & ~SM_ATTR_MARKER)) return false;
    }
    int k = cell(g.prow, g.pcol);
    append(&g.chars[static_cast<size_t>(k)], n);
    g.pcol += n;
    return true;
}

bool newline_route(int row, int column) {
    if (g.prow < 0 || g.pcol < 0) return false;
    if (column < g.pcol && !g.bol.empty()) {
        if (row < g.prow) return false;
        append(g.bol);
        g.pcol = 0;
    }
    if (row < g.prow || (row == g.prow && column < g.pcol)) return false;
    while (g.prow < row) {
        append(reinterpret_cast<const unsigned char*>("\r\n"), 2);
        ++g.prow;
        g.pcol = 0;
    }
    return rewrite_forward(column - g.pcol);
}

void send_attr_sequence(int from, int to) {
    for (const Piece& p : g.pieces)
        if ((from & p.bit) && !(to & p.bit)) append(p.end);
    for (const Piece& p : g.pieces)
        if (!(from & p.bit) && (to & p.bit)) append(p.start);
}

// Writes one cell directly (the plain character path).
int put_cell_direct(int row, int column, int c, int attribute) {
    if (row < 0) row = 0;
    if (column < 0) column = 0;
    if (row >= g.rows) row = g.rows > 0 ? g.rows - 1 : 0;
    if (column > g.cols) column = g.cols;
    if (g.marker) attribute |= SM_ATTR_MARKER;
    if (!(g.flags & 0x02)) g.repaint = 1;
    int k = cell(row, column);
    if (!g.raw && !g.repaint && k >= 0 && g.chars[static_cast<size_t>(k)] == static_cast<unsigned char>(c) &&
        (g.attrs[static_cast<size_t>(k)] & ~SM_ATTR_MARKER) == (attribute & ~SM_ATTR_MARKER)) {
        if (attribute & SM_ATTR_MARKER) g.attrs[static_cast<size_t>(k)] = static_cast<unsigned char>(attribute);
        g.lrow = row;
        g.lcol = column + 1;
        return 0;
    }
    unsigned char byte = static_cast<unsigned char>(c);
    if (!g.raw) {
        if (g.prow != row || g.pcol != column) sm_move(row, column);
        int want = attribute & ~SM_ATTR_MARKER;
        if (want != g.cur_attr) sm_set_attr(want);
        if ((want & SM_ATTR_GRAPHICS) && c >= 0 && c < 12) byte = g.box[c];
    }
    append_char(byte);
    if (g.raw) return 1;
    // Where the byte lands, and where the terminal's cursor is after it.
    int wr = g.prow, wc = g.pcol;
    int after_r, after_c;
    int bottom = g.bottom >= 0 ? g.bottom : g.rows - 1;
    if (g.autowrap_mode == 0 && g.pcol >= g.cols) {
        wc = g.cols - 1;
        after_r = wr;
        after_c = g.cols;
    } else if (g.autowrap_mode == 2 && g.pcol == g.cols - 1) {
        after_c = 0;
        after_r = wr;
        if (wr == bottom) sm_scroll_up(0);
        else after_r = wr + 1;
    } else if (g.pcol >= g.cols) {
        wc = 0;
        if (wr == bottom) sm_scroll_up(0);
        else ++wr;
        after_r = wr;
        after_c = 1;
    } else {
        after_r = wr;
        after_c = wc + 1;
    }
    int kk = cell(wr, wc);
    if (kk >= 0) {
        g.chars[static_cast<size_t>(kk)] = static_cast<unsigned char>(c);
        g.attrs[static_cast<size_t>(kk)] = static_cast<unsigned char>(attribute);
    }
    g.prow = g.lrow = after_r;
    g.pcol = g.lcol = after_c;
    if (term_is_gui_session() && g.autowrap_mode == 1 && g.roll_mode != 0 && g.current == 0 && g.pcol >= g.cols)
        sm_newline();
    return 1;
}

// Writes one cell through the image (the image-tracking path).
int put_cell_tracking(int row, int column, int c, int attribute) {
    g.lrow = row;
    g.lcol = column;
    if (g.marker) attribute |= SM_ATTR_MARKER;
    if (!(g.flags & 0x02)) g.repaint = 1;
    if (g.lcol >= g.cols) {
        ++g.lrow;
        g.lcol = 0;
    }
    if (g.pcol >= g.cols) {
        ++g.prow;
        g.pcol = 0;
    }
    if (g.raw) {
        append_char(static_cast<unsigned char>(c));
        return 1;
    }
    if (g.lrow >= g.rows) {
        sm_scroll_up(g.prow < g.rows - 1 ? 1 : 0);
        g.lrow = g.prow = g.rows - 1;
        g.lcol = g.pcol = 0;
    }
    int k = cell(g.lrow, g.lcol);
    bool send = g.repaint || k < 0 || g.chars[static_cast<size_t>(k)] != static_cast<unsigned char>(c) ||
                (g.attrs[static_cast<size_t>(k)] & ~SM_ATTR_MARKER) != (attribute & ~SM_ATTR_MARKER);
    if (send) {
        if (g.prow != g.lrow || g.pcol != g.lcol) sm_move(g.lrow, g.lcol);
        int want = attribute & ~SM_ATTR_MARKER;
        if (want != g.cur_attr) sm_set_attr(want);
        unsigned char byte = static_cast<unsigned char>(c);
        if ((want & SM_ATTR_GRAPHICS) && c >= 0 && c < 12) byte = g.box[c];
        append_char(byte);
    }
    if (k >= 0) {
        g.chars[static_cast<size_t>(k)] = static_cast<unsigned char>(c);
        g.attrs[static_cast<size_t>(k)] = static_cast<unsigned char>(attribute);
    }
    ++g.lcol;
    if (send) ++g.pcol;
    if (g.autowrap_mode == 2) {
        if (send && g.pcol >= g.cols) {
            ++g.prow;
            g.pcol = 0;
        }
        if (g.lcol >= g.cols) {
            ++g.lrow;
            g.lcol = 0;
            if (g.lrow >= g.rows) {
                if (g.roll_mode == 1) sm_scroll_up(g.prow < g.rows - 1 ? 1 : 0);
                if (g.roll_mode == 0) g.lrow = g.prow = 0;
                else g.lrow = g.prow = g.rows - 1;
                g.lcol = g.pcol = 0;
            }
        }
    } else if (g.autowrap_mode == 0 && g.lcol >= g.cols) {
        g.lcol = g.cols - 1;
        if (send) g.pcol = g.cols - 1;
    }
    return send ? 1 : 0;
}

}  // namespace

int sm_init(int capacity, SmFlushCallback flush) {
    g.chars.clear();
    g.attrs.clear();
    g.alloc = g.size = g.origin = 0;
    if (capacity < 0) capacity = 0;
    try {
        g.buf.assign(static_cast<size_t>(capacity), 0);
    } catch (...) {
        memory_failure();
    }
    for (int i = 0; i < 16; ++i) {
        g.attr_seq[i].clear();
        g.attr_seq_set[i] = false;
    }
    g.capacity = capacity;
    reset_buffer();
    g.retries = 0;
    g.callback = flush;
    std::memcpy(g.box, "++++--|+++++", 12);
    g.graphics_via = false;
    for (Piece& p : g.pieces) p = Piece{};
    if (uGENV_ov_yes("BBWYSESAVE")) {
        px::sleep(1);
        wyse_free(g.wyse);
        g.wyse = wyse_new();
        if (!g.wyse) memory_failure();
        wyse_set_size(g.wyse, 80, 24);
    }
    return 0;
}

void sm_shutdown() {
    g.buf.clear();
    g.buf.shrink_to_fit();
    g.capacity = 0;
    reset_buffer();
    g.chars.clear();
    g.attrs.clear();
    g.alloc = g.size = 0;
    for (Page& p : g.pages) p = Page{};
    g.page_index = -1;
    for (Bytes* b : {&g.cuf, &g.cub, &g.cuu, &g.cud, &g.bol, &g.ed, &g.el, &g.ereos, &g.gron, &g.groff,
                     &g.roll_off, &g.roll_on, &g.scroll_up, &g.scroll_down, &g.sr_format, &g.init, &g.term,
                     &g.cur_on, &g.cur_off, &g.bell, &g.avoid, &g.cook_on, &g.cook_off, &g.wysebox,
                     &g.prefix, &g.infix, &g.suffix})
        b->clear();
    for (int i = 0; i < 16; ++i) {
        g.attr_seq[i].clear();
        g.attr_seq_set[i] = false;
    }
    g.saved_chars.clear();
    g.saved_attrs.clear();
    g.have_saved = false;
    g.template_set = false;
    g.callback = nullptr;
    for (VirtualScreen& v : g.screens) v = VirtualScreen{};
    g.current = 0;
    g.saved_screen = -1;
    wyse_free(g.wyse);
    g.wyse = nullptr;
}

#define SM_SETTER(name, field) \
    void name(const void* s, int n) { g.field = make(s, n); }
SM_SETTER(sm_set_cuf, cuf)
SM_SETTER(sm_set_cub, cub)
SM_SETTER(sm_set_cuu, cuu)
SM_SETTER(sm_set_cud, cud)
SM_SETTER(sm_set_bol, bol)
SM_SETTER(sm_set_ed, ed)
SM_SETTER(sm_set_el, el)
SM_SETTER(sm_set_ereos, ereos)
SM_SETTER(sm_set_gron, gron)
SM_SETTER(sm_set_groff, groff)
SM_SETTER(sm_set_roll_off, roll_off)
SM_SETTER(sm_set_roll_on, roll_on)
SM_SETTER(sm_set_scroll_up, scroll_up)
SM_SETTER(sm_set_scroll_down, scroll_down)
SM_SETTER(sm_set_init, init)
SM_SETTER(sm_set_term, term)
SM_SETTER(sm_set_cur_on, cur_on)
SM_SETTER(sm_set_cur_off, cur_off)
SM_SETTER(sm_set_bell, bell)
SM_SETTER(sm_set_avoid, avoid)
SM_SETTER(sm_set_cook_on, cook_on)
SM_SETTER(sm_set_cook_off, cook_off)
SM_SETTER(sm_set_wysebox, wysebox)
#undef SM_SETTER

void sm_set_scroll_region_format(const void* s, int n, int offset) {
    g.sr_format = make(s, n);
    g.sr_offset = offset;
    auto starts = [&](const char* w) {
        size_t l = std::strlen(w);
        if (g.sr_format.size() < l) return false;
        for (size_t i = 0; i < l; ++i) {
            unsigned char c = g.sr_format[i];
            if (c != static_cast<unsigned char>(w[i]) && c != static_cast<unsigned char>(w[i] - 32)) return false;
        }
        return true;
    };
    if (starts("d400")) g.kind = 1;
    else if (starts("ampex")) g.kind = 2;
    else if (g.kind == 1 || g.kind == 2) g.kind = 0;   // those kinds come only from the format
}

void sm_set_box(const void* s, int n) {
    std::memcpy(g.box, "++++--|+++++", 12);
    if (s && n > 0) std::memcpy(g.box, s, static_cast<size_t>(n > 12 ? 12 : n));
    g.graphics_via = true;
}

void sm_set_attr_piece(int entry, const void* s, int n, int bit, int is_start) {
    if (entry < 0 || entry > 3) return;
    Piece& p = g.pieces[entry];
    p.bit = bit;
    (is_start ? p.start : p.end) = make(s, n);
}

void sm_set_attr_sequence(int value, const void* s, int n) {
    if (value < 0 || value > 15) return;
    g.attr_seq[value] = make(s, n);
    g.attr_seq_set[value] = n > 0;
}

void sm_set_cursor_template(const void* prefix, int prefix_len, const void* infix, int infix_len,
                            const void* suffix, int suffix_len, int ascii, int column_first,
                            int row_offset, int column_offset) {
    g.prefix = make(prefix, prefix_len);
    g.infix = make(infix, infix_len);
    g.suffix = make(suffix, suffix_len);
    g.ascii = ascii != 0;
    g.col_first = column_first != 0;
    g.row_off = row_offset;
    g.col_off = column_offset;
    g.template_set = true;
    if (g.prefix.empty() && g.infix.empty() && g.suffix.empty()) {
        g.no_addr = 1;
        g.flags &= ~0x02;
    } else {
        g.no_addr = 0;
    }
    if (g.ascii && g.prefix.size() + g.infix.size() + g.suffix.size() > 18) {
        for (Bytes* b : {&g.prefix, &g.infix, &g.suffix})
            if (b->size() > 6) b->resize(6);
    }
}

int sm_define_page(int index, int rows, int columns, const void* select, int select_len) {
    if (index < 0 || index >= 5 || rows <= 0 || columns <= 0) return -1;
    g.pages[index].rows = rows;
    g.pages[index].cols = columns;
    g.pages[index].select = make(select, select_len);
    return 0;
}

void sm_set_autowrap_mode(int mode) { g.autowrap_mode = mode & 0xff; }
int sm_get_autowrap_mode() { return g.autowrap_mode; }
void sm_set_flags(int flags) { g.flags = flags; }
int sm_get_flags() { return g.flags; }
void sm_set_kind(int kind) { g.kind = kind; }
int sm_get_kind() { return g.kind; }
void sm_set_marker_switch(int on) { g.marker = on != 0; }

int SM_FinishFlush() {
    for (;;) {
        if (g.last != -1) g.written += g.last;
        if (g.written < g.total) g.last = flush_step(g.buf.data() + g.written, g.total - g.written);
        if (g.written + g.last >= g.total || g.retries >= 10 || g.last == -1) break;
        ++g.retries;
    }
    int result = g.written;
    if (g.retries >= 10) {
        px::posix_logf("SM_FinishFlush(), written=%d in program %s at line %s\n total=%d written=%d", g.last,
                       "", "Immediate", g.total, g.written);
    }
    g.used = 0;
    reset_buffer();
    g.retries = 0;
    return result;
}

int sm_flush() {
    sm_move(g.lrow, g.lcol);
    if (g.used > 0) {
        g.total = g.used;
        g.written = 0;
        g.last = flush_step(g.buf.data(), g.used);
        if (g.last != g.used && g.last != -1) return SM_FinishFlush();
    }
    int r = g.used;
    reset_buffer();
    return r;
}

void sm_append(const void* bytes, int n) { append(static_cast<const unsigned char*>(bytes), n); }

void sm_enter_screen_mode() { append(g.init); }

void sm_leave_screen_mode() {
    sm_cursor_on();
    if (!g.groff.empty()) append(g.groff);
    append(g.term);
    sm_flush();
}

void sm_bell() {
    if (g.bell.empty()) return;
    append(g.bell);
    sm_flush();
}

void sm_cursor_on() {
    append(g.cur_on);
    g.cursor_visible = 1;
}

void sm_cursor_off() {
    append(g.cur_off);
    g.cursor_visible = 0;
}

void sm_set_cursor_visible(int on) {
    if ((on != 0) == (g.cursor_visible != 0)) return;
    if (on) sm_cursor_on();
    else sm_cursor_off();
}

int sm_cursor_visible() { return g.cursor_visible; }
int sm_has_cursor_on() { return !g.cur_on.empty(); }
int sm_has_cursor_off() { return !g.cur_off.empty(); }

void sm_set_attr(int attribute) {
    int a = attribute;
    bool cur_graphics = g.cur_attr >= 0 && (g.cur_attr & SM_ATTR_GRAPHICS);
    if (a & SM_ATTR_GRAPHICS) {
        if (g.graphics_via && !g.gron.empty() && !cur_graphics) append(g.gron);
        a &= ~SM_ATTR_GRAPHICS;
    } else if (cur_graphics) {
        append(g.groff);
    }
    int value = a & 0x0f;
    int cur = g.cur_attr < 0 ? -1 : (g.cur_attr & 0x0f);
    if (value != cur) {
        if (g.attr_seq_set[value]) append(g.attr_seq[value]);
        else send_attr_sequence(cur < 0 ? 0 : cur, value);
    }
    g.cur_attr = attribute;
}

int sm_get_attr() { return g.cur_attr; }

void sm_attr_piece(int entry, int start) {
    if (entry < 0 || entry > 3) return;
    append(start ? g.pieces[entry].start : g.pieces[entry].end);
}

void sm_put_box(int row, int column) {
    g.force_abs = true;
    sm_move(row, column);
    for (unsigned char c : Bytes(g.wysebox)) sm_put_char(c);
}

int sm_has_box() { return !g.wysebox.empty(); }

void sm_move(int row, int column) {
    if (row == -1) row = g.prow;
    if (column == -1) column = g.pcol;
    if (row < 0) row = 0;
    if (column < 0) column = 0;
    if (row > g.rows) row = g.rows;
    if (column > g.cols) column = g.cols;
    g.lrow = row;
    g.lcol = column;
    if (g.force_abs || g.prow < 0 || g.pcol < 0) {
        g.force_abs = false;
        address(row, column);
        return;
    }
    if ((g.flags & 0x04) && newline_route(row, column)) {
        g.prow = g.lrow = row;
        g.pcol = g.lcol = column;
        return;
    }
    g.lrow = row;
    g.lcol = column;
    if (g.flags & 0x01) {
        static const Bytes crlf = {'\r', '\n'};
        int dr = row - g.prow, dc = column - g.pcol;
        int bottom = g.bottom >= 0 ? g.bottom : g.rows - 1;
        bool done = dr == 0 && dc == 0;
        // The relative steps in the order of preference; each needs its string.
        auto use = [&](bool when, const Bytes& seq) {
            if (done || !when || seq.empty()) return;
            append(seq);
            done = true;
        };
        use(dr == 0 && column == 0, g.bol);
        if (!done && dr == 0 && dc >= 1 && dc <= 8 && !term_is_gui_session()) done = rewrite_forward(dc);
        use(dr == 0 && dc == 1, g.cuf);
        use(dr == 0 && dc == -1, g.cub);
        use(dc == 0 && dr == 1, g.cud);
        use(dc == 0 && dr == -1, g.cuu);
        use(dr == 1 && column == 0 && g.prow != bottom, crlf);
        if (done) {
            g.prow = g.lrow = row;
            g.pcol = g.lcol = column;
            return;
        }
    }
    address(row, column);
}

void sm_set_cursor(int row, int column) {
    if (row < 0) row = 0;
    if (column < 0) column = 0;
    if (row >= g.rows && g.rows > 0) row = g.rows - 1;
    if (column > g.cols) column = g.cols;
    g.lrow = g.prow = row;
    g.lcol = g.pcol = column;
}

void sm_get_cursor(int* row, int* column) {
    sm_flush();
    *row = g.prow;
    *column = g.pcol;
}

void sm_get_cursor_and_size(int* row, int* column, int* rows, int* columns) {
    sm_flush();
    *row = g.prow;
    *column = g.pcol;
    *rows = g.rows;
    *columns = g.cols;
}

void sm_get_size(int* rows, int* columns) {
    *rows = g.rows;
    *columns = g.cols;
}

void sm_get_logical_cursor(int* row, int* column) {
    *row = g.lrow;
    *column = g.lcol;
}

void sm_invalidate_cursor() { g.force_abs = true; }
void sm_drop_pending() {
    reset_buffer();
    // The bytes that would have taken the terminal's cursor along are gone:
    // where it stands is not known, so the next move addresses absolutely.
    g.force_abs = true;
}
void sm_carriage_return_state() { g.pcol = 0; }
WyseScreenState* sm_wyse_state() { return g.wyse; }
int sm_set_repaint() {
    int old = g.repaint;
    g.repaint = 1;
    return old;
}
void sm_clear_repaint() { g.repaint = 0; }
int sm_get_repaint() { return g.repaint; }
void sm_set_raw(int flag) { g.raw = flag != 0; }
int sm_get_raw() { return g.raw; }

void sm_put_char(int c) {
    if (g.wrap_before_write && g.lcol >= g.cols) sm_newline();
    sm_put_cell(g.lrow, g.lcol, c & 0xff, g.cur_attr < 0 ? 0 : g.cur_attr);
}

void sm_put_chars(const void* text, int n) {
    auto* p = static_cast<const unsigned char*>(text);
    for (int i = 0; i < n; ++i) sm_put_char(p[i]);
}

void sm_put_string(const char* text) {
    for (; text && *text; ++text) sm_put_char(static_cast<unsigned char>(*text));
}

int sm_put_cell(int row, int column, int c, int attribute) {
    if ((g.flags & 0x20) || g.current != 0) return put_cell_tracking(row, column, c, attribute);
    return put_cell_direct(row, column, c, attribute);
}

void sm_repaint_cell(int row, int column) {
    int k = cell(row, column);
    if (k < 0) return;
    int old = sm_set_repaint();
    sm_put_cell(row, column, g.chars[static_cast<size_t>(k)], g.attrs[static_cast<size_t>(k)]);
    if (!old) sm_clear_repaint();
}

int sm_set_autowrap(int flag) {
    g.wrap_before_write = flag;
    return g.wrap_before_write;
}
int sm_get_autowrap() { return g.wrap_before_write; }

void sm_newline() {
    static const unsigned char crlf[2] = {'\r', '\n'};
    if (g.raw) {
        append(crlf, 2);
        return;
    }
    int bottom = g.bottom >= 0 ? g.bottom : g.rows - 1;
    if (g.prow != bottom || g.no_addr) {
        append(crlf, 2);
        g.prow = g.lrow = g.prow + 1;
        g.pcol = g.lcol = 0;
        return;
    }
    if (g.roll_mode == 1) {
        sm_scroll_up(1);
        g.prow = g.lrow = bottom;
        g.pcol = g.lcol = 0;
    } else if (g.current != 0 && g.wrap_before_write) {
        sm_scroll_up(0);
        sm_repaint();
        address(bottom, 0);
    } else if (g.roll_mode == 0) {
        if (!g.roll_off.empty()) {
            append(crlf, 2);
            g.prow = g.lrow = 0;
            g.pcol = g.lcol = 0;
        } else {
            address(0, 0);
        }
    } else {
        address(bottom, 0);
    }
}

void sm_scroll_up(int with_output) {
    int bottom = g.bottom >= 0 ? g.bottom : g.rows - 1;
    if (with_output && !g.scroll_up.empty()) {
        sm_move(bottom, 0);
        append(g.scroll_up);
    }
    if (g.size <= 0) return;
    if (g.top == 0 && bottom == g.rows - 1) {
        g.origin = (g.origin + g.cols) % g.size;
        blank_row(g.rows - 1);
    } else {
        for (int r = g.top; r < bottom; ++r) copy_row(r, r + 1);
        blank_row(bottom);
    }
}

void sm_scroll_down() {
    int bottom = g.bottom >= 0 ? g.bottom : g.rows - 1;
    sm_move(g.top, 0);
    if (!g.scroll_down.empty()) {
        append(g.scroll_down);
        if (g.size <= 0) return;
        if (g.top == 0 && bottom == g.rows - 1) {
            g.origin = (g.origin - g.cols + g.size) % g.size;
            blank_row(0);
        } else {
            for (int r = bottom; r > g.top; --r) copy_row(r, r - 1);
            blank_row(g.top);
        }
        return;
    }
    if (g.size <= 0) return;
    bool was_on = g.roll_mode == 1;
    if (was_on) sm_roll_off();
    for (int r = g.rows - 1; r >= 1; --r)
        for (int c = 0; c < g.cols; ++c) {
            int k = cell(r - 1, c);
            sm_put_cell(r, c, g.chars[static_cast<size_t>(k)], g.attrs[static_cast<size_t>(k)]);
        }
    for (int c = 0; c < g.cols; ++c) sm_put_cell(0, c, ' ', 0);
    if (was_on) sm_roll_on();
}

void sm_image_insert_line() {
    if (g.size <= 0 || g.prow < 0 || g.prow >= g.rows) return;
    for (int r = g.rows - 1; r > g.prow; --r) copy_row(r, r - 1);
    blank_row(g.prow);
}

void sm_image_delete_line() {
    if (g.size <= 0 || g.prow < 0 || g.prow >= g.rows) return;
    for (int r = g.prow; r < g.rows - 1; ++r) copy_row(r, r + 1);
    blank_row(g.rows - 1);
}

int sm_roll_on() {
    g.roll_mode = g.current != 0 ? 2 : 1;
    append(g.roll_on);
    return g.roll_mode;
}

void sm_roll_off() {
    g.roll_mode = 0;
    append(g.roll_off);
}

int sm_roll_mode() { return g.roll_mode; }

int sm_set_scroll_region(int top, int bottom) {
    if (g.sr_format.empty()) return -1;
    int cur_bottom = g.bottom >= 0 ? g.bottom : g.rows - 1;
    if (top == g.top && bottom == cur_bottom) return 0;
    if (g.kind == 2) {
        unsigned char s[4] = {27, '_', static_cast<unsigned char>(top + 32), static_cast<unsigned char>(bottom + 32)};
        append(s, 4);
        g.top = top;
        g.bottom = bottom;
        return 0;
    }
    if (g.kind == 1) {
        auto nib = [](int v, Bytes& o) {
            o.push_back(static_cast<unsigned char>('0' + ((v >> 4) & 0xf)));
            o.push_back(static_cast<unsigned char>('0' + (v & 0xf)));
        };
        unsigned char page = static_cast<unsigned char>('0' + (g.page_index < 0 ? 0 : g.page_index));
        Bytes o = {0x1e, 'F', 'B'};
        if (top >= 1) {
            nib(top, o);
            o.push_back(page);
        }
        nib(bottom - top + 1, o);
        o.push_back(page);
        if (bottom != 23) {
            nib(23 - bottom, o);
            o.push_back(page);
        }
        o.insert(o.end(), {0x1e, 'P', 'F', '0', '0'});
        nib(top, o);
        append(o);
        g.top = top;
        g.bottom = bottom;
        g.prow = g.pcol = -1;
        return 0;
    }
    // The format's first two %d fields take top and bottom; "%%" is a percent
    // sign; nothing else in the text is interpreted.
    Bytes o;
    int values[2] = {top + g.sr_offset, bottom + g.sr_offset};
    int used_values = 0;
    for (size_t i = 0; i < g.sr_format.size(); ++i) {
        unsigned char c = g.sr_format[i];
        if (c == '%' && i + 1 < g.sr_format.size()) {
            unsigned char d = g.sr_format[i + 1];
            if (d == 'd' && used_values < 2) {
                char num[16];
                int n = std::snprintf(num, sizeof num, "%d", values[used_values++]);
                o.insert(o.end(), num, num + n);
                ++i;
                continue;
            }
            if (d == '%') {
                o.push_back('%');
                ++i;
                continue;
            }
        }
        o.push_back(c);
    }
    append(o);
    g.top = top;
    g.bottom = bottom;
    g.force_abs = true;
    sm_move(top, 0);
    return 0;
}

void sm_clear_screen() {
    int bottom = g.bottom >= 0 ? g.bottom : g.rows - 1;
    if (g.top != 0 || bottom != g.rows - 1) {
        if (sm_set_scroll_region(0, g.rows - 1) < 0) {
            g.top = 0;
            g.bottom = g.rows - 1;
        }
    }
    address(0, 0);
    sm_set_attr(0);
    append(g.ed);
    sm_image_clear();
    address(0, 0);
    sm_set_attr(0);
}

void sm_erase_eol() {
    append(g.el);
    if (g.prow < 0 || g.prow >= g.rows) return;
    for (int c = g.pcol < 0 ? 0 : g.pcol; c < g.cols; ++c) {
        int k = cell(g.prow, c);
        g.chars[static_cast<size_t>(k)] = ' ';
        g.attrs[static_cast<size_t>(k)] = blank_attr();
    }
}

void sm_erase_eos() {
    append(g.ereos);
    if (g.prow < 0 || g.prow >= g.rows) return;
    int c0 = g.pcol < 0 ? 0 : g.pcol;
    for (int r = g.prow; r < g.rows; ++r)
        for (int c = (r == g.prow ? c0 : 0); c < g.cols; ++c) {
            int k = cell(r, c);
            g.chars[static_cast<size_t>(k)] = ' ';
            g.attrs[static_cast<size_t>(k)] = blank_attr();
        }
}

void sm_image_clear() {
    g.origin = 0;
    if (!g.chars.empty()) {
        std::memset(g.chars.data(), ' ', g.chars.size());
        std::memset(g.attrs.data(), blank_attr(), g.attrs.size());
    }
    g.prow = g.pcol = 0;
}

void sm_clear_terminal() {
    address(0, 0);
    append(g.ereos);
    address(0, 0);
    sm_flush();
}

void sm_repaint() {
    g.repaint = 1;
    address(0, 0);
    append(g.ed);
    address(0, 0);
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            int k = cell(r, c);
            if (k < 0) continue;
            if (g.chars[static_cast<size_t>(k)] != ' ' || g.attrs[static_cast<size_t>(k)] != 0)
                put_cell_tracking(r, c, g.chars[static_cast<size_t>(k)], g.attrs[static_cast<size_t>(k)]);
        }
    g.repaint = 0;
}

namespace {

// The back-panel copy stands for the image while client windows cover it.
bool back_panel_shown() {
    if (!g.have_saved || !term_is_gui_session()) return false;
    if (!uGENV_ov_yes("BBGUISTOREBACKPANEL")) return false;
    if (g.current != 0) return true;
    for (int i = 1; i < kScreens; ++i)
        if (g.screens[i].link >= 0) return true;
    return false;
}

int saved_cell(const Bytes& b, int row, int column, int outside) {
    if (row < 0 || row >= g.saved_rows || column < 0 || column >= g.saved_cols) return outside;
    return b[static_cast<size_t>(row * g.saved_cols + column)];
}

}  // namespace

int sm_char_at(int row, int column) {
    if (back_panel_shown()) return saved_cell(g.saved_chars, row, column, ' ');
    int k = cell(row, column);
    return k < 0 ? ' ' : g.chars[static_cast<size_t>(k)];
}

int sm_attr_at(int row, int column) {
    if (back_panel_shown()) return saved_cell(g.saved_attrs, row, column, 0);
    int k = cell(row, column);
    return k < 0 ? 0 : g.attrs[static_cast<size_t>(k)];
}

namespace {

// The arrays of screen i (the manager's own while i is current).
Bytes& chars_of(int i) { return i == g.current ? g.chars : g.screens[i].chars; }
Bytes& attrs_of(int i) { return i == g.current ? g.attrs : g.screens[i].attrs; }
bool has_arrays(int i) { return !chars_of(i).empty(); }

// Copies a screen's cells from its old geometry into a new one, row by row from
// the top, each row clipped or padded (characters fill, attributes 0); origin 0.
void relayout(Bytes& chars, Bytes& attrs, int origin, int old_rows, int old_cols, int rows, int cols,
              unsigned char fill) {
    const Bytes oc(chars), oa(attrs);
    const int old_size = old_rows * old_cols;
    std::memset(chars.data(), fill, chars.size());
    std::memset(attrs.data(), 0, attrs.size());
    if (old_size <= 0 || static_cast<size_t>(old_size) > oc.size()) return;
    for (int r = 0; r < rows && r < old_rows; ++r)
        for (int c = 0; c < cols && c < old_cols; ++c) {
            const size_t from = static_cast<size_t>((origin + r * old_cols) % old_size + c);
            chars[static_cast<size_t>(r * cols + c)] = oc[from];
            attrs[static_cast<size_t>(r * cols + c)] = oa[from];
        }
}

// A virtual screen's size held inside the fixed allocation.
void clamp_size(int* rows, int* cols) {
    if (*rows < 1) *rows = 1;
    if (*cols < 1) *cols = 1;
    if (*rows > g.alloc_rows) *rows = g.alloc_rows;
    if (*cols > g.alloc_cols) *cols = g.alloc_cols;
}

bool valid_screen(int index) { return index > 0 && index < kScreens; }

// Stores the current screen's geometry and arrays into its record.
void store_current() {
    VirtualScreen& v = g.screens[g.current];
    v.chars.swap(g.chars);
    v.attrs.swap(g.attrs);
    g.chars.clear();
    g.attrs.clear();
    v.origin = g.origin;
    v.rows = g.rows;
    v.cols = g.cols;
    v.top = g.top;
    v.bottom = g.bottom;
    v.lrow = g.lrow;
    v.lcol = g.lcol;
}

// Makes screen i's record the screen manager's geometry and arrays.
void load_screen(int i) {
    VirtualScreen& v = g.screens[i];
    g.chars.swap(v.chars);
    g.attrs.swap(v.attrs);
    v.chars.clear();
    v.attrs.clear();
    g.origin = v.origin;
    g.rows = v.rows;
    g.cols = v.cols;
    g.size = g.rows * g.cols;
    g.top = v.top;
    g.bottom = v.bottom;
    g.lrow = g.prow = v.lrow;
    g.lcol = g.pcol = v.lcol;
    g.current = i;
}

// Back to the base screen with its modes, for a new image.
void reset_screens() {
    if (g.current != 0) {
        g.roll_mode = g.base_roll;
        g.autowrap_mode = g.base_autowrap;
    }
    for (VirtualScreen& v : g.screens) v = VirtualScreen{};
    g.current = 0;
    g.saved_screen = -1;
}

}  // namespace

int sm_alloc_image() {
    int mr = 0, mc = 0;
    for (const Page& p : g.pages) {
        if (p.rows > mr) mr = p.rows;
        if (p.cols > mc) mc = p.cols;
    }
    if (mr <= 0 || mc <= 0) return -1;
    reset_screens();
    try {
        g.alloc = mr * mc;
        g.chars.assign(static_cast<size_t>(g.alloc), 0);
        g.attrs.assign(static_cast<size_t>(g.alloc), 0);
    } catch (...) {
        memory_failure();
    }
    g.alloc_rows = mr;
    g.alloc_cols = mc;
    g.origin = 0;
    g.screens[0].rows = g.rows;
    g.screens[0].cols = g.cols;
    g.screens[0].link = -1;
    return 0;
}

int sm_select_page(int index, int keep) {
    if (index < 0 || index > 4 || g.pages[index].rows <= 0) return -1;
    const Page& p = g.pages[index];
    if (!p.select.empty()) {
        append(p.select);
        sm_flush();
    }
    if (g.kind == 3) px::sleep(1);
    g.page_index = index;
    VirtualScreen& base = g.screens[0];
    const int old_rows = g.current == 0 ? g.rows : base.rows;
    const int old_cols = g.current == 0 ? g.cols : base.cols;
    const int old_origin = g.current == 0 ? g.origin : base.origin;
    const bool had_image = has_arrays(0);
    // A page larger than the allocation (defined after it) needs a larger one.
    const bool fits = p.rows <= g.alloc_rows && p.cols <= g.alloc_cols;
    base.rows = p.rows;
    base.cols = p.cols;
    base.top = 0;
    base.bottom = p.rows - 1;
    base.origin = 0;
    if (g.current == 0) {
        g.rows = p.rows;
        g.cols = p.cols;
        g.size = g.rows * g.cols;
        g.top = 0;
        g.bottom = g.rows - 1;
    }
    if (had_image && keep) {
        Bytes chars(chars_of(0)), attrs(attrs_of(0));
        if (!fits) {
            const int cur_rows = g.rows, cur_cols = g.cols;
            if (sm_alloc_image() < 0) return -1;
            g.rows = cur_rows;
            g.cols = cur_cols;
            g.size = g.rows * g.cols;
            chars.resize(static_cast<size_t>(g.alloc), ' ');
            attrs.resize(static_cast<size_t>(g.alloc), 0);
        }
        relayout(chars, attrs, old_origin, old_rows, old_cols, p.rows, p.cols, ' ');
        chars_of(0).swap(chars);
        attrs_of(0).swap(attrs);
        if (g.current == 0) g.origin = 0;
        return 0;
    }
    if (g.current != 0) sm_select_screen(0, 0);
    if (!had_image || !fits) {
        if (sm_alloc_image() < 0) return -1;
    }
    sm_clear_screen();
    return 0;
}

int sm_save_image() {
    if (g.chars.empty() || g.size <= 0) return -1;
    g.saved_chars.assign(static_cast<size_t>(g.size), ' ');
    g.saved_attrs.assign(static_cast<size_t>(g.size), 0);
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            int k = cell(r, c);
            g.saved_chars[static_cast<size_t>(r * g.cols + c)] = g.chars[static_cast<size_t>(k)];
            g.saved_attrs[static_cast<size_t>(r * g.cols + c)] = g.attrs[static_cast<size_t>(k)];
        }
    g.saved_rows = g.rows;
    g.saved_cols = g.cols;
    g.have_saved = true;
    return 0;
}

void sm_restore_image(int old_rows, int old_columns) {
    if (g.chars.empty()) return;
    g.origin = 0;
    std::memset(g.chars.data(), ' ', g.chars.size());
    std::memset(g.attrs.data(), 0, g.attrs.size());
    if (g.have_saved) {
        for (int r = 0; r < g.rows && r < old_rows && r < g.saved_rows; ++r)
            for (int c = 0; c < g.cols && c < old_columns && c < g.saved_cols; ++c) {
                g.chars[static_cast<size_t>(r * g.cols + c)] = g.saved_chars[static_cast<size_t>(r * g.saved_cols + c)];
                g.attrs[static_cast<size_t>(r * g.cols + c)] = g.saved_attrs[static_cast<size_t>(r * g.saved_cols + c)];
            }
    }
    sm_free_saved_image();
}

void sm_free_saved_image() {
    g.saved_chars.clear();
    g.saved_attrs.clear();
    g.have_saved = false;
}

int sm_page_index() { return g.page_index; }

// --- Virtual screens ---------------------------------------------------------------

int sm_select_screen(int index, int relink) {
    if (index < 0 || index >= kScreens) return -1;
    if (index == g.current) return 0;
    if (!has_arrays(0)) return -1;                 // no image yet
    const int previous = g.current;
    if (previous == 0) {
        g.base_roll = g.roll_mode;
        g.base_autowrap = g.autowrap_mode;
        g.roll_mode = 2;
        g.autowrap_mode = 0;
    } else if (index == 0) {
        g.roll_mode = g.base_roll;
        g.autowrap_mode = g.base_autowrap;
    }
    store_current();
    VirtualScreen& t = g.screens[index];
    if (t.chars.empty()) {
        try {
            t.chars.assign(static_cast<size_t>(g.alloc), 0);
            t.attrs.assign(static_cast<size_t>(g.alloc), 0);
        } catch (...) {
            memory_failure();
        }
        t.origin = 0;
        // The size the named window's slot announced, else the base screen's.
        if (t.rows <= 0 || t.cols <= 0) {
            t.rows = g.screens[0].rows;
            t.cols = g.screens[0].cols;
        }
        clamp_size(&t.rows, &t.cols);
        t.top = 0;
        t.bottom = t.rows - 1;
        t.lrow = t.lcol = 0;
    }
    load_screen(index);
    // Service mode: text from here on starts at the target's cursor.
    if (uMAIN_service_mode()) service_hooks().note_position(g.lrow + 1, g.lcol + 1);
    if (relink == 1) {
        for (VirtualScreen& v : g.screens)
            if (&v != &t && v.link == index) v.link = t.link;
        t.link = previous;
    }
    return g.lrow;
}

int sm_current_screen() { return g.current; }

void sm_close_screen(int index) {
    if (!valid_screen(index) || !has_arrays(index)) return;
    VirtualScreen& v = g.screens[index];
    if (index == g.current) {
        const int back = v.link >= 0 && v.link != index ? v.link : 0;
        sm_select_screen(back, 0);
        v.link = -1;
        return;
    }
    for (VirtualScreen& o : g.screens)
        if (&o != &v && o.link == index) o.link = v.link;
    v.link = -1;
}

void sm_screen_to_bottom(int index) {
    if (!valid_screen(index)) return;
    VirtualScreen& v = g.screens[index];
    // Out of its place in the order first, so that the order stays a chain.
    for (VirtualScreen& o : g.screens)
        if (&o != &v && o.link == index) o.link = v.link;
    for (int i = 1; i < kScreens; ++i)
        if (i != index && g.screens[i].link == 0) {
            g.screens[i].link = index;
            break;
        }
    v.link = 0;
}

void sm_unlink_all_screens() {
    if (g.current != 0) sm_select_screen(0, 0);
    for (int i = 1; i < kScreens; ++i) g.screens[i].link = -1;
}

void sm_clear_virtual_screen(int index) {
    if (!valid_screen(index) || !has_arrays(index)) return;
    std::memset(chars_of(index).data(), 0, chars_of(index).size());
    std::memset(attrs_of(index).data(), 0, attrs_of(index).size());
    if (index == g.current) {
        g.lrow = g.lcol = g.prow = g.pcol = 0;
        g.origin = 0;
    } else {
        g.screens[index].lrow = g.screens[index].lcol = 0;
        g.screens[index].origin = 0;
    }
}

void sm_resize_screen(int index, int rows, int columns) {
    if (!valid_screen(index)) return;
    clamp_size(&rows, &columns);
    VirtualScreen& v = g.screens[index];
    const bool current = index == g.current;
    const int old_rows = current ? g.rows : v.rows, old_cols = current ? g.cols : v.cols;
    const int origin = current ? g.origin : v.origin;
    v.rows = rows;
    v.cols = columns;
    v.top = 0;
    v.bottom = rows - 1;
    if (!has_arrays(index)) return;
    relayout(chars_of(index), attrs_of(index), origin, old_rows, old_cols, rows, columns, ' ');
    if (current) {
        g.origin = 0;
        g.rows = rows;
        g.cols = columns;
        g.size = rows * columns;
        g.top = 0;
        g.bottom = rows - 1;
        if (g.lrow >= rows) g.lrow = rows - 1;
        if (g.lcol >= columns) g.lcol = columns - 1;
        if (g.prow >= rows) g.prow = rows - 1;
        if (g.pcol >= columns) g.pcol = columns - 1;
    } else {
        v.origin = 0;
        if (v.lrow >= rows) v.lrow = rows - 1;
        if (v.lcol >= columns) v.lcol = columns - 1;
    }
}

void sm_free_screen(int index) {
    if (index < 0 || index >= kScreens) return;
    if (index == g.current) sm_select_screen(0, 0);
    if (index == 0) return;
    VirtualScreen& v = g.screens[index];
    v.chars.clear();
    v.chars.shrink_to_fit();
    v.attrs.clear();
    v.attrs.shrink_to_fit();
    v.link = -1;
}

void sm_screen_size(int index, int* rows, int* columns) {
    *rows = *columns = 0;
    if (index < 0 || index >= kScreens) return;
    if (index == g.current) {
        *rows = g.rows;
        *columns = g.cols;
        return;
    }
    *rows = g.screens[index].rows;
    *columns = g.screens[index].cols;
}

void sm_set_screen_size(int index, int rows, int columns) {
    if (!valid_screen(index) || index == g.current) return;
    if (g.alloc_rows > 0) clamp_size(&rows, &columns);
    g.screens[index].rows = rows;
    g.screens[index].cols = columns;
}

int sm_screen_link(int index) { return index >= 0 && index < kScreens ? g.screens[index].link : -1; }

void sm_windows_off() {
    if (g.saved_screen >= 0) return;
    g.saved_screen = g.current;
    sm_select_screen(0, 0);
}

void sm_windows_on() {
    if (g.saved_screen < 0) return;
    const int back = g.saved_screen;
    g.saved_screen = -1;
    sm_select_screen(back, 0);
}

// --- Back panel, markers and the small queries -----------------------------------

void sm_back_panel(int restore, int save) {
    if (!uGENV_ov_yes("BBGUISTOREBACKPANEL")) return;
    if (save) {
        sm_save_image();
        return;
    }
    if (restore && g.have_saved) sm_restore_image(g.saved_rows, g.saved_cols);
}

void sm_clear_markers() {
    for (unsigned char& a : g.attrs) a = static_cast<unsigned char>(a & ~SM_ATTR_MARKER);
}

void sm_clear_marker(int row, int column) {
    const int k = cell(row, column);
    if (k >= 0) g.attrs[static_cast<size_t>(k)] = static_cast<unsigned char>(g.attrs[static_cast<size_t>(k)] & ~SM_ATTR_MARKER);
}

void sm_identity_colour_map(unsigned char* out) {
    for (int i = 0; i < 16; ++i) out[i] = static_cast<unsigned char>(i);
}

int sm_can_scroll_region(int, int, int, int, int, int) { return 1; }

bool sm_has_pending_output() { return g.used > 0 && !g_in_flush; }

void sm_note_output(const void* bytes, int n) {
    if (g_in_flush || g.raw || g.size <= 0 || g.prow < 0 || g.pcol < 0) return;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    const int bottom = g.bottom >= 0 ? g.bottom : g.rows - 1;
    auto down = [&] {
        if (g.prow == bottom) sm_scroll_up(0);
        else if (g.prow < g.rows - 1) ++g.prow;
    };
    for (int i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b == '\r') {
            g.pcol = 0;
        } else if (b == '\n') {
            down();
        } else if (b == 8) {
            if (g.pcol > 0) --g.pcol;
        } else if (b == 7) {
        } else if (b == '\t') {
            g.pcol = (g.pcol / 8 + 1) * 8 < g.cols ? (g.pcol / 8 + 1) * 8 : g.cols - 1;
        } else if (b >= 32 && b != 127) {
            if (g.pcol >= g.cols) {
                g.pcol = 0;
                down();
            }
            const int k = cell(g.prow, g.pcol);
            if (k >= 0) {
                g.chars[static_cast<size_t>(k)] = b;
                g.attrs[static_cast<size_t>(k)] =
                    static_cast<unsigned char>(g.cur_attr < 0 ? 0 : g.cur_attr & ~SM_ATTR_GRAPHICS);
            }
            ++g.pcol;
        } else {
            // A sequence of the terminal's own: where it leaves the cursor is not
            // known here, so the next move addresses it.
            g.force_abs = true;
            break;
        }
    }
    g.lrow = g.prow;
    g.lcol = g.pcol;
    if (g_note_observer) g_note_observer(p, n);
}

void sm_set_note_observer(SmNoteObserver observer) { g_note_observer = observer; }

void sm_image_set(int row, int column, int c, int attribute) {
    const int k = cell(row, column);
    if (k < 0) return;
    if (g.marker) attribute |= SM_ATTR_MARKER;
    g.chars[static_cast<size_t>(k)] = static_cast<unsigned char>(c);
    g.attrs[static_cast<size_t>(k)] = static_cast<unsigned char>(attribute);
}

void sm_get_box(unsigned char out[12]) { std::memcpy(out, g.box, 12); }

int ux_read_key() {
    int k = uKBD_read_key();
    switch (k) {
    case 8: return 308;
    case 21: return 0;
    case 30: break;
    default: return k;
    }
    static const int second_keys[][2] = {{24, 324}, {25, 325}, {44, 344}, {88, 388}, {92, 392},
                                         {93, 393}, {95, 395}, {107, 395}, {113, 413}, {114, 414},
                                         {119, 419}, {123, 393}};
    int s = uKBD_read_key();
    for (const auto& p : second_keys)
        if (p[0] == s) return p[1];
    return s;
}

int ux_message_box(const char* text, const char* caption, int) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return 1;
}

void sm_finish() {
    sm_cursor_on();
    sm_flush();
}

void sm_release() {}

