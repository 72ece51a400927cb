// pcgsys: statement code generation for the system statements STMA, STMB,
// STMC and STME (opcode and selector byte), the program commands (RUN, LOAD,
// SAVE, CHAIN, SWAP, LIST, ERASE and their relatives) and the debugging
// commands of the debugger group. Calls the emitter (pcg), uGEXP and the line
// store.
#pragma once

// Compiles a statement node of one of these kinds; false for any other kind.
bool pcgsys_compile(int node);
// Forgets the operands kept by an STMA 21 node for the node that follows it.
void pcgsys_reset();
