// rpqrepi: the support lines (see rpqrepi.h).
#include "rpqrepi.h"

#include <algorithm>

#include "rpqfunc.h"
#include "rpqfile_select.h"
#include "rpqhead.h"
#include "rpqfunc_emit.h"

namespace rpq {

namespace {

#include "rpqrepi_stock.inc"

bool in(uint16_t n, uint16_t first, uint16_t last) { return n >= first && n <= last; }

void enter_range(uint16_t first, uint16_t last, const SupportFlags& f) {
    for (const StockLine& s : kStock) {
        if (!in(s.number, first, last)) continue;
        if (s.number == 59008 && !f.terminal_messages) continue;
        emit_at(s.number, s.text);
    }
}

// A message-file text replacing a canned line: "LET QJL2$=" with its first 60 characters.
void message_line(uint16_t number, int message_number) {
    const std::string text = message(message_number, 60, false);
    if (text.empty()) return;
    std::string padded = text;
    padded.resize(60, ' ');
    emit_at(number, "LET QJL2$=\"" + literal_text(padded) + "\"");
}

}  // namespace

const char* stock_text(uint16_t number) {
    for (const StockLine& s : kStock)
        if (s.number == number) return s.text;
    return nullptr;
}

std::vector<uint16_t> stock_numbers() {
    std::vector<uint16_t> out;
    for (const StockLine& s : kStock) out.push_back(s.number);
    return out;
}

void RPQrepi_emit_support_lines(const SupportFlags& f) {
    // The main stock, in ascending table order.
    enter_range(58000, 58016, f);
    if (f.dbvista) enter_range(58020, 58064, f);
    enter_range(58100, 58119, f);
    enter_range(58120, 58149, f);
    enter_range(59000, 59009, f);
    enter_range(59990, 59993, f);
    if (f.prompted) {
        enter_range(58150, 58161, f);
        enter_range(58190, 58197, f);
        enter_range(58270, 58284, f);
    }
    if (f.relational) enter_range(58210, 58220, f);
    // The error text (its lines 58730 and 58732 are never entered).
    for (const StockLine& s : kStock)
        if (in(s.number, 58700, 58754) && s.number != 58730 && s.number != 58732) emit_at(s.number, s.text);
    if (f.file_list) enter_range(58402, 58426, f);
    // The foreign readers' initialisation: a subroutine per kind.
    if (f.icobol) emit_at(58200, "_ICINIT"), emit_at(58202, "RETURN");
    if (f.cisam) emit_at(58204, "_CIINIT"), emit_at(58206, "RETURN");
    if (f.tbred) emit_at(58222, "_TBINIT"), emit_at(58224, "RETURN");
    if (f.bbx) emit_at(58224, "_BBXINIT"), emit_at(58225, "RETURN");
    if (f.acucobol) emit_at(58228, "_ACUINIT"), emit_at(58229, "RETURN");
    if (f.cheetah) emit_at(58226, "_CHINIT"), emit_at(58227, "RETURN");
    if (f.report_writer) {
        emit_at(58112, "DIM QJCPY$[30]");
        emit_at(58113, "LET QJCPY$=\"**** NO COMPANY NAME ***\"");
    }
    // The canned texts of eight lines come from the message file.
    static const std::pair<uint16_t, int> kTexts[] = {{58003, 343}, {58104, 430}, {58124, 416}, {58129, 413},
                                                      {58131, 417}, {58133, 418}, {58135, 419}, {58143, 345}};
    for (const auto& [line, number] : kTexts) message_line(line, number);
    // The exit key named by the dictionary.
    if (f.exit_key >= 1 && f.exit_key <= 15) {
        const char key = "qrstuvwxyz{|}~p"[f.exit_key - 1];
        const std::string test = std::string("IF QJL1$=\"") + key + "\" THEN LET QJFUNK=10";
        emit_at(58011, test);
        emit_at(58195, test);
    }
    enter_range(59010, 59013, f);
    enter_range(58300, 58328, f);
    emit_at(58310, "PRINT @(-30);\"" + literal_text(message(797, 50, false)) + "\";");
    // The SQL form of LIKE answers and the literals of a relational statement.
    if (f.relational && f.prompted) enter_range(58162, 58167, f);
    if (f.relational) emit_sql_literal_subroutine();
}

}  // namespace rpq

#include "bytes.h"
#include "rpqfile.h"

namespace rpq {

namespace {

constexpr int kCategory = 6;

const char* operator_prompt(int op) {
    switch (op) {
        case OP_NE: return "   <> : ";
        case OP_LE: return "   <= : ";
        case OP_GE: return "   >= : ";
        case OP_LIKE: return " LIKE : ";
        case OP_GT: return "   >  : ";
        case OP_LT: return "   <  : ";
        case OP_EQ: return "   =  : ";
        default: return nullptr;
    }
}

// The parameter window and the input loop, inline in the driver.
// A query with a relational record: the answer of parameter n made an SQL
// literal in QJP<n>95$ (a LIKE answer in its SQL form); an answer the
// literal refuses is asked again.
void sql_literal_of_answer(int n, const ParameterEntry& p, const FieldInfo& f, uint16_t ask_again) {
    const std::string num = std::to_string(n);
    const bool date = f.type >= 21 && f.type <= 35;
    if (date && f.type != 28) return;   // read as a number by the date check
    if (is_string_type(f.type)) emit("LET QJLSS$=QJP" + num + (p.op == OP_LIKE ? "96$" : "98$") + " \\ QJL5=1");
    else if (date) emit("LET QJSQV=QJP" + num + "99 \\ QJL5=3");
    else emit("LET QJLSS$=QJP" + num + "98$ \\ QJL5=2");
    emit_gosub(kSqlLiteralLine);
    emit("IF QJERR THEN");
    emit("PRINT @(-25)");
    emit_goto(ask_again);
    emit_end_if();
    emit("LET QJP" + num + "95$=QJL2$");
}

bool has_relational_record() {
    const QueryTables& q = tables();
    return std::any_of(q.files.begin(), q.files.end(), [](const QueryFileEntry& e) { return e.kind == KIND_RE; });
}

void parameter_window() {
    QueryTables& q = tables();
    const int count = static_cast<int>(q.parameters.size());
    const bool relational = has_relational_record();
    const std::string sum_label = message(517, 64, true);
    int label = 0, value = 0;
    std::vector<FieldInfo> fields;
    for (const ParameterEntry& p : q.parameters) {
        const FieldInfo f = load_field(p.file, p.row);
        fields.push_back(f);
        const int width = static_cast<int>(std::min<size_t>(f.description.size(), 36)) +
                          (p.sum_flag ? static_cast<int>(sum_label.size()) + 1 : 0);
        label = std::max(label, width);
        int length = f.length;
        if ((f.type == 23 && f.length == 8) || (q.date_window && f.type > 20)) length = 10;
        value = std::max(value, length);
    }
    const std::string title = report_title();
    int w = value + label + 11;
    w = std::max(w, static_cast<int>(title.size()) + 4);
    w = std::min(w, 79);
    const std::string window = message(62, 64, true);
    emit("LET QJL$=CHR$(" + std::to_string((20 - count) / 2) + "),CHR$(" + std::to_string((79 - w) / 2) + "),CHR$(" +
         std::to_string(count + 4) + "),CHR$(" + std::to_string(w) + "),CHR$(3),CHR$(0),CHR$(0),FILL$(0)");
    emit("LET QJL1$=\"" + literal_text(window) + "\"");
    emit("_WCREATE (QJL1$,QJL$[1,32],QJVSTAT)");
    emit("_WTITLE (QJL1$,\"" + literal_text(title) + "\",1,QJVSTAT)");
    emit("_WSHOW (QJL1$,QJVSTAT)");
    for (int n = 1; n <= count; ++n) {
        const ParameterEntry& p = q.parameters[static_cast<size_t>(n - 1)];
        const FieldInfo& f = fields[static_cast<size_t>(n - 1)];
        const char* prompt = operator_prompt(p.op);
        if (!prompt) raise(386, kCategory, 1);
        const std::string row = std::to_string(n + 1), num = std::to_string(n);
        const std::string text = (p.sum_flag ? sum_label + " " : std::string()) + f.description.substr(0, 36);
        emit("PRINT @(2," + row + ");\"" + literal_text(text) + "\";@(" + std::to_string(label + 2) + "," + row + ");\"" +
             prompt + "\"");
        std::string dim = "DIM QJP" + num + "98$ [" + std::to_string(f.length) + "], QJP" + num + "97$ [" +
                          std::to_string(f.length) + "]";
        if (is_string_type(f.type)) dim += ",QJP" + num + "99$[" + std::to_string(f.length) + "]";
        if (is_string_type(f.type) && p.op == OP_LIKE && relational)
            dim += ",QJP" + num + "96$[" + std::to_string(f.length) + "]";
        // The answer as an SQL literal: quotes doubled, between quotes.
        if (relational) dim += ",QJP" + num + "95$[" + std::to_string(2 * f.length + 2) + "]";
        emit(dim);
        if (f.type <= 20 && !is_string_type(f.type) && f.decimals != 0)
            emit("$NUMERIC QJP" + num + "99(" + std::to_string(f.length) + "." +
                 (f.decimals < 0 ? std::string("4") : std::to_string(f.decimals)) + ")");
    }
    // Key 30 (the function-key prefix) becomes terminator 2, so that a function
    // key ends a prompt. When terminator 2 is CR, the Enter key of a terminal in
    // raw mode, CR moves to terminator 1 first: Enter keeps ending the prompts.
    emit("STMA 3,5,QJL");
    emit("IF QJL=13 THEN STMA 4,4,13");
    emit("STMA 4,5,30");
    std::vector<uint16_t> first(static_cast<size_t>(count) + 1, 0);
    for (int n = 1; n <= count; ++n) {
        const ParameterEntry& p = q.parameters[static_cast<size_t>(n - 1)];
        const FieldInfo& f = fields[static_cast<size_t>(n - 1)];
        const std::string num = std::to_string(n);
        const bool date = f.type >= 21 && f.type <= 35;
        first[static_cast<size_t>(n)] = emitter().current;
        const uint16_t exit_to = n == 1 ? 59000 : first[static_cast<size_t>(n - 1)];
        emit("PRINT @(" + std::to_string(label + 9) + "," + std::to_string(n + 1) + ");");
        emit("STME 27,QJERR,QJP" + num + "98$,1");
        emit(date ? "INPUT USING \"\",\"\",QJLS$" : "INPUT USING \"\",\"\",QJLSS$");
        emit("IF SYS(10) THEN GOSUB 58190");
        emit("IF QJFUNK=10 THEN");
        if (n == 1) {
            emit("LET QJL1$=\"" + literal_text(window) + "\"");
            emit("_WHIDE (QJL1$,QJVSTAT)");
            emit("_WDELETE (QJL1$,QJVSTAT)");
            emit("LET QJERR=0");
        } else {
            emit("LET QJFUNK=0");
        }
        emit_goto(exit_to);
        emit_end_if();
        if (is_string_type(f.type)) {
            if (p.op == OP_LIKE) {
                emit("LET QJP" + num + "97$=QJLSS$");
                if (relational) {
                    emit_gosub(58162);
                    emit("LET QJP" + num + "96$=QJLSS$");
                }
                emit_gosub(58150);
                emit("LET QJP" + num + "LEN=QJLEN");
            }
            emit("LET QJP" + num + "98$=QJLSS$\\QJP" + num + "99$ = QJLSS$," +
                 (f.type == 16 || f.type == 17 ? "FILL$(32)" : "FILL$(0)"));
        } else if (date) {
            const bool month_first = gen().dict.header()[0] != 0;
            std::string flags;
            flags += month_first ? '2' : '1';
            flags += q.date_window || f.type == 27 || f.type == 28 ? 'E' : ' ';
            flags += f.type == 23 ? 'J' : ' ';
            emit("LET QJLD1$=\"" + flags + "\"");
            emit("LET QJP" + num + "98$=QJLS$");
            emit_gosub(58270);
            emit("IF QJERR THEN");
            emit("PRINT @(-25)");
            emit_goto(first[static_cast<size_t>(n)]);
            emit_end_if();
            emit("LET QJP" + num + "99=VAL(QJLS$,QJERR)");
        } else {
            emit("LET QJP" + num + "98$=QJLSS$");
            emit("LET QJP" + num + "99=VAL(QJLSS$,QJERR)");
            if (f.decimals > 0) emit("IF QJERR<0 OR QJERR>" + std::to_string(f.decimals) + " THEN");
            else if (f.decimals < 0) emit("IF QJERR<0 OR QJERR>4 THEN");
            else emit("IF QJERR THEN");
            emit("PRINT @(-25)");
            emit_goto(first[static_cast<size_t>(n)]);
            emit_end_if();
        }
        if (relational) sql_literal_of_answer(n, p, f, first[static_cast<size_t>(n)]);
    }
    emit("LET QJL1$=\"" + literal_text(window) + "\"");
    emit("_WHIDE (QJL1$,QJVSTAT)");
    emit("_WDELETE (QJL1$,QJVSTAT)");
    emit("PRINT @(-30);");
    // Two-digit years of typed dates under the date window.
    if (q.date_window) {
        const int32_t pivot = q.date_window % 100, base = q.date_window / 100 * 100;
        emit_at(58275, "IF QJL4<100 AND (QJLD1$[2,2]=\"E\" OR QJLD1$[3,3]=\"J\") THEN IF QJL4>=" + std::to_string(pivot) +
                           " THEN LET QJL4=QJL4+" + std::to_string(base) + " ELSE LET QJL4=QJL4+" +
                           std::to_string(base + 100));
        emit_at(58279, "IF QJLD1$[1,1]=\"1\" THEN STMA 12,QJL5,QJL3,QJL2,MOD(QJL4,100) ELSE STMA 12,QJL5,QJL2,QJL3,MOD(QJL4,100)");
    }
}

// The totals of one summed item: per level and the level-less one, started
// at 0 (lowest: 99999999, highest: -9999999), and its work values.
void total_set(const std::string& v, int kind, int32_t decimals, bool percentage) {
    const QueryTables& q = tables();
    const int32_t g = static_cast<int32_t>(q.group_keys.size());
    static const char kLetters[] = "PSALH";
    const std::string letter(1, kLetters[kind]);
    const bool extreme = kind == 3 || kind == 4;
    LetBatch start(kind == 3 ? "=99999999" : kind == 4 ? "=-9999999" : "=0");
    std::vector<std::string> names;
    for (int32_t level = extreme ? 0 : 1; level <= (extreme ? g : g + 1); ++level) names.push_back(v + letter + std::to_string(level));
    names.push_back(v + letter);
    for (const std::string& n : names) start.add(n);
    start.flush();
    const int32_t d = std::max<int32_t>(decimals, 0);
    if (decimals > 0 || percentage)
        for (const std::string& n : names) batch_numeric("", n, "", d);
    batch_numeric("", v + (q.server_summary ? letter : "") + "X", "", d);
    if (percentage) batch_numeric("", v + "Z", "", d);
}

// Step 7 of 52600: the totals of the summed columns, of the bases of the
// percentages and of what the report sums; a one-to-many record's type-19
// fields keep ten values.
void total_declarations() {
    QueryTables& q = tables();
    const int32_t g = static_cast<int32_t>(q.group_keys.size());
    std::vector<std::string> done;
    int32_t percent = 0;
    for (const OutputColumnEntry& c : q.columns) {
        if (!c.total || c.row <= 0) continue;
        const int kind = c.total % 5;
        const FieldInfo f = load_field(c.file, c.row);
        const std::string v = variable_name(c.file, c.occurrence, c.row, "", f.decimals);
        if (std::find(done.begin(), done.end(), v + std::to_string(kind)) == done.end()) {
            done.push_back(v + std::to_string(kind));
            total_set(v, kind, f.decimals, kind == 0);
        }
        if (kind != 0) continue;
        if (static_cast<size_t>(percent) < q.percent_bases.size()) {
            const PercentBaseEntry& b = q.percent_bases[static_cast<size_t>(percent)];
            if (b.row > 0) {
                const FieldInfo bf = load_field(b.file, b.row);
                const std::string bv = variable_name(b.file, b.occurrence, b.row, "", bf.decimals);
                if (std::find(done.begin(), done.end(), bv + "0") == done.end()) {
                    done.push_back(bv + "0");
                    total_set(bv, 0, bf.decimals, true);
                }
            }
        }
        const std::string letters{static_cast<char>('A' + percent / 26 % 26), static_cast<char>('A' + percent % 26)};
        batch_numeric("", v + "P" + letters, "", 2);
        ++percent;
    }
    // Running totals and summed conditions: the sum at the last levels.
    auto summed = [&](int32_t file, int32_t row) {
        if (row <= 0) return;
        const FieldInfo f = load_field(file, row);
        const std::string v = variable_name(file, 0, row, "", f.decimals);
        if (std::find(done.begin(), done.end(), v + "S") != done.end()) return;
        done.push_back(v + "S");
        LetBatch start("=0");
        std::vector<std::string> names{v + "S" + std::to_string(g), v + "S" + std::to_string(g + 1), v + "S"};
        for (const std::string& n : names) start.add(n);
        start.flush();
        if (f.decimals > 0)
            for (const std::string& n : names) batch_numeric("", n, "", f.decimals);
        batch_numeric("", v + "X", "", std::max<int32_t>(f.decimals, 0));
    };
    for (int32_t row = 1; row <= static_cast<int32_t>(q.variables.size()); ++row)
        if (q.variable(row).eval_class == 4) summed(kVariableFile, row);
    for (const ConditionEntry& c : q.conditions)
        if (c.sum_flag) summed(c.left_file, c.left_row);
    for (int32_t row = 1; row <= static_cast<int32_t>(q.fields.size()); ++row) {
        const FieldRefEntry& r = q.field(row);
        if (r.file < 1 || r.file > q.file_count() || q.file(r.file).connect_type != CONNECT_ONE_TO_MANY) continue;
        const FieldInfo f = load_field(r.file, row);
        if (f.type == 19) batch_dim("", variable_name(r.file, 0, row, "S", f.decimals), "", 10 * f.storage);
    }
    flush_batches("=0");
}

void declaration_subroutine() {
    QueryTables& q = tables();
    emit_region(52600, 52750);
    // 1. Query variables; 2. dynamic precisions.
    for (int32_t row = 1; row <= static_cast<int32_t>(q.variables.size()); ++row) {
        const FieldInfo f = load_field(kVariableFile, row);
        declare_field("", f, variable_name(kVariableFile, 0, row, "", f.decimals));
        if (f.decimals < 0) batch_numeric("", "QJDPV" + std::to_string(row), "", f.decimals == -1 ? 9 : -f.decimals);
    }
    for (int32_t row = 1; row <= static_cast<int32_t>(q.fields.size()); ++row) {
        const FieldInfo f = load_field(q.field(row).file, row);
        if (f.decimals < 0) batch_numeric("", "QJDPF" + std::to_string(row), "", f.decimals == -1 ? 9 : -f.decimals);
    }
    // 3. Field occurrences used by columns, keys and occurrence uses, each once.
    std::vector<std::string> declared;
    auto occurrence = [&](int32_t file, int32_t row, int32_t occ) {
        if (row <= 0 || file == kVariableFile) return;
        const FieldInfo f = load_field(file, row);
        // A repeating field without an occurrence takes each in turn.
        if (occ == 0 && f.occurrences <= 1) return;
        const std::string name = variable_name(file, occ, row, "", f.decimals);
        if (std::find(declared.begin(), declared.end(), name) != declared.end()) return;
        declared.push_back(name);
        declare_field("", f, name);
    };
    for (const OutputColumnEntry& c : q.columns) occurrence(c.file, c.row, c.occurrence);
    for (const KeyItem& k : q.group_keys) occurrence(k.file, k.row, k.occurrence);
    for (const KeyItem& k : q.sort_keys) occurrence(k.file, k.row, k.occurrence);
    for (const OccurrenceField& o : q.occurrence_fields) occurrence(o.file, o.row, o.occurrence);
    // 4. The break copies of the group keys; a hierarchical level keeps its
    // stacks; a summary query also copies its plain columns at the last key.
    std::vector<std::string> copies;
    auto break_copy = [&](int32_t file, int32_t row, int32_t occ) {
        const FieldInfo f = load_field(file, row);
        const std::string name = variable_name(file, occ, row, "", f.decimals);
        if (std::find(copies.begin(), copies.end(), name) != copies.end()) return;
        copies.push_back(name);
        declare_field("B", f, name);
    };
    for (size_t i = 0; i < q.group_keys.size(); ++i) {
        const KeyItem& k = q.group_keys[i];
        if (k.row == -1) {
            batch_dim_items("QJLSQ1[10],QJLSQ2[10],QJBLSQ[10],QJLSQ2$[10]", "QJLSQ1[10],QJLSQ2[10],QJBLSQ[10],QJLSQ2$[0]");
            flush_batches("=0");
            emit_for(0, 9);
            emit("LET QJBLSQ[QJL]=0");
            emit_next();
        } else if (k.row > 0) {
            break_copy(k.file, k.row, k.occurrence);
        }
        if (i + 1 != q.group_keys.size() || q.summary == 0) continue;
        for (const OutputColumnEntry& c : q.columns) {
            if (c.total || c.row <= 0) continue;
            if (c.file != kVariableFile) {
                const QueryFileEntry& e = q.file(c.file);
                const bool many = e.connect_type == CONNECT_ONE_TO_MANY;
                if (many && e.kind == KIND_CH) continue;
                if (many && load_field(c.file, c.row).type == 19) continue;
            }
            break_copy(c.file, c.row, c.occurrence);
        }
    }
    for (const OutputColumnEntry& c : q.columns) {
        if (!c.distinct) continue;
        const FieldInfo f = load_field(c.file, c.row);
        declare_field("", f, variable_name(c.file, c.occurrence, c.row, "P", f.decimals));
    }
    flush_batches("=0");
    total_declarations();
    // 8. The break counters.
    std::string counters = "LET QJCC,QJCB";
    for (size_t g = 1; g <= q.group_keys.size(); ++g) counters += ",QJCC" + std::to_string(g);
    emit(counters + "=0");
    emit_return();
    // The assignments of variables that depend on no record come with the body.
    emit_region(52750, 52800);
    emit_return();
}

}  // namespace

void RPQrepi_emit_input_screen(const FileAccess& access) {
    QueryTables& q = tables();
    SupportFlags flags;
    flags.dbvista = access.dbvista;
    flags.relational = access.relational;
    flags.relational_only = q.all_relational;
    flags.report_writer = q.report_named;
    flags.terminal_messages = q.terminal || message_mode() == 1;
    flags.icobol = access.icobol;
    flags.cisam = access.cisam;
    flags.tbred = access.tbred;
    flags.bbx = access.bbx;
    flags.acucobol = access.acucobol;
    flags.cheetah = access.cheetah;
    flags.file_list = access.file_list;
    flags.exit_key = gen().dict.header()[33];
    flags.prompted = !q.parameters.empty();
    RPQrepi_emit_support_lines(flags);
    // The driver.
    emit_region(50000, 51000);
    emit_gosub(58100);
    if (q.terminal || message_mode() != 0) emit("PRINT @(-30);");
    if (q.terminal && q.block_number(BLK_WIDTH, 2) > 80) {
        emit("PRINT @(-132)");
        emit("LET QJCOMP=1");
        emit("_WMAKE(\"QJRPQ132\",0,0,24,132,0)");
        emit("_WSHOW(\"QJRPQ132\")");
    }
    emit_gosub(54900);
    if (access.dbvista) emit_gosub(58060), emit_gosub(58020);
    if (access.relational) emit_gosub(58210);
    if (access.icobol) emit_gosub(58200);
    if (access.cisam) emit_gosub(58204);
    if (access.tbred) emit_gosub(58222);
    if (access.bbx) emit_gosub(58224);
    if (access.acucobol) emit_gosub(58228);
    if (access.cheetah) emit_gosub(58226);
    if (!q.parameters.empty()) {
        parameter_window();
        if (q.terminal) emit("PRINT @(-30);");
    }
    for (const auto& slot : access.slots) emit_gosub(slot[SLOT_DECLARATION]);
    emit_gosub(52600);
    emit_gosub(52750);
    if (access.dbvista) emit_gosub(58050);
    for (int32_t n = 1; n <= q.file_count(); ++n)
        if (q.file(n).connect_type != CONNECT_EQUIVALENT_RECORD) emit_gosub(access.slots[static_cast<size_t>(n - 1)][SLOT_OPEN]);
    if (access.reopen_loop) emit_gosub(access.reopen_loop);
    for (int32_t n = 2; n <= q.file_count(); ++n)
        if (q.file(n).access == ACCESS_SINGLE) {
            emit("LET QJL0=1 \\ QJERR=0");
            emit_gosub(access.slots[static_cast<size_t>(n - 1)][SLOT_READ]);
        }
    if (q.block[BLK_FORMAT] == 0 && q.mail_merge.empty() && !q.report_named) emit_gosub(53000);
    emit_screen_reset();
    emit_code4(std::string(reinterpret_cast<const char*>(gen().dict.header()) + 51, 4));
    declaration_subroutine();
    // The heading that restates the query, which the report's first page calls.
    if (q.block[BLK_SUMMARY_PAGE] == 'Y') RPQrepl_emit_query_heading();
}

}  // namespace rpq
