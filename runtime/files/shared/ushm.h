// uSHM, the shared runtime storage as a runtime process sees it: attach to the
// control and table segments and the semaphore set (shared memory), or to the
// BBSHARE file, or work alone when BBSHARE names a file that cannot be opened;
// the guards of the areas; access to job records, the lock area, the file
// control area, the shared data block, the name table and the sequence counter;
// detach and the release of semaphores a process left held. Every offset and
// count of the header is checked against the segment's or file's size at attach.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "ushm_layout.h"

enum class SharedStorageMode { detached, shared_memory, shared_file, alone };

// Set-up and end.
void uSHM_setup();
void uSHM_detach();
void uSHM_release_pid_semaphores(int32_t pid);
SharedStorageMode uSHM_mode();
// Bytes of the attached table segment (0 when none is attached).
size_t uSHM_table_segment_size();
// The shared-storage layer's detail text for the fatal report ("" when none).
const std::string& uSHM_detail_text();
void uSHM_clear_detail_text();
// Keys: 7010/7011/7012, or 7020/7021/7022 with large files.
int32_t uSHM_control_key();
bool uSHM_large_files();
// The checked layout of the attached tables (the private header alone).
const SharedLayout& uSHM_layout();
bool uSHM_test_and_set();

// Guards: take and give semaphore `sem` (SharedSemaphore, or 5 + n for lock
// partition n). In the shared file the take locks the area's byte and reads the
// lock or file control area into the private buffer; a give with `changed`
// writes it back. Working alone the lock area is cleared at every take. Errors:
// 9182 (semaphore), 9132 (byte lock), 9824 (short area read), 9142 and 9144
// (short write back); test-and-set mode ends the process.
void uSHM_take(int sem);
void uSHM_give(int sem, bool changed);
// The same without raising: false when the guard could not be taken (nothing is
// then held) or given back.
bool uSHM_take_checked(int sem);
bool uSHM_give_checked(int sem, bool changed);

// A taken guard that is given back when the scope ends (unchanged, unless
// give(true) was called first): errors raised inside a guarded step never leave
// the semaphore held.
class ShmGuard {
public:
    explicit ShmGuard(int sem) : sem_(sem) { uSHM_take(sem); }
    ~ShmGuard();
    void give(bool changed);
    ShmGuard(const ShmGuard&) = delete;
    ShmGuard& operator=(const ShmGuard&) = delete;

private:
    int sem_;
    bool held_ = true;
};

// A guard taken only when `wanted` and without raising: held while the take
// succeeded, given back (with `changed`) when the scope ends. For steps that go
// on unguarded when the semaphore cannot be had.
class ShmCheckedGuard {
public:
    ShmCheckedGuard(bool wanted, int sem, bool changed)
        : sem_(sem), changed_(changed), held_(wanted && uSHM_take_checked(sem)) {}
    ~ShmCheckedGuard() {
        if (held_) uSHM_give_checked(sem_, changed_);
    }
    ShmCheckedGuard(const ShmCheckedGuard&) = delete;
    ShmCheckedGuard& operator=(const ShmCheckedGuard&) = delete;

private:
    int sem_;
    bool changed_;
    bool held_;
};

// The lock area (from its 4-byte prefix) and the file control area: addresses
// valid while their guard is held (in the shared file they are the private
// buffer).
uint8_t* uSHM_lock_area();
uint8_t* uSHM_file_area();
// The address of byte `offset` (a header offset) inside an area whose start the
// call above returned.
inline uint8_t* uSHM_in_area(uint8_t* area, uint32_t area_offset, uint32_t offset) {
    return area + (offset - area_offset);
}

// Job slot n (from 1): a copy of the 100-byte record (zeros working alone or for
// a number outside 1..J); write it back (nothing working alone). Errors in the
// shared file: 9187 (short read), 9143 (short write).
const uint8_t* uSHM_slot_record(int32_t n);
void uSHM_write_slot(int32_t n, const uint8_t* record);
// The record itself in shared memory (for the live line fields), else null.
uint8_t* uSHM_slot_in_segment(int32_t n);

// The shared data block: address (its 4-byte size prefix first; null working
// alone), and its load and store in the shared file (short write: 9170).
uint8_t* uSHM_shared_data_block();
// The shared-library area in shared memory (null and size 0 when the tables were
// made without one, or the storage is not shared memory).
uint8_t* uSHM_shlib_area(uint32_t* size);
void uSHM_load_shared_data();
void uSHM_store_shared_data();

// The name table of the job level stacks (option 0x8).
bool uSHM_name_table_present();
bool uSHM_file_index_option();
void uSHM_set_level_name(int32_t job, int level, const std::string& name);
void uSHM_clear_level_names(int32_t job);

// The sequence counter: the next number (-1 when not in shared memory), reset.
int32_t uSHM_next_sequence();
void uSHM_reset_sequence();

// The split s of the job table prefix (0 when not in shared memory).
int uSHM_split();
// Size of the table segment and the control segment (for the MEMORY report and
// the shared-library area).
uint32_t uSHM_table_size();
uint8_t* uSHM_control_segment();

// Lock partitions: E extra tables (0 unpartitioned) and the one BBSEMNO selects
// (0 for table 0); re-selected when BBSEMNO is set again (n outside 1..E: 9182).
uint32_t uSHM_partitions();
uint32_t uSHM_partition();
void uSHM_select_partition();
