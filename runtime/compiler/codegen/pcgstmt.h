// pcgstmt: the statement code generators' dispatcher and the generators of
// assignments, control flow, DATA/READ/RESTORE, DIM, DEF and the source
// markers. Every generator checks its output variables, compiles its operands
// into the engine's registers in the order the handler expects, emits the
// opcode and stores the results. Calls the emitter (pcg), the expression
// generator (uGEXP) and the channel/system generators (pcgchan, pcgsys).
#pragma once

// Compiles the whole syntax tree of one statement as a line: pcg_reset, LBEG,
// every statement-level node, LEND. The code is then pcg_buffer()/pcg_length();
// the translator stores it or runs it.
void pcg_compile_line();
// Compiles statement-level node n (0-based) of the syntax tree.
void pcg_compile_statement(int n);
// Stores A into a numeric target: a variable or an element (error 2 otherwise).
void pcg_store_numeric(int target);

// The B32 statement generator belongs to its package (uB32syn_gen_statement,
// reached through gen_hooks.h); while the package has not switched it on, its
// node kinds are refused with translation error 12.
