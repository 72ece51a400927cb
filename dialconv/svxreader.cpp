// The source reader: the include stack of open source files, whole physical
// lines (CR LF and a trailing ^Z read as plain line ends), the pre-editing that
// makes implicit assignments and FN-like variable names explicit, the include
// file search, and the characters the lexer takes. Calls the C library and the
// stores (a REM node for an include).
#include <cctype>
#include <cstring>

#include "svx.h"

namespace {

constexpr int MAX_SOURCES = 9;         // the input and eight nested include files
constexpr size_t LONG_LINE = 255;

struct Source {
    FILE* f;
    std::string name;
};

struct ReaderState {
    std::vector<Source> stack;
    std::string raw;        // the physical line as read
    std::string line;       // the pre-edited line the lexer takes
    size_t pos = 0;
    bool have_line = false;
    bool comment = false;
};
ReaderState r;

bool iequals(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The end of the statement part: the first ":" outside double quotes.
size_t statement_end(const std::string& s) {
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') quoted = !quoted;
        else if (s[i] == ':' && !quoted) return i;
    }
    return s.size();
}

enum Kind { SEP, NUM, WORD, STR, COMMA, EQ, GROUP, OTHER, OPEN, CLOSE };
struct Tok {
    Kind kind;
    size_t start, end;
};

// The small tokens of s[0, stop). With split_groups, brackets are tokens of their own.
std::vector<Tok> small_tokens(const std::string& s, size_t stop, bool split_groups) {
    std::vector<Tok> t;
    size_t i = 0;
    while (i < stop) {
        char c = s[i];
        size_t b = i;
        if (is_blank(c)) {
            ++i;
            continue;
        }
        Kind k;
        if (c == '\\') {
            k = SEP;
            ++i;
        } else if (is_digit(c)) {
            while (i < stop && is_digit(s[i])) ++i;
            k = NUM;
        } else if (is_letter(c) || c == '_') {
            ++i;
            while (i < stop && (is_letter(s[i]) || is_digit(s[i]) || std::strchr("#$%_", s[i]))) ++i;
            k = WORD;
        } else if (c == '"') {
            ++i;
            while (i < stop && s[i] != '"') ++i;
            if (i < stop) ++i;
            k = STR;
        } else if (c == ',') {
            k = COMMA;
            ++i;
        } else if (c == '=') {
            k = EQ;
            ++i;
        } else if (c == '(' || c == '[') {
            if (split_groups) {
                k = OPEN;
                ++i;
            } else {
                int depth = 0;
                bool quoted = false;
                for (; i < stop; ++i) {
                    if (s[i] == '"') quoted = !quoted;
                    if (quoted) continue;
                    if (s[i] == '(' || s[i] == '[') ++depth;
                    else if ((s[i] == ')' || s[i] == ']') && --depth == 0) {
                        ++i;
                        break;
                    }
                }
                k = GROUP;
            }
        } else if (split_groups && (c == ')' || c == ']')) {
            k = CLOSE;
            ++i;
        } else {
            while (i < stop && !is_blank(s[i]) && !std::strchr("\\\",=([", s[i]) && !is_letter(s[i]) &&
                   !is_digit(s[i]) && s[i] != '_' && !(split_groups && (s[i] == ')' || s[i] == ']')))
                ++i;
            k = OTHER;
        }
        t.push_back({k, b, i});
    }
    return t;
}

std::string text_of(const std::string& s, const Tok& t) { return s.substr(t.start, t.end - t.start); }

// Step 1: runs of separators become one; a separator at the end disappears.
void tidy_separators(std::string& s) {
    size_t stop = statement_end(s);
    bool quoted = false;
    char prev = 0;
    long last = -1;   // the last non-blank character outside quotes
    for (size_t i = 0; i < stop; ++i) {
        char c = s[i];
        if (c == '"') {
            quoted = !quoted;
            prev = c;
            last = -1;
            continue;
        }
        if (quoted || is_blank(c)) continue;
        if (c == '\\' && prev == '\\') {
            s[i] = ' ';
            continue;
        }
        prev = c;
        last = static_cast<long>(i);
    }
    if (stop == s.size() && last >= 0 && s[last] == '\\') s[last] = ' ';
}

// Step 4: " LET " after the separator, THEN or ELSE before an assignment's targets.
void insert_lets(std::string& s, const std::vector<Tok>& t) {
    std::vector<size_t> at;
    auto is_word = [&](long i, const char* w) { return i >= 0 && t[i].kind == WORD && iequals(text_of(s, t[i]), w); };
    for (long k = 0; k < static_cast<long>(t.size()); ++k) {
        if (t[k].kind != EQ) continue;
        long j = k - 1, start = -1;
        while (true) {
            if (j >= 1 && t[j].kind == GROUP && t[j - 1].kind == WORD && !is_word(j - 1, "IF")) start = j - 1;
            else if (j >= 0 && t[j].kind == WORD) start = j;
            else {
                start = -1;
                break;
            }
            if (start >= 1 && t[start - 1].kind == COMMA) {
                j = start - 2;
                continue;
            }
            break;
        }
        if (start < 1) continue;
        long b = start - 1;
        bool line_number = b == 0 && t[0].kind == NUM && t[0].start == s.find_first_not_of(" \t");
        bool sep = (t[b].kind == SEP || line_number) && !is_word(b + 1, "REM");
        if (sep || is_word(b, "THEN") || is_word(b, "ELSE")) at.push_back(t[b].end);
    }
    for (auto i = at.rbegin(); i != at.rend(); ++i) s.insert(*i, " LET ");
}

// Step 5: FNx written without an argument list is a variable: F_Nx.
void mark_fn_variables(std::string& s) {
    std::vector<Tok> t = small_tokens(s, statement_end(s), true);
    std::vector<size_t> at;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != WORD || t[i].end - t[i].start != 3) continue;
        std::string w = text_of(s, t[i]);
        if (std::toupper(static_cast<unsigned char>(w[0])) != 'F' ||
            std::toupper(static_cast<unsigned char>(w[1])) != 'N' || !is_letter(w[2]))
            continue;
        if (i + 1 < t.size() && t[i + 1].kind == OPEN) continue;
        // The function being defined keeps its name (DEF FNA=...).
        if (i > 0 && t[i - 1].kind == WORD && iequals(text_of(s, t[i - 1]), "DEF")) continue;
        at.push_back(t[i].start + 1);
    }
    for (auto i = at.rbegin(); i != at.rend(); ++i) s.insert(*i, "_");
}

// Reads the next physical line of the top file; false at the end of the source.
bool read_line() {
    while (!r.stack.empty()) {
        FILE* f = r.stack.back().f;
        std::string s;
        int c;
        bool got = false;
        while ((c = std::getc(f)) != EOF) {
            got = true;
            if (c == '\n') break;
            s += static_cast<char>(c);
        }
        if (!got) {
            std::fclose(f);
            r.stack.pop_back();
            continue;
        }
        if (!s.empty() && s.back() == '\r') s.pop_back();
        bool had_eof_mark = false;
        while (!s.empty() && s.back() == '\x1a') {
            s.pop_back();
            had_eof_mark = true;
        }
        if (had_eof_mark && s.empty()) continue;
        r.raw = s;
        r.line = svx_pre_edit(s);
        r.pos = 0;
        r.comment = false;
        r.have_line = true;
        if (svx_settings().debug & 1) std::printf("%s\n", s.c_str());
        if (s.size() > LONG_LINE) svx_warning("Line longer than 255 characters, converted whole");
        return true;
    }
    return false;
}

}  // namespace

std::string svx_pre_edit(const std::string& line) {
    std::string s = line;
    tidy_separators(s);
    std::vector<Tok> t = small_tokens(s, statement_end(s), false);
    size_t first = 0;
    if (!t.empty() && t[0].kind == NUM && t[0].start == s.find_first_not_of(" \t")) first = 1;
    if (first < t.size() && t[first].kind == WORD && iequals(text_of(s, t[first]), "REM")) return s;
    insert_lets(s, t);
    mark_fn_variables(s);
    return s;
}

void svx_reader_reset() {
    for (Source& s : r.stack) std::fclose(s.f);
    r = ReaderState{};
}

void svx_push_source(FILE* f, const std::string& name) {
    if (static_cast<int>(r.stack.size()) >= MAX_SOURCES) {
        std::fclose(f);
        svx_fatal("MAX INCLUDE");
    }
    r.stack.push_back({f, name});
}

int svx_next_char() {
    if (!r.have_line && !read_line()) return EOF;
    if (r.pos < r.line.size()) return static_cast<unsigned char>(r.line[r.pos++]);
    r.have_line = false;
    return '\n';
}

int svx_peek_char() {
    if (!r.have_line && !read_line()) return EOF;
    if (r.pos < r.line.size()) return static_cast<unsigned char>(r.line[r.pos]);
    return '\n';
}

std::string svx_rest_of_line() {
    if (!r.have_line) return {};
    size_t b = r.pos;
    while (b < r.line.size() && is_blank(r.line[b])) ++b;
    std::string s = r.line.substr(b);
    r.pos = r.line.size();
    return s;
}

void svx_skip_line() {
    if (r.have_line) r.pos = r.line.size();
}

const std::string& svx_line_text() { return r.raw; }
bool svx_comment_flag() { return r.comment; }
void svx_set_comment_flag() { r.comment = true; }

int svx_open_include(const std::string& text) {
    std::string name;
    for (char c : text)
        if (!is_blank(c) && c != ':') name += c == '\\' ? '/' : c;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string& dir = svx_settings().include_dir;
    std::vector<std::string> tries;
    if (!dir.empty()) {
        tries.push_back(dir + name);
        tries.push_back(dir + lower);
    }
    tries.push_back(name);
    tries.push_back(lower);
    for (const std::string& path : tries) {
        if (path.empty()) continue;
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            svx_push_source(f, path);
            return svx_new_node(2, 331 /* REM */, svx_new_text_node(353, text));
        }
    }
    std::printf("\ncannot open include file %s\n", (dir + name).c_str());
    svx_exit(1);
}
