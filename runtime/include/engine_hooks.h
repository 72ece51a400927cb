// The engine's entries that layers below it call: the escape entries of the
// terminal input (interrupt keys, signals), the interrupt check of the line
// hook, the hang-up notice and BYE; the line store's and the pool's notices;
// the program key of BBKEY; the receiver of the messages between jobs; PRINT's
// terminal column and flush (the line editor starts at that column and leaves
// it where the line ended). The engine installs them at start-up; until then an
// escape or notice does nothing, nothing is pending, BYE ends the process and
// the terminal column is 1.
#pragma once
#include <cstdint>

struct EngineHooks {
    void (*on_sigint)(int sig);               // uESCOP_on_sigint
    void (*on_sigbreak)();                    // uESCOP_on_sigbreak
    void (*raise_escape)();                   // uESCOP_raise_escape
    void (*console_interrupt)();              // uESCOP_console_interrupt
    int (*check_interrupt)(int lines);        // uEXCEP_check_interrupt
    int (*escape_pending)();                  // uEXCEP_escape_pending
    void (*hangup_pending)();                 // uEXCEP_hangup_pending
    void (*bye)();                            // uexcep2_bye; must not return
    void (*forget_handler_line)(int32_t line_index);   // uEXCEP_forget_handler_line
    void (*tables_moved)();                   // uENGINE_tables_moved
    void (*set_program_key)(const char* value);        // ovfixes_set_program_key
    void (*receive_message)();                // uSTMB_receive_message (signal 52)
    int (*terminal_column)();                 // uPRINT_terminal_column (1-based)
    void (*set_terminal_column)(int column);  // uPRINT_set_terminal_column
    void (*flush_print)();                    // uPRINT_flush_terminal
};

const EngineHooks& engine_hooks();
// Every field set.
void engine_hooks_install(const EngineHooks& hooks);
// BYE through the installed entry; never returns.
[[noreturn]] void engine_bye();
