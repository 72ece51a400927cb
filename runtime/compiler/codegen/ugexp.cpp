// uGEXP: expression code generation. Owns the per-statement B-register and
// subscript state; offers numeric and string operand compilation to the
// statement generators and the CALL packages. Calls the emitter (pcg), the
// tokeniser (uTOK), the numeric name table (uNST), the translator's number
// conversion (the session services) and the translation error.
#include "ugexp.h"

#include <cstring>
#include <vector>

#include "kelm_control.h"
#include "bytes.h"
#include "pcg.h"
#include "pcgstmt.h"
#include "session_services.h"
#include "syntaxtree.h"
#include "uconfig.h"
#include "unst.h"
#include "utok.h"

namespace {

struct GexpState {
    // Operand B and string operand B: whether the register holds a value an
    // enclosing operation still needs, and how many were pushed.
    struct Second {
        bool pending = false;
        int pushes = 0;
    };
    Second b, sb;
    bool subscript_flag = false;
    int subscripts = 0;   // SELEM pushes not yet taken by a string operation
};

GexpState st;

// ---- Small helpers -------------------------------------------------------------

int word(int i) { return pcg_word(i); }
int kind(int node) { return pcg_kind(node); }

void emit_fp(int sub) {
    pcg_emit_op(OPC_FP_GROUP);
    pcg_emit_byte(sub);
}

// The value of an integer literal token as an unsigned 64-bit number.
uint64_t literal_value(int token) {
    char text[81];
    uTOK_text(token, text, 80);
    uint8_t bytes[8];
    session_services().number_to_bytes(text, bytes);
    return load_be64(bytes);
}

// Number of significant bytes of a big-endian 8-byte value (0 for 0).
int significant_bytes(uint64_t v) {
    int n = 0;
    while (n < 8 && (v >> (8 * n)) != 0) ++n;
    return n;
}

// The count, then the n low bytes of v, most significant first (n <= 8).
void emit_significant(uint64_t v, int n) {
    uint8_t bytes[8];
    store_be_n(bytes, n, v);
    pcg_emit_byte(n);
    for (int i = 0; i < n; ++i) pcg_emit_byte(bytes[i]);
}

void emit_integer_literal(uint64_t v) {
    if (v <= 10) {
        pcg_emit_op(OPC_L0 + static_cast<int>(v));
    } else if (v <= 0xFF) {
        pcg_emit_op(OPC_LNI);
        pcg_emit_byte(static_cast<int>(v));
    } else if (v <= 0xFFFF) {
        pcg_emit_op(OPC_LNI2);
        pcg_emit_u16(static_cast<int>(v));
    } else if (v <= 0xFFFFFF) {
        pcg_emit_op(OPC_LNI3);
        pcg_emit_byte(static_cast<int>(v >> 16));
        pcg_emit_u16(static_cast<int>(v & 0xFFFF));
    } else {
        pcg_emit_op(OPC_LNIV);
        emit_significant(v, significant_bytes(v));
    }
}

// A decimal literal: the digits without the point as an integer, its places.
void emit_decimal_literal(int token) {
    char text[81];
    const int n = uTOK_text(token, text, 80);
    char digits[81];
    int d = 0;
    for (int i = 0; i < n; ++i)
        if (text[i] != '.') digits[d++] = text[i];
    digits[d] = 0;
    uint8_t bytes[8];
    session_services().number_to_bytes(digits, bytes);
    const uint64_t v = load_be64(bytes);
    emit_fp(FP_REAL);
    pcg_emit_byte(uTOK_decimals(token) & 0xFF);
    emit_significant(v, significant_bytes(v));
}

int leaf_token(int node) { return word(node + 1); }
int leaf_index(int node) { return pcg_var_index(leaf_token(node)); }

bool is_string_var_token(int token) { return uTOK_type_at(token) == TOK_STRVAR; }
bool is_numeric_var_token(int token) { return uTOK_type_at(token) == TOK_NUMVAR; }

void check_index(int index) {
    if (!pcg_init_checks()) return;
    pcg_emit_var_op(OPC_CHECK, OPC_CHECKX, index);
}

bool decimal_index(int index) { return uNST_scaled_mode() && uNST_is_undefined(index); }

// Load of a numeric scalar on the integer path.
void emit_load(int index) {
    if (index < 100) {
        pcg_emit_op(OPC_LD0 + index);
    } else if (index < 356) {
        pcg_emit_op(OPC_LOAD);
        pcg_emit_byte(index - 100);
    } else {
        pcg_emit_op(OPC_LOADX);
        pcg_emit_u16(index);
    }
}

int element_array_index(int node) {
    const int token = word(node + 1);
    if (!is_numeric_var_token(token)) UNITRAN_translation_error(ERR_29_BAD_EXPRESSION);
    return pcg_var_index(token);
}

// Element with one or two subscripts of a numeric array: the subscripts, the
// check, A1/A2 (X forms for indexes of 256 and above).
void emit_element_load(int node) {
    const int index = element_array_index(node);
    if (kind(node) == NODE_ELEM1 || kind(node) == NODE_SELEM1) {
        uGEXP_compile_expression(word(node + 2));
        check_index(index);
        pcg_emit_var_op(OPC_A1, OPC_A1X, index);
    } else {
        uGEXP_compile_expression(word(node + 3));
        uGEXP_save_boolean();
        uGEXP_compile_expression(word(node + 2));
        uGEXP_restore_boolean();
        check_index(index);
        pcg_emit_var_op(OPC_A2, OPC_A2X, index);
    }
}

// ---- Operators -------------------------------------------------------------------

int integer_operator(int op) {
    switch (op) {
    case TOK_PLUS: return OPC_ADD;
    case TOK_MINUS: return OPC_SUB;
    case TOK_STAR: return OPC_MUL;
    case TOK_SLASH: return OPC_DIV;
    case TOK_CARET: return OPC_PWR;
    case TOK_EQ: return OPC_EQ;
    case TOK_NE: return OPC_NE;
    case TOK_LT: return OPC_LS;
    case TOK_GT: return OPC_GR;
    case TOK_LE: return OPC_LE;
    case TOK_GE: return OPC_GE;
    case TOK_AND: return OPC_LOGAND;
    case TOK_OR: return OPC_LOGOR;
    case TOK_SVX_AMP: return OPC_AND;
    case TOK_SVX_QUERY: return OPC_OR;
    default: UNITRAN_translation_error(ERR_29_BAD_EXPRESSION);
    }
}

// Floating-point sub-operation of an operator; whether its result is a double.
int float_operator(int op, bool& result_double) {
    result_double = true;
    switch (op) {
    case TOK_PLUS: return FP_FADD;
    case TOK_MINUS: return FP_FSUB;
    case TOK_STAR: return FP_FMUL;
    case TOK_SLASH: return FP_FDIV;
    case TOK_CARET: return FP_FPWR;
    default: break;
    }
    // Comparisons and the logical operations leave an integer 0 or 1.
    result_double = false;
    switch (op) {
    case TOK_EQ: return FP_FEQ;
    case TOK_NE: return FP_FNE;
    case TOK_LT: return FP_FLS;
    case TOK_GT: return FP_FGR;
    case TOK_LE: return FP_FLE;
    case TOK_GE: return FP_FGE;
    case TOK_AND: return FP_FLOGAND;
    case TOK_OR: return FP_FLOGOR;
    default: UNITRAN_translation_error(ERR_2_SYNTAX);
    }
}

// Short forms of + - * / = <> with a variable or a byte literal on the right.
struct ShortForm {
    int int_var, int_byte, fp_var, fp_byte;
    bool fp_double;
};
bool short_form_of(int op, ShortForm& f) {
    switch (op) {
    case TOK_PLUS: f = {OPC_ADDV, OPC_ADDI, FP_FADDV, FP_FADDI, true}; return true;
    case TOK_MINUS: f = {OPC_SUBV, OPC_SUBI, FP_FSUBV, FP_FSUBI, true}; return true;
    case TOK_STAR: f = {OPC_MULV, OPC_MULI, FP_FMULV, FP_FMULI, true}; return true;
    case TOK_SLASH: f = {OPC_DIVV, OPC_DIVI, FP_FDIVV, FP_FDIVI, true}; return true;
    case TOK_EQ: f = {OPC_EQV, OPC_EQI, FP_FEQV, FP_FEQI, false}; return true;
    case TOK_NE: f = {OPC_NEV, OPC_NEI, FP_FNEV, FP_FNEI, false}; return true;
    default: return false;
    }
}

// A string item as a source: a string function through SFN, else an operand.
void compile_string_item(int node) {
    if (!pcg_string_function(OPC_SFN, node)) uGEXP_compile_string(node, 0);
}

int compile_binary(int node) {
    const int op = word(node + 1);
    const int left = word(node + 2);
    const int right = word(node + 3);

    if (op >= OP_SEQ && op <= OP_SGE) {
        compile_string_item(right);
        uGEXP_save_string();
        compile_string_item(left);
        uGEXP_restore_string();
        pcg_emit_op(OPC_SEQ + (op - OP_SEQ));
        return 0;
    }

    ShortForm f{};
    const int rkind = kind(right);
    const bool right_var = rkind == TOK_NUMVAR;
    uint64_t right_value = 0;
    const bool right_byte = rkind == TOK_INTEGER && (right_value = literal_value(leaf_token(right))) <= 255;
    if (short_form_of(op, f) && (right_var || right_byte)) {
        const int index = right_var ? leaf_index(right) : 0;
        bool dbl = uGEXP_compile_numeric(left) != 0;
        const bool right_decimal = right_var && decimal_index(index);
        if (dbl || right_decimal) {
            if (!dbl) emit_fp(FP_AFLT);
            if (right_var) {
                check_index(index);
                emit_fp(f.fp_var + (index >= 256 ? 1 : 0));
                pcg_emit_byte(index);
            } else {
                emit_fp(f.fp_byte);
                pcg_emit_byte(static_cast<int>(right_value));
            }
            return f.fp_double ? 1 : 0;
        }
        if (right_var) {
            check_index(index);
            pcg_emit_var_op(f.int_var, f.int_var + 1, index);
        } else {
            pcg_emit_op(f.int_byte);
            pcg_emit_byte(static_cast<int>(right_value));
        }
        return 0;
    }

    const bool rd = uGEXP_compile_numeric(right) != 0;
    uGEXP_save_boolean();
    const bool ld = uGEXP_compile_numeric(left) != 0;
    if (rd) {
        if (!ld) emit_fp(FP_AFLT);
        uGEXP_restore_boolean();
        bool dbl = true;
        emit_fp(float_operator(op, dbl));
        return dbl ? 1 : 0;
    }
    uGEXP_restore_boolean();
    if (!ld) {
        pcg_emit_op(integer_operator(op));
        return 0;
    }
    emit_fp(FP_BFLT);
    bool dbl = true;
    emit_fp(float_operator(op, dbl));
    return dbl ? 1 : 0;
}

int compile_unary(int node) {
    const int op = word(node + 1);
    const int operand = word(node + 2);
    if (op == OP_PAREN) {
        const int d = uGEXP_compile_numeric(operand);
        pcg_emit_op(OPC_PAREN);
        return d;
    }
    const bool d = uGEXP_compile_numeric(operand) != 0;
    if (op == TOK_NOT) {
        if (d) emit_fp(FP_FNOT);
        else pcg_emit_op(OPC_NOT);
        return 0;
    }
    if (op == TOK_MINUS) {
        if (d) {
            emit_fp(FP_FNEG);
            return 1;
        }
        pcg_emit_op(OPC_NEG);
        return 0;
    }
    if (op == TOK_SVX_TILDE && !d) {
        pcg_emit_op(OPC_TILDE);
        return 0;
    }
    UNITRAN_translation_error(ERR_29_BAD_EXPRESSION);
}

// ---- Functions ----------------------------------------------------------------------

void emit_group(int group, int sub) {
    pcg_emit_op(group);
    pcg_emit_byte(sub);
}

// The arguments of a two-argument function in register order: second, save
// B, first, restore B (the VAL first when the first argument is a VAL).
void two_arguments(int a, int b, bool val_first) {
    if (val_first && uGEXP_is_val_function(a)) {
        uGEXP_compile_expression(a);
        uGEXP_save_boolean();
        uGEXP_compile_expression(b);
        uGEXP_restore_boolean();
        return;
    }
    uGEXP_compile_expression(b);
    uGEXP_save_boolean();
    uGEXP_compile_expression(a);
    uGEXP_restore_boolean();
}

// Arguments of a MAX or MIN chain, left to right.
void chain_arguments(int node, std::vector<int>& out) {
    if (node <= 0) return;
    const int k = kind(node);
    if (k == NODE_BINARY && word(node + 1) == OP_MAXLINK) {
        chain_arguments(word(node + 2), out);
        chain_arguments(word(node + 3), out);
    } else if (k == NODE_UNARY && word(node + 1) == OP_EXTRA_ARG) {
        out.push_back(word(node + 2));
    } else {
        out.push_back(node);
    }
}

int compile_max_min(int node, bool is_max) {
    const int a = word(node + 2);
    const int b = word(node + 3);
    const int chain = word(node + 4);
    const int int_op = is_max ? OPC_MAX : OPC_MIN;
    const int fp_op = is_max ? FP_FMAX : FP_FMIN;
    const bool bd = uGEXP_compile_numeric(b) != 0;
    uGEXP_save_boolean();
    const bool ad = uGEXP_compile_numeric(a) != 0;
    uGEXP_restore_boolean();
    bool dbl = ad || bd;
    if (dbl) {
        if (!ad) emit_fp(FP_AFLT);
        if (!bd) emit_fp(FP_BFLT);
        emit_fp(fp_op);
    } else {
        pcg_emit_op(int_op);
    }
    std::vector<int> extra;
    chain_arguments(chain, extra);
    for (int e : extra) {
        uGEXP_save_boolean();
        const bool ed = uGEXP_compile_numeric(e) != 0;
        uGEXP_restore_boolean();
        if (dbl || ed) {
            if (!ed) emit_fp(FP_AFLT);
            if (!dbl) emit_fp(FP_BFLT);
            emit_fp(fp_op);
            dbl = true;
        } else {
            pcg_emit_op(int_op);
        }
    }
    return dbl ? 1 : 0;
}

int compile_val(int node) {
    const int code = word(node + 1);
    const int start = pcg_length();
    uGEXP_compile_string(word(node + 2), 0);
    pcg_emit_op(OPC_VAL);
    const int var = word(node + 3);
    if (var >= 0) {
        uGEXP_check_variable(var);
        pcg_store_numeric(var);
    }
    pcg_emit_op(OPC_NRES5);
    int result = 0;
    if (code == TOK_F_VAL) {
        emit_fp(FP_FPVAL);
        result = 1;
    }
    if (!uCONFIG_settings().val_option && pcg_mark() <= start) {
        // The VAL also runs once ahead of the whole statement.
        const int n = pcg_length() - start;
        std::vector<uint8_t> copy(pcg_buffer() + start, pcg_buffer() + start + n);
        pcg_insert_at_mark(copy.data(), n);
    }
    return result;
}

int compile_function(int node) {
    const int code = word(node + 1);
    auto arg = [&](int k) { return word(node + 1 + k); };
    if (code >= TOK_FNA && code <= TOK_FNZ) {
        uGEXP_compile_expression(arg(1));
        pcg_emit_op(OPC_FN);
        pcg_emit_byte(code - TOK_FNA);
        return 0;
    }
    switch (code) {
    case TOK_ABS:
    case TOK_INT:
    case TOK_SQR: {
        const bool d = uGEXP_compile_numeric(arg(1)) != 0;
        if (d) {
            emit_fp(code == TOK_ABS ? FP_FABS : code == TOK_INT ? FP_FINT : FP_FSQR);
            return 1;
        }
        pcg_emit_op(code == TOK_ABS ? OPC_ABS : code == TOK_INT ? OPC_INT : OPC_SQR);
        return 0;
    }
    case TOK_AND:
    case TOK_SVX_AMP: two_arguments(arg(1), arg(2), true); pcg_emit_op(OPC_AND); return 0;
    case TOK_OR:
    case TOK_SVX_QUERY: two_arguments(arg(1), arg(2), true); pcg_emit_op(OPC_OR); return 0;
    case TOK_XOR: two_arguments(arg(1), arg(2), true); emit_group(OPC_SVX_CALL_GROUP, 85); return 0;
    case TOK_D_XOR: two_arguments(arg(1), arg(2), true); emit_group(OPC_B32_GROUP, 43); return 0;
    case TOK_MOD: two_arguments(arg(1), arg(2), false); pcg_emit_op(OPC_MOD); return 0;
    case TOK_SHFT: two_arguments(arg(1), arg(2), false); pcg_emit_op(OPC_SHFT); return 0;
    case TOK_D_SEX: two_arguments(arg(1), arg(2), false); emit_group(OPC_B32_GROUP, 30); return 0;
    case TOK_MAX: return compile_max_min(node, true);
    case TOK_MIN: return compile_max_min(node, false);
    case TOK_ASC: uGEXP_compile_string(arg(1), 0); pcg_emit_op(OPC_ASC); return 0;
    case TOK_LEN: uGEXP_compile_string(arg(1), 0); pcg_emit_op(OPC_LEN); return 0;
    case TOK_D_ASX: uGEXP_compile_string(arg(1), 0); emit_group(OPC_B32_GROUP, 2); return 0;
    case TOK_D_BYTEADDR: uGEXP_compile_string(arg(1), 0); emit_group(OPC_B32_GROUP, 4); return 0;
    case TOK_D_WORDADDR: uGEXP_compile_string(arg(1), 0); emit_group(OPC_B32_GROUP, 42); return 0;
    case TOK_IASC: uGEXP_compile_string(arg(1), 0); emit_group(OPC_SVX_CALL_GROUP, 80); return 0;
    case TOK_EOF: uGEXP_compile_expression(arg(1)); pcg_emit_op(OPC_EOF); return 0;
    case TOK_GPOS: uGEXP_compile_expression(arg(1)); pcg_emit_op(OPC_GPOS); return 0;
    case TOK_SGN: uGEXP_compile_expression(arg(1)); pcg_emit_op(OPC_SGN); return 0;
    case TOK_SYS: uGEXP_compile_expression(arg(1)); pcg_emit_op(OPC_SYS); return 0;
    case TOK_RND: uGEXP_compile_expression(arg(1)); pcg_emit_op(OPC_RND); return 0;
    case TOK_D_AOSCHAN: uGEXP_compile_expression(arg(1)); emit_group(OPC_B32_GROUP, 1); return 0;
    case TOK_D_MDE: uGEXP_compile_expression(arg(1)); emit_group(OPC_B32_GROUP, 21); return 0;
    case TOK_D_B32ERR: uGEXP_compile_expression(arg(1)); emit_group(OPC_B32_GROUP, 3); return 0;
    case TOK_D_CHN: emit_group(OPC_B32_GROUP, 5); return 0;
    case TOK_POS:
        uGEXP_compile_string(arg(2), 0);
        uGEXP_save_string();
        uGEXP_compile_string(arg(1), 0);
        pcg_emit_op(OPC_ASSAVE);
        uGEXP_compile_expression(arg(3));
        pcg_emit_op(OPC_ASRESTORE);
        uGEXP_restore_string();
        pcg_emit_op(OPC_POS);
        return 0;
    case TOK_VAL:
    case TOK_F_VAL: return compile_val(node);
    default: UNITRAN_translation_error(ERR_2_SYNTAX);
    }
}

// ---- String functions ---------------------------------------------------------------

// The function code byte of one of the ten string functions, 0 for others.
int string_function_code(int code) {
    switch (code) {
    case TOK_AERMS: return 1;
    case TOK_ERMS: return 2;
    case TOK_CHRS: return 3;
    case FN_CHR2: return 4;
    case TOK_CRMS: return 5;
    case TOK_UCMS: return 6;
    case TOK_FILLS: return 7;
    case FN_FILL2: return 8;
    case TOK_TRUNS: return 9;
    case FN_TRUN2: return 10;
    default: return 0;
    }
}

// The arguments of a string function by its code byte (1..10 as above).
void string_function_arguments(int fcode, int node) {
    const int a = word(node + 2);
    switch (fcode) {
    case 1:
    case 2:
    case 3:
    case 7: uGEXP_compile_expression(a); break;
    case 4:
    case 8: two_arguments(a, word(node + 3), false); break;
    case 5:
    case 6:
    case 9: compile_string_item(a); break;
    case 10:
        compile_string_item(a);
        uGEXP_compile_expression(word(node + 3));
        break;
    default: UNITRAN_translation_error(ERR_2_SYNTAX);
    }
}

}  // namespace

// ---- Interfaces ----------------------------------------------------------------------

void uGEXP_reset_statement() { st = GexpState{}; }

int uGEXP_token_value(int token) { return static_cast<int16_t>(uTOK_value_at(token)); }

bool uGEXP_is_decimal_variable_node(int node) {
    return node >= 0 && kind(node) == TOK_NUMVAR && decimal_index(leaf_index(node));
}
int uGEXP_decimal_places(int node) { return uNST_dim2_bound(leaf_index(node)); }

bool uGEXP_is_val_function(int node) {
    if (node < 0 || kind(node) != NODE_NUMFN) return false;
    const int code = word(node + 1);
    return code == TOK_VAL || code == TOK_F_VAL;
}

bool uGEXP_is_numeric_target(int node) {
    if (node < 0) return false;
    const int k = kind(node);
    if (k == TOK_NUMVAR || k == NODE_ELEM34) return true;
    if (k == NODE_ELEM1 || k == NODE_ELEM2) return is_numeric_var_token(word(node + 1));
    return false;
}

namespace {

struct SecondOps {
    int to_b, push, pop, depth;
};
constexpr SecondOps kNumericB{OPC_ATOB, OPC_PUSHB, OPC_POPB, UGEXP_B_STACK};
constexpr SecondOps kStringB{OPC_SATOB, OPC_SPUSHB, OPC_SPOPB, UGEXP_STRING_B_STACK};

void save_second(GexpState::Second& r, const SecondOps& ops) {
    if (r.pending) {
        if (r.pushes >= ops.depth) UNITRAN_translation_error(ERR_2_SYNTAX);
        pcg_emit_op(ops.push);
        ++r.pushes;
    } else {
        pcg_emit_op(ops.to_b);
    }
    r.pending = true;
}

void restore_second(GexpState::Second& r, const SecondOps& ops) {
    if (!r.pending && r.pushes > 0) {
        pcg_emit_op(ops.pop);
        --r.pushes;
    }
    r.pending = false;
}

}  // namespace

void uGEXP_save_boolean() { save_second(st.b, kNumericB); }
void uGEXP_restore_boolean() { restore_second(st.b, kNumericB); }
void uGEXP_save_string() { save_second(st.sb, kStringB); }
void uGEXP_restore_string() { restore_second(st.sb, kStringB); }

void uGEXP_push_subscript() {
    if (st.subscripts >= UGEXP_SUBSCRIPT_STACK) UNITRAN_translation_error(ERR_2_SYNTAX);
    pcg_emit_op(OPC_SELEM);
    ++st.subscripts;
    st.subscript_flag = true;
}

void uGEXP_push_zero_subscript() {
    if (!st.subscript_flag) return;
    pcg_emit_op(OPC_L0);
    uGEXP_push_subscript();
}

void uGEXP_subscript_consumed() {
    if (st.subscripts > 0) --st.subscripts;
}

void uGEXP_check_variable(int node) {
    if (!pcg_init_checks() || node < 0) return;
    const int k = kind(node);
    if (k == TOK_NUMVAR || k == NODE_ELEM1 || k == NODE_ELEM2 || k == NODE_ELEM34) {
        const int token = word(node + 1);
        if (!is_numeric_var_token(token)) return;
        check_index(pcg_var_index(token));
    }
}

void uGEXP_load_variable(int node) {
    const int index = leaf_index(node);
    check_index(index);
    emit_load(index);
}

int uGEXP_compile_expression(int node) {
    if (kind(node) == TOK_NUMVAR) {
        uGEXP_load_variable(node);
        return 0;
    }
    if (uGEXP_compile_numeric(node)) emit_fp(FP_FIX);
    return 0;
}

int uGEXP_compile_numeric(int node) {
    switch (kind(node)) {
    case TOK_NUMVAR: {
        const int index = leaf_index(node);
        check_index(index);
        if (decimal_index(index)) {
            emit_fp(index < 256 ? FP_FLOAD : FP_FLOADX);
            pcg_emit_byte(index);
            return 1;
        }
        emit_load(index);
        return 0;
    }
    case TOK_INTEGER: emit_integer_literal(literal_value(leaf_token(node))); return 0;
    case TOK_DECIMAL: emit_decimal_literal(leaf_token(node)); return 1;
    case NODE_BINARY: return compile_binary(node);
    case NODE_UNARY: return compile_unary(node);
    case NODE_NUMFN: return compile_function(node);
    case NODE_ELEM1:
    case NODE_SELEM1:
    case NODE_ELEM2:
    case NODE_SELEM2: emit_element_load(node); return 0;
    case NODE_ELEM34: uGEXP_array_element(node, 0); return 0;
    case NODE_FNPARAM: pcg_emit_op(OPC_LDUM); return 0;
    default: UNITRAN_translation_error(ERR_29_BAD_EXPRESSION);
    }
}

void uGEXP_array_element(int node, int code) {
    const int token = word(node + 1);
    if (!is_numeric_var_token(token)) UNITRAN_translation_error(ERR_29_BAD_EXPRESSION);
    const int index = pcg_var_index(token);
    const int count = word(node + 2);
    if (count < 3 || count > 4) UNITRAN_translation_error(ERR_29_BAD_EXPRESSION);
    for (int i = 1; i <= count; ++i) {
        uGEXP_compile_expression(word(node + 2 + i));
        if (i > 1) uGEXP_restore_boolean();
        pcg_emit_op(OPC_ASUB);
        pcg_emit_byte(i);
        pcg_emit_u16(index);
        if (i < count) uGEXP_save_boolean();
    }
    pcg_emit_op(OPC_ASUB);
    pcg_emit_byte(code);
    pcg_emit_u16(index);
}

void uGEXP_compile_string(int node, int output) {
    const int k = kind(node);
    switch (k) {
    case NODE_STRFN:
        if (!pcg_string_function(OPC_SFN, node)) UNITRAN_translation_error(ERR_2_SYNTAX);
        return;
    case TOK_STRING: {
        char text[TOKEN_TEXT_BUFFER];
        const int n = uTOK_string_literal(leaf_token(node), text);
        pcg_emit_op(OPC_SLIT);
        pcg_emit_text(text, n);
        return;
    }
    case TOK_STRVAR:
        uGEXP_string_selector(node, output ? OPC_SOUT0 : OPC_SIN0, 0, 0);
        return;
    case NODE_ELEM1:
    case NODE_SELEM1:
    case NODE_ELEM2:
    case NODE_SELEM2:
        if (!is_string_var_token(word(node + 1))) UNITRAN_translation_error(ERR_2_SYNTAX);
        uGEXP_string_selector(node, output ? OPC_SOUT0 : OPC_SIN0, output ? OPC_SOUT1 : OPC_SIN1,
                              output ? OPC_SOUT2 : OPC_SIN2);
        return;
    default: UNITRAN_translation_error(ERR_2_SYNTAX);
    }
}

static_assert(OPC_SIN0X == OPC_SIN0 + 1 && OPC_SIN1X == OPC_SIN1 + 1 && OPC_SIN2X == OPC_SIN2 + 1 &&
                  OPC_SOUT0X == OPC_SOUT0 + 1 && OPC_SOUT1X == OPC_SOUT1 + 1 && OPC_SOUT2X == OPC_SOUT2 + 1 &&
                  OPC_SLET0X == OPC_SLET0 + 1 && OPC_SLET1X == OPC_SLET1 + 1 && OPC_SLET2X == OPC_SLET2 + 1 &&
                  OPC_CAT0X == OPC_CAT0 + 1 && OPC_CAT1X == OPC_CAT1 + 1 && OPC_CAT2X == OPC_CAT2 + 1,
              "a string selector's X form follows its plain form");

void uGEXP_string_selector(int node, int op0, int op1, int op2) {
    const int k = kind(node);
    const int index = pcg_var_index(word(node + 1));
    if (k == TOK_STRVAR) {
        uGEXP_push_zero_subscript();
        pcg_emit_var_op(op0, op0 + 1, index);
    } else {
        const bool two = k == NODE_ELEM2 || k == NODE_SELEM2;
        const int element = word(node + (two ? 4 : 3));
        if (element >= 0) {
            uGEXP_compile_expression(element);
            uGEXP_push_subscript();
        } else {
            uGEXP_push_zero_subscript();
        }
        const int start = word(node + 2);
        if (two) {
            uGEXP_compile_expression(word(node + 3));
            uGEXP_save_boolean();
            uGEXP_compile_expression(start);
            uGEXP_restore_boolean();
            pcg_emit_var_op(op2, op2 + 1, index);
        } else if (start < 0) {
            pcg_emit_var_op(op0, op0 + 1, index);
        } else {
            uGEXP_compile_expression(start);
            pcg_emit_var_op(op1, op1 + 1, index);
        }
    }
    uGEXP_subscript_consumed();
}

int pcg_string_function(int opcode, int node) {
    if (node < 0 || kind(node) != NODE_STRFN) return 0;
    const int fcode = string_function_code(word(node + 1));
    if (fcode == 0) return 0;
    string_function_arguments(fcode, node);
    pcg_emit_op(opcode);
    pcg_emit_byte(fcode);
    return 1;
}

int pcg_print_piece(int node) {
    // The dialect functions that only append to a string target ($DATE$, FCB$,
    // ICHR$, T_ERM$): their handlers print the text when no string assignment
    // is open. The others have PRINT's own group (pcg_string_function).
    if (node < 0 || kind(node) != NODE_STRFN || string_function_code(word(node + 1)) != 0) return 0;
    return uGEXP_string_piece(node);
}

int uGEXP_string_piece(int node) {
    if (node < 0 || kind(node) != NODE_STRFN) return 0;
    const int code = word(node + 1);
    const int fcode = string_function_code(code);
    if (fcode != 0) {
        static constexpr int kPieceOps[11] = {0,        OPC_AERM, OPC_ERM,  OPC_CHR,  OPC_CHR2, OPC_CRM,
                                              OPC_UCM,  OPC_FILL, OPC_FILL2, OPC_TRUN, OPC_TRUN2};
        string_function_arguments(fcode, node);
        pcg_emit_op(kPieceOps[fcode]);
        return 1;
    }
    const int a = word(node + 2);
    switch (code) {
    case TOK_FCBS: uGEXP_compile_expression(a); emit_group(OPC_SVX_CALL_GROUP, 79); return 1;
    case TOK_ICHRS: uGEXP_compile_expression(a); emit_group(OPC_SVX_CALL_GROUP, 81); return 1;
    case FN_ICHR2: two_arguments(a, word(node + 3), false); emit_group(OPC_SVX_CALL_GROUP, 82); return 1;
    case TOK_T_ERMS: uGEXP_compile_expression(a); emit_group(OPC_SVX_CALL_GROUP, 83); return 1;
    case FN_TERM2: two_arguments(a, word(node + 3), false); emit_group(OPC_SVX_CALL_GROUP, 84); return 1;
    case TOK_D_DATES: {
        // Up to three numbers; an absent one is -1 (L1 NEG); the third goes to
        // argument register 3, the second to B.
        auto number = [&](int operand) {
            if (operand < 0) {
                pcg_emit_op(OPC_L1);
                pcg_emit_op(OPC_NEG);
            } else {
                uGEXP_compile_expression(operand);
            }
        };
        number(word(node + 4));
        pcg_emit_op(OPC_NARG3);
        number(word(node + 3));
        uGEXP_save_boolean();
        number(a);
        uGEXP_restore_boolean();
        emit_group(OPC_B32_GROUP, 8);
        return 1;
    }
    default: return 0;
    }
}
