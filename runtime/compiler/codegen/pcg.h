// pcg: the p-code emitter, the one writer of compiled-line bytes. Owns the
// 512-byte line buffer (LBEG ... LEND), the patch mark, the saved copy, the
// line-reference form flags and the one-line-IF state; offers plain emission,
// line references and jumps, the register moves and the BBINIT insertions.
// Calls the line store (uLSIMPLE), the tokeniser and the expression generator.
#pragma once
#include <cstdint>
#include <string>

#include "opcodes.h"

// ---- Buffer ------------------------------------------------------------------
// Length 0, patch mark 0, one-line-IF state cleared; before LBEG.
void pcg_reset();
// An opcode: 256 and above as 255 and the slot. Moves the patch mark behind
// LBEG, ELSE, BISTART, ERR and IKEY; behind IF's skip byte; behind DEF's operands.
void pcg_emit_op(int code);
// One operand byte; a value of 256 or more is written as two bytes (high, low).
void pcg_emit_byte(int value);
// Advances the length by n bytes without writing them.
void pcg_reserve(int n);
// Overwrites a byte already written (error 1548 outside the code).
void pcg_patch_byte(int position, int value);
// Patch mark := current length + offset.
void pcg_set_mark(int offset);
int pcg_mark();
// Makes room of n bytes at the patch mark and copies the bytes in.
void pcg_insert_at_mark(const uint8_t* bytes, int n);
int pcg_length();
// The code bytes (LBEG first).
uint8_t* pcg_buffer();
// The line as it runs at once: its length byte (set here, as in a stored line)
// followed by the code, 1 + pcg_length() bytes.
uint8_t* pcg_line_image();
const PcodeLine& pcg_line();
// The saved copies of the line (ENTER and EVAL translate through the same
// emitter, one inside another): each restore takes back the last save.
void pcg_save_line();
void pcg_restore_line();

// ---- Operands ----------------------------------------------------------------
void pcg_emit_long(int32_t value);       // four bytes, big-endian
// A variable opcode pair: the plain form with one index byte below 256, the X
// form with two bytes from 256 on.
void pcg_emit_var_op(int op_b, int op_hl, int index);
void pcg_emit_u16(int value);            // two bytes, big-endian, whatever the value
// A count byte and n bytes (a literal or text); translation error 2 above 255 bytes.
void pcg_emit_text(const char* text, int n);
// A reference to line-table entry `index` in the form the flags and the sorted
// part of the line table choose.
void pcg_emit_line_ref(int32_t index);
// The entry for a line-reference token (created as a forward reference when
// missing; error 1552 when that fails), marked referenced, written as a reference.
int32_t pcg_emit_line_operand(int token);
// The entry of a line-reference token without writing it (same creation rule).
int32_t pcg_line_entry_for_token(int token);
// An opcode and its target line; GOTO, GOSUB and RFSLIT take their index-form
// opcodes for a target outside the sorted part (error 25 for other opcodes).
void pcg_emit_jump(int opcode, int token);
// True when entry `index` is addressed by its line number (the sorted part).
bool pcg_in_sorted_part(int32_t index);
// Forced-number flag (ERASE) and index-only flag (LIST and debugger operands).
void pcg_set_forced_number(bool on);
void pcg_set_index_only(bool on);

// ---- Registers ---------------------------------------------------------------
// A numeric expression into A (n = 1) or argument register n (2..5).
void pcg_numeric_to_register(int node, int n);
// A string operand into string operand 1 (n = 1) or string argument n (2..5);
// output = 1 prepares a variable as an output area.
void pcg_string_to_register(int node, int n, int output);
// The expression generator's entry.
void pcg_compile_numeric(int node);
// An operand that may be absent (-1): absent, L0 (or `absent_literal`) goes
// into the register instead.
void pcg_optional_to_register(int node, int n, int absent_literal = 0);
// Result register n (2..5) into a numeric target (NRESn, then the store).
void pcg_store_result(int n, int target);

// ---- BBINIT checks -----------------------------------------------------------
// Whether the initialisation checks are compiled (BBINIT exactly "Y").
bool pcg_init_checks();
void pcg_set_init_checks(bool on);
// INIT/INITX of a variable or element target, emitted in place.
void pcg_emit_init(int target_node);
// INIT/INITX of a variable or element target, inserted at the patch mark.
void pcg_insert_init(int target_node);

// ---- One-line IF state (kept with the buffer, reset with it) -----------------
constexpr int PCG_MAX_OPEN_IFS = 10;
struct PcgOpenIf {
    int32_t after_skip;   // position just behind the skip byte
    bool else_seen;
};
int pcg_open_if_count();
PcgOpenIf& pcg_open_if(int depth);   // 0 = outermost
void pcg_push_if(int32_t after_skip);
PcgOpenIf pcg_pop_if();
bool pcg_one_line_if_opened();
void pcg_set_one_line_if_opened();

// ---- The dump's operand text ------------------------------------------------------
// The name of the variable the operation at `pos` designates (numeric or string
// table, by opcode), or an empty text.
std::string pcg_operand_text(const uint8_t* pos, const uint8_t* line_end);
// One line of the p-code dump for the operation at `pos` of the line that
// begins at `line_start`: " %04x  " offset, name and operand text joined by
// "," (" , " for the debugger's trace) padded as "%-22.20s", then the
// operation's first ten bytes as " %02x " each, and a new line. `length`
// receives the operation's encoded length (the dump's step).
std::string pcg_dump_line(const uint8_t* line_start, const uint8_t* pos, const uint8_t* line_end, bool trace,
                          int* length);

// ---- Node helpers shared by the generators -------------------------------------
int pcg_word(int index);                 // a word of the syntax tree
int pcg_kind(int node);                  // the kind word of a node
int pcg_var_index(int token);            // the variable index a token carries
