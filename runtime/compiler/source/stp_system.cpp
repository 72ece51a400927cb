// stp (system part): the parser of the selector statements STMA, STMB, STMC and
// STME, the program commands, the debugging and environment commands, $NUMERIC
// and the immediate line-number forms of a typed line.
// Calls uTOK, uREXP, uSYNTREE, the name table, the line store, the dialect
// parsers (parse_hooks), the translator's mode flags, the translation error and
// the output sink.
#include <cstring>

#include "kelm_control.h"
#include "output_sink.h"
#include "parse_hooks.h"
#include "procstate.h"
#include "stp.h"
#include "syntaxtree.h"
#include "ulsimple.h"
#include "unst.h"
#include "urexp.h"
#include "utok.h"

namespace {

[[noreturn]] void fail(int n) { UNITRAN_translation_error(n); }
int cur() { return uTOK_current_type(); }
int idx() { return uTOK_index(); }
void next() { uTOK_next(); }
bool more() { return cur() != TOK_END_STATEMENT && cur() != TOK_ELSE; }
void opt_comma() { uTOK_accept(TOK_COMMA); }
bool sorvex() { return parse_hooks().svx_mode() != 0; }

struct StpsysState {
    int list_from = 0;   // line references of an immediate listing
    int list_to = 0;
};
StpsysState ss;

// Parses the operands of a pattern (stp_operands) and appends
// [kind, selector, operands...].
int selector_node(int kind, int sel, const char* pattern) {
    int ops[6] = {sel, -1, -1, -1, -1, -1};
    int n = stp_operands(pattern, ops + 1);
    return stp_node(kind, ops, n + 1);
}

// The selector literal: its token number into *sel, its value returned (-1 when
// it does not fit).
int selector(int* sel) {
    next();
    if (cur() != TOK_INTEGER) fail(ERR_29_BAD_EXPRESSION);
    *sel = idx();
    int value = uTOK_number_fits(*sel, 9999) ? uTOK_number(*sel) : -1;
    next();
    opt_comma();
    return value;
}

const char* stma_pattern(int s) {
    switch (s) {
        case 1: case 3: case 5: case 17: return "nv";
        case 2: case 4: return "nn";
        case 6: case 7: case 8: case 16: case 19: case 20: return "n";
        case 10: return "ns";
        case 11: return "nvvv";
        case 12: return "vnnn";
        case 13: return "is";
        case 14: return "in";
        case 15: return "ssv";
        default: return nullptr;
    }
}

int parse_stma() {
    int stma = idx();
    int sel;
    int s = selector(&sel);
    if (s < 1 || s > 21) fail(ERR_2_SYNTAX);
    if (s == 18) fail(ERR_25_CANNOT_TRANSLATE);
    if (s == 9) {
        int ops[2];
        stp_operands("ni", ops);
        int n = ops[0], si = ops[1];
        int third = -1;
        if (sorvex() && uTOK_accept(TOK_COMMA)) {
            third = uREXP_parse_expression();
            uSYNTREE_node3(NODE_POSITION_MARK, POS_COMMENT, stma);
        }
        return uSYNTREE_node5(NODE_STMA, sel, n, si, third);
    }
    if (s == 21) {
        // No statement position here: a comment mark would carry the string
        // operand's token, which the listing would then show as a comment.
        selector_node(NODE_STMA, sel, "sn");
        opt_comma();
        int v[5] = {-1, -1, -1, -1, -1};
        stp_operands("vv", v);
        opt_comma();
        if (more()) {
            stp_operands("v", v + 2);
            opt_comma();
            if (more()) stp_operands("vv", v + 3);
        }
        return stp_node(NODE_STMA21_OUT, v, 5);
    }
    return selector_node(NODE_STMA, sel, stma_pattern(s));
}

int parse_stmb() {
    int sel;
    int s = selector(&sel);
    switch (s) {
        case 12: return selector_node(NODE_STMB, sel, "n");
        case 13: return selector_node(NODE_STMB, sel, "nnns");
        case 14: return selector_node(NODE_STMB, sel, "nnn");
        case 20: return selector_node(NODE_STMB, sel, "");
        default: fail(ERR_25_CANNOT_TRANSLATE);
    }
}

const char* stmc_pattern(int s) {
    switch (s) {
        case 0: case 20: case 4: case 52: return "vsn";
        case 1: case 6: case 7: case 8: case 9: case 22: case 35: case 17: return "vs";
        case 2: case 3: return "vnn";
        case 21: case 25: case 33: case 46: case 47: case 51: return "vss";
        case 36: return "vn";
        case 39: case 40: case 41: case 42: case 44: return "vsnn";
        case 45: return "vsns";
        default: return nullptr;
    }
}

const char* stme_pattern(int s) {
    switch (s) {
        case 0: return "vnvss";
        case 1: case 3: case 17: case 18: return "vs";
        case 2: return "vv";
        case 4: case 6: case 7: case 9: case 11: case 16: case 19: case 20: case 21: return "vss";
        case 5: case 10: case 23: case 25: case 27: return "vsn";
        case 8: return "vsns";
        case 22: return "vsss";
        case 24: return "vnnn";
        case 26: return "vnn";
        default: return nullptr;
    }
}

int parse_stmc_stme(int kind, int high, const char* (*pattern)(int)) {
    int sel;
    int s = selector(&sel);
    if (s < 0 || s > high) fail(ERR_2_SYNTAX);
    const char* p = pattern(s);
    if (!p) fail(ERR_25_CANNOT_TRANSLATE);
    return selector_node(kind, sel, p);
}

// $N is refused for a program whose key BBKEY does not match (the check the
// engine installs; 0 refuses, without one every program is unkeyed).
int (*g_program_key_check)() = nullptr;
bool program_key_permits_n() { return !g_program_key_check || g_program_key_check() != 0; }

bool line_token(int t) { return t == TOK_INTEGER || t == TOK_DECIMAL || t == TOK_LABEL; }

int parse_list(int code) {
    next();
    int from = -1, to = -1;
    if (line_token(cur())) {
        from = idx();
        next();
        if (cur() == TOK_COMMA || cur() == TOK_TO) {
            bool comma = cur() == TOK_COMMA;
            next();
            if (line_token(cur())) {
                to = idx();
                next();
            } else if (comma) {
                to = -2;
            } else {
                fail(ERR_2_SYNTAX);
            }
        }
    } else if (cur() == TOK_COMMA || cur() == TOK_TO) {
        next();
        if (!line_token(cur())) fail(ERR_2_SYNTAX);
        to = idx();
        next();
    }
    opt_comma();
    int s = more() ? uREXP_parse_string_operand() : -1;
    return uSYNTREE_node5(NODE_LIST, from, to, s, code == TOK_LISTH ? 1 : 0);
}

int parse_run() {
    next();
    int t = cur();
    if (t == TOK_INTEGER || t == TOK_LABEL || t == TOK_DECIMAL) {
        bool loading = (UNITRAN_get_mode_flags() & UNITRAN_MODE_LOADING) != 0;
        if (t == TOK_DECIMAL && loading) fail(ERR_13_NO_SUCH_LINE);
        if (t != TOK_DECIMAL) uTOK_check_line_number();
        int l = idx();
        next();
        return uSYNTREE_node2(NODE_RUN_LINE, l);
    }
    if (t == TOK_STRING || t == TOK_STRVAR) return uSYNTREE_node2(NODE_RUN_NAME, uREXP_parse_string_operand());
    return uSYNTREE_node1(NODE_RUN);
}

int parse_save(int kind) {
    next();
    int s = more() ? uREXP_parse_string_operand() : -1;
    return uSYNTREE_node2(kind, s);
}

// An optional integer literal's value.
int optional_literal(int absent) {
    if (cur() != TOK_INTEGER) return absent;
    int v = uTOK_number_fits(idx(), 32767) ? uTOK_number(idx()) : 32767;
    next();
    return v;
}

int parse_debug(int t) {
    if (t == TOK_D_N && !program_key_permits_n()) {
        sink_write_crlf("Save file is protected. $N not permitted.\r\n");
        next();
        optional_literal(1);
        return 0;
    }
    if (t != TOK_D_UNI) stp_position_node(POS_DEBUG);
    next();
    switch (t) {
        case TOK_D_GETENV:
        case TOK_D_PUTENV: {
            opt_comma();
            int a = uREXP_parse_string_operand();
            opt_comma();
            int b = uREXP_parse_string_operand();
            int nv = -1;
            if (uTOK_accept(TOK_COMMA)) nv = uREXP_parse_numeric_variable();
            return uSYNTREE_node4(t, a, b, nv);
        }
        case TOK_D_EXECUTE: {
            int s = uREXP_parse_string_operand();
            opt_comma();
            if (cur() == TOK_STRVAR) {
                int sv = uREXP_parse_string_variable();
                opt_comma();
                return uSYNTREE_node4(NODE_D_EXECUTE3, s, sv, uREXP_parse_numeric_variable());
            }
            return uSYNTREE_node3(NODE_D_EXECUTE, s, uREXP_parse_numeric_variable());
        }
        case TOK_D_FLUSHPRT: {
            int ops[2];
            stp_operands("vn", ops);
            return uSYNTREE_node3(NODE_D_FLUSHPRT, ops[1], ops[0]);
        }
        case TOK_D_HOT:
        case TOK_D_ENTER: {
            int ops[2];
            return stp_node(t, ops, stp_operands(t == TOK_D_HOT ? "ns" : "sv", ops));
        }
        case TOK_D_HEX: {
            int s = uREXP_parse_string_operand();
            return uSYNTREE_node3(NODE_D_HEX, s, optional_literal(-1));
        }
        case TOK_D_UNI: {
            int a = -1, b = -1;
            if (cur() == TOK_INTEGER) {
                uTOK_check_line_number();
                a = idx();
                next();
                opt_comma();
                if (cur() == TOK_INTEGER) {
                    uTOK_check_line_number();
                    b = idx();
                    next();
                }
            }
            return uSYNTREE_node3(NODE_D_UNI, a, b);
        }
        case TOK_D_TRACE: return uSYNTREE_node2(NODE_D_TRACE, optional_literal(0));
        case TOK_D_M: return uSYNTREE_node2(NODE_D_M, optional_literal(0));
        case TOK_D_BREAK: {
            // "$B 0" clears the break line; any other number must be a line number.
            if (!(cur() == TOK_INTEGER && uTOK_number_fits(idx(), 1) && uTOK_number(idx()) == 0))
                uTOK_check_line_number();
            int l = idx();
            next();
            return uSYNTREE_node2(NODE_D_BREAK, l);
        }
        case TOK_D_N: return uSYNTREE_node2(NODE_D_N, optional_literal(1));
        case TOK_D_NUMERIC:
            return stp_parse_numeric_declaration();
        case TOK_D_SORT:
            if (cur() == TOK_NUMVAR) return parse_hooks().b32_parse_sort();
            return uSYNTREE_node2(NODE_D_SORT, uREXP_parse_string_operand());
        case TOK_D_DEBUG:
            return uSYNTREE_node2(NODE_D_DEBUG, more() ? uREXP_parse_expression() : -1);
        default:  // the keyword alone
            return uSYNTREE_node1(t);
    }
}

bool is_debug_command(int t) {
    switch (t) {
        case TOK_D_GETENV: case TOK_D_PUTENV: case TOK_D_EXECUTE: case TOK_D_FLUSHPRT:
        case TOK_D_HOT: case TOK_D_ENTER: case TOK_D_HEX: case TOK_D_UNI: case TOK_D_TRACE:
        case TOK_D_M: case TOK_D_BREAK: case TOK_D_N: case TOK_D_NUMERIC: case TOK_D_SORT:
        case TOK_D_DEBUG: case TOK_D_VAR: case TOK_D_FILES: case TOK_D_L: case TOK_D_STACKS:
        case TOK_D_G: case TOK_SIZE: case TOK_D_W: case TOK_D_P: case TOK_D_D: case TOK_D_I:
        case TOK_D_E: case TOK_D_C: case TOK_D_QUERY: case TOK_D_Q:
            return true;
        default:
            return false;
    }
}

}  // namespace

int stp_parse_system_statement(int code) {
    switch (code) {
        case TOK_STMA: parse_stma(); return 1;
        case TOK_STMB: parse_stmb(); return 1;
        case TOK_STMC: parse_stmc_stme(NODE_STMC, 53, stmc_pattern); return 1;
        case TOK_STME: parse_stmc_stme(NODE_STME, 27, stme_pattern); return 1;
        case TOK_LIST:
        case TOK_LISTH: parse_list(code); return 1;
        case TOK_RUN: parse_run(); return 1;
        case TOK_LOAD:
            next();
            uSYNTREE_node2(NODE_LOAD, uREXP_parse_string_operand());
            return 1;
        case TOK_SAVE:
        case TOK_REPLACE:
        case TOK_SAVEV:
        case TOK_REPLACEV: parse_save(code); return 1;
        default: break;
    }
    if (is_debug_command(code)) {
        parse_debug(code);
        return 1;
    }
    return 0;
}

int stp_parse_numeric_declaration() {
    while (more()) {
        int t = cur();
        if (t == TOK_COMMA) {
            next();
            continue;
        }
        if (t == TOK_ON || t == TOK_OFF) {
            if (!uTOK_names_frozen()) uNST_set_scaled_mode(t == TOK_ON);
            next();
            continue;
        }
        if (t != TOK_NUMVAR) fail(ERR_2_SYNTAX);
        int var = idx();
        next();
        if (cur() != TOK_LPAREN) fail(ERR_11_PARENTHESIS_EXPECTED);
        next();
        if (cur() != TOK_DECIMAL) fail(ERR_1546_BAD_PLACES);
        int places_token = idx();
        if (uTOK_decimals(places_token) > 2) fail(ERR_1546_BAD_PLACES);
        char text[TOKEN_TEXT_BUFFER];
        int n = uTOK_text(places_token, text, TOKEN_TEXT_MAX);
        const char* point = static_cast<const char*>(std::memchr(text, '.', static_cast<size_t>(n)));
        int places = 0;
        if (point)
            for (const char* p = point + 1; p < text + n; ++p) places = places * 10 + (*p - '0');
        if (places > 20) fail(ERR_1546_BAD_PLACES);
        next();
        if (cur() != TOK_RPAREN) fail(ERR_11_PARENTHESIS_EXPECTED);
        next();
        uSYNTREE_node3(NODE_D_NUMERIC, var, places);
        int index = uTOK_bind_variable(var);
        if (!uTOK_names_frozen()) uNST_declare_scaled(index, places);
    }
    return 0;
}

int stp_parse_line_number_form() {
    int t = cur();
    if (idx() != 1 || uTOK_type_at(0) != TOK_INTEGER) return 0;
    if (t != TOK_END_STATEMENT && t != TOK_COMMA) return 0;
    if (UNITRAN_get_mode_flags() & (UNITRAN_MODE_TEXT | UNITRAN_MODE_LOADING)) {
        if (t == TOK_END_STATEMENT) return 1;  // a line number alone: an empty line
        return 0;
    }
    if (sorvex() && uTOK_end_state() != TOKEND_NORMAL) return 0;
    int from = uTOK_line_reference(0);
    int to = from;
    if (t == TOK_COMMA) {
        next();
        if (cur() != TOK_INTEGER && cur() != TOK_LABEL) fail(ERR_2_SYNTAX);
        to = uTOK_line_reference(idx());
        next();
    } else {
        int line = uLSIMPLE_find_line(from);
        if (line < 0 || uLSIMPLE_line_code(line) < 0) fail(ERR_13_NO_SUCH_LINE);
    }
    ss.list_from = from;
    ss.list_to = to;
    stp_set_block_state(2);
    return 1;
}

void stp_immediate_list_range(int* from, int* to) {
    *from = ss.list_from;
    *to = ss.list_to;
}

void stp_set_program_key_check(int (*matches)()) { g_program_key_check = matches; }
