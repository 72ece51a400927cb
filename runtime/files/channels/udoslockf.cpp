// The DOS-style lock table and the held byte-range locks: the table's entries
// with their shared locks (taken and released one step each under the lock
// table's guard), the all-or-nothing lock, unlock and test of records from a
// channel's position, and the list of byte-range locks to undo before a file is
// closed. Calls the channel table and cache, the record locks of the shared
// lock table, the platform's byte-range locks, the settings and the output sink.
#include "udoslockf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <vector>

#include "kelm_control.h"
#include "lfs.h"
#include "output_sink.h"
#include "platfile.h"
#include "uconfig.h"
#include "ucc.h"
#include "ugenv_ov.h"
#include "uio.h"
#include "ulock.h"
#include "untchan.h"

namespace {

constexpr size_t kLockNameMax = 9;

struct DosLockState {
    int mode = 0;                       // 0 off, 1 BBSLOCK=Y, 2 BBSLOCK=TABLE
    size_t size = DOSLOCK_MIN_ENTRIES;  // BBDOSSLOCK
    std::vector<DosLockEntry> entries;  // allocated at the first lock
    int delay = 0;
    int retry = -1;
    std::list<HeldLock> held;           // newest first
};
DosLockState g;

int32_t lock_id(int channel) { return -(channel + 3); }

// The shared lock's name: the channel's file name without a trailing ':' or
// separator, from after the last separator, at most 9 characters.
std::string lock_name(int channel) {
    std::string name = uIO_channel_name(channel);
    while (!name.empty() && (name.back() == ':' || name.back() == '\\' || name.back() == '/')) name.pop_back();
    const size_t cut = name.find_last_of(":\\/");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    if (name.size() > kLockNameMax) name.resize(kLockNameMax);
    return name;
}

bool take_shared(int channel, int64_t start, int64_t length) {
    const std::string name = lock_name(channel);
    const int32_t len = static_cast<int32_t>(std::clamp<int64_t>(length, 1, INT32_MAX));
    return drask_lock_timed(lock_id(channel), name.data(), name.size(), start, len, 0) >= 0;
}

bool release_shared(const DosLockEntry& e) { return uLOCK_remove_at(lock_id(e.channel), e.start()) == 0; }

DosLockEntry* find(int channel, int64_t start) {
    for (DosLockEntry& e : g.entries)
        if (e.channel == channel && e.start() == start) return &e;
    return nullptr;
}

DosLockEntry* free_entry() {
    for (DosLockEntry& e : g.entries)
        if (e.channel < 0) return &e;
    return nullptr;
}

// Releases the entry and its shared lock; false when the shared lock could not be.
bool release(DosLockEntry& e) {
    const bool ok = release_shared(e);
    e = DosLockEntry{};
    return ok;
}

// A refused or failed request: every pending entry goes again.
void drop_pending() {
    bool ok = true;
    for (DosLockEntry& e : g.entries)
        if (e.channel >= 0 && e.pending) ok = release(e) && ok;
    if (!ok) uEXCEP_raise_error(ERR_9458_DOS_PENDING_RELEASE);
}

// Takes one record for the channel; the entry is left pending.
int add_pending(int channel, int64_t start, int64_t length) {
    if (find(channel, start)) return 0;
    DosLockEntry* e = free_entry();
    if (!e) {
        drop_pending();
        uEXCEP_raise_error(ERR_9456_DOS_LOCK_TABLE_FULL);
    }
    if (!take_shared(channel, start, length)) return -1;
    e->pending = 1;
    e->channel = channel;
    e->start_low = static_cast<uint32_t>(static_cast<uint64_t>(start));
    e->start_high = static_cast<uint32_t>(static_cast<uint64_t>(start) >> 32);
    e->length = static_cast<uint32_t>(length);
    return 0;
}

int setting(const char* name, int fallback) {
    const char* v = uGENV_ov_getenv(name);
    if (!v || !*v) return fallback;
    return static_cast<int>(std::strtol(v, nullptr, 10));
}

}  // namespace

void udoslockf_read_settings() {
    g.entries.clear();
    g.mode = uCONFIG_settings().slock;
    g.size = static_cast<size_t>(std::max(setting("BBDOSSLOCK", DOSLOCK_MIN_ENTRIES), DOSLOCK_MIN_ENTRIES));
    g.delay = setting("BBSLOCKDELAY", 0);
    if (g.delay < 0) g.delay = 1;
    g.retry = setting("BBSLOCKRETRY", -1);
    if (g.retry < -1) g.retry = -1;
}

int udoslockf_mode() { return g.mode; }
int udoslockf_read_delay() { return g.delay; }
int udoslockf_read_retry() { return g.retry; }

void udoslockf_init_table() {
    if (!g.entries.empty()) return;
    try {
        g.entries.assign(g.size, DosLockEntry{});
    } catch (const std::bad_alloc&) {
        uEXCEP_raise_error(ERR_9460_DOS_LOCK_MEMORY);
    }
}

int udoslockf_add_lock(int channel, int64_t start, int64_t length) {
    if (g.mode == 0) return 0;
    udoslockf_init_table();
    const int r = add_pending(channel, start, length);
    for (DosLockEntry& e : g.entries) e.pending = 0;
    return r;
}

int udoslockf_remove_lock(int channel, int64_t start) {
    if (g.mode == 0) return 0;
    DosLockEntry* e = find(channel, start);
    return e && release(*e) ? 0 : -1;
}

int udoslockf_unlock_channel(int channel) {
    bool ok = true;
    for (DosLockEntry& e : g.entries)
        if (e.channel == channel) ok = release(e) && ok;
    return ok ? 0 : -1;
}

void udoslockf_unlock_all() {
    bool ok = true;
    for (DosLockEntry& e : g.entries)
        if (e.channel >= 0) ok = release(e) && ok;
    if (!ok) uEXCEP_raise_error(ERR_9468_DOS_LOCK_RELEASE_ALL);
}

int udoslockf_lock(int channel, int kind, int64_t count, int64_t length) {
    if (g.mode == 0) return 0;
    if (kind != DOSLOCK_LOCK && kind != DOSLOCK_UNLOCK && kind != DOSLOCK_TEST) {
        // A kind chosen by a program is that program's error, never the end of the runtime.
        sink_message_crlf("lock type %d not supported under DOS\n", kind);
        uEXCEP_raise_error(ERR_NEG1002_LOCK_TYPE);
    }
    uIO_check_channel(channel);
    uNT_flush_channel(channel);
    const int fd = uCC_channel_fd(channel);
    const int64_t position = fd < 0 ? -1 : LFS_lseek(fd, 0, SEEK_CUR);
    if (position < 0) uEXCEP_raise_error(ERR_9466_DOS_LOCK_POSITION);
    udoslockf_init_table();
    int result = 0;
    if (kind == DOSLOCK_LOCK) {
        for (int64_t i = 0; i < count; ++i) {
            if (add_pending(channel, position + i * length, length) != 0) {
                drop_pending();
                result = -1;
                break;
            }
        }
        for (DosLockEntry& e : g.entries) e.pending = 0;
    } else if (kind == DOSLOCK_UNLOCK) {
        if (count == 0) {
            if (udoslockf_unlock_channel(channel) != 0) uEXCEP_raise_error(ERR_9457_DOS_CHANNEL_RELEASE);
        } else {
            for (int64_t i = 0; i < count; ++i)
                if (DosLockEntry* e = find(channel, position + i * length); e && !release(*e))
                    uEXCEP_raise_error(ERR_9455_DOS_LOCK_RELEASE);
        }
    } else {
        for (int64_t i = 0; i < count && result == 0; ++i) {
            const int64_t start = position + i * length;
            if (find(channel, start)) continue;
            if (!take_shared(channel, start, length)) {
                result = -1;
                break;
            }
            if (uLOCK_remove_at(lock_id(channel), start) != 0) uEXCEP_raise_error(ERR_9459_DOS_LOCK_TEST);
        }
    }
    if (kind != DOSLOCK_UNLOCK) LFS_lseek(fd, position, SEEK_SET);
    return result;
}

bool udoslockf_channel_unlocked(int channel) {
    if (uCONFIG_settings().deactivate == 1) return false;
    if (g.mode == 0) return true;
    for (const DosLockEntry& e : g.entries)
        if (e.channel == channel) return false;
    return true;
}

void udoslockf_list_locks(int channel) {
    for (const DosLockEntry& e : g.entries) {
        if (e.channel < 0 || (channel >= 0 && e.channel != channel)) continue;
        sink_message_crlf("Channel = %d offset = %lld\n", e.channel, static_cast<long long>(e.start()));
    }
}

int udoslockf_count() {
    return static_cast<int>(std::count_if(g.entries.begin(), g.entries.end(), [](const DosLockEntry& e) { return e.channel >= 0; }));
}

// ---- Held byte-range locks ------------------------------------------------------------

int LockSave_add(int fd, int64_t offset, int64_t length, const uint32_t owner[3]) {
    try {
        g.held.push_front(HeldLock{fd, offset, length, {owner[0], owner[1], owner[2]}});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int LockSave_remove(int fd, int64_t offset, int64_t length) {
    for (auto it = g.held.begin(); it != g.held.end(); ++it)
        if (it->fd == fd && it->offset == offset && it->length == length) {
            g.held.erase(it);
            return 1;
        }
    return 0;
}

const HeldLock* LockSave_find(int fd, int64_t offset, int64_t length) {
    for (const HeldLock& h : g.held)
        if (h.fd == fd && h.offset == offset && h.length == length) return &h;
    return nullptr;
}

bool LockSave_owner_holds_lock(const uint32_t owner[3]) {
    for (const HeldLock& h : g.held)
        if (std::equal(h.owner, h.owner + 3, owner)) return true;
    return false;
}

const HeldLock* LockSave_next_for_file(int fd, const HeldLock* previous) {
    bool past = previous == nullptr;
    for (const HeldLock& h : g.held) {
        if (!past) {
            past = &h == previous;
            continue;
        }
        if (h.fd == fd) return &h;
    }
    return nullptr;
}

namespace {
template <class Match>
void unlock_matching(Match match) {
    for (auto it = g.held.begin(); it != g.held.end();) {
        if (!match(*it)) {
            ++it;
            continue;
        }
        if (plat::unlock_range(it->fd, static_cast<uint64_t>(it->offset), static_cast<uint64_t>(it->length)) != 0)
            sink_write_crlf("Unlock failed\n");
        it = g.held.erase(it);
    }
}
}  // namespace

void LockSave_unlock_file(int fd) {
    unlock_matching([fd](const HeldLock& h) { return h.fd == fd; });
}

void LockSave_unlock_all() {
    unlock_matching([](const HeldLock&) { return true; });
}
