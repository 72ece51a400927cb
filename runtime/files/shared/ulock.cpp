// uLOCK: the lock table. One insertion or removal is one step under the table's
// guard (scan, decide, write); waiting happens outside it, in one-second sleeps.
// Every slot of the table is looked at on each insertion (the in-use count is kept
// for the listings, but a count that another process got wrong must never hide a
// conflicting slot). Calls the shared storage (ushm), posixlayer's sleep, the
// variable lookup and the error raise.
#include "ulock.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "basic_errors.h"
#include "bytes.h"
#include "kelm_control.h"
#include "output_sink.h"
#include "platipc.h"
#include "pxbase.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "ushm.h"

namespace {

constexpr size_t kPrefixMax = 4;
constexpr size_t kGlobalLineMax = 127;
constexpr int32_t kRecordLockId = -2;

struct LockState {
    int32_t job = 0;
    uint32_t pid = 0;
    std::string prefix;
    std::vector<std::string> global;   // names of the BBGLOBLOCK file, 10 characters at most
    int last_error = 0;
    bool set_up = false;
    plat::Handle release_event = 0;   // 0: no wake-ups; -1: could not be made
};
LockState g;

struct Name {
    uint8_t bytes[kLockNameSize] = {};
    bool global = false;
};

Name table_name(const char* text, size_t length) {
    Name n;
    std::string s(text, length < kLockNameSize ? length : kLockNameSize);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!g.prefix.empty() || uSHM_partitions() > 0) {
        for (const std::string& gname : g.global)
            if (gname == s) n.global = true;
        if (!n.global && !g.prefix.empty()) s = g.prefix + s.substr(0, kLockNameSize - g.prefix.size());
    }
    std::memcpy(n.bytes, s.data(), s.size());
    return n;
}

// The table and guard of a name: table 0 and semaphore 0, or the partition's.
struct Table {
    uint32_t index = 0;
    int sem = SEM_LOCKS;
};
Table table_for(const Name& n) {
    const uint32_t p = uSHM_partition();
    if (p == 0 || n.global) return {};
    return {p, SEM_QUEUE + static_cast<int>(p)};
}
int sem_of(uint32_t table) { return table == 0 ? SEM_LOCKS : SEM_QUEUE + static_cast<int>(table); }

// The stored form of a range: low words (and high words with large files),
// read back as the 64-bit numbers they compare as.
struct Range {
    int64_t start = 0;
    int64_t end = 0;
};
Range stored_range(int64_t start, int32_t length) {
    const uint64_t s = static_cast<uint64_t>(start);
    const uint64_t e = s + static_cast<uint64_t>(static_cast<int64_t>(length)) - 1u;
    if (uSHM_large_files()) return {static_cast<int64_t>(s), static_cast<int64_t>(e)};
    return {static_cast<int32_t>(static_cast<uint32_t>(s)), static_cast<int32_t>(static_cast<uint32_t>(e))};
}
Range slot_range(const uint8_t* slot, const uint8_t* high) {
    if (!high) return {load_le32s(slot + LOCK_START), load_le32s(slot + LOCK_END)};
    const int64_t s = static_cast<int64_t>((uint64_t{load_le32(high)} << 32) | load_le32(slot + LOCK_START));
    const int64_t e = static_cast<int64_t>((uint64_t{load_le32(high + 4)} << 32) | load_le32(slot + LOCK_END));
    return {s, e};
}

// Addresses of slot i of a table (and its high words) in the area the guard
// made current.
uint8_t* slot_at(uint8_t* area, uint32_t table, uint32_t i) {
    const SharedLayout& l = uSHM_layout();
    return uSHM_in_area(area, l.lock_area, l.lock_slot(table, i));
}
uint8_t* high_at(uint8_t* area, uint32_t table, uint32_t i) {
    const SharedLayout& l = uSHM_layout();
    return l.large_files ? uSHM_in_area(area, l.lock_area, l.lock_high(table, i)) : nullptr;
}

void add_in_use(uint8_t* area, int delta) {
    if (uSHM_partitions() > 0) return;   // no count is kept in partitioned tables
    const int v = load_le16(area + 2) + delta;
    store_le16(area + 2, static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v));
}

// Steps 1 to 5 of an insertion, under the table's guard. Returns the slot index,
// -1 refused or full, -2 the id is already the job's.
int insert(uint8_t* area, uint32_t table, int32_t id, const Name& name, int64_t start, int32_t length) {
    const SharedLayout& l = uSHM_layout();
    const Range want = stored_range(start, length);
    int free_slot = -1;
    for (uint32_t i = 0; i < l.locks; ++i) {
        const uint8_t* s = slot_at(area, table, i);
        if (load_le16(s + LOCK_IN_USE) == 0) {
            if (free_slot < 0) free_slot = static_cast<int>(i);
            continue;
        }
        const bool own = load_le16(s + LOCK_JOB) == static_cast<uint16_t>(g.job);
        if (own) {
            if (id >= kRecordLockId && load_le32s(s + LOCK_ID) == id) return -2;
            continue;
        }
        if (std::memcmp(s + LOCK_NAME, name.bytes, kLockNameSize) != 0) continue;
        const Range have = slot_range(s, high_at(area, table, i));
        if (have.end >= want.start && have.start <= want.end) return -1;
    }
    if (free_slot < 0) {
        sink_write_crlf("The Lock table has become full - Waiting for free slot!");
        return -1;
    }
    uint8_t* s = slot_at(area, table, static_cast<uint32_t>(free_slot));
    LockSlot slot;
    slot.pid = g.pid;
    slot.id = id;
    slot.start = static_cast<uint32_t>(static_cast<uint64_t>(want.start));
    slot.end = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(want.end)));
    slot.start_high = static_cast<int32_t>(static_cast<uint64_t>(want.start) >> 32);
    slot.end_high = static_cast<int32_t>(static_cast<uint64_t>(want.end) >> 32);
    slot.in_use = 1;
    slot.job = static_cast<uint16_t>(g.job);
    std::memcpy(slot.name, name.bytes, kLockNameSize);
    uSHM_store_lock_slot(slot, s, high_at(area, table, static_cast<uint32_t>(free_slot)));
    add_in_use(area, +1);
    return free_slot;
}

// One try: take the guard, insert, give it back (changed when a slot was taken).
int one_try(const Table& t, int32_t id, const Name& name, int64_t start, int32_t length) {
    if (!uSHM_take_checked(t.sem)) return -1;
    const int r = insert(uSHM_lock_area(), t.index, id, name, start, length);
    if (!uSHM_give_checked(t.sem, r >= 0)) return -1;
    return r;
}

// Raises the release event after locks were removed.
void announce_release() {
    if (g.release_event > 0) plat::event_set(g.release_event);
}

// Clears, in every table, the slots `match` picks (all of them, or the first
// only); returns how many were cleared.
template <class Match>
int clear_slots(Match match, bool first_only) {
    if (uSHM_mode() == SharedStorageMode::detached) return 0;
    const SharedLayout& l = uSHM_layout();
    int cleared = 0;
    for (uint32_t t = 0; t < l.lock_tables(); ++t) {
        ShmGuard guard(sem_of(t));
        uint8_t* area = uSHM_lock_area();
        int here = 0;
        for (uint32_t i = 0; i < l.locks; ++i) {
            uint8_t* s = slot_at(area, t, i);
            uint8_t* h = high_at(area, t, i);
            if (load_le16(s + LOCK_IN_USE) == 0 || !match(s, h)) continue;
            std::memset(s, 0, kLockSlotSize);
            if (h) std::memset(h, 0, kLockHighSize);
            ++here;
            if (first_only) break;
        }
        if (here > 0) add_in_use(area, -here);
        guard.give(here > 0);
        cleared += here;
        if (first_only && cleared > 0) break;
    }
    if (cleared > 0) announce_release();
    return cleared;
}

void load_global_list(const char* path) {
    g.global.clear();
    FILE* f = std::fopen(path, "r");
    if (!f) uEXCEP_raise_error(ERR_9453_GLOBLOCK_UNREADABLE);
    char line[kGlobalLineMax + 2];
    while (std::fgets(line, sizeof line, f)) {
        size_t n = std::strcspn(line, "\r\n");
        const bool whole = line[n] != '\0' || std::feof(f);
        line[n] = '\0';
        if (!whole) {   // a longer line: keep its first 127 characters, skip the rest
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        if (line[0] == '#' || line[0] == ':' || line[0] == '\0') continue;
        std::string name(line, n < kLockNameSize ? n : kLockNameSize);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        g.global.push_back(name);
    }
    std::fclose(f);
    if (g.global.empty()) uEXCEP_raise_error(ERR_9453_GLOBLOCK_UNREADABLE);
}

}  // namespace

void uLOCK_setup() {
    g.set_up = false;
    uLOCK_read_prefix();
    g.global.clear();
    if (const char* list = uGENV_ov_getenv("BBGLOBLOCK")) load_global_list(list);
    g.set_up = true;
}

void uLOCK_read_prefix() {
    const char* p = uGENV_ov_getenv("BBPREFIX");
    g.prefix = p ? std::string(p).substr(0, kPrefixMax) : std::string();
    for (char& c : g.prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void uLOCK_set_owner(int32_t job, int32_t pid) {
    g.job = job;
    g.pid = static_cast<uint32_t>(pid);
}
int32_t uLOCK_own_job() { return g.job; }

std::string uLOCK_table_name(const char* name, size_t length, bool* global) {
    const Name n = table_name(name, length);
    if (global) *global = n.global;
    return uSHM_field_text(reinterpret_cast<const char*>(n.bytes), kLockNameSize);
}

int drask_lock_timed(int32_t id, const char* name, size_t name_length, int64_t start, int32_t length, int tries) {
    if (!g.set_up || uSHM_mode() == SharedStorageMode::detached) return -1;
    const Name n = table_name(name, name_length);
    const Table t = table_for(n);
    if (tries <= 0) return one_try(t, id, n, start, length);
    for (int used = 0; used < tries; ++used) {
        const int r = one_try(t, id, n, start, length);
        if (r >= 0) return r;
        px::sleep(1);
    }
    return -2;
}

int uLOCK_remove(int32_t id) {
    const uint16_t job = static_cast<uint16_t>(g.job);
    const int n = clear_slots(
        [&](const uint8_t* s, const uint8_t*) { return load_le16(s + LOCK_JOB) == job && load_le32s(s + LOCK_ID) == id; },
        true);
    return n > 0 ? 0 : -1;
}

int uLOCK_remove_at(int32_t id, int64_t start) {
    const uint16_t job = static_cast<uint16_t>(g.job);
    const int64_t want = stored_range(start, 1).start;
    const int n = clear_slots(
        [&](const uint8_t* s, const uint8_t* h) {
            return load_le16(s + LOCK_JOB) == job && load_le32s(s + LOCK_ID) == id && slot_range(s, h).start == want;
        },
        true);
    return n > 0 ? 0 : -1;
}

int uLOCK_remove_all() {
    const uint16_t job = static_cast<uint16_t>(g.job);
    const int n = clear_slots([&](const uint8_t* s, const uint8_t*) { return load_le16(s + LOCK_JOB) == job; }, false);
    return n > 0 ? 0 : 1;
}

void uLOCK_remove_jobs(const std::vector<int32_t>& jobs) {
    if (jobs.empty()) return;
    clear_slots(
        [&](const uint8_t* s, const uint8_t*) {
            const int32_t j = load_le16(s + LOCK_JOB);
            for (int32_t d : jobs)
                if (d == j) return true;
            return false;
        },
        false);
}

int ApplyLock(int type, const LockRequest& request, int32_t id, int tries) {
    if (type == 3) return id;
    if (type != 0 && type != 2 && type != 5) {
        g.last_error = ERR_NEG1002_LOCK_TYPE;
        return ERR_NEG1002_LOCK_TYPE;
    }
    if (id < 0 || id > 32767) {
        g.last_error = ERR_NEG1006_LOCK_ID;
        return ERR_NEG1000_LOCK_REFUSED;
    }
    const int r = drask_lock_timed(id, request.name.data(), request.name.size(), request.start, request.length, tries);
    if (r >= 0) return id;
    g.last_error = r == -1 ? ERR_NEG1006_LOCK_ID : ERR_NEG1000_LOCK_REFUSED;
    return ERR_NEG1000_LOCK_REFUSED;
}

int RemoveLock(int type, int32_t id) {
    if (type == 3) return 0;
    if (type != 0 && type != 2 && type != 5) {
        g.last_error = ERR_NEG1002_LOCK_TYPE;
        return ERR_NEG1002_LOCK_TYPE;
    }
    if (uLOCK_remove(id) != 0) {
        g.last_error = ERR_NEG1000_LOCK_REFUSED;
        return ERR_NEG1000_LOCK_REFUSED;
    }
    return 0;
}

int RemoveLockRun(int type, int32_t first, int32_t count) {
    int result = 0;
    for (int32_t k = 0; k < count; ++k)
        if (RemoveLock(type, first + k) != 0) result = ERR_NEG1000_LOCK_REFUSED;
    return result;
}

int uLOCK_last_error() { return g.last_error; }

void uLOCK_record_lock(int32_t, int32_t, const char* name, int64_t start, int32_t length) {
    if (drask_lock_timed(kRecordLockId, name, std::strlen(name), start, length, 0) < 0) uEXCEP_raise_error(ERR_56_RECORD_LOCKED);
}

void uLOCK_record_unlock() { uLOCK_remove(kRecordLockId); }

bool uLOCK_available() { return g.set_up && uSHM_mode() != SharedStorageMode::detached; }

void uLOCK_release_wakeups() {
    if (g.release_event != 0) return;
    const plat::Handle h = plat::event_create("kelm-lockrelease", true, false, nullptr);
    g.release_event = h > 0 ? h : -1;
}

uint32_t uLOCK_release_seen() { return g.release_event > 0 ? plat::event_generation(g.release_event) : 0; }

void uLOCK_wait_release(uint32_t seen, int ms) {
    if (g.release_event > 0 && plat::event_wait_generation(g.release_event, seen, ms) != plat::Wait::Failed) return;
    px::sleep(1);
}

void uLOCK_ignore_signals(LockSignalSave* save) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &save->interrupt);
    sigaction(SIGTERM, &ignore, &save->terminate);
}

void uLOCK_restore_signals(const LockSignalSave* save) {
    sigaction(SIGINT, &save->interrupt, nullptr);
    sigaction(SIGTERM, &save->terminate, nullptr);
}

bool uLOCK_statement_id_valid(int64_t id) {
    return id <= 32767 && id >= (uCONFIG_dialect_sorvex() ? 0 : 1);
}
