// uSMAN, the statement half of the program lister: owns the working area (output
// line, text registers, statement state) and its output operations, and lists
// each statement-level operation. Calls the name tables, the line store and labels.
#include "usman_statement.h"

#include <cstdio>

#include "bytes.h"
#include "ulsimple.h"
#include "ustma.h"
#include "unst.h"
#include "usmandri.h"
#include "usst.h"

namespace {

SmanArea g;
bool eight_bit = false;   // bytes of 128 and above list as they are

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

std::string file_clause(const std::string& channel) {
    std::string second;
    if (!g.second.empty()) second = "," + g.second;
    g.second.clear();
    return "FILE[" + channel + second + "]";
}

// Statement texts by the registers the generator fills: %a accumulator, %2..%5
// numeric argument registers, %s string accumulator, %S2..%S5 string argument
// registers; "?" marks where a result variable stored afterwards belongs.
struct StatementForm {
    int code;
    const char* text;
};
const StatementForm kForms[] = {
    {OPC_OPEN, "OPEN FILE[%2,%3],%s"},
    {OPC_OPENE, "OPEN ?FILE[%2,%3],%s"},
    {OPC_CLOSE1, "CLOSE FILE[%a]"},

    {OPC_BREADS, "BLOCK READ %s"},
    {OPC_BWRITS, "BLOCK WRITE %s"},
    {OPC_BREADSF, "BLOCK READ FILE[%a,%2],%S2"},
    {OPC_BWRITESF, "BLOCK WRITE FILE[%a,%2],%S2"},
    {OPC_GETREC, "GETREC ?%a"},
    {OPC_DELREC, "DELREC %a,%2"},
    {OPC_KADD, "KADD %S3,%S2,%s,?"},
    {OPC_KDEL, "KDEL %S3,%S2,%s,?"},
    {OPC_KFIND, "KFIND %S3,%S2,%s,?"},
    {OPC_KNEXT, "KNEXT %S3,%S2,%s,?"},
    {OPC_KPREV, "KPREV %S3,%S2,%s,?"},
    {OPC_KADDL, "KADD %2,%S2,%s,?"},
    {OPC_KDELL, "KDEL %2,%S2,%s,?"},
    {OPC_KFINDL, "KFIND %2,%S2,%s,?"},
    {OPC_KNEXTL, "KNEXT %2,%S2,%s,?"},
    {OPC_KPREVL, "KPREV %2,%S2,%s,?"},
    {OPC_LOCK, "LOCK %a,%S2,%2,%3"},
    {OPC_LOCKT, "LOCK %a,%S2,%2,%3,%4"},
    {OPC_LOCKL, "LOCK %a,%2,%3"},
    {OPC_LOCKLT, "LOCK %a,%2,%3,%4"},
    {OPC_UNLOCK, "UNLOCK %a"},
    {OPC_UNLKALL, "UNLOCK"},
    {OPC_DELETE, "DELETE %s"},
    {OPC_DELETE1, "DELETE ?%s"},
    {OPC_RENAME, "RENAME %s,%S2"},
    {OPC_RENAME1, "RENAME ?%s,%S2"},
    {OPC_DIR1, "DIR %s"},
    {OPC_LOPEN, "LOPEN FILE[%2,%S2,%3],%s"},
    {OPC_LOPE, "LOPEN ?FILE[%2,%S2,%3],%s"},
    {OPC_LREAD, "LREAD FILE[%a,%2],%S2"},
    {OPC_LWRITE, "LWRITE FILE[%a,%2],%S2"},
    {OPC_FLUSH, "$FLUSHPRT ?%a"},
    {OPC_SCANU, "SCANUNTIL ?%S2,%S3,%a"},
    {OPC_SCANW, "SCANWHILE ?%S2,%S3,%a"},
    {OPC_STRPOS, "STRPOS ?%S2,%S3,%a,%2"},
    {OPC_VALUE, "VALUE ?%s"},
    {OPC_EXTRACT, "EXTRACT %S2,%S3,%S4,?"},
    {OPC_QLOAD, "QLOAD %S2,%a"},
    {OPC_QSTORE, "QSTORE ?%s"},
    {OPC_QADD, "QADD %s,%S2,%S3"},
    {OPC_QSUB, "QSUB %s,%S2,%S3"},
    {OPC_QMUL, "QMUL %S2,%2,%a"},
    {OPC_QDIV, "QDIV ?%S2,%a"},
    {OPC_QDIV1, "QDIV ?%S2,%a"},
    {OPC_GETENV, "$GETENV %s,%S2"},
    {OPC_PUTENV, "$PUTENV %s,%S2"},
    {OPC_EXECUTE, "$EXECUTE %s,?"},
    {OPC_EXECPIPE, "$EXECUTE %s,%S2"},
    {OPC_HOT, "$HOT %a,%S2"},
    {OPC_DENTER, "$ENTER %s"},
    {OPC_CHAIN, "CHAIN %s"},
    {OPC_SWAP, "SWAP %s"},
    {OPC_CHAIN2, "CHAIN %s THEN CON"},
    {OPC_SWAP2, "SWAP %s THEN CON"},
    {OPC_PACK, "PACK %S2,%s"},
    {OPC_UNPACK, "UNPACK %S2,%s"},
};

std::string expand(const char* text) {
    std::string r;
    for (const char* p = text; *p; ++p) {
        if (*p != '%') {
            if (*p == '?') g.placeholder = 2;
            r += *p;
            continue;
        }
        ++p;
        if (*p == 'a') r += g.a;
        else if (*p >= '2' && *p <= '5') r += g.narg[*p - '0'];
        else if (*p == 's') r += g.s;
        else if (*p == 'S' && p[1] >= '2' && p[1] <= '5') r += g.sarg[*++p - '0'];
        else if (*p == 0) break;
    }
    return r;
}

const StatementForm* form_of(int code) {
    for (const StatementForm& f : kForms)
        if (f.code == code) return &f;
    return nullptr;
}

}  // namespace

SmanArea& uSMAN2_area() { return g; }
void uSMAN2_set_eight_bit(bool on) { eight_bit = on; }

void uSMAN2_reset_statement() {
    const int block = g.block;
    const uint8_t* start = g.line_start;
    const uint8_t* end = g.line_end;
    g = SmanArea{};
    g.block = block;
    g.line_start = start;
    g.line_end = end;
}

void uSMAN2_append_verbatim(const char* prefix, const uint8_t* text, int n) {
    g.out += prefix;
    if (g.verbatim_from == std::string::npos) g.verbatim_from = g.out.size();
    g.out.append(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
}

std::string uSMAN2_numeric_name(int index) { return uNST_name(index); }
std::string uSMAN2_string_name(int index) { return uSST_name(index); }

std::string uSMAN2_literal(const uint8_t* text, int n) {
    std::string r = "\"";
    for (int i = 0; i < n; ++i) {
        const int c = text[i];
        if (c < 32 || c == 127 || c == '"' || (c < 128 && uSMANdri_is_escaped(c)) || (c >= 128 && !eight_bit && uSTMA_flag(9) == 0)) {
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
    if (g.suppress_items) return;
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

// An INPUT item; a ";" that the generator put in front of it follows it.
void uSMAN2_input_item(const std::string& text) {
    uSMAN2_append_item(text);
    if (g.pending_semicolon) {
        g.out += ";";
        g.pending_semicolon = false;
    }
}

// A PRINT item: next to another item without a separator a blank (a comma
// under USING) keeps them apart, as both compile to nothing.
static void print_item(std::string& out, const std::string& text) {
    if (!out.empty() && g.item_last) out += g.using_written ? "," : " ";
    out += text;
    g.item_last = true;
}
void uSMAN2_print_item(const std::string& text) { print_item(g.out, text); }

// A numeric value stored into a variable or element text.
void uSMAN2_store(const std::string& target) {
    if (g.swallow_store) {
        g.swallow_store = false;
        return;
    }
    if (fill_result(target)) return;
    if (g.in_input) {
        uSMAN2_input_item(target);
        return;
    }
    if (g.in_read) {
        uSMAN2_append_item(target);
        return;
    }
    if (g.after_statement || g.result_follows) {
        // A further result of a statement already written.
        g.out += "," + target;
        g.result_follows = false;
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
    case OPC_ELSE: out += " ELSE "; g.after_statement = false; g.assign = 0; g.item_last = false; break;
    case OPC_IF: out += "IF " + g.a + " THEN "; g.after_statement = false; break;
    case OPC_BISTART: break;
    case OPC_B_IF: out += "IF " + g.a + " THEN"; g.block = 1; break;
    // A statement may follow on the line; the trailing blank is trimmed when none does.
    case OPC_B_ELSE: out += "ELSE "; g.block = 3; break;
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
        out += "ON " + g.a + (gosub ? " THEN GOSUB " : " THEN GOTO ");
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
        const uint64_t v = load_be_n(p + 1, p[0]);
        out += (g.in_data ? "," : "DATA ");
        out += (op.code == OPC_DATAM ? "-" : "") + std::to_string(v);
        g.in_data = true;
        break;
    }
    case OPC_DATAS:
        out += (g.in_data ? "," : "DATA ") + uSMAN2_literal(p + 1, p[0]);
        g.in_data = true;
        break;
    // A format line of PACK and UNPACK: its stored text as it was typed.
    case OPC_RFORM: uSMAN2_append_verbatim("RFORM ", p + 1, p[0]); break;
    case OPC_DEF:
        g.param = uSMAN2_numeric_name(pcode_read_u16(p + 1));
        out += "DEF FN" + std::string(1, static_cast<char>('A' + p[0])) + "(" +
               uSMAN2_numeric_name(pcode_read_u16(p + 1)) + ")=";
        break;
    case OPC_FRTN: out += g.a; break;
    // PRINT.
    case OPC_OUTTTY:
        g.item_last = false;
        if (!g.in_input) out += "PRINT ";
        g.in_print = !g.in_input;
        break;
    case OPC_PRINT: out += "PRINT " + ch() + ","; g.in_print = true; break;
    case OPC_PEXP: print_item(out, g.a); break;
    case OPC_PSTR: print_item(out, g.s); break;
    case OPC_PSEMICO:
        if (g.in_input) g.pending_semicolon = true;
        else out += ";";
        g.item_last = false;
        break;
    case OPC_PCOMMA: out += ","; g.item_last = false; break;
    case OPC_PTAB: print_item(out, "TAB(" + g.a + ")"); break;
    case OPC_PAT1: print_item(out, "@(" + g.a + ")"); break;
    case OPC_PAT2: print_item(out, "@(" + g.a + "," + g.narg[2] + ")"); break;
    case OPC_PUSE:
        // PRINT FILE[c] USING f: no comma between the channel and USING.
        if (out.size() > 1 && out.back() == ',' && out[out.size() - 2] == ']') out.back() = ' ';
        out += "USING " + g.s + ","; g.using_written = true; g.item_last = false; break;
    case OPC_PEND:
        if (!out.empty() && (out.back() == ' ' || (out.back() == ',' && out.size() > 1 && out[out.size() - 2] == ']')))
            out.pop_back();
        g.in_print = false;
        break;
    // INPUT.
    case OPC_INTTY:
        if (!g.tinput) out += "INPUT ";
        g.in_input = true;
        break;
    case OPC_INPUT: out += (g.tinput ? "" : "INPUT ") + ch() + ","; g.in_input = true; break;
    case OPC_IVAR: case OPC_IVARU: break;   // the store names the variable
    case OPC_ISTR: case OPC_ISUSE: case OPC_ISUSE1: uSMAN2_input_item(g.s); break;
    case OPC_PROMPT: break;
    // Files.
    case OPC_OPEN: out += "OPEN FILE[" + g.a + "," + g.narg[3] + "]," + g.s; break;
    case OPC_CLOSE: out += "CLOSE"; break;
    case OPC_CLOSE1: out += "CLOSE " + ch(); break;
    case OPC_DIR: out += "DIR"; break;
    case OPC_DIR1: out += "DIR " + g.s; break;
    case OPC_EXECUTE: out += "$EXECUTE " + g.s + ",?"; g.placeholder = 2; break;
    case OPC_STMA: {
        // By selector: the operands in the order of the source, "?" where the
        // first result variable belongs (further results follow it).
        static const struct { int sel; const char* ops; } kStma[] = {
            {1, "%a,?"}, {3, "%a,?"}, {5, "%a,?"}, {17, "%a,?"}, {2, "%a,%2"}, {4, "%a,%2"}, {9, "%a,%S2"},
            {10, "%a,%S2"}, {11, "%a,?"}, {12, "?%a,%2,%3"}, {13, "%s,%S2"}, {14, "%S2,%a"}, {15, "%s,%S2,?"},
            {21, "%S2,%a,?"}};
        const char* ops = "%a";
        for (const auto& f : kStma)
            if (f.sel == p[0]) ops = f.ops;
        out += "STMA " + std::to_string(p[0]) + "," + expand(ops);
        break;
    }
    // Items of READ FILE, WRITE FILE, PACK and UNPACK.
    case OPC_RFILE: out += "READ " + ch(); g.in_read = true; break;
    case OPC_RVAR2: case OPC_RVAR4: case OPC_RVAR6: case OPC_RVAR8: break;   // the store names it
    case OPC_RSTR: uSMAN2_append_item(g.s); break;
    case OPC_WFILE: out += "WRITE " + ch(); g.in_write = true; break;
    case OPC_WVAR2: case OPC_WVAR4: case OPC_WVAR6: case OPC_WVAR8: uSMAN2_append_item(g.a); break;
    case OPC_WSTR: uSMAN2_append_item(g.s); break;
    case OPC_PKSTR: case OPC_UNPKSTR: uSMAN2_append_item(g.s); break;
    case OPC_PKEXP: uSMAN2_append_item(g.a); break;
    case OPC_PKVAR: case OPC_PKVARX: case OPC_UNPKVAR: case OPC_UNPKVARX:
        uSMAN2_append_item(uSMAN2_numeric_name(op.code == OPC_PKVARX || op.code == OPC_UNPKVARX ? pcode_read_u16(p) : p[0]));
        break;
    case OPC_PKAR: case OPC_PKARX: case OPC_UNPKAR: case OPC_UNPKARX: {
        const int index = op.code == OPC_PKARX || op.code == OPC_UNPKARX ? pcode_read_u16(p) : p[0];
        uSMAN2_append_item(uSMAN2_numeric_name(index) + (g.l0s1 ? "[" + g.a + "]" : "[" + g.a + "," + g.b + "]"));
        g.l0s1 = false;
        break;
    }
    case OPC_RFSLIT: g.sarg[2] = uSMAN2_line_ref(op.code, p, 2); break;
    case OPC_RFSLITKELM: g.sarg[2] = uSMAN2_line_ref(op.code, p, 4); break;
    case OPC_BREADA: case OPC_BWRITEA: case OPC_BREADAX: case OPC_BWRITEAX: {
        const bool wide = op.code == OPC_BREADAX || op.code == OPC_BWRITEAX;
        const bool write = op.code == OPC_BWRITEA || op.code == OPC_BWRITEAX;
        out += std::string(write ? "BLOCK WRITE " : "BLOCK READ ") + uSMAN2_numeric_name(wide ? pcode_read_u16(p) : p[0]);
        break;
    }
    case OPC_BREADAF: case OPC_BWRITEAF: case OPC_BREADAXF: case OPC_BWRITEAXF: {
        const bool wide = op.code == OPC_BREADAXF || op.code == OPC_BWRITEAXF;
        const bool write = op.code == OPC_BWRITEAF || op.code == OPC_BWRITEAXF;
        out += std::string(write ? "BLOCK WRITE " : "BLOCK READ ") + "FILE[" + g.a + "," + g.narg[2] + "]," +
               uSMAN2_numeric_name(wide ? pcode_read_u16(p) : p[0]);
        break;
    }
    case OPC_CHAIN1:
    case OPC_SWAP1:
        out += std::string(op.code == OPC_CHAIN1 ? "CHAIN " : "SWAP ") + g.s + " THEN GOTO " +
               uSMAN2_line_ref(op.code, p, pcode_ref_is_line_number(op.code, p, g.line_end) ? 2 : 4);
        break;
    case OPC_RECORD_GROUP: out += "$SORT " + g.s; break;
    case OPC_POSF:
        if (g.channel_second) {
            g.second = g.narg[2];
            g.channel_second = false;
        } else {
            out += "POSITION FILE[" + g.a + "," + g.narg[2] + "]";
        }
        break;
    case OPC_STMC: {
        static const struct { int sel; const char* ops; } kStmc[] = {
            {0, "%S2,%a"}, {20, "%S2,%a"}, {1, "%s"}, {6, "%s"}, {7, "%s"}, {8, "%s"}, {9, "%s"}, {22, "%s"},
            {35, "%s"}, {2, "%2,%3"}, {3, "%2,%3"}, {4, "%S2,%2"}, {17, "%S2"}, {21, "%s,%S2"}, {25, "%s,%S2"},
            {33, "%S2,%S3"}, {36, "%a"}, {39, "%S2,%4,%2"}, {40, "%S2,%4,%2"}, {41, "%S2,%4,%2"},
            {42, "%S2,%4,%2"}, {44, "%S2,%4,%2"}, {45, "%S2,%a,%S3"}, {46, "%S3,%S2"}, {47, "%S3,%S2"},
            {51, "%S2,%S3"}, {52, "%S2,%2"}};
        out += "STMC " + std::to_string(p[0]) + ",?";
        for (const auto& f : kStmc)
            if (f.sel == p[0]) out += expand(f.ops);
        g.placeholder = 2;
        break;
    }
    // LOPEN with a number: LOPRE presets the operands written behind the name.
    case OPC_LOPRE:
        g.lopen_preset = "," + g.sarg[2] + "," + g.a + "," + g.narg[2] + "," + g.narg[3];
        break;
    case OPC_LOPEN1:
    case OPC_LOP1E:
        out += std::string(op.code == OPC_LOP1E ? "LOPEN ?" : "LOPEN ") + "FILE[" + g.a + "," + g.narg[2] + "," +
               g.narg[3] + "]," + g.sarg[2] + g.lopen_preset;
        if (op.code == OPC_LOP1E) g.placeholder = 2;
        g.after_statement = true;
        break;
    case OPC_TINPUT: out += "TINPUT " + g.a + ","; g.in_input = true; g.tinput = true; break;
    case OPC_TIEND: break;
    case OPC_STMB: {
        const int sel = p[0];
        out += "STMB " + std::to_string(sel);
        if (sel == 12) out += expand(",?");
        else if (sel == 13) out += expand(",%a,?%2,%s");
        else if (sel == 14) out += expand(",%a,?%2");
        break;
    }
    case OPC_STME: {
        static const struct { int sel; const char* ops; } kStme[] = {
            {0, "%3,%a,%S2,%S3"}, {1, "%s"}, {3, "%s"}, {17, "%s"}, {18, "%s"}, {2, ""}, {4, "%s,%S2"},
            {6, "%s,%S2"}, {7, "%s,%S2"}, {9, "%s,%S2"}, {11, "%s,%S2"}, {16, "%s,%S2"}, {21, "%s,%S2"},
            {19, "%s,%S2"}, {20, "%s,%S2"}, {5, "%S2,%a"}, {10, "%S2,%a"}, {8, "%S2,%a,%S3"},
            {22, "%s,%S2,%S3"}, {23, "%s,%a"}, {24, "%a"}, {25, "%s"}, {26, "%2"}, {27, "%S2,%a"}};
        out += "STME " + std::to_string(p[0]) + ",?";
        for (const auto& f : kStme)
            if (f.sel == p[0]) out += expand(f.ops);
        // STME 0's index is written already (its value was loaded): its result
        // store names it again.
        if (p[0] == 0) g.skip_results = true;
        g.placeholder = 2;
        break;
    }
    default: {
        if (const StatementForm* f = form_of(op.code)) {
            out += expand(f->text);
            if (op.code == OPC_PACK || op.code == OPC_UNPACK) g.in_write = true;
            g.after_statement = true;
            break;
        }
        // A statement this lister has no text for: its name, so the line shows.
        out += "REM " + pcode_name(op.code, op.sub);
        break;
    }
    }
    return op.length;
}
