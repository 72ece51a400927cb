// On-line help logic: section selection, directives, topics in the index area,
// the formatter and the text store; the builder's record writer is in
// unewhelp_build.cpp. Calls hproc (help file reader), the settings and the
// error raise of kelm_control.h.
#include "unewhelp.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "basic_errors.h"
#include "bytes.h"
#include "hproc.h"
#include "kelm_control.h"
#include "output_sink.h"
#include "textutil.h"
#include "uconfig.h"

namespace {

constexpr uint8_t TRACE_HELP = 0x10;
constexpr int UNIT = 512;
constexpr int MAX_UNITS = 8192;   // a size variable beyond this is taken as this

struct Help {
    // Formatter.
    int window_columns = 53;
    int width = 53;          // window columns - indentation
    int indent = 0;
    int tab = 8;
    bool wrap = true;
    std::string buffer;      // the wrapped line being filled
    std::string carry;       // a word cut at a piece boundary
    // Text store: forward byte, text, backward byte ... 0.
    std::vector<uint8_t> store;
    size_t store_end = 0;
    int lines = 0;
    // Index area: name list from the start, topic tables at the end.
    std::vector<uint8_t> area;
    size_t names_end = 0;
    int max_topics = 100;
    int topics = 0;
    HelpPlace window_place, menu_place;
};
Help h;

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string upper(std::string s) { return upper_case(std::move(s)); }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::vector<std::string> words_of(const std::string& s) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && blank(s[i])) ++i;
        size_t b = i;
        while (i < s.size() && !blank(s[i])) ++i;
        if (i > b) w.push_back(s.substr(b, i - b));
    }
    return w;
}

// A decimal number of 1 to 9 digits; false otherwise.
bool number(const std::string& s, int* out) {
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

int env_int(const char* name, int fallback) {
    const char* v = uGENV_ov_getenv(name);
    int n = 0;
    return v && number(trim(v), &n) ? n : fallback;
}

void trace(const char* text) {
    if (uCONFIG_settings().trace & TRACE_HELP) sink_write_crlf(text);
}

// ---- text store ----

void store_reset() {
    const int units = std::min(env_int("BBHTEXT", 5), MAX_UNITS) + 64;
    h.store.assign(static_cast<size_t>(units) * UNIT, 0);
    h.store_end = 0;
    h.lines = 0;
}

void store_line(const std::string& text) {
    std::string line = std::string(static_cast<size_t>(h.indent), ' ') + text;
    if (line.size() > 253) line.resize(253);
    const size_t need = line.size() + 2;
    if (h.store_end + need + 1 <= h.store.size()) {   // room for the ending 0 too
        uint8_t* p = h.store.data() + h.store_end;
        p[0] = static_cast<uint8_t>(line.size() + 2);
        std::memcpy(p + 1, line.data(), line.size());
        p[line.size() + 1] = static_cast<uint8_t>(line.size() + 1);
        h.store_end += need;
        h.store[h.store_end] = 0;
        ++h.lines;
    }
    h.buffer.clear();
}

// A full wrapped line spread to the text width.
std::string justify(const std::string& line) {
    const std::vector<std::string> w = words_of(line);
    const int words = static_cast<int>(w.size());
    int s = 0;
    for (const std::string& x : w) s += static_cast<int>(x.size());
    const int room = h.width - s;
    if (words < 2 || 3 * words < room || room < words - 1) return line;
    const int g = words - 1;
    std::string out = w[0];
    for (int i = 1; i < words; ++i) {
        out.append(static_cast<size_t>(room / g + (i - 1 < room % g ? 1 : 0)), ' ');
        out += w[static_cast<size_t>(i)];
    }
    return out;
}

void flush_buffer() {
    if (!h.buffer.empty()) store_line(h.buffer);
}

void finish_store() {
    flush_buffer();
    h.carry.clear();
}

// A line shown as it stands: tabs expanded, control characters dropped, cut to
// the text width and 180 columns.
void verbatim(const std::string& line) {
    flush_buffer();
    std::string out;
    const size_t limit = static_cast<size_t>(std::min(h.width, HPROC_PIECE));
    for (char c : line) {
        if (c == '\t') {
            do out.push_back(' ');
            while (out.size() % static_cast<size_t>(h.tab) != 0 && out.size() < limit);
        } else if (static_cast<unsigned char>(c) >= 32 && c != 127) {
            out.push_back(c);
        }
        if (out.size() >= limit) break;
    }
    if (out.size() > limit) out.resize(limit);
    store_line(out);
}

void add_word(std::string word) {
    if (static_cast<int>(word.size()) > h.width) word.resize(static_cast<size_t>(h.width));
    const size_t need = h.buffer.empty() ? word.size() : h.buffer.size() + 1 + word.size();
    if (static_cast<int>(need) <= h.width) {
        if (!h.buffer.empty()) h.buffer.push_back(' ');
        h.buffer += word;
        return;
    }
    store_line(justify(h.buffer));
    h.buffer = word;
}

void text_step(std::string line, bool after_complete, bool word_continues) {
    if (!h.carry.empty()) {
        line = h.carry + line;
        h.carry.clear();
        after_complete = false;
    }
    if (!h.wrap || line.empty() || (after_complete && line[0] == ' ') ||
        line.find('\t') != std::string::npos) {
        verbatim(line);
        return;
    }
    std::vector<std::string> w = words_of(line);
    if (word_continues && !w.empty()) {
        h.carry = w.back();
        w.pop_back();
    }
    for (std::string& x : w) add_word(std::move(x));
}

// ---- index area ----

uint8_t* topic_entry(int number) {   // 1-based, from the area's end backwards
    return h.area.data() + h.area.size() - static_cast<size_t>(number) * NEWHELP_TOPIC_BYTES;
}

void area_reset() {
    const int units = std::min(env_int("BBHMEM", 6), MAX_UNITS);
    h.area.assign(static_cast<size_t>(units) * UNIT, 0);
    h.max_topics = uCONFIG_settings().topics;
    if (h.max_topics < 0) h.max_topics = 0;
    if (static_cast<int64_t>(h.max_topics) * NEWHELP_TOPIC_BYTES >= static_cast<int64_t>(h.area.size()))
        uEXCEP_raise_error(ERR_9188_HELP_TOPIC_TABLES);
    h.names_end = 0;
    h.topics = 0;
}

size_t tables_start() { return h.area.size() - static_cast<size_t>(h.max_topics) * NEWHELP_TOPIC_BYTES; }

// The position part "@(row,column[,length[,window]])" ending line (then only a
// blank may follow); the "@"'s index or npos.
size_t position_part(const std::string& line, HelpField* field) {
    for (size_t at = line.rfind('@'); at != std::string::npos; at = at ? line.rfind('@', at - 1) : std::string::npos) {
        if (line.size() - at < 6 || line[at + 1] != '(') {
            if (at == 0) break;
            continue;
        }
        const size_t close = line.find(')', at);
        const bool ends = close != std::string::npos &&
                          (close + 1 == line.size() || trim(line.substr(close + 1)).empty());
        if (ends) {
            std::vector<std::string> parts;
            std::string inner = line.substr(at + 2, close - at - 2);
            size_t b = 0;
            for (size_t c; (c = inner.find(',', b)) != std::string::npos; b = c + 1) parts.push_back(trim(inner.substr(b, c - b)));
            parts.push_back(trim(inner.substr(b)));
            HelpField f;
            f.length = 1;
            bool ok = parts.size() >= 2 && parts.size() <= 4 && number(parts[0], &f.row) &&
                      number(parts[1], &f.column) && f.row >= 1 && f.row <= 255 && f.column >= 1 &&
                      f.column <= 255;
            if (ok && parts.size() >= 3) ok = number(parts[2], &f.length) && f.length <= 255;
            if (ok && parts.size() == 4) {
                f.window = upper(parts[3]);
                ok = f.window.size() <= 10 && f.window.find_first_of(" \t") == std::string::npos;
            }
            if (ok) {
                *field = f;
                return at;
            }
        }
        if (at == 0) break;
    }
    return std::string::npos;
}

void add_topic(const std::string& rest, int64_t offset) {
    HelpField field;
    std::string name = rest;
    const size_t at = position_part(rest, &field);
    if (at != std::string::npos) name = rest.substr(0, at);
    name = trim(name);
    if (name.size() > 255) name.resize(255);
    if (h.names_end + 1 + name.size() + 1 > tables_start()) uEXCEP_raise_error(ERR_9159_HELP_INDEX_MEMORY);
    uint8_t* n = h.area.data() + h.names_end;
    n[0] = static_cast<uint8_t>(name.size());
    std::memcpy(n + 1, name.data(), name.size());
    h.names_end += 1 + name.size();
    h.area[h.names_end] = 0;
    ++h.topics;
    uint8_t* t = topic_entry(h.topics);
    store_be32(t, static_cast<uint32_t>(offset));
    store_be32(t + 4, h.wrap ? 1u : 0u);
    store_be32(t + 8, static_cast<uint32_t>(h.tab));
    t[12] = static_cast<uint8_t>(field.row);
    t[13] = static_cast<uint8_t>(field.column);
    t[14] = static_cast<uint8_t>(field.length);
    std::memset(t + 15, 0, NEWHELP_FIELD_WINDOW);
    std::memcpy(t + 15, field.window.data(), std::min<size_t>(field.window.size(), 10));
}

void set_indent(int n) {
    h.indent = h.window_columns - n < 10 ? 0 : n;
    h.width = h.window_columns - h.indent;
}

bool place(const std::vector<std::string>& w, HelpPlace* p) {
    if (w.size() < 6) return false;
    int v[5];
    for (int i = 0; i < 5; ++i)
        if (!number(w[static_cast<size_t>(i) + 1], &v[i])) return false;
    *p = HelpPlace{true, v[0], v[1], v[2], v[3], v[4]};
    return true;
}

// A ":" line whose first word is a directive: applied, true. with_places: the
// window directives count (the section's first reading).
bool directive(const std::string& line, bool with_places) {
    const std::vector<std::string> w = words_of(line);
    if (w.empty()) return false;
    const std::string d = upper(w[0]);
    int n = 0;
    if (d == ":REM") return true;
    if (d == ":NOWRAP" || d == ":WRAP") {
        flush_buffer();
        h.wrap = d == ":WRAP";
        return true;
    }
    if (d == ":TAB") {
        if (w.size() > 1 && number(w[1], &n) && n > 1) h.tab = n;
        return true;
    }
    if (d == ":INDENT" || d == ":IND") {
        flush_buffer();
        set_indent(w.size() > 1 && number(w[1], &n) ? n : 0);
        return true;
    }
    if (d == ":WINDOW" || d == ":MENU") {
        HelpPlace p;
        if (!place(w, &p)) return false;
        if (with_places) (d == ":WINDOW" ? h.window_place : h.menu_place) = p;
        return true;
    }
    return false;
}

bool selects(const std::string& dot_line, const std::string& program, const std::string& item) {
    for (const std::string& name : words_of(dot_line.substr(1))) {
        if (name == "*" || (!item.empty() && name == item)) return true;
        if (upper(name) == upper(program)) return true;
    }
    return false;
}

bool file_exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void uNEWHELP_set_width(int columns) {
    h.window_columns = columns < 1 ? 1 : columns;
    set_indent(h.indent);
}

int uNEWHELP_open_path(const std::string& path) {
    if (hproc_open(path) != 0) return -1;
    const char* nowrap = uGENV_ov_getenv("BBNOWRAP");
    h.wrap = !(nowrap && *nowrap);
    const int tab = env_int("BBTAB", 8);
    h.tab = tab > 1 ? tab : 8;
    set_indent(0);
    h.buffer.clear();
    h.carry.clear();
    h.window_place = h.menu_place = HelpPlace{};
    return 0;
}

int uNEWHELP_open_file(bool system_help) {
    if (!system_help) {
        const char* f = uGENV_ov_getenv("BBHELP");
        if (!f || !*f) {
            trace("HELP ERROR : BBHELP not set\n\r");
            return -1;
        }
        return uNEWHELP_open_path(f);
    }
    std::string found;
    if (file_exists("DRASKHELP.TXT")) found = "DRASKHELP.TXT";
    const char* path = std::getenv("PATH");
    for (std::string rest = path ? path : ""; found.empty() && !rest.empty();) {
        const size_t c = rest.find(':');
        std::string dir = rest.substr(0, c);
        rest = c == std::string::npos ? std::string() : rest.substr(c + 1);
        if (dir.empty()) continue;
        if (file_exists(dir + "/DRASKHELP.TXT")) found = dir + "/DRASKHELP.TXT";
    }
    if (found.empty() || uNEWHELP_open_path(found) != 0) {
        trace("HELP ERROR : Cannot access DRASKHELP.TXT\n\r");
        return -1;
    }
    return 0;
}

int uNEWHELP_find_section(const std::string& program, const std::string& item_asked) {
    std::string item = item_asked;
    if (item.empty()) {
        const char* v = uGENV_ov_getenv("BBHITEM");
        if (v) item = v;
    }
    area_reset();
    store_reset();
    bool in_section = false, found = false;
    std::string line;
    while (hproc_read_line(&line) == 0) {
        const bool after_complete = hproc_after_complete_line();
        const bool continues = hproc_word_continues();
        if (after_complete && !line.empty() && line[0] == '.') {
            if (selects(line, program, item)) {
                if (found) break;
                found = in_section = true;
                hproc_set_mode(HPROC_COPYING);
                h.topics = 0;
                h.names_end = 0;
                h.area[0] = 0;
                store_reset();
                h.buffer.clear();
                h.carry.clear();
            } else if (in_section) {
                in_section = false;
                hproc_set_mode(HPROC_SCANNING);
            }
            continue;
        }
        const bool outside = found && !in_section;
        if (outside) continue;
        if (after_complete && !line.empty() && line[0] == ':' && directive(line, true)) continue;
        if (!in_section) continue;
        if (after_complete && !line.empty() && line[0] == '!' && h.topics < h.max_topics) {
            add_topic(line.substr(1), hproc_work_tell());
            continue;
        }
        text_step(line, after_complete, continues);
    }
    finish_store();
    hproc_set_mode(HPROC_SCANNING);
    return found ? 0 : -1;
}

int uNEWHELP_load_topic(int number) {
    if (number < 1 || number > h.topics) return -1;
    const HelpTopic t = uNEWHELP_topic(number);
    h.wrap = t.wrap;
    h.tab = t.tab;
    store_reset();
    h.buffer.clear();
    h.carry.clear();
    hproc_set_mode(HPROC_WORK);
    hproc_work_seek(t.offset);
    std::string line;
    while (hproc_read_line(&line) == 0) {
        const bool after_complete = hproc_after_complete_line();
        if (after_complete && !line.empty() && (line[0] == '!' || line[0] == '.')) break;
        if (after_complete && !line.empty() && line[0] == ':' && directive(line, false)) continue;
        text_step(line, after_complete, hproc_word_continues());
    }
    finish_store();
    return 0;
}

void uNEWHELP_close() { hproc_close(); }

int uNEWHELP_topic_count() { return h.topics; }

HelpTopic uNEWHELP_topic(int number) {
    HelpTopic t;
    if (number < 1 || number > h.topics) return t;
    const uint8_t* p = topic_entry(number);
    t.offset = load_be32(p);
    t.wrap = load_be32(p + 4) != 0;
    t.tab = static_cast<int>(load_be32(p + 8));
    t.field.row = p[12];
    t.field.column = p[13];
    t.field.length = p[14];
    t.field.window = std::string(reinterpret_cast<const char*>(p + 15), strnlen(reinterpret_cast<const char*>(p + 15), 10));
    return t;
}

std::string uNEWHELP_index_items() {
    return std::string(reinterpret_cast<const char*>(h.area.data()), h.names_end) + std::string(1, '\0');
}

std::string uNEWHELP_topic_name(int number) {
    size_t p = 0;
    for (int n = 1; p < h.names_end; ++n) {
        const size_t len = h.area[p];
        if (n == number) return std::string(reinterpret_cast<const char*>(h.area.data() + p + 1), len);
        p += 1 + len;
    }
    return {};
}

int uNEWHELP_find_by_name(const std::string& name) {
    const std::string want = upper(trim(name));
    if (want.empty()) return 0;
    for (int n = 1; n <= h.topics; ++n)
        if (upper(uNEWHELP_topic_name(n)) == want) return n;
    return 0;
}

int uNEWHELP_find_by_field(int row, int column, const std::string& current_window) {
    const std::string current = upper(current_window);
    for (int n = 1; n <= h.topics; ++n) {
        const HelpField f = uNEWHELP_topic(n).field;
        if (f.row == 0 || f.row != row || column < f.column || column > f.column + f.length - 1) continue;
        if (f.window.empty() || f.window == current || f.window == "QXEMULATOR") return n;
    }
    return 0;
}

void uNEWHELP_trace(const char* text) { trace(text); }

HelpPlace uNEWHELP_window_place() { return h.window_place; }
HelpPlace uNEWHELP_menu_place() { return h.menu_place; }

int uNEWHELP_line_count() { return h.lines; }

std::string uNEWHELP_line(int number) {
    size_t p = 0;
    for (int n = 1; p < h.store_end && h.store[p] != 0; ++n) {
        const size_t len = h.store[p] - 2u;
        if (n == number) return std::string(reinterpret_cast<const char*>(h.store.data() + p + 1), len);
        p += len + 2;
    }
    return {};
}
