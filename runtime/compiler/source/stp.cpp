// stp: the statement parser of the language statements. Dispatches on a
// statement's first token and appends its statement-level nodes to the
// SyntaxTreePool; the system statements and commands are in stp_system.cpp.
// Calls uTOK, uREXP, uSYNTREE, the CALL statement parsers, the dialect parsers
// (parse_hooks), the translation error and the translator's automatic END IF
// (the session services).
#include "stp.h"

#include "kelm_control.h"
#include "parse_hooks.h"
#include "session_services.h"
#include "syntaxtree.h"
#include "ucallnew_parse.h"
#include "urexp.h"
#include "ursvdwd.h"
#include "utok.h"

namespace {

struct StpState {
    int block_state = 0;
    bool skip_rem_prefix = false;
    int rem_prefix = 0;   // 1 while a statement parsed behind a REM prefix
    int depth = 0;        // nesting of statement parses (IF parts)
};
StpState sp;

[[noreturn]] void fail(int n) { UNITRAN_translation_error(n); }
int cur() { return uTOK_current_type(); }
int idx() { return uTOK_index(); }
void next() { uTOK_next(); }
bool sorvex() { return parse_hooks().svx_mode() != 0; }
// Whether more operands may follow: not at the end of the statement or ELSE.
bool more() { return cur() != TOK_END_STATEMENT && cur() != TOK_ELSE; }
void opt_comma() { uTOK_accept(TOK_COMMA); }
bool is_line_ref(int t) { return t == TOK_INTEGER || t == TOK_LABEL; }

// A line reference in hand: checked, and its token number; the cursor moves on.
int line_ref() {
    uTOK_check_line_number();
    int i = idx();
    next();
    return i;
}

// A numeric item or a string item, by what the current token starts.
bool string_next() { return uREXP_starts_string() != 0; }

void require(int type, int error) {
    if (cur() != type) fail(error);
    next();
}

int parse_block() {
    next();
    int t = cur();
    if (t != TOK_READ && t != TOK_WRITE) fail(ERR_2_SYNTAX);
    next();
    int file = -1, second = -1;
    if (cur() == TOK_FILE) {
        uREXP_expect_lparen();
        file = uREXP_parse_expression();
        opt_comma();
        if (cur() != TOK_RPAREN) second = uREXP_parse_expression();
        uREXP_expect_rparen();
    }
    opt_comma();
    if (string_next()) {
        int si = uREXP_parse_string_item();
        return uSYNTREE_node4(t == TOK_READ ? NODE_BLOCK_READ_STR : NODE_BLOCK_WRITE_STR, file, second, si);
    }
    int nv = uREXP_parse_numeric_variable();
    return uSYNTREE_node4(t == TOK_READ ? NODE_BLOCK_READ : NODE_BLOCK_WRITE, file, second, nv);
}

int parse_read() {
    next();
    if (cur() == TOK_FILE) {
        uSYNTREE_node2(NODE_READ_FILE, stp_parse_file_clause());
        while (more()) {
            opt_comma();
            if (!more()) break;
            if (string_next())
                uSYNTREE_node2(NODE_READ_FILE_STR, uREXP_parse_string_item());
            else
                uSYNTREE_node2(NODE_READ_FILE_NUM, uREXP_parse_numeric_variable());
        }
        return 0;
    }
    if (!more()) fail(ERR_2_SYNTAX);
    while (more()) {
        if (cur() == TOK_STRVAR)
            uSYNTREE_node2(NODE_READ_STR, uREXP_parse_string_variable());
        else
            uSYNTREE_node2(NODE_READ, uREXP_parse_numeric_variable());
        opt_comma();
    }
    return 0;
}

int parse_write() {
    next();
    int ch = cur() == TOK_FILE ? stp_parse_file_clause() : -1;
    uSYNTREE_node2(NODE_WRITE, ch);
    while (more()) {
        opt_comma();
        if (!more()) break;
        if (string_next())
            uSYNTREE_node2(NODE_WRITE_STR, uREXP_parse_string_item());
        else
            uSYNTREE_node2(NODE_WRITE_NUM, uREXP_parse_expression());
    }
    return 0;
}

int parse_chain(bool swap) {
    next();
    int s = uREXP_parse_string_operand();
    if (cur() == TOK_THEN) {
        next();
        if (cur() == TOK_GOTO) {
            next();
            int l = line_ref();
            return uSYNTREE_node3(swap ? NODE_SWAP_GOTO : NODE_CHAIN_GOTO, s, l);
        }
        if (cur() == TOK_CON) {
            next();
            return uSYNTREE_node2(swap ? NODE_SWAP_CON : NODE_CHAIN_CON, s);
        }
        fail(ERR_2_SYNTAX);
    }
    return uSYNTREE_node2(swap ? NODE_SWAP : NODE_CHAIN, s);
}

int parse_data() {
    next();
    if (!more()) fail(ERR_2_SYNTAX);
    for (;;) {
        int t = cur();
        if (t == TOK_INTEGER) {
            uSYNTREE_node2(NODE_DATA, idx());
            next();
        } else if (t == TOK_MINUS) {
            next();
            if (cur() != TOK_INTEGER) fail(ERR_2_SYNTAX);
            uSYNTREE_node2(NODE_DATA_NEG, idx());
            next();
        } else if (t == TOK_STRING) {
            uSYNTREE_node2(NODE_DATA_STR, idx());
            next();
        } else {
            fail(ERR_2_SYNTAX);
        }
        if (!more()) break;
        require(TOK_COMMA, 2);
    }
    return 0;
}

int parse_dim() {
    next();
    for (;;) {
        int t = cur();
        if (t == TOK_NUMVAR) {
            int var = uSYNTREE_leaf(-1);
            next();
            if (cur() != TOK_LPAREN) fail(ERR_11_PARENTHESIS_EXPECTED);
            next();
            int b[5] = {-1, -1, -1, -1, -1};
            int n = 0;
            while (n < 5 && cur() != TOK_RPAREN) {
                b[n++] = uREXP_parse_expression();
                opt_comma();
            }
            if (n == 0 || n == 5) fail(ERR_29_BAD_EXPRESSION);
            uREXP_expect_rparen();
            if (n == 1) uSYNTREE_node4(NODE_DIM1, var, b[0], -1);
            else if (n == 2) uSYNTREE_node4(NODE_DIM2, var, b[0], b[1]);
            else if (n == 3) uSYNTREE_node6(NODE_DIM34, var, 3, b[0], b[1], b[2]);
            else uSYNTREE_node7(NODE_DIM34, var, 4, b[0], b[1], b[2], b[3]);
        } else if (t == TOK_STRVAR) {
            int var = uSYNTREE_leaf(-1);
            next();
            if (cur() != TOK_LPAREN) fail(ERR_11_PARENTHESIS_EXPECTED);
            next();
            int count = -1;
            if (cur() == TOK_CHANNEL) {
                next();
                count = uREXP_parse_expression();
                opt_comma();
            }
            if (cur() == TOK_RPAREN) fail(ERR_29_BAD_EXPRESSION);
            int length = uREXP_parse_expression();
            uREXP_expect_rparen();
            uSYNTREE_node4(NODE_DIM_STR, var, length, count);
        } else {
            fail(ERR_2_SYNTAX);
        }
        if (!more()) break;
        require(TOK_COMMA, 2);
    }
    return 0;
}

int parse_end() {
    next();
    if (cur() == TOK_IF) {
        next();
        // In a split line an END IF closes the innermost block its THEN splits
        // opened, which then needs no automatic END IF.
        if (uTOK_split_mode() && uTOK_then_count() > 0) uTOK_set_then_count(uTOK_then_count() - 1);
        return uSYNTREE_node1(NODE_END_IF);
    }
    if (cur() == TOK_DO || cur() == TOK_LOOP) return parse_hooks().b32_parse_loop();
    return uSYNTREE_node1(NODE_END);
}

int parse_for() {
    next();
    if (cur() != TOK_NUMVAR) fail(ERR_2_SYNTAX);
    int v = uREXP_parse_numeric_variable();
    require(TOK_EQ, 2);
    int from = uREXP_parse_expression();
    if (cur() != TOK_TO) fail(ERR_13_NO_SUCH_LINE);
    next();
    int to = uREXP_parse_expression();
    if (cur() == TOK_STEP) {
        next();
        int step = uREXP_parse_expression();
        return uSYNTREE_node5(NODE_FOR_STEP, v, from, to, step);
    }
    return uSYNTREE_node4(NODE_FOR, v, from, to);
}

int parse_keyed(int code) {
    next();
    bool string_key = cur() == TOK_STRVAR;
    int ops[4];
    ops[0] = string_key ? uREXP_parse_string_variable() : uREXP_parse_expression();
    opt_comma();
    stp_operands("iiv", ops + 1);
    int kind = code;
    if (!string_key) {
        switch (code) {
            case TOK_KADD: kind = NODE_KADD_N; break;
            case TOK_KDEL: kind = NODE_KDEL_N; break;
            case TOK_KFIND: kind = NODE_KFIND_N; break;
            case TOK_KNEXT: kind = NODE_KNEXT_N; break;
            default: kind = NODE_KPREV_N; break;
        }
    }
    return stp_node(kind, ops, 4);
}

int parse_lock() {
    next();
    int ch = uREXP_parse_expression();
    opt_comma();
    if (cur() == TOK_STRING || cur() == TOK_STRVAR) {
        int s = uREXP_parse_string_operand();
        opt_comma();
        int a = uREXP_parse_expression();
        opt_comma();
        int b = uREXP_parse_expression();
        if (uTOK_accept(TOK_COMMA)) return uSYNTREE_node6(NODE_LOCK_STR4, ch, s, a, b, uREXP_parse_expression());
        return uSYNTREE_node5(NODE_LOCK_STR, ch, s, a, b);
    }
    int a = uREXP_parse_expression();
    opt_comma();
    int b = uREXP_parse_expression();
    if (uTOK_accept(TOK_COMMA)) return uSYNTREE_node5(NODE_LOCK_NUM4, ch, a, b, uREXP_parse_expression());
    return uSYNTREE_node4(NODE_LOCK_NUM, ch, a, b);
}

// [nv [,]] in front of a FILE clause or a name.
int optional_status_variable() {
    if (cur() != TOK_NUMVAR) return -1;
    int nv = uREXP_parse_numeric_variable();
    opt_comma();
    return nv;
}

int parse_lopen() {
    next();
    int nv = optional_status_variable();
    if (cur() != TOK_FILE) fail(ERR_2_SYNTAX);
    uREXP_expect_lparen();
    int ch = uREXP_parse_expression();
    opt_comma();
    bool by_name = cur() == TOK_STRVAR;
    int second = by_name ? uREXP_parse_string_variable() : uREXP_parse_expression();
    opt_comma();
    int third = cur() != TOK_RPAREN ? uREXP_parse_expression() : -1;
    uREXP_expect_rparen();
    opt_comma();
    int name = uREXP_parse_string_operand();
    if (by_name) return uSYNTREE_node6(NODE_LOPEN, nv, ch, second, third, name);
    opt_comma();
    int s = uREXP_parse_string_operand();
    opt_comma();
    int n1 = uREXP_parse_expression();
    int n2 = -1, n3 = -1;
    opt_comma();
    if (more()) {
        n2 = uREXP_parse_expression();
        opt_comma();
        if (more()) n3 = uREXP_parse_expression();
    }
    uSYNTREE_node5(NODE_LOPEN_NAME, s, n1, n2, n3);
    return uSYNTREE_node6(NODE_LOPEN_NUM, nv, ch, second, third, name);
}

int parse_lread(int kind) {
    next();
    if (cur() != TOK_FILE) fail(ERR_2_SYNTAX);
    uREXP_expect_lparen();
    int a = uREXP_parse_expression();
    opt_comma();
    int b = uREXP_parse_expression();
    uREXP_expect_rparen();
    opt_comma();
    return uSYNTREE_node4(kind, a, b, uREXP_parse_string_variable());
}

int parse_on() {
    next();
    if (cur() == TOK_ERR || cur() == TOK_IKEY) return stp_parse_on_event();
    int n = uREXP_parse_expression();
    uTOK_accept(TOK_THEN);
    int kind = NODE_ON_GOTO;
    if (cur() == TOK_GOTO) {
        next();
    } else if (cur() == TOK_GOSUB) {
        kind = NODE_ON_GOSUB;
        next();
    }
    if (!is_line_ref(cur())) fail(ERR_2_SYNTAX);
    uSYNTREE_node4(kind, n, 0, 0);
    int node = uSYNTREE_statement_count() - 1;
    int first = uSYNTREE_used();
    int count = 0;
    while (is_line_ref(cur())) {
        uSYNTREE_word1(line_ref());
        ++count;
        opt_comma();
    }
    uSYNTREE_set(node, 2, first);
    uSYNTREE_set(node, 3, count);
    return 0;
}

int parse_open() {
    next();
    int nv = optional_status_variable();
    if (cur() != TOK_FILE) fail(ERR_2_SYNTAX);
    uREXP_expect_lparen();
    int ch = uREXP_parse_expression();
    opt_comma();
    int second = cur() != TOK_RPAREN ? uREXP_parse_expression() : -1;
    uREXP_expect_rparen();
    opt_comma();
    return uSYNTREE_node5(NODE_OPEN, nv, ch, second, uREXP_parse_string_operand());
}

// The format of PACK and UNPACK: a line reference (as a leaf) or a string operand.
int pack_format() {
    if (is_line_ref(cur())) {
        uTOK_check_line_number();
        int leaf = uSYNTREE_leaf(-1);
        next();
        return leaf;
    }
    return uREXP_parse_string_operand();
}

int parse_pack(bool unpack) {
    next();
    int format = pack_format();
    opt_comma();
    int s = uREXP_parse_string_operand();
    uSYNTREE_node3(unpack ? NODE_UNPACK : NODE_PACK, format, s);
    int items = 0;
    while (more()) {
        opt_comma();
        if (!more()) break;
        if (unpack) {
            if (cur() == TOK_STRVAR)
                uSYNTREE_node2(NODE_UNPACK_STR, uREXP_parse_string_variable());
            else
                uSYNTREE_node2(NODE_UNPACK_NUM, uREXP_parse_numeric_variable());
        } else if (string_next()) {
            uSYNTREE_node2(NODE_PACK_STR, uREXP_parse_string_item());
        } else {
            uSYNTREE_node2(NODE_PACK_NUM, uREXP_parse_expression());
        }
        ++items;
    }
    if (!unpack && items == 0) fail(ERR_2_SYNTAX);
    return 0;
}

int parse_position() {
    next();
    if (cur() != TOK_FILE) fail(ERR_2_SYNTAX);
    uREXP_expect_lparen();
    int a = uREXP_parse_expression();
    opt_comma();
    int b = cur() != TOK_RPAREN ? uREXP_parse_expression() : -1;
    uREXP_expect_rparen();
    return uSYNTREE_node3(NODE_POSITION, a, b);
}

// REM, RFORM and the unparsed forms: the rest of the statement as one text.
int parse_text(int kind) {
    int t = uTOK_rest_as_string();
    (void)t;
    int token = idx();
    next();
    return uSYNTREE_node2(kind, token);
}

int parse_rename() {
    next();
    int nv = optional_status_variable();
    int a = uREXP_parse_string_operand();
    opt_comma();
    int b = uREXP_parse_string_operand();
    if (nv >= 0) return uSYNTREE_node4(NODE_RENAME_NV, a, b, nv);
    return uSYNTREE_node3(NODE_RENAME, a, b);
}

int parse_delete() {
    next();
    int nv = optional_status_variable();
    int s = uREXP_parse_string_operand();
    if (nv >= 0) return uSYNTREE_node3(NODE_DELETE_NV, s, nv);
    return uSYNTREE_node2(NODE_DELETE, s);
}

// Optional trailing expression with a required comma in front.
int trailing_expression() {
    if (!uTOK_accept(TOK_COMMA)) return -1;
    return more() ? uREXP_parse_expression() : -1;
}

int trailing_variable() {
    opt_comma();
    return more() ? uREXP_parse_numeric_variable() : -1;
}

int parse_scan(int kind) {
    next();
    int ops[6];
    stp_operands("vss", ops);
    ops[3] = trailing_expression();
    return stp_node(kind, ops, 4);
}

int parse_strpos() {
    next();
    int ops[6];
    stp_operands("vss", ops);
    ops[3] = trailing_expression();
    ops[4] = ops[3] >= 0 ? trailing_expression() : -1;
    return stp_node(NODE_STRPOS, ops, 5);
}

int parse_value() {
    next();
    int ops[6];
    stp_operands("vs", ops);
    ops[2] = trailing_variable();
    ops[3] = ops[2] >= 0 ? trailing_variable() : -1;
    return stp_node(NODE_VALUE, ops, 4);
}

int parse_quad(int code) {
    next();
    int ops[6] = {-1, -1, -1, -1, -1, -1};
    switch (code) {
        case TOK_QLOAD: return stp_node(code, ops, stp_operands("in", ops));
        case TOK_QSTORE: return stp_node(code, ops, stp_operands("vi", ops));
        case TOK_QADD:
        case TOK_QSUB: return stp_node(code, ops, stp_operands("iii", ops));
        case TOK_QMUL: return stp_node(code, ops, stp_operands("inn", ops));
        default:  // QDIV
            stp_operands("vin", ops);
            ops[3] = trailing_variable();
            ops[4] = ops[3] >= 0 ? trailing_variable() : -1;
            return stp_node(code, ops, 5);
    }
}

// A statement whose operands follow a pattern: [code, operands...].
int simple_statement(int code, const char* pattern) {
    next();
    int ops[6];
    return stp_node(code, ops, stp_operands(pattern, ops));
}

// ---- PRINT ------------------------------------------------------------------------

int print_at() {
    next();  // past "@"
    if (cur() != TOK_LPAREN) fail(ERR_2_SYNTAX);
    next();
    int a = uREXP_parse_expression();
    if (uTOK_accept(TOK_COMMA)) {
        int b = uREXP_parse_expression();
        uREXP_expect_rparen();
        return uSYNTREE_node3(NODE_PR_AT2, a, b);
    }
    uREXP_expect_rparen();
    return uSYNTREE_node2(NODE_PR_AT1, a);
}

int parse_print() {
    next();
    if (cur() == TOK_FILE)
        uSYNTREE_node2(NODE_PRINT_CH, stp_parse_file_clause());
    else
        uSYNTREE_node1(NODE_PRINT);
    opt_comma();
    if (cur() == TOK_USING) return stp_parse_print_using();
    bool after_separator = true;
    while (more()) {
        int t = cur();
        if (t == TOK_COMMA) {
            uSYNTREE_node1(NODE_PR_COMMA);
            next();
            after_separator = true;
            continue;
        }
        if (t == TOK_SEMICOLON) {
            uSYNTREE_node1(NODE_PR_SEMI);
            next();
            after_separator = true;
            continue;
        }
        if (t == TOK_AT) {
            print_at();
            continue;
        }
        if (!after_separator) uSYNTREE_node1(NODE_PR_SEMI);
        after_separator = false;
        if (t == TOK_TAB) {
            uREXP_expect_lparen();
            int n = uREXP_parse_expression();
            uREXP_expect_rparen();
            uSYNTREE_node2(NODE_PR_TAB, n);
        } else if (string_next()) {
            uSYNTREE_node2(NODE_PR_STRING, uREXP_parse_string_item());
        } else {
            uSYNTREE_node2(NODE_PR_NUM, uREXP_parse_expression());
        }
    }
    return uSYNTREE_node1(NODE_PR_END);
}

bool using_separator(int t) { return t == TOK_COMMA || (t == TOK_SEMICOLON && sorvex()); }

// ---- INPUT ------------------------------------------------------------------------

// Prompt items at the cursor; returns how many were taken.
int input_prompts() {
    int n = 0;
    for (;;) {
        if (cur() == TOK_STRING) {
            uSYNTREE_node2(NODE_PR_STRING, uREXP_parse_string_item());
        } else if (cur() == TOK_AT) {
            print_at();
        } else {
            break;
        }
        ++n;
        opt_comma();
    }
    return n;
}

// INPUT USING: the format, then its prompt items (every string literal and @
// item up to the first variable is a prompt), then the list, where a literal
// is the mask of the variable behind it.
int parse_input_using() {
    next();  // past USING
    uSYNTREE_node2(NODE_PR_USING, uREXP_parse_string_operand());
    opt_comma();
    input_prompts();
    while (more()) {
        int t = cur();
        if (t == TOK_COMMA) {
            next();
            continue;
        }
        if (t == TOK_SEMICOLON) {
            uSYNTREE_node1(NODE_PR_SEMI);
            next();
            continue;
        }
        if (t == TOK_NUMVAR) {
            uSYNTREE_node2(NODE_IN_USING_NUM, uREXP_parse_numeric_variable());
        } else if (t == TOK_STRVAR) {
            uSYNTREE_node2(NODE_IN_MASK, uREXP_parse_string_item());
        } else if (t == TOK_STRING) {
            uSYNTREE_node2(NODE_IN_MASK, uREXP_parse_string_item());
            opt_comma();
            if (cur() == TOK_STRVAR) {
                uSYNTREE_node2(NODE_IN_MASK2, uREXP_parse_string_variable());
            } else {
                if (!sorvex()) uSYNTREE_node1(NODE_IN_NOPROMPT);
                uSYNTREE_node2(NODE_IN_USING_NUM, uREXP_parse_numeric_variable());
            }
        } else {
            fail(ERR_2_SYNTAX);
        }
    }
    return 0;
}

int parse_input(bool timed) {
    next();
    if (cur() == TOK_END_STATEMENT) fail(ERR_2_SYNTAX);
    int timeout = -1;
    if (timed) {
        timeout = uREXP_parse_expression();
        opt_comma();
    }
    int ch = -1;
    if (cur() == TOK_FILE) ch = stp_parse_file_clause();
    if (timed) {
        if (ch >= 0) uSYNTREE_node3(NODE_TINPUT_CH, timeout, ch);
        else uSYNTREE_node2(NODE_TINPUT, timeout);
        if (uTOK_ends_with_semicolon()) uSYNTREE_node1(NODE_PR_SEMI);
    } else if (ch >= 0) {
        uSYNTREE_node2(NODE_INPUT_CH, ch);
    } else {
        uSYNTREE_node1(NODE_INPUT);
    }
    if (ch < 0) uSYNTREE_node1(NODE_PRINT);
    opt_comma();
    if (cur() == TOK_USING) {
        parse_input_using();
    } else {
        stp_parse_input_prompts();
        stp_parse_input_list();
    }
    if (timed) uSYNTREE_node1(NODE_TINPUT_END);
    return 0;
}

int parse_let_or_assignment() { return stp_parse_assignment(); }

// DO WHILE / DO UNTIL.
int parse_do() {
    next();
    if (cur() == TOK_WHILE) return parse_hooks().b32_parse_do_while();
    if (cur() == TOK_UNTIL) return parse_hooks().b32_parse_do_until();
    fail(ERR_12_MISPLACED_STATEMENT);
}

bool is_b32_statement(int t) {
    switch (t) {
        case 204: case 206: case 208: case 209: case 210: case 211: case 212: case 213:
        case 214: case 219: case 221: case 222: case 223: case 224: case 225: case 232:
        case 233: case 235: case 248:
            return true;
        default:
            return false;
    }
}

// The REM prefix: REM followed by a "$" keyword or an underscore CALL name.
bool rem_prefix() {
    if (cur() != TOK_REM || sp.skip_rem_prefix) return false;
    int i = idx() + 1;
    int t = uTOK_type_at(i);
    char buf[2] = {0, 0};
    if (t == TOK_CALL_NAME) {
        uTOK_call_name_text(i, buf, 1);
        return buf[0] == '_';
    }
    if (t == TOK_END_STATEMENT || t >= 400) return false;
    uTOK_text(i, buf, 1);
    return buf[0] == '$';
}

int dispatch() {
    int t = cur();
    switch (t) {
        case TOK_BLOCK: return parse_block();
        case TOK_READ: return parse_read();
        case TOK_WRITE: return parse_write();
        case TOK_CHAIN: return parse_chain(false);
        case TOK_SWAP: return parse_chain(true);
        case TOK_STRING: {
            int s = uREXP_parse_string_operand();
            return uSYNTREE_node2(NODE_SWAP, s);
        }
        case TOK_GOTO:
        case TOK_GOSUB: {
            next();
            int l = line_ref();
            return uSYNTREE_node2(t, l);
        }
        case TOK_CON:
        case TOK_RETURN:
        case TOK_STOP:
        case TOK_BYE:
        case TOK_NEW:
        case TOK_RANDOMIZE:
            next();
            return uSYNTREE_node1(t);
        case TOK_CLOSE:
            next();
            if (cur() == TOK_FILE) {
                int n = stp_parse_file_expression();
                opt_comma();
                return uSYNTREE_node2(NODE_CLOSE_FILE, n);
            }
            opt_comma();
            return uSYNTREE_node1(NODE_CLOSE);
        case TOK_DATA: return parse_data();
        case TOK_DEF: return uREXP_parse_def_fn();
        case TOK_DELAY:
            next();
            return uSYNTREE_node2(NODE_DELAY, uREXP_parse_expression());
        case TOK_DELETE: return parse_delete();
        case TOK_DELREC: return simple_statement(t, "nn");
        case TOK_DIM: return parse_dim();
        case TOK_END: return parse_end();
        case TOK_EXTRACT: return simple_statement(t, "sssv");
        case TOK_FOR: return parse_for();
        case TOK_NEXT: {
            next();
            if (cur() != TOK_NUMVAR) fail(ERR_2_SYNTAX);
            int v = idx();
            next();
            return uSYNTREE_node2(NODE_NEXT, v);
        }
        case TOK_GETREC: return simple_statement(t, "nv");
        case TOK_IF: return stp_parse_if();
        case TOK_ELSE:
            next();
            uSYNTREE_node1(NODE_BLOCK_ELSE);
            if (cur() != TOK_END_STATEMENT) stp_parse_statement();
            return 0;
        case TOK_INPUT: return parse_input(false);
        case TOK_TINPUT: return parse_input(true);
        case TOK_KADD:
        case TOK_KDEL:
        case TOK_KFIND:
        case TOK_KNEXT:
        case TOK_KPREV:
            return parse_keyed(t);
        case TOK_LET:
        case TOK_NUMVAR:
        case TOK_STRVAR:
            return parse_let_or_assignment();
        case TOK_LOCK: return parse_lock();
        case TOK_UNLOCK:
            next();
            if (!more()) return uSYNTREE_node1(NODE_UNLOCK);
            return uSYNTREE_node2(NODE_UNLOCK_N, uREXP_parse_expression());
        case TOK_LOPEN: return parse_lopen();
        case TOK_LREAD: return parse_lread(NODE_LREAD);
        case TOK_LWRITE: return parse_lread(NODE_LWRITE);
        case TOK_ON: return parse_on();
        case TOK_OPEN: return parse_open();
        case TOK_PACK: return parse_pack(false);
        case TOK_UNPACK: return parse_pack(true);
        case TOK_POSITION: return parse_position();
        case TOK_PRINT:
        case TOK_SEMICOLON:
            return parse_print();
        case TOK_REM:
        case TOK_RFORM:
            return parse_text(t);
        case TOK_OR:
        case TOK_SVX_QUERY:
        case TOK_UNPARSED:
            return parse_text(NODE_UNPARSED);
        case TOK_RENAME: return parse_rename();
        case TOK_RESTORE:
            next();
            if (is_line_ref(cur())) return uSYNTREE_node2(NODE_RESTORE_L, line_ref());
            return uSYNTREE_node1(NODE_RESTORE);
        case TOK_SCANUNTIL:
        case TOK_SCANWHILE:
            return parse_scan(t);
        case TOK_STRPOS: return parse_strpos();
        case TOK_VALUE: return parse_value();
        case TOK_QLOAD:
        case TOK_QSTORE:
        case TOK_QADD:
        case TOK_QSUB:
        case TOK_QMUL:
        case TOK_QDIV:
            return parse_quad(t);
        case TOK_ERASE: {
            next();
            int a = line_ref();
            opt_comma();
            return uSYNTREE_node3(NODE_ERASE, a, line_ref());
        }
        case TOK_DIR:
            next();
            if (!more()) return uSYNTREE_node1(NODE_DIR);
            return uSYNTREE_node2(NODE_DIR_S, uREXP_parse_string_operand());
        case TOK_ENTER:
            next();
            return uSYNTREE_node2(NODE_ENTER, uREXP_parse_string_operand());
        case TOK_D_CALL: {
            int r = uCALLnew_parse_call_expression();
            if (r < 0) fail(ERR_2_SYNTAX);
            return r;
        }
        case TOK_CALL_NAME: {
            int r = uCALLnew_parse_call();
            if (r < 0) fail(ERR_2_SYNTAX);
            return r;
        }
        case TOK_DO: return parse_do();
        case TOK_LOOP: return parse_hooks().b32_parse_loop();
        case TOK_UNSUPPORTED: fail(ERR_25_CANNOT_TRANSLATE);
        case TOK_AT: fail(ERR_2_SYNTAX);
        default:
            break;
    }
    if (is_b32_statement(t)) return parse_hooks().b32_parse_statement(t);
    if (stp_parse_system_statement(t)) return 0;
    fail(ERR_12_MISPLACED_STATEMENT);
}

}  // namespace

// ---- Interfaces -----------------------------------------------------------------

int stp_block_state() { return sp.block_state; }
void stp_clear_block_state() { sp.block_state = 0; }
void stp_set_block_state(int state) { sp.block_state = state; }
void stp_skip_rem_prefix_once() { sp.skip_rem_prefix = true; }

int stp_operands(const char* pattern, int* ops) {
    int n = 0;
    for (const char* p = pattern; *p && n < 6; ++p) {
        if (n > 0) opt_comma();
        switch (*p) {
            case 'n': ops[n++] = uREXP_parse_expression(); break;
            case 'v': ops[n++] = uREXP_parse_numeric_variable(); break;
            case 's': ops[n++] = uREXP_parse_string_operand(); break;
            default:
                if (cur() != TOK_STRVAR) fail(ERR_2_SYNTAX);
                ops[n++] = uREXP_parse_string_variable();
                break;
        }
    }
    return n;
}

int stp_node(int kind, const int* o, int n) {
    switch (n) {
        case 0: return uSYNTREE_node1(kind);
        case 1: return uSYNTREE_node2(kind, o[0]);
        case 2: return uSYNTREE_node3(kind, o[0], o[1]);
        case 3: return uSYNTREE_node4(kind, o[0], o[1], o[2]);
        case 4: return uSYNTREE_node5(kind, o[0], o[1], o[2], o[3]);
        case 5: return uSYNTREE_node6(kind, o[0], o[1], o[2], o[3], o[4]);
        default: return uSYNTREE_node7(kind, o[0], o[1], o[2], o[3], o[4], o[5]);
    }
}

int stp_position_node(int type) {
    int token = idx() - sp.rem_prefix;
    if (token < 0) token = 0;
    if (type == POS_COMMENT || type == POS_DEBUG) return uSYNTREE_node3(NODE_POSITION_MARK, type, token);
    return uSYNTREE_node2(NODE_POSITION_MARK, type);
}

int stp_parse_statement() {
    if (uTOK_cursor() == 0) {
        next();
        // A line number in front of a statement kept as text is stepped over.
        if (cur() == TOK_INTEGER && uTOK_type_at(1) == TOK_UNPARSED) next();
    }
    if (++sp.depth > 32) {
        --sp.depth;
        fail(ERR_2_SYNTAX);
    }
    struct DepthGuard {
        ~DepthGuard() { --sp.depth; }
    } guard;
    if (sp.depth == 1) {
        sp.rem_prefix = 0;
        if (rem_prefix()) {
            next();
            sp.rem_prefix = 1;
        }
        sp.skip_rem_prefix = false;
        if (sorvex()) uTOK_demote_keywords();
        if (stp_parse_line_number_form()) return 0;
    }
    dispatch();
    return 0;
}

int stp_parse_file_clause() {
    if (cur() != TOK_FILE) fail(ERR_2_SYNTAX);
    next();
    if (cur() != TOK_LPAREN) fail(ERR_11_PARENTHESIS_EXPECTED);
    next();
    int first = uREXP_parse_expression();
    if (cur() == TOK_RPAREN) {
        next();
        return first;
    }
    opt_comma();
    int second = uREXP_parse_expression();
    if (cur() != TOK_RPAREN) fail(ERR_11_PARENTHESIS_EXPECTED);
    next();
    uSYNTREE_node2(NODE_POSITION_MARK, POS_MULTIPLE);
    uSYNTREE_node3(NODE_POSITION, first, second);
    return first;
}

int stp_parse_file_expression() {
    if (cur() != TOK_FILE) fail(ERR_2_SYNTAX);
    uREXP_expect_lparen();
    int n = uREXP_parse_expression();
    uREXP_expect_rparen();
    return n;
}

int stp_parse_if() {
    next();
    int condition = uREXP_parse_expression();
    int how = TOK_THEN;
    if (cur() == TOK_THEN) {
        next();
    } else if (cur() == TOK_GOTO || cur() == TOK_GOSUB) {
        how = cur();
        next();
        if (!is_line_ref(cur())) fail(ERR_2_SYNTAX);
    }
    // THEN at the end of the statement, written or not, opens a block.
    if (how == TOK_THEN && cur() == TOK_END_STATEMENT) return uSYNTREE_node2(NODE_BLOCK_IF, condition);
    uSYNTREE_node2(NODE_IF, condition);
    if (is_line_ref(cur()))
        uSYNTREE_node2(how == TOK_GOSUB ? NODE_GOSUB : NODE_GOTO, line_ref());
    else
        stp_parse_statement();
    if (cur() == TOK_ELSE) {
        next();
        if (cur() == TOK_END_STATEMENT) fail(ERR_2_SYNTAX);
        uSYNTREE_node1(NODE_ELSE);
        if (is_line_ref(cur()))
            uSYNTREE_node2(NODE_GOTO, line_ref());
        else
            stp_parse_statement();
        if (cur() != TOK_END_STATEMENT && cur() != TOK_ELSE) fail(ERR_2_SYNTAX);
    } else if (cur() != TOK_END_STATEMENT) {
        fail(ERR_2_SYNTAX);
    }
    return uSYNTREE_node1(NODE_IF_END);
}

int stp_parse_assignment() {
    int first_node = uSYNTREE_statement_count();
    for (;;) {
        // Targets.
        int kind = 0;  // TOK_NUMVAR or TOK_STRVAR
        int targets[SYNTREE_STATEMENTS];
        int count = 0;
        for (;;) {
            uTOK_accept(TOK_LET);
            int t = cur();
            if (t != TOK_NUMVAR && t != TOK_STRVAR) fail(ERR_2_SYNTAX);
            if (kind != 0 && kind != t) fail(ERR_2_SYNTAX);
            kind = t;
            int target;
            if (t == TOK_STRVAR) {
                uSYNTREE_set_string_target(true);
                target = uREXP_parse_string_variable();
                uSYNTREE_set_string_target(false);
            } else {
                target = uREXP_parse_numeric_variable();
            }
            uSYNTREE_node3(NODE_LET, target, 0);
            if (count >= SYNTREE_STATEMENTS) fail(ERR_1538_TOO_MANY_STATEMENTS);
            targets[count++] = uSYNTREE_statement_count() - 1;
            if (cur() != TOK_COMMA) break;
            if (count == 1) uSYNTREE_node2(NODE_POSITION_MARK, POS_MULTIPLE);
            next();
        }
        if (cur() != TOK_EQ) fail(ERR_2_SYNTAX);
        next();
        int value = kind == TOK_STRVAR ? uREXP_parse_string_list() : uREXP_parse_expression();
        for (int k = 0; k < count; ++k) {
            uSYNTREE_set(targets[k], 2, value);
            if (kind == TOK_NUMVAR && count > 1) {
                int nk = k == 0 ? NODE_MASSIGN_FIRST : k == count - 1 ? NODE_MASSIGN_LAST : NODE_MASSIGN_MID;
                uSYNTREE_set(targets[k], 0, nk);
            }
        }
        if (cur() != TOK_BACKSLASH) break;
        next();
        uSYNTREE_node2(NODE_POSITION_MARK, POS_BACKSLASH);
    }
    (void)first_node;
    return 0;
}

int stp_parse_print_using() {
    next();  // past USING
    uSYNTREE_node2(NODE_PR_USING, uREXP_parse_string_operand());
    stp_parse_using_items();
    return uSYNTREE_node1(NODE_PR_END);
}

int stp_parse_using_items() {
    bool seen = false;
    while (more()) {
        if (using_separator(cur())) {
            next();
            if (!more() && seen) fail(ERR_2_SYNTAX);
            seen = true;
            continue;
        }
        if (string_next())
            uSYNTREE_node2(NODE_PR_STRING, uREXP_parse_string_item());
        else
            uSYNTREE_node2(NODE_PR_NUM, uREXP_parse_expression());
    }
    return 0;
}

int stp_parse_input_prompts() {
    int n = input_prompts();
    if (n == 0) uSYNTREE_node1(NODE_IN_NOPROMPT);
    return n;
}

int stp_parse_input_list() {
    while (more()) {
        int t = cur();
        if (t == TOK_COMMA) {
            next();
            continue;
        }
        if (t == TOK_SEMICOLON) {
            uSYNTREE_node1(NODE_PR_SEMI);
            next();
            break;
        }
        if (t == TOK_STRING || t == TOK_AT) {
            input_prompts();
            continue;
        }
        int kind;
        int node;
        if (t == TOK_NUMVAR) {
            kind = NODE_IN_NUM;
            node = uREXP_parse_numeric_variable();
        } else if (t == TOK_STRVAR) {
            kind = NODE_IN_STR;
            node = uREXP_parse_string_variable();
        } else {
            fail(ERR_2_SYNTAX);
        }
        if (cur() == TOK_SEMICOLON) {
            uSYNTREE_node1(NODE_PR_SEMI);
            next();
        }
        uSYNTREE_node2(kind, node);
    }
    return 0;
}

int stp_parse_on_event() {
    int event = cur();
    next();
    bool then_written = uTOK_accept(TOK_THEN) != 0;
    if (cur() == TOK_END_STATEMENT) fail(ERR_2_SYNTAX);
    if (cur() == TOK_INT) {
        next();
        return uSYNTREE_node1(event == TOK_ERR ? NODE_ERR_INT : NODE_IKEY_INT);
    }
    uSYNTREE_node1(event == TOK_ERR ? NODE_ON_ERR : NODE_ON_IKEY);
    if (is_line_ref(cur())) {
        if (!then_written) fail(ERR_2_SYNTAX);
        uSYNTREE_node2(NODE_GOTO, line_ref());
    } else {
        stp_parse_statement();
    }
    return uSYNTREE_node1(NODE_ON_END);
}

void stp_close_split_ifs() {
    while (uTOK_then_count() > 0) {
        uTOK_set_then_count(uTOK_then_count() - 1);
        session_services().translate_text_inner("END IF\n");
    }
}
