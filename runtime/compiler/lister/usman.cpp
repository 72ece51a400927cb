// uSMAN, the main loop of the program lister: walks one stored line with the
// opcode table, keeps the text of each value in the text registers of the
// working area and hands statement operations to the statement half
// (usman_statement); ends the statement at LEND (placeholders, indentation).
// Calls the statement half, the opcode table and the name tables.
#include "usman.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "opcodes.h"
#include "ub32sman.h"
#include "usman_call.h"
#include "usman_statement.h"

namespace {

struct SmanState {
    int indent = 0;
    bool plain = false;
    const uint8_t* line = nullptr;
};
SmanState st;

std::string name_of(const PcodeOp& op) {
    PcodeNames names;
    int index;
    if (!pcode_operand_variable(op, names, index)) return "?";
    return names == PN_STRING ? uSMAN2_string_name(index) : uSMAN2_numeric_name(index);
}

std::string decimal(uint64_t v) { return std::to_string(v); }

// The first (at most eight) of n big-endian bytes.
uint64_t big_endian(const uint8_t* p, int n) { return load_be_n(p, n < 8 ? n : 8); }

const char* binary_text(int code) {
    switch (code) {
    case OPC_ADD: case OPC_ADDV: case OPC_ADDVX: case OPC_ADDI: return "+";
    case OPC_SUB: case OPC_SUBV: case OPC_SUBVX: case OPC_SUBI: return "-";
    case OPC_MUL: case OPC_MULV: case OPC_MULVX: case OPC_MULI: return "*";
    case OPC_DIV: case OPC_DIVV: case OPC_DIVVX: case OPC_DIVI: return "/";
    case OPC_PWR: return "^";
    case OPC_EQ: case OPC_EQV: case OPC_EQVX: case OPC_EQI: case OPC_SEQ: return "=";
    case OPC_NE: case OPC_NEV: case OPC_NEVX: case OPC_NEI: case OPC_SNE: return "<>";
    case OPC_LS: case OPC_SLS: return "<";
    case OPC_GR: case OPC_SGR: return ">";
    case OPC_LE: case OPC_SLE: return "<=";
    case OPC_GE: case OPC_SGE: return ">=";
    case OPC_LOGOR: return " OR ";
    case OPC_LOGAND: return " AND ";
    default: return nullptr;
    }
}

// The brackets of a string operand: the pending "#" element of a string array
// first, then the start and the length.
std::string selector_text(SmanArea& w, int selectors) {
    std::string inside = w.element_prefix;
    w.element_prefix.clear();
    if (selectors >= 1) inside += (inside.empty() ? "" : ",") + w.a;
    if (selectors == 2) inside += "," + w.b;
    return inside.empty() ? "" : "[" + inside + "]";
}

// The text of a string function as a piece of a string (A, B and S hold its
// arguments); empty when the code is none.
std::string string_function(SmanArea& w, int code) {
    switch (code) {
    case OPC_CHR: return "CHR$(" + w.a + ")";
    case OPC_CHR2: return "CHR$(" + w.a + "," + w.b + ")";
    case OPC_FILL: return "FILL$(" + w.a + ")";
    case OPC_FILL2: return "FILL$(" + w.a + "," + w.b + ")";
    case OPC_TRUN: return "TRUN$(" + w.s + ")";
    case OPC_TRUN2: return "TRUN$(" + w.s + "," + w.a + ")";
    case OPC_UCM: return "UCM$(" + w.s + ")";
    case OPC_CRM: return "CRM$(" + w.s + ")";
    case OPC_ERM: return "ERM$(" + w.a + ")";
    case OPC_AERM: return "AERM$(" + w.a + ")";
    default: return "";
    }
}

// The string function a PRINT USING group sub-operation prints.
int print_function(int sub) {
    static const int codes[] = {-1, OPC_AERM, OPC_ERM, OPC_CHR, OPC_CHR2, OPC_CRM, OPC_UCM, OPC_FILL, OPC_FILL2,
                                OPC_TRUN, OPC_TRUN2};
    return sub >= 1 && sub <= 10 ? codes[sub] : -1;
}

// The subscripts of a three- or four-bound array reference (bound k in register k).
std::string bounds_text(SmanArea& w, int count) {
    std::string t = w.a + "," + w.narg[2] + "," + w.narg[3];
    if (count == 4) t += "," + w.narg[4];
    return t;
}

int string_selectors(int code) {
    switch (code) {
    case OPC_SIN1: case OPC_SIN1X: case OPC_SOUT1: case OPC_SOUT1X: case OPC_SLET1: case OPC_SLET1X:
    case OPC_CAT1: case OPC_CAT1X: return 1;
    case OPC_SIN2: case OPC_SIN2X: case OPC_SOUT2: case OPC_SOUT2X: case OPC_SLET2: case OPC_SLET2X:
    case OPC_CAT2: case OPC_CAT2X: return 2;
    default: return 0;
    }
}

// A floating-point group sub-operation with an integer twin: the twin's code.
int fp_twin(int sub) {
    static const int twins[] = {
        -1, -1, OPC_LOADX, OPC_STORE, OPC_STOREX, OPC_ADD, OPC_SUB, OPC_MUL, OPC_DIV, OPC_PWR, OPC_EQ, OPC_NE,
        OPC_LS, OPC_GR, OPC_LE, OPC_GE, OPC_NEG, OPC_NOT, OPC_LOGAND, OPC_LOGOR, -1, -1, OPC_ATOB, OPC_PUSHB,
        OPC_POPB, -1, -1, -1, -1, OPC_ADDV, OPC_ADDVX, OPC_SUBV, OPC_SUBVX, OPC_MULV, OPC_MULVX, OPC_DIVV,
        OPC_DIVVX, OPC_EQV, OPC_EQVX, OPC_NEV, OPC_NEVX, OPC_ADDI, OPC_SUBI, OPC_MULI, OPC_DIVI, OPC_EQI,
        OPC_NEI, OPC_ABS, OPC_MIN, OPC_MAX, OPC_MOD, OPC_INT, OPC_INT};
    if (sub == FP_FLOAD) return OPC_LOAD;
    if (sub < 0 || sub >= static_cast<int>(sizeof twins / sizeof twins[0])) return -1;
    return twins[sub];
}

// One expression-level operation; false when it is a statement operation.
bool expression(SmanArea& w, const PcodeOp& op, int code) {
    const uint8_t* p = op.operands;
    if (code <= OPC_LD99) { w.a = uSMAN2_numeric_name(code); return true; }
    if (code <= OPC_L10) { w.a = decimal(static_cast<uint64_t>(code - OPC_L0)); return true; }
    if (const char* t = binary_text(code)) {
        std::string right;
        switch (code) {
        case OPC_ADDV: case OPC_ADDVX: case OPC_SUBV: case OPC_SUBVX: case OPC_MULV: case OPC_MULVX:
        case OPC_DIVV: case OPC_DIVVX: case OPC_EQV: case OPC_EQVX: case OPC_NEV: case OPC_NEVX:
            right = name_of(op); break;
        case OPC_ADDI: case OPC_SUBI: case OPC_MULI: case OPC_DIVI: case OPC_EQI: case OPC_NEI:
            right = decimal(op.code == OPC_FP_GROUP ? p[0] : p[0]); break;
        case OPC_SEQ: case OPC_SNE: case OPC_SLS: case OPC_SGR: case OPC_SLE: case OPC_SGE:
            w.a = w.s + t + w.sb; return true;
        default: right = w.b;
        }
        w.a = w.a + t + right;
        w.max_name.clear();
        return true;
    }
    switch (code) {
    case OPC_LOAD: case OPC_LOADX: w.a = name_of(op); return true;
    case OPC_LNI: w.a = decimal(p[0]); return true;
    case OPC_LNI2: w.a = decimal(big_endian(p, 2)); return true;
    case OPC_LNI3: w.a = decimal(big_endian(p, 3)); return true;
    case OPC_LNIV: w.a = decimal(big_endian(p + 1, p[0])); return true;
    case OPC_NEG: w.a = "-" + w.a; return true;
    case OPC_NOT: w.a = "NOT " + w.a; return true;
    case OPC_TILDE: w.a = "~ " + w.a; return true;
    case OPC_PAREN: w.a = "(" + w.a + ")"; return true;
    case OPC_ABS: uSMAN2_emit_paren("ABS"); return true;
    case OPC_SGN: uSMAN2_emit_paren("SGN"); return true;
    case OPC_INT: uSMAN2_emit_paren("INT"); return true;
    case OPC_SQR: uSMAN2_emit_paren("SQR"); return true;
    case OPC_EOF: uSMAN2_emit_paren("EOF"); return true;
    case OPC_GPOS: uSMAN2_emit_paren("GPOS"); return true;
    // VAL(s,v): the string is in S; the store that follows names v, and NRES5
    // brings the value into A. A copy run ahead of the statement lists nothing,
    // as the copy in place overwrites A.
    case OPC_VAL: w.val_pending = true; w.val_var.clear(); w.val_text = w.s; return true;
    case OPC_RND: uSMAN2_emit_paren("RND"); return true;
    case OPC_AND: uSMAN2_emit_paren2("AND"); return true;
    case OPC_OR: uSMAN2_emit_paren2("OR"); return true;
    case OPC_MOD: uSMAN2_emit_paren2("MOD"); return true;
    case OPC_SHFT: uSMAN2_emit_paren2("SHFT"); return true;
    case OPC_MAX:
    case OPC_MIN: {
        const std::string fn = code == OPC_MAX ? "MAX" : "MIN";
        if (w.max_name == fn && !w.b.empty() && w.b.back() == ')' && w.b.rfind(fn + "(", 0) == 0) {
            w.a = w.b.substr(0, w.b.size() - 1) + "," + w.a + ")";
        } else if (w.max_name == fn && !w.a.empty() && w.a.back() == ')') {
            w.a = w.a.substr(0, w.a.size() - 1) + "," + w.b + ")";
        } else {
            uSMAN2_emit_paren2(fn);
        }
        w.max_name = fn;
        return true;
    }
    case OPC_ASC: uSMAN2_emit_call("ASC"); return true;
    case OPC_LEN: uSMAN2_emit_call("LEN"); return true;
    case OPC_FN: w.a = "FN" + std::string(1, static_cast<char>('A' + p[0])) + "(" + w.a + ")"; return true;
    case OPC_LDUM: w.a = w.param; return true;
    case OPC_A1: case OPC_A1X: w.a = name_of(op) + "[" + w.a + "]"; return true;
    case OPC_A2: case OPC_A2X: w.a = name_of(op) + "[" + w.a + "," + w.b + "]"; return true;
    case OPC_A1B: case OPC_A1BX: {
        const std::string target = name_of(op) + "[" + w.a + "]";
        w.a = w.element;
        uSMAN2_store(target);
        return true;
    }
    case OPC_A2B: case OPC_A2BX: {
        const std::string target = name_of(op) + "[" + w.a + "," + w.b + "]";
        w.a = w.element;
        uSMAN2_store(target);
        return true;
    }
    case OPC_ATOB: w.b = w.a; return true;
    case OPC_PUSHB:
        if (w.depth < 3) w.stack[w.depth++] = w.b;
        w.b = w.a;
        return true;
    case OPC_POPB:
        if (w.depth > 0) w.b = w.stack[--w.depth];
        return true;
    case OPC_SATOB: w.sb = w.s; return true;
    case OPC_SPUSHB:
        if (w.sdepth < 3) w.sstack[w.sdepth++] = w.sb;
        w.sb = w.s;
        return true;
    case OPC_SPOPB:
        if (w.sdepth > 0) w.sb = w.sstack[--w.sdepth];
        return true;
    case OPC_NARG2: case OPC_NARG3: case OPC_NARG4: case OPC_NARG5: w.narg[code - OPC_NARG2 + 2] = w.a; return true;
    case OPC_SARG2: case OPC_SARG3: case OPC_SARG4: case OPC_SARG5: w.sarg[code - OPC_SARG2 + 2] = w.s; return true;
    case OPC_ASAVE: w.element = w.a; return true;
    case OPC_MSAVE: w.multiple = true; w.saved = w.a; return true;
    case OPC_MRESTORE: w.a = w.saved; return true;
    case OPC_ASSAVE: w.ssave = w.s; return true;
    case OPC_ASRESTORE: w.s = w.ssave; return true;
    case OPC_SFIX: w.suppress_items = false; return true;
    case OPC_SLIT: w.s = uSMAN2_literal(p + 1, p[0]); return true;
    case OPC_STORE: case OPC_STOREX:
        if (w.val_pending) w.val_var = name_of(op);
        else uSMAN2_store(name_of(op));
        return true;
    default: break;
    }
    const int sel = string_selectors(code);
    switch (code) {
    case OPC_SIN0: case OPC_SIN0X: case OPC_SIN1: case OPC_SIN1X: case OPC_SIN2: case OPC_SIN2X:
    case OPC_SOUT0: case OPC_SOUT0X: case OPC_SOUT1: case OPC_SOUT1X: case OPC_SOUT2: case OPC_SOUT2X:
        w.s = name_of(op) + selector_text(w, sel);
        return true;
    case OPC_SLET0: case OPC_SLET0X: case OPC_SLET1: case OPC_SLET1X: case OPC_SLET2: case OPC_SLET2X: {
        const std::string target = name_of(op) + selector_text(w, sel);
        if (w.string_multiple && w.multi_eq > 0) {
            w.out.insert(static_cast<size_t>(w.multi_eq), "," + target);
            w.multi_eq += static_cast<int>(target.size()) + 1;
            w.suppress_items = true;
            w.string_multiple = false;
            return true;
        }
        if (w.assign == 1) w.out += " \\ " + target;
        else w.out += "LET " + target;
        w.multi_eq = static_cast<int>(w.out.size());
        w.out += "=";
        w.assign = 1;
        return true;
    }
    case OPC_CAT0: case OPC_CAT0X: case OPC_CAT1: case OPC_CAT1X: case OPC_CAT2: case OPC_CAT2X:
        uSMAN2_append_item(name_of(op) + selector_text(w, sel));
        return true;
    case OPC_CATLIT: uSMAN2_append_item(uSMAN2_literal(p + 1, p[0])); return true;
    case OPC_PUSING_GROUP: {
        const std::string fn = string_function(w, print_function(op.sub));
        if (fn.empty()) return false;
        uSMAN2_print_item(fn);
        return true;
    }
    case OPC_SFN: case OPC_WSFN: {
        // A string function whose result is an operand (SFN: of LEN, POS, a
        // comparison ...) or a WRITE FILE item (WSFN); the code byte numbers the
        // functions as the PRINT USING group does.
        const std::string fn = string_function(w, print_function(p[0]));
        if (fn.empty()) return false;
        if (code == OPC_SFN) w.s = fn;
        else uSMAN2_append_item(fn);
        return true;
    }
    case OPC_SDIM: case OPC_SDIMX:
        w.out += w.in_dim ? "," : "DIM ";
        w.out += name_of(op) + "[" + (w.element_prefix.empty() ? "" : w.element_prefix + ",") + w.a + "]";
        w.element_prefix.clear();
        w.in_dim = true;
        return true;
    case OPC_A1DIM: case OPC_A1DIMX:
        w.out += w.in_dim ? "," : "DIM ";
        w.out += name_of(op) + "[" + w.a + "]";
        w.in_dim = true;
        return true;
    case OPC_A2DIM: case OPC_A2DIMX:
        w.out += w.in_dim ? "," : "DIM ";
        w.out += name_of(op) + "[" + w.a + "," + w.b + "]";
        w.in_dim = true;
        return true;
    case OPC_INIT: case OPC_INITX: case OPC_CHECK: case OPC_CHECKX: return true;
    case OPC_NRES2: case OPC_NRES3: case OPC_NRES4: case OPC_NRES5:
        if (code == OPC_NRES5 && w.val_pending) {
            w.a = "VAL(" + w.val_text + (w.val_var.empty() ? "" : "," + w.val_var) + ")";
            w.val_pending = false;
            return true;
        }
        w.a.clear();
        if (w.skip_results) {
            w.skip_results = false;
            w.swallow_store = true;
        } else {
            w.result_follows = true;
        }
        return true;
    case OPC_L0S1: w.l0s1 = true; return true;
    case OPC_SVAL: uSMAN2_append_item(w.a); return true;
    case OPC_SELEM: w.element_prefix = "#" + w.a; return true;
    case OPC_POS: w.a = "POS(" + w.s + "," + w.sb + "," + w.a + ")"; return true;
    case OPC_SYS: uSMAN2_emit_paren("SYS"); return true;
    case OPC_ONRET: return true;
    case OPC_ASUB: {
        const int sub = p[0];
        const std::string name = uSMAN2_numeric_name(pcode_read_u16(p + 1));
        if (sub == 103 || sub == 104) {
            w.out += w.in_dim ? "," : "DIM ";
            w.out += name + "[" + bounds_text(w, sub - 100) + "]";
            w.in_dim = true;
        } else if (sub >= 1 && sub <= 4) {
            // Subscript k of an element with three or four subscripts.
            if (static_cast<int>(w.subs.size()) < sub) w.subs.resize(static_cast<size_t>(sub));
            w.subs[static_cast<size_t>(sub - 1)] = w.a;
        } else {
            std::string list;
            for (size_t i = 0; i < w.subs.size(); ++i) list += (i ? "," : "") + w.subs[i];
            w.subs.clear();
            const std::string element = name + "[" + list + "]";
            if (sub == 100) {
                w.a = w.element;
                uSMAN2_store(element);
            } else if (sub == 91 || sub == 92) {
                uSMAN2_append_item(element);
            } else {
                w.a = element;
            }
        }
        return true;
    }
    default: break;
    }
    const std::string fn = string_function(w, code);
    if (!fn.empty()) {
        uSMAN2_append_item(fn);
        return true;
    }
    return false;
}

// The text registers keep at most this many characters, the listing line four
// times as many: code that no source can produce (each ATOB, ADD pair doubles
// A) cannot make a listing grow without bound.
constexpr size_t REGISTER_TEXT_MAX = 1024;

void clamp(std::string& t, size_t max) {
    if (t.size() > max) t.resize(max);
}

void clamp_registers(SmanArea& w) {
    for (std::string* t : {&w.a, &w.b, &w.s, &w.sb, &w.element, &w.saved, &w.ssave, &w.multiple_value})
        clamp(*t, REGISTER_TEXT_MAX);
    for (int i = 2; i <= 5; ++i) {
        clamp(w.narg[i], REGISTER_TEXT_MAX);
        clamp(w.sarg[i], REGISTER_TEXT_MAX);
    }
    clamp(w.out, 4 * REGISTER_TEXT_MAX);
}

// Every "!" outside quotes becomes "=", up to the text kept as typed.
void fix_placeholders(std::string& s, size_t verbatim_from) {
    bool quoted = false;
    const size_t end = std::min(s.size(), verbatim_from);
    for (size_t i = 0; i < end; ++i) {
        char& c = s[i];
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '!') c = '=';
    }
}

}  // namespace

void uSMAN_reset_indentation() { st.indent = 0; }
void uSMAN_set_plain_output(bool on) { st.plain = on; }
void uSMAN_set_eight_bit(bool on) { uSMAN2_set_eight_bit(on); }
int uSMAN_statement_offset(const uint8_t* position) {
    return st.line && position >= st.line ? static_cast<int>(position - st.line) : 0;
}

int uSMAN_list_line(const uint8_t* code, std::string& text, const uint8_t* end) {
    SmanArea& w = uSMAN2_area();
    if (!end) end = code + PCODE_CODE_MAX;
    st.line = code;
    w.line_start = code;
    w.line_end = end;
    w.block = 0;
    uSMAN2_reset_statement();
    uB32sman_reset();
    PcodeWalker walker(code, end);
    PcodeOp op;
    while (walker.next(op)) {
        clamp_registers(w);
        int code_no = op.code;
        if (code_no == OPC_LBEG) { uSMAN2_reset_statement(); continue; }
        if (code_no == OPC_LEND) break;
        if (code_no == OPC_FP_GROUP) {
            const int twin = fp_twin(op.sub);
            if (twin >= 0) {
                PcodeOp t = op;
                t.code = twin;
                if (expression(w, t, twin)) continue;
            }
            if (op.sub == FP_REAL) {
                // Places, then the significant bytes of the scaled value.
                const int places = op.operands[0];
                std::string digits = decimal(big_endian(op.operands + 2, op.operands[1]));
                if (places > 0) {
                    if (static_cast<int>(digits.size()) <= places)
                        digits = std::string(static_cast<size_t>(places - static_cast<int>(digits.size()) + 1), '0') + digits;
                    digits.insert(digits.size() - static_cast<size_t>(places), ".");
                }
                w.a = digits;
            } else if (op.sub == FP_FPVAL) {
                if (w.a.rfind("VAL(", 0) == 0) w.a = "F_" + w.a;
            } else if (op.sub == FP_FPEXP) {
                uSMAN2_print_item(w.a);   // PRINT of a decimal value
            }
            continue;   // FIX, AFLT, BFLT and the rest produce no text
        }
        if (code_no == OPC_SRC_GROUP) {
            const uint8_t* p = op.operands;
            switch (op.sub) {
            case SRC_FLAG_RESET: w.backslash = true; break;
            case SRC_FLAG1:
                // A multiple assignment, or a channel with a second operand.
                if (w.assign == 1) w.string_multiple = true;
                else w.channel_second = true;
                break;
            case SRC_LITERAL: w.comment.assign(reinterpret_cast<const char*>(p + 1), p[0]); break;
            case SRC_DGOP: uSMAN2_append_verbatim(st.plain ? "" : "REM UNSUPPORTED ", p + 1, p[0]); break;
            case SRC_REM: uSMAN2_append_verbatim("REM ", p + 1, p[0]); break;
            case SRC_QMARK: uSMAN2_append_verbatim("? ", p + 1, p[0]); break;
            default: break;
            }
            continue;
        }
        if (code_no == OPC_B32_GROUP && uB32sman_list_keyword(w, op)) continue;
        if (uB32sman_pending()) {
            // The variables of a B32 statement's results.
            if (code_no == OPC_STORE || code_no == OPC_STOREX) {
                uB32sman_result(w, name_of(op));
                continue;
            }
            if (code_no >= OPC_NRES2 && code_no <= OPC_NRES5) continue;
        }
        if (uSMAN_list_call(op)) continue;
        if (expression(w, op, code_no)) continue;
        int cursor = 0;
        uSMAN2_list_statement(op, w.out, &cursor);
    }
    clamp_registers(w);
    if (w.multiple && !w.multiple_value.empty()) w.out += "=" + w.multiple_value;
    fix_placeholders(w.out, w.verbatim_from);
    if (w.pending_semicolon) w.out += ";";
    if (!w.comment.empty()) {
        std::string c = w.comment;
        while (!c.empty() && c.back() == ' ') c.pop_back();
        w.out += " : " + c;
    }
    while (!w.out.empty() && w.out.back() == ' ') w.out.pop_back();
    if (w.block == 2 || w.block == 3) st.indent = st.indent >= 2 ? st.indent - 2 : 0;
    text = std::string(static_cast<size_t>(st.indent), ' ') + w.out;
    if ((w.block == 1 || w.block == 3) && st.indent < 80) st.indent += 2;
    return static_cast<int>(text.size());
}
