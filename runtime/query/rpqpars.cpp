// rpqpars: the query analysis (see rpqpars.h).
#include "rpqpars.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <memory>

#include "rpqccmd.h"
#include "rpqfunc.h"
#include "upath.h"
#include "ustma.h"

namespace rpq {

namespace {

constexpr int kCategory = 4;

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

size_t skip_blanks(const std::string& t, size_t pos, size_t end) {
    while (pos < end && t[pos] == ' ') ++pos;
    return pos;
}

bool month_first() { return gen().dict.header()[0] != 0; }

// ---- default items ----------------------------------------------------------------------

void default_items(QueryTables& q) {
    Dictionary& d = gen().dict;
    for (int32_t file = 1; file <= q.file_count(); ++file) {
        const std::string record(q.file(file).name.data(), 10);
        const std::string prefix = dict_key("FIES", record).substr(0, 14);
        std::vector<std::string> names;
        int64_t pos = d.find("FIES", record, false, SIZE_FIEL);
        while (pos != 0 && d.key().compare(0, 14, prefix) == 0) {
            if (d.rec()[86] == 'Y') names.push_back(d.rec_text(8, 18));
            pos = d.next(SIZE_FIEL);
        }
        for (const std::string& n : names) {
            if (static_cast<int>(q.columns.size()) >= kMaxDefaultItems) return;
            int32_t f = file;
            const int32_t row = resolve_field(f, n, 0, false, USE_COLUMN);
            if (!row) continue;
            OutputColumnEntry& c = new_column();
            c.file = f;
            c.row = row;
        }
    }
}

// ---- mail-merge template ----------------------------------------------------------------

void mail_merge_items(QueryTables& q) {
    const std::string name = q.block_text(BLK_MAIL_MERGE, 10);
    if (!q.columns.empty() || !q.group_keys.empty() || q.spans[CLAUSE_FOR].end || q.spans[CLAUSE_LEVEL].end ||
        q.report_named)
        raise(372, kCategory, 38);
    q.mail_merge = name;
    std::string native;
    int fd = -1;
    if (uIO_resolve_path(name, &native)) fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) raise(485, kCategory, 39, name);
    std::string content;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) content.append(buf, static_cast<size_t>(n));
    ::close(fd);
    bool open = false;
    std::string marker;
    for (char c : content) {
        if (c == '<') {
            if (open) raise(515, kCategory, 40);
            open = true;
            marker.clear();
        } else if (c == '>' && open) {
            open = false;
            if (marker.empty() || marker[0] == '!') continue;
            const std::string text = normalise_query(marker, false);
            const FieldName f = parse_field_name(text, 0);
            int32_t file = f.file;
            const int32_t row = resolve_field(file, f.name, f.occurrence, true, USE_COLUMN);
            if (!row) raise(362, kCategory, 41, f.name);
            OutputColumnEntry& col = new_column();
            col.file = file;
            col.row = row;
            col.occurrence = f.occurrence;
        } else if (open && marker.size() < 150) {
            marker += c;
        }
    }
    if (open) raise(514, kCategory, 42);
}

// ---- stored report layout -----------------------------------------------------------------

void report_items(QueryTables& q) {
    Dictionary& d = gen().dict;
    const std::string name(q.report_name.data(), 10);
    if (d.find("REPT", name, true, SIZE_REPT) <= 0) raise(652, kCategory, 43, name_text(q.report_name));
    q.report_width = d.rec_s32(54);
    // Layout lines: the kinds of each line number.
    struct Line {
        int32_t number;
        char kind, level;
    };
    std::vector<Line> lines;
    const std::string lprefix = dict_key("REPL", name).substr(0, 14);
    for (int64_t pos = d.find("REPL", name, false, SIZE_REPL); pos != 0 && d.key().compare(0, 14, lprefix) == 0;
         pos = d.next(SIZE_REPL))
        lines.push_back(Line{d.rec_s32(18), static_cast<char>(d.rec()[22]), static_cast<char>(d.rec()[23])});
    bool body = false;
    for (const Line& l : lines) body = body || l.kind == 'B';
    const int groups = static_cast<int>(q.group_keys.size());
    auto kind_of = [&](int32_t line, char* level) {
        for (const Line& l : lines)
            if (l.number == line) {
                *level = l.level;
                return l.kind;
            }
        *level = ' ';
        return ' ';
    };
    struct Item {
        std::string field, record;
        int32_t line, column, total, occurrence, distinct;
        char kind;
    };
    std::vector<Item> items;
    const std::string iprefix = dict_key("REPI", name).substr(0, 14);
    for (int64_t pos = d.find("REPI", name, false, SIZE_REPI); pos != 0 && d.key().compare(0, 14, iprefix) == 0;
         pos = d.next(SIZE_REPI)) {
        const int32_t text_length = d.rec_s32(88);
        if (text_length <= 0) continue;
        const char kind = static_cast<char>(d.rec()[92]);
        if (kind != 'F' && kind != 'V') continue;
        items.push_back(Item{d.rec_text(26, 18), d.rec_text(44, 10), d.rec_s32(18), d.rec_s32(22), d.rec_s32(63),
                             d.rec_s32(67), d.rec_s32(80), kind});
    }
    for (const Item& it : items) {
        int32_t file = kVariableFile;
        if (it.kind == 'F') file = it.record.empty() ? 0 : add_file(it.record);
        const int32_t row = resolve_field(file, it.field, it.occurrence > 0 ? it.occurrence : 0, true, USE_COLUMN);
        if (!row) raise(362, kCategory, 44, it.field);
        char level = ' ';
        const char lk = kind_of(it.line, &level);
        OutputColumnEntry& c = new_column();
        c.file = file;
        c.row = row;
        c.occurrence = it.occurrence > 0 ? it.occurrence : 0;
        c.total = static_cast<uint8_t>(it.total);
        if (!body && lk == 'G' && (level == '0' + groups || (groups == 10 && level == '0')) && c.total)
            c.total = static_cast<uint8_t>(c.total + 5);
        c.line = it.line;
        c.column = it.column;
        c.distinct = static_cast<uint8_t>(it.distinct != 0);
        if (c.distinct && c.total) raise(832, kCategory, 63);
    }
    // Later duplicates of a summarised item lose their summary code.
    for (size_t i = 0; i < q.columns.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            OutputColumnEntry& a = q.columns[i];
            const OutputColumnEntry& b = q.columns[j];
            if (a.total && b.total && a.file == b.file && a.row == b.row && a.occurrence == b.occurrence &&
                a.total % 5 == b.total % 5)
                a.total = 0;
        }
}

// ---- FOR clause ---------------------------------------------------------------------------

void for_clause(QueryTables& q) {
    const ClauseSpan& s = q.spans[CLAUSE_FOR];
    const std::string& t = q.text;
    const size_t end = static_cast<size_t>(s.end) + 1;
    size_t pos = static_cast<size_t>(s.start);
    const FieldName f = parse_field_name(t, pos);
    pos = skip_blanks(t, f.end, end);
    if (pos >= end || t[pos] != '=') raise(404, kCategory, '/');
    int32_t file = 1;
    const int32_t row = q.file_count() ? resolve_field(file, f.name, 0, false, USE_FOR) : 0;
    if (!row || file != 1) raise(404, kCategory, '0', f.name);
    const FieldInfo info = load_field(file, row);
    if (info.type != 17 && info.type != 18) raise(404, kCategory, '0', f.name);
    std::vector<std::string> keys;
    if (!index_definition(q.file(1).index_key_name, 1, &keys, nullptr) || keys.empty() || keys[0] != f.name)
        raise(404, kCategory, '1', f.name);
    if (!index_definition(q.file(1).index_key_name, 2, nullptr, nullptr)) raise(404, kCategory, '2', f.name);
    pos = skip_blanks(t, pos + 1, end);
    if (pos >= end || t[pos] != '"') raise(372, kCategory, 26);
    const size_t close = t.find('"', pos + 1);
    if (close == std::string::npos || close >= end) raise(372, kCategory, 26);
    std::string value = t.substr(pos + 1, close - pos - 1);
    for (int32_t i = static_cast<int32_t>(value.size()); i < info.length; ++i) value += info.type == 17 ? " " : "<0>";
    q.for_assignment = variable_name(file, 0, row, "", 0) + "$=\"" + value + "\"";
    q.files[0].access = 2;
}

// ---- WHERE ------------------------------------------------------------------------------------

bool logic_word(const std::string& t, size_t pos) {
    auto word = [&](const char* w) {
        const size_t n = std::strlen(w);
        return t.compare(pos, n, w) == 0 && (pos + n == t.size() || t[pos + n] == ' ');
    };
    return word("AND") || word("OR");
}

// The end (exclusive) of a comparison's right side: a ")" that closes beyond
// its depth, "AND"/"OR" at depth 0 after a blank, or the end of the clause.
size_t right_end(const std::string& t, size_t pos, size_t end) {
    int depth = 0;
    bool quoted = false;
    for (size_t i = pos; i < end; ++i) {
        if (t[i] == '"') quoted = !quoted;
        if (quoted) continue;
        if (t[i] == '(') ++depth;
        if (t[i] == ')' && --depth < 0) return i;
        if (depth == 0 && i > pos && t[i - 1] == ' ' && logic_word(t, i)) return i;
    }
    return end;
}

bool is_date_type(int type) { return type >= 21 && type <= 35; }

struct Where {
    QueryTables& q;
    const std::string& t;
    size_t end;
};

void parse_comparison(Where& w, size_t& pos) {
    QueryTables& q = w.q;
    const std::string& t = w.t;
    ConditionEntry& c = new_condition();
    const size_t index = q.conditions.size() - 1;
    if (t.compare(pos, 7, "SUM OF ") == 0) {
        c.sum_flag = 1;
        pos = skip_blanks(t, pos + 7, w.end);
    }
    if (pos >= w.end) raise(386, kCategory, 11);
    const FieldName f = parse_field_name(t, pos);
    int32_t file = f.file;
    int32_t row = resolve_field(file, f.name, f.occurrence, true, USE_WHERE);
    if (!row) raise(362, kCategory, 13, f.name);
    size_t after = f.end;
    if (file == kVariableFile) row = variable_arguments(t, after, row);
    ConditionEntry& cond = q.conditions[index];
    cond.left_file = file;
    cond.left_row = row;
    cond.left_occurrence = f.occurrence;
    pos = skip_blanks(t, after, w.end);
    if (pos >= w.end) raise(386, kCategory, 12);
    if (f.occurrence) {
        cond.simple = 0;
        if (static_cast<int>(q.occurrence_fields.size()) >= kMaxOccurrenceFields) raise(370, kCategory, 34);
        q.occurrence_fields.push_back(OccurrenceField{file, row, f.occurrence});
    }
    const FieldInfo info = load_field(file, row);
    const int type = info.type;
    if ((type >= 28 && type <= 30) || type == 32 || type == 33 || type == 35 ||
        (q.date_window && (type == 21 || type == 26)) || (file != kVariableFile && info.position_word % 100 != 0))
        cond.simple = 0;
    if (t[pos] == '(') {
        if (!is_string_type(type)) raise(386, kCategory, 56);
        size_t p = skip_blanks(t, pos + 1, w.end);
        int32_t start = 0, last = 0;
        while (p < w.end && digit(t[p])) start = std::min(start * 10 + (t[p++] - '0'), 9999);
        p = skip_blanks(t, p, w.end);
        if (p >= w.end || t[p] != ',') raise(386, kCategory, 57);
        p = skip_blanks(t, p + 1, w.end);
        while (p < w.end && digit(t[p])) last = std::min(last * 10 + (t[p++] - '0'), 99);
        p = skip_blanks(t, p, w.end);
        if (p >= w.end || t[p] != ')') raise(386, kCategory, 58);
        cond.substring = start * 100 + last;
        cond.simple = 0;
        pos = skip_blanks(t, p + 1, w.end);
    }
    const int code = operator_code(t, pos);
    const int kind = code / 10;
    if (kind < OP_NE || kind > OP_EQ) raise(386, kCategory, 14);
    if (kind == OP_LIKE && !is_string_type(type)) raise(386, kCategory, 17);
    cond.op = static_cast<uint8_t>(kind);
    pos = skip_blanks(t, pos + static_cast<size_t>(code % 10), w.end);
    if (pos >= w.end) raise(386, kCategory, 18);
    cond.right_position = static_cast<int32_t>(pos);
    if (t[pos] == '"') {
        if (!is_string_type(type)) raise(386, kCategory, 20);
        const size_t close = t.find('"', pos + 1);
        if (close == std::string::npos || close >= w.end) raise(386, kCategory, 70);
        cond.right_kind = RIGHT_CONSTANT;
        cond.right_length = static_cast<int32_t>(close + 1 - pos);
        pos = close + 1;
        return;
    }
    if (t[pos] == '?' || t[pos] == ':') {
        size_t len = 1;
        if (t[pos] == ':') {
            if (pos + 1 >= w.end || !alpha(t[pos + 1])) raise(386, kCategory, 19);
            len = 2;
        }
        if (static_cast<int>(q.parameters.size()) >= kMaxParameters) raise(716, kCategory, 32);
        q.parameters.push_back(ParameterEntry{file, row, kind, cond.sum_flag});
        cond.right_kind = RIGHT_PARAMETER;
        cond.right_row = static_cast<int32_t>(q.parameters.size());
        cond.right_length = static_cast<int32_t>(len);
        pos += len;
        return;
    }
    if (kind == OP_LIKE) raise(386, kCategory, 61);
    const size_t e = right_end(t, pos, w.end);
    std::string right = t.substr(pos, e - pos);
    while (!right.empty() && right.back() == ' ') right.pop_back();
    cond.right_length = static_cast<int32_t>(right.size());
    if (is_date_type(type)) {
        int32_t value = 0;
        if (date_constant(right, type, q.date_window, month_first(), &value)) {
            cond.right_kind = RIGHT_DATE;
            cond.date_value = value;
            pos = e;
            return;
        }
    }
    // The right side becomes generated code: it may not carry statements.
    if (holds_statement(right)) raise(388, kCategory, 7, right);
    int names = 0;
    int32_t highest = 0, single_file = 0, single_row = 0, single_occ = 0;
    bool only_name = false;
    bool quoted = false;
    for (size_t i = 0; i < right.size();) {
        const char ch = right[i];
        if (ch == '"') quoted = !quoted;
        if (quoted || !alpha(ch)) {
            ++i;
            continue;
        }
        const FieldName rf = parse_field_name(right, i);
        int32_t rfile = rf.file;
        const int32_t rrow = resolve_field(rfile, rf.name, rf.occurrence, true, USE_WHERE);
        ++names;
        if (rrow) {
            highest = std::max(highest, rfile);
            single_file = rfile;
            single_row = rrow;
            single_occ = rf.occurrence;
            if (rf.occurrence) q.conditions[index].simple = 0;
            if (rfile != kVariableFile && load_field(rfile, rrow).position_word % 100 != 0)
                q.conditions[index].simple = 0;
        } else {
            highest = std::max(highest, static_cast<int32_t>(kVariableFile));
        }
        only_name = rrow && rf.end == right.size() && i == 0;
        i = rf.end > i ? rf.end : i + 1;
    }
    ConditionEntry& cc = q.conditions[index];
    if (names == 0) {
        cc.right_kind = RIGHT_CONSTANT;
    } else if (names == 1 && only_name) {
        cc.right_kind = RIGHT_FIELD;
        cc.right_file = single_file;
        cc.right_row = single_row;
        cc.right_occurrence = single_occ;
    } else {
        cc.right_kind = RIGHT_EXPRESSION;
        cc.right_file = highest;
    }
    if (type >= 16 && type <= 19 && cc.right_kind == RIGHT_EXPRESSION) raise(386, kCategory, 62);
    pos = e;
}

void where_clause(QueryTables& q) {
    const ClauseSpan& s = q.spans[CLAUSE_WHERE];
    Where w{q, q.text, static_cast<size_t>(s.end) + 1};
    const std::string& t = q.text;
    size_t pos = static_cast<size_t>(s.start);
    auto put = [&](char c) {
        if (static_cast<int>(q.formula.size()) >= kMaxFormula) raise(386, kCategory, 9);
        q.formula += c;
    };
    while (true) {
        pos = skip_blanks(t, pos, w.end);
        while (pos < w.end && t[pos] == '(') {
            put('(');
            pos = skip_blanks(t, pos + 1, w.end);
        }
        if (pos >= w.end) raise(386, kCategory, 10);
        parse_comparison(w, pos);
        put(static_cast<char>('A' + q.conditions.size() - 1));
        pos = skip_blanks(t, pos, w.end);
        while (pos < w.end && t[pos] == ')') {
            put(')');
            pos = skip_blanks(t, pos + 1, w.end);
        }
        if (pos >= w.end) break;
        if (t.compare(pos, 4, "AND ") == 0) {
            put('&');
            pos += 4;
        } else if (t.compare(pos, 3, "OR ") == 0) {
            put('|');
            pos += 3;
        } else {
            raise(386, kCategory, 6);
        }
    }
}

// ---- variables ----------------------------------------------------------------------------------

void analyse_variable(QueryTables& q, int32_t row) {
    VariableEntry& v0 = q.variable(row);
    if (v0.analysed) return;
    v0.analysed = true;
    const FieldInfo info = load_field(kVariableFile, row);
    const std::string def = normalise_query(info.definition, false);
    std::string lead = def;
    lead.erase(0, lead.find_first_not_of(' ') == std::string::npos ? lead.size() : lead.find_first_not_of(' '));
    int32_t stage = 0;
    bool per_record = !is_string_type(q.variable(row).type);
    bool needs_variables = false;
    if (!lead.empty() && lead[0] == '?') {
        for (const ParameterEntry& p : q.parameters)
            if (p.file == kVariableFile && p.row > 0 && p.row <= static_cast<int32_t>(q.variables.size()) &&
                load_field(kVariableFile, p.row).definition == info.definition)
                return;
        if (static_cast<int>(q.parameters.size()) >= kMaxParameters) raise(716, kCategory, 32);
        q.parameters.push_back(ParameterEntry{kVariableFile, row, OP_EQ, 0});
        return;
    }
    if (lead.compare(0, 8, "PREVIOUS") == 0) q.variable(row).eval_class = 3, per_record = false;
    if (lead.compare(0, 6, "SUM_OF") == 0) {
        q.variable(row).eval_class = 5;
        per_record = false;
        if (!q.report_named) q.summary_flag = true;
    }
    if (lead.compare(0, 13, "RUNNING_TOTAL") == 0) q.variable(row).eval_class = 4, per_record = false;
    if (def.find("!DATE") != std::string::npos) per_record = false;
    bool quoted = false;
    for (size_t i = 0; i < def.size();) {
        const char c = def[i];
        if (c == '"') {
            quoted = !quoted;
            per_record = false;
            ++i;
            continue;
        }
        if (quoted) {
            ++i;
            continue;
        }
        if (c == '*' || c == '.' || (c >= '!' && c <= '\'')) {
            if (c == '$' && i + 1 < def.size() && digit(def[i + 1])) {
                i += 2;
                continue;
            }
            per_record = false;
        }
        if (!alpha(c)) {
            ++i;
            continue;
        }
        const FieldName f = parse_field_name(def, i);
        i = f.end > i ? f.end : i + 1;
        if (f.name == "PREVIOUS" || f.name == "SUM_OF" || f.name == "RUNNING_TOTAL") continue;
        int32_t file = f.file;
        const int32_t r = resolve_field(file, f.name, f.occurrence, true, USE_VARIABLE);
        if (!r) continue;
        if (file == kVariableFile) {
            if (r == row) continue;
            needs_variables = true;
            // The variable it needs is computed first.
            auto& o = q.order;
            const auto self = std::find(o.begin(), o.end(), row);
            const auto other = std::find(o.begin(), o.end(), r);
            if (self != o.end() && other != o.end() && other > self) {
                o.erase(other);
                o.insert(std::find(o.begin(), o.end(), row), r);
            }
            analyse_variable(q, r);
        } else {
            stage = std::max(stage, file);
            const FieldInfo fi = load_field(file, r);
            if ((fi.occurrences > 1 && !f.occurrence) || fi.position_word % 100 != 0 || fi.type == 28) per_record = false;
        }
    }
    VariableEntry& v = q.variable(row);
    v.stage = stage + (needs_variables ? 9900 : 0) + (per_record ? 10000 : 0);
    v.depends_file = stage;
}

// ---- connects ------------------------------------------------------------------------------------

void enter_pair_field(QueryTables& q, int32_t file, const std::string& name, int place) {
    if (name.empty()) return;
    int32_t f = file;
    if (resolve_field(f, name, 0, true, USE_CONNECT) && f == file) return;
    f = kVariableFile;
    (void)q;
    if (!resolve_field(f, name, 0, true, USE_CONNECT)) raise(362, kCategory, place, name);
}

void connects(QueryTables& q) {
    Dictionary& d = gen().dict;
    bool have_relational_many = false;
    for (int32_t i = 2; i <= q.file_count(); ++i) {
        QueryFileEntry& e = q.file(i);
        if (e.access == ACCESS_SINGLE && e.connect_type == CONNECT_NONE) continue;
        int32_t chosen = 0;
        int64_t chosen_pos = 0;
        int chosen_type = 0;
        for (int32_t j = 1; j < i; ++j) {
            std::string key(q.file(j).name.data(), 10);
            key.append(e.name.data(), 10);
            const int64_t pos = d.find("CONN", key, true, SIZE_CONN);
            if (pos <= 0) continue;
            const int type = d.rec_s32(78);
            if (chosen && chosen_type != CONNECT_ONE_TO_MANY && chosen_type != CONNECT_RELATIONAL_ONE_TO_MANY) break;
            chosen = j;
            chosen_pos = pos;
            chosen_type = type;
        }
        if (!chosen) raise(365, kCategory, 23, name_text(e.name));
        d.read(SIZE_CONN.read, chosen_pos);
        if (chosen_type == CONNECT_RELATIONAL_ONE_TO_MANY) {
            if (have_relational_many) raise(857, kCategory, 68);
            if (chosen != i - 1) raise(858, kCategory, 69);
            have_relational_many = true;
        }
        QueryFileEntry& f = q.file(i);
        f.connect_type = static_cast<uint8_t>(chosen_type);
        if (!q.breaks.empty() && chosen_type == CONNECT_EQUIVALENT_FILE && f.file_name == q.file(chosen).file_name) {
            f.connect_type = CONNECT_EQUIVALENT_RECORD;
            if (q.record_type_file && q.record_type_file != chosen) raise(872, kCategory, 24);
            q.record_type_file = chosen;
        }
        f.connect_position = static_cast<int32_t>(chosen_pos);
        f.from_file = chosen;
        int32_t bytes = d.rec_s32(86);
        if (bytes < 0) bytes = 0;
        const int32_t pairs = std::min<int32_t>(bytes / 36, (SIZE_CONN.read - 90) / 36);
        f.connect_pairs = pairs;
        f.connect_condition_position = 90 + 36 * pairs + 13;
        const int32_t key_number = d.rec_s32(74);
        std::vector<std::pair<std::string, std::string>> names;
        for (int32_t p = 0; p < pairs; ++p) names.emplace_back(d.rec_text(90 + 36 * p, 18), d.rec_text(108 + 36 * p, 18));
        if (!names.empty() && names[0].first.compare(0, 3, "QJR") == 0) f.access = ACCESS_DIRECT;
        else if (chosen_type == CONNECT_ONE_TO_MANY && key_number == 0) f.access = ACCESS_SCAN;
        else if (f.access != ACCESS_SINGLE) f.access = key_number;
        for (const auto& pr : names) {
            if (pr.first.compare(0, 3, "QJR") != 0) enter_pair_field(q, chosen, pr.first, 25);
            enter_pair_field(q, i, pr.second, 25);
        }
        if (chosen_type == CONNECT_ONE_TO_MANY || chosen_type == CONNECT_RELATIONAL_ONE_TO_MANY)
            q.file(chosen).linked_file = i;
        const bool equivalent = chosen_type == CONNECT_EQUIVALENT_FILE || q.file(i).connect_type == CONNECT_EQUIVALENT_RECORD;
        if (chosen_type == CONNECT_ONE_TO_MANY || (equivalent && chosen != 1)) {
            const std::string link = name_text(q.file(i).link_field);
            if (!link.empty()) {
                int32_t lf = i;
                if (!resolve_field(lf, link, 0, false, USE_CONNECT) || lf != i) raise(362, kCategory, 52, link);
                q.file(i).linked_list = true;
            }
        }
    }
}

// ---- index key fields -----------------------------------------------------------------------------

void index_fields(QueryTables& q) {
    for (int32_t i = 1; i <= q.file_count(); ++i) {
        const QueryFileEntry& e = q.file(i);
        if (e.access < 1 || e.access > 96) continue;
        std::vector<std::string> keys;
        if (!index_definition(e.index_key_name, e.access, &keys, nullptr)) continue;
        for (const std::string& k : keys) {
            int32_t f = i;
            if (resolve_field(f, k, 0, true, USE_ACCESS) && f == i) continue;
            f = kVariableFile;
            if (!resolve_field(f, k, 0, true, USE_ACCESS)) raise(362, kCategory, i == 1 ? 53 : 27, k);
        }
    }
}

// Whether reading the first record by index `number` gives the sort order.
bool index_gives_order(QueryTables& q, int32_t number) {
    std::vector<std::string> keys;
    if (!index_definition(q.file(1).index_key_name, number, &keys, nullptr)) return false;
    if (keys.size() < q.sort_keys.size()) return false;
    for (size_t k = 0; k < q.sort_keys.size(); ++k) {
        const KeyItem& s = q.sort_keys[k];
        if (s.file != 1 || s.order == 'D' || s.occurrence) return false;
        if (name_text(q.field(s.row).name) != keys[k]) return false;
    }
    return true;
}

void access_paths(QueryTables& q) {
    if (q.spans[CLAUSE_FOR].end) {
        q.files[0].access = 2;
        KeyItem k;
        k.file = 1;
        k.row = -1;
        if (static_cast<int>(q.group_keys.size()) < kMaxGroupKeys) q.group_keys.push_back(k);
        if (!q.sort_keys.empty() && static_cast<int>(q.sort_keys.size()) < kMaxSortKeys) q.sort_keys.push_back(k);
    } else {
        const int32_t wanted = q.block[BLK_INDEX];
        if (wanted != 0 && wanted != 255 && q.file_count()) {
            if (!index_definition(q.file(1).index_key_name, wanted, nullptr, nullptr)) raise(361, kCategory, 4);
            q.files[0].access = wanted;
        }
    }
    // Byte 69 = 255: a keyed first file is read through without its index.
    const bool unindexed = q.file_count() && q.file(1).kind == KIND_IS && q.block[BLK_INDEX] == 255;
    if (unindexed) q.files[0].access = ACCESS_UNINDEXED;
    if (!q.sort_keys.empty() && !q.server_summary && q.file_count()) {
        const int kind = q.file(1).kind;
        const bool never = kind == KIND_UN || kind == KIND_CR || kind == KIND_UV || kind == KIND_UL || unindexed;
        bool ordered = false;
        if (!never && !q.spans[CLAUSE_FOR].end) {
            const int32_t wanted = q.block[BLK_INDEX];
            if (wanted != 0 && wanted != 255) {
                ordered = index_gives_order(q, wanted);
            } else {
                for (int32_t n = 1; n <= 96 && !ordered; ++n) {
                    if (!index_definition(q.file(1).index_key_name, n, nullptr, nullptr)) break;
                    if (index_gives_order(q, n)) {
                        ordered = true;
                        q.files[0].access = n;
                    }
                }
            }
        }
        q.sorted_by_index = ordered;
        q.sort_needed = !ordered;
    }
    for (int32_t i = 2; i <= q.file_count(); ++i) {
        const uint8_t c = q.file(i).connect_type;
        if (c != CONNECT_ONE_TO_MANY && c != CONNECT_MANY_TO_ONE && c != CONNECT_MANY_TO_ONE_PARTIAL &&
            q.file(i).access != ACCESS_SINGLE)
            q.file(i).access = q.file(i - 1).access;
    }
}

// ---- placement ------------------------------------------------------------------------------------

char comparison_stage(QueryTables& q, const ConditionEntry& c) {
    auto var_class = [&](int32_t file, int32_t row) {
        return file == kVariableFile && row > 0 && row <= static_cast<int32_t>(q.variables.size())
                   ? q.variable(row).eval_class
                   : 0;
    };
    const int left_class = var_class(c.left_file, c.left_row);
    if (c.sum_flag || left_class == 5) return 'Z';
    const int right_class = c.right_kind == RIGHT_FIELD ? var_class(c.right_file, c.right_row) : 0;
    if (q.sort_needed && (left_class >= 3 || right_class >= 3)) return 'Y';
    if (q.set_file && c.left_file == q.set_file) return 'X';
    if (left_class == 1 || right_class == 1) return 'X';
    int32_t highest = c.left_file;
    if (c.right_kind == RIGHT_FIELD || c.right_kind == RIGHT_EXPRESSION) highest = std::max(highest, c.right_file);
    if (highest == kVariableFile) return q.server_summary ? 'U' : 'V';
    char s = static_cast<char>('@' + highest);
    if (q.server_summary && !c.simple) s = 'V';
    return s;
}

void placement(QueryTables& q) {
    if (q.conditions.empty()) return;
    q.stages.clear();
    for (ConditionEntry& c : q.conditions) {
        c.stage = comparison_stage(q, c);
        q.stages += c.stage;
    }
    q.stage_texts = stage_conditions(q.formula, q.stages);
}

// ---- the set ------------------------------------------------------------------------------------

void find_set(QueryTables& q) {
    for (const OutputColumnEntry& c : q.columns) {
        if (c.file == kVariableFile || c.occurrence) continue;
        const FieldInfo f = load_field(c.file, c.row);
        if (f.occurrences > 1) {
            q.set_file = c.file;
            q.set_position = q.field(c.row).position;
            q.set_row = c.row;
            q.set_occurrences = f.occurrences;
            return;
        }
    }
}

}  // namespace

// ---- skeleton to stage texts ---------------------------------------------------------------------

namespace {

struct Node {
    char op = 0;   // 0 leaf, '&' or '|'
    char letter = 0;
    std::unique_ptr<Node> left, right;
};

struct SkeletonParser {
    const std::string& s;
    size_t i = 0;
    std::unique_ptr<Node> primary() {
        if (i < s.size() && s[i] == '(') {
            ++i;
            auto n = expression();
            if (i < s.size() && s[i] == ')') ++i;
            return n;
        }
        auto n = std::make_unique<Node>();
        if (i < s.size()) n->letter = s[i++];
        return n;
    }
    std::unique_ptr<Node> conjunction() {
        auto n = primary();
        while (i < s.size() && s[i] == '&') {
            ++i;
            auto m = std::make_unique<Node>();
            m->op = '&';
            m->left = std::move(n);
            m->right = primary();
            n = std::move(m);
        }
        return n;
    }
    std::unique_ptr<Node> expression() {
        auto n = conjunction();
        while (i < s.size() && s[i] == '|') {
            ++i;
            auto m = std::make_unique<Node>();
            m->op = '|';
            m->left = std::move(n);
            m->right = conjunction();
            n = std::move(m);
        }
        return n;
    }
};

char stage_of(const Node& n, const std::string& stages) {
    if (!n.op) {
        const size_t k = static_cast<size_t>(n.letter - 'A');
        return k < stages.size() ? stages[k] : 'Z';
    }
    const char a = stage_of(*n.left, stages), b = stage_of(*n.right, stages);
    return n.op == '|' ? std::max(a, b) : std::min(a, b);
}

// The text of the node as far as it can be tested at stage s ("" nothing).
std::string text_at(const Node& n, const std::string& stages, char s) {
    if (!n.op) return stage_of(n, stages) <= s ? std::string(1, n.letter) : std::string();
    if (n.op == '|') {
        if (stage_of(*n.left, stages) > s || stage_of(*n.right, stages) > s) return {};
        return "(" + text_at(*n.left, stages, s) + "|" + text_at(*n.right, stages, s) + ")";
    }
    const std::string a = text_at(*n.left, stages, s), b = text_at(*n.right, stages, s);
    if (a.empty()) return b;
    if (b.empty()) return a;
    return "(" + a + "&" + b + ")";
}

}  // namespace

std::vector<std::pair<char, std::string>> stage_conditions(const std::string& skeleton, const std::string& stages) {
    int depth = 0;
    for (char c : skeleton) {
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) raise(386, kCategory, 60);
    }
    SkeletonParser p{skeleton};
    const std::unique_ptr<Node> root = p.expression();
    std::string present = stages;
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    std::vector<std::pair<char, std::string>> out;
    for (char s : present) {
        const std::string t = text_at(*root, stages, s);
        if (!t.empty()) out.emplace_back(s, t);
    }
    return out;
}

bool date_constant(const std::string& text, int type, int32_t window, bool month_first, int32_t* value) {
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (char sep : {':', '/', '-'}) {
        std::vector<std::string> parts;
        size_t a = 0;
        while (true) {
            const size_t b = text.find(sep, a);
            parts.push_back(text.substr(a, b == std::string::npos ? std::string::npos : b - a));
            if (b == std::string::npos) break;
            a = b + 1;
        }
        if (parts.size() != 3) continue;
        int32_t n[3] = {};
        int digits_of_year = 0;
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            const std::string& p = parts[static_cast<size_t>(k)];
            if (p.empty() || p.size() > 4) {
                ok = false;
                break;
            }
            bool all_digits = std::all_of(p.begin(), p.end(), [](char c) { return digit(c); });
            if (all_digits) {
                n[k] = std::stoi(p);
                if (k == 2) digits_of_year = static_cast<int>(p.size());
            } else {
                const bool month_place = type != 22 && k == (month_first ? 0 : 1);
                int m = 0;
                for (int x = 0; x < 12; ++x)
                    if (p == kMonths[x]) m = x + 1;
                if (!month_place || !m) ok = false;
                n[k] = m;
            }
        }
        if (!ok) continue;
        if (type == 22) {
            if (n[0] >= 24 || n[1] >= 60 || n[2] >= 60) continue;
            *value = n[0] * 10000 + n[1] * 100 + n[2];
            return true;
        }
        int32_t day = n[0], month = n[1], year = n[2];
        if (month_first) std::swap(day, month);
        if (day < 1 || day >= 32 || month < 1 || month > 12 || year > 9999) continue;
        if (digits_of_year <= 2 && window) year = (window / 100 + (year < window % 100 ? 1 : 0)) * 100 + year;
        if (type == 23) {
            *value = static_cast<int32_t>(uSTMA_date_to_day_number(year, month, day));
            return true;
        }
        if (type == 27 || type == 28) {
            if (digits_of_year <= 2 && !window) {
                const std::time_t now = std::time(nullptr);
                std::tm tm{};
                localtime_r(&now, &tm);
                year += (tm.tm_year + 1900) / 100 * 100;
            }
            *value = year * 10000 + month * 100 + day;
            return true;
        }
        *value = (year % 100) * 10000 + month * 100 + day;
        return true;
    }
    return false;
}

void RPQpars_parse_query() {
    QueryTables& q = tables();
    // 1. Something to output.
    if (q.columns.empty() && q.files.empty() && !q.report_named) raise(373, kCategory, 1);
    // 2. Mail-merge template; 3. stored layout; 4. default items.
    if (q.block[BLK_MAIL_MERGE]) mail_merge_items(q);
    if (q.report_named) report_items(q);
    if (q.columns.empty() && !q.report_named && q.mail_merge.empty()) default_items(q);
    // 5.
    if (q.columns.empty() && !q.report_named && q.mail_merge.empty()) raise(372, kCategory, 2);
    q.breaks.push_back(static_cast<int32_t>(q.columns.size()));
    if (q.breaks.size() > 1)
        for (const OutputColumnEntry& c : q.columns)
            if (c.distinct) raise(835, kCategory, 66);
    if (q.block[BLK_FORMAT] == 2)
        for (int i = 0; i < 10; ++i)
            if (q.block[static_cast<size_t>(BLK_KEY_COLUMNS + i)] > q.columns.size()) raise(796, kCategory, 3);
    for (const OutputColumnEntry& c : q.columns)
        if (c.total) q.summary_flag = true;
    // 6. FOR, 7. WHERE.
    if (q.spans[CLAUSE_FOR].end) for_clause(q);
    if (q.spans[CLAUSE_WHERE].end) where_clause(q);
    // 8. Parameter-file variable.
    if (q.block[BLK_SUBSTITUTION] == '*') {
        const std::string name = q.block_text(BLK_SUBSTITUTION + 1, 3);
        int32_t f = kVariableFile;
        const int32_t row = resolve_field(f, name, 0, true, USE_PARAMETER_FILE);
        if (!row) raise(364, kCategory, 71, name);
        if (q.variable(row).type != 17) raise(800, kCategory, 72, name);
    }
    // 9. Single-record files.
    for (int32_t i = 2; i <= q.file_count(); ++i) {
        QueryFileEntry& e = q.file(i);
        if (e.connect_type) continue;
        if (gen().dict.read(SIZE_FILE.read, e.file_position) < SIZE_FILE.least) raise(376, kCategory, 22);
        if (gen().dict.rec()[129] == 'Y') e.access = ACCESS_SINGLE;
    }
    // 10. Variables.
    for (size_t k = 0; k < q.order.size(); ++k) analyse_variable(q, q.order[k]);
    // 11. Connects; 12. group keys as sort keys.
    connects(q);
    if (!q.group_keys.empty() && q.sort_keys.empty()) q.sort_keys = q.group_keys;
    // 13. Relational summarising.
    bool relational = q.file_count() > 0;
    for (const QueryFileEntry& e : q.files)
        if (e.access != ACCESS_SINGLE && e.kind != KIND_RE) relational = false;
    q.all_relational = relational;
    q.server_summary = relational;
    // 14, 15. Access paths.
    access_paths(q);
    // 17. Index key fields, until no new records come.
    for (int32_t seen = 0; seen != q.file_count();) {
        seen = q.file_count();
        index_fields(q);
        for (size_t k = 0; k < q.order.size(); ++k) analyse_variable(q, q.order[k]);
        // A part field pulls in the field it is part of (its position word
        // rounded down to a whole field).
        for (size_t k = 0; k < q.fields.size(); ++k) {
            const FieldRefEntry ref = q.fields[k];
            const FieldInfo fi = load_field(ref.file, static_cast<int32_t>(k + 1));
            if (fi.position_word % 100 == 0) continue;
            const std::string record(q.file(ref.file).name.data(), 10);
            const std::string key = record + be32_bytes(static_cast<uint32_t>(fi.position_word / 100 * 100));
            Dictionary& d = gen().dict;
            if (d.find("FIES", key, true, SIZE_FIEL) <= 0) continue;
            int32_t pf = ref.file;
            resolve_field(pf, d.rec_text(8, 18), 0, false, USE_ACCESS);
        }
        // Decimals taken from a linked field or variable pull it in.
        for (size_t k = 0; k < q.fields.size(); ++k) {
            const FieldRefEntry ref = q.fields[k];
            const FieldInfo fi = load_field(ref.file, static_cast<int32_t>(k + 1));
            if (fi.decimals >= 0 || fi.linked.empty()) continue;
            int32_t lf = ref.file;
            if (resolve_field(lf, fi.linked, 0, true, USE_ACCESS) && lf == ref.file) continue;
            lf = kVariableFile;
            if (!resolve_field(lf, fi.linked, 0, true, USE_ACCESS)) raise(362, kCategory, 28, fi.linked);
        }
        for (size_t k = 0; k < q.variables.size(); ++k) {
            const FieldInfo fi = load_field(kVariableFile, static_cast<int32_t>(k + 1));
            if (fi.decimals >= 0 || fi.linked.empty()) continue;
            int32_t lf = 0;
            if (!resolve_field(lf, fi.linked, 0, true, USE_ACCESS)) raise(362, kCategory, 29, fi.linked);
        }
        for (OccurrenceNameEntry& o : q.occurrence_names) {
            if (o.row) continue;
            int32_t f = 0;
            const std::string n = name_text(o.name);
            o.row = resolve_field(f, n, 0, true, USE_OCCURRENCE);
            if (!o.row) raise(387, kCategory, 30, n);
            if (is_string_type(load_field(f, o.row).type)) raise(63, kCategory, 31, n);
            o.file = f;
        }
        // A variable first named as an occurrence is analysed like the others.
        for (size_t k = 0; k < q.order.size(); ++k) analyse_variable(q, q.order[k]);
    }
    // 18. The set.
    find_set(q);
    // 20. Evaluation kinds pass on within a run; 23 without sorting.
    for (int32_t row : q.order) {
        VariableEntry& v = q.variable(row);
        if (v.eval_class > 0) q.server_summary = false;
        if (!q.sort_needed && v.eval_class == 3) v.eval_class = 0;
        if (!q.sort_needed && v.eval_class == 4) v.eval_class = 2;
    }
    // 24. Stages become record numbers.
    for (int32_t row : q.order) {
        VariableEntry& v = q.variable(row);
        v.stage = v.stage % 100;
    }
    // 25. WHERE placement.
    placement(q);
    // 26. A type 19 item on a One to Many record.
    for (const OutputColumnEntry& c : q.columns)
        if (c.file != kVariableFile && c.file >= 1 && c.file <= q.file_count() &&
            q.file(c.file).connect_type == CONNECT_ONE_TO_MANY && load_field(c.file, c.row).type == 19)
            q.summary_flag = true;
    // 27. Without relational summarising the relational connects are plain ones.
    if (!q.server_summary)
        for (QueryFileEntry& e : q.files) {
            if (e.connect_type == CONNECT_RELATIONAL) e.connect_type = CONNECT_MANY_TO_ONE;
            if (e.connect_type == CONNECT_RELATIONAL_ONE_TO_MANY) e.connect_type = CONNECT_ONE_TO_MANY;
        }
    // 28. The summary flag's final value.
    if (q.summary_flag)
        q.summary = q.group_keys.empty() ? 1 : (q.group_keys.size() == 1 ? 2 : 3);
    // 29.
    if (!q.variables.empty()) q.server_summary = false;
}

}  // namespace rpq
