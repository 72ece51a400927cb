// The window area's allocator (WindowObjectPool): a directory of 410 slots at
// the start of the BBWINDOWS table of the memory pool, data blocks after it,
// compacted at every free. Offers handles (slot numbers) only: an address is
// good until the next free. Calls the memory pool's table placement.
#pragma once
#include <cstdint>
#include <string>

constexpr int WPOOL_SLOTS = 410;
constexpr int32_t WPOOL_DIRECTORY_BYTES = WPOOL_SLOTS * 8;   // 410 offsets, then 410 lengths
constexpr int32_t WPOOL_BLOCK_EXTRA = 32;

// Empties the directory of the window area; BASIC error 14 when the area is
// smaller than the directory.
void wpool_init();
// A block of at least `length` bytes: its handle, or -1 (no room, all slots used).
int wpool_alloc(int32_t length);
// The block's address (no check; good until the next free).
uint8_t* wpool_address(int handle);
// The checked form: nullptr for a handle out of range or free.
uint8_t* wpool_block(int handle);
// The block's length (requested + 32, rounded to 4); 0 for a free or bad handle.
int32_t wpool_length(int handle);
// Frees and compacts; a bad or free handle is ignored.
void wpool_free(int handle);
// Bytes in use, directory included.
int32_t wpool_top();
// The area's size in bytes.
int32_t wpool_size();
// Handles in use.
int wpool_used_blocks();

// Walks the directory: every used block after the directory, in slot-offset
// order without gaps or overlaps, the top at the end of the last. True when
// consistent; otherwise false with what is wrong in *why.
bool wpool_check(std::string* why);

// Tests: the area is a buffer of the caller's instead of the pool table
// (nullptr: back to the pool table).
void wpool_use_buffer(uint8_t* area, int32_t size);
