// uCALLnew, statement parsers of the two CALL forms. An argument list runs to
// the end of the statement, ")" or ELSE; commas between arguments may be left
// out. A string literal or string variable (with its selectors) is a string
// argument, a label a label argument, anything else a numeric expression. For
// the Sorvex functions that take the words ON and OFF, the tokeniser's split
// turns them into the values 1 and 0; those that take the FILE form may begin
// with FILE(channel[, n]) and, for the keyed ones, INDEX(arguments), whose
// expressions become the first arguments in order. Calls uTOK, uREXP, uSYNTREE, the
// registry hooks and UNITRAN_translation_error.
#include "ucallnew_parse.h"

#include <vector>

#include "call_registry.h"
#include "kelm_control.h"
#include "syntaxtree.h"
#include "urexp.h"
#include "utok.h"

namespace {

int cur() { return uTOK_current_type(); }

bool list_ends(int t) { return t == TOK_END_STATEMENT || t == TOK_RPAREN || t == TOK_ELSE; }

// The arguments up to the end of the list, appended to `args`.
void parse_argument_list(std::vector<int>& args) {
    while (!list_ends(cur())) {
        if (uTOK_accept(TOK_COMMA)) continue;
        const int t = cur();
        if (t == TOK_STRING || t == TOK_STRVAR) {
            args.push_back(uREXP_parse_string_operand());
        } else if (t == TOK_LABEL) {
            args.push_back(uREXP_parse_label());
        } else if (t == TOK_SPLIT_ON || t == TOK_SPLIT_OFF) {
            args.push_back(uSYNTREE_leaf(-1));
            uTOK_next();
        } else {
            args.push_back(uREXP_parse_expression());
        }
    }
}

int argument_node(const std::vector<int>& args) {
    const int list = uSYNTREE_word1(NODE_CALL_ARGUMENTS);
    uSYNTREE_word1(static_cast<int>(args.size()));
    for (int a : args) uSYNTREE_word1(a);
    return list;
}

int parse_arguments() {
    std::vector<int> args;
    parse_argument_list(args);
    return argument_node(args);
}

void expect(int type) {
    if (cur() != type) UNITRAN_translation_error(type == TOK_RPAREN ? ERR_11_PARENTHESIS_EXPECTED : ERR_2_SYNTAX);
    uTOK_next();
}

// FILE(x[, y]) [, INDEX(arguments)] [[,] arguments], FILE already current.
int parse_file_form(int id) {
    std::vector<int> args;
    uTOK_next();
    expect(TOK_LPAREN);
    args.push_back(uREXP_parse_expression());
    if (uTOK_accept(TOK_COMMA)) args.push_back(uREXP_parse_expression());
    expect(TOK_RPAREN);
    if (cur() != TOK_END_STATEMENT && cur() != TOK_ELSE) {
        expect(TOK_COMMA);
        if (call_has_index_part(id) && cur() == TOK_INDEX) {
            uTOK_next();
            expect(TOK_LPAREN);
            parse_argument_list(args);
            expect(TOK_RPAREN);
            uTOK_accept(TOK_COMMA);
        }
        parse_argument_list(args);
        if (cur() == TOK_RPAREN) UNITRAN_translation_error(ERR_2_SYNTAX);
    }
    return argument_node(args);
}

}  // namespace

int uCALLnew_parse_call() {
    const int id = uTOK_value_at(uTOK_index()) & 0xFFFF;
    if (call_takes_on_off(id)) uTOK_split_on_off();
    uTOK_next();
    if (call_has_file_form(id) && cur() == TOK_FILE) return uSYNTREE_node4(NODE_CALL, -1, id, parse_file_form(id));
    uTOK_accept(TOK_COMMA);
    const bool paren = uTOK_accept(TOK_LPAREN) != 0;
    const int list = parse_arguments();
    if (paren) {
        if (cur() != TOK_RPAREN) UNITRAN_translation_error(ERR_11_PARENTHESIS_EXPECTED);
        uTOK_next();
    }
    return uSYNTREE_node4(NODE_CALL, -1, id, list);
}

int uCALLnew_parse_call_expression() {
    uTOK_next();
    uTOK_accept(TOK_COMMA);
    if (cur() != TOK_NUMVAR) UNITRAN_translation_error(ERR_2_SYNTAX);
    const int target = uREXP_parse_numeric_variable();
    uTOK_accept(TOK_COMMA);
    if (cur() != TOK_STRING && cur() != TOK_STRVAR) UNITRAN_translation_error(ERR_2_SYNTAX);
    const int package = uREXP_parse_string_operand();
    const int list = parse_arguments();
    return uSYNTREE_node4(NODE_CALL, target, package, list);
}
