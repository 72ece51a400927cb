// The statement half of the program lister: owns the working area (output line,
// text registers, statement state) and its output operations, and lists each
// statement-level operation. Calls the name tables, the line store and labels.
#include "usman2.h"

#include <cstdio>

#include "ulsimple.h"
#include "unst.h"
#include "usmandri.h"
#include "usst.h"

namespace {

SmanArea g;

// The last "?" outside quotes, or npos.
size_t last_placeholder(const std::string& s) {
    size_t found = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') quoted = !quoted;
        else if (!quoted && s[i] == '?') found = i;
    }
    return found;
}

std::string file_clause(const std::string& channel) { return "FILE[" + channel + "]"; }

}  // namespace

SmanArea& uSMAN2_area() { return g; }

void uSMAN2_reset_statement() {
    const int block = g.block;
    const uint8_t* start = g.line_start;
    const uint8_t* end = g.line_end;
    g = SmanArea{};
    g.block = block;
    g.line_start = start;
    g.line_end = end;
}

std::string uSMAN2_numeric_name(int index) { return uNST_name(index); }
std::string uSMAN2_string_name(int index) { return uSST_name(index); }

std::string uSMAN2_literal(const uint8_t* text, int n) {
    std::string r = "\"";
    for (int i = 0; i < n; ++i) {
        const int c = text[i];
        if (c < 32 || c == 127 || c == '"' || (c < 128 && uSMANdri_is_escaped(c)) || c >= 128) {
            r += "<" + std::to_string(c) + ">";
        } else {
            r += static_cast<char>(c);
        }
    }
    return r + "\"";
}

std::string uSMAN2_line_ref(int code, const uint8_t* operand, int form_bytes) {
    (void)code;
    int32_t number = 0;
    if (form_bytes == 2) {
        number = pcode_read_u16(operand);
    } else if (form_bytes == -2) {   // a two-byte line-table index
        number = uLSIMPLE_line_number(pcode_read_u16(operand));
    } else {
        const int32_t v = pcode_read_s32(operand);
        number = v < 0 ? -v : uLSIMPLE_line_number(v);
        if (v < 0 && v > -65536 && -v > LINE_MAX_NUMBER) number = v;
    }
    std::string t = uLSIMPLE_line_number_text(number);
    size_t first = t.find_first_not_of(' ');
    return first == std::string::npos ? t : t.substr(first);
}

void uSMAN2_append(const std::string& text) {
    if (!text.empty() && text[0] == ',' && !g.out.empty() && g.out.back() == ',') g.out += text.substr(1);
    else g.out += text;
}

void uSMAN2_append_item(const std::string& text) {
    if (!g.out.empty()) {
        const char last = g.out.back();
        if (last != '!' && last != ';' && last != '=' && last != ' ' && last != ',') g.out += ',';
    }
    g.out += text;
}

void uSMAN2_prepend(const std::string& text) { g.a = text + g.a; }
void uSMAN2_emit_paren(const std::string& name) { g.a = name + "(" + g.a + ")"; }
void uSMAN2_emit_paren2(const std::string& name) { g.a = name + "(" + g.a + "," + g.b + ")"; }
void uSMAN2_emit_call(const std::string& name) { g.a = name + "(" + g.s + ")"; }
void uSMAN2_append_to_accumulator(const std::string& text) { g.a += text; }

void uSMAN2_fill_placeholder() {
    const size_t at = last_placeholder(g.out);
    if (at == std::string::npos) return;
    g.out.replace(at, 1, g.s + " ");
}

// Fills the pending "?" of a result statement with a variable name.
static bool fill_result(const std::string& name) {
    const size_t at = last_placeholder(g.out);
    if (g.placeholder != 2 || at == std::string::npos) return false;
    std::string rest = g.out.substr(at + 1);
    g.out.replace(at, 1, name + (rest.empty() ? "" : ","));
    g.placeholder = 3;
    return true;
}

// A numeric value stored into a variable or element text.
void uSMAN2_store(const std::string& target) {
    if (fill_result(target)) return;
    if (g.in_read || g.in_input) {
        uSMAN2_append_item(target);
        return;
    }
    if (g.multiple) {
        if (g.assign == 0) {
            g.out += "LET " + target;
            g.multiple_value = g.a;
            g.assign = 1;
        } else {
            g.out += "," + target;
        }
        return;
    }
    if (g.assign == 1 && g.backslash) g.out += " \\ " + target + "=" + g.a;
    else if (g.assign == 1) g.out += "," + target + "=" + g.a;
    else g.out += "LET " + target + "=" + g.a;
    g.assign = 1;
    g.backslash = false;
}

int uSMAN2_list_statement(const PcodeOp& op, std::string& out, int* cursor) {
    (void)cursor;
    const uint8_t* p = op.operands;
    auto ch = [&] { return file_clause(g.a); };
    switch (op.code) {
    case OPC_ELSE: out += " ELSE "; break;
    case OPC_IF: out += "IF " + g.a + " THEN "; break;
    case OPC_BISTART: break;
    case OPC_B_IF: out += "IF " + g.a + " THEN"; g.block = 1; break;
    case OPC_B_ELSE: out += "ELSE"; g.block = 3; break;
    case OPC_B_ENDIF: out += "END IF"; g.block = 2; break;
    case OPC_FOR:
    case OPC_FORX: {
        const int index = op.code == OPC_FOR ? p[0] : pcode_read_u16(p);
        out += "FOR " + uSMAN2_numeric_name(index) + "=" + g.a + " TO " + g.narg[2];
        if (g.narg[3] != "1") out += " STEP " + g.narg[3];
        g.block = 1;
        break;
    }
    case OPC_NEXT:
    case OPC_NEXTX: {
        const int index = op.code == OPC_NEXT ? p[0] : pcode_read_u16(p);
        out += "NEXT " + uSMAN2_numeric_name(index);
        g.block = 2;
        break;
    }
    case OPC_GOTO: out += "GOTO " + uSMAN2_line_ref(op.code, p, 2); break;
    case OPC_GOSUB: out += "GOSUB " + uSMAN2_line_ref(op.code, p, 2); break;
    case OPC_GOTOKELM: out += "GOTO " + uSMAN2_line_ref(op.code, p, 4); break;
    case OPC_GOSUBKELM: out += "GOSUB " + uSMAN2_line_ref(op.code, p, 4); break;
    case OPC_GOTOKELM2: out += "GOTO " + uSMAN2_line_ref(op.code, p, -2); break;
    case OPC_GOSUBKELM2: out += "GOSUB " + uSMAN2_line_ref(op.code, p, -2); break;
    case OPC_ONGOTO:
    case OPC_ONGOSUB:
    case OPC_ONGOTOKELM:
    case OPC_ONGOSUBKELM: {
        const bool gosub = op.code == OPC_ONGOSUB || op.code == OPC_ONGOSUBKELM;
        const bool longform = op.code == OPC_ONGOTOKELM || op.code == OPC_ONGOSUBKELM;
        out += "ON " + g.a + (gosub ? " GOSUB " : " GOTO ");
        const int n = p[0];
        for (int i = 0; i < n; ++i) {
            if (i) out += ",";
            out += uSMAN2_line_ref(op.code, p + 1 + i * (longform ? 4 : 2), longform ? 4 : 2);
        }
        break;
    }
    case OPC_RETURN: out += "RETURN"; break;
    case OPC_END: out += "END"; break;
    case OPC_STOP: out += "STOP"; break;
    case OPC_BYE: out += "BYE"; break;
    case OPC_NEW: out += "NEW"; break;
    case OPC_CON: out += "CON"; break;
    case OPC_RUN: out += "RUN"; break;
    case OPC_RUNL: out += "RUN " + uSMAN2_line_ref(op.code, p, pcode_ref_is_line_number(op.code, p, g.line_end) ? 2 : 4); break;
    case OPC_RUNF: out += "RUN " + g.s; break;
    case OPC_RANDOM: out += "RANDOMIZE"; break;
    case OPC_DELAY: out += "DELAY " + g.a; break;
    case OPC_ENTER: out += "ENTER " + g.s; break;
    case OPC_LDPRG: out += "LOAD " + g.s; break;
    case OPC_SAVE: out += "SAVE " + g.s; break;
    case OPC_SAVE1: out += "SAVE"; break;
    case OPC_SAVEV: out += "SAVEV " + g.s; break;
    case OPC_SAVEV1: out += "SAVEV"; break;
    case OPC_REPLACE: out += "REPLACE"; break;
    case OPC_REPLACE1: out += "REPLACE " + g.s; break;
    case OPC_REPLACEV: out += "REPLACEV"; break;
    case OPC_REPLACEV1: out += "REPLACEV " + g.s; break;
    case OPC_ERR: out += "ON ERR THEN "; break;
    case OPC_IKEY: out += "ON IKEY THEN "; break;
    case OPC_ERRINT: out += "ON ERR THEN INT "; break;
    case OPC_IKEYINT: out += "ON IKEY THEN INT "; break;
    case OPC_ERASE: out += "ERASE " + uSMAN2_line_ref(op.code, p, 2) + "," + uSMAN2_line_ref(op.code, p + 2, 2); break;
    case OPC_ERASEKELM: out += "ERASE " + uSMAN2_line_ref(op.code, p, 4) + "," + uSMAN2_line_ref(op.code, p + 4, 4); break;
    case OPC_LIST:
    case OPC_LIST1: {
        const bool header = p[0] != 0;
        out += header ? "LISTH" : "LIST";
        const bool numbers = pcode_ref_is_line_number(op.code, p + 1, g.line_end);
        int32_t first = 0, last = 0;
        bool whole = false;
        if (numbers) {
            first = pcode_read_u16(p + 1);
            last = pcode_read_u16(p + 3);
        } else {
            const int32_t f = pcode_read_s32(p + 1), l = pcode_read_s32(p + 5);
            whole = f == LINE_REF_FIRST && l == LINE_REF_LAST;
            first = f == LINE_REF_FIRST ? 0 : (f < 0 ? -f : uLSIMPLE_line_number(f));
            last = l == LINE_REF_LAST ? LINE_MAX_NUMBER : (l < 0 ? -l : uLSIMPLE_line_number(l));
        }
        if (!whole) {
            char buf[40];
            std::snprintf(buf, sizeof buf, " %05u,%05u", static_cast<unsigned>(first), static_cast<unsigned>(last));
            out += buf;
        }
        if (op.code == OPC_LIST1) out += (whole ? " " : ",") + g.s;
        break;
    }
    case OPC_RESTORE: out += "RESTORE"; break;
    case OPC_RESTORE1:
        out += "RESTORE " + uSMAN2_line_ref(op.code, p, pcode_ref_is_line_number(op.code, p, g.line_end) ? 2 : 4);
        break;
    case OPC_READ: if (!g.in_read) out += "READ "; g.in_read = true; break;
    case OPC_READS: if (!g.in_read) out += "READ "; else out += ","; out += g.s; g.in_read = true; break;
    case OPC_DATA:
    case OPC_DATAM: {
        uint64_t v = 0;
        for (int i = 0; i < p[0]; ++i) v = (v << 8) | p[1 + i];
        out += (g.in_data ? "," : "DATA ");
        out += (op.code == OPC_DATAM ? "-" : "") + std::to_string(v);
        g.in_data = true;
        break;
    }
    case OPC_DATAS:
        out += (g.in_data ? "," : "DATA ") + uSMAN2_literal(p + 1, p[0]);
        g.in_data = true;
        break;
    case OPC_DEF:
        g.param = uSMAN2_numeric_name(pcode_read_u16(p + 1));
        out += "DEF FN" + std::string(1, static_cast<char>('A' + p[0])) + "(" +
               uSMAN2_numeric_name(pcode_read_u16(p + 1)) + ")=";
        break;
    case OPC_FRTN: out += g.a; break;
    // PRINT.
    case OPC_OUTTTY:
        if (!g.in_input) out += "PRINT ";
        g.in_print = !g.in_input;
        break;
    case OPC_PRINT: out += "PRINT " + ch() + ","; g.in_print = true; break;
    case OPC_PEXP: out += g.a; break;
    case OPC_PSTR: out += g.s; break;
    case OPC_PSEMICO: out += ";"; break;
    case OPC_PCOMMA: out += ","; break;
    case OPC_PTAB: out += "TAB(" + g.a + ")"; break;
    case OPC_PAT1: out += "@(" + g.a + ")"; break;
    case OPC_PAT2: out += "@(" + g.a + "," + g.narg[2] + ")"; break;
    case OPC_PUSE: out += "USING " + g.s + ","; g.using_written = true; break;
    case OPC_PEND:
        if (!out.empty() && (out.back() == ' ' || (out.back() == ',' && out.size() > 1 && out[out.size() - 2] == ']')))
            out.pop_back();
        g.in_print = false;
        break;
    // INPUT.
    case OPC_INTTY: out += "INPUT "; g.in_input = true; break;
    case OPC_INPUT: out += "INPUT " + ch() + ","; g.in_input = true; break;
    case OPC_IVAR: case OPC_IVARU: break;   // the store names the variable
    case OPC_ISTR: uSMAN2_append_item(g.s); break;
    case OPC_PROMPT: break;
    // Files.
    case OPC_OPEN: out += "OPEN FILE[" + g.a + "," + g.narg[3] + "]," + g.s; break;
    case OPC_CLOSE: out += "CLOSE"; break;
    case OPC_CLOSE1: out += "CLOSE " + ch(); break;
    case OPC_DIR: out += "DIR"; break;
    case OPC_DIR1: out += "DIR " + g.s; break;
    case OPC_EXECUTE: out += "$EXECUTE " + g.s + ",?"; g.placeholder = 2; break;
    case OPC_STMA: out += "STMA " + std::to_string(p[0]) + "," + g.a; break;
    default: {
        // A statement this lister has no text for: its name, so the line shows.
        out += "REM " + pcode_name(op.code, op.sub);
        break;
    }
    }
    if (!out.empty() && g.assign == 0 && op.code != OPC_ELSE) g.assign = -1;
    return op.length;
}
