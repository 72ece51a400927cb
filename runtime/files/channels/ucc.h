// The channel cache: the ring of physical slots that holds the descriptors of
// open channels (start-up sizing, freeing at exit) and the BBPATCH 8.3 flag.
#pragma once
#include <cstdint>

struct PhysicalSlot {
    int32_t next;
    int32_t previous;
    int32_t fd;
    int32_t channel;
};

// Sizes and builds the ring; fatal 9166 when the process can hold 6 files or fewer.
void uCC_init();
void uCC_free_slots();
int uCC_slot_count();
const PhysicalSlot* uCC_slots();
int uCC_head();
// BBPATCH bit 0: last path components cut to 8.3 names.
void uCC_init_patch_flag();
bool uCC_patch_83();
