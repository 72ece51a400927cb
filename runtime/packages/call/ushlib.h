// uSHLIB: the shared program libraries. Owns the library area (a block chain in
// the shared tables, or with BBSHLIBFILE a process-local copy kept in that file),
// the module definition built by SHARE and ENTRY, and the "SHLIB" package
// (SHARE, ENTRY, CALL, _RETURN, INSTALL, SLINIT, SLIST, SRETURN) with the stack
// of active entry calls. Calls the argument interface, the shared storage's
// guards, the save-image builder and the program levels.
#pragma once
#include <cstdint>
#include <string>

// Block states of the chain.
constexpr uint32_t SHLIB_BLOCK_FREE = 0;
constexpr uint32_t SHLIB_BLOCK_USED = 1;
constexpr uint32_t SHLIB_BLOCK_END = 0xFFFFFFFFu;
constexpr uint32_t SHLIB_IMAGE_HEADER = 72;
constexpr uint32_t SHLIB_ENTRY_BYTES = 32;
constexpr uint32_t SHLIB_PARAM_BYTES = 8;
constexpr int SHLIB_MAX_ENTRIES = 32;
constexpr int SHLIB_MAX_PARAMS = 127;
// Ids are 8192 + module x 128 + entry and must fit the translator's 16-bit
// signed token value: modules beyond this number cannot be installed.
constexpr int SHLIB_MAX_MODULES = 191;

// ---- The block chain (over any area: tests use plain buffers) -------------------------
// An empty area: one free block up to the end header in the last 4 bytes.
void uSHLIB_area_init(uint8_t* base, uint32_t size);
// Whether the chain from offset 0 is sound: every header inside the area, sizes
// multiples of 4, states 0/1, each used block a sound module image, and the chain
// ending exactly at the end header. A damaged or crafted area is never walked.
bool uSHLIB_area_valid(const uint8_t* base, uint32_t size);
// First fit: the offset of the data of a block of at least n bytes (rounded up
// to 4), now used; a free rest of 100 bytes or more stays a free block. -1: none.
int64_t uSHLIB_area_allocate(uint8_t* base, uint32_t size, uint32_t n);
// False only when the area holds no module: its first block is free and
// reaches the end header (as an empty area is made). Two words, so a caller may
// ask without the area's guard: only an area without a module (before an
// INSTALL, or one being emptied) shows that pair, whatever mix of old and new
// words is read; for any other pair the caller walks under the guard.
bool uSHLIB_area_may_hold_module(const uint8_t* base, uint32_t size);
// The SLIST text of an area.
std::string uSHLIB_area_listing(const uint8_t* base, uint32_t size);
// Entry `name` (any letter case) in a sound area: module number (from 1) and
// entry index, or false.
bool uSHLIB_area_find(const uint8_t* base, uint32_t size, const char* name, int* module, int* entry);
// Parameter types of an entry (1 numeric, 6 string), or false.
bool uSHLIB_area_entry_params(const uint8_t* base, uint32_t size, int module, int entry, std::string* types,
                              std::string* name);

// ---- Operations for the CALL statement and the rest of the runtime ----------------------
// The CALL id of a loaded module's entry (8192 + module x 128 + entry), or -1 (also
// when no area exists). An entry whose name is another package's CALL name is
// never answered: an installed module cannot take over a built-in name.
int uSHLIB_entry_id(const char* name);
// Translator check of a call of entry id `id`: `count` arguments of kinds
// `kinds` ('N' numeric, 'S' string) fit its parameters; its name into `name`
// (20 bytes). False when they do not, or there is no such entry.
bool uSHLIB_check_entry(int id, int count, const char* kinds, char* name);
// 1 while a shared-library call is active, else 0.
int uSHLIB_in_call();
// 1 when program level `level` was opened by an active entry call.
int uSHLIB_is_call_level(int level);
// prefix + entry name + suffix for such a level ("" for any other level).
std::string uSHLIB_call_level_text(int level, const char* prefix, const char* suffix);
// While a call is active: 1 and "\n%s in %s at %s\n" of the stop (kind 0
// "Break Point", 1 "IKEY", 2 "\aSTOP", else "Undefined stop"), the innermost
// entry and the label of line index `line` into text; else 0.
int uSHLIB_stop_report(int kind, int32_t line, std::string* text);
// Mode 1, no call being set up: back to the level below the first entry call
// and the call stack emptied (RUN, NEW, program loads, CHAIN and SWAP).
void uSHLIB_reset_call_stack(int mode);
// Registers the "SHLIB" package (start-up).
void uSHELL_register();
void uSHELL_dispatch();
// The reason the library file was refused ("" when it was not).
const std::string& uSHLIB_refusal();
// Tests: forget the definition and the process-local area.
void uSHLIB_reset_for_tests();
