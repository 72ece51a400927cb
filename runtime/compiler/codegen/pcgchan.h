// pcgchan: statement code generation for channels, files, records, keyed
// files and locks, INPUT and PRINT, PACK and UNPACK, the string statements,
// the quad arithmetic and the environment statements, each in the register
// order its handler reads. Calls the emitter (pcg) and uGEXP.
#pragma once

// Compiles a statement node of one of these kinds; false for any other kind.
bool pcgchan_compile(int node);
