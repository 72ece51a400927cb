// Wyse screen model: owns WyseScreenState records (grid, cursor, modes, escape
// parser) and the optional trace file. Offers wyse_new, wyse_set_size,
// wyse_feed, wyse_repaint and wyse_free. Calls the terminal output layer (is
// raw mode held) and the C library.
#include "wyse.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platfile.h"
#include "term_screen.h"

namespace {

constexpr unsigned char ESC = 27;

// Numbers of the consistency checks reported as "Wyse Assert at line %d".
enum : int { ASSERT_NO_STATE = 1, ASSERT_CURSOR = 2, ASSERT_SIZE = 3 };

void trace(WyseScreenState* s, const char* format, ...) {
    if (!s || !(s->trace_flags & 1) || !s->trace_path[0]) return;
    char text[512];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n <= 0) return;
    // Appended and closed per entry; never through a link, never into a file of
    // another user, never waiting on a FIFO put under the name (in /tmp by
    // default); a name another account holds moves the trace to a file of its own.
    std::string used;
    const int fd = plat::open_own_report_shared(s->trace_path, used);
    if (fd < 0) return;
    if (used.size() < sizeof s->trace_path) std::snprintf(s->trace_path, sizeof s->trace_path, "%s", used.c_str());
    const size_t len = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    const ssize_t w = ::write(fd, text, len);
    (void)w;
    ::close(fd);
}

unsigned char* cell(WyseScreenState* s, int row, int column) {
    return &s->cells[static_cast<size_t>((row * s->columns + column) * 2)];
}

void zero_cells(WyseScreenState* s, int from, int to) {   // cell indexes [from, to)
    if (to > from) std::memset(&s->cells[static_cast<size_t>(from) * 2], 0, static_cast<size_t>(to - from) * 2);
}

void check_cursor(WyseScreenState* s) {
    if (s->row < 0 || s->row >= s->rows || s->column < 0 || s->column >= s->columns) {
        trace(s, "Wyse Assert at line %d", ASSERT_CURSOR);
        if (s->row < 0) s->row = 0;
        if (s->row >= s->rows) s->row = s->rows - 1;
        if (s->column < 0) s->column = 0;
        if (s->column >= s->columns) s->column = s->columns - 1;
    }
}

void clear_screen(WyseScreenState* s) {
    zero_cells(s, 0, s->rows * s->columns);
    s->row = s->column = 0;
    s->protect = 0;
    s->pending_scroll = 0;
    trace(s, "[CS]");
}

void scroll(WyseScreenState* s) {
    std::memmove(cell(s, 0, 0), cell(s, 1, 0), static_cast<size_t>((s->rows - 1) * s->columns * 2));
    zero_cells(s, (s->rows - 1) * s->columns, s->rows * s->columns);
    trace(s, "[*SU*]");
}

void do_pending_scroll(WyseScreenState* s) {
    if (!s->pending_scroll) return;
    s->pending_scroll = 0;
    scroll(s);
}

void line_feed(WyseScreenState* s) {
    do_pending_scroll(s);
    s->column = 0;
    if (++s->row >= s->rows) {
        if (s->scroll_mode) {
            s->row = s->rows - 1;
            s->pending_scroll = 1;
        } else {
            s->row = 0;
        }
    }
    trace(s, "[*NL1*]");
}

void advance(WyseScreenState* s) {
    if (++s->column < s->columns) return;
    s->column = 0;
    if (++s->row >= s->rows) {
        if (s->scroll_mode) {
            s->row = s->rows - 1;
            s->pending_scroll = 1;
        } else {
            s->row = 0;
        }
    }
}

void store(WyseScreenState* s, unsigned char c, int attribute) {
    check_cursor(s);
    unsigned char* p = cell(s, s->row, s->column);
    p[0] = c;
    p[1] = static_cast<unsigned char>(attribute);
}

int protect_bit(const WyseScreenState* s) { return s->protect ? WYSE_PROTECTED : 0; }

void idle_byte(WyseScreenState* s, unsigned char b) {
    switch (b) {
    case 8:
        if (s->column > 0) {
            --s->column;
        } else {
            s->column = s->columns - 1;
            s->row = s->row > 0 ? s->row - 1 : s->rows - 1;
            s->pending_scroll = 0;
        }
        return;
    case 10:
        line_feed(s);
        return;
    case 11:
        s->pending_scroll = 0;
        s->row = s->row > 0 ? s->row - 1 : s->rows - 1;
        return;
    case 12:
        if (++s->column >= s->columns) {
            s->column = 0;
            if (++s->row >= s->rows) s->row = 0;
        }
        return;
    case 13:
        s->column = 0;
        trace(s, "[*CR1*]");
        return;
    case ESC:
        s->escape = 1;
        s->escape_buffer[0] = ESC;
        s->escape_length = 1;
        return;
    default:
        break;
    }
    // Other control bytes (the bell among them) put nothing on the screen.
    if (b < 32) {
        trace(s, "[CHAR:\\x%x]", b);
        return;
    }
    do_pending_scroll(s);
    store(s, b, (s->graphics ? WYSE_GRAPHICS : 0) + protect_bit(s));
    if (b >= 32 && b < 127) trace(s, "%c", b);
    else trace(s, "[CHAR:\\x%x]", b);
    advance(s);
}

void insert_line(WyseScreenState* s) {
    check_cursor(s);
    const int r = s->row;
    std::memmove(cell(s, r + 1 < s->rows ? r + 1 : r, 0), cell(s, r, 0),
                 static_cast<size_t>((s->rows - 1 - r) * s->columns * 2));
    zero_cells(s, r * s->columns, (r + 1) * s->columns);
}

void delete_line(WyseScreenState* s) {
    check_cursor(s);
    const int r = s->row;
    if (r + 1 < s->rows)
        std::memmove(cell(s, r, 0), cell(s, r + 1, 0), static_cast<size_t>((s->rows - 1 - r) * s->columns * 2));
    zero_cells(s, (s->rows - 1) * s->columns, s->rows * s->columns);
}

void after_escape(WyseScreenState* s, unsigned char b) {
    s->escape = 0;
    switch (b) {
    case '(': s->protect = 0; trace(s, "[*PROT:OFF*]"); return;
    case ')': s->protect = 1; trace(s, "[*PROT:ON*]"); return;
    case '+': clear_screen(s); return;
    case 'E': if (!term_raw_mode(0)) insert_line(s); return;
    case 'R': if (!term_raw_mode(0)) delete_line(s); return;
    case 'T':
        check_cursor(s);
        zero_cells(s, s->row * s->columns + s->column, (s->row + 1) * s->columns);
        trace(s, "[ERASEEOL]");
        return;
    case 'Y':
        check_cursor(s);
        zero_cells(s, s->row * s->columns + s->column, s->rows * s->columns);
        trace(s, "[ERASEEOS]");
        return;
    case 'N': s->scroll_mode = 0; return;
    case 'O': s->scroll_mode = 1; return;
    case '{':
        s->row = s->column = 0;
        s->pending_scroll = 0;
        return;
    case 'A': case 'G': case 'H': case '`': case 'a':
        s->escape = 2;
        s->escape_buffer[1] = b;
        s->escape_length = 2;
        return;
    default: {
        char text[2] = {static_cast<char>(b), 0};
        trace(s, "\nWyse unknown explicit control: %s\n", text);
        return;
    }
    }
}

// What ESC a collected so far (at most the buffer's 10 characters).
std::string collected(const WyseScreenState* s) {
    int n = s->escape_length - 2;
    if (n > static_cast<int>(sizeof s->escape_buffer) - 2) n = static_cast<int>(sizeof s->escape_buffer) - 2;
    return n > 0 ? std::string(reinterpret_cast<const char*>(s->escape_buffer + 2), static_cast<size_t>(n)) : std::string();
}

// The collected "row R column C" of ESC a (without ESC a and the final C).
void cursor_address(WyseScreenState* s) {
    const std::string text = collected(s);
    const size_t r = text.find('R');
    if (r == std::string::npos) {
        trace(s, "\n\n**** Invalid cursor string1: %sC\r\n", text.c_str());
        return;
    }
    const int row = std::atoi(text.substr(0, r).c_str());
    const int column = std::atoi(text.substr(r + 1).c_str());
    if (row < 1 || column < 1) {
        trace(s, "\n\n**** Invalid cursor string2: %s\r\n", text.c_str());
        return;
    }
    s->row = row > s->rows ? s->rows - 1 : row - 1;
    s->column = column > s->columns ? s->columns - 1 : column - 1;
    trace(s, "[*CURPOS:(%d,%d)*]", s->row, s->column);
}

void attribute_cell(WyseScreenState* s, unsigned char b) {
    do_pending_scroll(s);
    int code = 0;
    if (b >= 112) code |= 8;
    if (b & 0x04) code |= 1;
    if (b & 0x08) code |= 2;
    if (b & 0x02) code |= 4;
    store(s, WYSE_ATTRIBUTE_CELL, code | protect_bit(s));
    static const char* names[] = {"NORMAL", "REV", "US", "REV US", "BLINK", "REV BLINK", "US BLINK",
                                  "REV US BLINK", "DIM", "DIM REV", "DIM US", "DIM REV US", "DIM BLINK",
                                  "DIM REV BLINK", "DIM US BLINK", "DIM REV US BLINK"};
    trace(s, "[*ATTRIB: %s*]", names[code]);
    advance(s);
    s->graphics = 0;
}

void command_byte(WyseScreenState* s, unsigned char b) {
    const unsigned char letter = s->escape_buffer[1];
    if (s->escape == 3 && letter == 'A') {   // the second operand byte of ESC A
        s->escape = 0;
        return;
    }
    switch (letter) {
    case 'A':
        s->escape = 3;
        return;
    case 'a':
        if (b == 'C') {
            s->escape = 0;
            if (s->escape_length > static_cast<int>(sizeof s->escape_buffer))
                trace(s, "\n\n**** Invalid cursor string3: %s\r\n", collected(s).c_str());
            else
                cursor_address(s);
            return;
        }
        if ((b >= '0' && b <= '9') || b == 'R') {
            // An address longer than the buffer is read to its end and ignored.
            if (s->escape_length < static_cast<int>(sizeof s->escape_buffer)) s->escape_buffer[s->escape_length] = b;
            if (s->escape_length <= static_cast<int>(sizeof s->escape_buffer)) ++s->escape_length;
            s->escape = 3;
            return;
        }
        trace(s, "\n\n**** Invalid string: %s\r\n", collected(s).c_str());
        s->escape = 0;
        return;
    case 'G':
        s->escape = 0;
        attribute_cell(s, b);
        return;
    case 'H':
        s->escape = 0;
        do_pending_scroll(s);
        if (b == 2 || b == 3) {
            s->graphics = b == 2;
            store(s, 0, WYSE_GRAPHICS);
            return;
        }
        store(s, b, WYSE_GRAPHICS + protect_bit(s));
        advance(s);
        return;
    case '`':
        s->escape = 0;
        switch (b) {
        case '0': s->screen_flags |= WYSE_CURSOR_OFF; return;
        case '1': s->screen_flags &= ~WYSE_CURSOR_OFF; return;
        case '6': s->screen_flags = (s->screen_flags & ~WYSE_SHAPE_A) | WYSE_SHAPE_6; return;
        case 'A': s->screen_flags = (s->screen_flags & ~WYSE_SHAPE_6) | WYSE_SHAPE_A; return;
        case '7': s->screen_flags &= ~(WYSE_SHAPE_A | WYSE_SHAPE_6); return;
        default: trace(s, "\r\n**** Unknown screen action: %d\r\n", b); return;
        }
    default:
        s->escape = 0;
        return;
    }
}

// Repaint output, gathered so that the terminal gets it in few writes.
struct Painter {
    WyseWriteFunction write;
    std::string out;
    void put(const char* text) { out += text; }
    void put(unsigned char c) { out += static_cast<char>(c); }
    void esc(const char* text) {
        put(ESC);
        put(text);
    }
    void flush() {
        size_t at = 0;
        while (at < out.size()) {
            const int r = write(out.data() + at, static_cast<int>(out.size() - at));
            if (r <= 0) break;
            at += static_cast<size_t>(r);
        }
        out.clear();
    }
};

char attribute_character(int code) {
    int c = (code & 8) ? 'p' : '0';
    if (code & 1) c += 4;
    if (code & 2) c += 8;
    if (code & 4) c += 2;
    return static_cast<char>(c);
}

}  // namespace

WyseScreenState* wyse_new() {
    WyseScreenState* s = new (std::nothrow) WyseScreenState();
    if (!s) return nullptr;
    if (const char* f = std::getenv("BBWYSEFLAGS")) s->trace_flags = std::atoi(f);
    const char* dir = std::getenv("TMPDIR");
    // The default name is in the directory every account shares: with the uid in it.
    std::snprintf(s->trace_path, sizeof s->trace_path, "%s/wysedbg.%lu.txt", dir && *dir ? dir : "/tmp",
                  static_cast<unsigned long>(::geteuid()));
    if (const char* d = std::getenv("BBWYSEDBG"); d && *d) {
        std::snprintf(s->trace_path, sizeof s->trace_path, "%s", d);
        s->trace_flags |= 1;
        ::unlink(s->trace_path);
    }
    s->scroll_mode = 1;
    return s;
}

void wyse_set_size(WyseScreenState* s, int columns, int rows) {
    if (!s) return;
    if (columns > WYSE_MAX_COLUMNS || rows > WYSE_MAX_ROWS) {
        trace(s, "Wyse Assert at line %d", ASSERT_SIZE);
        if (columns > WYSE_MAX_COLUMNS) columns = WYSE_MAX_COLUMNS;
        if (rows > WYSE_MAX_ROWS) rows = WYSE_MAX_ROWS;
    }
    s->columns = columns < 1 ? 1 : columns;
    s->rows = rows < 1 ? 1 : rows;
    clear_screen(s);
}

void wyse_feed(WyseScreenState* s, const void* bytes, int n) {
    if (!s) return;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (int i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (s->escape == 0) idle_byte(s, b);
        else if (s->escape == 1) after_escape(s, b);
        else command_byte(s, b);
    }
}

void wyse_repaint(WyseScreenState* s, WyseWriteFunction write) {
    if (!s || !write) return;
    Painter p{write, {}};
    trace(s, "\n\n[**** restoring screen ****]\n");
    p.esc("+");
    p.esc("N");
    p.esc("`");
    p.put(s->screen_flags & WYSE_SHAPE_A ? "A" : s->screen_flags & WYSE_SHAPE_6 ? "6" : "7");
    p.esc("`");
    p.put(s->screen_flags & WYSE_CURSOR_OFF ? "0" : "1");
    int previous_protect = 0;
    bool in_graphics = false;
    auto protect_change = [&](int attribute) {
        const int prot = attribute & WYSE_PROTECTED;
        if (prot == previous_protect) return;
        p.esc(prot ? ")" : "(");
        trace(s, "[*PROT:%-d]", prot ? 1 : 0);
        previous_protect = prot;
    };
    char text[32];
    for (int r = 0; r < s->rows; ++r) {
        int last = -1;
        for (int c = 0; c < s->columns; ++c) {
            const unsigned char ch = cell(s, r, c)[0];
            if (ch != 0 && ch != ' ') last = c;
        }
        if (last < 0) continue;
        trace(s, "\n[NL(%-d)]", r);
        std::snprintf(text, sizeof text, "a%dR1C", r + 1);
        p.esc(text);
        for (int c = 0; c <= last; ++c) {
            const unsigned char ch = cell(s, r, c)[0];
            const int attribute = cell(s, r, c)[1];
            if (ch == WYSE_ATTRIBUTE_CELL && !(attribute & WYSE_GRAPHICS)) {
                p.esc("G");
                p.put(static_cast<unsigned char>(attribute_character(attribute & 0x0f)));
                protect_change(attribute);
                continue;
            }
            protect_change(attribute);
            if (attribute == WYSE_GRAPHICS) {
                p.esc("H");
                p.put(ch);
                in_graphics = true;
                continue;
            }
            if (in_graphics) {
                p.esc("H");
                p.put(static_cast<unsigned char>(3));
                in_graphics = false;
            }
            p.put(ch ? ch : static_cast<unsigned char>(' '));
            if (ch >= 32 && ch < 127) trace(s, "%c", ch);
            else trace(s, "[\\x%-x]", ch);
        }
    }
    std::snprintf(text, sizeof text, "a%dR%dC", s->row + 1, s->column + 1);
    trace(s, "[*Setting cursor pos:%s*]", text);
    p.esc(text);
    p.esc(s->protect ? ")" : "(");
    p.esc(s->scroll_mode ? "O" : "N");
    trace(s, "\n[**** end of screen ****]\n");
    p.flush();
}

void wyse_free(WyseScreenState* s) { delete s; }

int wyse_char_at(const WyseScreenState* s, int row, int column) {
    if (!s || row < 0 || row >= s->rows || column < 0 || column >= s->columns) return 0;
    return s->cells[static_cast<size_t>((row * s->columns + column) * 2)];
}

int wyse_attr_at(const WyseScreenState* s, int row, int column) {
    if (!s || row < 0 || row >= s->rows || column < 0 || column >= s->columns) return 0;
    return s->cells[static_cast<size_t>((row * s->columns + column) * 2 + 1)];
}
