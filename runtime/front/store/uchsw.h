// The program workspace: the stored lines of the current program in the CODE
// table of the memory pool (a length byte, then the line's p-code), addressed by
// offset; appended as lines are entered, compacted when CODE runs short.
// Also the CHAIN and SWAP statements, RUN with a program name, and the finding
// of programs by name (redirection files followed, loops refused).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Appends a stored line of code_length code bytes; its offset. BASIC error 14
// when the workspace cannot grow.
int32_t uCHSW_pack_line(const uint8_t* code, int code_length);
// Reserves bytes at the used end (compacting, then growing CODE); the old used
// length. BASIC error 14 when there is no room.
int32_t uCHSW_alloc_workspace(int32_t bytes);
// Copies a stored line's p-code into buf (at most size bytes); its length, or -1
// when the offset holds no line.
int uCHSW_line_bytes(int32_t offset, uint8_t* buf, int size);
// Passes all stored lines in line order through write in chunks of at most
// bufsize bytes; the total, or -1 when a write failed.
int64_t uCHSW_write_workspace(uint8_t* buf, size_t bufsize, const std::function<bool(const uint8_t*, size_t)>& write);
// 0, or 1 when CODE cannot be made bytes large.
int uCHSW_grow_workspace(int32_t bytes);
// Packs the stored lines in line order; the line table gets the new offsets.
void uCHSW_compact_workspace();

int32_t uCHSW_workspace_top();
void uCHSW_set_workspace_top(int32_t top);
void uCHSW_clear_workspace_top();
int32_t uCHSW_largest_top();
uint8_t* uCHSW_workspace_address(int32_t offset);   // valid until the next change of layout
int uCHSW_byte_at(int32_t offset);
int uCHSW_line_length_byte(int32_t line_index);     // -1 when the entry holds no code
bool uCHSW_in_workspace(const uint8_t* address);

// --- Programs by name: CHAIN, SWAP, RUN "name" -----------------------------------------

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
