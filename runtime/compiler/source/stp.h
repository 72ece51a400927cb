// stp: the statement parser. Reads one statement from the TokenList and appends
// its statement-level nodes to the SyntaxTreePool: the language statements, the
// system statements (STMA, STMB, STMC, STME), the program and debugging commands,
// and the hand-over to the CALL and dialect parsers. Calls uTOK, uREXP, uSYNTREE.
#pragma once

// Parse one statement from the current token; returns 0. Stops at the end of the
// statement, at ELSE, or at a token the caller checks.
int stp_parse_statement();

// Block state of the parser, read by the command loop: 2 when the statement was an
// immediate line-number form ("n" or "n, m") that counts as a line without
// statements; 0 otherwise. Cleared by stp_clear_block_state.
int stp_block_state();
void stp_clear_block_state();
void stp_set_block_state(int state);

// Translate "END IF" once for every THEN split the tokeniser counted.
void stp_close_split_ifs();

// Switch the REM-prefix check off for the next statement (the command loop).
void stp_skip_rem_prefix_once();

// Helpers shared by the statement parsers.
int stp_parse_if();
int stp_parse_assignment();
int stp_parse_print_using();
// The items behind a PRINT USING mask, up to the end of the statement or ELSE.
int stp_parse_using_items();
int stp_parse_input_prompts();
int stp_parse_input_list();
int stp_parse_on_event();
int stp_parse_file_clause();
int stp_parse_file_expression();
int stp_position_node(int type);
// Operands by pattern letters (n numeric expression, v numeric variable, s string
// variable or literal, i string variable with selectors), each but the first
// behind an optional comma; their node indexes into ops; their count.
int stp_operands(const char* pattern, int* ops);
// Appends [kind, ops...] with n operands (0 to 6); the index behind the node.
int stp_node(int kind, const int* ops, int n);
// The system statements, commands and debugging commands; 1 when the current
// token (the statement's first) started one of them, else 0.
int stp_parse_system_statement(int code);
int stp_parse_numeric_declaration();
// The immediate forms "n" and "n, m" of a typed line (a line number, then the end
// of the statement or a comma); 1 when the piece was one of them.
int stp_parse_line_number_form();
// The line references (numbers, or negated label ids) of the range an immediate
// form asked to list; valid while the block state is 2.
void stp_immediate_list_range(int* from, int* to);

// The program-key check that $N asks (0: the key BBKEY does not match); none
// installed permits every program.
void stp_set_program_key_check(int (*matches)());
