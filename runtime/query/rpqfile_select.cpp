// rpqfile_select: the relational statement and the SQL literal subroutine
// (see rpqfile_select.h).
#include "rpqfile_select.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <vector>

#include "rpqfile.h"
#include "rpqfunc.h"
#include "rpqfunc_conv.h"
#include "rpqfunc_emit.h"
#include "ustma.h"

namespace rpq {

namespace {

constexpr size_t kPiece = 120;

struct Line {
    uint16_t offset;
    const char* text;
};

// The literal subroutine. Text: up to its line end, trailing blanks and NULs
// dropped, every
// character checked, quotes doubled. Number: an optional sign first, digits
// and at most one point, nothing else. Date: yyyymmdd as 'YYYY-MM-DD'.
const Line kLiteral[] = {
    {0, "REM SQL LITERAL"},
    {1, "LET QJERR=0 \\ QJL2$=\"'\""},
    {2, "IF QJL5=2 THEN GOTO 58920"},
    {3, "IF QJL5=3 THEN GOTO 58931"},
    {4, "LET QJLSS$=TRUN$(QJLSS$,1) \\ QJLSS$=TRUN$(QJLSS$,2)"},
    {5, "IF LEN(QJLSS$)=0 THEN GOTO 58911"},
    {6, "FOR QJSQ=1 TO LEN(QJLSS$)"},
    {7, "  IF ASC(QJLSS$(QJSQ,QJSQ))<32 OR ASC(QJLSS$(QJSQ,QJSQ))=127 THEN LET QJERR=1"},
    {8, "  IF QJLSS$(QJSQ,QJSQ)=\"'\" THEN LET QJL2$(0)=\"'\""},
    {9, "  LET QJL2$(0)=QJLSS$(QJSQ,QJSQ)"},
    {10, "NEXT QJSQ"},
    {11, "LET QJL2$(0)=\"'\""},
    {12, "IF QJERR THEN LET QJL2$=\"NULL\""},
    {13, "RETURN"},
    {20, "LET QJLSS$=TRUN$(QJLSS$,1) \\ QJLSS$=TRUN$(QJLSS$,2) \\ QJSQ1=0 \\ QJSQ2=0"},
    {21, "IF LEN(QJLSS$)=0 THEN GOTO 58928"},
    {22, "FOR QJSQ=1 TO LEN(QJLSS$)"},
    {23, "  LET QJSQ3=ASC(QJLSS$(QJSQ,QJSQ))"},
    {24, "  IF QJSQ3>=48 AND QJSQ3<=57 THEN LET QJSQ1=QJSQ1+1"},
    {25, "  IF QJSQ3=46 THEN LET QJSQ2=QJSQ2+1"},
    {26, "  IF (QJSQ3<48 OR QJSQ3>57) AND QJSQ3<>46 AND NOT (QJSQ=1 AND (QJSQ3=43 OR QJSQ3=45)) THEN LET QJERR=1"},
    {27, "NEXT QJSQ"},
    {28, "IF QJSQ1=0 OR QJSQ2>1 THEN LET QJERR=1"},
    {29, "IF QJERR THEN LET QJL2$=\"NULL\" ELSE LET QJL2$=QJLSS$"},
    {30, "RETURN"},
    {31, "LET QJSQ1=INT(QJSQV/10000) \\ QJSQ2=MOD(INT(QJSQV/100),100) \\ QJSQ3=MOD(QJSQV,100)"},
    {32, "IF QJSQ1<1 OR QJSQ1>9999 OR QJSQ2<1 OR QJSQ2>12 OR QJSQ3<1 OR QJSQ3>31 THEN LET QJERR=1"},
    {33, "IF QJERR THEN LET QJL2$=\"NULL\" ELSE LET QJL2$=\"'\",CHR$(48+INT(QJSQ1/1000)),CHR$(48+MOD(INT(QJSQ1/100),10)),CHR$(48+MOD(INT(QJSQ1/10),10)),CHR$(48+MOD(QJSQ1,10))"},
    {34, "IF QJERR=0 THEN LET QJL2$(0)=\"-\",CHR$(48+INT(QJSQ2/10)),CHR$(48+MOD(QJSQ2,10)),\"-\",CHR$(48+INT(QJSQ3/10)),CHR$(48+MOD(QJSQ3,10)),\"'\""},
    {35, "RETURN"},
};

std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

bool plain_number(const std::string& s) {
    size_t digits = 0, points = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (std::isdigit(static_cast<unsigned char>(c))) ++digits;
        else if (c == '.') ++points;
        else if (!(i == 0 && (c == '+' || c == '-'))) return false;
    }
    return digits > 0 && points <= 1;
}

// The statement being assembled: literal text goes into QJL$ in pieces of
// 120 characters, values computed at run time are appended by their own
// lines; the result formats go into QJL1$.
class Statement {
public:
    void put(const std::string& s) {
        text_ += s;
        if (text_.size() > kPiece) flush();
    }
    void flush() {
        if (!text_.empty()) emit("LET QJL$(0)=\"" + literal_text(text_) + "\"");
        text_.clear();
    }
    // A BASIC string expression appended at run time.
    void splice(const std::string& expression) {
        flush();
        emit("LET QJL$(0)=" + expression);
    }
    // A value made an SQL literal by the support subroutine (kind 1 text, 2 number).
    void literal(const std::string& value, int kind) {
        flush();
        emit("LET QJLSS$=\"" + literal_text(value) + "\" \\ QJL5=" + std::to_string(kind));
        emit_gosub(kSqlLiteralLine);
        emit("LET QJL$(0)=QJL2$");
    }
    void format(const std::string& item) {
        formats_ += (any_format_ ? "," : "") + item;
        any_format_ = true;
        if (formats_.size() > kPiece) flush_formats();
    }
    void flush_formats() {
        if (!formats_.empty()) emit("LET QJL1$(0)=\"" + literal_text(formats_) + "\"");
        formats_.clear();
    }

private:
    std::string text_, formats_;
    bool any_format_ = false;
};

// The format item of a column or a marker.
std::string format_item(const FieldInfo& f, bool summed) {
    const int t = f.type;
    const int32_t length = summed ? 8 : f.storage;
    if ((t >= 1 && t <= 9) || t == 13 || t == 14)
        return std::string(f.sign == 'N' ? "N" : "S") + std::to_string(std::min<int32_t>(length, 8)) + "." +
               std::to_string(std::max<int32_t>(f.decimals, 0));
    if ((t >= 21 && t <= 27) || t == 29) return "N" + std::to_string(std::min<int32_t>(length, 8));
    return "A" + std::to_string(length);
}

// The column of a referred field: qualified by its table when another query
// record has a field of that name.
std::string column(int32_t file, int32_t row) {
    const FieldRefEntry& r = tables().field(row);
    const std::string name = name_text(r.name);
    return r.ambiguous == 'Y' ? sql_table(file) + "." + name : name;
}

// A field of a record by name: its reference row, 0 when the query does not refer to it.
int32_t field_row(int32_t file, const std::string& name) {
    const QueryTables& q = tables();
    const Name18 n = fixed_name<18>(name);
    for (size_t r = 0; r < q.fields.size(); ++r)
        if (q.fields[r].file == file && q.fields[r].name == n) return static_cast<int32_t>(r + 1);
    return 0;
}

std::string column_by_name(int32_t file, const std::string& name) {
    const int32_t row = field_row(file, name);
    return row ? column(file, row) : name;
}

// The prompted parameter that a variable defined as "?" stands for (0 none).
int32_t parameter_of_variable(int32_t row) {
    const QueryTables& q = tables();
    for (size_t i = 0; i < q.parameters.size(); ++i)
        if (q.parameters[i].file == kVariableFile && q.parameters[i].row == row) return static_cast<int32_t>(i + 1);
    return 0;
}

// The generation day in a date type's number form.
int32_t today_in_form(int type) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    const int32_t year = tm.tm_year + 1900, month = tm.tm_mon + 1, day = tm.tm_mday;
    // The runtime's day number (its STMA date functions' count).
    const int32_t day_number = static_cast<int32_t>(uSTMA_date_to_day_number(year - 1900, month, day));
    if (type == 23) return day_number;
    if (tables().date_window) return year * 10000 + month * 100 + day;
    if (type == 21 || type == 26) return year % 100 * 10000 + month * 100 + day;
    if (type == 27) return year * 10000 + month * 100 + day;
    if (type == 29) {
        const bool month_first = gen().dict.header()[0] != 0;
        return (month_first ? month : day) * 10000 + (month_first ? day : month) * 100 + year % 100;
    }
    return year * 10000 + month * 100 + day;
}

void put_expression(Statement& st, const std::string& text, int32_t variable_row);

// A prompted value in a statement: the literal made at the prompt, or the
// number a date was read as.
void put_parameter(Statement& st, int32_t n, const FieldInfo& f) {
    const std::string num = std::to_string(n);
    const bool date = f.type >= 21 && f.type <= 35;
    if (date && f.type != 28) st.splice("\"\",QJP" + num + "99");
    else st.splice("QJP" + num + "95$");
}

// A query variable in a statement: its prompted value, the generation day,
// or its expression in parentheses.
void put_variable(Statement& st, int32_t row) {
    const FieldInfo f = load_field(kVariableFile, row);
    std::string def = normalise_query(f.definition, false);
    def.erase(0, std::min(def.find_first_not_of(' '), def.size()));
    def = trim_right(def);
    if (!def.empty() && def[0] == '?') {
        if (const int32_t n = parameter_of_variable(row)) put_parameter(st, n, f);
        return;
    }
    if (def == "!DATE") {
        st.put(std::to_string(today_in_form(f.type)));
        return;
    }
    st.put("(");
    put_expression(st, def, row);
    st.put(")");
}

// An expression of the query or the dictionary with its field names as
// columns (each followed by a blank), "$d" as the variable's d-th argument,
// texts as literals; a name that is neither field nor variable (a function)
// is left out and the commas of its parentheses become "%".
void put_expression(Statement& st, const std::string& text, int32_t variable_row) {
    const QueryTables& q = tables();
    std::vector<bool> function_parens;
    bool function_pending = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            const size_t close = text.find('"', i + 1);
            const size_t end = close == std::string::npos ? text.size() : close;
            st.literal(text.substr(i + 1, end - i - 1), 1);
            i = end + 1;
            continue;
        }
        if (c == '$' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            const int d = text[i + 1] - '0';
            if (variable_row > 0 && d >= 1 && d <= 10) {
                const ArgumentList& a = q.variables[static_cast<size_t>(variable_row - 1)].args;
                if (a.row[static_cast<size_t>(d - 1)] > 0) st.put(column(a.file[static_cast<size_t>(d - 1)], a.row[static_cast<size_t>(d - 1)]) + " ");
            }
            i += 2;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t j = i;
            while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' || text[j] == '.')) ++j;
            std::string name = text.substr(i, j - i);
            int32_t file = 0;
            if (const size_t dot = name.find('.'); dot != std::string::npos) {
                const Name10 record = fixed_name<10>(name.substr(0, dot));
                for (int32_t r = 1; r <= q.file_count(); ++r)
                    if (q.files[static_cast<size_t>(r - 1)].name == record) file = r;
                name = name.substr(dot + 1);
            }
            int32_t row = 0;
            for (int32_t r = 1; r <= q.file_count() && !row; ++r)
                if (!file || file == r) row = field_row(r, name), file = row ? r : file;
            if (row) {
                st.put(column(file, row) + " ");
            } else if (const int32_t v = find_variable(name)) {
                put_variable(st, v);
            } else {
                function_pending = true;
            }
            i = j;
            continue;
        }
        if (c == '(') {
            function_parens.push_back(function_pending);
            function_pending = false;
        } else if (c == ')') {
            if (!function_parens.empty()) function_parens.pop_back();
        } else if (c != ' ') {
            function_pending = false;
        }
        st.put(c == ',' && !function_parens.empty() && function_parens.back() ? "%" : std::string(1, c));
        ++i;
    }
}

const char* sql_operator(int op) {
    switch (op) {
        case OP_NE: return " <> ";
        case OP_LE: return " <= ";
        case OP_GE: return " >= ";
        case OP_LIKE: return " LIKE ";
        case OP_GT: return " > ";
        case OP_LT: return " < ";
        case OP_EQ: return " = ";
        default: return " = ";
    }
}

// The left or a single right side of a comparison: a column or a variable.
void put_item(Statement& st, int32_t file, int32_t row) {
    if (file == kVariableFile) put_variable(st, row);
    else st.put(column(file, row));
}

// One comparison of the query in SQL.
void put_comparison(Statement& st, const ConditionEntry& c) {
    const QueryTables& q = tables();
    put_item(st, c.left_file, c.left_row);
    st.put(sql_operator(c.op));
    const FieldInfo left = load_field(c.left_file, c.left_row);
    const std::string right = c.right_position >= 0 && static_cast<size_t>(c.right_position) < q.text.size()
                                  ? q.text.substr(static_cast<size_t>(c.right_position), static_cast<size_t>(c.right_length))
                                  : std::string();
    switch (c.right_kind) {
        case RIGHT_FIELD: put_item(st, c.right_file, c.right_row); break;
        case RIGHT_EXPRESSION: put_expression(st, right, 0); break;
        case RIGHT_PARAMETER: put_parameter(st, c.right_row, left); break;
        case RIGHT_DATE:
            if (left.type == 28) {
                const int32_t v = c.date_value;
                st.literal(std::to_string(v / 10000) + "-" + std::to_string(v / 1000 % 10) + std::to_string(v / 100 % 10) + "-" +
                               std::to_string(v / 10 % 10) + std::to_string(v % 10),
                           1);
            } else {
                st.put(std::to_string(c.date_value));
            }
            break;
        default: {
            if (!right.empty() && right[0] == '"') {
                std::string value = right.substr(1, right.size() >= 2 ? right.size() - 2 : 0);
                if (c.op == OP_LIKE)
                    for (char& ch : value) ch = ch == '*' ? '%' : ch == '-' ? '_' : ch;
                st.literal(value, 1);
            } else if (plain_number(right)) {
                st.put(right);
            } else {
                st.literal(right, 1);
            }
            break;
        }
    }
}

// A stage condition text: letters as comparisons, "&" AND, "|" OR.
void put_condition(Statement& st, const std::string& text) {
    const QueryTables& q = tables();
    for (char ch : text) {
        if (ch == '&') st.put(" AND ");
        else if (ch == '|') st.put(" OR ");
        else if (ch >= 'A' && ch <= 'Z' && ch - 'A' < static_cast<int>(q.conditions.size()))
            put_comparison(st, q.conditions[static_cast<size_t>(ch - 'A')]);
        else st.put(std::string(1, ch));
    }
}

const std::string* stage_text(char stage) {
    for (const auto& [s, text] : tables().stage_texts)
        if (s == stage && !text.empty()) return &text;
    return nullptr;
}

// A record-stage text that the source can evaluate: every comparison in it
// can be handed over (no substring, no occurrence).
bool handed_over(const std::string& text) {
    const QueryTables& q = tables();
    for (char ch : text)
        if (ch >= 'A' && ch <= 'Z' && ch - 'A' < static_cast<int>(q.conditions.size()) &&
            !q.conditions[static_cast<size_t>(ch - 'A')].simple)
            return false;
    return true;
}

// The connection pairs of record n (its field, the connected-from record's field).
std::vector<std::pair<std::string, std::string>> connection_pairs(int32_t n) {
    const QueryFileEntry& e = tables().file(n);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!e.connect_position) return pairs;
    Dictionary& d = gen().dict;
    d.read(SIZE_CONN.read, e.connect_position);
    const int32_t count = std::min<int32_t>(std::max<int32_t>(d.rec_s32(86), 0) / 36, 20);
    for (int32_t p = 0; p < count; ++p) {
        const std::string from = d.rec_text(90 + 36 * p, 18), to = d.rec_text(108 + 36 * p, 18);
        if (from.empty() && to.empty()) break;
        pairs.emplace_back(to, from);
    }
    return pairs;
}

bool outer_joined(int32_t n) { return n > 1 && tables().file(n).connect_type == CONNECT_RELATIONAL_ONE_TO_MANY; }

// Records whose columns the statement takes: all (but single-record reads)
// when the source serves the whole query, else this one.
std::vector<int32_t> records_in_range(int32_t n) {
    const QueryTables& q = tables();
    std::vector<int32_t> out;
    if (!q.all_relational) return {n};
    for (int32_t r = 1; r <= q.file_count(); ++r)
        if (q.files[static_cast<size_t>(r - 1)].access != ACCESS_SINGLE) out.push_back(r);
    return out;
}

const char* aggregate_word(int total) {
    switch (total % 5) {
        case 1: return "SUM";
        case 2: return "AVG";
        case 3: return "MIN";
        case 4: return "MAX";
        default: return "SUM";
    }
}

// The output columns that total a field (a relational summary).
std::vector<const OutputColumnEntry*> totals_of(int32_t file, int32_t row) {
    std::vector<const OutputColumnEntry*> out;
    const QueryTables& q = tables();
    if (!q.server_summary || !q.summary) return out;
    for (const OutputColumnEntry& c : q.columns)
        if (c.total && c.file == file && c.row == row) out.push_back(&c);
    return out;
}

bool is_group_key(int32_t file, int32_t row) {
    for (const KeyItem& k : tables().group_keys)
        if (k.file == file && k.row == row) return true;
    return false;
}

SelectColumn make_column(int32_t file, int32_t row, const FieldInfo& info, const std::string& sql, bool summed,
                         const std::string& variable) {
    SelectColumn c;
    c.file = file;
    c.row = row;
    c.sql = sql;
    c.format = format_item(info, summed);
    c.bytes = summed ? 8 : info.storage;
    c.letters = rform_letters(info.type, c.bytes, info.sign);
    c.item = item_list_entry(info.type, variable, "");
    return c;
}

// The comparisons on sums (the Z text) of a summary done by the source: each
// summed field arrives as a SUM in its work value "SX" (once; a SUM column on
// it already brings that value), and a field compared with a sum arrives as a
// column of its own, grouped with the others, for the group's test.
void add_sum_condition_columns(int32_t n, std::vector<SelectColumn>& out) {
    QueryTables& q = tables();
    const std::string* z = stage_text('Z');
    if (!z) return;
    const std::vector<int32_t> range = records_in_range(n);
    auto in_range = [&](int32_t file) {
        return file != kVariableFile && std::find(range.begin(), range.end(), file) != range.end() &&
               q.file(file).access != ACCESS_SINGLE;
    };
    auto present = [&](const SelectColumn& c) {
        for (const SelectColumn& o : out)
            if (o.file == c.file && o.row == c.row && o.item == c.item) return true;
        return false;
    };
    auto add = [&](int32_t file, int32_t row, bool summed) {
        const FieldInfo info = load_field(file, row);
        const std::string col = column(file, row);
        const std::string v = variable_name(file, 0, row, "", info.decimals);
        const SelectColumn c =
            summed ? make_column(file, row, info, "SUM(" + col + ")", true, v + "SX") : make_column(file, row, info, col, false, v);
        if (!present(c)) out.push_back(c);
    };
    for (size_t i = 0; i < q.conditions.size() && i < 26; ++i) {
        if (z->find(static_cast<char>('A' + i)) == std::string::npos) continue;
        const ConditionEntry& c = q.conditions[i];
        if (c.left_row > 0 && !c.left_occurrence && in_range(c.left_file)) add(c.left_file, c.left_row, c.sum_flag != 0);
        if (c.right_kind == RIGHT_FIELD && c.right_row > 0 && !c.right_occurrence && in_range(c.right_file))
            add(c.right_file, c.right_row, false);
    }
}

}  // namespace

std::vector<SelectColumn> select_columns(int32_t n) {
    QueryTables& q = tables();
    std::vector<SelectColumn> out;
    if (q.all_relational && n != 1 && q.file(n).access != ACCESS_SINGLE) return out;
    const bool summary = q.server_summary && q.summary;
    const char* const letters = "PSALH";
    for (int32_t r : records_in_range(n)) {
        for (const RecordField& f : record_fields(r)) {
            if (!f.row || f.info.position_word % 100 != 0 || f.info.overlay) continue;
            // A summary done by the source selects what it reports: the
            // columns, group keys and percentage bases (so that every column
            // it does not total can be grouped).
            if (summary && q.field(f.row).usage > USE_GROUP) continue;
            const std::string col = column(r, f.row);
            const std::string v = variable_name(r, 0, f.row, "", f.info.decimals);
            const std::vector<const OutputColumnEntry*> totals = totals_of(r, f.row);
            auto add = [&](const std::string& sql, bool summed, const std::string& variable, int) {
                out.push_back(make_column(r, f.row, f.info, sql, summed, variable));
            };
            if (totals.empty()) {
                add(col, false, v, f.info.type);
                continue;
            }
            for (const OutputColumnEntry* c : totals) {
                const int kind = c->total % 5;
                add(std::string(aggregate_word(c->total)) + "(" + col + ")", kind == 1 || kind == 0,
                    v + letters[kind] + "X", f.info.type);
            }
            for (const PercentBaseEntry& b : q.percent_bases)
                if (b.file == r && b.row == f.row) add("SUM(" + col + ")", true, v + "PX", f.info.type);
        }
    }
    if (summary) add_sum_condition_columns(n, out);
    return out;
}

std::string sql_table(int32_t n) {
    Dictionary& d = gen().dict;
    d.read(SIZE_FILE.read, tables().file(n).file_position);
    return trim_right(d.rec_text(56, 40));
}

void emit_sql_literal_subroutine() {
    for (const Line& l : kLiteral) emit_at(static_cast<uint16_t>(kSqlLiteralLine + l.offset), l.text);
}

void RPQfile_emit_select(int32_t n) {
    QueryTables& q = tables();
    Statement st;
    const std::vector<int32_t> range = records_in_range(n);
    // 1.-2. The select list and the result formats.
    emit("LET QJL$=\"SELECT\"\\QJL1$=\"\"");
    bool first = true;
    for (const SelectColumn& c : select_columns(n)) {
        st.put(std::string(first ? " " : ",") + c.sql);
        st.format(c.format);
        first = false;
    }
    // 4. The tables, outer joins written as the ODBC escape.
    st.put(" FROM");
    first = true;
    std::string markers;
    for (size_t k = 0; k < range.size(); ++k) {
        const int32_t r = range[k];
        const bool outer = outer_joined(r);
        const bool next_outer = k + 1 < range.size() && outer_joined(range[k + 1]);
        if (!outer) st.put(first ? " " : ",");
        if (next_outer && !outer) st.put(" {oj ");
        if (outer) {
            st.put(" LEFT OUTER JOIN " + sql_table(r) + " ");
            bool on = true;
            const int32_t from = q.file(r).from_file;
            for (const auto& [mine, theirs] : connection_pairs(r)) {
                st.put(std::string(on ? " ON " : " AND ") + column_by_name(r, mine) + " = " + column_by_name(from, theirs));
                on = false;
            }
            if (!next_outer) st.put("}");
        } else {
            st.put(sql_table(r));
        }
        first = false;
    }
    // 5. The joins, or the markers of the keys of the record before.
    bool where = true;
    auto prefix = [&] {
        const char* p = where ? " WHERE " : " AND ";
        where = false;
        return std::string(p);
    };
    if (q.all_relational) {
        for (int32_t r : range) {
            if (r == 1 || outer_joined(r) || q.file(r).access == ACCESS_DIRECT) continue;
            const int32_t from = q.file(r).from_file;
            for (const auto& [mine, theirs] : connection_pairs(r))
                st.put(prefix() + column_by_name(r, mine) + " = " + column_by_name(from, theirs));
        }
    } else if (n != 1 && q.file(n).access != ACCESS_DIRECT) {
        for (const auto& [mine, theirs] : connection_pairs(n)) {
            (void)theirs;
            st.put(prefix() + column_by_name(n, mine) + " = ?");
            const int32_t row = field_row(n, mine);
            if (row) markers += std::string(markers.empty() ? "" : ",") + format_item(load_field(n, row), false);
        }
    }
    // 6. The conditions the source evaluates.
    if (const std::string* u = stage_text('U')) {
        st.put(prefix() + "( ");
        put_condition(st, *u);
        st.put(" )");
    }
    if (n == 1) {
        // Record stages: record 1's of a mixed query; with the whole query
        // served by the source, every record's text it can evaluate.
        for (int32_t r : range) {
            if (!q.all_relational && r != 1) continue;
            const std::string* t = stage_text(static_cast<char>('A' + r - 1));
            if (!t || !handed_over(*t) || (!q.all_relational && q.file(1).kind != KIND_RE)) continue;
            st.put(prefix() + "( ");
            put_condition(st, *t);
            st.put(" )");
        }
    }
    // 7. Grouping of a summary done by the source.
    if (q.server_summary && q.summary && !q.group_keys.empty()) {
        st.put(" GROUP BY ");
        bool comma = false;
        for (const KeyItem& k : q.group_keys) {
            if (k.row <= 0) continue;
            st.put(std::string(comma ? "," : "") + (k.file == kVariableFile ? std::string() : column(k.file, k.row)));
            if (k.file == kVariableFile) put_variable(st, k.row);
            comma = true;
        }
        for (const SelectColumn& c : select_columns(n)) {
            if (c.sql.find('(') != std::string::npos || is_group_key(c.file, c.row)) continue;
            st.put(std::string(comma ? "," : "") + c.sql);
            comma = true;
        }
    }
    // 8. The order, unless the generated code sorts.
    if (!q.sort_needed && !q.sort_keys.empty() && n == 1) {
        st.put(" ORDER BY ");
        bool comma = false;
        for (const KeyItem& k : q.sort_keys) {
            if (k.row <= 0) continue;
            if (comma) st.put(",");
            put_item(st, k.file, k.row);
            if (k.order == 'D') st.put(" DESC");
            comma = true;
        }
    }
    // 9.
    st.flush();
    st.flush_formats();
    const std::string cursor = std::to_string(n);
    emit("_SQL (\"" + cursor + "\",QJL$,QJL1$,\"" + markers + "\",QJVSTAT)");
    emit_end("_DELCUR (\"" + cursor + "\",QJVSTAT)");
}

}  // namespace rpq
