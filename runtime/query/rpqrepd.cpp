// rpqrepd: the query body (see rpqrepd.h).
#include "rpqrepd.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "rpqfile.h"
#include "rpqfunc.h"
#include "rpqfunc_conv.h"
#include "rpqfunc_emit.h"
#include "rpqrepl.h"
#include "term.h"

namespace rpq {

namespace {

constexpr int kCategory = 8;
constexpr int kMaskLevels = 12;

struct FileLines {
    uint16_t loop = 0, condition = 0, selection = 0, link = 0;
};

struct Body {
    const FileAccess* access = nullptr;
    const ReportLayout* layout = nullptr;
    std::vector<FileLines> files;       // per file, from 1
    uint16_t end_test = 0;
    uint16_t line_limit = 0;
    std::vector<std::pair<int32_t, uint16_t>> record_limits;   // file, placeholder
    bool open_v = false, open_x = false;
    std::string end_condition;
    std::vector<int32_t> written;       // variables written
};
Body g;

QueryTables& Q() { return tables(); }

// The body's summary mode (0 detail, 1 totals only, 2 one group key, 3 several)
// follows the report's: summarising before the report when a total has OF.
int summary_mode() { return g.layout->summary ? Q().summary : 0; }

FileLines& lines_of(int32_t file) { return g.files[static_cast<size_t>(file)]; }
uint16_t read_line(int32_t file) { return (*g.access).slots[static_cast<size_t>(file - 1)][SLOT_READ]; }
uint16_t clear_line(int32_t file) { return (*g.access).slots[static_cast<size_t>(file - 1)][SLOT_FIELD_RESET]; }

bool terminal_messages() { return g.layout->terminal || message_mode() != 0; }

// The text of a stage's expression ("" none); file stages are "@"+n.
std::string stage_text(char stage) {
    for (const auto& [s, t] : Q().stage_texts)
        if (s == stage) return t;
    return {};
}

std::string suffix_of(int type) { return is_string_type(type) ? "$" : ""; }
bool sortable_date(int type) { return type == 29 || type == 30 || type == 32 || type == 33 || type == 35; }

// The name of a field operand with its suffix ("$" for strings, "R" for the sortable dates).
std::string operand(int32_t file, int32_t row, int32_t occurrence, const std::string& prefix) {
    const FieldInfo f = load_field(file, row);
    std::string n = prefix + variable_name(file, occurrence, row, "", f.decimals);
    if (sortable_date(f.type)) return n + "R";
    return n + suffix_of(f.type);
}

// The literal text of a condition's right side, as written in the query.
std::string right_text(const ConditionEntry& c) {
    const std::string& t = Q().text;
    if (c.right_position < 0 || static_cast<size_t>(c.right_position) >= t.size()) return {};
    return t.substr(static_cast<size_t>(c.right_position), static_cast<size_t>(c.right_length));
}

// A quoted literal padded to the field's length (blanks; NULs for type 18).
std::string padded_literal(const std::string& literal, const FieldInfo& f) {
    const size_t close = literal.find('"', 1);
    std::string inner = literal.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    std::string out = "\"" + inner;
    if (f.type == 16 || f.type == 17) {
        if (static_cast<int32_t>(inner.size()) < f.length) out += std::string(static_cast<size_t>(f.length) - inner.size(), ' ');
    } else if (f.type == 18) {
        for (int32_t i = static_cast<int32_t>(inner.size()); i < f.length; ++i) out += "<0>";
    }
    return out + "\"";
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

const char* operator_text(int op) {
    switch (op) {
        case OP_NE: return "<>";
        case OP_LE: return "<=";
        case OP_GE: return ">=";
        case OP_GT: return ">";
        case OP_LT: return "<";
        case OP_EQ: return "=";
        default: return "";
    }
}

// ---- condition flags ---------------------------------------------------------------------------

void condition_flag(char stage, int index) {
    QueryTables& q = Q();
    const ConditionEntry& c = q.conditions[static_cast<size_t>(index)];
    const char letter = static_cast<char>('A' + index);
    const std::string flag = std::string("QJW") + letter;
    // The relational source's SELECT already applies the simple conditions.
    if (q.all_relational && c.simple) {
        emit("LET " + flag + "=1");
        return;
    }
    const FieldInfo lf = load_field(c.left_file, c.left_row);
    const bool z = stage == 'Z';
    auto prefix_for = [&](int32_t file, int32_t row) {
        if (!z) return std::string();
        if (file == kVariableFile && row >= 1 && row <= static_cast<int32_t>(q.variables.size()) &&
            q.variable(row).eval_class == 5)
            return std::string();
        return std::string("B");
    };
    std::string left = c.sum_flag ? variable_name(c.left_file, c.left_occurrence, c.left_row, "", lf.decimals) + "S"
                                  : operand(c.left_file, c.left_row, c.left_occurrence, prefix_for(c.left_file, c.left_row));
    const bool text = is_string_type(lf.type) && !c.sum_flag;
    const bool fold = q.block[BLK_UPPER] == 'N' && text;
    std::string right;
    switch (c.right_kind) {
        case RIGHT_FIELD:
            right = operand(c.right_file, c.right_row, c.right_occurrence, prefix_for(c.right_file, c.right_row));
            break;
        case RIGHT_EXPRESSION:
            right = substitute_fields(right_text(c), 0, c.left_file == kVariableFile ? 1 : c.left_file, 0);
            break;
        case RIGHT_PARAMETER:
            right = "QJP" + std::to_string(c.right_row) + (c.op == OP_LIKE ? "98" : "99") + suffix_of(lf.type);
            break;
        case RIGHT_DATE: right = std::to_string(c.date_value); break;
        default: {
            right = right_text(c);
            if (!right.empty() && right[0] == '"' && c.op != OP_LIKE && !c.substring) right = padded_literal(right, lf);
            break;
        }
    }
    if (fold) {
        emit("LET QJL$=" + left);
        emit("STMA 14,QJL$,0");
        left = "QJL$";
        if (c.right_kind == RIGHT_FIELD) {
            emit("LET QJL1$=" + right);
            emit("STMA 14,QJL1$,0");
            right = "QJL1$";
        } else if (c.right_kind == RIGHT_PARAMETER) {
            emit("STMA 14," + right + ",0");
        } else if (c.right_kind == RIGHT_CONSTANT) {
            right = upper(right);
        }
    }
    if (c.op == OP_LIKE) {
        std::string pattern = right;
        if (c.right_kind == RIGHT_CONSTANT) {
            for (size_t i = 1; i + 1 < pattern.size(); ++i) {
                char& ch = pattern[i];
                if (ch == '%' || ch == '*') ch = '+';
                else if (ch == '-' || ch == '_') ch = '*';
            }
        }
        if (c.right_kind == RIGHT_FIELD) pattern = right;
        emit("LET " + flag + "=0");
        emit("STMA 15," + pattern + "," + left + "," + flag);
        return;
    }
    std::string sub;
    if (c.substring) {
        sub = "(" + std::to_string(c.substring / 100) + "," + std::to_string(c.substring % 100) + ")";
    } else if (text && (c.op == OP_EQ || c.op == OP_NE) && c.right_kind == RIGHT_CONSTANT && !right.empty() &&
               right[0] == '"') {
        // The literal's own length, without its quotes and with "<n>" as one character.
        int32_t len = 0;
        for (size_t i = 1; i + 1 < right.size(); ++i) {
            if (right[i] == '<') {
                const size_t e = right.find('>', i);
                if (e != std::string::npos && e + 1 < right.size()) i = e;
            }
            ++len;
        }
        sub = "(1," + std::to_string(std::max<int32_t>(std::min(lf.length, len), 1)) + ")";
    }
    emit("LET " + flag + "=(" + left + sub + operator_text(c.op) + right + ")", EMIT_SELECTION);
}

bool occurs_in(const std::string& expression, char letter) { return expression.find(letter) != std::string::npos; }

void condition_flags(char stage) {
    QueryTables& q = Q();
    for (size_t i = 0; i < q.stages.size() && i < q.conditions.size(); ++i) {
        const char letter = static_cast<char>('A' + i);
        const char own = q.stages[i];
        if (own == stage) {
            condition_flag(stage, static_cast<int>(i));
            continue;
        }
        if ((stage == 'Y' || stage == 'Z') && own < stage && occurs_in(stage_text(stage), letter)) {
            bool earlier = occurs_in(stage_text('V'), letter) || (stage == 'Z' && occurs_in(stage_text('Y'), letter));
            for (int32_t f = 1; f <= q.file_count(); ++f)
                earlier = earlier || occurs_in(stage_text(static_cast<char>('@' + f)), letter);
            if (earlier) emit(std::string("LET QJW") + letter + "=1");
            else condition_flag(stage, static_cast<int>(i));
        }
    }
}

std::string translate(const std::string& expression) {
    std::string out;
    for (char c : expression) {
        if (c >= 'A' && c <= 'Z') out += std::string("QJW") + c;
        else if (c == '&') out += " AND ";
        else if (c == '|') out += " OR ";
        else out += c;
    }
    return out;
}

// A block IF over an expression at the current line.
void condition_if(const std::string& expression) { emit("IF " + translate(expression) + " THEN "); }

// ---- variables -----------------------------------------------------------------------------------

void emit_variable(int32_t row) {
    QueryTables& q = Q();
    if (std::find(g.written.begin(), g.written.end(), row) != g.written.end()) return;
    g.written.push_back(row);
    const FieldInfo f = load_field(kVariableFile, row);
    const VariableEntry& v = q.variable(row);
    const std::string name = variable_name(kVariableFile, 0, row, "", f.decimals) + suffix_of(f.type);
    std::string definition = f.definition;
    while (!definition.empty() && definition[0] == ' ') definition.erase(0, 1);
    if (!definition.empty() && definition[0] == '?') {
        const int32_t n = std::max(1, std::atoi(definition.c_str() + 1));
        emit("LET " + name + "=QJP" + std::to_string(n) + "99" + suffix_of(f.type), EMIT_VARIABLE, f.name);
        return;
    }
    // Operands "$1".."$9" become the variable's arguments.
    std::string text;
    for (size_t i = 0; i < definition.size(); ++i) {
        if (definition[i] == '$' && i + 1 < definition.size() && definition[i + 1] >= '1' && definition[i + 1] <= '9') {
            const int k = definition[i + 1] - '1';
            if (k < v.argc) {
                const int32_t af = v.args.file[static_cast<size_t>(k)], ar = v.args.row[static_cast<size_t>(k)];
                text += operand(af, ar, v.args.occurrence[static_cast<size_t>(k)], "");
                ++i;
                continue;
            }
        }
        text += definition[i];
    }
    const int32_t file = v.depends_file >= 1 && v.depends_file <= q.file_count() ? v.depends_file : 1;
    emit("LET " + name + "=" + substitute_fields(text, 0, file, 0), EMIT_VARIABLE, f.name);
}

void variables_of_class(int cls) {
    QueryTables& q = Q();
    for (int32_t row : q.order)
        if (row >= 1 && row <= static_cast<int32_t>(q.variables.size()) && q.variable(row).eval_class == cls) emit_variable(row);
}

void file_variables(int32_t file) {
    QueryTables& q = Q();
    for (int32_t row : q.order)
        if (row >= 1 && row <= static_cast<int32_t>(q.variables.size()) && q.variable(row).eval_class == 0 &&
            q.variable(row).depends_file == file)
            emit_variable(row);
}

// ---- occurrences ------------------------------------------------------------------------------------

// A fixed occurrence of a field in a repeating group: its bytes taken from the
// group's string (the group's fields in dictionary order make one set).
void occurrence(int32_t file, int32_t row, int32_t occ) {
    QueryTables& q = Q();
    const FieldInfo f = load_field(file, row);
    int32_t offset = 0, set = 0;
    bool before = true;
    for (const RecordField& r : record_fields(file)) {
        if (r.info.group != f.group || r.info.occurrences <= 1 || r.info.position_word % 100 != 0) continue;
        if (r.info.name == f.name) before = false;
        if (before) offset += r.info.storage;
        set += r.info.storage;
    }
    int32_t group = 1;
    for (size_t i = 0; i < q.repeat_groups.size(); ++i)
        if (q.repeat_groups[i].file == file && name_text(q.repeat_groups[i].group) == f.group) group = static_cast<int32_t>(i + 1);
    const std::string set_var = variable_name(file, 0, group, "S", 0);
    const std::string name = variable_name(file, occ, row, "", f.decimals);
    const int t = f.type;
    const std::string suffix = t == 9 ? "%" : ((t >= 10 && t <= 12) || (t >= 15 && t <= 20) || t == 28 || t >= 30) ? "$" : "";
    const std::string letters = rform_letters(t, f.storage, f.sign);
    if (occ < 0) {
        // The occurrence is the value of another field: the field is unpacked
        // from its place in the set, worked out when the record is read; an
        // occurrence before the first or past the set's end reads the first.
        const OccurrenceNameEntry& o = q.occurrence_names[static_cast<size_t>(-occ - 1)];
        if (o.file == kVariableFile) emit_variable(o.row);
        const std::string by = variable_name(o.file, 0, o.row, "", load_field(o.file, o.row).decimals);
        const std::string at = "(" + by + "-1)*" + std::to_string(set) + "+" + std::to_string(offset);
        emit("LET QJL2=" + at);
        emit("IF QJL2<=0 OR QJL2>=LEN(" + set_var + "$) THEN LET QJL2=0");
        emit("UNPACK \"" + letters + "\"," + set_var + "$(QJL2+1)," + name + suffix);
    } else if (occ == 0) {
        // The occurrence set's loop: the occurrence QJOCC.
        const std::string skip = offset > 0 ? "+" + std::to_string(offset) : "";
        emit("UNPACK \"" + skip + letters + "\"," + set_var + "$((QJOCC-1)*" + std::to_string(set) + "+1)," + name + suffix);
    } else if (const int32_t at = offset + (occ - 1) * set; at > 0) {
        emit("UNPACK \"+" + std::to_string(at) + letters + "\"," + set_var + "$," + name + suffix);
    } else {
        emit("UNPACK \"" + letters + "\"," + set_var + "$," + name + suffix);
    }
    if ((t >= 9 && t <= 12) || t == 15 || t == 16 || t == 21 || t == 26 || t >= 28)
        emit_read_conversion(f, name, f.sign, true, q.file(file).kind);
}

// The occurrences the query uses of file j's repeating fields, each once; an
// occurrence held in a field of a later file is taken at that file's head, one
// held in a query variable after the file the variable depends on (file n+1:
// after all file heads).
void set_fields(int32_t file) {
    QueryTables& q = Q();
    std::vector<std::pair<int32_t, int32_t>> done;
    auto use = [&](int32_t f, int32_t row, int32_t occ) {
        if (occ == 0 || row <= 0) return;
        int32_t needs = f;
        if (occ < 0) {
            const OccurrenceNameEntry& o = q.occurrence_names[static_cast<size_t>(-occ - 1)];
            needs = std::max(f, o.file == kVariableFile ? q.variable(o.row).depends_file + 1 : o.file);
        }
        if (std::min(needs, q.file_count() + 1) != file) return;
        for (const auto& d : done)
            if (d.first == row && d.second == occ) return;
        done.emplace_back(row, occ);
        occurrence(f, row, occ);
    };
    for (const OutputColumnEntry& c : q.columns) use(c.file, c.row, c.occurrence);
    for (const KeyItem& k : q.group_keys) use(k.file, k.row, k.occurrence);
    for (const KeyItem& k : q.sort_keys) use(k.file, k.row, k.occurrence);
    for (const OccurrenceField& o : q.occurrence_fields) use(o.file, o.row, o.occurrence);
}

// The occurrence set: one pass for each occurrence, its fields that the
// query uses (without an occurrence) taken from the set's string.
void occurrence_loop() {
    QueryTables& q = Q();
    const FieldInfo set_field = load_field(q.set_file, q.set_row);
    emit("FOR QJOCC=1 TO " + std::to_string(q.set_occurrences));
    std::vector<int32_t> done;
    auto use = [&](int32_t f, int32_t row, int32_t occ) {
        if (f != q.set_file || occ != 0 || row <= 0) return;
        if (std::find(done.begin(), done.end(), row) != done.end()) return;
        const FieldInfo info = load_field(f, row);
        if (info.occurrences <= 1 || info.group != set_field.group) return;
        done.push_back(row);
        occurrence(f, row, 0);
    };
    for (const OutputColumnEntry& c : q.columns) use(c.file, c.row, c.occurrence);
    for (const KeyItem& k : q.group_keys) use(k.file, k.row, k.occurrence);
    for (const KeyItem& k : q.sort_keys) use(k.file, k.row, k.occurrence);
    for (const OccurrenceField& o : q.occurrence_fields) use(o.file, o.row, o.occurrence);
}

// ---- accumulators ---------------------------------------------------------------------------------

// The aggregated columns, each field once.
std::vector<OutputColumnEntry> aggregated() {
    std::vector<OutputColumnEntry> out;
    auto add = [&](const OutputColumnEntry& c) {
        bool seen = false;
        for (const OutputColumnEntry& o : out) seen = seen || (o.file == c.file && o.row == c.row && o.occurrence == c.occurrence && o.total % 5 == c.total % 5);
        if (!seen) out.push_back(c);
    };
    for (const OutputColumnEntry& c : Q().columns) {
        if (!c.total) continue;
        add(c);
        // A percentage's base gathers its own sums under the letter "P".
        if (c.total % 5 == 0) {
            const OutputColumnEntry b = percent_base(c);
            if (b.row > 0) add(b);
        }
    }
    return out;
}

// The summed fields of the stage "Z" conditions that no SUM column already
// totals: each keeps a running sum "S" of its own.
std::vector<OutputColumnEntry> summary_operands() {
    QueryTables& q = Q();
    std::vector<OutputColumnEntry> out;
    const std::string z = stage_text('Z');
    for (size_t i = 0; i < q.conditions.size(); ++i) {
        const ConditionEntry& c = q.conditions[i];
        if (!c.sum_flag || !occurs_in(z, static_cast<char>('A' + i))) continue;
        bool known = false;
        for (const OutputColumnEntry& a : aggregated())
            known = known || (a.total % 5 == 1 && a.file == c.left_file && a.row == c.left_row && a.occurrence == c.left_occurrence);
        for (const OutputColumnEntry& o : out)
            known = known || (o.file == c.left_file && o.row == c.left_row && o.occurrence == c.left_occurrence);
        if (known) continue;
        OutputColumnEntry e;
        e.file = c.left_file;
        e.row = c.left_row;
        e.occurrence = c.left_occurrence;
        e.total = 1;
        out.push_back(e);
    }
    return out;
}

// A LET batch of items joined by "\".
class Batch {
public:
    void add(const std::string& item) {
        if (text_.empty()) text_ = "LET ";
        else text_ += "\\";
        text_ += item;
        if (text_.size() > 100) flush();
    }
    void flush() {
        if (text_.size() >= 10) emit(text_);
        text_.clear();
    }

private:
    std::string text_;
};

// Line type 0 (transient copies of the columns of a file; 0 every file), 2 (cleared).
void accumulate_copies(int type, int32_t file) {
    Batch b;
    std::vector<OutputColumnEntry> all = aggregated();
    for (const OutputColumnEntry& o : summary_operands()) all.push_back(o);
    for (const OutputColumnEntry& c : all) {
        if (type == 0 && file && c.file != file) continue;
        const std::string v = column_variable(c);
        b.add(type == 2 ? v + "X=0" : v + "X=" + v);
    }
    b.flush();
}

// Line type 1: the record's values into the accumulators.
void accumulate_record() {
    QueryTables& q = Q();
    const int gk = static_cast<int>(q.group_keys.size());
    std::vector<OutputColumnEntry> all = aggregated();
    for (const OutputColumnEntry& o : summary_operands()) all.push_back(o);
    for (const OutputColumnEntry& c : all) {
        const std::string v = column_variable(c);
        const char letter = total_letter(c.total);
        const std::string value = v + letter;
        const int kind = c.total % 5;
        // With the source summarising, each row brings the group's value in
        // the aggregate's own work value.
        const bool server = q.server_summary && q.summary;
        emit("LET " + value + "=" + v + (server ? std::string(1, letter) : std::string()) + "X");
        if (kind == 3 || kind == 4) {
            // Minimum and maximum start from the group's first value.
            const std::string a = value + std::to_string(gk);
            const std::string start = gk == 0 ? "0" : "QJCC" + std::to_string(gk);
            emit("IF QJCC=" + start + " THEN LET " + a + "=" + value + " ELSE LET " + a + "=" + (kind == 3 ? "MIN" : "MAX") +
                 "(" + a + "," + value + ")");
        } else {
            const std::string a = value + std::to_string(gk + 1);
            emit("LET " + a + "=(" + a + "+" + value + ")");
        }
    }
}

std::string key_name(const KeyItem& k, const std::string& prefix) {
    const FieldInfo f = load_field(k.file, k.row);
    return prefix + variable_name(k.file, k.occurrence, k.row, "", f.decimals) + suffix_of(f.type);
}

void break_values() {
    QueryTables& q = Q();
    if (!g.layout->summary) return;
    Batch b;
    for (const OutputColumnEntry& c : q.columns) {
        if (c.total) continue;
        if (c.file == kVariableFile && c.row >= 1 && c.row <= static_cast<int32_t>(q.variables.size()) &&
            q.variable(c.row).eval_class == 5)
            continue;
        const std::string v = column_variable(c) + column_suffix(c);
        b.add("B" + v + "=" + v);
        if (summary_mode() == 1) break;
    }
    b.flush();
}

// At a summary break with a stage "Z" test: flag 1 the group's values for the
// test, flag 0 a rejected group taken out of the running totals and counts.
void group_values(bool flag) {
    QueryTables& q = Q();
    const std::string g0 = std::to_string(q.group_keys.size()), g1 = std::to_string(q.group_keys.size() + 1);
    std::vector<OutputColumnEntry> all = aggregated();
    for (const OutputColumnEntry& o : summary_operands()) all.push_back(o);
    for (const OutputColumnEntry& c : all) {
        const int kind = c.total % 5;
        const std::string a = column_variable(c) + total_letter(c.total);
        if (kind == 1 || kind == 2) {
            if (flag) emit("LET " + a + "=" + a + g1 + "-" + a + g0);
            else emit("LET " + a + g1 + "=" + a + g1 + "-" + a);
        } else if (kind == 3 || kind == 4) {
            if (flag) emit("LET " + a + "=" + a + g0);
        }
    }
    if (flag) emit("LET QJCCT=QJCC-QJCC" + g0);
    else emit("LET QJCC =QJCC-QJCCT");
}

void summary_break() {
    QueryTables& q = Q();
    const int gk = static_cast<int>(q.group_keys.size());
    const uint16_t footer = gk > 0 ? g.layout->total[static_cast<size_t>(gk)] : 0;
    const std::string z = stage_text('Z');
    if (!z.empty()) {
        group_values(true);
        condition_flags('Z');
        condition_if(z);
    }
    if (footer) emit_gosub(footer);
    if (!z.empty()) {
        const std::string g0 = std::to_string(gk), g1 = std::to_string(gk + 1);
        for (const OutputColumnEntry& o : summary_operands()) {
            const std::string a = column_variable(o) + "S";
            emit("LET " + a + g0 + "=" + a + g1);
        }
        emit_else();
        group_values(false);
        // The group starts again from the running values.
        for (const OutputColumnEntry& o : summary_operands()) {
            const std::string a = column_variable(o) + "S";
            emit("LET " + a + g0 + "=" + a + g1);
        }
        for (const OutputColumnEntry& c : aggregated())
            if (c.total % 5 == 1 || c.total % 5 == 2) {
                const std::string a = column_variable(c) + total_letter(c.total);
                emit("LET " + a + g0 + "=" + a + g1);
            }
        emit("LET QJCC" + g0 + "=QJCC");
        emit_end_if();
    }
}

void detail_and_breaks() {
    QueryTables& q = Q();
    const ReportLayout& r = *g.layout;
    const int gk = static_cast<int>(q.group_keys.size());
    if (r.terminal && q.block[BLK_FORMAT] == 0 && !r.mail)
        emit(std::string("IF QJCC=0 THEN PRINT ") + (q.sort_needed ? "@(-32);@(-24);@(-32);@(-24);@(-24);@(-32);@(-24);"
                                                                   : "@(-24);@(-32);@(-24);"));
    if (gk > 0) {
        emit("LET QJL1=0");
        for (int i = 0; i < gk; ++i) {
            const KeyItem& k = q.group_keys[static_cast<size_t>(gk - 1 - i)];
            emit("IF QJCC AND " + key_name(k, "B") + "<>" + key_name(k, "") + " THEN LET QJL1=QJL1+" +
                 std::to_string(1 << i));
        }
        for (int i = 0; i < gk; ++i) {
            const int level = gk - i;
            const std::string test = "IF AND(QJL1," + std::to_string(4096 - (1 << i)) + ") THEN";
            if (r.summary && i == 0) {
                emit(test);
                summary_break();
                emit_end_if();
            } else if (r.total[static_cast<size_t>(level)]) {
                emit(test + " GOSUB " + std::to_string(r.total[static_cast<size_t>(level)]));
            }
        }
    }
    if (gk > 0 && (!r.summary || summary_mode() == 3)) {
        emit("LET QJL1=0");
        const int count = r.summary ? gk - 1 : gk;
        for (int i = 0; i < count; ++i) {
            const KeyItem& k = q.group_keys[static_cast<size_t>(i)];
            emit("IF " + key_name(k, "B") + "<>" + key_name(k, "") + " THEN LET QJL1=1");
            const uint16_t header = r.heading[static_cast<size_t>(i + 1)];
            if (header) emit("IF QJL1=1 OR QJCB=0 THEN GOSUB " + std::to_string(header));
        }
    }
    break_values();
    const int32_t limit = static_cast<int32_t>(q.block_number(BLK_ROW_LIMIT, 2));
    if (r.mail) {
        emit_gosub(53000);
    } else if (r.summary && r.writer) {
        emit_gosub(52800);
    } else if (!r.summary) {
        if (gk > 0 && limit)
            emit("IF (QJCC-QJCC" + std::to_string(gk) + ")<" + std::to_string(limit) + " THEN GOSUB 53200");
        else emit_gosub(53200);
    }
    const bool limited = limit && gk > 0 && (!r.summary || gk > 1);
    if (limited) {
        if (!r.summary) emit("IF (QJCC-QJCC" + std::to_string(gk) + ")<" + std::to_string(limit) + " THEN");
        else emit("IF QJCX<" + std::to_string(limit) + " THEN");
    }
    accumulate_record();
    if (limited) emit_end_if();
    accumulate_copies(2, 0);
    variables_of_class(5);
    if (gk > 0) {
        Batch b;
        for (const KeyItem& k : q.group_keys) b.add(key_name(k, "B") + "=" + key_name(k, ""));
        b.flush();
    }
    if (limited) {
        if (!r.summary)
            emit("IF (QJCC-QJCC" + std::to_string(gk) + ")<" + std::to_string(limit) + " THEN LET QJCC=QJCC+1 \\ QJCB=1");
        else emit("IF QJCX<" + std::to_string(limit) + " THEN LET QJCC=QJCC+1 \\ QJCB=1");
    } else {
        emit("LET QJCC=QJCC+1 \\ QJCB=1");
    }
    if (q.block_number(BLK_LIMIT_LINES, 2)) {
        emit("LET QJMAXL=QJMAXL+1");
        g.line_limit = emitter().current;
        emit_rem();
    }
}

void final_footers() {
    QueryTables& q = Q();
    const ReportLayout& r = *g.layout;
    const int gk = static_cast<int>(q.group_keys.size());
    for (int i = 0; i < gk; ++i) {
        const int level = gk - i;
        if (r.summary && i == 0) {
            emit("IF QJCC THEN ");
            summary_break();
            emit_end_if();
        } else if (r.total[static_cast<size_t>(level)]) {
            emit("IF QJCC THEN GOSUB " + std::to_string(r.total[static_cast<size_t>(level)]));
        }
    }
}

// ---- keys -----------------------------------------------------------------------------------------

// The field row of a file's field by name, 0 none.
int32_t field_row(int32_t file, const std::string& name) {
    QueryTables& q = Q();
    for (int32_t row = 1; row <= static_cast<int32_t>(q.fields.size()); ++row)
        if (q.field(row).file == file && name_text(q.field(row).name) == name) return row;
    return 0;
}

void key_range() {
    QueryTables& q = Q();
    g.end_condition.clear();
    const QueryFileEntry& e = q.file(1);
    const std::string expression = stage_text('A');
    if (e.kind != KIND_IS || e.access < 1 || e.access > 96 || expression.empty() ||
        expression.find('|') != std::string::npos || q.all_relational || q.level)
        return;
    std::vector<std::string> keys;
    if (!index_definition(e.index_key_name, e.access, &keys, nullptr)) return;
    std::string start;
    char separator = ' ';
    bool end_open = true;
    for (const std::string& key : keys) {
        const int32_t row = field_row(1, key);
        if (!row) break;
        const FieldInfo f = load_field(1, row);
        if ((f.type == 12 || f.type == 15) && f.sign != 'N') break;
        const std::string var = variable_name(1, 0, row, "", f.decimals);
        const std::string sfx = type_suffix(f.type);
        bool fixed = false;
        for (char letter : expression) {
            if (letter < 'A' || letter > 'Y') continue;
            const size_t index = static_cast<size_t>(letter - 'A');
            if (index >= q.conditions.size()) continue;
            const ConditionEntry& c = q.conditions[index];
            if (c.left_file != 1 || c.left_row != row || c.sum_flag) continue;
            if (c.substring && c.substring / 100 != 1) continue;
            if (c.right_kind != RIGHT_PARAMETER && c.right_kind != RIGHT_CONSTANT && c.right_kind != RIGHT_DATE) continue;
            if (c.op == OP_NE) continue;
            std::string literal = c.right_kind == RIGHT_CONSTANT ? right_text(c) : std::string();
            if (c.op == OP_LIKE) {
                if (c.right_kind == RIGHT_PARAMETER) continue;
                if (literal.size() < 2 || std::strchr("%*-_", literal[1])) continue;
                const size_t w = literal.find_first_of("%*-_", 1);
                literal = literal.substr(0, w) + "\"";
            } else if (!literal.empty() && literal[0] == '"' && !c.substring) {
                literal = padded_literal(literal, f);
            }
            int32_t compared = f.length;
            if (!literal.empty() && literal[0] == '"') compared = std::min<int32_t>(compared, static_cast<int32_t>(literal.size()) - 2);
            const bool text = f.type >= 16 && f.type <= 18;
            if (q.block[BLK_UPPER] == 'N' && text) {
                if (c.right_kind == RIGHT_CONSTANT) literal = upper(literal);
                else if (c.right_kind == RIGHT_PARAMETER) emit("STMA 14,QJP" + std::to_string(c.right_row) + "99$,0");
            }
            const std::string value = c.right_kind == RIGHT_PARAMETER ? "QJP" + std::to_string(c.right_row) + "99" + suffix_of(f.type)
                                      : c.right_kind == RIGHT_DATE ? std::to_string(c.date_value)
                                                                   : literal;
            if (c.op == OP_GE || c.op == OP_LIKE || c.op == OP_GT || c.op == OP_EQ) {
                start += separator + var + sfx + "=" + value;
                separator = '\\';
            }
            if (end_open && (c.op == OP_LE || c.op == OP_LIKE || c.op == OP_LT || c.op == OP_EQ)) {
                g.end_condition += " OR " + var + sfx;
                if (c.right_kind == RIGHT_CONSTANT && text) g.end_condition += "(1," + std::to_string(std::max(compared, 1)) + ")";
                g.end_condition += c.op == OP_LE ? ">" : c.op == OP_LT ? ">=" : "<>";
                g.end_condition += value;
            }
            if (c.op == OP_EQ && !c.substring) fixed = true;
        }
        if (!fixed) end_open = false;
    }
    if (!start.empty()) emit("LET" + start);
}

// The connect key of a file from the file it is connected from; true when the
// connect's own condition opened a block.
bool connect_key(int32_t file, bool test) {
    QueryTables& q = Q();
    const QueryFileEntry& e = q.file(file);
    Dictionary& d = gen().dict;
    d.read(SIZE_CONN.read, e.connect_position);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int32_t p = 0; p < e.connect_pairs; ++p) pairs.emplace_back(d.rec_text(90 + 36 * p, 18), d.rec_text(108 + 36 * p, 18));
    if (q.all_relational) return false;
    std::string assign = " LET ", check = " IF ";
    bool first_assign = true, first_test = true;
    for (const auto& [from, key] : pairs) {
        std::string key_var, from_value;
        int key_type = 0;
        if (key.compare(0, 3, "QJR") == 0) {
            key_var = "QJR1" + std::to_string(file);
        } else {
            const int32_t row = field_row(file, key);
            if (!row) raise(365, kCategory, 5, key);
            const FieldInfo f = load_field(file, row);
            key_type = f.type;
            key_var = variable_name(file, 0, row, "", f.decimals) + type_suffix(f.type);
        }
        if (from.empty()) {
            from_value = is_string_type(key_type) ? "\"\"" : "0";
        } else if (from.compare(0, 3, "QJR") == 0) {
            from_value = "QJR1" + std::to_string(e.from_file);
        } else {
            const int32_t row = field_row(e.from_file, from);
            if (!row) raise(365, kCategory, 6, from);
            const FieldInfo f = load_field(e.from_file, row);
            from_value = variable_name(e.from_file, 0, row, "", f.decimals) + type_suffix(f.type);
        }
        auto trim = [](std::string s) {
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        if (test && !from.empty()) {
            check += (first_test ? "" : " OR ") + trim(key_var) + "<>" + trim(from_value);
            first_test = false;
        }
        assign += std::string(first_assign ? "" : "\\") + trim(key_var) + "=" + trim(from_value);
        first_assign = false;
    }
    bool opened = false;
    if (test && !first_test && (e.connect_type == CONNECT_MANY_TO_ONE || e.connect_type == CONNECT_MANY_TO_ONE_PARTIAL)) {
        emit(check + " THEN ");
        opened = true;
    }
    if (e.access != ACCESS_SCAN && !first_assign) emit(assign);
    return opened;
}

// ---- file heads and tails ---------------------------------------------------------------------------

void read_call(int32_t file, int mode) {
    emit("LET QJL0=" + std::to_string(mode) + " \\ QJERR=0");
    emit_gosub(read_line(file));
}

void file_head(int32_t s) {
    QueryTables& q = Q();
    const QueryFileEntry& e = q.file(s);
    Dictionary& d = gen().dict;
    if (s > 1 && e.access == ACCESS_SINGLE) return;
    d.read(SIZE_FILE.read, e.file_position);
    const bool select_n = d.rec()[100] == 'N', select_y = d.rec()[109] == 'Y';
    const std::string file_name = d.rec_text(8, 10);
    bool key_test = false;
    if (s == 1) key_range();
    else if (e.access != ACCESS_UNINDEXED && e.access != ACCESS_SINGLE) key_test = connect_key(s, true);
    if (s == 1 || !q.all_relational) read_call(s, 1);
    if (s > 1 && e.access != ACCESS_UNINDEXED && e.access != ACCESS_SINGLE && e.connect_type != CONNECT_ONE_TO_MANY && key_test)
        emit_end_if();
    if (s == 1 || e.connect_type == CONNECT_ONE_TO_MANY) {
        lines_of(s).loop = emitter().current;
        if (s == 1) {
            std::string end = g.end_condition;
            if (end.size() > 4) emit("IF " + end.substr(4) + " THEN LET QJERR=2");
            g.end_test = emitter().current;
        }
        emit_rem();
    }
    if ((s == 1 || e.connect_type == CONNECT_ONE_TO_MANY) && (select_n || (s == 1 && e.access == ACCESS_UNINDEXED && select_y))) {
        lines_of(s).selection = emitter().current;
        emit_rem();
    }
    if (s == 1 && !g.layout->terminal && message_mode() != 0) {
        emit("IF QJCC AND MOD(QJCC,1000)=0 THEN PRINT @(-27);@(-32);QJCC;\" records read from " + literal_text(file_name.substr(0, 10)) + "\";");
        emit("STMA 8,5");
    }
}

void loop_tails() {
    QueryTables& q = Q();
    if (g.open_x) emit_end_if();
    if (g.open_v) emit_end_if();
    g.open_x = g.open_v = false;
    if (q.set_file) emit("NEXT QJOCC");
    const int32_t n = q.file_count();
    const int32_t record_limit = static_cast<int32_t>(q.block_number(BLK_LIMIT_RECORDS, 2));
    for (int32_t i = n; i >= 1; --i) {
        const QueryFileEntry& e = q.file(i);
        if (e.connect_type == CONNECT_EQUIVALENT_FILE) continue;
        FileLines& l = lines_of(i);
        if (l.condition) {
            emit_at(l.condition, "IF NOT(" + translate(stage_text(static_cast<char>('@' + i))) + ") THEN GOTO " +
                                     std::to_string(emitter().current), EMIT_SELECTION);
        }
        if (l.selection) emit_selection_test(i, l.selection, emitter().current, true);
        const bool counted = i == 1 || e.connect_type == CONNECT_ONE_TO_MANY;
        if (record_limit && counted) {
            emit("LET QJMAXR=QJMAXR+1");
            if (g.record_limits.size() < 10) g.record_limits.emplace_back(i, emitter().current);
            emit_rem();
        }
        if (i == 1 || (e.connect_type == CONNECT_ONE_TO_MANY && !q.all_relational)) {
            read_call(i, 2);
            if (i > 1) emit("IF QJERR=2 THEN");
        }
    }
    for (int32_t i = 1; i <= n; ++i) {
        const QueryFileEntry& e = q.file(i);
        if (i == 1) {
            emit_goto(lines_of(1).loop);
        } else if (e.connect_type == CONNECT_ONE_TO_MANY && !q.all_relational) {
            emit_end_if();
            emit_goto(lines_of(i).loop);
        }
    }
    emit_at(g.end_test, "IF QJERR THEN GOTO " + std::to_string(emitter().current));
    for (const auto& [file, line] : g.record_limits)
        emit_at(line, "IF QJMAXR>" + std::to_string(record_limit) + " THEN GOTO " + std::to_string(emitter().current));
    (void)clear_line;
}

// ---- sort work file ----------------------------------------------------------------------------------

struct SortItem {
    std::string name;          // without its suffix
    int type = 0;
    int32_t size = 0;
    char sign = 0;
};

struct SortRecord {
    std::vector<SortItem> items;
    struct Key {
        int32_t start = 0, end = 0, type = 0;
    };
    std::vector<Key> keys;
    int32_t length = 0;
};

SortItem field_item(int32_t file, int32_t row, int32_t occurrence, const std::string& extra = {}) {
    const FieldInfo f = load_field(file, row);
    SortItem s;
    s.name = variable_name(file, occurrence, row, "", f.decimals) + extra;
    s.type = f.type;
    s.sign = f.sign;
    s.size = is_string_type(f.type) ? f.length : std::max<int32_t>(f.storage, 1);
    if (s.type == 9) s.type = 6;
    else if ((s.type >= 10 && s.type <= 12) || s.type == 15) s.type = 14, s.size = 8;
    else if (s.type == 16) s.type = 17, s.size = f.length;
    else if (s.type == 28 || (s.type >= 30 && s.type <= 35) ||
             (tables().date_window && (s.type == 21 || s.type == 26 || s.type == 29)))
        s.type = 4, s.size = 4;
    if (sortable_date(f.type)) s.name += "R";
    if (!is_string_type(s.type) && s.size > 8) s.size = 8;
    return s;
}

SortRecord sort_record() {
    QueryTables& q = Q();
    SortRecord r;
    auto add = [&](const SortItem& s) {
        for (const SortItem& o : r.items)
            if (o.name == s.name) return false;
        r.items.push_back(s);
        return true;
    };
    int32_t pos = 1;
    for (const KeyItem& k : q.sort_keys) {
        if (k.row <= 0) raise(9054, kCategory, 0, "LEVEL");
        SortItem s = field_item(k.file, k.row, k.occurrence);
        if (add(s)) {
            SortRecord::Key key;
            key.start = pos;
            key.end = pos + s.size - 1;
            key.type = sort_key_type(s.type, s.sign, k.order == 'D');
            r.keys.push_back(key);
            pos += s.size;
        }
    }
    for (const KeyItem& k : q.group_keys)
        if (k.row > 0) {
            const SortItem s = field_item(k.file, k.row, k.occurrence);
            if (add(s)) pos += s.size;
        }
    for (const OutputColumnEntry& c : q.columns) {
        SortItem s = field_item(c.file, c.row, c.occurrence);
        if (add(s)) pos += s.size;
        if (c.total) {
            s.name = column_variable(c) + "X";
            if (add(s)) pos += s.size;
        }
        if (c.total % 5 == 0 && c.total) {
            const OutputColumnEntry b = percent_base(c);
            if (b.row > 0) {
                SortItem bs = field_item(b.file, b.row, b.occurrence);
                if (add(bs)) pos += bs.size;
                bs.name = column_variable(b) + "X";
                if (add(bs)) pos += bs.size;
            }
        }
    }
    for (const OutputColumnEntry& o : summary_operands()) {
        SortItem s = field_item(o.file, o.row, o.occurrence);
        s.name = column_variable(o) + "X";
        if (add(s)) pos += s.size;
    }
    // The fields of the later stages' conditions.
    for (size_t i = 0; i < q.conditions.size() && i < q.stages.size(); ++i) {
        const ConditionEntry& c = q.conditions[i];
        const char letter = static_cast<char>('A' + i);
        if (!occurs_in(stage_text('Y'), letter) && !occurs_in(stage_text('Z'), letter)) continue;
        if (c.left_file != kVariableFile || c.left_row) {
            const SortItem s = field_item(c.left_file, c.left_row, c.left_occurrence);
            if (add(s)) pos += s.size;
        }
        if (c.right_kind == RIGHT_FIELD) {
            const SortItem s = field_item(c.right_file, c.right_row, c.right_occurrence);
            if (add(s)) pos += s.size;
        }
    }
    r.length = pos - 1;
    return r;
}

// The pack (or unpack) lines of the sort record: runs of at most 512 bytes and
// 120 characters of letters or items.
void sort_pack(const SortRecord& r, bool pack) {
    std::string letters, items;
    int32_t run = 0, start = 0;
    auto flush = [&] {
        if (run == 0) return;
        emit_rform_pair(items, letters, 0, start, pack, "QJL");
        start += run;
        run = 0;
        letters.clear();
        items.clear();
    };
    for (const SortItem& s : r.items) {
        if (run + s.size > 512 || letters.size() > 120 || items.size() > 120) flush();
        letters += rform_letters(s.type, s.size, s.sign);
        items += item_list_entry(s.type, s.name, "");
        run += s.size;
    }
    flush();
    // PACK leaves QJL$ as long as it can hold: the record is its first bytes.
    if (pack) emit("LET QJL$=QJL$(1," + std::to_string(r.length) + ")");
}

void sort_subroutines() {
    emit_region(54960, 54970);
    emit("IF LEN(QJLOS$)+LEN(QJL$)>(SYS(99)<=0)*2200+(SYS(99)>0)*700 THEN");
    emit("WRITE FILE(QJSC),QJLOS$[1,LEN(QJLOS$)]");
    emit("LET QJLOS$=\"\"");
    emit_end_if();
    emit("LET QJLOS$(0)=QJL$");
    emit_return();
    emit_region(54970, 54980);
    emit("IF QJLOS$<>\"\" THEN WRITE FILE(QJSC),QJLOS$[1,LEN(QJLOS$)]");
    emit("LET QJLOS$=\"\"");
    emit_return();
    emit_region(54980, 55000);
    emit_block_reader(0, KIND_UN, false);
}

// The progress banner: "sorting" while the work file is written, "selecting"
// otherwise.
void banner(bool first) {
    const bool terminal = g.layout->terminal;
    if (Q().sort_needed && first) {
        emit_print();
        emit("PRINT \"****** " + literal_text(message(331, 10, true)) + " ******\"");
    } else if (!terminal) {
        emit_print();
        emit("PRINT \"****** " + literal_text(message(332, 10, true)) + " ******\"");
    }
    if (first || !terminal) emit("STMA 8,5");
}

const char* const kCloseSort = "IF QJSC>=0 THEN IF GPOS(QJSC)<>-1 THEN CLOSE FILE(QJSC)";

void sort_and_reopen(const SortRecord& r) {
    QueryTables& q = Q();
    emit_gosub(54970);
    emit("LET QJL1=GPOS(QJSC)/" + std::to_string(r.length));
    emit("IF QJL1>1 THEN ");
    emit("POSITION FILE(QJSC,0)");
    emit("LET QJL$=CHR$(QJSC,1),CHR$(QJL1,4),CHR$(" + std::to_string(r.length) + ",2),CHR$(0,4),CHR$(0,1),CHR$(" +
         std::to_string(r.keys.size()) + ",1)");
    std::string line = "LET QJL$(0)=";
    char separator = ' ';
    for (const SortRecord::Key& k : r.keys) {
        line += std::string(1, separator) + "CHR$(" + std::to_string(k.start) + ",2),CHR$(" + std::to_string(k.end) +
                ",2),CHR$(" + std::to_string(k.type) + ",1)";
        separator = ',';
        if (line.size() > 100) {
            emit(line);
            line = "LET QJL$(0)=";
            separator = ' ';
        }
    }
    if (line.size() > 18) emit(line);
    emit("$SORT QJL$");
    emit_end_if();
    emit(kCloseSort);
    if (terminal_messages()) banner(false);
    emit("OPEN FILE(QJSC,3),QJLS$");
    emit("LET QJRLEN=" + std::to_string(r.length));
    emit_block_buffer();
    (void)q;
}

}  // namespace

int sort_key_type(int type, char sign, bool descending) {
    const bool text = is_string_type(type);
    const int base = text || sign == 'N' ? 0 : 2;
    return base + (descending ? 1 : 0);
}

namespace {

void sorted_pass() {
    const SortRecord r = sort_record();
    // The write side.
    sort_pack(r, true);
    accumulate_copies(2, 0);
    emit_gosub(54960);
    emit("LET QJCC=QJCC+1");
    loop_tails();
    sort_and_reopen(r);
    emit("LET QJCC=0");
    emit_gosub(52600);
    emit_gosub(52750);
    // The read side.
    const uint16_t loop = emitter().current;
    emit_gosub(54980);
    const uint16_t end_test = emitter().current;
    emit_rem();
    sort_pack(r, false);
    if (!g.layout->terminal && message_mode() != 0) {
        emit("IF QJCC AND MOD(QJCC,1000)=0 THEN PRINT @(-27);@(-32);QJCC;\" records read from sort file\";");
        emit("STMA 8,5");
    }
    variables_of_class(3);
    condition_flags('Y');
    const std::string y = stage_text('Y');
    if (!y.empty()) condition_if(y);
    variables_of_class(4);
    detail_and_breaks();
    if (!y.empty()) emit_end_if();
    emit_goto(loop);
    emit_at(end_test, "IF QJERR=2 THEN GOTO " + std::to_string(emitter().current));
}

// A name that goes into the client's command text may hold none of the
// characters that end or open a part of it.
std::string checked_name(const std::string& text) {
    if (text.find_first_of("\"[];") != std::string::npos) raise(388, kCategory, 9, text);
    return text;
}

// The download of the output file to the graphical client, and its opening in
// the spreadsheet program with the download byte "E".
void download() {
    QueryTables& q = Q();
    const char how = static_cast<char>(q.block[BLK_DOWNLOAD]);
    if ((how != 'Y' && how != 'E') || g.layout->output_name.empty() || !term_is_gui_session()) return;
    const std::string name = checked_name(g.layout->output_name.substr(0, 40));
    const std::string pc = checked_name(env("RPQPCDIR"));
    emit_end("_FILETRANSFER(\"" + name + "\",\"" + pc + name + "\",0,QJVSTAT)");
    if (how != 'E') return;
    const std::string excel = checked_name(env("RPQEXCELDIR"));
    const std::string sheet = checked_name(q.block_text(BLK_SEPARATORS, 10));
    emit_end("IF NOT QJVSTAT THEN");
    emit_end("_GUIX(82,\"EXCEL.EXE;10;\",QJVSTAT)");
    emit_end("IF QJVSTAT THEN");
    emit_end("_GUIX(82,\"" + excel + "EXCEL.EXE;1;\",QJVSTAT)");
    emit_end("ELSE");
    emit_end("_GUIX(81,\"Excel;System;[App.Restore];\",QJVSTAT)");
    emit_end("END IF");
    emit_end("IF NOT QJVSTAT THEN");
    emit_end("_GUIX(81,\"Excel;System;[Open(<34>" + name + "<34>,,,6,,,,,<34>" + sheet + "<34>)];\",QJVSTAT)");
    emit_end("END IF");
    emit_end("END IF");
}

// Parts of a query the body cannot write yet answer "not available".
void refuse_unbuilt() {
    QueryTables& q = Q();
    if (q.level || q.spans[CLAUSE_FOR].end) raise(9054, kCategory, 0, "LEVEL");
    for (const QueryFileEntry& e : q.files)
        if (e.connect_type == CONNECT_EQUIVALENT_FILE || e.connect_type == CONNECT_EQUIVALENT_RECORD || e.linked_list)
            raise(9054, kCategory, 0, name_text(e.name));
}

}  // namespace

void RPQrepd_emit_query_body(const FileAccess& access, const ReportLayout& layout) {
    QueryTables& q = Q();
    g = Body{};
    g.access = &access;
    g.layout = &layout;
    g.files.resize(static_cast<size_t>(q.file_count()) + 1);
    // The break mask tells twelve levels apart.
    if (q.group_keys.size() > kMaskLevels) raise(383, kCategory, 4);
    refuse_unbuilt();
    if (q.sort_needed) sort_subroutines();
    emit_region(51000, 52500);
    if (q.sort_needed) {
        if (!layout.terminal) {
            emit("IF QJLOS$<>\"\" THEN WRITE FILE(QJOC),QJLOS$[1,LEN(QJLOS$)]");
            emit("LET QJLOS$=\"\"");
        }
        emit("LET QJLS$=\"QJLSWF.\",SYS(9) \\QJSC=SYS(34)");
        // A work file left by an earlier run (or planted) goes first: the new
        // one is created afresh.
        emit("DELETE QJERR,QJLS$");
        emit("OPEN FILE(QJSC,1),QJLS$");
        emit(kCloseSort);
        emit("OPEN FILE(QJSC,0),QJLS$");
        emit_end(kCloseSort);
    }
    if (terminal_messages()) {
        emit_print();
        emit("PRINT \"****** " + literal_text(message(338, 30, true)) + " ******\"");
        banner(true);
    }
    const int32_t n = q.file_count();
    for (int32_t j = 1; j <= n; ++j) {
        const QueryFileEntry& e = q.file(j);
        const uint8_t c = e.connect_type;
        if (c == CONNECT_NONE || c == CONNECT_MANY_TO_ONE || c == CONNECT_ONE_TO_MANY || c == CONNECT_MANY_TO_ONE_PARTIAL)
            file_head(j);
        if (c == CONNECT_EQUIVALENT_FILE) continue;
        // The fields held in other forms (packed, zoned, dates) become numbers
        // after each read of the file.
        bool converts = false;
        for (const ConversionEntry& ce : q.conversions) converts = converts || ce.file == j;
        if (converts) emit_conversions(j, true, j);
        set_fields(j);
        file_variables(j);
        accumulate_copies(0, j);
        const char stage = static_cast<char>('@' + j);
        condition_flags(stage);
        if (!stage_text(stage).empty()) {
            lines_of(j).condition = emitter().current;
            emit_rem();
        }
    }
    if (q.all_relational) condition_flags('U');
    set_fields(n + 1);
    if (q.set_file) occurrence_loop();
    variables_of_class(1);
    if (q.set_file) accumulate_copies(0, q.set_file);
    accumulate_copies(0, kVariableFile);
    condition_flags('V');
    if (!stage_text('V').empty()) condition_if(stage_text('V')), g.open_v = true;
    condition_flags('X');
    if (!stage_text('X').empty()) condition_if(stage_text('X')), g.open_x = true;
    variables_of_class(2);
    if (q.sort_needed) {
        sorted_pass();
    } else {
        detail_and_breaks();
        loop_tails();
    }
    const int32_t line_limit = static_cast<int32_t>(q.block_number(BLK_LIMIT_LINES, 2));
    if (line_limit && g.line_limit)
        emit_at(g.line_limit, "IF QJMAXL>" + std::to_string(line_limit) + " THEN GOTO " + std::to_string(emitter().current));
    final_footers();
    if (!layout.mail) emit("IF QJCC THEN GOSUB 53400");
    if (layout.writer) emit("IF QJCC THEN GOSUB 52900");
    emit_gosub(54930);
    if (terminal_messages()) {
        emit("IF QJCC=0 THEN PRINT \"" + literal_text(message(356, 50, false)) + "\"");
        if (line_limit)
            emit("IF QJMAXL>" + std::to_string(line_limit) + " THEN PRINT \"" + literal_text(message(357, 50, false)) + "\"");
        const int32_t record_limit = static_cast<int32_t>(q.block_number(BLK_LIMIT_RECORDS, 2));
        if (record_limit)
            emit("IF QJMAXR>" + std::to_string(record_limit) + " THEN PRINT \"" + literal_text(message(358, 50, false)) + "\"");
    }
    emit_goto(59000);
    download();
}

}  // namespace rpq
