// uREXP: the expression parser. Recursive descent over the TokenList with the
// language's precedence (OR, AND, comparison, + -, * /, unary, ^, primary),
// building expression nodes in the SyntaxTreePool; also DEF FN.
// Calls uTOK, uSYNTREE, the B32 $DATE$ parser (parse_hooks) and
// UNITRAN_translation_error.
#include "urexp.h"

#include "kelm_control.h"
#include "parse_hooks.h"
#include "syntaxtree.h"
#include "utok.h"

namespace {

struct RexpState {
    int fn_parameter = -1;   // token of the DEF FN parameter being defined
};
RexpState rx;

[[noreturn]] void fail(int n) { UNITRAN_translation_error(n); }
int cur() { return uTOK_current_type(); }
bool sorvex() { return parse_hooks().svx_mode() != 0; }

bool is_relation(int t) { return t == TOK_EQ || (t >= TOK_LT && t <= TOK_GE); }

int string_relation(int t) {
    switch (t) {
        case TOK_EQ: return OP_SEQ;
        case TOK_NE: return OP_SNE;
        case TOK_LT: return OP_SLT;
        case TOK_GT: return OP_SGT;
        case TOK_LE: return OP_SLE;
        default: return OP_SGE;
    }
}

bool is_string_function(int t) {
    return (t >= TOK_AERMS && t <= TOK_UCMS) || t == TOK_FCBS || t == TOK_ICHRS ||
           t == TOK_T_ERMS || t == TOK_D_DATES;
}

// The string functions that make a comparison a string comparison.
bool starts_string_comparison(int t) {
    return t == TOK_STRVAR || t == TOK_STRING || (t >= TOK_AERMS && t <= TOK_UCMS);
}

int parse_or();
int parse_unary_operand(bool power_chain);
int parse_primary();

// The function keyword is in hand: its argument list must follow.
void open_arguments() {
    uTOK_next();
    if (cur() != TOK_LPAREN) fail(ERR_29_BAD_EXPRESSION);
    uTOK_next();
}

// Subscripts after "(" of a numeric array element; the variable's token is var.
int parse_subscripts(int var) {
    uTOK_next();  // past "("
    int s[5] = {-1, -1, -1, -1, -1};
    int n = 0;
    while (n < 5 && cur() != TOK_RPAREN) {
        s[n++] = uREXP_parse_expression();
        uTOK_accept(TOK_COMMA);
    }
    if (n == 0 || n == 5) fail(ERR_29_BAD_EXPRESSION);
    uREXP_expect_rparen();
    bool target = uSYNTREE_string_target();
    uSYNTREE_set_string_target(false);
    int node;
    switch (n) {
        case 1: node = uSYNTREE_element1(var, s[0], 0); break;
        case 2: node = uSYNTREE_element2(var, s[0], s[1], 0); break;
        case 3: node = uSYNTREE_element3(var, s[0], s[1], s[2]); break;
        default: node = uSYNTREE_element4(var, s[0], s[1], s[2], s[3]); break;
    }
    uSYNTREE_set_string_target(target);
    return node;
}

// A string variable in hand, with its selectors when "(" follows.
int parse_string_selectors() {
    int var = uTOK_index();
    uTOK_next();
    if (cur() != TOK_LPAREN) return uSYNTREE_leaf(var);
    bool target = uSYNTREE_string_target();
    uSYNTREE_set_string_target(false);
    uTOK_next();
    int element = -1;
    if (cur() == TOK_CHANNEL) {
        uTOK_next();
        element = uREXP_parse_expression();
        uTOK_accept(TOK_COMMA);
    }
    int node;
    if (cur() == TOK_RPAREN) {
        uTOK_next();
        uSYNTREE_set_string_target(target);
        node = uSYNTREE_element1(var, -1, element);
    } else {
        int start = uREXP_parse_expression();
        int length = -1;
        if (uTOK_accept(TOK_COMMA)) length = uREXP_parse_expression();
        uREXP_expect_rparen();
        uSYNTREE_set_string_target(target);
        node = length < 0 ? uSYNTREE_element1(var, start, element)
                          : uSYNTREE_element2(var, start, length, element);
    }
    uSYNTREE_set_string_target(target);
    return node;
}

int parse_string_function() {
    int code = cur();
    if (code == TOK_D_DATES) return parse_hooks().b32_parse_date_function();
    open_arguments();
    int node;
    switch (code) {
        case TOK_AERMS:
        case TOK_ERMS:
        case TOK_FCBS:
            node = uSYNTREE_string_function1(code, uREXP_parse_expression());
            break;
        case TOK_CRMS:
        case TOK_UCMS:
            node = uSYNTREE_string_function1(code, uREXP_parse_string_item());
            break;
        case TOK_TRUNS: {
            int s = uREXP_parse_string_item();
            if (uTOK_accept(TOK_COMMA))
                node = uSYNTREE_string_function2(FN_TRUN2, s, uREXP_parse_expression());
            else
                node = uSYNTREE_string_function1(code, s);
            break;
        }
        default: {  // CHR$, FILL$, ICHR$, T_ERM$: one number, or two
            int a = uREXP_parse_expression();
            if (uTOK_accept(TOK_COMMA)) {
                int two = code == TOK_CHRS    ? FN_CHR2
                          : code == TOK_FILLS ? FN_FILL2
                          : code == TOK_ICHRS ? FN_ICHR2
                                              : FN_TERM2;
                node = uSYNTREE_string_function2(two, a, uREXP_parse_expression());
            } else {
                node = uSYNTREE_string_function1(code, a);
            }
            break;
        }
    }
    uREXP_expect_rparen();
    return node;
}

int parse_max_min(int code) {
    int a = uREXP_parse_expression();
    uTOK_accept(TOK_COMMA);
    int b = uREXP_parse_expression();
    int chain = 0;
    for (;;) {
        uTOK_accept(TOK_COMMA);
        if (cur() == TOK_RPAREN || cur() == TOK_END_STATEMENT) break;
        int extra = uSYNTREE_unary(OP_EXTRA_ARG, uREXP_parse_expression());
        chain = chain == 0 ? extra : uSYNTREE_binary(OP_MAXLINK, chain, extra);
    }
    return uSYNTREE_function3(code, a, b, chain);
}

// A numeric function keyword in hand; -1 when the token is no numeric function.
int parse_numeric_function() {
    int code = cur();
    int node;
    if (code == TOK_D_CHN) {
        uTOK_next();
        return uSYNTREE_function0(code);
    }
    bool one_number = (code >= TOK_FNA && code <= TOK_FNZ) || code == TOK_ABS || code == TOK_EOF ||
                      code == TOK_GPOS || code == TOK_INT || code == TOK_SGN || code == TOK_SQR ||
                      code == TOK_SYS || code == TOK_RND || code == TOK_D_AOSCHAN ||
                      code == TOK_D_MDE || code == TOK_D_B32ERR;
    bool one_string = code == TOK_ASC || code == TOK_LEN || code == TOK_D_ASX ||
                      code == TOK_D_BYTEADDR || code == TOK_D_WORDADDR || code == TOK_IASC;
    bool two_numbers = code == TOK_AND || code == TOK_MOD || code == TOK_OR || code == TOK_SHFT ||
                       code == TOK_D_SEX || code == TOK_D_XOR || code == TOK_XOR ||
                       code == TOK_SVX_AMP || code == TOK_SVX_QUERY;
    if (one_number) {
        open_arguments();
        node = uSYNTREE_function1(code, uREXP_parse_expression());
    } else if (one_string) {
        open_arguments();
        node = uSYNTREE_function1(code, uREXP_parse_string_item());
    } else if (two_numbers) {
        open_arguments();
        int a = uREXP_parse_expression();
        uTOK_accept(TOK_COMMA);
        node = uSYNTREE_function2(code, a, uREXP_parse_expression());
    } else if (code == TOK_MAX || code == TOK_MIN) {
        open_arguments();
        node = parse_max_min(code);
    } else if (code == TOK_POS) {
        open_arguments();
        int s1 = uREXP_parse_string_item();
        uTOK_accept(TOK_COMMA);
        int s2 = uREXP_parse_string_item();
        uTOK_accept(TOK_COMMA);
        node = uSYNTREE_function3(code, s1, s2, uREXP_parse_expression());
    } else if (code == TOK_VAL || code == TOK_F_VAL) {
        open_arguments();
        int s = uREXP_parse_string_item();
        uTOK_accept(TOK_COMMA);
        int v;
        if (cur() == TOK_RPAREN) {
            if (!sorvex()) fail(ERR_29_BAD_EXPRESSION);
            v = -1;
        } else {
            v = uREXP_parse_numeric_variable();
        }
        node = uSYNTREE_function2(code, s, v);
    } else {
        return -1;
    }
    uREXP_expect_rparen();
    return node;
}

int parse_primary() {
    int t = cur();
    if (t == TOK_INTEGER || t == TOK_DECIMAL || t == TOK_SPLIT_ON || t == TOK_SPLIT_OFF) {
        int node = uSYNTREE_leaf(-1);
        uTOK_next();
        return node;
    }
    if (t == TOK_LPAREN) {
        uTOK_next();
        int inner = uREXP_parse_expression();
        uREXP_expect_rparen();
        return uSYNTREE_unary(OP_PAREN, inner);
    }
    if (t == TOK_NUMVAR) {
        int var = uTOK_index();
        uTOK_next();
        if (cur() == TOK_LPAREN) return parse_subscripts(var);
        if (rx.fn_parameter >= 0 && uTOK_same_text(var, rx.fn_parameter))
            return uSYNTREE_fn_parameter();
        return uSYNTREE_leaf(var);
    }
    int node = parse_numeric_function();
    if (node >= 0) return node;
    fail(ERR_29_BAD_EXPRESSION);
}

// Level 6 operand: NOT, ~ and runs of minus signs over a level-7 operand (or,
// as the right operand of ^, over a primary).
int parse_unary_operand(bool power_chain) {
    int t = cur();
    if (t == TOK_NOT || (t == TOK_SVX_TILDE && sorvex())) {
        uTOK_next();
        return uSYNTREE_unary(t, parse_unary_operand(power_chain));
    }
    if (t == TOK_MINUS) {
        int count = 0;
        while (cur() == TOK_MINUS) {
            ++count;
            uTOK_next();
        }
        int operand = parse_unary_operand(power_chain);
        return count % 2 ? uSYNTREE_unary(TOK_MINUS, operand) : operand;
    }
    if (!power_chain) return parse_primary();
    int left = parse_primary();
    while (cur() == TOK_CARET) {
        uTOK_next();
        left = uSYNTREE_binary(TOK_CARET, left, parse_unary_operand(false));
    }
    return left;
}

int parse_multiplicative() {
    int left = parse_unary_operand(true);
    while (cur() == TOK_STAR || cur() == TOK_SLASH) {
        int op = cur();
        uTOK_next();
        left = uSYNTREE_binary(op, left, parse_unary_operand(true));
    }
    return left;
}

int parse_additive() {
    int left = parse_multiplicative();
    while (cur() == TOK_PLUS || cur() == TOK_MINUS) {
        int op = cur();
        uTOK_next();
        left = uSYNTREE_binary(op, left, parse_multiplicative());
    }
    return left;
}

int parse_comparison() {
    int left;
    if (starts_string_comparison(cur())) {
        int s = uREXP_parse_string_item();
        if (!is_relation(cur())) fail(ERR_2_SYNTAX);
        int op = string_relation(cur());
        uTOK_next();
        left = uSYNTREE_binary(op, s, uREXP_parse_string_item());
    } else {
        left = parse_additive();
    }
    while (is_relation(cur())) {
        int op = cur();
        uTOK_next();
        left = uSYNTREE_binary(op, left, parse_additive());
    }
    return left;
}

bool is_and(int t) { return t == TOK_AND || (t == TOK_SVX_AMP && sorvex()); }
bool is_or(int t) { return t == TOK_OR || (t == TOK_SVX_QUERY && sorvex()); }

// A left-associative chain of operands joined by the operators is_op accepts;
// every node of the chain carries the code of its first operator.
int parse_logical_chain(int (*operand)(), bool (*is_op)(int)) {
    int left = operand();
    int code = 0;
    while (is_op(cur())) {
        if (code == 0) code = cur();
        uTOK_next();
        left = uSYNTREE_binary(code, left, operand());
    }
    return left;
}

int parse_and() { return parse_logical_chain(parse_comparison, is_and); }
int parse_or() { return parse_logical_chain(parse_and, is_or); }

}  // namespace

int uREXP_parse_expression() { return parse_or(); }

int uREXP_parse_numeric_variable() {
    if (cur() != TOK_NUMVAR) fail(ERR_2_SYNTAX);
    int var = uTOK_index();
    uTOK_next();
    if (cur() == TOK_LPAREN) return parse_subscripts(var);
    return uSYNTREE_leaf(var);
}

int uREXP_parse_string_variable() {
    if (cur() != TOK_STRVAR) fail(ERR_2_SYNTAX);
    return parse_string_selectors();
}

int uREXP_parse_string_operand() {
    if (cur() == TOK_STRING) {
        int node = uSYNTREE_leaf(-1);
        uTOK_next();
        return node;
    }
    if (cur() != TOK_STRVAR) fail(ERR_2_SYNTAX);
    return parse_string_selectors();
}

int uREXP_starts_string() {
    int t = cur();
    return t == TOK_STRING || t == TOK_STRVAR || is_string_function(t);
}

int uREXP_parse_string_item() {
    int t = cur();
    if (is_string_function(t)) return parse_string_function();
    if (t == TOK_STRING || t == TOK_STRVAR) return uREXP_parse_string_operand();
    return uSYNTREE_string_of_number(uREXP_parse_expression());
}

int uREXP_parse_string_list() {
    int list = uREXP_parse_string_item();
    while (cur() == TOK_COMMA || (cur() == TOK_SEMICOLON && sorvex())) {
        uTOK_next();
        list = uSYNTREE_string_link(list, uREXP_parse_string_item());
    }
    return list;
}

int uREXP_parse_label() {
    if (cur() != TOK_LABEL) fail(ERR_2_SYNTAX);
    int node = uSYNTREE_leaf(-1);
    uTOK_next();
    return node;
}

void uREXP_expect_lparen() {
    uTOK_next();
    if (cur() != TOK_LPAREN) fail(ERR_11_PARENTHESIS_EXPECTED);
    uTOK_next();
}

void uREXP_expect_rparen() {
    if (cur() != TOK_RPAREN) fail(ERR_11_PARENTHESIS_EXPECTED);
    uTOK_next();
}

void uREXP_set_fn_parameter(int token) { rx.fn_parameter = token; }
int uREXP_fn_parameter() { return rx.fn_parameter; }

int uREXP_parse_def_fn() {
    uTOK_next();
    int fn = cur();
    if (fn < TOK_FNA || fn > TOK_FNZ) fail(ERR_2_SYNTAX);
    uTOK_next();
    if (cur() != TOK_LPAREN) fail(ERR_2_SYNTAX);
    uTOK_next();
    if (cur() != TOK_NUMVAR) fail(ERR_2_SYNTAX);
    int param = uTOK_index();
    uTOK_next();
    if (cur() != TOK_RPAREN) fail(ERR_2_SYNTAX);
    uTOK_next();
    if (cur() != TOK_EQ) fail(ERR_2_SYNTAX);
    uTOK_next();
    rx.fn_parameter = param;
    int expression;
    try {
        expression = uREXP_parse_expression();
    } catch (...) {
        rx.fn_parameter = -1;
        throw;
    }
    rx.fn_parameter = -1;
    return uSYNTREE_node4(NODE_DEF, fn - TOK_FNA, expression, param);
}
