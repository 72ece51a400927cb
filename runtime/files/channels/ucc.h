// The channel cache: at most BBPHYSCHAN channel files physically open, in a ring
// of physical slots ordered by recent use. A channel whose file was closed to
// make room is parked (its position saved in its record) and reopened at that
// position on its next use; every file is parked before operating-system
// commands; a terminal channel is recovered after an I/O error. Also the
// BBPATCH 8.3 flag.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct PhysicalSlot {
    int32_t next;       // the next older slot
    int32_t previous;   // the next newer slot
    int32_t fd;         // -1 free
    int32_t channel;    // -1 free
};

// Sizes and builds the ring; fatal 9166 when the process can hold 6 files or fewer.
void uCC_init();
void uCC_free_slots();
int uCC_slot_count();
const PhysicalSlot* uCC_slots();
int uCC_head();

// Makes sure a slot is free (parking the least recently used closable file)
// and returns it; error 9137 when every slot holds a file that cannot be
// parked. The _checked form returns -1 with *error set instead of raising.
int uCC_take_slot();
int uCC_take_slot_checked(int* error);
// Enters a newly opened descriptor of the channel (saved position -1) as the
// most recent slot; returns the descriptor.
int uCC_register_fd(int channel, int fd);
// The channel's descriptor, its parked file reopened at its saved position
// (9134 when it cannot be, or when the file under its name is no longer the
// one the channel opened); -1 for a channel outside the table or closed.
int uCC_channel_fd(int channel);
// The slot holding the channel, -1 when parked or not entered.
int uCC_find_slot(int channel);
// Closes the channel's physical file (pending output first) and frees its slot.
void uCC_close_channel(int channel);
// Parks every physical file: the channels stay open.
void uCC_close_all_files();
int uCC_last_channel();
void uCC_set_slot_descriptor(int slot, int fd);

// Recovers a terminal channel whose write failed with an I/O error: reopens its
// file, puts the new descriptor in *fd and writes the bytes not yet written
// (written: what the failed write returned). Errors 9191-9194, 9138, 9134, 47
// and -152.
void uCCreopen(ssize_t written, int* fd, const void* data, size_t length);

// BBPATCH bit 0: last path components cut to 8.3 names.
void uCC_init_patch_flag();
bool uCC_patch_83();
