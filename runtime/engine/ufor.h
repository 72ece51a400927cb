// FOR/NEXT table, GOSUB stack, GOTO and ON GOTO/GOSUB, DEF FN and the DATA
// pointer with READ and RESTORE; the stored images of the tables are built and
// read by the execution-environment code (uenv), through the copy-in/out calls.
#pragma once
#include <cstdint>

#include "numeric.h"

struct ForStackEntry {
    int32_t variable = -1;     // -1 free
    NumericValue start = 0;
    NumericValue limit = 0;
    NumericValue step = 0;
    NumericValue value = 0;
    int32_t for_line = 0;
    int32_t next_line = 0;
    int32_t body_line = 0;
};
constexpr int FOR_TABLE_SIZE = 20;
constexpr int GOSUB_DEPTH = 22;
constexpr int FN_DEPTH = 10;

// The GOSUB stack and the jump history, read and written in place by the
// engine's inline GOTO, GOSUB and RETURN as by the calls below.
struct ForJumps {
    int32_t gosub[GOSUB_DEPTH] = {};
    int32_t gosub_depth = 0;
    int32_t history[4] = {-1, -1, -1, -1};   // from, previous from, to, previous to
    // While a statement runs a subroutine of the program (uFOR_run_subroutine):
    // the depth at its entry, where a RETURN hands control back (-1 none).
    int32_t return_floor = -1;
};
ForJumps& uFOR_jumps();
// A jump from line `from` to line `to` goes into the history.
inline void uFOR_note_jump(ForJumps& j, int32_t from, int32_t to) {
    j.history[1] = j.history[0];
    j.history[0] = from;
    j.history[3] = j.history[2];
    j.history[2] = to;
}

struct FnTable {
    int32_t line[26] = {};     // 0 = no DEF yet
    int32_t depth = 0;
};

// Statement handlers (engine opcodes); the variable index comes from the operand.
void uFOR_for(int32_t variable);
void uFOR_next(int32_t variable);
void uFOR_goto_number(int32_t number);        // GOTO with a two-byte line number
void uFOR_gosub_number(int32_t number);
void uFOR_goto_index(int32_t index);          // GOTOKELM
void uFOR_gosub_index(int32_t index);         // GOSUBKELM
void uFOR_return();
void uFOR_push_gosub();                       // error 18 when full
void uFOR_pop_gosub();
void uFOR_goto_line(int32_t index);           // a GOSUB to an index (event and dialect packages)
// Runs the program from line index as a subroutine of the running statement:
// a GOSUB from the current line, then the engine until a RETURN brings the
// GOSUB stack back to its depth at the entry; the statement's registers, line
// and code position are kept across it. Errors, STOP and interrupts inside it
// leave through their exceptions as from any statement.
void uFOR_run_subroutine(int32_t index);
void uFOR_clear_for();
void uFOR_reset();
int32_t uFOR_gosub_top();
void uFOR_set_gosub_top(int32_t depth);
void uFOR_copy_gosub_stack_out(int32_t out[GOSUB_DEPTH]);
void uFOR_copy_gosub_stack_in(const int32_t in[GOSUB_DEPTH]);
void uFOR_copy_for_out(ForStackEntry out[FOR_TABLE_SIZE]);
void uFOR_copy_for_in(const ForStackEntry in[FOR_TABLE_SIZE]);
const ForStackEntry& uFOR_entry(int i);
// The entry the one-entry cache holds for the variable, nullptr when it holds another.
ForStackEntry* uFOR_cached_entry(int32_t variable);
// The cache's variable and entry number and the table itself, for the engine's
// inline NEXT (valid for the life of the process).
const int32_t* uFOR_cache_variable_ptr();
const int* uFOR_cache_entry_ptr();
ForStackEntry* uFOR_table();
// Jump history: from-line, previous from-line, to-line, previous to-line.
int32_t uFOR_jump_history(int which);
// Program-level images (uENV): the variable of the most recent FOR, and the
// jump history written back.
int32_t uFOR_cache_variable();
void uFOR_set_jump_history(int which, int32_t index);

// DEF FN.
void uFOR_def(int letter);
void uFOR_fn(int letter);
void uFOR_frtn();
NumericValue uFOR_fn_argument();
int uFOR_fn_depth();
void uFOR_unwind_functions();
void uFOR_clear_fn();
// Forgets the calls in progress (the engine is entered afresh after an error).
void uFOR_drop_function_calls();
void uFOR_copy_fn_out(FnTable* out);
void uFOR_copy_fn_in(const FnTable& in);

// DATA pointer.
void uFOR_read();                             // READ into A
void uFOR_reads();                            // READS into string operand 1's variable
void uFOR_restore();
void uFOR_restore_to(int32_t index);          // RESTORE1 resolved to a line index
void uFOR_data_pointer(int32_t* line, int32_t* item);
void uFOR_set_data_pointer(int32_t line, int32_t item);

// Extended-opcode handlers.
int uOP_READ();
int uOP_READS();
int uOP_RESTORE();
int uOP_RESTORE1();
int uOP_DEF();
int uOP_FN();
int uOP_FRTN();
int uOP_LDUM();
int uOP_DATA();
int uOP_GOTOKELM();
int uOP_GOSUBKELM();
int uOP_ONGOTOKELM();
int uOP_ONGOSUBKELM();
int uOP_GOTOKELM2();
int uOP_GOSUBKELM2();
// Puts the handlers above into the engine's opcode table (DATA's also for
// DATAM, DATAS and RFORM).
void uFOR_register_handlers();
