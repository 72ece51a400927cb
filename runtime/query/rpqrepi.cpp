// rpqrepi: the support lines (see rpqrepi.h).
#include "rpqrepi.h"

#include <algorithm>

#include "rpqfunc.h"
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
    if (f.relational_only && f.prompted) enter_range(58162, 58167, f);
}

}  // namespace rpq

#include "bytes.h"
#include "rpqfile.h"

namespace rpq {

namespace {

constexpr int kCategory = 6;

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
        if (occ <= 0 || row <= 0 || file == kVariableFile) return;
        const FieldInfo f = load_field(file, row);
        const std::string name = variable_name(file, occ, row, "", f.decimals);
        if (std::find(declared.begin(), declared.end(), name) != declared.end()) return;
        declared.push_back(name);
        declare_field("", f, name);
    };
    for (const OutputColumnEntry& c : q.columns) occurrence(c.file, c.row, c.occurrence);
    for (const KeyItem& k : q.group_keys) occurrence(k.file, k.row, k.occurrence);
    for (const KeyItem& k : q.sort_keys) occurrence(k.file, k.row, k.occurrence);
    for (const OccurrenceField& o : q.occurrence_fields) occurrence(o.file, o.row, o.occurrence);
    // 4. The break copies of the group keys; 5. the DISTINCT copies.
    for (const KeyItem& k : q.group_keys) {
        if (k.row <= 0) continue;
        const FieldInfo f = load_field(k.file, k.row);
        declare_field("B", f, variable_name(k.file, k.occurrence, k.row, "", f.decimals));
    }
    for (const OutputColumnEntry& c : q.columns) {
        if (!c.distinct) continue;
        const FieldInfo f = load_field(c.file, c.row);
        declare_field("", f, variable_name(c.file, c.occurrence, c.row, "P", f.decimals));
    }
    flush_batches("=0");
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
    if (!q.parameters.empty()) raise(9054, kCategory, 0, "parameters");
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
    flags.exit_key = gen().dict.header()[33];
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
    for (const auto& slot : access.slots) emit_gosub(slot[SLOT_DECLARATION]);
    emit_gosub(52600);
    emit_gosub(52750);
    if (access.dbvista) emit_gosub(58050);
    for (int32_t n = 1; n <= q.file_count(); ++n)
        if (q.file(n).connect_type != CONNECT_EQUIVALENT_RECORD) emit_gosub(access.slots[static_cast<size_t>(n - 1)][SLOT_OPEN]);
    for (int32_t n = 2; n <= q.file_count(); ++n)
        if (q.file(n).access == ACCESS_SINGLE) {
            emit("LET QJL0=1 \\ QJERR=0");
            emit_gosub(access.slots[static_cast<size_t>(n - 1)][SLOT_READ]);
        }
    if (q.block[BLK_FORMAT] == 0 && q.mail_merge.empty() && !q.report_named) emit_gosub(53000);
    emit_screen_reset();
    emit_code4(std::string(reinterpret_cast<const char*>(gen().dict.header()) + 51, 4));
    declaration_subroutine();
}

}  // namespace rpq
