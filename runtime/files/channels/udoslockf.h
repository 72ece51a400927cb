// The DOS-style locks of the Sorvex dialect: a count of records of one length
// from a channel's position locked, tested or unlocked all or nothing, each kept
// in a small per-process table and backed by a lock of the shared lock table
// (id -(channel + 3), the channel's file name), so every runtime process sees
// it. Also the held list of byte-range locks taken on channel files, undone
// before such a file is closed, and the retry settings of reads that meet a
// foreign byte-range lock.
#pragma once
#include <cstdint>
#include <string>

constexpr int DOSLOCK_LOCK = 1;
constexpr int DOSLOCK_UNLOCK = 3;
constexpr int DOSLOCK_TEST = 5;
constexpr int DOSLOCK_MIN_ENTRIES = 30;

// One entry of the table (24 bytes, process-local).
struct DosLockEntry {
    uint32_t pending = 0;    // 1 while part of an all-or-nothing request in progress
    int32_t channel = -1;    // -1 free
    uint32_t start_low = 0;
    uint32_t start_high = 0;
    uint32_t length = 0;
    uint32_t reserved = 0;
    int64_t start() const { return static_cast<int64_t>((uint64_t{start_high} << 32) | start_low); }
};
static_assert(sizeof(DosLockEntry) == 24, "DosLockEntry is 24 bytes");

// Start-up: BBSLOCK (Y: mode 1, TABLE: mode 2, else off), BBDOSSLOCK (entries,
// at least 30), BBSLOCKDELAY and BBSLOCKRETRY. Forgets any entries.
void udoslockf_read_settings();
int udoslockf_mode();
int udoslockf_read_delay();   // seconds between retries of a read, negative read as 1
int udoslockf_read_retry();   // retries, -1 without end; below -1 read as -1

// kind 1 lock, 3 unlock (count 0: all of the channel's), 5 test; 0, or -1 when
// refused (nothing kept of a refused lock) or a tested record is held elsewhere.
// Another kind is error -1002. Errors 27/44 (channel), 9466 (position unknown),
// 9456 (table full), 9455/9457/9458/9459 (a shared lock not released).
int udoslockf_lock(int channel, int kind, int64_t count, int64_t length);
void udoslockf_init_table();
// One record: 0 granted (also when the channel holds it already), -1 refused.
int udoslockf_add_lock(int channel, int64_t start, int64_t length);
// Releases the channel's entry at start: 0, -1 when it has none or the release failed.
int udoslockf_remove_lock(int channel, int64_t start);
// Every entry of the channel (0, -1 when a release failed); every entry (9468).
int udoslockf_unlock_channel(int channel);
void udoslockf_unlock_all();
// True when the channel holds no DOS-style lock (its file may be parked); false
// for every channel with BBDEACTIVATE=N; true when the table is not in use.
bool udoslockf_channel_unlocked(int channel);
// Prints the entries of one channel (or of all with -1).
void udoslockf_list_locks(int channel);
// The entries in use, for the curious.
int udoslockf_count();

// The held byte-range locks of channel files, newest first.
struct HeldLock {
    int fd;
    int64_t offset;
    int64_t length;
    uint32_t owner[3];   // the file's identity words
};
int LockSave_add(int fd, int64_t offset, int64_t length, const uint32_t owner[3]);
int LockSave_remove(int fd, int64_t offset, int64_t length);
const HeldLock* LockSave_find(int fd, int64_t offset, int64_t length);
bool LockSave_owner_holds_lock(const uint32_t owner[3]);
// The descriptor's next lock after previous (nullptr: the first); nullptr at the end.
const HeldLock* LockSave_next_for_file(int fd, const HeldLock* previous);
// Unlocks and forgets every lock of the descriptor (before its file is closed
// or parked); of every descriptor.
void LockSave_unlock_file(int fd);
void LockSave_unlock_all();
