// Terminal definition files: owns the keyword table, its value pool, the general
// mnemonics, the attribute lines and the output translation. Offers the reader
// (tdf_load / tdf_reload), the hand-over to the screen manager (tdf_apply) and the
// entry and mnemonic queries. Calls the screen manager, the key-sequence table,
// the terminal output layer and fatal termination.
#include "tdf.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "term_screen.h"
#include "ukbd.h"
#include "dialect_hooks.h"
#include "kelm_control.h"
#include "sm.h"
#include "untio.h"

namespace {

constexpr int kPoolSize = 1124;
constexpr int kMaxLine = 159;
constexpr int kMaxMnemonics = 50;
constexpr int kMaxKeyword = 20;

enum ValueForm { BYTES, ONE_BYTE, TWO_BYTES, ONE_OR_TWO, DECIMAL, WORD, TEXT, ANY };

struct KeywordInfo {
    const char* name;
    ValueForm form;
};

// The fixed keyword table, in index order.
const KeywordInfo kKeywords[TDF_KEYWORD_COUNT] = {
    {"code", WORD},          {"coloffset", DECIMAL},   {"cub", BYTES},         {"cud", BYTES},
    {"cuf", BYTES},          {"cup_infix", BYTES},     {"cup_prefix", BYTES},  {"cup_suffix", BYTES},
    {"cuu", BYTES},          {"ed", BYTES},            {"el", BYTES},          {"end_bl", BYTES},
    {"end_dim", BYTES},      {"end_rev", BYTES},       {"end_us", BYTES},      {"kbf", BYTES},
    {"kbt", BYTES},          {"order", WORD},          {"rem", ANY},           {"rowoffset", DECIMAL},
    {"st_bl", BYTES},        {"st_dim", BYTES},        {"st_rev", BYTES},      {"st_us", BYTES},
    {"roll_off", BYTES},     {"roll_on", BYTES},       {"box", BYTES},         {"vdu", TWO_BYTES},
    {"esc", ONE_BYTE},       {"bol", BYTES},           {"nrow", ONE_OR_TWO},   {"ncol", ONE_OR_TWO},
    {"autowrap", ONE_BYTE},  {"dosattr", BYTES},       {"init", BYTES},        {"term", BYTES},
    {"gron", BYTES},         {"groff", BYTES},         {"compressed", BYTES},  {"normal", BYTES},
    {"cur_on", BYTES},       {"cur_off", BYTES},       {"ereos", BYTES},       {"edit_on", BYTES},
    {"edit_off", BYTES},     {"eredit", BYTES},        {"cursor_left", DECIMAL},
    {"cursor_right", DECIMAL}, {"cursor_down", DECIMAL}, {"cursor_up", DECIMAL},
    {"stma4_4", DECIMAL},    {"stma4_5", DECIMAL},     {"scroll_region", BYTES},
    {"scroll_up", BYTES},    {"scroll_down", BYTES},   {"avoid", BYTES},       {"cook_on", BYTES},
    {"cook_off", BYTES},     {"act_keys", ONE_BYTE},   {"type", TEXT},         {"mode132", BYTES},
    {"gui_esc", ONE_BYTE},   {"syn_err", TEXT},        {"run_err", TEXT},      {"wysebox", BYTES},
    {"helpexit", ONE_BYTE},  {"wpexitkey", ONE_BYTE},
};

// Mnemonic numbers that name keywords.
struct MnemonicName {
    int number;
    int keyword;
};
const MnemonicName kMnemonicNames[] = {
    {21, TDF_CUF},     {22, TDF_CUD},    {23, TDF_CUB},     {24, TDF_CUU},      {30, TDF_ED},
    {32, TDF_EL},      {33, TDF_EREOS},  {38, TDF_ST_DIM},  {39, TDF_END_DIM},  {40, TDF_ST_BL},
    {41, TDF_END_BL},  {42, TDF_ROLL_OFF}, {43, TDF_ROLL_ON}, {52, TDF_ST_US},  {53, TDF_END_US},
    {57, TDF_ST_REV},  {58, TDF_END_REV}, {80, TDF_NORMAL}, {132, TDF_COMPRESSED},
};

// Start values of the decimal keywords (the others start at 0).
const MnemonicName kDecimalDefaults[] = {
    {25, TDF_CURSOR_LEFT}, {24, TDF_CURSOR_RIGHT}, {26, TDF_CURSOR_DOWN},
    {23, TDF_CURSOR_UP},   {10, TDF_STMA4_4},      {13, TDF_STMA4_5},
};

struct Mnemonic {
    int number;
    int off;
};

}  // namespace

struct TerminalDefinition {
    unsigned char pool[kPoolSize] = {};
    int pool_used = 0;
    int slot[TDF_KEYWORD_COUNT];          // pool offset, -1 when empty
    int decimal[TDF_KEYWORD_COUNT];
    Mnemonic mnemonics[kMaxMnemonics] = {};
    int mnemonic_count = 0;
    int attr_line[16];                    // pool offsets, -1 when empty
    unsigned char vdu_from[256] = {};
    unsigned char vdu_to[256] = {};
    unsigned char inverse[256] = {};
    int kb_seen = 0;
    char kb_last = ' ';
    int kb_value[2] = {-1, -1};           // pool offsets of the kbf and kbt values of a pair
    bool last_was_rem = false;
    bool sorvex = false;
    bool keep_screen = false;
    TerminalDefinition() { clear_all(); }
    void clear_all() {
        pool_used = 0;
        for (int i = 0; i < TDF_KEYWORD_COUNT; ++i) {
            slot[i] = -1;
            decimal[i] = 0;
        }
        for (const MnemonicName& d : kDecimalDefaults) decimal[d.keyword] = d.number;
        mnemonic_count = 0;
        for (int& a : attr_line) a = -1;
        for (int i = 0; i < 256; ++i) vdu_from[i] = vdu_to[i] = 0;
        for (int i = 0; i < 256; ++i) inverse[i] = static_cast<unsigned char>(i);
        kb_seen = 0;
        kb_last = ' ';
    }
};

namespace {

TerminalDefinition g;

// Stores a value as length byte, bytes and a zero byte; a value that does not
// fit the pool ends the process (condition 9085).
int pool_store(const unsigned char* v, int n) {
    if (n > 255) n = 255;
    if (g.pool_used + n + 2 > kPoolSize) uEXCEP_fatal(ERR_9085_KEY_MAP_FULL);
    int off = g.pool_used;
    g.pool[off] = static_cast<unsigned char>(n);
    if (n) std::memcpy(g.pool + off + 1, v, static_cast<size_t>(n));
    g.pool[off + 1 + n] = 0;
    g.pool_used += n + 2;
    return off;
}

const unsigned char* pool_value(int off, int* len) {
    if (off < 0) {
        *len = 0;
        return nullptr;
    }
    *len = g.pool[off];
    return g.pool + off + 1;
}

int hexval(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal form with at most max_chars characters (optional '-', digits).
// too_long: set when more characters than max_chars follow.
bool parse_decimal(const std::string& s, size_t pos, size_t max_chars, int* value, bool* too_long) {
    std::string t = s.substr(pos);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    *too_long = t.size() > max_chars;
    t = t.substr(0, max_chars);
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && t[i] == '-') {
        neg = true;
        ++i;
    }
    if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    int v = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) v = v * 10 + (t[i++] - '0');
    *value = neg ? -v : v;
    return true;
}

int find_keyword(const std::string& w) {
    for (int i = 0; i < TDF_KEYWORD_COUNT; ++i)
        if (w == kKeywords[i].name) return i;
    return -1;
}

int mnemonic_keyword(int n) {
    for (const auto& m : kMnemonicNames)
        if (m.number == n) return m.keyword;
    return -1;
}

// Mnemonic numbers are translated in the Sorvex dialect (or when set so).
bool sorvex() { return g.sorvex || dialect_sorvex(); }

int sorvex_translate(int n, bool full) {
    static const int from_to[][2] = {{44, 57}, {45, 58}, {48, 61}, {49, 62}, {54, 80}, {55, 132},
                                     {57, 44}, {58, 45}, {60, 97}, {61, 48}, {62, 49}, {97, 60},
                                     {98, 101}, {99, 102}, {101, 98}, {102, 99}};
    for (const auto& p : from_to) {
        if (!full && p[0] >= 60) continue;   // the query form translates only the first eight
        if (p[0] == n) return p[1];
    }
    return n;
}

// Attribute line of a mnemonic number without the Sorvex flag (54 at3, 55 at9, 56 at1).
int mnemonic_attr_line(int n) {
    if (sorvex()) return -1;
    if (n == 54) return 3;
    if (n == 55) return 9;
    if (n == 56) return 1;
    return -1;
}

// Sets keyword k from the value text at pos; false on a bad value.
bool set_keyword(int k, const std::string& line, size_t pos) {
    unsigned char buf[kMaxLine + 1];
    switch (kKeywords[k].form) {
    case ANY:
        return true;
    case TEXT: {
        std::string t = line.substr(pos);
        g.slot[k] = pool_store(reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
        return true;
    }
    case WORD: {
        std::string t = line.substr(pos);
        size_t want = (k == TDF_ORDER) ? 7 : 6;
        t = t.substr(0, want);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        bool ok = (k == TDF_ORDER) ? (t == "row,col" || t == "col,row") : (t == "binary" || t == "ascii");
        if (!ok) return false;
        g.slot[k] = pool_store(reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
        return true;
    }
    case DECIMAL: {
        int v = 0;
        bool too_long = false;
        if (k == TDF_COLOFFSET) {
            if (!parse_decimal(line, pos, 3, &v, &too_long)) return false;
            g.decimal[k] = v;
            return true;
        }
        if (!parse_decimal(line, pos, 4, &v, &too_long) || too_long) return false;
        if (k == TDF_ROWOFFSET) {
            g.decimal[k] = v;
            return true;
        }
        if (v < 0) return false;
        if (v != 0) g.decimal[k] = v;
        // The cursor keys are also the Sorvex field editor's left and right keys.
        if (v != 0 && k == TDF_CURSOR_LEFT) dialect_hooks().svx_set_comm(6, v);
        if (v != 0 && k == TDF_CURSOR_RIGHT) dialect_hooks().svx_set_comm(7, v);
        return true;
    }
    case ONE_BYTE: {
        int n = tdf_parse_bytes(line, pos, buf, kMaxLine);
        bool key = k == TDF_ACT_KEYS || k == TDF_HELPEXIT || k == TDF_WPEXITKEY;
        if (!key) {
            // esc, autowrap, gui_esc keep what was given; their users take one byte.
            g.slot[k] = pool_store(buf, n);
            return true;
        }
        if (n != 1) {
            unsigned char zero = 0;
            g.slot[k] = pool_store(&zero, 1);
            return false;
        }
        g.slot[k] = pool_store(buf, 1);
        return true;
    }
    case TWO_BYTES:
    case ONE_OR_TWO:
    case BYTES: {
        int n = tdf_parse_bytes(line, pos, buf, kMaxLine);
        if (kKeywords[k].form == ONE_OR_TWO && n != 1 && n != 2) return false;
        // A page of no rows or no columns cannot be shown: the line is refused.
        if (kKeywords[k].form == ONE_OR_TWO && (buf[0] == 0 || (n == 2 && buf[1] == 0))) return false;
        g.slot[k] = pool_store(buf, n);
        if (k == TDF_VDU && n == 2) {
            g.vdu_from[buf[0]] = buf[0];
            g.vdu_to[buf[0]] = buf[1];
        }
        return true;
    }
    }
    return false;
}

// One key line (kbf or kbt); a complete pair goes to the key-sequence table.
bool key_line(char letter, const std::string& line, size_t pos) {
    if (g.kb_seen > 0 && g.kb_last == letter) return false;
    unsigned char buf[kMaxLine + 1];
    int n = tdf_parse_bytes(line, pos, buf, kMaxLine);
    int idx = letter == 'f' ? 0 : 1;
    g.kb_value[idx] = pool_store(buf, n);
    g.slot[letter == 'f' ? TDF_KBF : TDF_KBT] = g.kb_value[idx];
    g.kb_last = letter;
    if (++g.kb_seen == 2) {
        int flen = 0, tlen = 0;
        const unsigned char* f = pool_value(g.kb_value[0], &flen);
        const unsigned char* t = pool_value(g.kb_value[1], &tlen);
        uKBD_add_sequence(f, flen, t, tlen);
        g.kb_seen = 0;
        g.kb_last = ' ';
    }
    return true;
}

size_t skip_blanks(const std::string& s, size_t i) {
    while (i < s.size() && s[i] == ' ') ++i;
    return i;
}

bool mnemonic_line(const std::string& s, size_t i) {
    i = skip_blanks(s, i + 1);
    if (i >= s.size() || s[i] != '(') return false;
    i = skip_blanks(s, i + 1);
    if (i >= s.size() || s[i] != '-') return false;
    i = skip_blanks(s, i + 1);
    long n = 0;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        if (n < 100000000) n = n * 10 + (s[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || n <= 0 || n >= 100000000) return false;
    i = skip_blanks(s, i);
    if (i >= s.size() || s[i] != ')') return false;
    ++i;
    int num = static_cast<int>(n);
    if (sorvex()) num = sorvex_translate(num, true);
    int k = mnemonic_keyword(num);
    if (k >= 0) return set_keyword(k, s, i);
    int a = mnemonic_attr_line(num);
    unsigned char buf[kMaxLine + 1];
    int len = tdf_parse_bytes(s, i, buf, kMaxLine);
    if (a > 0) {
        g.attr_line[a - 1] = pool_store(buf, len);
        return true;
    }
    for (int m = 0; m < g.mnemonic_count; ++m) {
        if (g.mnemonics[m].number == num) {
            g.mnemonics[m].off = pool_store(buf, len);
            return true;
        }
    }
    if (g.mnemonic_count == kMaxMnemonics) return false;
    g.mnemonics[g.mnemonic_count].number = num;
    g.mnemonics[g.mnemonic_count].off = pool_store(buf, len);
    ++g.mnemonic_count;
    return true;
}

// Parses one line (already lower-cased, tabs as blanks); false when it cannot be parsed.
bool parse_line(const std::string& s) {
    size_t i = skip_blanks(s, 0);
    if (i >= s.size()) return true;
    if (s[i] == '@') return mnemonic_line(s, i);
    size_t start = i;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
    std::string word = s.substr(start, i - start);
    if (word.empty() || word.size() > kMaxKeyword) return false;
    bool only_keyword = skip_blanks(s, i) >= s.size();
    size_t value = only_keyword ? s.size() : skip_blanks(s, i + 1);
    bool prev_rem = g.last_was_rem;
    g.last_was_rem = false;
    if (only_keyword && prev_rem) {
        // Lone words after a rem line continue the comment.
        g.last_was_rem = true;
        return true;
    }
    if (word.compare(0, 3, "kbt") == 0 || word.compare(0, 3, "kbf") == 0) {
        if (only_keyword) return false;
        return key_line(word[2], s, value);
    }
    if (word.size() >= 3 && word.compare(0, 2, "at") == 0 &&
        std::isdigit(static_cast<unsigned char>(word[2]))) {
        bool digits = true;
        for (size_t d = 2; d < word.size(); ++d) digits = digits && std::isdigit(static_cast<unsigned char>(word[d]));
        int n = digits && word.size() <= 4 ? std::stoi(word.substr(2)) : 0;
        if (n >= 1 && n <= 16) {
            if (only_keyword) return false;
            unsigned char buf[kMaxLine + 1];
            int len = tdf_parse_bytes(s, value, buf, kMaxLine);
            g.attr_line[n - 1] = pool_store(buf, len);
            return true;
        }
    }
    int k = find_keyword(word);
    if (k == TDF_REM) {
        g.last_was_rem = true;
        return true;
    }
    if (only_keyword || k < 0) return false;
    return set_keyword(k, s, value);
}

int fail(int number) {
    std::printf("\nvdu failed %d\n", number);
    std::fflush(stdout);
    return -1;
}

const unsigned char* entry(int k, int* len) { return pool_value(g.slot[k], len); }

std::string entry_text(int k) {
    int len = 0;
    const unsigned char* v = entry(k, &len);
    return v ? std::string(reinterpret_cast<const char*>(v), static_cast<size_t>(len)) : std::string();
}

void send_bytes(const unsigned char* b, int n) {
    if (n > 0) sm_append(b, n);
}

}  // namespace

// Bytes form: hex pairs each followed by punctuation, a blank or the line end;
// any other character is skipped; ':' ends the value.
int tdf_parse_bytes(const std::string& s, size_t pos, unsigned char* out, int room) {
    int n = 0;
    size_t i = pos;
    while (i < s.size()) {
        if (s[i] == ':') break;
        if (i + 1 < s.size() && hexval(s[i]) >= 0 && hexval(s[i + 1]) >= 0) {
            bool at_end = i + 2 >= s.size();
            unsigned char next = at_end ? 0 : static_cast<unsigned char>(s[i + 2]);
            if (at_end || next == ' ' || std::ispunct(next)) {
                if (n < room) out[n++] = static_cast<unsigned char>(hexval(s[i]) * 16 + hexval(s[i + 1]));
                if (!at_end && next == ':') break;
                i += 3;
                continue;
            }
        }
        ++i;
    }
    return n;
}

bool tdf_read_line(FILE* f, size_t max_length, std::string* out, bool* too_long) {
    out->clear();
    *too_long = false;
    bool any = false;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == '\r') {
            // CR LF ends the line like LF; it never counts towards the length.
            int next = std::fgetc(f);
            if (next == '\n' || next == EOF) break;
            std::ungetc(next, f);
        }
        if (c == '\t') c = ' ';
        if (out->size() >= max_length) {
            *too_long = true;
            continue;
        }
        out->push_back(static_cast<char>(std::tolower(c)));
    }
    return any;
}

int tdf_load(const char* path) {
    for (int& a : g.attr_line) a = -1;
    g.kb_seen = 0;
    g.kb_last = ' ';
    g.last_was_rem = false;
    // Closed on every way out, also when a full pool ends the process.
    std::unique_ptr<FILE, int (*)(FILE*)> file(path ? std::fopen(path, "re") : nullptr, std::fclose);
    if (!file) return fail(-1);
    for (int i = 0; i < 256; ++i) g.vdu_from[i] = g.vdu_to[i] = 0;
    std::string line;
    bool too_long = false;
    int number = 0;
    while (tdf_read_line(file.get(), kMaxLine, &line, &too_long)) {
        if (too_long) return fail(number);
        ++number;
        if (!parse_line(line)) return fail(number);
    }
    file.reset();

    int r0, c0, r1, c1;
    tdf_page_sizes(&r0, &c0, &r1, &c1);
    std::string type = entry_text(TDF_TYPE);
    if (!type.empty()) term_set_type(type.c_str());
    tdf_apply(r0, c0);
    uKBD_build_lead_bytes();
    for (int i = 0; i < 256; ++i) g.inverse[i] = static_cast<unsigned char>(i);
    for (int i = 255; i >= 0; --i)
        if (g.vdu_from[i] == i && g.vdu_to[i] != 0) g.inverse[g.vdu_to[i]] = static_cast<unsigned char>(i);
    return 0;
}

void tdf_apply(int rows, int columns) {
    int old_rows = 0, old_cols = 0;
    if (g.keep_screen) sm_get_size(&old_rows, &old_cols);
    sm_init(128, uNT_write);
    sm_set_scroll_up("\n", 1);
    sm_set_bol("\r", 1);
    sm_set_bell("\a", 1);

    using Setter = void (*)(const void*, int);
    struct Pair {
        int k;
        Setter set;
    };
    static const Pair pairs[] = {
        {TDF_CUB, sm_set_cub}, {TDF_CUD, sm_set_cud}, {TDF_CUF, sm_set_cuf}, {TDF_CUU, sm_set_cuu},
        {TDF_ED, sm_set_ed}, {TDF_EL, sm_set_el}, {TDF_EREOS, sm_set_ereos}, {TDF_GRON, sm_set_gron},
        {TDF_GROFF, sm_set_groff}, {TDF_INIT, sm_set_init}, {TDF_TERM, sm_set_term},
        {TDF_CUR_ON, sm_set_cur_on}, {TDF_CUR_OFF, sm_set_cur_off}, {TDF_ROLL_ON, sm_set_roll_on},
        {TDF_ROLL_OFF, sm_set_roll_off}, {TDF_SCROLL_UP, sm_set_scroll_up},
        {TDF_SCROLL_DOWN, sm_set_scroll_down}, {TDF_AVOID, sm_set_avoid}, {TDF_COOK_ON, sm_set_cook_on},
        {TDF_COOK_OFF, sm_set_cook_off}, {TDF_WYSEBOX, sm_set_wysebox}, {TDF_BOL, sm_set_bol},
    };
    // Every string is handed over, an absent one as empty, so that nothing of an
    // earlier definition stays; scroll_up and bol keep their defaults then.
    for (const Pair& p : pairs) {
        int len = 0;
        const unsigned char* v = entry(p.k, &len);
        if (v || (p.k != TDF_SCROLL_UP && p.k != TDF_BOL)) p.set(v, v ? len : 0);
    }
    int len = 0;
    const unsigned char* v = entry(TDF_BOX, &len);
    if (v) sm_set_box(v, len);
    v = entry(TDF_AUTOWRAP, &len);
    sm_set_autowrap_mode(v && len > 0 ? v[0] : 1);
    v = entry(TDF_SCROLL_REGION, &len);
    sm_set_scroll_region_format(v, v ? len : 0, g.decimal[TDF_ROWOFFSET] + 1);
    struct Piece {
        int st, end, entry, bit;
    };
    static const Piece pieces[] = {{TDF_ST_BL, TDF_END_BL, SM_PIECE_BLINK, SM_ATTR_BLINK},
                                   {TDF_ST_DIM, TDF_END_DIM, SM_PIECE_DIM, SM_ATTR_DIM},
                                   {TDF_ST_REV, TDF_END_REV, SM_PIECE_REVERSE, SM_ATTR_REVERSE},
                                   {TDF_ST_US, TDF_END_US, SM_PIECE_UNDERSCORE, SM_ATTR_UNDERSCORE}};
    for (const Piece& p : pieces) {
        v = entry(p.st, &len);
        if (v) sm_set_attr_piece(p.entry, v, len, p.bit, 1);
        v = entry(p.end, &len);
        if (v) sm_set_attr_piece(p.entry, v, len, p.bit, 0);
    }
    int pl = 0, il = 0, sl = 0;
    const unsigned char* pre = entry(TDF_CUP_PREFIX, &pl);
    const unsigned char* inf = entry(TDF_CUP_INFIX, &il);
    const unsigned char* suf = entry(TDF_CUP_SUFFIX, &sl);
    sm_set_cursor_template(pre, pl, inf, il, suf, sl, entry_text(TDF_CODE) == "ascii",
                           entry_text(TDF_ORDER) == "col,row", g.decimal[TDF_ROWOFFSET] + 1,
                           g.decimal[TDF_COLOFFSET] + 1);
    for (int a = 0; a < 16; ++a) {
        v = pool_value(g.attr_line[a], &len);
        if (v) sm_set_attr_sequence(a, v, len);
    }
    int r0, c0, r1, c1;
    tdf_page_sizes(&r0, &c0, &r1, &c1);
    v = entry(TDF_NORMAL, &len);
    sm_define_page(0, rows, columns, v, len);
    v = entry(TDF_COMPRESSED, &len);
    sm_define_page(1, r1, c1, v, len);
    if (g.keep_screen) {
        sm_alloc_image();
        sm_select_page(0, 1);
        sm_restore_image(old_rows, old_cols);
    } else {
        sm_select_page(0, 0);
        sm_enter_screen_mode();
    }
    // Set-up output leaves at once, ahead of anything written past the screen manager.
    sm_flush();
}

int tdf_reload(const char* path, int length) {
    char p[100];
    int n = length < 0 ? 0 : (length > 99 ? 99 : length);
    std::memcpy(p, path, static_cast<size_t>(n));
    p[n] = 0;
    FILE* f = std::fopen(p, "re");
    if (!f) return -1;
    std::fclose(f);
    // Decimal keywords and one-byte keys keep their values unless the new file sets them.
    int keep_one[TDF_KEYWORD_COUNT];
    for (int k = 0; k < TDF_KEYWORD_COUNT; ++k) {
        int len = 0;
        const unsigned char* v = kKeywords[k].form == ONE_BYTE ? entry(k, &len) : nullptr;
        keep_one[k] = v && len == 1 ? v[0] : -1;
    }
    g.pool_used = 0;
    g.mnemonic_count = 0;
    for (int& s : g.slot) s = -1;
    for (int k = 0; k < TDF_KEYWORD_COUNT; ++k) {
        if (keep_one[k] < 0) continue;
        unsigned char b = static_cast<unsigned char>(keep_one[k]);
        g.slot[k] = pool_store(&b, 1);
    }
    uKBD_clear_table();
    return tdf_load(p);
}

void tdf_set_reload_keeps_screen(int on) { g.keep_screen = on != 0; }

int tdf_get_entry(const char* name, unsigned char* buffer, int size) {
    std::string n(name ? name : "");
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto bytes_with_length = [&](const unsigned char* v, int len) -> int {
        if (!v) return 0;
        if (len >= size) return -4;
        buffer[0] = static_cast<unsigned char>(len);
        std::memcpy(buffer + 1, v, static_cast<size_t>(len));
        if (len + 1 < size) buffer[len + 1] = 0;
        return len + 1;
    };
    auto keyword_answer = [&](int k) -> int {
        int len = 0;
        const unsigned char* v = entry(k, &len);
        switch (k) {
        case TDF_COLOFFSET:
        case TDF_ROWOFFSET:
        case TDF_CURSOR_LEFT:
        case TDF_CURSOR_RIGHT:
        case TDF_CURSOR_DOWN:
        case TDF_CURSOR_UP:
        case TDF_STMA4_4:
        case TDF_STMA4_5:
            if (size < 1) return -4;
            buffer[0] = static_cast<unsigned char>(g.decimal[k] & 0xff);
            return 1;
        case TDF_ACT_KEYS:
            if (size < 1) return -4;
            buffer[0] = v && len > 0 ? v[0] : 0;
            return 1;
        case TDF_KBF:
        case TDF_KBT:
            return -5;
        case TDF_VDU: {
            int count = 0;
            for (int i = 0; i < 256; ++i) count += g.vdu_from[i] == i && g.vdu_to[i] != 0;
            if (2 * count >= size) return -4;
            int o = 0;
            for (int i = 0; i < 256; ++i)
                if (g.vdu_from[i] == i && g.vdu_to[i] != 0) {
                    buffer[o++] = static_cast<unsigned char>(i);
                    buffer[o++] = g.vdu_to[i];
                }
            return o;
        }
        case TDF_TYPE:
        case TDF_SYN_ERR:
        case TDF_RUN_ERR:
            if (!v) return 0;
            if (len >= size) return -4;
            std::memcpy(buffer, v, static_cast<size_t>(len));
            buffer[len] = 0;
            return len;
        default:
            return bytes_with_length(v, len);
        }
    };
    int k = find_keyword(n);
    if (k >= 0) return keyword_answer(k);
    if (n.size() >= 3 && n.compare(0, 2, "at") == 0) {
        bool digits = n.size() <= 4;
        for (size_t i = 2; i < n.size(); ++i) digits = digits && std::isdigit(static_cast<unsigned char>(n[i]));
        int a = digits ? std::stoi(n.substr(2)) : 0;
        if (a >= 1 && a <= 16) {
            int len = 0;
            const unsigned char* v = pool_value(g.attr_line[a - 1], &len);
            return bytes_with_length(v, len);
        }
    }
    if (n.compare(0, 3, "@(-") == 0) {
        size_t i = 3;
        long num = 0;
        size_t digits = 0;
        while (i < n.size() && std::isdigit(static_cast<unsigned char>(n[i])) && digits < 9) {
            num = num * 10 + (n[i++] - '0');
            ++digits;
        }
        if (digits == 0) {
            if (size > 0) buffer[0] = 0;
            return -2;
        }
        int m = static_cast<int>(num);
        if (sorvex()) m = sorvex_translate(m, false);
        int kk = mnemonic_keyword(m);
        if (kk >= 0) return keyword_answer(kk);
        int a = mnemonic_attr_line(m);
        if (a > 0) {
            int len = 0;
            const unsigned char* v = pool_value(g.attr_line[a - 1], &len);
            return bytes_with_length(v, len);
        }
        for (int j = 0; j < g.mnemonic_count; ++j) {
            if (g.mnemonics[j].number != m) continue;
            int len = 0;
            const unsigned char* v = pool_value(g.mnemonics[j].off, &len);
            if (len >= size) return -4;
            std::memcpy(buffer, v, static_cast<size_t>(len));
            buffer[len] = 0;
            return len;
        }
    }
    if (size > 0) buffer[0] = 0;
    return -2;
}

static int find_mnemonic(int n) {
    for (int j = 0; j < g.mnemonic_count; ++j)
        if (g.mnemonics[j].number == n) return j;
    return -1;
}

int tdf_send_mnemonic(int n) {
    int j = find_mnemonic(n);
    if (j < 0) return 0;
    int len = 0;
    const unsigned char* v = pool_value(g.mnemonics[j].off, &len);
    send_bytes(v, len);
    return 1;
}

int tdf_copy_mnemonic(int n, unsigned char* buffer) {
    int j = find_mnemonic(n);
    if (j < 0) return 0;
    int len = 0;
    const unsigned char* v = pool_value(g.mnemonics[j].off, &len);
    std::memcpy(buffer, v, static_cast<size_t>(len));
    return len;
}

int tdf_has_mnemonic(int n) { return find_mnemonic(n) >= 0 ? 1 : 0; }

int tdf_send_entry(int keyword_index) {
    if (keyword_index < 0 || keyword_index >= TDF_KEYWORD_COUNT) return 0;
    int len = 0;
    const unsigned char* v = entry(keyword_index, &len);
    int attr = sm_get_attr();
    bool graphics = attr >= 0 && (attr & SM_ATTR_GRAPHICS);
    if (graphics) sm_set_attr(attr & ~SM_ATTR_GRAPHICS);
    send_bytes(v, len);
    if (graphics) sm_set_attr(attr);
    sm_flush();
    return len;
}

int tdf_entry_length(int keyword_index) {
    if (keyword_index < 0 || keyword_index >= TDF_KEYWORD_COUNT) return 0;
    int len = 0;
    entry(keyword_index, &len);
    return len;
}

const unsigned char* tdf_entry_bytes(int keyword_index, int* length) {
    if (keyword_index < 0 || keyword_index >= TDF_KEYWORD_COUNT) {
        *length = 0;
        return nullptr;
    }
    return entry(keyword_index, length);
}

int tdf_decimal(int keyword_index) {
    if (keyword_index < 0 || keyword_index >= TDF_KEYWORD_COUNT) return 0;
    return g.decimal[keyword_index];
}

int tdf_escape_char() {
    int len = 0;
    const unsigned char* v = entry(TDF_ESC, &len);
    return v && len == 1 ? v[0] : 27;
}

int tdf_translate_out(int* character) {
    int c = *character & 0xff;
    if (g.vdu_from[c] == c && g.vdu_to[c] != 0) *character = g.vdu_to[c];
    return *character;
}

int tdf_translate_in(int character) { return g.inverse[character & 0xff]; }

void tdf_page_sizes(int* rows0, int* cols0, int* rows1, int* cols1) {
    int len = 0;
    const unsigned char* v = entry(TDF_NROW, &len);
    *rows0 = v && len >= 1 ? v[0] : 24;
    *rows1 = v && len >= 2 ? v[1] : 24;
    v = entry(TDF_NCOL, &len);
    *cols0 = v && len >= 1 ? v[0] : 80;
    *cols1 = v && len >= 2 ? v[1] : 132;
}

void tdf_set_sorvex(int on) { g.sorvex = on != 0; }

int tdf_sorvex_number(int n) { return sorvex_translate(n, true); }

void tdf_reset() {
    g.clear_all();
    g.keep_screen = false;
    uKBD_clear_table();
}

void term_scroll_on() {
    if (!tdf_send_mnemonic(43)) sm_roll_on();
}

void term_scroll_off() {
    if (!tdf_send_mnemonic(42)) sm_roll_off();
}
