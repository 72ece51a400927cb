// pcgchan: code of the channel, record, keyed-file, lock, INPUT, PRINT,
// PACK/UNPACK, string, quad and environment statements. Each row: output
// variables checked, operands into the registers in the handler's order, the
// opcode, the results stored. Calls pcg, uGEXP, pcgstmt and the tokeniser.
#include "pcgchan.h"

#include "kelm_control.h"
#include "numeric.h"
#include "pcg.h"
#include "pcgstmt.h"
#include "syntaxtree.h"
#include "u64inc.h"
#include "ugexp.h"
#include "utok.h"

namespace {

int word(int i) { return pcg_word(i); }
int kind(int node) { return pcg_kind(node); }
int arg(int node, int k) { return word(node + k); }

// The register notation of the generators.
void to_a(int x) { pcg_numeric_to_register(x, 1); }
void to_n(int x, int k) { pcg_numeric_to_register(x, k); }
void opt_n(int x, int k) { pcg_optional_to_register(x, k); }
void src(int x, int k) { pcg_string_to_register(x, k, 0); }
void out(int x, int k) { pcg_string_to_register(x, k, 1); }
void chk(int v) { uGEXP_check_variable(v); }
void store(int v) { pcg_store_numeric(v); }
void op(int code) { pcg_emit_op(code); }

// Width opcode of a numeric item by its variable's kind code.
int width_op(int kind_code, int op2, int op4, int op6, int op8) {
    switch (kind_code) {
    case KIND_PERCENT: return op2;
    case KIND_HASH: return op6;
    case KIND_BAR: return op8;
    default: return op4;
    }
}

bool is_numeric_variable_or_element(int node) { return node >= 0 && uGEXP_is_numeric_target(node); }

// ---- Channels and records ---------------------------------------------------------

void gen_open(int node) {
    const int v = arg(node, 1);
    if (v >= 0) {
        chk(v);
        op(OPC_SRC_GROUP);
        pcg_emit_byte(SRC_FLAG2);
    }
    opt_n(arg(node, 3), 3);
    to_n(arg(node, 2), 2);
    src(arg(node, 4), 1);
    if (v >= 0) {
        op(OPC_OPENE);
        store(v);
    } else {
        op(OPC_OPEN);
    }
}

void gen_block_numeric(int node, bool write) {
    const int file = arg(node, 1);
    const int v = arg(node, 3);
    const int index = pcg_var_index(word(v + 1));
    if (file < 0) {
        pcg_emit_var_op(write ? OPC_BWRITEA : OPC_BREADA, write ? OPC_BWRITEAX : OPC_BREADAX, index);
        return;
    }
    opt_n(arg(node, 2), 2);
    to_a(file);
    pcg_emit_var_op(write ? OPC_BWRITEAF : OPC_BREADAF, write ? OPC_BWRITEAXF : OPC_BREADAXF, index);
}

void gen_block_string(int node, bool write) {
    const int file = arg(node, 1);
    const int s = arg(node, 3);
    if (file < 0) {
        if (write) src(s, 1);
        else out(s, 1);
        op(write ? OPC_BWRITS : OPC_BREADS);
        return;
    }
    opt_n(arg(node, 2), 2);
    out(s, 2);
    to_a(file);
    op(write ? OPC_BWRITESF : OPC_BREADSF);
}

void gen_keyed(int node, int opcode, bool numeric_key) {
    if (numeric_key) to_n(arg(node, 1), 2);
    else src(arg(node, 1), 3);
    out(arg(node, 2), 2);
    src(arg(node, 3), 1);
    const int v = arg(node, 4);
    uGEXP_compile_expression(v);
    op(opcode);
    store(v);
}

void gen_lopen(int node) {
    const int v = arg(node, 1);
    if (v >= 0) chk(v);
    out(arg(node, 3), 2);
    opt_n(arg(node, 4), 3);
    to_n(arg(node, 2), 2);
    src(arg(node, 5), 1);
    if (v >= 0) {
        op(OPC_LOPE);
        store(v);
    } else {
        op(OPC_LOPEN);
    }
}

void gen_lopen_number(int node) {
    const int v = arg(node, 1);
    if (v >= 0) chk(v);
    src(arg(node, 5), 2);
    opt_n(arg(node, 4), 3);
    to_n(arg(node, 3), 2);
    to_a(arg(node, 2));
    if (v >= 0) {
        op(OPC_LOP1E);
        store(v);
    } else {
        op(OPC_LOPEN1);
    }
}

// ---- PRINT and PACK ------------------------------------------------------------------

void gen_print_number(int node) {
    const int n = arg(node, 1);
    if (!uGEXP_compile_numeric(n)) {
        op(OPC_PEXP);
        return;
    }
    op(OPC_FP_GROUP);
    pcg_emit_byte(FP_FPEXP);
    pcg_emit_byte(uGEXP_is_decimal_variable_node(n) ? uGEXP_decimal_places(n) & 0xFF : 0);
}

// The format of PACK and UNPACK: the line of an RFORM statement, or a string.
void gen_pack_format(int format) {
    const int k = kind(format);
    if (k == TOK_INTEGER || k == TOK_LABEL) {
        pcg_emit_jump(OPC_RFSLIT, word(format + 1));
        return;
    }
    src(format, 2);
}

// A numeric array element as a PACK or UNPACK item.
void gen_pack_element(int n, int op_b, int op_hl, int asub_code) {
    const int k = kind(n);
    if (k == NODE_ELEM34) {
        uGEXP_array_element(n, asub_code);
        return;
    }
    const int index = pcg_var_index(word(n + 1));
    if (k == NODE_ELEM1) {
        op(OPC_L0S1);
        uGEXP_save_boolean();
        uGEXP_compile_expression(word(n + 2));
        uGEXP_restore_boolean();
    } else {
        uGEXP_compile_expression(word(n + 3));
        uGEXP_save_boolean();
        uGEXP_compile_expression(word(n + 2));
        uGEXP_restore_boolean();
    }
    pcg_emit_var_op(op_b, op_hl, index);
}

void gen_pack_number(int node) {
    const int n = arg(node, 1);
    const int k = kind(n);
    if ((k == NODE_ELEM1 || k == NODE_ELEM2 || k == NODE_ELEM34) && uGEXP_is_numeric_target(n)) {
        chk(n);
        gen_pack_element(n, OPC_PKAR, OPC_PKARX, 91);
        return;
    }
    if (k == TOK_NUMVAR) {
        chk(n);
        pcg_emit_var_op(OPC_PKVAR, OPC_PKVARX, pcg_var_index(word(n + 1)));
        return;
    }
    to_a(n);
    op(OPC_PKEXP);
}

void gen_unpack_number(int node) {
    const int v = arg(node, 1);
    pcg_insert_init(v);
    const int k = kind(v);
    if (k == TOK_NUMVAR) {
        pcg_emit_var_op(OPC_UNPKVAR, OPC_UNPKVARX, pcg_var_index(word(v + 1)));
        return;
    }
    if (!uGEXP_is_numeric_target(v)) UNITRAN_translation_error(ERR_2_SYNTAX);
    gen_pack_element(v, OPC_UNPKAR, OPC_UNPKARX, 92);
}

// ---- Strings, quads, environment --------------------------------------------------------

void gen_value(int node) {
    const int v = arg(node, 1), w = arg(node, 3), x = arg(node, 4);
    chk(v);
    if (w >= 0) chk(w);
    if (x >= 0) chk(x);
    src(arg(node, 2), 1);
    op(OPC_VALUE);
    store(v);
    if (w >= 0) pcg_store_result(2, w);
    if (x >= 0) pcg_store_result(3, x);
}

void gen_qdiv(int node) {
    const int v = arg(node, 1), w = arg(node, 4), x = arg(node, 5);
    chk(v);
    if (w >= 0) chk(w);
    if (x >= 0) chk(x);
    src(arg(node, 2), 2);
    to_a(arg(node, 3));
    op(x >= 0 ? OPC_QDIV : OPC_QDIV1);
    store(v);
    if (w >= 0) pcg_store_result(2, w);
    if (x >= 0) pcg_store_result(3, x);
}

}  // namespace

bool pcgchan_compile(int node) {
    const int k = kind(node);
    switch (k) {
    // Channels, files and records.
    case NODE_OPEN: gen_open(node); return true;
    case NODE_CLOSE: op(OPC_CLOSE); return true;
    case NODE_CLOSE_FILE: to_a(arg(node, 1)); op(OPC_CLOSE1); return true;
    case NODE_POSITION: opt_n(arg(node, 2), 2); to_a(arg(node, 1)); op(OPC_POSF); return true;
    case NODE_READ_FILE: to_a(arg(node, 1)); op(OPC_RFILE); return true;
    case NODE_READ_FILE_NUM: {
        const int v = arg(node, 1);
        pcg_emit_init(v);
        op(width_op(uTOK_kind_at(word(v + 1)), OPC_RVAR2, OPC_RVAR4, OPC_RVAR6, OPC_RVAR8));
        store(v);
        return true;
    }
    case NODE_READ_FILE_STR: out(arg(node, 1), 1); op(OPC_RSTR); return true;
    case NODE_WRITE: {
        const int ch = arg(node, 1);
        if (ch >= 0) {
            to_a(ch);
        } else {
            op(OPC_LNI);
            pcg_emit_byte(16);   // the terminal channel
        }
        op(OPC_WFILE);
        return true;
    }
    case NODE_WRITE_NUM: {
        const int n = arg(node, 1);
        to_a(n);
        if (is_numeric_variable_or_element(n))
            op(width_op(uTOK_kind_at(word(n + 1)), OPC_WVAR2, OPC_WVAR4, OPC_WVAR6, OPC_WVAR8));
        else
            op(u64inC_precision().precision == 6 ? OPC_WVAR6 : OPC_WVAR4);
        return true;
    }
    case NODE_WRITE_STR:
        if (pcg_string_function(OPC_WSFN, arg(node, 1))) return true;
        out(arg(node, 1), 1);
        op(OPC_WSTR);
        return true;
    case NODE_BLOCK_READ: gen_block_numeric(node, false); return true;
    case NODE_BLOCK_WRITE: gen_block_numeric(node, true); return true;
    case NODE_BLOCK_READ_STR: gen_block_string(node, false); return true;
    case NODE_BLOCK_WRITE_STR: gen_block_string(node, true); return true;
    case NODE_GETREC: {
        const int v = arg(node, 2);
        chk(v);
        to_a(arg(node, 1));
        op(OPC_GETREC);
        store(v);
        return true;
    }
    case NODE_DELREC: to_n(arg(node, 2), 2); to_a(arg(node, 1)); op(OPC_DELREC); return true;
    case NODE_KADD: gen_keyed(node, OPC_KADD, false); return true;
    case NODE_KDEL: gen_keyed(node, OPC_KDEL, false); return true;
    case NODE_KFIND: gen_keyed(node, OPC_KFIND, false); return true;
    case NODE_KNEXT: gen_keyed(node, OPC_KNEXT, false); return true;
    case NODE_KPREV: gen_keyed(node, OPC_KPREV, false); return true;
    case NODE_KADD_N: gen_keyed(node, OPC_KADDL, true); return true;
    case NODE_KDEL_N: gen_keyed(node, OPC_KDELL, true); return true;
    case NODE_KFIND_N: gen_keyed(node, OPC_KFINDL, true); return true;
    case NODE_KNEXT_N: gen_keyed(node, OPC_KNEXTL, true); return true;
    case NODE_KPREV_N: gen_keyed(node, OPC_KPREVL, true); return true;
    case NODE_LOCK_STR:
        src(arg(node, 2), 2);
        to_n(arg(node, 3), 2);
        to_n(arg(node, 4), 3);
        to_a(arg(node, 1));
        op(OPC_LOCK);
        return true;
    case NODE_LOCK_STR4: {
        const int u = arg(node, 5);
        src(arg(node, 2), 2);
        to_n(arg(node, 3), 2);
        to_n(arg(node, 4), 3);
        to_n(u, 4);
        to_a(arg(node, 1));
        op(OPC_LOCKT);
        if (is_numeric_variable_or_element(u)) store(u);
        return true;
    }
    case NODE_LOCK_NUM:
        to_n(arg(node, 2), 2);
        to_n(arg(node, 3), 3);
        to_a(arg(node, 1));
        op(OPC_LOCKL);
        return true;
    case NODE_LOCK_NUM4: {
        const int r = arg(node, 4);
        to_n(arg(node, 2), 2);
        to_n(arg(node, 3), 3);
        to_n(r, 4);
        to_a(arg(node, 1));
        op(OPC_LOCKLT);
        if (is_numeric_variable_or_element(r)) store(r);
        return true;
    }
    case NODE_UNLOCK_N: to_a(arg(node, 1)); op(OPC_UNLOCK); return true;
    case NODE_UNLOCK: op(OPC_UNLKALL); return true;
    case NODE_DELAY: to_a(arg(node, 1)); op(OPC_DELAY); return true;
    case NODE_DELETE: src(arg(node, 1), 1); op(OPC_DELETE); return true;
    case NODE_DELETE_NV: {
        const int v = arg(node, 2);
        chk(v);
        src(arg(node, 1), 1);
        op(OPC_DELETE1);
        store(v);
        return true;
    }
    case NODE_RENAME: src(arg(node, 2), 2); src(arg(node, 1), 1); op(OPC_RENAME); return true;
    case NODE_RENAME_NV: {
        const int v = arg(node, 3);
        chk(v);
        src(arg(node, 2), 2);
        src(arg(node, 1), 1);
        op(OPC_RENAME1);
        store(v);
        return true;
    }
    case NODE_DIR: op(OPC_DIR); return true;
    case NODE_DIR_S: out(arg(node, 1), 1); op(OPC_DIR1); return true;
    case NODE_LOPEN: gen_lopen(node); return true;
    case NODE_LOPEN_NAME:
        opt_n(arg(node, 4), 3);
        opt_n(arg(node, 3), 2);
        to_a(arg(node, 2));
        src(arg(node, 1), 2);
        op(OPC_LOPRE);
        return true;
    case NODE_LOPEN_NUM: gen_lopen_number(node); return true;
    case NODE_LREAD:
    case NODE_LWRITE:
        if (k == NODE_LREAD) out(arg(node, 3), 2);
        else src(arg(node, 3), 2);
        to_n(arg(node, 2), 2);
        to_a(arg(node, 1));
        op(k == NODE_LREAD ? OPC_LREAD : OPC_LWRITE);
        return true;
    case NODE_D_FLUSHPRT: {
        const int v = arg(node, 2);
        chk(v);
        to_a(arg(node, 1));
        op(OPC_FLUSH);
        store(v);
        return true;
    }

    // INPUT.
    case NODE_INPUT: op(OPC_INTTY); return true;
    case NODE_INPUT_CH: to_a(arg(node, 1)); op(OPC_INPUT); return true;
    case NODE_TINPUT: to_a(arg(node, 1)); op(OPC_TINPUT); op(OPC_INTTY); return true;
    case NODE_TINPUT_CH:
        to_a(arg(node, 1));
        op(OPC_TINPUT);
        to_a(arg(node, 2));
        op(OPC_INPUT);
        return true;
    case NODE_TINPUT_END: op(OPC_TIEND); return true;
    case NODE_IN_NOPROMPT: op(OPC_PROMPT); return true;
    case NODE_IN_NUM:
    case NODE_IN_USING_NUM: {
        const int v = arg(node, 1);
        op(k == NODE_IN_NUM ? OPC_IVAR : OPC_IVARU);
        store(v);
        pcg_emit_init(v);
        return true;
    }
    case NODE_IN_STR: out(arg(node, 1), 1); op(OPC_ISTR); return true;
    case NODE_IN_MASK: out(arg(node, 1), 1); op(OPC_ISUSE); return true;
    case NODE_IN_MASK2: out(arg(node, 1), 1); op(OPC_ISUSE1); return true;

    // PRINT.
    case NODE_PRINT: op(OPC_OUTTTY); return true;
    case NODE_PRINT_CH: to_a(arg(node, 1)); op(OPC_PRINT); return true;
    case NODE_PR_SEMI: op(OPC_PSEMICO); return true;
    case NODE_PR_COMMA: op(OPC_PCOMMA); return true;
    case NODE_PR_STRING:
        if (pcg_string_function(OPC_PUSING_GROUP, arg(node, 1))) return true;
        if (pcg_print_piece(arg(node, 1))) return true;
        src(arg(node, 1), 1);
        op(OPC_PSTR);
        return true;
    case NODE_PR_NUM: gen_print_number(node); return true;
    case NODE_PR_TAB: to_a(arg(node, 1)); op(OPC_PTAB); return true;
    case NODE_PR_AT1: to_a(arg(node, 1)); op(OPC_PAT1); return true;
    case NODE_PR_AT2: to_n(arg(node, 2), 2); to_a(arg(node, 1)); op(OPC_PAT2); return true;
    case NODE_PR_USING: src(arg(node, 1), 1); op(OPC_PUSE); return true;
    case NODE_PR_END: op(OPC_PEND); return true;

    // PACK and UNPACK.
    case NODE_PACK:
        gen_pack_format(arg(node, 1));
        out(arg(node, 2), 1);
        op(OPC_PACK);
        return true;
    case NODE_UNPACK:
        gen_pack_format(arg(node, 1));
        src(arg(node, 2), 1);
        op(OPC_UNPACK);
        return true;
    case NODE_PACK_STR: src(arg(node, 1), 1); op(OPC_PKSTR); return true;
    case NODE_PACK_NUM: gen_pack_number(node); return true;
    case NODE_UNPACK_STR: out(arg(node, 1), 1); op(OPC_UNPKSTR); return true;
    case NODE_UNPACK_NUM: gen_unpack_number(node); return true;

    // String statements.
    case NODE_SCANUNTIL:
    case NODE_SCANWHILE: {
        const int v = arg(node, 1);
        chk(v);
        src(arg(node, 2), 2);
        src(arg(node, 3), 3);
        pcg_optional_to_register(arg(node, 4), 1, 1);
        op(k == NODE_SCANUNTIL ? OPC_SCANU : OPC_SCANW);
        store(v);
        return true;
    }
    case NODE_STRPOS: {
        const int v = arg(node, 1);
        chk(v);
        src(arg(node, 2), 2);
        src(arg(node, 3), 3);
        pcg_optional_to_register(arg(node, 5), 2, 1);
        pcg_optional_to_register(arg(node, 4), 1, 1);
        op(OPC_STRPOS);
        store(v);
        return true;
    }
    case NODE_VALUE: gen_value(node); return true;
    case NODE_EXTRACT: {
        const int v = arg(node, 4);
        out(arg(node, 1), 2);
        src(arg(node, 2), 3);
        src(arg(node, 3), 4);
        uGEXP_compile_expression(v);
        op(OPC_EXTRACT);
        store(v);
        return true;
    }

    // Quad arithmetic.
    case NODE_QLOAD: out(arg(node, 1), 2); to_a(arg(node, 2)); op(OPC_QLOAD); return true;
    case NODE_QSTORE: {
        const int v = arg(node, 1);
        chk(v);
        src(arg(node, 2), 1);
        op(OPC_QSTORE);
        store(v);
        return true;
    }
    case NODE_QADD:
    case NODE_QSUB:
        src(arg(node, 3), 3);
        src(arg(node, 2), 2);
        out(arg(node, 1), 1);
        op(k == NODE_QADD ? OPC_QADD : OPC_QSUB);
        return true;
    case NODE_QMUL:
        out(arg(node, 1), 2);
        to_n(arg(node, 2), 2);
        to_a(arg(node, 3));
        op(OPC_QMUL);
        return true;
    case NODE_QDIV: gen_qdiv(node); return true;

    // Environment and the $ statements.
    case NODE_D_GETENV: out(arg(node, 2), 2); src(arg(node, 1), 1); op(OPC_GETENV); return true;
    case NODE_D_PUTENV: {
        const int v = arg(node, 3);
        src(arg(node, 2), 2);
        src(arg(node, 1), 1);
        op(OPC_PUTENV);
        if (v >= 0) store(v);
        return true;
    }
    case NODE_D_EXECUTE: {
        const int v = arg(node, 2);
        chk(v);
        src(arg(node, 1), 1);
        op(OPC_EXECUTE);
        store(v);
        return true;
    }
    case NODE_D_EXECUTE3: {
        const int v = arg(node, 3);
        chk(v);
        out(arg(node, 2), 2);
        src(arg(node, 1), 1);
        op(OPC_EXECPIPE);
        store(v);
        return true;
    }
    case NODE_D_HOT: src(arg(node, 2), 2); to_a(arg(node, 1)); op(OPC_HOT); return true;
    case NODE_D_ENTER: {
        const int v = arg(node, 2);
        chk(v);
        src(arg(node, 1), 1);
        op(OPC_DENTER);
        store(v);
        return true;
    }
    case NODE_D_SORT:
        src(arg(node, 1), 1);
        op(OPC_RECORD_GROUP);
        pcg_emit_byte(DM_SORT);
        return true;
    case NODE_D_NUMERIC: {
        const int token = arg(node, 1);
        if (uTOK_type_at(token) != TOK_NUMVAR) UNITRAN_translation_error(ERR_2_SYNTAX);
        const int index = pcg_var_index(token);
        if (pcg_init_checks()) pcg_emit_var_op(OPC_INIT, OPC_INITX, index);
        op(OPC_FP_GROUP);
        pcg_emit_byte(index < 256 ? FP_FDEC : FP_FDECX);
        pcg_emit_byte(index);
        pcg_emit_byte(arg(node, 2) & 0xFF);
        return true;
    }
    default: return false;
    }
}
