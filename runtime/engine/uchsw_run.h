// uCHSW's programs by name: the CHAIN and SWAP statements, RUN with a program
// name, and the finding of programs by name (redirection files followed, loops
// refused). The program workspace of uCHSW is in uchsw.h.
#pragma once
#include <string>

#include "uchsw.h"

// Opens a program's save file by name (a leading "#" or "%" dropped), following
// redirection files by the save-file layer's rule (uSVLD_open_save_file).
// A descriptor at offset 0, -1 not found, -2 not a save file.
int uCHSW_open_save_file(const std::string& name);
// The program libraries first (none yet), then the save file.
int uCHSW_find_program(const std::string& name);
// Runs the program of the save file at fd (from uCHSW_find_program) as a called
// level, as SWAP does: pushed above the current one, names only, from its first
// line; its END returns to the caller.
void uCHSW_call_program(int fd, const std::string& name);
// The common reset before a program is loaded into the current level.
void uCHSW_reset_runtime_state(int flag);
// Loads the save file at fd into the current level (mode 0 names only, 1 with
// its variables) under name; the loader closes fd. Error 9054 without a loader.
void uCHSW_load_program_file(int fd, const std::string& name, int mode, bool new_level);

// Extended-opcode handlers.
int uOP_CHAIN();
int uOP_CHAIN1();
int uOP_CHAIN2();
int uOP_SWAP();
int uOP_SWAP1();
int uOP_SWAP2();
// Puts the handlers above into the engine's opcode table (at start-up).
void uCHSW_register_handlers();
// RUN "name": load the program with its variables, then RUN it.
int uCHSW_h_run_file();
