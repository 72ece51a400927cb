// uSVLD, the structure check that BBVERBOSE adds to SAVE: block IFs, loops
// and FORs left open or closed twice, each warning with the text of its line.
// Calls the line store, the workspace, the p-code walker, the lister, the
// message texts and the terminal output.
#include "usvld_structure.h"

#include <cstdint>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "opcodes.h"
#include "output_sink.h"
#include "uchsw.h"
#include "uexcep2.h"
#include "ulsimple.h"
#include "usman.h"
#include "usmfp.h"

namespace {

constexpr size_t STRUCTURE_DEPTH = 40;

struct StructureState {
    StructureReport report = nullptr;   // set for one check
};
StructureState g;

struct OpenConstruct {
    int32_t line;   // line-table index
    int var;        // FOR variable
};

// An open-construct stack that remembers at most 40 entries and counts the rest.
struct ConstructStack {
    std::vector<OpenConstruct> kept;
    int uncounted = 0;
    void push(OpenConstruct c) {
        if (kept.size() < STRUCTURE_DEPTH) kept.push_back(c);
        else ++uncounted;
    }
    bool empty() const { return kept.empty() && uncounted == 0; }
    // The innermost remembered construct; false when it was only counted.
    bool pop(OpenConstruct* out) {
        if (uncounted > 0) {
            --uncounted;
            return false;
        }
        if (kept.empty()) return false;
        *out = kept.back();
        kept.pop_back();
        return true;
    }
};

void structure_warning(int number, int32_t index) {
    char text[256] = {};
    uexcep2_lookup_message(number, text, sizeof text);
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    std::string line;
    int32_t at = index;
    uSMAN_reset_indentation();
    uSMfp_line_text(0, &at, line, false);
    sink_write_crlf((message + " " + line + "\n\n").c_str());
    if (g.report) g.report(line.c_str(), message.substr(0, message.find(" at line")).c_str());
}

}  // namespace

void uSVLD_structure_check(StructureReport report) {
    struct Report {
        explicit Report(StructureReport r) { g.report = r; }
        ~Report() { g.report = nullptr; }
    } scoped(report);
    ConstructStack ifs, loops, fors;
    for (int32_t i = uLSIMPLE_first_line(); i >= 0; i = uLSIMPLE_next_line(i)) {
        uint8_t code[PCODE_BUFFER_SIZE];
        const int32_t offset = uLSIMPLE_line_code(i);
        const int n = offset < 0 ? -1 : uCHSW_line_bytes(offset, code, sizeof code);
        if (n <= 0) continue;
        // The first operation after LBEG and the last before LEND (or before a
        // source-debug marker).
        PcodeWalker walker(code, code + n);
        PcodeOp op, first{}, last{};
        bool have_first = false;
        while (walker.next(op)) {
            if (op.code == OPC_LBEG) continue;
            if (op.code == OPC_LEND) break;
            if (op.code == OPC_SRC_GROUP && op.sub == SRC_FLAG4) break;
            if (!have_first) first = op;
            have_first = true;
            last = op;
        }
        if (!have_first) continue;
        if (first.code == OPC_BISTART) ifs.push({i, -1});
        if (first.code == OPC_B_ENDIF) {
            OpenConstruct c;
            if (ifs.empty()) structure_warning(ERR_9780_END_IF_WITHOUT_IF, i);
            else ifs.pop(&c);
        }
        if (last.code == OPC_B32_GROUP && (last.sub == 12 || last.sub == 48)) loops.push({i, -1});
        if (last.code == OPC_B32_GROUP && last.sub == 13) {
            OpenConstruct c;
            if (loops.empty()) structure_warning(ERR_9782_LOOP_END_WITHOUT_START, i);
            else loops.pop(&c);
        }
        if (first.code == OPC_NEXT || first.code == OPC_NEXTX) {
            const int var = first.code == OPC_NEXT ? first.operands[0] : pcode_read_u16(first.operands);
            OpenConstruct c;
            if (fors.empty()) {
                structure_warning(ERR_9784_NEXT_WITHOUT_FOR, i);
            } else if (fors.pop(&c) && c.var != var) {
                structure_warning(ERR_9786_FOR_CLOSED_BY_OTHER_NEXT, c.line);
                structure_warning(ERR_9787_NEXT_OF_OTHER_VARIABLE, i);
            }
        }
        if (last.code == OPC_FOR || last.code == OPC_FORX) {
            std::string text;
            uSMAN_list_line(code, text, code + n);
            const size_t letter = text.find_first_not_of(' ');
            if (letter != std::string::npos && text.compare(letter, 4, "FOR ") == 0)
                fors.push({i, last.code == OPC_FOR ? last.operands[0] : pcode_read_u16(last.operands)});
        }
    }
    for (const OpenConstruct& c : ifs.kept) structure_warning(ERR_9781_IF_WITHOUT_END_IF, c.line);
    for (const OpenConstruct& c : loops.kept) structure_warning(ERR_9783_LOOP_WITHOUT_END, c.line);
    for (const OpenConstruct& c : fors.kept) structure_warning(ERR_9785_FOR_WITHOUT_NEXT, c.line);
}
