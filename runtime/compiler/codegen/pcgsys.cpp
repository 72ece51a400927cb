// pcgsys: code of the system statements (opcode and selector byte), the
// program commands and the debugging commands. Keeps the operands of an
// STMA 21 node for the node that follows it. Calls pcg, uGEXP, pcgstmt, the
// line store, the tokeniser and the CALL package's argument generators.
#include "pcgsys.h"

#include <cstdlib>
#include <cstring>

#include "kelm_control.h"
#include "pcg.h"
#include "pcgstmt.h"
#include "syntaxtree.h"
#include "ucallnew_gen.h"
#include "uconfig.h"
#include "ugexp.h"
#include "ulsimple.h"
#include "utok.h"


namespace {

struct SysState {
    int stma21_string = -1;   // the operands an STMA 21 node keeps
    int stma21_number = -1;
};
SysState ss;

int word(int i) { return pcg_word(i); }
int kind(int node) { return pcg_kind(node); }
int arg(int node, int k) { return word(node + k); }

void to_a(int x) { pcg_numeric_to_register(x, 1); }
void to_n(int x, int k) { pcg_numeric_to_register(x, k); }
void src(int x, int k) { pcg_string_to_register(x, k, 0); }
void out(int x, int k) { pcg_string_to_register(x, k, 1); }
void chk(int v) {
    if (v >= 0) uGEXP_check_variable(v);
}
void store(int v) { pcg_store_numeric(v); }
void op(int code) { pcg_emit_op(code); }

void system_op(int opcode, int selector) {
    pcg_emit_op(opcode);
    pcg_emit_byte(selector);
}

int selector_of(int node) {
    const int value = uTOK_number(arg(node, 1));
    if (value < 0 || value > 255) UNITRAN_translation_error(ERR_2_SYNTAX);
    return value;
}

// ---- STMA ------------------------------------------------------------------------

void gen_stma9_sorvex(int node) {
    op(OPC_CALL_GROUP);
    pcg_emit_byte(C_INIT);
    op(OPC_LNI2);
    pcg_emit_u16(28);
    op(OPC_CALL_GROUP);
    pcg_emit_byte(C_NE);
    uCALLnew_gen_numeric_arg(arg(node, 2));
    uCALLnew_gen_value_arg(arg(node, 3));
    uCALLnew_gen_numeric_arg(arg(node, 4));
    op(OPC_BUILTIN_CALL_GROUP);
    pcg_emit_byte(28);
}

void gen_stma(int node) {
    const int sel = selector_of(node);
    switch (sel) {
    case 1:
    case 3:
    case 5:
    case 17:
        chk(arg(node, 3));
        to_a(arg(node, 2));
        system_op(OPC_STMA, sel);
        store(arg(node, 3));
        return;
    case 2:
    case 4:
        to_n(arg(node, 3), 2);
        to_a(arg(node, 2));
        system_op(OPC_STMA, sel);
        return;
    case 6:
    case 7:
    case 8:
    case 16:
    case 19:
    case 20:
        to_a(arg(node, 2));
        system_op(OPC_STMA, sel);
        return;
    case 9:
        if (uSYNTREE_word(node) == NODE_STMA && arg(node, 4) >= 0) {
            gen_stma9_sorvex(node);
            return;
        }
        out(arg(node, 3), 2);
        to_a(arg(node, 2));
        system_op(OPC_STMA, 9);
        return;
    case 10:
        src(arg(node, 3), 2);
        to_a(arg(node, 2));
        system_op(OPC_STMA, 10);
        return;
    case 11: {
        const int v = arg(node, 3), w = arg(node, 4), x = arg(node, 5);
        chk(v);
        chk(w);
        chk(x);
        to_a(arg(node, 2));
        system_op(OPC_STMA, 11);
        store(v);
        pcg_store_result(2, w);
        pcg_store_result(3, x);
        return;
    }
    case 12:
        chk(arg(node, 2));
        to_n(arg(node, 4), 2);
        to_n(arg(node, 5), 3);
        to_a(arg(node, 3));
        system_op(OPC_STMA, 12);
        store(arg(node, 2));
        return;
    case 13:
        src(arg(node, 3), 2);
        out(arg(node, 2), 1);
        system_op(OPC_STMA, 13);
        return;
    case 14:
        out(arg(node, 2), 2);
        to_a(arg(node, 3));
        system_op(OPC_STMA, 14);
        return;
    case 15:
        chk(arg(node, 4));
        src(arg(node, 3), 2);
        src(arg(node, 2), 1);
        system_op(OPC_STMA, 15);
        store(arg(node, 4));
        return;
    case 21:
        // The operands wait for the node of the output variables.
        ss.stma21_string = arg(node, 2);
        ss.stma21_number = arg(node, 3);
        return;
    case 18: UNITRAN_translation_error(ERR_25_CANNOT_TRANSLATE);
    default: UNITRAN_translation_error(ERR_2_SYNTAX);
    }
}

void gen_stma21_outputs(int node) {
    if (ss.stma21_string < 0 || ss.stma21_number < 0) UNITRAN_translation_error(ERR_2_SYNTAX);
    const int v = arg(node, 1), w = arg(node, 2);
    const int x = arg(node, 3), y = arg(node, 4), z = arg(node, 5);
    chk(w);
    chk(x);
    chk(y);
    chk(z);
    src(ss.stma21_string, 2);
    to_n(v, 2);
    to_a(ss.stma21_number);
    system_op(OPC_STMA, 21);
    store(v);
    pcg_store_result(2, w);
    if (x >= 0) pcg_store_result(3, x);
    if (y >= 0) pcg_store_result(4, y);
    if (z >= 0) pcg_store_result(5, z);
    pcgsys_reset();
}

// ---- STMB, STMC, STME ------------------------------------------------------------

void gen_stmb(int node) {
    const int sel = selector_of(node);
    switch (sel) {
    case 12:
        chk(arg(node, 2));
        system_op(OPC_STMB, 12);
        store(arg(node, 2));
        return;
    case 13: {
        const int v = arg(node, 3);
        chk(v);
        src(arg(node, 5), 1);
        to_n(arg(node, 4), 2);
        to_a(arg(node, 2));
        system_op(OPC_STMB, 13);
        store(v);
        return;
    }
    case 14: {
        const int v = arg(node, 3);
        chk(v);
        to_n(arg(node, 4), 2);
        to_a(arg(node, 2));
        system_op(OPC_STMB, 14);
        store(v);
        return;
    }
    case 20: system_op(OPC_STMB, 20); return;
    default: UNITRAN_translation_error(ERR_2_SYNTAX);
    }
}

void gen_stmc(int node) {
    const int sel = selector_of(node);
    if (sel > 53) UNITRAN_translation_error(ERR_2_SYNTAX);
    const int v = arg(node, 2);
    // Operands are read only as far as the selector's form has them.
    auto a = [&] { return arg(node, 3); };
    auto b = [&] { return arg(node, 4); };
    auto c = [&] { return arg(node, 5); };
    switch (sel) {
    case 0:
    case 20: chk(v); src(a(), 2); to_a(b()); break;
    case 1:
    case 6:
    case 7:
    case 8:
    case 9:
    case 22:
    case 35: chk(v); src(a(), 1); break;
    case 2:
    case 3: chk(v); to_n(a(), 2); to_n(b(), 3); break;
    case 4: chk(v); out(a(), 2); to_n(b(), 2); break;
    case 17: chk(v); src(a(), 2); break;
    case 21:
    case 25: chk(v); src(b(), 2); src(a(), 1); break;
    case 33: chk(v); src(a(), 2); out(b(), 3); break;
    case 36: chk(v); to_a(a()); break;
    case 39:
    case 40:
    case 41:
    case 42:
    case 44: chk(v); src(a(), 2); to_n(b(), 4); to_n(c(), 2); break;
    case 45: chk(v); src(a(), 2); to_a(b()); src(c(), 3); break;
    case 46:
    case 47: chk(v); src(b(), 2); out(a(), 3); break;
    case 51: chk(v); src(a(), 2); src(b(), 3); break;
    case 52: chk(v); src(a(), 2); to_n(b(), 2); break;
    default: UNITRAN_translation_error(ERR_25_CANNOT_TRANSLATE);
    }
    system_op(OPC_STMC, sel);
    store(v);
}

void gen_stme(int node) {
    const int sel = selector_of(node);
    const int v = arg(node, 2);
    auto a = [&] { return arg(node, 3); };
    auto b = [&] { return arg(node, 4); };
    auto c = [&] { return arg(node, 5); };
    auto d = [&] { return arg(node, 6); };
    int r2 = -1, r3 = -1;   // variables that take result registers 2 and 3
    switch (sel) {
    case 0:
        chk(v);
        src(d(), 3);
        out(c(), 2);
        to_n(a(), 3);
        uGEXP_compile_expression(b());
        r2 = b();
        break;
    case 1:
    case 3:
    case 17:
    case 18: chk(v); out(a(), 1); break;
    case 2: chk(v); chk(a()); r2 = a(); break;
    case 4:
    case 6:
    case 7:
    case 9:
    case 11:
    case 16:
    case 21: chk(v); out(b(), 2); src(a(), 1); break;
    case 5:
    case 10: chk(v); out(a(), 2); to_a(b()); break;
    case 8: chk(v); src(a(), 2); to_a(b()); src(c(), 3); break;
    case 19:
    case 20: chk(v); src(b(), 2); src(a(), 1); break;
    case 22: chk(v); out(c(), 3); src(b(), 2); src(a(), 1); break;
    case 23: chk(v); src(a(), 1); to_a(b()); break;
    case 24:
        chk(v);
        chk(b());
        chk(c());
        to_a(a());
        r2 = b();
        r3 = c();
        break;
    case 25: chk(v); chk(b()); src(a(), 1); r2 = b(); break;
    case 26: chk(v); chk(b()); to_n(a(), 2); r2 = b(); break;
    case 27: chk(v); src(a(), 2); to_a(b()); break;
    case 12:
    case 13:
    case 14:
    case 15: UNITRAN_translation_error(ERR_25_CANNOT_TRANSLATE);
    default: UNITRAN_translation_error(ERR_2_SYNTAX);
    }
    system_op(OPC_STME, sel);
    store(v);
    if (r2 >= 0) pcg_store_result(2, r2);
    if (r3 >= 0) pcg_store_result(3, r3);
}

// ---- Program commands ----------------------------------------------------------------

// The entry a LIST, $UNI or $BREAK line operand names (error 5 when none).
int32_t listed_line(int token) {
    const int type = uTOK_type_at(token);
    if (type == TOK_DECIMAL) {
        // n.m: the m-th line without a number behind line n.
        char text[81];
        uTOK_text(token, text, 80);
        const char* point = std::strchr(text, '.');
        const int32_t number = static_cast<int32_t>(std::strtol(text, nullptr, 10));
        const int32_t count = point != nullptr ? static_cast<int32_t>(std::strtol(point + 1, nullptr, 10)) : 0;
        const int32_t index = uLSIMPLE_nth_statement(number, count);
        if (index < 0) UNITRAN_translation_error(ERR_5_LINE_NUMBER_RANGE);
        return index;
    }
    if (type == TOK_INTEGER && uCONFIG_settings().new_list) {
        int32_t index = uLSIMPLE_nth_line(uTOK_number(token));
        if (index < 0) index = uLSIMPLE_last_line();
        if (index < 0) UNITRAN_translation_error(ERR_5_LINE_NUMBER_RANGE);
        return index;
    }
    const int32_t number = uTOK_line_reference(token);
    int32_t index = uLSIMPLE_find_line(number);
    if (index < 0) index = uLSIMPLE_line_slot_for_number(number);
    if (index < 0) UNITRAN_translation_error(ERR_5_LINE_NUMBER_RANGE);
    return index;
}

// A line range in the index form: an absent first line is 0; an absent last
// line is the first; both absent, or the last the to-the-end mark (-2): -65535.
void line_range(int from, int to) {
    const int32_t first = from >= 0 ? listed_line(from) : LINE_REF_FIRST;
    int32_t last;
    if ((from < 0 && to < 0) || to == -2) last = LINE_REF_LAST;
    else if (to < 0) last = first;
    else last = listed_line(to);
    pcg_set_index_only(true);
    pcg_emit_line_ref(first);
    pcg_emit_line_ref(last);
    pcg_set_index_only(false);
}

void gen_list(int node) {
    const int file = arg(node, 3);
    if (file >= 0) {
        src(file, 1);
        op(OPC_LIST1);
    } else {
        op(OPC_LIST);
    }
    pcg_emit_byte(arg(node, 4) == 1 ? 1 : 0);
    line_range(arg(node, 1), arg(node, 2));
}

void gen_erase(int node) {
    const int t1 = arg(node, 1), t2 = arg(node, 2);
    const int32_t found1 = uLSIMPLE_find_line(uTOK_line_reference(t1));
    const int32_t found2 = uLSIMPLE_find_line(uTOK_line_reference(t2));
    if (found1 >= 0 && found2 >= 0 && pcg_in_sorted_part(found1) && pcg_in_sorted_part(found2)) {
        op(OPC_ERASE);
        pcg_set_forced_number(true);
        pcg_emit_line_operand(t1);
        pcg_emit_line_operand(t2);
        pcg_set_forced_number(false);
        return;
    }
    op(OPC_ERASEKELM);
    for (int t : {t1, t2}) {
        const int32_t index = pcg_line_entry_for_token(t);
        pcg_emit_long(pcg_in_sorted_part(index) ? -uLSIMPLE_line_number(index) : index);
    }
}

void with_optional_name(int node, int op_without, int op_with) {
    const int s = arg(node, 1);
    if (s < 0) {
        op(op_without);
        return;
    }
    src(s, 1);
    op(op_with);
}

// ---- Debugging commands --------------------------------------------------------------

void debug_op(int sub) {
    pcg_emit_op(OPC_DEBUG_GROUP);
    pcg_emit_byte(sub);
}

void debug_with_value(int sub, int value) {
    debug_op(sub);
    pcg_emit_byte(value & 0xFF);
}

void gen_break(int node) {
    const int token = arg(node, 1);
    debug_op(DBG_BREAK);
    pcg_set_index_only(true);
    if (uTOK_type_at(token) == TOK_INTEGER && uTOK_number(token) == 0) pcg_emit_line_ref(0);
    else pcg_emit_line_ref(listed_line(token));
    pcg_set_index_only(false);
}

}  // namespace

void pcgsys_reset() { ss = SysState{}; }

bool pcgsys_compile(int node) {
    const int k = kind(node);
    switch (k) {
    case NODE_STMA: gen_stma(node); return true;
    case NODE_STMA21_OUT: gen_stma21_outputs(node); return true;
    case NODE_STMB: gen_stmb(node); return true;
    case NODE_STMC: gen_stmc(node); return true;
    case NODE_STME: gen_stme(node); return true;

    case NODE_CHAIN: src(arg(node, 1), 1); op(OPC_CHAIN); return true;
    case NODE_SWAP: src(arg(node, 1), 1); op(OPC_SWAP); return true;
    case NODE_CHAIN_GOTO: src(arg(node, 1), 1); pcg_emit_jump(OPC_CHAIN1, arg(node, 2)); return true;
    case NODE_SWAP_GOTO:
        src(arg(node, 1), 1);
        op(OPC_SWAP1);
        pcg_emit_line_operand(arg(node, 2));
        return true;
    case NODE_CHAIN_CON: src(arg(node, 1), 1); op(OPC_CHAIN2); return true;
    case NODE_SWAP_CON: src(arg(node, 1), 1); op(OPC_SWAP2); return true;
    case NODE_CON: op(OPC_CON); return true;
    case NODE_NEW: op(OPC_NEW); return true;
    case NODE_RANDOMIZE: op(OPC_RANDOM); return true;
    case NODE_RUN: op(OPC_RUN); return true;
    case NODE_RUN_LINE: pcg_emit_jump(OPC_RUNL, arg(node, 1)); return true;
    case NODE_RUN_NAME: src(arg(node, 1), 1); op(OPC_RUNF); return true;
    case NODE_LOAD: src(arg(node, 1), 1); op(OPC_LDPRG); return true;
    case NODE_SAVE: with_optional_name(node, OPC_SAVE1, OPC_SAVE); return true;
    case NODE_SAVEV: with_optional_name(node, OPC_SAVEV1, OPC_SAVEV); return true;
    case NODE_REPLACE: with_optional_name(node, OPC_REPLACE, OPC_REPLACE1); return true;
    case NODE_REPLACEV: with_optional_name(node, OPC_REPLACEV, OPC_REPLACEV1); return true;
    case NODE_ENTER: src(arg(node, 1), 1); op(OPC_ENTER); return true;
    case NODE_LIST: gen_list(node); return true;
    case NODE_ERASE: gen_erase(node); return true;

    case NODE_D_VAR: debug_op(DBG_VAR); return true;
    case NODE_D_HEX:
        src(arg(node, 1), 1);
        debug_with_value(DBG_HEX, arg(node, 2));
        return true;
    case NODE_D_UNI:
        debug_op(DBG_UNI);
        line_range(arg(node, 1), arg(node, 2));
        return true;
    case NODE_D_FILES: debug_op(DBG_FILE); return true;
    case NODE_D_TRACE: debug_with_value(DBG_TRACE, arg(node, 1)); return true;
    case NODE_D_BREAK: gen_break(node); return true;
    case NODE_D_N: debug_with_value(DBG_STEP, arg(node, 1)); return true;
    case NODE_D_STACKS: debug_op(DBG_STACK); return true;
    case NODE_SIZE: debug_op(DBG_SIZE); return true;
    case NODE_D_W: debug_op(DBG_WHERE); return true;
    case NODE_D_P: debug_op(DBG_PD); return true;
    case NODE_D_DEBUG:
        pcg_optional_to_register(arg(node, 1), 1);
        debug_op(DBG_ON);
        return true;
    case NODE_D_D: debug_op(DBG_DUMP); return true;
    case NODE_D_I: debug_op(DBG_IK); return true;
    case NODE_D_E: debug_op(DBG_ERR); return true;
    case NODE_D_C: debug_op(DBG_COMMON); return true;
    case NODE_D_QUERY: debug_op(DBG_HELP); return true;
    case NODE_D_M: debug_with_value(DBG_MSG, arg(node, 1)); return true;
    case NODE_D_Q: debug_op(DBG_QID); return true;
    case NODE_D_G: debug_op(DBG_STATUS32); return true;
    case NODE_D_L: debug_op(DBG_NEWLIST); return true;
    default: return false;
    }
}
