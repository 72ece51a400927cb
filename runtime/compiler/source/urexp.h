// uREXP: the expression parser. Recursive descent over the TokenList that builds
// expression nodes in the SyntaxTreePool; every parser leaves the cursor on the
// first token behind what it parsed and returns the index of the node it built.
// Calls uTOK (tokens), uSYNTREE (nodes) and UNITRAN_translation_error.
#pragma once

int uREXP_parse_expression();
int uREXP_parse_numeric_variable();
int uREXP_parse_string_variable();
int uREXP_parse_string_operand();
int uREXP_parse_string_item();
int uREXP_parse_string_list();
int uREXP_parse_label();
// 1 when the current token starts a string item (a string literal, a string
// variable or a string function), so that a statement parser can choose between
// a string item and a numeric expression.
int uREXP_starts_string();
void uREXP_expect_lparen();
void uREXP_expect_rparen();
// DEF FNx(nv) = n; appends [37, letter, expression, parameter token].
int uREXP_parse_def_fn();
// Token number of the parameter of the DEF FN being defined (-1: none).
void uREXP_set_fn_parameter(int token);
int uREXP_fn_parameter();
