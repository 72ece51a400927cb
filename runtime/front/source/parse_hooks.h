// The entries through which the tokeniser and the parsers reach the dialect and
// CALL packages above them. Each answers "off" until its package switches it on
// at start-up: the Sorvex mode is off, the B32 constructs are recognised but not
// supported (translation error 25; the B32 $SORT form error 2), CALL statements
// are not parsed (the parser reports error 2) and no CALL function is known.
#pragma once

struct ParseHooks {
    int (*svx_mode)();                          // uSVX_mode: non-zero while Sorvex is on
    int (*b32_parse_statement)(int code);       // uB32syn_parse_statement
    int (*b32_parse_do_while)();                // uB32syn_parse_do_while
    int (*b32_parse_do_until)();                // uB32syn_parse_do_until
    int (*b32_parse_loop)();                    // uB32syn_parse_loop
    int (*b32_parse_sort)();                    // uB32syn_parse_sort
    int (*b32_parse_date_function)();           // uB32syn_parse_date_function
    int (*call_parse)();                        // uCALLnew_parse_call: node, or -1
    int (*call_parse_expression)();             // uCALLnew_parse_call_expression: node, or -1
    // uCALLnew_find_function: 1 found (code, first character), 0 not found.
    int (*call_find_function)(const char* name, int* code, int skip_underscore, char* first);
    bool (*call_is_svx_package)(int index);     // uCALLnew_is_svx_package
};

const ParseHooks& parse_hooks();
// Every field set.
void parse_hooks_install(const ParseHooks& hooks);
