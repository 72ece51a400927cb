// uTOK: the tokeniser. Owns the one TokenList of the process and turns a
// statement's text into tokens (scan, keyword pass, classification), offers the
// cursor and the token queries, and the passes other modules run over the list.
// Calls uRSVDWD, the CALL-name lookup (call_registry), the Sorvex mode
// (parse_hooks), the name tables, labels and uSYNTREE.
#include "utok.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kelm_control.h"
#include "lbl.h"
#include "parse_hooks.h"
#include "syntaxtree.h"
#include "call_registry.h"
#include "uconfig.h"
#include "unst.h"
#include "ursvdwd.h"
#include "usst.h"

namespace {

constexpr int LABEL_MAX = 64;
constexpr int CALL_NAME_MAX = 79;
constexpr int LINE_NUMBER_MAX = 131071;

struct TokState {
    TokenList tl{};
    bool split_mode = false;
    bool refuse_labels = false;
    bool names_frozen = false;   // a translation that must leave every name table as it is
    // Scan position of the current tokenising.
    int pos = 0;
    int last_nonblank = -1;
    int consumed = 0;         // characters consumed when a split piece ends early
    bool piece_ended = false;
};
TokState ts;

[[noreturn]] void fail(int n) { UNITRAN_translation_error(n); }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool sorvex() { return parse_hooks().svx_mode() != 0; }
bool call_names_without_underscore() { return uCONFIG_settings().nouscore; }

// Fills slot i with a token of no value and no kind.
void set_token(int i, int type, int start, int length) {
    TokenList& t = ts.tl;
    t.type[i] = static_cast<int16_t>(type);
    t.start[i] = static_cast<int16_t>(start);
    t.length[i] = static_cast<int16_t>(length);
    t.value[i] = 0;
    t.kind[i] = 0;
    t.call_start[i] = static_cast<int16_t>(start);
}

// Moves the tokens from number at on up by one (error 1549 when the list is full).
void insert_slot(int at) {
    TokenList& t = ts.tl;
    if (t.count >= TOKEN_MAX) fail(ERR_1549_TOO_MANY_TOKENS);
    for (int k = t.count; k > at; --k) {
        t.type[k] = t.type[k - 1];
        t.start[k] = t.start[k - 1];
        t.length[k] = t.length[k - 1];
        t.value[k] = t.value[k - 1];
        t.kind[k] = t.kind[k - 1];
        t.call_start[k] = t.call_start[k - 1];
    }
    t.count++;
}

// Appends a token; the last slot is kept for the end-of-statement token.
int add_token(int type, int start, int length) {
    TokenList& t = ts.tl;
    if (t.count >= TOKEN_MAX - 1) fail(ERR_1549_TOO_MANY_TOKENS);
    if (start < 0 || length < 0 || start + length > TOKEN_TEXT_MAX) fail(ERR_1550_TOKEN_TEXT);
    int i = t.count++;
    set_token(i, type, start, length);
    return i;
}

void add_end_token(int start, int length) { set_token(ts.tl.count++, TOK_END_STATEMENT, start, length); }

// Keyword pass over one token: a word that is a keyword takes its code.
void keyword_token(int i) {
    TokenList& t = ts.tl;
    if (t.type[i] != TOK_WORD) return;
    int code = uRSVDWD_lookup(t.text + t.start[i], t.length[i]);
    if (code > 0) t.type[i] = static_cast<int16_t>(code);
}

void keyword_pass() {
    for (int i = 0; i < ts.tl.count; ++i) keyword_token(i);
}

int kind_of(char last) {
    switch (last) {
        case '%': return KIND_PERCENT;
        case '#': return KIND_HASH;
        case '|': return KIND_BAR;
        default: return KIND_PLAIN;
    }
}

// Token i becomes a variable: 523 when its text ends with "$", else 522 with the
// kind of its last character.
void make_variable(int i) {
    TokenList& t = ts.tl;
    char last = t.text[t.start[i] + t.length[i] - 1];
    if (last == '$') {
        t.type[i] = TOK_STRVAR;
    } else {
        t.type[i] = TOK_NUMVAR;
        t.kind[i] = static_cast<int16_t>(kind_of(last));
    }
}

void classification_pass() {
    for (int i = 0; i < ts.tl.count; ++i)
        if (ts.tl.type[i] == TOK_WORD) make_variable(i);
}

// Looks a name (upper-cased, at most 79 characters) up as a CALL function.
bool find_call(const char* text, int length, int* id, char* first) {
    if (length <= 0 || length > CALL_NAME_MAX) return false;
    char name[CALL_NAME_MAX + 1];
    for (int i = 0; i < length; ++i) name[i] = upper(text[i]);
    name[length] = '\0';
    return call_registry().find_function(name, id, 0, first) == 1;
}

// End of a CALL-name span: the next blank, tab, newline or "(".
int call_span_end(int from) {
    const TokenList& t = ts.tl;
    int e = from;
    while (e < t.text_length) {
        char c = t.text[e];
        if (c == ' ' || c == '\t' || c == '\n' || c == '(' || c == '\0') break;
        ++e;
    }
    return e;
}

// CALL-name scan at an underscore at position p; returns the position behind it.
int scan_underscore_call(int p) {
    TokenList& t = ts.tl;
    int e = call_span_end(p + 1);
    int id = 0;
    char first = 0;
    if (find_call(t.text + p + 1, e - p - 1, &id, &first)) {
        int start = p;
        if (call_names_without_underscore() && first != '_') start = p + 1;
        int i = add_token(TOK_CALL_NAME, start, e - start);
        t.value[i] = static_cast<int16_t>(id);
        t.call_start[i] = static_cast<int16_t>(p);
        return e;
    }
    if (find_call(t.text + p, e - p, &id, &first)) {
        int i = add_token(TOK_CALL_NAME, p, e - p);
        t.value[i] = static_cast<int16_t>(id);
        return e;
    }
    add_token(TOK_OTHER, p, e - p);
    return e;
}

// Whether a CALL name found at the start of a word stays a CALL name here.
bool keep_call_name(int id, const char* name) {
    keyword_pass();
    const TokenList& t = ts.tl;
    int prev = t.count > 0 ? t.type[t.count - 1] : 0;
    bool at_start = t.count == 0 ||
                    (t.count == 1 && (prev == TOK_INTEGER || prev == TOK_LABEL)) ||
                    prev == TOK_THEN || prev == TOK_ELSE;
    if (at_start) return true;
    if (prev == TOK_IF) return false;
    char last = ts.last_nonblank >= 0 ? t.text[ts.last_nonblank] : '\0';
    if (last != ')' && !call_registry().is_svx_package(id / 128) && name[0] != '$') return false;
    return true;
}

// Tries the text at p up to a blank, tab, newline or "(" as a CALL name that a
// statement can begin with; returns the position behind it, or -1.
int try_word_call(int p, bool always) {
    TokenList& t = ts.tl;
    int e = call_span_end(p);
    int id = 0;
    char first = 0;
    if (!find_call(t.text + p, e - p, &id, &first)) return -1;
    if (!always && !keep_call_name(id, t.text + p)) return -1;
    int i = add_token(TOK_CALL_NAME, p, e - p);
    t.value[i] = static_cast<int16_t>(id);
    return e;
}

bool word_char(char c) {
    return is_letter(c) || is_digit(c) || c == '?' || c == '_' || (c == '#' && sorvex());
}

// One of "UCALL ", "MTDIO ", "$WPEDIT " (all upper or all lower case) at p.
bool fixed_call_word(int p) {
    static const char* const words[] = {"UCALL ", "MTDIO ", "$WPEDIT "};
    const TokenList& t = ts.tl;
    for (const char* w : words) {
        int n = static_cast<int>(std::strlen(w));
        if (p + n > t.text_length) continue;
        bool up = true, low = true;
        for (int k = 0; k < n; ++k) {
            char c = t.text[p + k];
            char wu = w[k];
            char wl = (wu >= 'A' && wu <= 'Z') ? static_cast<char>(wu - 'A' + 'a') : wu;
            if (c != wu) up = false;
            if (c != wl) low = false;
        }
        if (up || low) return true;
    }
    return false;
}

// Split mode: a keyword that ends a piece. Returns true when the scan stops.
bool split_piece_end(int i) {
    TokenList& t = ts.tl;
    keyword_token(i);
    if (t.type[i] == TOK_THEN) {
        t.then_count++;
        ts.consumed = t.start[i] + t.length[i];
        // "THEN \ PRINT 1" (the listed form of a split line): the backslash only
        // separates, it does not end an empty piece of its own.
        int k = ts.consumed;
        while (k < t.text_length && t.text[k] == ' ') ++k;
        if (k < t.text_length && t.text[k] == '\\') ts.consumed = k + 1;
        return true;
    }
    if (t.type[i] == TOK_ELSE && i > 0) {
        ts.consumed = t.start[i];
        t.count--;  // the next piece begins with the ELSE
        return true;
    }
    return false;
}

// Scans a word at p; returns the position behind it.
int scan_word(int p) {
    TokenList& t = ts.tl;
    int e = p + 1;
    while (e < t.text_length && word_char(t.text[e])) ++e;
    if (e < t.text_length) {
        char c = t.text[e];
        if (c == '#' || c == '$' || c == '%' || c == '|') ++e;
    }
    int len = e - p;
    if (len == 1 && t.text[p] == '$') {
        add_token(TOK_OTHER, p, 1);
        return e;
    }
    int i = add_token(TOK_WORD, p, len);
    if (ts.split_mode && split_piece_end(i)) ts.piece_ended = true;
    return e;
}

int scan_number(int p) {
    const TokenList& t = ts.tl;
    int e = p;
    bool point = false;
    while (e < t.text_length) {
        char c = t.text[e];
        if (is_digit(c)) {
            ++e;
        } else if (c == '.' && !point) {
            point = true;
            ++e;
        } else {
            break;
        }
    }
    add_token(point ? TOK_DECIMAL : TOK_INTEGER, p, e - p);
    return e;
}

int scan_string(int p) {
    const TokenList& t = ts.tl;
    char q = t.text[p];
    int e = p + 1;
    while (e < t.text_length && t.text[e] != q) ++e;
    add_token(TOK_STRING, p + 1, e - p - 1);
    return e < t.text_length ? e + 1 : e;
}

int scan_label(int p) {
    const TokenList& t = ts.tl;
    int e = p + 1;
    while (e < t.text_length && (is_letter(t.text[e]) || is_digit(t.text[e]) || t.text[e] == '_')) ++e;
    int len = e - p - 1;
    if (len > LABEL_MAX)
        add_token(TOK_AT, p, e - p);
    else
        add_token(TOK_LABEL, p + 1, len);
    return e;
}

// Handles a colon at p: ends the statement. Returns the end token's start.
void colon(int p) {
    TokenList& t = ts.tl;
    if (!uCONFIG_settings().comment) {
        t.end_state = TOKEND_COLON;
        add_end_token(p, 0);
        return;
    }
    int from = p - 1;
    while (from >= 0 && (t.text[from] == ' ' || t.text[from] == '\t')) --from;
    int start = from + 1;
    if (from < 0) {
        start = 0;
        while (start < p && (t.text[start] == ' ' || t.text[start] == '\t')) ++start;
    }
    t.end_state = TOKEND_COMMENT;
    add_end_token(start, t.text_length - start);
}

int relation(int p) {
    const TokenList& t = ts.tl;
    char c = t.text[p];
    char n = p + 1 < t.text_length ? t.text[p + 1] : '\0';
    if (c == '<' && n == '>') return add_token(TOK_NE, p, 2), p + 2;
    if (c == '>' && n == '<') return add_token(TOK_NE, p, 2), p + 2;
    if ((c == '<' && n == '=') || (c == '=' && n == '<')) return add_token(TOK_LE, p, 2), p + 2;
    if ((c == '>' && n == '=') || (c == '=' && n == '>')) return add_token(TOK_GE, p, 2), p + 2;
    add_token(c == '<' ? TOK_LT : c == '>' ? TOK_GT : TOK_EQ, p, 1);
    return p + 1;
}

int single_char_type(char c) {
    switch (c) {
        case '(': case '[': return TOK_LPAREN;
        case ')': case ']': return TOK_RPAREN;
        case '+': return TOK_PLUS;
        case '-': return TOK_MINUS;
        case '*': return TOK_STAR;
        case '/': return TOK_SLASH;
        case ',': return TOK_COMMA;
        case ';': return TOK_SEMICOLON;
        case '!': return TOK_BANG;
        case '^': return TOK_CARET;
        default: return TOK_OTHER;
    }
}

// The scan of step 2; returns the position where it stopped. An end token has
// been appended when a colon or a split piece ended the statement.
int scan() {
    TokenList& t = ts.tl;
    int p = 0;
    while (p < t.text_length) {
        char c = t.text[p];
        if (c == ' ' || c == '\t' || c == '\f') {
            ++p;
            continue;
        }
        if (c == '\n') {
            ts.consumed = p + 1;
            add_end_token(p, 0);
            return p;
        }
        if (is_digit(c)) {
            p = scan_number(p);
            continue;
        }
        if ((c == 'U' || c == 'M' || c == '$' || c == 'u' || c == 'm') && fixed_call_word(p)) {
            int e = try_word_call(p, true);
            if (e >= 0) {
                p = e;
                continue;
            }
        }
        if (is_letter(c) || c == '$' || c == '@' || c == '#') {
            if (call_names_without_underscore()) {
                int e = try_word_call(p, false);
                if (e >= 0) {
                    p = e;
                    continue;
                }
            }
            if (is_letter(c) || c == '$') {
                p = scan_word(p);
                if (ts.piece_ended) {
                    add_end_token(ts.consumed, 0);
                    return ts.consumed;
                }
                continue;
            }
        }
        switch (c) {
            case '"':
            case '\'':
                p = scan_string(p);
                continue;
            case '_':
                p = scan_underscore_call(p);
                continue;
            case '<':
            case '=':
            case '>':
                p = relation(p);
                continue;
            case '?':
                add_token(sorvex() ? TOK_SVX_QUERY : TOK_OR, p, 1);
                ++p;
                continue;
            case '&':
                add_token(sorvex() ? TOK_SVX_AMP : TOK_OTHER, p, 1);
                ++p;
                continue;
            case '~':
                add_token(sorvex() ? TOK_SVX_TILDE : TOK_OTHER, p, 1);
                ++p;
                continue;
            case '@':
                if (p + 1 < t.text_length && is_letter(t.text[p + 1])) {
                    p = scan_label(p);
                } else {
                    add_token(TOK_AT, p, 1);
                    ++p;
                }
                continue;
            case '#':
                if (!sorvex() ||
                    (uCONFIG_settings().sorvex_extra && p + 1 < t.text_length && is_digit(t.text[p + 1]))) {
                    add_token(TOK_CHANNEL, p, 1);
                    ++p;
                } else {
                    p = scan_word(p);
                    if (ts.piece_ended) {
                        add_end_token(ts.consumed, 0);
                        return ts.consumed;
                    }
                }
                continue;
            case ':':
                colon(p);
                return p;
            case '\\':
                if (ts.split_mode) {
                    t.backslash = 1;
                    ts.consumed = p + 1;
                    add_end_token(p, 0);
                    return p;
                }
                add_token(TOK_BACKSLASH, p, 1);
                ++p;
                continue;
            default:
                add_token(single_char_type(c), p, 1);
                ++p;
                continue;
        }
    }
    ts.consumed = p;
    add_end_token(p, 0);
    return p;
}

void check_index(int i, int error) {
    if (i < 0 || i >= ts.tl.count) fail(error);
}

// Value of the digits of text[0..length), points skipped, saturated at limit + 1.
int64_t digits_value(const char* text, int length, int64_t limit) {
    int64_t v = 0;
    for (int k = 0; k < length; ++k) {
        char c = text[k];
        if (!is_digit(c)) continue;
        v = v * 10 + (c - '0');
        if (v > limit) return limit + 1;
    }
    return v;
}

// Negated id of a label name (entered when new); refused labels are error 13.
int label_reference(const char* name) {
    if (ts.refuse_labels) fail(ERR_13_NO_SUCH_LINE);
    int id = lbl_find(name);
    if (id < 0 && ts.names_frozen) return -1;   // any label: nothing of the code is kept
    if (id < 0) id = lbl_define(name);
    if (id < 0) fail(ERR_1552_LINE_REFERENCE);
    return -id;
}

}  // namespace

// ---- Tokenising ---------------------------------------------------------------

int uTOK_tokenise(const char* text) {
    TokenList& t = ts.tl;
    int n = 0;
    while (n < TOKEN_TEXT_MAX && text[n] != '\0') {
        t.text[n] = text[n];
        ++n;
    }
    t.text[n] = '\0';
    t.text_length = n;
    ts.last_nonblank = -1;
    for (int k = n - 1; k >= 0; --k) {
        char c = t.text[k];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') {
            ts.last_nonblank = k;
            break;
        }
    }
    t.count = 0;
    t.end_state = TOKEND_NORMAL;
    t.backslash = 0;
    t.cursor = 0;
    t.current_type = 0;
    ts.piece_ended = false;
    ts.consumed = 0;
    scan();
    keyword_pass();
    classification_pass();
    t.cursor = 0;
    if (t.end_state != TOKEND_NORMAL) return t.text_length;
    return ts.consumed;
}

void uTOK_set_split_mode(bool on) { ts.split_mode = on; }
bool uTOK_split_mode() { return ts.split_mode; }

// ---- Cursor -------------------------------------------------------------------

int uTOK_next() {
    TokenList& t = ts.tl;
    if (t.cursor >= TOKEN_MAX) fail(ERR_1551_TOKEN_CURSOR);
    t.current_type = uTOK_type_at(t.cursor);
    t.cursor++;
    return t.current_type;
}

void uTOK_back() {
    TokenList& t = ts.tl;
    if (t.cursor <= 0) fail(ERR_1551_TOKEN_CURSOR);
    t.cursor--;
    t.current_type = uTOK_type_at(t.cursor);
}

int uTOK_accept(int type) {
    if (ts.tl.current_type != type) return 0;
    uTOK_next();
    return 1;
}

int uTOK_index() { return ts.tl.cursor - 1; }
int uTOK_current_type() { return ts.tl.current_type; }
int uTOK_cursor() { return ts.tl.cursor; }

void uTOK_set_cursor(int cursor) {
    if (cursor < 0 || cursor > TOKEN_MAX) fail(ERR_1551_TOKEN_CURSOR);
    ts.tl.cursor = cursor;
    ts.tl.current_type = cursor > 0 ? uTOK_type_at(cursor - 1) : 0;
}

int uTOK_count() { return ts.tl.count; }

int uTOK_ends_with_semicolon() {
    const TokenList& t = ts.tl;
    if (t.count < 2 || t.count > TOKEN_MAX) return 0;
    return t.type[t.count - 2] == TOK_SEMICOLON && t.type[t.count - 1] == TOK_END_STATEMENT;
}

int uTOK_end_state() { return ts.tl.end_state; }
void uTOK_set_end_state(int state) { ts.tl.end_state = state; }
int uTOK_then_count() { return ts.tl.then_count; }
void uTOK_set_then_count(int count) { ts.tl.then_count = count; }
int uTOK_backslash() { return ts.tl.backslash; }
void uTOK_refuse_labels(bool refuse) { ts.refuse_labels = refuse; }
void uTOK_set_names_frozen(bool on) { ts.names_frozen = on; }
bool uTOK_names_frozen() { return ts.names_frozen; }
const TokenList& uTOK_list() { return ts.tl; }

// ---- Queries ------------------------------------------------------------------

int uTOK_type_at(int i) {
    if (i < 0) fail(ERR_1551_TOKEN_CURSOR);
    if (i >= ts.tl.count) return TOK_END_STATEMENT;
    return ts.tl.type[i];
}

int uTOK_value_at(int i) {
    check_index(i, ERR_1551_TOKEN_CURSOR);
    return ts.tl.value[i];
}

void uTOK_set_value_at(int i, int value) {
    check_index(i, ERR_1551_TOKEN_CURSOR);
    ts.tl.value[i] = static_cast<int16_t>(value);
}

int uTOK_start_at(int i) {
    check_index(i, ERR_1551_TOKEN_CURSOR);
    return ts.tl.start[i];
}

int uTOK_length_at(int i) {
    check_index(i, ERR_1551_TOKEN_CURSOR);
    return ts.tl.length[i];
}

int uTOK_kind_at(int i) {
    check_index(i, ERR_1551_TOKEN_CURSOR);
    return ts.tl.kind[i];
}

int uTOK_text(int i, char* buffer, int max) {
    check_index(i, ERR_1541_TOKEN_INDEX);
    const TokenList& t = ts.tl;
    int n = t.length[i] < max ? t.length[i] : max;
    if (n < 0) n = 0;
    std::memcpy(buffer, t.text + t.start[i], static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

int uTOK_call_name_text(int i, char* buffer, int max) {
    check_index(i, ERR_1541_TOKEN_INDEX);
    const TokenList& t = ts.tl;
    int from = t.type[i] == TOK_CALL_NAME ? t.call_start[i] : t.start[i];
    int len = t.start[i] + t.length[i] - from;
    int n = len < max ? len : max;
    if (n < 0) n = 0;
    std::memcpy(buffer, t.text + from, static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

int uTOK_number(int i) {
    check_index(i, ERR_1551_TOKEN_CURSOR);
    const TokenList& t = ts.tl;
    return static_cast<int>(digits_value(t.text + t.start[i], t.length[i], INT32_MAX - 1));
}

int uTOK_number_fits(int i, int limit) {
    check_index(i, ERR_1551_TOKEN_CURSOR);
    const TokenList& t = ts.tl;
    return digits_value(t.text + t.start[i], t.length[i], limit) <= limit ? 1 : 0;
}

int uTOK_decimals(int i) {
    check_index(i, ERR_1551_TOKEN_CURSOR);
    const TokenList& t = ts.tl;
    const char* s = t.text + t.start[i];
    int k = 0;
    while (k < t.length[i] && s[k] != '.') ++k;
    if (k >= t.length[i]) return 0;
    int d = 0;
    for (++k; k < t.length[i]; ++k)
        if (is_digit(s[k])) ++d;
    return d;
}

int uTOK_same_text(int i, int j) {
    check_index(i, ERR_1551_TOKEN_CURSOR);
    check_index(j, ERR_1551_TOKEN_CURSOR);
    const TokenList& t = ts.tl;
    if (t.type[i] != t.type[j] || t.length[i] != t.length[j]) return 0;
    for (int k = 0; k < t.length[i]; ++k)
        if (upper(t.text[t.start[i] + k]) != upper(t.text[t.start[j] + k])) return 0;
    return 1;
}

int uTOK_line_reference(int i) {
    int type = uTOK_type_at(i);
    if (type == TOK_INTEGER) return uTOK_number(i);
    if (type == TOK_LABEL) {
        char name[LABEL_MAX + 1];
        uTOK_text(i, name, LABEL_MAX);
        return label_reference(name);
    }
    return 0;
}

int uTOK_parse_line_reference(const char* text) {
    if (text[0] == '@') {
        char name[LABEL_MAX + 1];
        int n = 0;
        const char* s = text + 1;
        while (n < LABEL_MAX && (is_letter(s[n]) || is_digit(s[n]) || s[n] == '_')) {
            name[n] = s[n];
            ++n;
        }
        name[n] = '\0';
        if (n == 0) return 0;
        return label_reference(name);
    }
    return static_cast<int>(digits_value(text, static_cast<int>(strnlen(text, 64)), INT32_MAX - 1));
}

int uTOK_rest_of_line(int i, char* buffer, int keyword) {
    TokenList& t = ts.tl;
    check_index(i, ERR_1541_TOKEN_INDEX);
    int from = (i > 0 ? t.start[i - 1] : 0) + (keyword == TOK_REM ? 4 : 2);
    if (from > t.text_length) from = t.text_length;
    int n = t.text_length - from;
    std::memcpy(buffer, t.text + from, static_cast<size_t>(n));
    buffer[n] = '\0';
    t.start[i] = static_cast<int16_t>(from);
    return n;
}

int uTOK_string_literal(int i, char* buffer) {
    check_index(i, ERR_1541_TOKEN_INDEX);
    const TokenList& t = ts.tl;
    return uTOK_decode_escapes(t.text + t.start[i], buffer, t.length[i], 0);
}

int uTOK_decode_escapes(const char* text, char* buffer, int length, int raw) {
    int out = 0;
    int k = 0;
    if (raw) {
        std::memcpy(buffer, text, static_cast<size_t>(length > 0 ? length : 0));
        buffer[length > 0 ? length : 0] = '\0';
        return length > 0 ? length : 0;
    }
    bool slitch = uCONFIG_settings().slitch;
    while (k < length) {
        char c = text[k];
        if (c == '<') {
            int d = k + 1;
            unsigned value = 0;
            bool big = false;
            while (d < length && is_digit(text[d])) {
                unsigned digit = static_cast<unsigned>(text[d] - '0');
                if (value * 10 + digit >= 256) big = true;
                value = (value * 10 + digit) % 256;
                ++d;
            }
            if (d > k + 1 && d < length && text[d] == '>' && !(big && slitch)) {
                buffer[out++] = static_cast<char>(value);
                k = d + 1;
                continue;
            }
            // Not an escape: the characters read so far go out unchanged.
            while (k < d) buffer[out++] = text[k++];
            continue;
        }
        buffer[out++] = c;
        ++k;
    }
    buffer[out] = '\0';
    return out;
}

// ---- Passes -------------------------------------------------------------------

int uTOK_bind_variable(int i) {
    check_index(i, ERR_1551_TOKEN_CURSOR);
    TokenList& t = ts.tl;
    int type = t.type[i];
    if (type != TOK_NUMVAR && type != TOK_STRVAR) return 0;
    char name[TOKEN_TEXT_BUFFER];
    int n = uTOK_text(i, name, TOKEN_TEXT_MAX);
    int index;
    if (ts.names_frozen) {
        // Known names keep their numbers; a new one is not entered and any number stands for it.
        if (!uNST_long_names_allowed() && n > 12) n = 12;
        const std::string text(name, static_cast<size_t>(std::max(n, 0)));
        index = std::max(type == TOK_NUMVAR ? uNST_find(text.c_str()) : uSST_find_var(text.c_str()), 0);
    } else {
        index = type == TOK_NUMVAR ? uNST_define(name, n) : uSST_define(name, n);
    }
    if (index < 0 || index > INT16_MAX) fail(ERR_6_TOO_MANY_VARIABLES);
    t.value[i] = static_cast<int16_t>(index);
    return index;
}

void uTOK_bind_variables() {
    for (int i = 0; i < ts.tl.count; ++i) uTOK_bind_variable(i);
}

void uTOK_check_line_number() {
    int i = uTOK_index();
    int type = ts.tl.current_type;
    if (type == TOK_INTEGER) {
        if (!uTOK_number_fits(i, LINE_NUMBER_MAX) || uTOK_number(i) < 1) fail(ERR_5_LINE_NUMBER_RANGE);
        return;
    }
    if (type == TOK_LABEL) {
        if (uTOK_length_at(i) > LABEL_MAX) fail(ERR_2_SYNTAX);
        return;
    }
    fail(ERR_13_NO_SUCH_LINE);
}

void uTOK_end_of_statement() {
    TokenList& t = ts.tl;
    if (t.current_type != TOK_END_STATEMENT) fail(ERR_2_SYNTAX);
    if (t.end_state == TOKEND_COMMENT) {
        t.end_state = TOKEND_NORMAL;
        uSYNTREE_node3(NODE_POSITION_MARK, POS_COMMENT, t.count - 1);
    }
}

namespace {

// Where token i begins in the text, its opening quote or "@" included: string
// literals and labels start behind it.
int written_start(int i) {
    const TokenList& t = ts.tl;
    int from = t.start[i];
    if (from > 0 && ((t.type[i] == TOK_STRING && (t.text[from - 1] == '"' || t.text[from - 1] == '\'')) ||
                     (t.type[i] == TOK_LABEL && t.text[from - 1] == '@')))
        --from;
    return from;
}

}  // namespace

int uTOK_rest_as_string() {
    TokenList& t = ts.tl;
    int c = t.cursor;
    if (c >= TOKEN_MAX - 1) fail(ERR_1549_TOO_MANY_TOKENS);
    if (c > t.count - 1) c = t.count - 1;
    if (c < 0) c = 0;
    int end_start = t.count > 0 ? t.start[t.count - 1] : t.text_length;
    int from = c < t.count ? written_start(c) : end_start;
    if (from > end_start) from = end_start;
    set_token(c, TOK_STRING, from, end_start - from);
    t.count = c + 1;
    add_end_token(end_start, 0);
    t.end_state = TOKEND_NORMAL;
    t.cursor = c;
    return uTOK_next();
}

void uTOK_mark_unparsed() {
    TokenList& t = ts.tl;
    int at = 0;
    if (t.count > 0 && t.type[0] == TOK_INTEGER && uTOK_number_fits(0, LINE_NUMBER_MAX) &&
        uTOK_number(0) >= 1)
        at = 1;
    if (at >= t.count) at = t.count - 1;
    if (at < 0) at = 0;
    insert_slot(at);
    int displaced = t.start[at + 1];
    int start = displaced - 2 < 0 ? 0 : displaced - 2;
    set_token(at, TOK_UNPARSED, start, displaced - start);
    t.cursor = 0;
    t.current_type = 0;
}

void uTOK_split_on_off() {
    TokenList& t = ts.tl;
    for (int i = 0; i < t.count; ++i) {
        if (t.type[i] != TOK_ON && t.type[i] != TOK_OFF) continue;
        insert_slot(i + 1);
        int was = t.type[i];
        int start = t.start[i];
        int len = t.length[i];
        set_token(i, TOK_COMMA, start, 1);
        set_token(i + 1, was == TOK_ON ? TOK_SPLIT_ON : TOK_SPLIT_OFF, start + 1, len > 1 ? len - 1 : 0);
        if (t.cursor - 1 == i) t.current_type = TOK_COMMA;
        else if (t.cursor - 1 > i) t.cursor++;
        ++i;
    }
}

namespace {

// Tokens that the Sorvex keyword demotion leaves unchanged.
bool demotion_keeps(int type) {
    if (type >= TOK_FNA && type <= TOK_FNZ) return true;
    if (type >= TOK_ABS && type <= TOK_UCMS) return true;
    if (type >= 401 && type <= 422) return true;
    switch (type) {
        case TOK_FILE: case TOK_THEN: case TOK_GOTO: case TOK_STEP: case TOK_GOSUB:
        case TOK_IF: case TOK_ELSE: case TOK_USING: case TOK_TAB: case TOK_NOT: case TOK_RND:
        case 200: case 201: case 202: case 203: case 205: case 226: case 239: case 240:
        case 241: case 250: case 251: case 252: case 257: case 260: case 262: case 263: case 264:
        case 265: case TOK_DECIMAL: case TOK_CHANNEL: case TOK_NUMVAR: case TOK_STRVAR:
        case TOK_LABEL:
            return true;
        default:
            return false;
    }
}

bool is_keyword(int type) {
    return (type >= 1 && type <= 183) || (type >= 200 && type <= 262) || type == TOK_UNSUPPORTED;
}

// The Sorvex CALLs behind which ON and OFF stay keywords (the CALL parser
// turns them into argument values).
bool svx_on_off_call(int id) { return call_takes_on_off(id); }

}  // namespace

void uTOK_demote_keywords() {
    TokenList& t = ts.tl;
    int first = uTOK_index();
    if (first < 0 || first >= t.count) return;
    int first_type = t.type[first];
    bool for_seen = first_type == TOK_FOR;
    bool keep_on_off = first_type == TOK_D_NUMERIC;
    int prev_type = first_type;
    if (first + 1 < t.count && t.type[first + 1] == TOK_EQ && first_type != TOK_REM &&
        is_keyword(first_type) && t.length[first] > 0) {
        make_variable(first);
        t.current_type = t.type[first];
    }
    for (int i = first + 1; i < t.count; ++i) {
        int type = t.type[i];
        int before = prev_type;
        prev_type = type;
        if (type == TOK_FOR) for_seen = true;
        if (type == TOK_CALL_NAME && svx_on_off_call(t.value[i])) keep_on_off = true;
        if (!is_keyword(type) || demotion_keeps(type)) continue;
        if (type == TOK_TO && for_seen) continue;
        if ((type == TOK_ON || type == TOK_OFF) && keep_on_off) continue;
        if (before == TOK_BLOCK || before == TOK_THEN || before == TOK_DEF || before == TOK_ELSE ||
            before == TOK_ON || before == 254)
            continue;
        if (t.length[i] > 0) make_variable(i);
    }
}
