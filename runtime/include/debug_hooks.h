// The source debugger's and the development-studio link's entries that the
// layers below them call (the engine's trace hook, the terminal's escape check):
// a line's listed text, the instruction trace, the studio's command reader and
// its notices. The session installs them at start-up; until then a line lists
// as nothing, nothing is traced and no studio is told anything.
#pragma once
#include <cstdint>
#include <string>

struct DebugHooks {
    // The listed text of the line at a line-table index ("00020 PRINT X").
    std::string (*line_text)(int32_t index);                 // uSMfp_line_text
    void (*instruction_trace)();                             // uDBG_instruction_trace
    // ESC "%" arrived in the terminal input: reads and runs the studio command.
    void (*remote_command)();                                // RemStuEsc_receive_command
    void (*notify_state)(int type, int32_t line, int32_t extra);   // RemStuEsc_notify_state (notice 3)
    // Notice 7; non-zero: the line is to be reported.
    int (*notify_seven)();                                   // RemStuEsc_notify_seven
    void (*notify_line)(int32_t index, int flag);            // RemStuEsc_notify_line (notice 5)
    void (*notify_break)(const char* text);                  // RemStuEsc_notify_break (notice 4)
    void (*notify_program_cleared)();                        // RemStuEsc_notify_program_cleared (notice 6)
    void (*send_listing)();                                  // RemStuEsc_send_listing
    // The ordinal of a line as the studio counts it (its row in the listing).
    int32_t (*line_ordinal)(int32_t index);                  // RemStuEsc_line_ordinal
};

const DebugHooks& debug_hooks();
// Every field set.
void debug_hooks_install(const DebugHooks& hooks);
