// rpqccmd: clause splitting and the list parsers (see rpqccmd.h).
#include "rpqccmd.h"

#include <cctype>
#include <cstring>

#include "rpqfunc.h"

namespace rpq {

namespace {

const char* const kKeywords[21] = {" ",     "FROM ",  "WHERE ", "GROUP BY ", "SORT BY ",   "FOR ",     "LEVEL ",
                                   "SUM ",  "AVE ",   "MIN ",   "MAX ",      "PCT ",       "OF ",      "PRINT ",
                                   "DISTINCT ", "WIDTH ", "ASC ", "DES ",     "BREAK ",     "NEWPAGE ", "REPORT "};

constexpr int kCategory = 3;

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The end (exclusive) of the clause of kind k.
size_t clause_end(const ClauseSpan& s) { return static_cast<size_t>(s.end) + 1; }

size_t skip_blanks(const std::string& t, size_t pos, size_t end) {
    while (pos < end && t[pos] == ' ') ++pos;
    return pos;
}

// The position after the first word of the clause and the blanks behind it.
size_t content_start(const std::string& t, const ClauseSpan& s) {
    const size_t end = clause_end(s);
    size_t i = static_cast<size_t>(s.start) + 1;
    while (i < end && t[i] != ' ') ++i;
    return skip_blanks(t, i, end);
}

int32_t read_number(const std::string& t, size_t& pos, size_t end) {
    int32_t v = 0;
    while (pos < end && digit(t[pos])) {
        if (v < 100000) v = v * 10 + (t[pos] - '0');
        ++pos;
    }
    return v;
}

// A field reference of a list: its file and row; 0 row when unknown.
struct ListField {
    int32_t file = 0, row = 0, occurrence = 0;
    std::string name;
};
ListField list_field(const std::string& t, size_t& pos, uint8_t usage) {
    const FieldName f = parse_field_name(t, pos);
    ListField r;
    r.file = f.file;
    r.occurrence = f.occurrence;
    r.name = f.name;
    r.row = resolve_field(r.file, f.name, f.occurrence, true, usage);
    pos = f.end > pos ? f.end : pos + 1;
    if (r.row && r.file == kVariableFile) r.row = variable_arguments(t, pos, r.row);
    return r;
}

void parse_select(QueryTables& q, size_t pos, size_t end) {
    const std::string& t = q.text;
    pos = skip_blanks(t, pos, end);
    if (pos >= end || t[pos] == '*') return;
    while (true) {
        pos = skip_blanks(t, pos, end);
        if (pos >= end) break;
        if (keyword_at(t, pos, 20, 20)) {
            if (!q.columns.empty()) raise(372, kCategory, 11);
            pos = skip_blanks(t, pos + 7, end);
            size_t e = pos;
            while (e < end && t[e] != ' ') ++e;
            const std::string name = t.substr(pos, e - pos);
            if (name.size() > 10) raise(584, kCategory, 3, name);
            q.report_name = fixed_name<10>(name);
            q.report_named = true;
            return;
        }
        if (keyword_at(t, pos, 18, 18)) {
            if (static_cast<int>(q.breaks.size()) >= kMaxBreaks) raise(372, kCategory, 4);
            q.breaks.push_back(static_cast<int32_t>(q.columns.size()));
            pos += 6;
            continue;
        }
        uint8_t total = 0;
        if (const int k = keyword_at(t, pos, 7, 11)) {
            total = static_cast<uint8_t>(k - 6);
            pos = skip_blanks(t, pos + static_cast<size_t>(keyword_length(k)) + 1, end);
            if (pos >= end) raise(375, kCategory, 5);
            if (keyword_at(t, pos, 12, 12)) {
                total = static_cast<uint8_t>(total + 5);
                pos = skip_blanks(t, pos + 3, end);
                if (pos >= end) raise(375, kCategory, 6);
            }
            if (total >= 6) q.summary_of = true;
        }
        int type = 0;
        if (t[pos] == '(') {
            bool quoted = false;
            int depth = 0, quoted_chars = 0;
            bool has_quote = false;
            size_t close = std::string::npos;
            for (size_t i = pos; i < end; ++i) {
                if (t[i] == '"') {
                    quoted = !quoted;
                    has_quote = true;
                    continue;
                }
                if (quoted) {
                    ++quoted_chars;
                    continue;
                }
                if (t[i] == '(') ++depth;
                if (t[i] == ')' && --depth == 0) {
                    close = i;
                    break;
                }
            }
            if (quoted || close == std::string::npos) raise(388, kCategory, 7);
            const std::string expression = t.substr(pos + 1, close - pos - 1);
            // The expression becomes generated code: it may not carry statements.
            if (holds_statement(expression)) raise(388, kCategory, 7, expression);
            OutputColumnEntry& c = new_column();
            const int32_t item = static_cast<int32_t>(q.columns.size());
            type = has_quote ? 17 : 4;
            const int32_t v = add_variable("QJV" + std::to_string(item), type,
                                           static_cast<int32_t>((pos + 1) * 1000 + (close - 1)), USE_COLUMN);
            if (has_quote) q.variable(v).width10 = 10 * quoted_chars;
            c.file = kVariableFile;
            c.row = v;
            c.total = total;
            pos = close + 1;
        } else {
            const ListField f = list_field(t, pos, USE_COLUMN);
            if (!f.row) raise(362, kCategory, 15, f.name);
            OutputColumnEntry& c = new_column();
            c.file = f.file;
            c.row = f.row;
            c.occurrence = f.occurrence;
            c.total = total;
            type = load_field(f.file, f.row).type;
        }
        if (total && is_string_type(type)) raise(377, kCategory, 19);
        if (total == 5 || total == 10) {
            pos = skip_blanks(t, pos, end);
            if (pos >= end || t[pos] != '%') raise(375, kCategory, 8);
            pos = skip_blanks(t, pos + 1, end);
            const ListField b = list_field(t, pos, USE_COLUMN);
            if (!b.row) raise(362, kCategory, 16, b.name);
            if (static_cast<int>(q.percent_bases.size()) >= kMaxPercentBases) raise(381, 2, 3);
            q.percent_bases.push_back(PercentBaseEntry{b.file, b.occurrence, b.row});
        }
        // PRINT, WIDTH and DISTINCT in any order.
        while (true) {
            pos = skip_blanks(t, pos, end);
            if (pos >= end) break;
            OutputColumnEntry& c = q.columns.back();
            if (keyword_at(t, pos, 13, 13)) {
                pos = skip_blanks(t, pos + 6, end);
                if (pos >= end) raise(380, kCategory, 9);
                if (t[pos] != '"') raise(380, kCategory, 10);
                const size_t close = t.find('"', pos + 1);
                if (close == std::string::npos || close >= end) raise(380, kCategory, 10);
                c.heading_span = close > pos + 1 ? static_cast<int32_t>((pos + 1) * 1000 + (close - 1)) : 0;
                pos = close + 1;
            } else if (keyword_at(t, pos, 15, 15)) {
                pos = skip_blanks(t, pos + 6, end);
                if (pos >= end || !digit(t[pos])) raise(380, kCategory, 9);
                c.width = read_number(t, pos, end) % 100;
            } else if (keyword_at(t, pos, 14, 14)) {
                if (c.total) raise(832, kCategory, 20);
                c.distinct = 1;
                pos += 9;
            } else {
                break;
            }
        }
    }
}

void parse_from(QueryTables& q, size_t pos, size_t end) {
    const std::string& t = q.text;
    while ((pos = skip_blanks(t, pos, end)) < end) {
        size_t e = pos;
        while (e < end && t[e] != ' ') ++e;
        const std::string name = t.substr(pos, e - pos);
        if (name.size() > 10) raise(360, kCategory, 12, name);
        add_file(name);
        pos = e;
    }
}

void parse_keys(QueryTables& q, size_t pos, size_t end, bool group) {
    const std::string& t = q.text;
    std::vector<KeyItem>& keys = group ? q.group_keys : q.sort_keys;
    while ((pos = skip_blanks(t, pos, end)) < end) {
        if (!keys.empty()) {
            if (group && keyword_at(t, pos, 19, 19)) {
                keys.back().flag = 1;
                pos += 8;
                continue;
            }
            if (!group && keyword_at(t, pos, 16, 17)) {
                keys.back().order = keyword_at(t, pos, 17, 17) ? 'D' : 'A';
                pos += 4;
                continue;
            }
        }
        const ListField f = list_field(t, pos, group ? USE_GROUP : USE_SORT);
        if (!f.row) raise(362, kCategory, group ? 17 : 18, f.name);
        if (static_cast<int>(keys.size()) >= (group ? kMaxGroupKeys : kMaxSortKeys))
            raise(group ? 383 : 385, kCategory, group ? 13 : 14);
        KeyItem k;
        k.file = f.file;
        k.row = f.row;
        k.occurrence = f.occurrence;
        keys.push_back(k);
    }
}

}  // namespace

int keyword_at(const std::string& text, size_t pos, int first, int last) {
    for (int k = first; k <= last; ++k) {
        const char* w = kKeywords[k];
        const size_t n = std::strlen(w);
        if (text.compare(pos, n - 1, w, n - 1) != 0) continue;
        if (pos + n - 1 == text.size() || (pos + n - 1 < text.size() && text[pos + n - 1] == ' ')) return k;
    }
    return 0;
}

int keyword_length(int index) { return static_cast<int>(std::strlen(kKeywords[index])) - 1; }

int RPQccmd_version() { return kVersion; }

void RPQccmd_split_clauses() {
    QueryTables& q = tables();
    std::string& t = q.text;
    q.spans = {};
    int kind = CLAUSE_SELECT;
    int32_t start = 0;
    bool quoted = false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '"') quoted = !quoted;
        if (quoted || t[i] != ' ' || i + 1 >= t.size() || t[i + 1] == ' ') continue;
        const int k = keyword_at(t, i + 1, 1, 6);
        if (!k) continue;
        if (k == CLAUSE_GROUP) t[i + 6] = '_';
        if (k == CLAUSE_SORT) t[i + 5] = '_';
        q.spans[static_cast<size_t>(kind)] = ClauseSpan{start, static_cast<int32_t>(i)};
        kind = k;
        start = static_cast<int32_t>(i + 1);
    }
    if (!t.empty()) q.spans[static_cast<size_t>(kind)] = ClauseSpan{start, static_cast<int32_t>(t.size() - 1)};

    static const int kOrder[] = {CLAUSE_FROM, CLAUSE_SELECT, CLAUSE_WHERE, CLAUSE_GROUP,
                                 CLAUSE_SORT, CLAUSE_FOR,    CLAUSE_LEVEL};
    for (int k : kOrder) {
        ClauseSpan& s = q.spans[static_cast<size_t>(k)];
        if (s.end == 0) continue;
        const size_t end = clause_end(s);
        const size_t content = content_start(t, s);
        if (content >= end && k != CLAUSE_SELECT) raise(372, kCategory, 1);
        switch (k) {
            case CLAUSE_SELECT: parse_select(q, content, end); break;
            case CLAUSE_FROM: parse_from(q, content, end); break;
            case CLAUSE_GROUP: parse_keys(q, content, end, true); break;
            case CLAUSE_SORT: parse_keys(q, content, end, false); break;
            case CLAUSE_LEVEL: {
                size_t p = content;
                q.level = read_number(t, p, end);
                break;
            }
            default: s.start = static_cast<int32_t>(content); break;   // WHERE, FOR
        }
    }
}

}  // namespace rpq
