// The engine: runs compiled p-code one operation after the other (codes 0..254
// inline, 255 and a slot byte through EngineOpcodeTable), the line start and
// line end steps, the checks between lines, and the accessors through which the
// statement handlers read their operand bytes and registers.
#pragma once
#include <cstdint>
#include <string>

#include "engine.h"

// Runs from the current code pointer until the program ends (by a resume), the
// immediate line ends, or LDPRG has run (its result is returned).
int uENGINE_run();

// The command loop runs a compiled immediate line: code points at its LBEG.
void uENGINE_run_immediate(const uint8_t* code);
// Re-enters the engine after a resume that continues (ON ERR / ON IKEY branch,
// next line, current position): the code pointer is already set.
void uENGINE_continue();

// The immediate-line flag: set while an unnumbered line runs; a program run
// (RUN, CON, GOTO from an immediate line) clears it.
bool uENGINE_immediate();
void uENGINE_set_immediate(bool on);
// A typed statement with nothing more to do ends here, as at its LEND.
void uENGINE_end_typed_statement();

// Precision from BBPRECISION, BBOVERFLOW, BBASCPRECISION (at every entry and
// after PUTENV of those names).
void uENGINE_setup_precision();

// Makes line-table entry `index` current and points the code pointer past its
// LBEG and the first `skip` bytes (0: at LBEG). BASIC error 13 when it has no code.
void uENGINE_enter_line(int32_t index, int skip);
// The code pointer at the code of the stored line at CODE offset `offset`.
void uENGINE_goto_stored_line(int32_t offset);
// Fast reads of the line table for the line steps: the next entry along the
// links that holds code (-1 at the end), an entry's code offset (-1 none), and
// the jump to an entry (current line and code pointer; error 13 without code).
int32_t uENGINE_next_live_line(int32_t index);
// The line after line `index`'s statements: the next live entry that is not
// one of its continuation entries (-1 at the end; RETURN's target).
int32_t uENGINE_next_statement_line(int32_t index);
int32_t uENGINE_line_code(int32_t index);
// The entry of a line number (-1 when there is no such line), through a small
// cache of the jumps' targets.
int32_t uENGINE_find_line(int32_t number);
void uENGINE_goto_line(int32_t index);
// The address of the current line's LBEG byte.
const uint8_t* uENGINE_line_start();
// The code pointer's place inside the stored line `index`, counted from its
// LBEG (as uENGINE_enter_line skips); -1 when it is not inside that line.
int uENGINE_position_in_line(int32_t index);
// Tables moved (growth of CODE or the value cells): the engine takes the new bases.
void uENGINE_tables_moved();

// Trace and watch flags (the debugger).
void uENGINE_set_trace(bool on);
void uENGINE_set_watch(bool on);

// Code-pointer accessors.
int uENGINE_next_byte();
int uENGINE_next_word();
void uENGINE_copy_word(uint8_t out[2]);
int32_t uENGINE_next_line_ref();
int uENGINE_next_index2();
int uENGINE_peek_byte(int offset);   // byte at code pointer + offset (no advance)

// Numeric register accessors ("int" is the low 32-bit word).
int32_t uENGINE_acc_int();
void uENGINE_set_acc_int(int32_t v);
void uENGINE_set_acc_pair(uint32_t low, int32_t high);
NumericValue* uENGINE_acc_ptr();
int uENGINE_acc_sign();
void uENGINE_acc_negate();
void uENGINE_acc_negate_checked();
int uENGINE_acc_to_text(char* buf);
void uENGINE_text_to_acc(const char* text);
int32_t uENGINE_operand_b_int();
NumericValue* uENGINE_operand2_ptr();
int32_t uENGINE_operand2_int();
NumericValue uENGINE_operand2_value();
int32_t uENGINE_operand3_int();
int32_t uENGINE_operand4_int();
int32_t uENGINE_operand5_int();
void uENGINE_set_operand2_int(int32_t v);
void uENGINE_set_operand3_int(int32_t v);
void uENGINE_set_operand4_int(int32_t v);
void uENGINE_set_acc2_int(int32_t v);
void uENGINE_set_acc3_int(int32_t v);
void uENGINE_set_acc4_int(int32_t v);
void uENGINE_set_acc5_int(int32_t v);
NumericValue* uENGINE_arg2_ptr();
NumericValue* uENGINE_res2_ptr();

// Value cells.
NumericValue uENGINE_cell(int32_t index);
void uENGINE_set_cell(int32_t index, NumericValue v);   // range-tested as STORE
// Decimal variables: the value as a double (the cell divided by 10^p for a
// variable of p places), and a double stored (times 10^p, rounded half away
// from zero, range-tested as STORE).
double uENGINE_decimal_value(int32_t index);
void uENGINE_store_decimal(int32_t index, double x);

// String operand accessors.
// String operand 1's bytes; its length through *length.
uint8_t* uENGINE_string1(int32_t* length);
// String operand 1 as text: at most max characters of it.
std::string uENGINE_string1_text(size_t max = std::string::npos);
void uENGINE_set_string_result_text(const char* text);
// After a handler wrote n bytes into the variable behind the operand.
void uENGINE_set_string_result_length(int32_t n);
void uENGINE_set_string_target2_length(int32_t n);
void uENGINE_set_string_operand3_length(int32_t n);
void uENGINE_append_to_string_target(const uint8_t* bytes, int32_t n);
// A string assignment is open (SLET ran, SFIX not yet): a string piece goes
// into its target; otherwise it is a PRINT item.
bool uENGINE_string_target_open();
// A string function's result: into the open string assignment, else printed as
// a PRINT item.
void uENGINE_put_string_piece(const uint8_t* bytes, int32_t n);
int32_t uENGINE_string_room();
int32_t uENGINE_string_var_length();
int32_t uENGINE_string_kind();
int32_t uENGINE_string_var_index();
int32_t uENGINE_string_index2();
int32_t uENGINE_string_span();
void uENGINE_copy_string_operand2_to_1();
void uENGINE_fix_string_length();
// A string variable's data, current length and DIM length.
uint8_t* uENGINE_string_var_data(int32_t variable);

// The engine's initialisation of the opcode table: puts the handlers of the
// engine's own modules into it (done at the first entry of uENGINE_run; again
// harmless).
void uENGINE_register_handlers();

// The answer of a statement that is not available: error 9054.
[[noreturn]] int uENGINE_unavailable();
// The extended-opcode table's handlers that belong to the engine itself.
int uOP_NRES2();
int uOP_NRES3();
int uOP_NRES4();
int uOP_NRES5();
int uOP_ASSAVE();
int uOP_ASRESTORE();
int uOP_INIT();
int uOP_INITX();
int uOP_CHECK();
int uOP_CHECKX();
int uOP_TILDE();
int uOP_INT();
int uOP_FP_GROUP();
int uOP_SRC_GROUP();
int uOP_RECORD_GROUP();
int uOP_QLOAD();
int uOP_QSTORE();
int uOP_QADD();
int uOP_QSUB();
int uOP_QMUL();
int uOP_QDIV();
int uOP_QDIV1();
int uOP_POS();
int uOP_SQR();
int uOP_SYS();
int uOP_VAL();
int uOP_RANDOM();
int uOP_RND();

// The SYS function's hooks into the runtime and its options (at the first entry).
void uENGINE_install_sys_hooks();
