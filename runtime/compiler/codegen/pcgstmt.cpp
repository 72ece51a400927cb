// pcgstmt: the statement dispatcher and the generators of assignments,
// control flow, DATA/READ/RESTORE, DIM, DEF and the source markers. Offers
// pcg_compile_line to the translator. Calls the emitter (pcg), the expression
// generator (uGEXP), the other statement generators (pcgchan, pcgsys), the
// CALL generator, the B32 package's generator (gen_hooks), the Sorvex mode
// (parse_hooks), the translator's number conversion (the session services) and
// the tokeniser.
#include "pcgstmt.h"

#include "gen_hooks.h"
#include "kelm_control.h"
#include "parse_hooks.h"
#include "pcg.h"
#include "pcgchan.h"
#include "pcgsys.h"
#include "session_services.h"
#include "syntaxtree.h"
#include "ucallnew_gen.h"
#include "uconfig.h"
#include "ugexp.h"
#include "ulsimple.h"
#include "unst.h"
#include "utok.h"

namespace {

int word(int i) { return pcg_word(i); }
int kind(int node) { return pcg_kind(node); }

void emit_fp_var(int sub_b, int index) {
    pcg_emit_op(OPC_FP_GROUP);
    pcg_emit_byte(sub_b + (index >= 256 ? 1 : 0));
    pcg_emit_byte(index);
}

bool string_var_token(int token) { return uTOK_type_at(token) == TOK_STRVAR; }

// The text of a token (raw, as written) for the source markers.
void emit_token_text(int token) {
    char text[TOKEN_TEXT_BUFFER];
    const int n = uTOK_text(token, text, TOKEN_TEXT_MAX);
    pcg_emit_text(text, n);
}

// ---- Assignment ------------------------------------------------------------------

bool is_string_target(int target) {
    const int k = kind(target);
    if (k == TOK_STRVAR) return true;
    if (k == NODE_SELEM1 || k == NODE_SELEM2 || k == NODE_ELEM1 || k == NODE_ELEM2)
        return string_var_token(word(target + 1));
    return false;
}

void string_piece(int node) {
    const int k = kind(node);
    switch (k) {
    case NODE_STRLINK:
        string_piece(word(node + 1));
        string_piece(word(node + 2));
        return;
    case TOK_STRING: {
        char text[TOKEN_TEXT_BUFFER];
        const int n = uTOK_string_literal(word(node + 1), text);
        pcg_emit_op(OPC_CATLIT);
        pcg_emit_text(text, n);
        return;
    }
    case TOK_STRVAR:
    case NODE_ELEM1:
    case NODE_ELEM2:
    case NODE_SELEM1:
    case NODE_SELEM2:
        if (!string_var_token(word(node + 1))) UNITRAN_translation_error(ERR_2_SYNTAX);
        uGEXP_string_selector(node, OPC_CAT0, OPC_CAT1, OPC_CAT2);
        return;
    case NODE_NUMSTR:
        uGEXP_compile_expression(word(node + 1));
        pcg_emit_op(OPC_SVAL);
        return;
    case NODE_STRFN:
        if (!uGEXP_string_piece(node)) UNITRAN_translation_error(ERR_2_SYNTAX);
        return;
    default: UNITRAN_translation_error(ERR_2_SYNTAX);
    }
}

void gen_assignment(int node) {
    const int k = kind(node);
    const int target = word(node + 1);
    const int value = word(node + 2);
    pcg_insert_init(target);
    if (is_string_target(target)) {
        uGEXP_string_selector(target, OPC_SLET0, OPC_SLET1, OPC_SLET2);
        string_piece(value);
        pcg_emit_op(OPC_SFIX);
        return;
    }
    const bool first = k == NODE_LET || k == NODE_MASSIGN_FIRST;
    if (kind(target) == TOK_NUMVAR) {
        const int index = pcg_var_index(word(target + 1));
        const bool decimal_target = uNST_scaled_mode() && uNST_is_undefined(index);
        const bool dbl = uGEXP_compile_numeric(value) != 0;
        if (dbl) {
            if (decimal_target) {
                emit_fp_var(FP_FSTORE, index);
                return;
            }
            pcg_emit_op(OPC_FP_GROUP);
            pcg_emit_byte(FP_FIX);
        } else if (decimal_target) {
            pcg_emit_op(OPC_FP_GROUP);
            pcg_emit_byte(uGEXP_is_val_function(value) ? FP_FPVAL : FP_AFLT);
            emit_fp_var(FP_FSTORE, index);
            return;
        } else if (k == NODE_MASSIGN_FIRST) {
            pcg_emit_op(OPC_MSAVE);
        } else if (!first) {
            pcg_emit_op(OPC_MRESTORE);
        }
        pcg_emit_var_op(OPC_STORE, OPC_STOREX, index);
        return;
    }
    if (first) {
        uGEXP_compile_expression(value);
        if (k == NODE_MASSIGN_FIRST) pcg_emit_op(OPC_MSAVE);
    } else {
        pcg_emit_op(OPC_MRESTORE);
    }
    pcg_store_numeric(target);
}

// ---- IF ------------------------------------------------------------------------------

void patch_skip(const PcgOpenIf& open) {
    const int distance = pcg_length() - open.after_skip;
    if (distance >= 256) UNITRAN_translation_error(ERR_2_SYNTAX);
    pcg_patch_byte(open.after_skip - 1, distance);
}

void gen_if(int node) {
    switch (kind(node)) {
    case NODE_IF:
        if (pcg_open_if_count() >= PCG_MAX_OPEN_IFS) UNITRAN_translation_error(ERR_2_SYNTAX);
        uGEXP_compile_expression(word(node + 1));
        pcg_emit_op(OPC_IF);
        pcg_reserve(1);
        pcg_push_if(pcg_length());
        pcg_set_one_line_if_opened();
        return;
    case NODE_ELSE: {
        if (pcg_open_if_count() == 0) UNITRAN_translation_error(ERR_2_SYNTAX);
        PcgOpenIf& open = pcg_open_if(pcg_open_if_count() - 1);
        if (open.else_seen) UNITRAN_translation_error(ERR_2_SYNTAX);
        pcg_emit_op(OPC_ELSE);
        patch_skip(open);
        open.else_seen = true;
        return;
    }
    case NODE_IF_END: {
        const PcgOpenIf open = pcg_pop_if();
        if (!open.else_seen) patch_skip(open);
        return;
    }
    case NODE_BLOCK_IF:
        if (pcg_one_line_if_opened() && !parse_hooks().svx_mode() != 0) UNITRAN_translation_error(ERR_2_SYNTAX);
        pcg_emit_op(OPC_BISTART);
        uGEXP_compile_expression(word(node + 1));
        pcg_emit_op(OPC_B_IF);
        return;
    case NODE_BLOCK_ELSE: pcg_emit_op(OPC_B_ELSE); return;
    case NODE_END_IF: pcg_emit_op(OPC_B_ENDIF); return;
    default: UNITRAN_translation_error(ERR_12_MISPLACED_STATEMENT);
    }
}

// ---- Jumps ---------------------------------------------------------------------------

void gen_on_goto(int node, bool gosub) {
    const int first = word(node + 2);
    const int count = word(node + 3);
    if (count < 1 || count > 255) UNITRAN_translation_error(ERR_2_SYNTAX);
    uGEXP_compile_expression(word(node + 1));
    bool all_sorted = true;
    for (int i = 0; i < count; ++i) {
        const int32_t index = uLSIMPLE_find_line(uTOK_line_reference(word(first + i)));
        if (index < 0 || !pcg_in_sorted_part(index)) all_sorted = false;
    }
    if (all_sorted) {
        pcg_emit_op(gosub ? OPC_ONGOSUB : OPC_ONGOTO);
        pcg_emit_byte(count);
        for (int i = 0; i < count; ++i) pcg_emit_line_operand(word(first + i));
        return;
    }
    pcg_emit_op(gosub ? OPC_ONGOSUBKELM : OPC_ONGOTOKELM);
    pcg_emit_byte(count);
    for (int i = 0; i < count; ++i) {
        const int32_t index = pcg_line_entry_for_token(word(first + i));
        pcg_emit_long(pcg_in_sorted_part(index) ? -uLSIMPLE_line_number(index) : index);
    }
}

// ---- FOR, NEXT, DEF ----------------------------------------------------------------

int scalar_index(int node) {
    if (node < 0 || kind(node) != TOK_NUMVAR) UNITRAN_translation_error(ERR_2_SYNTAX);
    return pcg_var_index(word(node + 1));
}

void gen_for(int node, bool with_step) {
    const int var = word(node + 1);
    const int index = scalar_index(var);
    pcg_emit_init(var);
    if (with_step) uGEXP_compile_expression(word(node + 4));
    else pcg_emit_op(OPC_L1);
    pcg_emit_op(OPC_NARG3);
    uGEXP_compile_expression(word(node + 3));
    pcg_emit_op(OPC_NARG2);
    uGEXP_compile_expression(word(node + 2));
    pcg_emit_var_op(OPC_FOR, OPC_FORX, index);
}

void gen_def(int node) {
    // FN enters a definition at a fixed offset behind the line's LBEG, so DEF
    // must be the first operation of its line.
    if (pcg_length() != 1) UNITRAN_translation_error(ERR_2_SYNTAX);
    const int letter = word(node + 1);
    if (letter < 0 || letter > 25) UNITRAN_translation_error(ERR_2_SYNTAX);
    pcg_emit_op(OPC_DEF);
    pcg_emit_byte(letter);
    pcg_emit_u16(pcg_var_index(word(node + 3)));
    uGEXP_compile_expression(word(node + 2));
    pcg_emit_op(OPC_FRTN);
}

// ---- DATA -----------------------------------------------------------------------------

void gen_data_number(int opcode, int token) {
    char text[81];
    uTOK_text(token, text, 80);
    uint8_t bytes[8];
    session_services().number_to_bytes(text, bytes);
    int first = 0;
    while (first < 8 && bytes[first] == 0) ++first;
    pcg_emit_op(opcode);
    pcg_emit_byte(8 - first);
    for (int i = first; i < 8; ++i) pcg_emit_byte(bytes[i]);
}

// ---- DIM -------------------------------------------------------------------------------

void gen_dim(int node) {
    const int k = kind(node);
    if (k == NODE_DIM_STR) {
        const int var = word(node + 1);
        const int count = word(node + 3);
        if (count >= 0) {
            uGEXP_compile_expression(count);
            uGEXP_push_subscript();
        }
        uGEXP_compile_expression(word(node + 2));
        pcg_emit_var_op(OPC_SDIM, OPC_SDIMX, pcg_var_index(word(var + 1)));
        uGEXP_subscript_consumed();
        return;
    }
    const int var = word(node + 1);
    const int index = pcg_var_index(word(var + 1));
    if (k == NODE_DIM1) {
        uGEXP_compile_expression(word(node + 2));
        pcg_emit_init(var);
        pcg_emit_var_op(OPC_A1DIM, OPC_A1DIMX, index);
        return;
    }
    if (k == NODE_DIM2) {
        uGEXP_compile_expression(word(node + 3));
        uGEXP_save_boolean();
        uGEXP_compile_expression(word(node + 2));
        uGEXP_restore_boolean();
        pcg_emit_init(var);
        pcg_emit_var_op(OPC_A2DIM, OPC_A2DIMX, index);
        return;
    }
    // Three or four bounds: bound k into register k, the last bound first.
    const int count = word(node + 2);
    if (count < 3 || count > 4) UNITRAN_translation_error(ERR_29_BAD_EXPRESSION);
    for (int b = count; b >= 1; --b) {
        uGEXP_compile_expression(word(node + 2 + b));
        if (b >= 2) pcg_emit_op(OPC_NARG2 + b - 2);
    }
    pcg_emit_op(OPC_ASUB);
    pcg_emit_byte(100 + count);
    pcg_emit_u16(index);
}

// ---- Source markers ---------------------------------------------------------------------

void gen_source_marker(int node) {
    const int k = kind(node);
    pcg_emit_op(k == NODE_RFORM ? OPC_RFORM : OPC_SRC_GROUP);
    switch (k) {
    case NODE_POSITION_MARK: {
        const int type = word(node + 1);
        if (type < 0 || type > 6) UNITRAN_translation_error(ERR_2_SYNTAX);
        pcg_emit_byte(type);
        if (type == POS_COMMENT || type == POS_DEBUG) emit_token_text(word(node + 2));
        if (type == POS_BACKSLASH) pcg_set_mark(0);
        return;
    }
    case NODE_REM: pcg_emit_byte(SRC_REM); break;
    case NODE_RAW_TEXT: pcg_emit_byte(SRC_DGOP); break;
    case NODE_UNPARSED: pcg_emit_byte(SRC_QMARK); break;
    default: break;   // RFORM: the text follows the opcode
    }
    emit_token_text(word(node + 1));
}

}  // namespace

// ---- Interfaces ------------------------------------------------------------------------

void pcg_store_numeric(int target) {
    const int k = kind(target);
    if (k == TOK_NUMVAR) {
        pcg_emit_var_op(OPC_STORE, OPC_STOREX, pcg_var_index(word(target + 1)));
        return;
    }
    if (!uGEXP_is_numeric_target(target)) UNITRAN_translation_error(ERR_2_SYNTAX);
    const int index = pcg_var_index(word(target + 1));
    pcg_emit_op(OPC_ASAVE);
    if (k == NODE_ELEM1 || k == NODE_SELEM1) {
        uGEXP_compile_expression(word(target + 2));
        pcg_emit_var_op(OPC_A1B, OPC_A1BX, index);
    } else if (k == NODE_ELEM2 || k == NODE_SELEM2) {
        uGEXP_compile_expression(word(target + 3));
        uGEXP_save_boolean();
        uGEXP_compile_expression(word(target + 2));
        uGEXP_restore_boolean();
        pcg_emit_var_op(OPC_A2B, OPC_A2BX, index);
    } else {
        uGEXP_array_element(target, 100);
    }
}

void pcg_compile_statement(int n) {
    uGEXP_reset_statement();
    const int node = uSYNTREE_statement_start(n);
    const int k = kind(node);
    switch (k) {
    case NODE_LET:
    case NODE_MASSIGN_FIRST:
    case NODE_MASSIGN_LAST:
    case NODE_MASSIGN_MID: gen_assignment(node); return;
    case NODE_IF:
    case NODE_ELSE:
    case NODE_IF_END:
    case NODE_BLOCK_IF:
    case NODE_BLOCK_ELSE:
    case NODE_END_IF: gen_if(node); return;
    case NODE_GOTO: pcg_emit_jump(OPC_GOTO, word(node + 1)); return;
    case NODE_GOSUB: pcg_emit_jump(OPC_GOSUB, word(node + 1)); return;
    case NODE_RETURN: pcg_emit_op(OPC_RETURN); return;
    case NODE_ON_GOTO: gen_on_goto(node, false); return;
    case NODE_ON_GOSUB: gen_on_goto(node, true); return;
    case NODE_FOR_STEP: gen_for(node, true); return;
    case NODE_FOR: gen_for(node, false); return;
    case NODE_NEXT: {
        const int token = word(node + 1);
        if (token < 0 || uTOK_type_at(token) != TOK_NUMVAR) UNITRAN_translation_error(ERR_2_SYNTAX);
        pcg_emit_var_op(OPC_NEXT, OPC_NEXTX, pcg_var_index(token));
        return;
    }
    case NODE_DEF: gen_def(node); return;
    case NODE_END: pcg_emit_op(OPC_END); return;
    case NODE_STOP: pcg_emit_op(OPC_STOP); return;
    case NODE_BYE: pcg_emit_op(OPC_BYE); return;
    case NODE_ON_ERR: pcg_emit_op(OPC_ERR); return;
    case NODE_ON_IKEY: pcg_emit_op(OPC_IKEY); return;
    case NODE_ERR_INT: pcg_emit_op(OPC_ERRINT); return;
    case NODE_IKEY_INT: pcg_emit_op(OPC_IKEYINT); return;
    case NODE_ON_END: pcg_emit_op(OPC_ONRET); return;
    case NODE_DATA: gen_data_number(OPC_DATA, word(node + 1)); return;
    case NODE_DATA_NEG: gen_data_number(OPC_DATAM, word(node + 1)); return;
    case NODE_DATA_STR: {
        char text[TOKEN_TEXT_BUFFER];
        const int len = uTOK_string_literal(word(node + 1), text);
        pcg_emit_op(OPC_DATAS);
        pcg_emit_text(text, len);
        return;
    }
    case NODE_READ: {
        const int var = word(node + 1);
        pcg_emit_init(var);
        pcg_emit_op(OPC_READ);
        pcg_store_numeric(var);
        return;
    }
    case NODE_READ_STR:
        uGEXP_compile_string(word(node + 1), 1);
        pcg_emit_op(OPC_READS);
        return;
    case NODE_RESTORE: pcg_emit_op(OPC_RESTORE); return;
    case NODE_RESTORE_L:
        pcg_emit_op(OPC_RESTORE1);
        pcg_emit_line_operand(word(node + 1));
        return;
    case NODE_DIM_STR:
    case NODE_DIM1:
    case NODE_DIM2:
    case NODE_DIM34: gen_dim(node); return;
    case NODE_ELEM34: uGEXP_array_element(node, 101); return;
    case NODE_REM:
    case NODE_RAW_TEXT:
    case NODE_UNPARSED:
    case NODE_RFORM:
    case NODE_POSITION_MARK: gen_source_marker(node); return;
    case NODE_CALL:
        uCALLnew_gen_call(node);
        return;
    default: break;
    }
    if (pcgchan_compile(node)) return;
    if (pcgsys_compile(node)) return;
    const bool b32_kind = (k == 204 || k == 206 || (k >= 208 && k <= 214) || k == 219 ||
                           (k >= 221 && k <= 225) || k == 227 || k == 232 || k == 233 || k == 235 ||
                           k == 242 || k == 248);
    if (b32_kind && gen_hooks().b32_gen_statement != nullptr) {
        gen_hooks().b32_gen_statement(node);
        return;
    }
    UNITRAN_translation_error(ERR_12_MISPLACED_STATEMENT);
}

void pcg_compile_line() {
    pcg_reset();
    pcgsys_reset();
    pcg_emit_op(OPC_LBEG);
    const int count = uSYNTREE_statement_count();
    for (int n = 0; n < count; ++n) pcg_compile_statement(n);
    // One-line IFs still open at the end of the line end here.
    while (pcg_open_if_count() > 0) {
        const PcgOpenIf open = pcg_pop_if();
        if (!open.else_seen) patch_skip(open);
    }
    pcg_emit_op(OPC_LEND);
}
