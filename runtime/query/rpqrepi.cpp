// rpqrepi: the support lines (see rpqrepi.h).
#include "rpqrepi.h"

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
