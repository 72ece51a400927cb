// The entries through which the tokeniser and the parsers reach the dialect
// packages above them (the CALL registry has its hooks in call_registry.h). Each
// answers "off" until its package switches it on at start-up: the Sorvex mode is
// off, the B32 constructs are recognised but not supported (translation error
// 25; the B32 $SORT form error 2).
#pragma once

struct ParseHooks {
    int (*svx_mode)();                          // uSVX_mode: non-zero while Sorvex is on
    int (*b32_parse_statement)(int code);       // uB32syn_parse_statement
    int (*b32_parse_do_while)();                // uB32syn_parse_do_while
    int (*b32_parse_do_until)();                // uB32syn_parse_do_until
    int (*b32_parse_loop)();                    // uB32syn_parse_loop
    int (*b32_parse_sort)();                    // uB32syn_parse_sort
    int (*b32_parse_date_function)();           // uB32syn_parse_date_function
};

const ParseHooks& parse_hooks();
// Every field set.
void parse_hooks_install(const ParseHooks& hooks);
