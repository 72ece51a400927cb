// The program workspace: the stored lines of the current program in the CODE
// table of the memory pool (a length byte, then the line's p-code), addressed by
// offset; appended as lines are entered, compacted when CODE runs short.
// The CHAIN and SWAP statements and RUN with a program name are in the
// engine's uchsw_run.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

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
