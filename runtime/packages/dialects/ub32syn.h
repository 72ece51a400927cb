// uB32syn: syntax of the B32 dialect constructs: the parsers of the B32 "$"
// statements, DO loops, the B32 $SORT form and $DATE$, called by the statement
// and expression parsers; each appends its own nodes and returns like them;
// and their generator.
#pragma once

// A B32 "$" statement (or a Sorvex screen word); code is the statement's keyword code.
int uB32syn_parse_statement(int code);
int uB32syn_parse_do_while();
int uB32syn_parse_do_until();
// LOOP, END DO and END LOOP.
int uB32syn_parse_loop();
// $SORT with a numeric variable first.
int uB32syn_parse_sort();
// $DATE$( [n [, n [, n]]] ) as a string function node; its index.
int uB32syn_parse_date_function();
// The generator of the B32 statement nodes (kinds 204 to 248 and 227).
void uB32syn_gen_statement(int node);
