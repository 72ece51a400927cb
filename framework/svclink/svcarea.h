// The application server's control area as the component sees it: one
// bounds-checked accessor over the attached segment (every offset plus the
// record size inside the mapping, 4-aligned, list walks bounded), the shared
// heap (first fit, split, merge) and its data blocks, the item-name file, and
// the control handle that holds one attach.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platipc.h"

// Control header fields.
constexpr int kHdrFirstServer = 4;
constexpr int kHdrHeapAnchor = 16;
constexpr int kHdrNameFile = 20;
constexpr int kHdrNameFileMax = 128;
constexpr int kHdrLockTrace = 148;
constexpr int kHdrStartTime = 152;
constexpr int kHdrFirstContextDesc = 156;
constexpr int kHdrFirstClientContext = 160;
constexpr int kHdrSize = 164;
// Heap blocks: size (negated when free), next, previous, reserved, data.
constexpr int kHeapBlockHeader = 16;

struct SvcArea {
    unsigned char* base = nullptr;
    uint32_t size = 0;
    bool broken = false;  // an access outside the area was refused

    // True when [offset, offset + length) lies in the area; offset 0 is the
    // header and only allowed as such.
    bool fits(int64_t offset, int64_t length) const {
        return base && offset >= 0 && length >= 0 && offset + length <= static_cast<int64_t>(size);
    }
    // A 32-bit field of the record at rec (0 = the header). A record outside
    // the area reads 0 and marks the area broken.
    int32_t get(int32_t rec, int field);
    void put(int32_t rec, int field, int32_t value);
    // A NUL-terminated text at offset (bounded by the area); "" when outside.
    std::string text(int32_t offset, size_t max = 255);
    // A record offset that may be followed: > 0, 4-aligned, with room for
    // length bytes. Otherwise false, logged once.
    bool record(int32_t offset, int length);
    // The number of steps any list walk may take.
    int walk_limit() const { return static_cast<int>(size / 8) + 1; }
    void refuse(const char* what, int32_t offset);
};

struct SvcControl {
    SvcArea area;
    int name_fd = -1;
    int pid = 0;
    plat::Handle lck_instances = 0, lck_contexts = 0, lck_shmem = 0;
    int wait_mode = 2;
    std::string local_address;
    int port = 0;
    std::mutex name_lock;
};

// Attaches the segment of the project's key; 0, or 1 on failure.
int svc_attach_segment(SvcControl* ctl);
// A new attached control handle with its item-name file open; null on failure.
SvcControl* svc_new_control_handle();
// A control handle over a given area (tests, and the debug mode); not attached.
void svc_free_control_handle(SvcControl* ctl);

// Heap: the offset of the data part of a new block, 0 when none fits.
int32_t SHM_mballoc(SvcControl* ctl, int size);
int32_t svc_shm_alloc_zeroed(SvcControl* ctl, int size);
void SHM_mbfree(SvcControl* ctl, int32_t data);
// A data block of length bytes (length, data offset, data); 0 for length 0 or
// when the heap is exhausted.
int32_t svc_new_data_block(SvcControl* ctl, int length);
// The length of a data block and a pointer to its data, checked against the
// heap block that holds it; false when the block does not fit.
bool svc_data_block(SvcControl* ctl, int32_t block, int32_t* length, unsigned char** data);
// Reads an item name from the item-name file (cut to 255); false on failure.
bool svc_item_name(SvcControl* ctl, int32_t offset, std::string& name);
// Milliseconds since the server's start.
int32_t svc_elapsed_ms(SvcControl* ctl);
