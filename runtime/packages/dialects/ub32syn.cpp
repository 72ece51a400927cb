// uB32syn: the B32 statements, from tokens to statement nodes and from nodes to
// opcode 448 with its operation code, the operands placed in the registers the
// support module reads. Start-up puts the parsers into parse_hooks and the
// generator into gen_hooks. Calls the tokeniser, the expression parsers, the
// node builders and the code generator's emitters.
#include "ub32syn.h"

#include <cstring>

#include "kelm_control.h"
#include "opcodes.h"
#include "pcg.h"
#include "pcgstmt.h"
#include "stp.h"
#include "syntaxtree.h"
#include "tokentype.h"
#include "ub32names.h"
#include "ub32run.h"
#include "urexp.h"
#include "utok.h"

namespace {

[[noreturn]] void fail(int n) { UNITRAN_translation_error(n); }
int cur() { return uTOK_current_type(); }
void next() { uTOK_next(); }
bool more() { return cur() != TOK_END_STATEMENT && cur() != TOK_ELSE; }

constexpr int kAccount = 6;

// The bare word at the cursor (a plain numeric variable name), stepped over.
std::string plain_word() {
    if (cur() != TOK_NUMVAR) fail(ERR_2_SYNTAX);
    char text[24];
    const int n = uTOK_text(uTOK_index(), text, 19);
    if (n <= 0 || uTOK_type_at(uTOK_index() + 1) == TOK_LPAREN) fail(ERR_2_SYNTAX);
    next();
    return text;
}

int value_name(bool set) {
    const int n = uB32names_value(plain_word().c_str(), set);
    if (n == 0) fail(ERR_2_SYNTAX);
    return n;
}

void open_paren() {
    if (cur() != TOK_LPAREN) fail(ERR_11_PARENTHESIS_EXPECTED);
    next();
}
void close_paren() {
    if (cur() != TOK_RPAREN) fail(ERR_11_PARENTHESIS_EXPECTED);
    next();
}

int operand_node(int kind, const char* pattern) {
    int ops[6] = {-1, -1, -1, -1, -1, -1};
    const int n = stp_operands(pattern, ops);
    return stp_node(kind, ops, n);
}

// The optional operands after the required ones: each behind an optional comma.
int optional_expression() {
    uTOK_accept(TOK_COMMA);
    return more() ? uREXP_parse_expression() : -1;
}

// ---- Generation -------------------------------------------------------------------------------

int word(int node, int k) { return pcg_word(node + k); }

void b32(int code) {
    pcg_emit_op(OPC_B32_GROUP);
    pcg_emit_byte(code);
}

void minus_one_or(int node, int n) {
    if (node >= 0) {
        pcg_numeric_to_register(node, n);
        return;
    }
    pcg_emit_op(OPC_L1);
    pcg_emit_op(OPC_NEG);
    if (n > 1) pcg_emit_op(OPC_NARG2 + n - 2);
}

}  // namespace

int uB32syn_parse_statement(int code) {
    int n = 0;
    switch (code) {
    case TOK_D_CREATE: {
        next();
        int ops[5] = {-1, -1, -1, -1, -1};
        stp_operands("vs", ops);
        for (int i = 2; i < 5; ++i) ops[i] = optional_expression();
        return stp_node(204, ops, 5);
    }
    case TOK_D_DEQUEUE: next(); return operand_node(206, "vni");
    case TOK_D_ENQUEUE: next(); return operand_node(210, "vns");
    case TOK_D_DO_WHILE: next(); return uSYNTREE_node2(208, uREXP_parse_expression());
    case TOK_D_DO_UNTIL: next(); return uSYNTREE_node2(248, uREXP_parse_expression());
    case TOK_D_END_DO: next(); return uSYNTREE_node1(209);
    case TOK_D_GET_VALUE: {
        next();
        open_paren();
        n = value_name(false);
        uTOK_accept(TOK_COMMA);
        const int v = uREXP_parse_numeric_variable();
        close_paren();
        return uSYNTREE_node3(212, n, v);
    }
    case TOK_D_SET_VALUE: {
        next();
        open_paren();
        n = value_name(true);
        uTOK_accept(TOK_COMMA);
        int v;
        if (n == kAccount) {
            if (!uREXP_starts_string()) fail(ERR_2_SYNTAX);
            v = uREXP_parse_string_operand();
        } else {
            if (uREXP_starts_string()) fail(ERR_2_SYNTAX);
            v = uREXP_parse_expression();
        }
        close_paren();
        return uSYNTREE_node3(225, n, v);
    }
    case TOK_D_IREPLACE:
    case TOK_D_ISAVE:
        next();
        return uSYNTREE_node2(code, more() ? uREXP_parse_string_operand() : -1);
    case TOK_D_FORMAT: {
        // The mask's node, the items as PRINT USING items, then the target's node.
        next();
        int target = -1;
        stp_operands("i", &target);
        uTOK_accept(TOK_COMMA);
        if (cur() != TOK_USING) fail(ERR_2_SYNTAX);
        next();
        uSYNTREE_node2(211, uREXP_parse_string_operand());
        stp_parse_using_items();
        return uSYNTREE_node2(242, target);
    }
    case TOK_D_PARSE: next(); return operand_node(219, "vs");
    case TOK_SCREEN_INIT:
    case TOK_SCREEN_PAINT: next(); return operand_node(code, "vnnnnn");
    case TOK_SCREEN_LOAD: next(); return operand_node(222, "vs");
    case TOK_SCREEN_STORE: next(); return operand_node(224, "vi");
    case TOK_D_TURN_ON:
    case TOK_D_TURN_OFF: {
        next();
        open_paren();
        n = uB32names_option(plain_word().c_str());
        if (n == 0) fail(ERR_2_SYNTAX);
        close_paren();
        return uSYNTREE_node2(code, n);
    }
    case TOK_D_VDATE: {
        next();
        int ops[5] = {-1, -1, -1, -1, -1};
        stp_operands("vvs", ops);
        ops[3] = optional_expression();
        ops[4] = ops[3] >= 0 ? optional_expression() : -1;
        return stp_node(235, ops, 5);
    }
    default:
        // The words without a statement form.
        fail(ERR_25_CANNOT_TRANSLATE);
    }
}

int uB32syn_parse_do_while() {
    next();
    return uSYNTREE_node2(208, uREXP_parse_expression());
}

int uB32syn_parse_do_until() {
    next();
    return uSYNTREE_node2(248, uREXP_parse_expression());
}

int uB32syn_parse_loop() {
    next();
    return uSYNTREE_node1(209);
}

int uB32syn_parse_sort() {
    if (!uB32run_mode()) fail(ERR_2_SYNTAX);
    return operand_node(227, "vnssi");
}

int uB32syn_parse_date_function() {
    next();
    open_paren();
    const int a = uREXP_parse_expression();
    int b = -1, c = -1;
    if (uTOK_accept(TOK_COMMA)) {
        b = uREXP_parse_expression();
        if (uTOK_accept(TOK_COMMA)) c = uREXP_parse_expression();
    }
    close_paren();
    return uSYNTREE_string_function3(TOK_D_DATES, a, b, c);
}

void uB32syn_gen_statement(int node) {
    const int kind = pcg_word(node);
    switch (kind) {
    case 204:
        pcg_string_to_register(word(node, 2), 1, 0);
        b32(7);
        pcg_store_numeric(word(node, 1));
        return;
    case 206:
    case 210:
        pcg_string_to_register(word(node, 3), 1, kind == 206 ? 1 : 0);
        pcg_numeric_to_register(word(node, 2), 1);
        b32(kind == 206 ? 9 : 14);
        pcg_store_numeric(word(node, 1));
        return;
    case 208:
    case 248:
        b32(kind == 208 ? 11 : 47);
        pcg_set_mark(0);
        pcg_numeric_to_register(word(node, 1), 1);
        b32(kind == 208 ? 12 : 48);
        return;
    case 209: b32(13); return;
    case 211:
        pcg_string_to_register(word(node, 1), 1, 0);
        b32(15);
        return;
    case 242:
        pcg_string_to_register(word(node, 1), 1, 1);
        b32(44);
        return;
    case 212:
        b32(16);
        pcg_emit_byte(word(node, 1));
        pcg_store_numeric(word(node, 2));
        return;
    case 225:
        if (word(node, 1) == kAccount) pcg_string_to_register(word(node, 2), 1, 0);
        else pcg_numeric_to_register(word(node, 2), 1);
        b32(29);
        pcg_emit_byte(word(node, 1));
        return;
    case 213:
    case 214: {
        const int name = word(node, 1);
        if (name >= 0) pcg_string_to_register(name, 1, 0);
        b32(kind == 213 ? (name >= 0 ? 45 : 17) : (name >= 0 ? 18 : 46));
        return;
    }
    case 219:
    case 222:
    case 224:
        pcg_string_to_register(word(node, 2), 1, kind == 224 ? 1 : 0);
        b32(kind == 219 ? 23 : kind == 222 ? 26 : 28);
        pcg_store_numeric(word(node, 1));
        return;
    case 221:
    case 223:
        // Registers 5 down to 1, so that A is loaded last.
        for (int r = 5; r >= 1; --r) pcg_numeric_to_register(word(node, 1 + r), r);
        b32(kind == 221 ? 25 : 27);
        pcg_store_numeric(word(node, 1));
        return;
    case 232:
    case 233:
        b32(kind == 232 ? 35 : 36);
        pcg_emit_byte(word(node, 1));
        return;
    case 235:
        pcg_string_to_register(word(node, 3), 2, 0);
        minus_one_or(word(node, 4), 2);
        minus_one_or(word(node, 5), 3);
        b32(38);
        pcg_store_numeric(word(node, 1));
        pcg_store_result(2, word(node, 2));
        return;
    case 227:
        pcg_string_to_register(word(node, 3), 2, 0);
        pcg_string_to_register(word(node, 4), 4, 0);
        pcg_string_to_register(word(node, 5), 3, 1);
        pcg_numeric_to_register(word(node, 2), 1);
        b32(31);
        pcg_store_numeric(word(node, 1));
        return;
    default: UNITRAN_translation_error(ERR_12_MISPLACED_STATEMENT);
    }
}
