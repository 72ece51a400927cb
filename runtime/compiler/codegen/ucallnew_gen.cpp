// uCALLnew, code generation of CALL statements: C_INIT, the function code (the
// statement form), each argument by its kind, then the package's own opcode
// and function byte, the package name with C_PROC, or ($CALL) the name with
// C_DO and the store of the status. With BBINIT checking on, each numeric
// variable argument is checked first (not past the first numeric argument of
// SHLIB's ENTRY). Calls pcg, uGEXP, the tokeniser and the registry hooks.
#include "ucallnew_gen.h"

#include <cstring>
#include <string>

#include "call_registry.h"
#include "kelm_control.h"
#include "opcodes.h"
#include "pcg.h"
#include "pcgstmt.h"
#include "syntaxtree.h"
#include "ugexp.h"
#include "utok.h"

namespace {

constexpr int kShlibEntryFunction = 1;

int word(int i) { return pcg_word(i); }
int kind(int node) { return pcg_kind(node); }

void call_op(int sub) {
    pcg_emit_op(OPC_CALL_GROUP);
    pcg_emit_byte(sub);
}

void call_op_variable(int sub, int index) {
    call_op(sub);
    pcg_emit_u16(index);
}

bool string_var_token(int token) { return uTOK_type_at(token) == TOK_STRVAR; }

bool is_string_argument(int node) {
    const int k = kind(node);
    if (k == TOK_STRING || k == TOK_STRVAR) return true;
    return (k == NODE_ELEM1 || k == NODE_ELEM2) && string_var_token(word(node + 1));
}

// One argument; `check` says whether a numeric variable is checked first.
void gen_argument(int node, bool check) {
    switch (kind(node)) {
    case TOK_LABEL: {
        const int32_t entry = pcg_line_entry_for_token(word(node + 1));
        pcg_emit_op(OPC_LNIV);
        pcg_emit_byte(4);
        pcg_emit_long(entry);
        call_op(C_LABEL);
        return;
    }
    case TOK_SPLIT_ON:
    case TOK_SPLIT_OFF:
        pcg_emit_op(kind(node) == TOK_SPLIT_ON ? OPC_L1 : OPC_L0);
        call_op(C_NE);
        return;
    default: break;
    }
    if (is_string_argument(node)) {
        uCALLnew_gen_value_arg(node);
        return;
    }
    if (check && uGEXP_is_numeric_target(node) && kind(node) != NODE_ELEM34) uGEXP_check_variable(node);
    uCALLnew_gen_numeric_arg(node);
}

}  // namespace

void uCALLnew_gen_numeric_arg(int node) {
    const int k = kind(node);
    const bool numeric_var = (k == TOK_NUMVAR || k == NODE_ELEM1 || k == NODE_ELEM2) &&
                             uTOK_type_at(word(node + 1)) == TOK_NUMVAR;
    if (!numeric_var) {
        uGEXP_compile_expression(node);
        call_op(C_NE);
        return;
    }
    const int index = pcg_var_index(word(node + 1));
    if (k == TOK_NUMVAR) {
        call_op_variable(C_NV, index);
    } else if (k == NODE_ELEM1) {
        uGEXP_compile_expression(word(node + 2));
        call_op_variable(C_A1, index);
    } else {
        uGEXP_compile_expression(word(node + 3));
        uGEXP_save_boolean();
        uGEXP_compile_expression(word(node + 2));
        uGEXP_restore_boolean();
        call_op_variable(C_A2, index);
    }
}

void uCALLnew_gen_value_arg(int node) {
    const int k = kind(node);
    if (k == TOK_STRVAR) {
        call_op_variable(C_SVAR, pcg_var_index(word(node + 1)));
    } else if (k == TOK_STRING) {
        uGEXP_compile_string(node, 0);
        call_op(C_SLIT);
    } else {
        // A part of a variable, as an output area: its end as written.
        uGEXP_compile_string(node, 1);
        call_op(C_SV);
    }
}

void uCALLnew_gen_call(int node) {
    const int target = word(node + 1);
    const int second = word(node + 2);
    const int list = word(node + 3);
    const bool statement_form = target < 0;
    char package[CALL_PACKAGE_NAME_BYTES] = {};
    int opcode = 0;
    int function = -1;
    call_op(C_INIT);
    if (statement_form) {
        function = call_registry().function_package(second, package, &opcode);
        if (function < 0) UNITRAN_translation_error(ERR_2_SYNTAX);
        pcg_emit_op(OPC_LNI2);
        pcg_emit_u16(function);
        call_op(C_NE);
    }
    bool check = pcg_init_checks();
    const bool entry_call = statement_form && std::strcmp(package, "SHLIB") == 0 && function == kShlibEntryFunction;
    const int count = list >= 0 ? word(list + 1) : 0;
    if (statement_form && second >= CALL_SHARED_ENTRY_FIRST) {
        // An installed entry: its arguments must fit its parameters now; the
        // call passes the entry's name first.
        std::string kinds;
        for (int i = 0; i < count; ++i) kinds += is_string_argument(word(list + 2 + i)) ? 'S' : 'N';
        char name[CALL_ENTRY_NAME_BYTES] = {};
        if (!call_registry().check_entry(second, count, kinds.c_str(), name)) UNITRAN_translation_error(ERR_2_SYNTAX);
        pcg_emit_op(OPC_SLIT);
        pcg_emit_text(name, static_cast<int>(std::strlen(name)));
        call_op(C_SLIT);
    }
    for (int i = 0; i < count; ++i) {
        const int arg = word(list + 2 + i);
        gen_argument(arg, check);
        if (entry_call && !is_string_argument(arg)) check = false;
    }
    if (!statement_form) {
        pcg_string_to_register(second, 1, 0);
        call_op(C_DO);
        pcg_store_numeric(target);
        return;
    }
    if (opcode != 0) {
        pcg_emit_op(opcode);
        pcg_emit_byte(function);
        return;
    }
    pcg_emit_op(OPC_SLIT);
    pcg_emit_text(package, static_cast<int>(std::strlen(package)));
    call_op(C_PROC);
}
