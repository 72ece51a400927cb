// uFCTL: the file control table. Every change of a slot happens under the file
// control guard (semaphore 3, or byte 300006 of the shared file with the area
// read and written back); the per-process list of channel identities and its save
// stack are private. Calls the shared storage, posixlayer's fstat and the file
// path of a descriptor, the variable lookup and the error raise.
#include "ufctl.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "basic_errors.h"
#include "bytes.h"
#include "kelm_control.h"
#include "output_sink.h"
#include "platfile.h"
#include "platmisc.h"
#include "uconfig.h"
#include "ujobs.h"
#include "ushm.h"

namespace {

constexpr int kSavedLevels = 20;
constexpr int32_t kMaxChannels = 65536;

struct Identity {
    uint32_t high = 0;
    uint32_t low = 0;
    uint32_t device = 0;
    bool operator==(const Identity&) const = default;
    bool free() const { return high == 0 && low == 0 && device == 0; }
};

struct FctlState {
    bool bound = false;
    int32_t job = 0;
    std::vector<Identity> list;                    // per channel
    std::vector<std::vector<Identity>> saved;      // the save stack
    FILE* log = nullptr;
    bool log_failed = false;
};
FctlState g;

bool bypassed() {
    const SharedStorageMode m = uSHM_mode();
    return m == SharedStorageMode::detached || m == SharedStorageMode::alone;
}

Identity identity_of(const px::PosixStat& st) { return {st.inode_high, st.inode_low, st.device}; }

Identity slot_identity(const uint8_t* s) {
    return {load_le32(s + FCS_INODE_HIGH), load_le32(s + FCS_INODE_LOW), load_le32(s + FCS_DEVICE)};
}

uint8_t* slot_at(uint8_t* area, uint32_t i) {
    return uSHM_in_area(area, uSHM_layout().file_area, uSHM_layout().file_slot(i));
}
uint8_t* bitmap_at(uint8_t* area, uint32_t i) {
    return uSHM_in_area(area, uSHM_layout().file_area, uSHM_layout().file_bitmap(i));
}

// A job count above J is repaired by counting the bits.
uint16_t jobs_of(uint8_t* area, uint32_t i) {
    uint8_t* s = slot_at(area, i);
    uint16_t n = load_le16(s + FCS_JOBS);
    if (n > uSHM_layout().jobs) {
        n = static_cast<uint16_t>(uSHM_count_job_bits(bitmap_at(area, i), uSHM_layout().jobs));
        store_le16(s + FCS_JOBS, n);
    }
    return n;
}

void clear_slot(uint8_t* area, uint32_t i) {
    std::memset(slot_at(area, i), 0, kFileSlotSize);
    std::memset(bitmap_at(area, i), 0, uSHM_layout().bitmap_size());
}

// The file's slot (under the guard): the first with jobs and this identity, else
// the first free one; -1 when the table is full.
int find_slot(uint8_t* area, const Identity& id, bool* existing) {
    int free_slot = -1;
    for (uint32_t i = 0; i < uSHM_layout().files; ++i) {
        const uint16_t n = jobs_of(area, i);
        if (n > 0 && slot_identity(slot_at(area, i)) == id) {
            *existing = true;
            return static_cast<int>(i);
        }
        if (n == 0 && free_slot < 0) free_slot = static_cast<int>(i);
    }
    *existing = false;
    if (free_slot < 0) sink_write_crlf("The file control table has become full");
    return free_slot;
}

std::string base_name(int fd) {
    std::string path;
    if (plat::fd_path(fd, path) != 1) return "";
    const size_t cut = path.find_last_of("/:\\");
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    return base.substr(0, kFileNameSize - 1);
}

void log_line(const std::string& text) {
    const std::string& path = uCONFIG_settings().log_file_table;
    if (path.empty() || g.log_failed) return;
    if (!g.log) {
        // The name carries only the pid: never written through a link or into a
        // file of another account planted under it.
        const int fd = plat::open_own_append(path.c_str());
        g.log = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
        if (!g.log) {
            if (fd >= 0) ::close(fd);
            char msg[300];
            std::snprintf(msg, sizeof msg, "\n Could not open %s  BBLOGFILETABLE\n\n", path.c_str());
            sink_write_crlf(msg);
            g.log_failed = true;
            return;
        }
    }
    std::fprintf(g.log, "%s Pid %d Line %d In %s  %s\n", plat::asctime_now().c_str(), static_cast<int>(::getpid()),
                 static_cast<int>(uJOBS_current_line()), uJOBS_program_name().c_str(), text.c_str());
    std::fflush(g.log);
}

Identity* entry(int32_t channel) {
    if (channel < 0 || channel >= kMaxChannels) return nullptr;
    if (static_cast<size_t>(channel) >= g.list.size()) g.list.resize(static_cast<size_t>(channel) + 1);
    return &g.list[static_cast<size_t>(channel)];
}

int32_t free_entry() {
    for (size_t i = 0; i < g.list.size(); ++i)
        if (g.list[i].free()) return static_cast<int32_t>(i);
    return static_cast<int32_t>(g.list.size());
}

// Does this process have another channel (now or in a saved level) on the file?
bool other_channel_on(const Identity& id, int32_t except) {
    for (size_t i = 0; i < g.list.size(); ++i)
        if (static_cast<int32_t>(i) != except && g.list[i] == id) return true;
    for (const auto& level : g.saved)
        for (const Identity& e : level)
            if (e == id) return true;
    return false;
}

int do_register(int32_t channel, int fd, const px::PosixStat& st, bool exclusive) {
    if (channel < 0) channel = free_entry();
    Identity* e = entry(channel);
    if (!e) return -1;
    const Identity id = identity_of(st);
    const std::string name = base_name(fd);
    if (bypassed()) {
        *e = id;
        return 0;
    }
    ShmGuard guard(SEM_FILES);
    uint8_t* area = uSHM_file_area();
    bool existing = false;
    const int i = find_slot(area, id, &existing);
    if (i < 0) return -1;
    uint8_t* s = slot_at(area, static_cast<uint32_t>(i));
    uint8_t* bits = bitmap_at(area, static_cast<uint32_t>(i));
    FileControlSlot slot;
    uSHM_load_file_slot(s, &slot);
    const uint32_t job = static_cast<uint32_t>(g.job);
    if (exclusive) {
        if (existing) return -1;
        std::memset(bits, 0, uSHM_layout().bitmap_size());
        uSHM_set_job_bit(bits, job, true);
        slot.exclusive = 1;
        slot.jobs = 1;
    } else {
        if (existing && slot.exclusive) return -1;
        if (!existing) {
            std::memset(bits, 0, uSHM_layout().bitmap_size());
            slot.exclusive = 0;
            slot.jobs = 0;
        }
        if (!uSHM_job_bit(bits, job)) {
            uSHM_set_job_bit(bits, job, true);
            ++slot.jobs;
        }
    }
    slot.inode_high = id.high;
    slot.inode_low = id.low;
    slot.device = id.device;
    uSHM_set_field(slot.name, kFileNameSize - 1, name);
    slot.name[kFileNameSize - 1] = '\0';
    uSHM_store_file_slot(slot, s);
    guard.give(true);
    *e = id;
    return 0;
}

// Takes the jobs' bits out of slot i: an exclusive slot of one of them is
// cleared, a shared one recounted. True when the slot changed.
bool drop_jobs(uint8_t* area, uint32_t i, const std::vector<int32_t>& jobs) {
    uint8_t* s = slot_at(area, i);
    uint8_t* bits = bitmap_at(area, i);
    if (jobs_of(area, i) == 0) return false;
    bool any = false;
    for (int32_t j : jobs)
        if (j >= 1 && uSHM_job_bit(bits, static_cast<uint32_t>(j))) any = true;
    if (!any) return false;
    if (load_le16(s + FCS_EXCLUSIVE)) {
        clear_slot(area, i);
        return true;
    }
    for (int32_t j : jobs)
        if (j >= 1) uSHM_set_job_bit(bits, static_cast<uint32_t>(j), false);
    store_le16(s + FCS_JOBS, static_cast<uint16_t>(uSHM_count_job_bits(bits, uSHM_layout().jobs)));
    return true;
}

}  // namespace

void uFCTL_init() {
    g.bound = true;
    g.list.clear();
    g.saved.clear();
    if (uSHM_mode() != SharedStorageMode::detached && uSHM_file_index_option()) px::posix_use_file_index_inodes(&g);
}

void uFCTL_set_job(int32_t job) { g.job = job; }
int32_t uFCTL_job() { return g.job; }

int uFCTL_register_shared_open(int32_t channel, int fd, const px::PosixStat& st) {
    char text[160];
    std::snprintf(text, sizeof text, " Shared open - fname is %s,inodeHigh is %d, inode is %d", base_name(fd).c_str(),
                  static_cast<int>(st.inode_high), static_cast<int>(st.inode_low));
    log_line(text);
    return do_register(channel, fd, st, false);
}

int uFCTL_register_exclusive_open(int32_t channel, int fd, const px::PosixStat& st) {
    char text[160];
    std::snprintf(text, sizeof text, " Exclusive open - fname is %s,inode is %d", base_name(fd).c_str(),
                  static_cast<int>(st.inode_low));
    log_line(text);
    return do_register(channel, fd, st, true);
}

int uFCTL_unregister(int32_t channel) {
    Identity* e = entry(channel);
    if (!e || e->low == 0) return 0;
    const Identity id = *e;
    if (bypassed()) {
        *e = Identity{};
        return 0;
    }
    ShmGuard guard(SEM_FILES);
    uint8_t* area = uSHM_file_area();
    int found = -1;
    for (uint32_t i = 0; i < uSHM_layout().files && found < 0; ++i)
        if (jobs_of(area, i) > 0 && slot_identity(slot_at(area, i)) == id) found = static_cast<int>(i);
    if (found < 0) {
        *e = Identity{};
        return -1;
    }
    const uint32_t i = static_cast<uint32_t>(found);
    uint8_t* s = slot_at(area, i);
    uint8_t* bits = bitmap_at(area, i);
    const uint32_t job = static_cast<uint32_t>(g.job);
    if (load_le16(s + FCS_EXCLUSIVE)) {
        clear_slot(area, i);
    } else if (!other_channel_on(id, channel) && uSHM_job_bit(bits, job)) {
        uSHM_set_job_bit(bits, job, false);
        const uint16_t n = load_le16(s + FCS_JOBS);
        store_le16(s + FCS_JOBS, n > 0 ? static_cast<uint16_t>(n - 1) : 0);
        jobs_of(area, i);
    }
    *e = Identity{};
    guard.give(true);
    return 0;
}

void uFCTL_release_all() {
    g.list.clear();
    if (bypassed() || g.job < 1) return;
    uFCTL_remove_jobs({g.job});
}

void uFCTL_remove_jobs(const std::vector<int32_t>& jobs) {
    if (bypassed() || jobs.empty()) return;
    ShmGuard guard(SEM_FILES);
    uint8_t* area = uSHM_file_area();
    bool changed = false;
    for (uint32_t i = 0; i < uSHM_layout().files; ++i) changed = drop_jobs(area, i, jobs) || changed;
    guard.give(changed);
}

void uFCTL_clear_job(int32_t job) { uFCTL_remove_jobs({job}); }

void uFCTL_save_identity(uint8_t* buffer12, int32_t channel) {
    std::memset(buffer12, 0, 12);
    Identity* e = entry(channel);
    if (!e) return;
    store_be32(buffer12, e->low);
    store_be32(buffer12 + 4, e->device);
    if (uSHM_file_index_option()) store_be32(buffer12 + 8, e->high);
}

int uFCget_inode(const uint8_t* buffer12, int32_t channel, int fd, int32_t mode) {
    Identity saved{uSHM_file_index_option() ? load_be32(buffer12 + 8) : 0u, load_be32(buffer12), load_be32(buffer12 + 4)};
    Identity* e = entry(channel);
    if (!e) return ERR_NEG48_HELD_ELSEWHERE;
    bool registered = bypassed();
    if (!registered) {
        ShmGuard guard(SEM_FILES);
        uint8_t* area = uSHM_file_area();
        for (uint32_t i = 0; i < uSHM_layout().files && !registered; ++i)
            registered = jobs_of(area, i) > 0 && slot_identity(slot_at(area, i)) == saved &&
                         uSHM_job_bit(bitmap_at(area, i), static_cast<uint32_t>(g.job));
        guard.give(false);
    }
    int result = 0;
    if (!registered && mode >= 0) {
        px::PosixStat st{};
        if (px::NTfstatLFS(fd, &st) != 0) {
            char text[200];
            std::snprintf(text, sizeof text, "uFCget_inode %s", std::strerror(errno));
            sink_write_crlf(text);
            *e = saved;
            return ERR_9151_CANNOT_EXAMINE;
        }
        const int32_t klass = mode % 10;
        const bool shared = klass >= 3 && klass <= 5;
        const int r = shared ? uFCTL_register_shared_open(channel, fd, st) : uFCTL_register_exclusive_open(channel, fd, st);
        if (r != 0) result = ERR_NEG48_HELD_ELSEWHERE;
    }
    *e = saved;
    return result;
}

int uFCTL_push_table() {
    if (static_cast<int>(g.saved.size()) >= kSavedLevels) uEXCEP_raise_error(ERR_9198_TOO_MANY_FILE_TABLE_LEVELS);
    g.saved.push_back(g.list);
    g.list.clear();
    return 0;
}

void uFCTL_pop_table() {
    for (auto it = g.saved.begin(); it != g.saved.end(); ++it) {
        // Lists compare without the free entries at their end.
        auto trimmed = [](std::vector<Identity> v) {
            while (!v.empty() && v.back().free()) v.pop_back();
            return v;
        };
        if (trimmed(*it) == trimmed(g.list)) {
            g.saved.erase(it);
            return;
        }
    }
}

int uFCTL_stack_depth() { return static_cast<int>(g.saved.size()); }

std::vector<int32_t> uFCTL_slot_jobs(int32_t slot) {
    std::vector<int32_t> jobs;
    if (bypassed() || slot < 0 || slot >= uSHM_layout().files) return jobs;
    ShmGuard guard(SEM_FILES);
    uint8_t* area = uSHM_file_area();
    const uint8_t* bits = bitmap_at(area, static_cast<uint32_t>(slot));
    for (uint32_t j = 1; j <= uSHM_layout().jobs; ++j)
        if (uSHM_job_bit(bits, j)) jobs.push_back(static_cast<int32_t>(j));
    guard.give(false);
    return jobs;
}

bool uFCTL_copy_slot(int32_t slot, uint8_t* out36) {
    if (bypassed() || slot < 0 || slot >= uSHM_layout().files) return false;
    ShmGuard guard(SEM_FILES);
    std::memcpy(out36, slot_at(uSHM_file_area(), static_cast<uint32_t>(slot)), kFileSlotSize);
    guard.give(false);
    return true;
}

void uFCTL_reset_for_tests() {
    if (g.log) std::fclose(g.log);
    g = FctlState{};
}
