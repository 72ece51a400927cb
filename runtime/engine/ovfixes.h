// Program keys, the debug permission, the per-line trace hook, GETENV and
// PUTENV, the source-marker and record-layout groups, and the string operand
// readers of the CALL packages.
#pragma once
#include <cstddef>
#include <cstdint>

int ovfixes_program_key_matches();             // 2 no key, 1 BBKEY equal, 0 otherwise
void ovfixes_set_program_key(const char* text);
const char* ovfixes_program_key();
void ovfixes_scramble_key_text(char* text, int mode);   // 1 scramble, 0 unscramble
int ovfixes_bbdebug_enabled();
// 0 when allowed; otherwise "\awhat?\n" and command mode.
int ovfixes_check_debug_allowed();
void ovfixes_set_debug_access(bool on);
// Trace: level 0 off; 2 and above print "[line] ".
void ovfixes_set_trace_level(int level);
int ovfixes_trace_level();
void ovfixes_line_trace_hook(int at_line_start, int32_t line_index, int caller);
// The engine's call at a line start (the code pointer at the line's LBEG).
void ovfixes_line_trace_hook_engine();
void ovfixes_debug_program_end();
int ovfixes_is_program_file_name(const char* name);
const char* uDATAMAN_build_date();

// String operand readers (data pointer; length through the out argument).
uint8_t* ovfixes_str_operand1(int32_t* length);
uint8_t* ovfixes_str_operand2(int32_t* length);
uint8_t* ovfixes_str_operand3(int32_t* length);
uint8_t* ovfixes_str_operand4(int32_t* length);
int ovfixes_str_operand1_cstr(char* buf, size_t size);
int ovfixes_str_operand2_cstr(char* buf, size_t size);

// Extended-opcode handlers.
int uOP_GETENV();
int uOP_PUTENV();
// Puts GETENV and PUTENV into the engine's opcode table.
void ovfixes_register_handlers();
