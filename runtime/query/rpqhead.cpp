// rpqhead: the heading subroutine at 52500 (see rpqhead.h).
#include "rpqhead.h"

#include <algorithm>
#include <string>

#include "bytes.h"
#include "rpqfunc.h"
#include "rpqfunc_emit.h"

namespace rpq {

namespace {

const std::string kIndent(10, ' ');

// One heading line after another: a PRINT USING mask whose literal text is
// open between apostrophes, the values its fields print, and the column the
// text has reached.
class Heading {
public:
    Heading() {
        const QueryTables& q = tables();
        terminal_ = q.terminal;
        line_end_ = terminal_ ? "" : "L10T1Z";
        const int32_t width = q.report_named && q.report_width > 0 ? q.report_width
                                                                   : static_cast<int32_t>(q.block_number(BLK_WIDTH, 2));
        limit_ = width >= 133 ? 122 : width - 10;
    }
    // A section: its word after ten blanks; count is the column it starts at.
    void start(const std::string& word, int32_t count) {
        mask_ = "'" + kIndent + word;
        count_ = count;
    }
    // Query text: inside the literal, unless it holds an apostrophe, which
    // would end the literal: then it is a string item of its own.
    void text(const std::string& s) {
        wrap_for(static_cast<int32_t>(s.size()));
        if (s.find('\'') == std::string::npos) {
            mask_ += literal_text(s);
        } else {
            mask_ += "'A" + std::to_string(s.size()) + "'";
            values_ += ",\"" + literal_text(s) + "\"";
        }
        count_ += static_cast<int32_t>(s.size());
    }
    // A field of the mask (written as it stands) that prints a value.
    void field(const std::string& mask, int32_t width, const std::string& value) {
        mask_ += mask;
        values_ += value;
        count_ += width;
    }
    void wrap_for(int32_t width) {
        if (count_ + width <= limit_ || count_ <= 10) return;
        print();
        mask_ = "'" + kIndent;
        count_ = 10;
    }
    int32_t count() const { return count_; }
    // The section's last line, when it added something.
    void finish() {
        if (count_ > 10) print();
        mask_.clear();
        count_ = 0;
    }
    // A whole line: its mask (without the line end) and values.
    void line(const std::string& mask, const std::string& values) {
        emit("LET QJL2$=\"" + mask + line_end_ + "\"");
        print_line(values);
    }

private:
    void print() {
        emit("LET QJL2$=\"" + mask_ + "'" + line_end_ + "\"");
        print_line(values_);
        values_.clear();
    }
    void print_line(const std::string& values) {
        if (terminal_) {
            emit("PRINT USING QJL2$" + (values.empty() ? std::string(",") : values));
        } else {
            emit("PRINT USING QJL2$" + values + ",QJLOL$");
            emit_gosub(54940);
        }
    }
    bool terminal_ = true;
    std::string line_end_, mask_, values_;
    int32_t limit_ = 70, count_ = 0;
};

std::string span_text(int32_t span) {
    const QueryTables& q = tables();
    const size_t start = static_cast<size_t>(span / 1000), end = static_cast<size_t>(span % 1000);
    if (span <= 0 || start > end || end >= q.text.size()) return {};
    return q.text.substr(start, end - start + 1);
}

// An item of the query in words, ending with a blank: RECORD.FIELD with its
// occurrence, a variable with its arguments, or an unnamed expression.
std::string item_text(int32_t file, int32_t row, int32_t occurrence) {
    QueryTables& q = tables();
    if (row <= 0) return {};
    if (file == kVariableFile) {
        const VariableEntry& v = q.variables[static_cast<size_t>(row - 1)];
        const std::string name = name_text(v.name);
        if (name.compare(0, 3, "QJV") == 0) return "(" + span_text(v.position) + ") ";
        std::string out = name;
        if (v.argc > 0) {
            out += "(";
            for (int32_t a = 0; a < v.argc && a < 10; ++a) {
                if (a) out += ",";
                const std::string arg = item_text(v.args.file[static_cast<size_t>(a)], v.args.row[static_cast<size_t>(a)],
                                                  v.args.occurrence[static_cast<size_t>(a)]);
                out += arg.empty() ? arg : arg.substr(0, arg.size() - 1);
            }
            out += ")";
        }
        return out + " ";
    }
    std::string out = name_text(q.file(file).name) + "." + name_text(q.field(row).name);
    if (occurrence > 0) out += ":" + std::to_string(occurrence);
    else if (occurrence < 0 && static_cast<size_t>(-occurrence) <= q.occurrence_names.size())
        out += ":" + name_text(q.occurrence_names[static_cast<size_t>(-occurrence - 1)].name);
    return out + " ";
}

const char* operator_words(int op) {
    switch (op) {
        case OP_NE: return "<> ";
        case OP_LE: return "<= ";
        case OP_GE: return ">= ";
        case OP_LIKE: return "LIKE ";
        case OP_GT: return "> ";
        case OP_LT: return "< ";
        default: return "= ";
    }
}

// The value of prompted parameter n in its own mask field, after the line
// that turns a date into its printed form.
void parameter_field(Heading& h, int32_t n, const ParameterEntry& p) {
    const FieldInfo f = load_field(p.file, p.row);
    const std::string num = std::to_string(n), v = "QJP" + num + "99";
    const int t = f.type;
    if (is_string_type(t)) {
        h.wrap_for(f.length + 3);
        h.field("<34>'S" + std::to_string(f.length) + "'<34> ", f.length + 3, p.op == OP_LIKE ? ",QJP" + num + "97$" : "," + v + "$");
        return;
    }
    if (t >= 21 && t <= 35) {
        const bool month_first = gen().dict.header()[0] != 0;
        const bool ten = t == 27 || (t == 23 && f.length == 10);
        const std::string d = "QJLD" + num;
        if (t == 23) {
            emit("STMA 11," + v + ",QJL11,QJL12,QJL13");
            const std::string a = f.length == 10 ? (month_first ? "10000" : "1000000") : (month_first ? "100" : "10000");
            const std::string b = f.length == 10 ? (month_first ? "1000000" : "10000") : (month_first ? "10000" : "100");
            emit(d + "=QJL12*" + a + "+QJL11*" + b + (f.length == 10 ? "+QJL13+1900" : "+MOD(QJL13,100)"));
        } else if (t == 27 || t == 28) {
            emit(month_first ? "LET " + d + "=MOD(" + v + "/100,100)*1000000+MOD(" + v + ",100)*10000+" + v + "/10000"
                             : "LET " + d + "=MOD(" + v + ",100)*1000000+MOD(" + v + "/100,100)*10000+MOD(" + v + "/10000,100)");
        } else {
            emit(month_first ? "LET " + d + "=MOD(" + v + "/100,100)*10000+MOD(" + v + ",100)*100+MOD(" + v + "/10000,100)"
                             : "LET " + d + "=MOD(" + v + ",100)*10000+MOD(" + v + "/100,100)*100+MOD(" + v + "/10000,100)");
        }
        const int32_t width = ten ? 10 : 8;
        h.wrap_for(width + 1);
        const std::string at = std::to_string(h.count() + 1);
        h.field(std::string(ten ? "DD/DD/DDDD'L8_0L7DT" : "DD/DD/DD'L8_0L7DT") + at + (ten ? "OD10.0L7 ' " : "OD8.0L7 ' "),
                width + 1, (t <= 27 || t == 29) ? "," + d : "," + v);
        return;
    }
    const int32_t decimals = f.decimals < 0 ? 4 : f.decimals;
    h.wrap_for(f.length + 1);
    h.field("'F" + std::to_string(f.length) + "." + std::to_string(decimals) + "' ", f.length + 1, "," + v);
}

void condition_words(Heading& h, const ConditionEntry& c) {
    const QueryTables& q = tables();
    if (c.sum_flag) h.text("SUM OF ");
    h.text(item_text(c.left_file, c.left_row, c.left_occurrence));
    if (c.substring) h.text("(" + std::to_string(c.substring / 100) + "," + std::to_string(c.substring % 100) + ") ");
    h.text(operator_words(c.op));
    switch (c.right_kind) {
        case RIGHT_FIELD: h.text(item_text(c.right_file, c.right_row, c.right_occurrence)); break;
        case RIGHT_PARAMETER:
            if (c.right_row >= 1 && static_cast<size_t>(c.right_row) <= q.parameters.size())
                parameter_field(h, c.right_row, q.parameters[static_cast<size_t>(c.right_row - 1)]);
            break;
        default: {
            const size_t at = static_cast<size_t>(std::max<int32_t>(c.right_position, 0));
            h.text((at < q.text.size() ? q.text.substr(at, static_cast<size_t>(c.right_length)) : std::string()) + " ");
            break;
        }
    }
}

const std::string* stage_text(char stage) {
    for (const auto& [s, text] : tables().stage_texts)
        if (s == stage && !text.empty()) return &text;
    return nullptr;
}

// The condition text the heading restates: Z, Y, V, X, else the highest
// record stage that has one.
const std::string* where_text() {
    for (char s : {'Z', 'Y', 'V', 'X'})
        if (const std::string* t = stage_text(s)) return t;
    for (int32_t r = tables().file_count(); r >= 1; --r)
        if (const std::string* t = stage_text(static_cast<char>('A' + r - 1))) return t;
    return nullptr;
}

}  // namespace

std::string compress_repeats(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t j = i;
        while (j < text.size() && text[j] == text[i]) ++j;
        if (j - i >= 5) out += "'" + std::to_string(j - i) + "('" + text[i] + "')'";
        else out.append(text, i, j - i);
        i = j;
    }
    return out;
}

void emit_distinct_copy_line(int summary) {
    const QueryTables& q = tables();
    const bool summarised = summary < 0 ? q.summary != 0 : summary != 0;
    std::string line = "LET QJDISTINCT=0";
    char separator = '\\';
    for (const OutputColumnEntry& c : q.columns) {
        if (!c.distinct || c.row <= 0) continue;
        const FieldInfo f = load_field(c.file, c.row);
        const char* s = type_suffix(f.type);
        const bool from_break = summarised && !c.total;
        line += separator + variable_name(c.file, c.occurrence, c.row, "P", f.decimals) + s + "=" +
                (from_break ? "B" : " ") + variable_name(c.file, c.occurrence, c.row, "", f.decimals) + s;
        separator = '\\';
        if (line.size() > 100) {
            emit(line);
            line = "LET";
            separator = ' ';
        }
    }
    if (line.size() > 10) emit(line);
}

void RPQrepl_emit_query_heading() {
    QueryTables& q = tables();
    emit_region(52500, 52600);
    Heading h;
    // 1. The run date.
    const std::string fixed = env("RPQQA");
    if (!fixed.empty() && (fixed[0] == 'y' || fixed[0] == 'Y')) emit("LET QJL11=1 \\ QJL12=1 \\ QJL13=70");
    else emit("LET QJL11=SYS(1) \\ QJL12=SYS(2) \\ QJL13=SYS(3)");
    const bool month_first = gen().dict.header()[0] != 0;
    emit(month_first ? "QJLD1$=QJLDAT$(3*QJL12-2,3*QJL12),\" \",FILL$(48,QJL11<10),QJL11,\",\",FILL$(48,QJL13<10),QJL13"
                     : "QJLD1$=FILL$(48,QJL11<10),QJL11,\"-\",QJLDAT$(3*QJL12-2,3*QJL12),\"-\",FILL$(48,QJL13<10),QJL13");
    // 2. User, title and date; 3. the heading's own line.
    const int32_t w = static_cast<int32_t>(q.block_number(BLK_WIDTH, 2));
    const int32_t d = w <= 70 ? 0 : (w - 70) / 2;
    auto mask_literal = [](const std::string& s) {
        std::string t = literal_text(s);
        std::replace(t.begin(), t.end(), '\'', ' ');
        return t;
    };
    h.line("'" + mask_literal(message(327, 5, false)) + ": 'T8A10T" + std::to_string(d + 14) + "A40T" + std::to_string(2 * d + 52) +
               "'" + mask_literal(message(328, 64, true)) + ": 'T" + std::to_string(2 * d + 59) + "A11",
           ",QJLUS$,\"" + literal_text(report_title()) + "\",QJLD1$");
    h.line("T" + std::to_string(d + 5) + "'" + mask_literal(message(831, 30, false)) + "'T" + std::to_string(d + 40) + "'" +
               mask_literal(message(337, 30, false)) + "'",
           "");
    // 4.
    emit_gosub(54935);
    // 5. SELECT.
    if (q.report_named) {
        h.start("SELECT ", 16);
        h.text("REPORT " + name_text(q.report_name));
        h.finish();
    } else {
        h.start("SELECT ", 16);
        int32_t percent = 0;
        for (size_t i = 0; i < q.columns.size(); ++i) {
            const OutputColumnEntry& c = q.columns[i];
            if (i > 0 && std::find(q.breaks.begin(), q.breaks.end(), static_cast<int32_t>(i)) != q.breaks.end()) h.text("BREAK ");
            if (c.total) {
                static const char* const kWords[] = {"PCT ", "SUM ", "AVE ", "MIN ", "MAX "};
                h.text(std::string(kWords[c.total % 5]) + (c.total > 5 ? "OF " : ""));
            }
            std::string item = item_text(c.file, c.row, c.occurrence);
            if (c.total && c.total % 5 == 0) {
                if (!item.empty()) item.back() = '%';
                if (static_cast<size_t>(percent) < q.percent_bases.size()) {
                    const PercentBaseEntry& b = q.percent_bases[static_cast<size_t>(percent)];
                    item += item_text(b.file, b.row, b.occurrence);
                }
                ++percent;
            }
            h.text(item);
            if (c.heading_span) h.text("PRINT \"" + span_text(c.heading_span) + "\" ");
            if (c.width % 100) h.text("WIDTH " + std::to_string(c.width % 100) + " ");
            if (c.distinct) h.text("DISTINCT ");
        }
        h.finish();
    }
    // 6. FROM.
    h.start("FROM ", 14);
    for (const QueryFileEntry& e : q.files) h.text(name_text(e.name) + " ");
    h.finish();
    // 7. FOR.
    const ClauseSpan& f = q.spans[CLAUSE_FOR];
    if (f.end) {
        std::string clause = q.text.substr(static_cast<size_t>(f.start), static_cast<size_t>(f.end - f.start + 1));
        clause.erase(0, std::min(clause.find_first_not_of(' '), clause.size()));
        if (clause.compare(0, 4, "FOR ") == 0) clause.erase(0, 4);
        while (!clause.empty() && clause.back() == ' ') clause.pop_back();
        h.start("FOR ", 14);
        h.text(clause + (q.level ? " LEVEL " + std::to_string(q.level) : std::string()));
        h.finish();
    }
    // 8. WHERE.
    if (const std::string* t = where_text()) {
        h.start("WHERE ", 16);
        for (char ch : *t) {
            if (ch >= 'A' && ch <= 'Z' && ch - 'A' < static_cast<int>(q.conditions.size()))
                condition_words(h, q.conditions[static_cast<size_t>(ch - 'A')]);
            else if (ch == '&') h.text("AND ");
            else if (ch == '|') h.text("OR ");
            else h.text(ch == ')' ? ") " : std::string(1, ch));
        }
        h.finish();
    }
    // 9. GROUP BY (the FOR clause's own key first, not restated).
    const size_t first_key = f.end ? 1 : 0;
    if (q.group_keys.size() > first_key) {
        h.start("GROUP BY ", 18);
        for (size_t k = first_key; k < q.group_keys.size(); ++k) {
            const KeyItem& key = q.group_keys[k];
            h.text(item_text(key.file, key.row, key.occurrence) + (key.flag ? "NEWPAGE " : ""));
        }
        h.finish();
    }
    // 10. SORT BY.
    if (!q.sort_keys.empty()) {
        h.start("SORT BY ", 17);
        for (const KeyItem& key : q.sort_keys) h.text(item_text(key.file, key.row, key.occurrence) + (key.order == 'D' ? "DES " : ""));
        h.finish();
    }
    // 11.
    emit("LET QJLOS$(0)=\"<12>\"");
    emit_return();
}

}  // namespace rpq
