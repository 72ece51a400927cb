// pcg: the p-code emitter. Owns the line buffer and its patch mark, the saved
// copy, the reference-form flags and the one-line-IF state; every byte of a
// compiled line is written here. Calls uLSIMPLE (line entries), uTOK (tokens),
// uGEXP (operands) and UNITRAN_translation_error.
#include "pcg.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "bytes.h"
#include "kelm_control.h"
#include "pcgstmt.h"
#include "syntaxtree.h"
#include "uconfig.h"
#include "ugexp.h"
#include "ulsimple.h"
#include "unst.h"
#include "usst.h"
#include "utok.h"

namespace {

struct PcgState {
    PcodeLine line{};
    int32_t mark = 0;
    // The saved copies, innermost last: a translation nests in one that runs
    // (EVAL inside EVAL, ENTER from a supplied text).
    std::vector<std::pair<PcodeLine, int32_t>> saved;
    bool forced_number = false;
    bool index_only = false;
    PcgOpenIf ifs[PCG_MAX_OPEN_IFS]{};
    int if_count = 0;
    bool one_line_if = false;
    int init_checks = -1;   // -1: not read yet
};

PcgState g;

// Room for n more bytes within the code a stored line keeps.
void need(int n) {
    if (n < 0 || g.line.length + n > PCODE_CODE_MAX) UNITRAN_translation_error(ERR_1547_LINE_TOO_LONG);
}

void put(int value) { g.line.code[g.line.length++] = static_cast<uint8_t>(value & 0xFF); }

}  // namespace

void pcg_reset() {
    std::memset(g.line.code, 0, sizeof g.line.code);
    g.line.length_byte = 0;
    g.line.length = 0;
    g.mark = 0;
    g.if_count = 0;
    g.one_line_if = false;
    g.forced_number = false;
    g.index_only = false;
    uGEXP_reset_statement();
}

void pcg_emit_op(int code) {
    if (code < 0 || code > PCODE_ENCODABLE_LAST || code == PCODE_ESCAPE) UNITRAN_translation_error(ERR_2_SYNTAX);
    if (code >= PCODE_EXTENDED_FIRST) {
        need(2);
        put(PCODE_ESCAPE);
        put(code - PCODE_EXTENDED_FIRST);
    } else {
        need(1);
        put(code);
    }
    switch (code) {
    case OPC_LBEG:
    case OPC_ELSE:
    case OPC_BISTART:
    case OPC_ERR:
    case OPC_IKEY: g.mark = g.line.length; break;
    case OPC_IF: g.mark = g.line.length + 1; break;
    case OPC_DEF: g.mark = g.line.length + 3; break;
    default: break;
    }
}

void pcg_emit_byte(int value) {
    if (value >= 256) {
        need(2);
        put((value >> 8) & 0xFF);
        put(value & 0xFF);
    } else {
        need(1);
        put(value);
    }
}

void pcg_emit_u16(int value) {
    need(2);
    uint8_t b[2];
    store_be16(b, static_cast<uint16_t>(value));
    for (uint8_t x : b) put(x);
}

void pcg_emit_long(int32_t value) {
    need(4);
    uint8_t b[4];
    store_be32(b, static_cast<uint32_t>(value));
    for (uint8_t x : b) put(x);
}

void pcg_emit_var_op(int op_b, int op_hl, int index) {
    pcg_emit_op(index < 256 ? op_b : op_hl);
    pcg_emit_byte(index);
}

void pcg_emit_text(const char* text, int n) {
    if (n < 0 || n > PCODE_TEXT_MAX) UNITRAN_translation_error(ERR_2_SYNTAX);
    need(1 + n);
    put(n);
    if (n > 0) std::memcpy(g.line.code + g.line.length, text, static_cast<size_t>(n));
    g.line.length += n;
}

void pcg_reserve(int n) {
    need(n);
    g.line.length += n;
}

void pcg_patch_byte(int position, int value) {
    if (position < 0 || position >= g.line.length) UNITRAN_translation_error(ERR_1548_CODE_POSITION);
    g.line.code[position] = static_cast<uint8_t>(value & 0xFF);
}

void pcg_set_mark(int offset) { g.mark = g.line.length + offset; }
int pcg_mark() { return g.mark; }

void pcg_insert_at_mark(const uint8_t* bytes, int n) {
    if (n <= 0) return;
    if (g.mark < 0 || g.mark > g.line.length) UNITRAN_translation_error(ERR_1548_CODE_POSITION);
    need(n);
    std::memmove(g.line.code + g.mark + n, g.line.code + g.mark, static_cast<size_t>(g.line.length - g.mark));
    std::memcpy(g.line.code + g.mark, bytes, static_cast<size_t>(n));
    g.line.length += n;
}

int pcg_length() { return g.line.length; }
uint8_t* pcg_buffer() { return g.line.code; }
const PcodeLine& pcg_line() { return g.line; }

uint8_t* pcg_line_image() {
    static_assert(offsetof(PcodeLine, code) == offsetof(PcodeLine, length_byte) + 1,
                  "the length byte directly precedes the code");
    g.line.length_byte = pcode_stored_length_byte(g.line.length);
    return reinterpret_cast<uint8_t*>(&g.line) + offsetof(PcodeLine, length_byte);
}

void pcg_save_line() { g.saved.emplace_back(g.line, g.mark); }
void pcg_restore_line() {
    if (g.saved.empty()) return;
    g.line = g.saved.back().first;
    g.mark = g.saved.back().second;
    g.saved.pop_back();
}

// ---- Line references -----------------------------------------------------------

bool pcg_in_sorted_part(int32_t index) {
    if (index <= 0 || !uLSIMPLE_reference_in_sorted_part(index)) return false;
    // The line-number form holds 16 bits: a higher line number would alias a
    // lower one, so such a target is addressed by its index.
    return uLSIMPLE_line_number(index) <= 65535;
}

void pcg_set_forced_number(bool on) { g.forced_number = on; }
void pcg_set_index_only(bool on) { g.index_only = on; }

void pcg_emit_line_ref(int32_t index) {
    if (g.forced_number || (!g.index_only && pcg_in_sorted_part(index))) {
        pcg_emit_u16(uLSIMPLE_line_number(index) & 0xFFFF);
    } else {
        pcg_emit_long(index);
    }
}

int32_t pcg_line_entry_for_token(int token) {
    const int32_t number = uTOK_line_reference(token);
    int32_t index = uLSIMPLE_find_line(number);
    if (index < 0) index = uLSIMPLE_line_slot_for_number(number);
    if (index < 0) UNITRAN_translation_error(ERR_1552_LINE_REFERENCE);
    uLSIMPLE_set_referenced(index);
    return index;
}

int32_t pcg_emit_line_operand(int token) {
    const int32_t index = pcg_line_entry_for_token(token);
    pcg_emit_line_ref(index);
    return index;
}

void pcg_emit_jump(int opcode, int token) {
    const int32_t index = pcg_line_entry_for_token(token);
    if (pcg_in_sorted_part(index)) {
        pcg_emit_op(opcode);
        pcg_emit_line_ref(index);
        return;
    }
    switch (opcode) {
    case OPC_GOTO:
    case OPC_GOSUB:
        if (index < 65536) {
            pcg_emit_op(opcode == OPC_GOTO ? OPC_GOTOKELM2 : OPC_GOSUBKELM2);
            pcg_emit_u16(index);
        } else {
            pcg_emit_op(opcode == OPC_GOTO ? OPC_GOTOKELM : OPC_GOSUBKELM);
            pcg_emit_long(index);
        }
        return;
    case OPC_RFSLIT:
        pcg_emit_op(OPC_RFSLITKELM);
        pcg_emit_long(index);
        return;
    case OPC_CHAIN1:
    case OPC_RUNL:
        pcg_emit_op(opcode);
        pcg_emit_long(index);
        return;
    default: UNITRAN_translation_error(ERR_25_CANNOT_TRANSLATE);
    }
}

// ---- Registers -------------------------------------------------------------------

void pcg_numeric_to_register(int node, int n) {
    if (n < 1 || n > 5) UNITRAN_translation_error(ERR_2_SYNTAX);
    uGEXP_compile_expression(node);
    if (n > 1) pcg_emit_op(OPC_NARG2 + n - 2);
}

void pcg_string_to_register(int node, int n, int output) {
    if (n < 1 || n > 5) UNITRAN_translation_error(ERR_2_SYNTAX);
    uGEXP_compile_string(node, output);
    if (n > 1) pcg_emit_op(OPC_SARG2 + n - 2);
}

void pcg_compile_numeric(int node) { uGEXP_compile_numeric(node); }

void pcg_optional_to_register(int node, int n, int absent_literal) {
    if (node >= 0) {
        pcg_numeric_to_register(node, n);
        return;
    }
    if (n < 1 || n > 5) UNITRAN_translation_error(ERR_2_SYNTAX);
    pcg_emit_op(OPC_L0 + absent_literal);
    if (n > 1) pcg_emit_op(OPC_NARG2 + n - 2);
}

void pcg_store_result(int n, int target) {
    if (n < 2 || n > 5) UNITRAN_translation_error(ERR_2_SYNTAX);
    pcg_emit_op(OPC_NRES2 + n - 2);
    pcg_store_numeric(target);
}

// ---- BBINIT ------------------------------------------------------------------------

bool pcg_init_checks() {
    if (g.init_checks < 0) g.init_checks = uCONFIG_settings().init_check ? 1 : 0;
    return g.init_checks == 1;
}
void pcg_set_init_checks(bool on) { g.init_checks = on ? 1 : 0; }

namespace {

// The variable index of a numeric target node, -1 when it is none of the kinds
// the checks cover (a variable, or an element of a numeric array).
int init_target_index(int node, bool with_elem34) {
    if (node < 0) return -1;
    const int kind = pcg_kind(node);
    if (kind == TOK_NUMVAR || kind == NODE_ELEM1 || kind == NODE_ELEM2 || (with_elem34 && kind == NODE_ELEM34)) {
        const int token = pcg_word(node + 1);
        if (uTOK_type_at(token) == TOK_NUMVAR) return pcg_var_index(token);
    }
    return -1;
}

}  // namespace

void pcg_emit_init(int target_node) {
    if (!pcg_init_checks()) return;
    const int index = init_target_index(target_node, true);
    if (index < 0) return;
    pcg_emit_op(index < 256 ? OPC_INIT : OPC_INITX);
    pcg_emit_byte(index);
}

void pcg_insert_init(int target_node) {
    if (!pcg_init_checks()) return;
    const int index = init_target_index(target_node, false);
    if (index < 0) return;
    uint8_t bytes[4];
    int n = 0;
    bytes[n++] = PCODE_ESCAPE;
    if (index < 256) {
        bytes[n++] = OPC_INIT - PCODE_EXTENDED_FIRST;
        bytes[n++] = static_cast<uint8_t>(index);
    } else {
        bytes[n++] = OPC_INITX - PCODE_EXTENDED_FIRST;
        store_be16(bytes + n, static_cast<uint16_t>(index));
        n += 2;
    }
    pcg_insert_at_mark(bytes, n);
}

// ---- One-line IF state -----------------------------------------------------------

int pcg_open_if_count() { return g.if_count; }
PcgOpenIf& pcg_open_if(int depth) { return g.ifs[depth]; }
void pcg_push_if(int32_t after_skip) {
    if (g.if_count >= PCG_MAX_OPEN_IFS) UNITRAN_translation_error(ERR_2_SYNTAX);
    g.ifs[g.if_count++] = PcgOpenIf{after_skip, false};
}
PcgOpenIf pcg_pop_if() {
    if (g.if_count <= 0) UNITRAN_translation_error(ERR_2_SYNTAX);
    return g.ifs[--g.if_count];
}
bool pcg_one_line_if_opened() { return g.one_line_if; }
void pcg_set_one_line_if_opened() { g.one_line_if = true; }

// ---- The dump's operand text ---------------------------------------------------------

std::string pcg_operand_text(const uint8_t* pos, const uint8_t* line_end) {
    PcodeOp op{};
    if (!pcode_decode(pos, line_end, op)) return "";
    PcodeNames names = PN_NONE;
    int index = -1;
    if (!pcode_operand_variable(op, names, index)) return "";
    if (names == PN_NUMERIC) return index < uNST_count() ? uNST_name(index) : "";
    return uSST_name(index);
}

std::string pcg_dump_line(const uint8_t* line_start, const uint8_t* pos, const uint8_t* line_end, bool trace,
                          int* length) {
    int n = 0;
    const std::string name = pcg_opcode_name(pos, line_end, &n);
    const std::string joined = name + (trace ? " , " : ",") + pcg_operand_text(pos, line_end);
    char buf[32];
    std::snprintf(buf, sizeof buf, " %04x  ", static_cast<unsigned>(pos - line_start));
    std::string out = buf;
    std::snprintf(buf, sizeof buf, "%-22.20s", joined.c_str());
    out += buf;
    for (int i = 0; i < n && i < 10; ++i) {
        std::snprintf(buf, sizeof buf, " %02x ", pos[i]);
        out += buf;
    }
    out += "\n";
    if (length != nullptr) *length = n > 0 ? n : 1;
    return out;
}

// ---- Node helpers ------------------------------------------------------------------

int pcg_word(int index) { return uSYNTREE_word(index); }
int pcg_kind(int node) {
    if (node < 0) UNITRAN_translation_error(ERR_2_SYNTAX);
    return uSYNTREE_word(node);
}
int pcg_var_index(int token) { return uGEXP_token_value(token) & 0xFFFF; }
