// The source debugger at the command level (module uDBG): the debug statements
// of extended opcode 423, the reports (variables, dumps, channels, stacks,
// memory, the full debug report and its dump file "%.8s.brk"), the function-key
// prompts shown while debugging, line references, and the entries the studio
// link uses. The stop state itself is the engine's (ovfixes, udbg_engine).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// Extended opcode 423 and its sub-operation byte.
int uOP_DEBUG_GROUP();
void uDBG_register_handlers();
// The session's entries for the lower layers: line texts and the instruction trace.
void uDBG_install_hooks();

// Line references: "@label", "n.m" (statement m of line n), "n" (line n, or in
// physical-line mode the n-th line). -1 with "No such line.\n" when none.
int32_t uDBG_parse_line_ref(const std::string& text);

// The function-key debugger: the flag that it owns the prompt, the menu bar,
// the line reader that ends on Return or a function key, and the dispatch of
// a line ended by a function key.
bool uDBG_prompt_active();
void uDBG_show_menu();
// Reads a line of at most size - 1 characters into buf; the number of the
// function key that ended it (1 for F1 ...), 0 for Return, -1 for another key
// after the function-key prefix.
int uDBG_read_line(char* buf, int size);
// F1 to F4 and F10 act by the prompt kind; any other key: "\awhat?".
void uDBG_input_dispatch(const char* line, int key);

// The studio's requests (results as the studio link replies them).
void uDBG_toggle_break(const std::string& line_text);
// 0 added or updated, 1 unknown variable, 2 table full; *entry the entry used.
int uDBG_add_watch(const std::string& condition, int* entry);
// 1 for an index outside 0..4, else 0; a free entry frees them all.
int uDBG_delete_watch(int index);
void uDBG_stop();

// The number of open channels, channel 16 always counted.
int uDBG_count_open_channels();
// The instruction trace of the operation at the code pointer.
void uDBG_instruction_trace();
// The listed text of a line ("00020 PRINT X").
std::string uDBG_line_text(int32_t index);
