// The workspace arena: the one block of memory that holds every table of the
// process. Space is taken and given back only at its top. Callers address the
// arena by byte offsets from its base; the base stays put for the life of the block.
#pragma once
#include <cstdint>

// Obtains the block of size bytes; its base, or nullptr (no memory, or a second call).
uint8_t* uWkSpc_create(int64_t size);
// Gives the block back (shut-down).
void uWkSpc_destroy();
// Takes bytes at the top, zeroed; *out_offset receives their offset. 0, or 14 when short.
int uWkSpc_alloc(int64_t bytes, int64_t* out_offset);
// Zeroes bytes of the block at p. Whole pages inside a large span are handed back
// to the system instead (they read as zero again), so clearing a table never
// makes pages of it dirty that nothing has written.
void uWkSpc_zero(uint8_t* p, int64_t bytes);
// Gives bytes back at the top. 0, or 14 when more are asked back than are taken.
int uWkSpc_release(int64_t bytes);

int64_t uWkSpc_free_bytes();
int64_t uWkSpc_used_bytes();
int64_t uWkSpc_high_water();   // highest top reached, as an offset from the base
int64_t uWkSpc_top();          // offset of the first free byte
int64_t uWkSpc_size();         // total bytes (0 without a block)
uint8_t* uWkSpc_base();        // nullptr without a block
