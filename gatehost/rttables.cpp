// The runtime tables of the session server: probe, creation and removal in shared
// memory (posixlayer segments, semaphore set, message queue) or in the shared
// file, and the record routines. A failure to create or attach is returned with
// its reason (the server and the monitor go on; nothing here ends the process),
// and every header read back from existing tables is checked against the size
// that holds it before any offset of it is used.
#include "rttables.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "ghenv.h"
#include "platfile.h"
#include "platipc.h"
#include "pxbase.h"
#include "pxipc.h"
#include "pxsignal.h"
#include "usem.h"

namespace gh {
namespace {

constexpr int kCreateFlags = px::PX_IPC_CREAT | 0666;
constexpr size_t kPathMax = 99;
constexpr uint32_t kFieldMax = 0xFFFF;

struct RuntimeTablesState {
    bool running = false;
    bool file_mode = false;
    bool large_files = false;
    bool test_and_set = false;
    int control_key = kShmControlKey, table_key = kShmTableKey, sem_key = kShmSemaphoreKey;
    int control_id = -1, table_id = -1;
    uint8_t* control = nullptr;
    uint8_t* table = nullptr;
    uint32_t table_size = 0;
    int semid = -1;
    SharedLayout layout;            // the server's copy of the header, checked
    std::string path;
    int fd = -1;
    uint32_t jobs = 0, locks = 50, files = 100, shlib = 0, memory = 512;
    bool shlib_configured = false;
    std::string error;
    int error_number = 0;
};
RuntimeTablesState g;
void (*operation_log)(int, int) = nullptr;
void log_entry(int code) {
    if (operation_log) operation_log(code, 0);
}

void set_message(char* message, const std::string& text) {
    if (!message) return;
    std::snprintf(message, kTableMessageSize, "%s", text.c_str());
}

// A failure of creation or attachment: the code, errno and the reason, kept.
int table_error(int code, const std::string& what, char* message = nullptr) {
    g.error_number = code;
    g.error = what + " (error " + std::to_string(code) + ", errno " + std::to_string(errno) + ")";
    set_message(message, g.error);
    return 0;
}

bool yes_text(const char* name) {   // exactly "Y"
    const char* v = uGENV_ov_getenv(name);
    return v && std::strcmp(v, "Y") == 0;
}
bool y_or_Y(const char* name) {     // "y" or "Y"
    const char* v = uGENV_ov_getenv(name);
    return v && (std::strcmp(v, "Y") == 0 || std::strcmp(v, "y") == 0);
}
uint32_t number(const char* name) {
    const char* v = uGENV_ov_getenv(name);
    return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 0;
}

void read_table_sizes() {
    g.shlib = 0;
    g.shlib_configured = false;
    if (uGENV_ov_getenv("BBSHLIB")) {
        g.shlib = (number("BBSHLIB") + 511) / 512 * 512;
        g.shlib_configured = true;
    }
    auto raise_to = [](uint32_t& size, const char* name) {
        if (uGENV_ov_getenv(name) && number(name) > size) size = number(name);
    };
    raise_to(g.files, "BBCHAN");
    raise_to(g.locks, "BBNLOCKS");
    raise_to(g.memory, "BBSMEMORY");
    raise_to(g.jobs, "BBNJOBS");
    raise_to(g.files, "BBNFILES");
}

// J as the tables are laid out: BBNJOBS, or the default when it was never set.
uint32_t job_slots() { return g.jobs > 0 ? g.jobs : kDefaultJobs; }

void select_keys() {
    g.large_files = yes_text("BBLARGEFILES");
    const int step = g.large_files ? kShmLargeFileKeyStep : 0;
    g.control_key = kShmControlKey + step;
    g.table_key = kShmTableKey + step;
    g.sem_key = kShmSemaphoreKey + step;
}

uint8_t* attach(int id) {
    void* p = px::shmat(id, nullptr, 0);
    return (!p || p == reinterpret_cast<void*>(-1)) ? nullptr : static_cast<uint8_t*>(p);
}

void forget_memory() {
    if (g.table) px::shmdt(g.table);
    if (g.control) px::shmdt(g.control);
    g.table = g.control = nullptr;
    g.control_id = g.table_id = -1;
    g.table_size = 0;
    g.semid = -1;
}

uint32_t partitions_of(const uint8_t* control) {
    return load_be32(control + CTL_PARTITION_MAGIC) == kPartitionMagic ? load_be32(control + CTL_PARTITIONS) : 0;
}

void attach_existing_memory() {
    g.control_id = px::shmget(g.control_key, kShmControlSize, 0);
    if (g.control_id == -1) return;   // not running
    g.control = attach(g.control_id);
    if (!g.control) {
        table_error(9126, "the control segment cannot be attached");
        forget_memory();
        return;
    }
    const uint32_t size = load_be32(g.control + CTL_TABLE_SIZE);
    g.table_id = size >= kShmHeaderSize ? px::shmget(g.table_key, size, 0) : -1;
    g.table = g.table_id == -1 ? nullptr : attach(g.table_id);
    if (!g.table) {
        table_error(9126, "the table segment cannot be found or attached");
        px::shmctl(g.control_id, px::PX_IPC_RMID, nullptr);
        forget_memory();
        return;
    }
    g.table_size = size;
    do g.semid = px::semget(g.sem_key, 0, 0);
    while (g.semid == -1 && errno == EINTR);
    g.test_and_set = g.semid == -1;
    std::string why;
    if (!uSHM_parse_header(g.table, size, false, g.large_files, partitions_of(g.control), &g.layout, &why)) {
        table_error(9126, "the table segment's header is not usable: " + why);
        forget_memory();
        return;
    }
    g.running = true;
}

void attach_existing_file() {
    plat::FileStatus st;
    if (plat::stat_path(g.path.c_str(), &st) != 0) return;   // not running
    g.fd = plat::open_file(g.path.c_str(), plat::OPEN_RDWR | plat::OPEN_BINARY, 0, nullptr);
    if (g.fd < 0) {
        table_error(9126, "the shared file " + g.path + " cannot be opened");
        return;
    }
    uint8_t head[kShmControlSize + kShmHeaderSize];
    std::string why = "it is shorter than its header";
    // A file another account could have planted, or any account may write, is
    // not taken for the tables of every runtime.
    const char* refusal = plat::stat_fd(g.fd, &st) == 0 ? plat::shared_file_refusal(st.uid, st.gid, st.mode) : nullptr;
    if (refusal) why = refusal;
    if (refusal || plat::stat_fd(g.fd, &st) != 0 || ::pread(g.fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        !uSHM_parse_header(head + kShmControlSize, static_cast<uint64_t>(st.size), true, g.large_files,
                           partitions_of(head), &g.layout, &why)) {
        table_error(9126, "the shared file " + g.path + " is not usable: " + why);
        plat::close_fd(g.fd);
        g.fd = -1;
        return;
    }
    g.running = true;
}

void attach_existing() {
    select_keys();
    const char* share = uGENV_ov_getenv("BBSHARE");
    g.file_mode = share != nullptr;
    if (g.file_mode) {
        g.path = share;
        if (g.path.size() > kPathMax) {
            table_error(9126, "BBSHARE names a path longer than 99 characters");
            return;
        }
        attach_existing_file();
    } else {
        attach_existing_memory();
    }
}

// Owner-only, or 0660 with the group of runtime users when it exists.
void share_with_runtime_group(int fd) {
    if (const group* gr = ::getgrnam("kelm")) {
        if (::fchown(fd, static_cast<uid_t>(-1), gr->gr_gid) == 0) ::fchmod(fd, 0660);
    }
}

bool write_all(int fd, const uint8_t* p, size_t n, off_t at) { return plat::write_all_at(fd, p, n, at) == 0; }

int create_file_tables(const uint8_t* header, char* message) {
    // The file must not be there (the probe found none): never follow or reuse
    // what another account may have put at that name.
    g.fd = plat::open_file(g.path.c_str(), plat::OPEN_RDWR | plat::OPEN_CREAT | plat::OPEN_EXCL | plat::OPEN_BINARY, 0600,
                           nullptr);
    if (g.fd < 0) return table_error(9126, "the shared file " + g.path + " cannot be created", message);
    share_with_runtime_group(g.fd);
    const std::vector<uint8_t> zeros(kShmControlSize, 0);
    bool ok = write_all(g.fd, zeros.data(), zeros.size(), 0);
    const uint8_t block[512] = {};
    const uint32_t blocks = (g.layout.total + 511) / 512;
    for (uint32_t b = 0; ok && b < blocks; ++b) ok = write_all(g.fd, block, sizeof block, static_cast<off_t>(kShmControlSize + b * 512u));
    ok = ok && write_all(g.fd, zeros.data(), zeros.size(), 0) && write_all(g.fd, header, kShmHeaderSize, kShmControlSize);
    if (!ok) {
        table_error(9126, "the shared file " + g.path + " cannot be written", message);
        plat::close_fd(g.fd);
        plat::remove_file(g.path.c_str());
        g.fd = -1;
        return 0;
    }
    return 1;
}

int create_memory_tables(const uint8_t* header, char* message) {
    g.control_id = px::shmget(g.control_key, kShmControlSize, kCreateFlags);
    if (g.control_id == -1) return table_error(9125, "the control segment cannot be created", message);
    g.control = attach(g.control_id);
    if (!g.control) {
        table_error(9126, "the control segment cannot be attached", message);
        px::shmctl(g.control_id, px::PX_IPC_RMID, nullptr);
        forget_memory();
        return 0;
    }
    auto undo = [&](int code, const std::string& what) {
        table_error(code, what, message);
        px::shmctl(g.control_id, px::PX_IPC_RMID, nullptr);
        if (g.table_id != -1) px::shmctl(g.table_id, px::PX_IPC_RMID, nullptr);
        forget_memory();
        return 0;
    };
    g.table_id = px::shmget(g.table_key, g.layout.total, kCreateFlags);
    if (g.table_id == -1) return undo(9125, "the table segment cannot be created");
    g.table = attach(g.table_id);
    if (!g.table) return undo(9126, "the table segment cannot be attached");
    g.table_size = g.layout.total;
    g.test_and_set = uGENV_ov_yes("BBTESTANDSET");
    if (!g.test_and_set) {
        g.semid = px::semget(g.sem_key, kShmSemaphores, kCreateFlags);
        if (g.semid == -1) return undo(9127, "the semaphore set cannot be created");
    }
    std::memset(g.table, 0, g.table_size);
    std::memset(g.control, 0, kShmControlSize);
    std::memcpy(g.table, header, kShmHeaderSize);
    store_be32(g.control + CTL_TABLE_SIZE, g.table_size);
    if (g.shlib_configured && g.shlib > 0) {
        g.control[CTL_SHLIB_SET] = 1;
        uint8_t* area = g.table + g.layout.shlib_area;
        store_le32(area, 0);
        store_le32(area + 4, g.shlib - 12);
        store_le32(area + g.shlib - 4, 0xFFFFFFFFu);
    }
    uint8_t* sem_area = g.table + g.layout.sem_area;
    for (int i = 0; i < kShmSemaphores; ++i)
        if (uSEM_ctl(g.test_and_set, g.semid, i, px::PX_SETVAL, sem_area) == -1)
            return undo(9128, "a semaphore cannot be set");
    uint8_t* jobs = g.table + g.layout.job_area;
    store_le16(jobs, g.layout.jobs);
    store_le16(jobs + 2, static_cast<uint16_t>(number("BBSYS4SLOT")));
    store_le16(g.table + g.layout.lock_area, g.layout.locks);
    store_le16(g.table + g.layout.aux_area, static_cast<uint16_t>(kAuxEntries));
    store_le16(g.table + g.layout.file_area, g.layout.files);
    store_le32(g.table + g.layout.data_block, g.layout.data_size);
    if (px::msgget(kInterJobQueueKey, kCreateFlags) == -1) {
        std::fputs("Failed to create message queue\n", stdout);
        std::fflush(stdout);
    }
    return 1;
}

bool record_place(int index, uint32_t count, uint32_t (*offset)(const SharedLayout&, uint32_t), uint32_t* at) {
    if (!g.running || index < 0 || static_cast<uint32_t>(index) >= count) return false;
    *at = offset(g.layout, static_cast<uint32_t>(index));
    return true;
}

bool read_at(uint32_t at, uint8_t* out, size_t n) {
    if (!g.file_mode) {
        std::memcpy(out, g.table + at, n);
        return true;
    }
    if (::pread(g.fd, out, n, at) != static_cast<ssize_t>(n)) {
        std::memset(out, 0, n);   // a failed read gives an all-zero record
        return false;
    }
    return true;
}

bool write_at(uint32_t at, const uint8_t* in, size_t n) {
    if (!g.file_mode) {
        std::memcpy(g.table + at, in, n);
        return true;
    }
    return write_all(g.fd, in, n, at);
}

}  // namespace

int ProbeRuntimeTables() {
    uGENV_load_bbenv();
    g.error.clear();
    g.error_number = 0;
    if (!g.running) attach_existing();
    read_table_sizes();
    return 1;
}

int StartRuntimeTables(char* message) {
    if (message) message[0] = '\0';
    if (g.running) return 1;
    g.error.clear();
    g.error_number = 0;
    select_keys();
    const char* share = uGENV_ov_getenv("BBSHARE");
    g.file_mode = share != nullptr;
    if (g.file_mode) {
        g.path = share;
        if (g.path.size() > kPathMax) return table_error(9126, "BBSHARE names a path longer than 99 characters", message);
    }
    const uint32_t memory = (g.memory + 3) / 4 * 4;
    if (job_slots() > kFieldMax || g.locks > kFieldMax || g.files > kFieldMax || memory > kFieldMax)
        return table_error(9125, "a table size is out of range (job slots 1 to 65535; lock and file slots, "
                                 "BBSMEMORY at most 65535)", message);
    SharedTableSizes sizes;
    sizes.jobs = job_slots();
    sizes.locks = g.locks;
    sizes.files = g.files;
    sizes.shlib = g.shlib;
    sizes.memory = memory;
    sizes.file_mode = g.file_mode;
    sizes.large_files = g.large_files;
    if (y_or_Y("BBMONSWAPSTACK")) sizes.options |= SHM_OPT_NAME_TABLE;
    if (uGENV_ov_yes("KELMNTREALINODES")) sizes.options |= SHM_OPT_FILE_INDEX;
    g.layout = uSHM_compute_layout(sizes);
    if (y_or_Y("BBSHLIBTRACE")) g.layout.options |= SHM_OPT_SHLIB_TRACE;
    uint8_t header[kShmHeaderSize];
    uSHM_store_header(g.layout, header);
    const int ok = g.file_mode ? create_file_tables(header, message) : create_memory_tables(header, message);
    if (!ok) return 0;
    g.running = true;
    log_entry(g.file_mode ? 1 : 2);
    return 1;
}

int AnyActiveJobs() {
    if (!g.running) return 0;
    uint8_t rec[kJobSlotSize];
    for (int i = 0; i < g.layout.jobs; ++i) {
        if (!ReadJobSlot(i, rec)) continue;
        const int32_t pid = load_le32s(rec + JOB_PID);
        if (load_le16(rec + JOB_IN_USE) == 0 || pid == 0) continue;
        if (px::kill(pid, 0) == 0 || errno != px::PX_ESRCH) return 1;
    }
    return 0;
}

int RemoveRuntimeTables(char* message) {
    if (message) message[0] = '\0';
    if (!g.running) return 1;
    if (AnyActiveJobs()) {
        set_message(message, "Cannot kill runtime: there are active jobs");
        return 0;
    }
    if (g.file_mode) {
        plat::close_fd(g.fd);
        g.fd = -1;
        if (plat::remove_file(g.path.c_str()) != 0) {
            char text[80];
            std::snprintf(text, sizeof text, "\nError deleting Shared File: Errno = %d\n", errno);
            set_message(message, text);
            log_entry(3);
            g.fd = plat::open_file(g.path.c_str(), plat::OPEN_RDWR | plat::OPEN_BINARY, 0, nullptr);
            return 0;
        }
        g.running = false;
        log_entry(4);
        return 1;
    }
    bool failed = false;
    if (px::shmctl(g.control_id, px::PX_IPC_RMID, nullptr) != 0 || px::shmctl(g.table_id, px::PX_IPC_RMID, nullptr) != 0) {
        set_message(message, "Warning. Cannot remove shared memory. Error code = " + std::to_string(errno));
        log_entry(5);
        failed = true;
    }
    if (!g.test_and_set && px::semctl(g.semid, 0, px::PX_IPC_RMID) != 0) {
        set_message(message, "Warning. Cannot remove semaphores. Error code=  " + std::to_string(errno));
        log_entry(6);
        failed = true;
    }
    const int queue = px::msgget(kInterJobQueueKey, 0666);
    if (queue != -1) px::msgctl(queue, px::PX_IPC_RMID, nullptr);
    if (failed) return 0;
    // The views went with the removal; the ids are forgotten.
    g.table = g.control = nullptr;
    g.control_id = g.table_id = -1;
    g.semid = -1;
    g.running = false;
    log_entry(7);
    return 1;
}

bool ReadJobSlot(int index, uint8_t* out) {
    uint32_t at;
    std::memset(out, 0, kJobSlotSize);
    if (!record_place(index, g.layout.jobs, [](const SharedLayout& l, uint32_t i) { return l.job_slot(i + 1); }, &at))
        return false;
    return read_at(at, out, kJobSlotSize);
}

bool WriteJobSlot(int index, const uint8_t* in) {
    uint32_t at;
    if (!record_place(index, g.layout.jobs, [](const SharedLayout& l, uint32_t i) { return l.job_slot(i + 1); }, &at))
        return false;
    return write_at(at, in, kJobSlotSize);
}

bool ReadLockSlot(int index, uint8_t* out, uint8_t* high) {
    uint32_t at;
    std::memset(out, 0, kLockSlotSize);
    if (high) std::memset(high, 0, kLockHighSize);
    if (!record_place(index, g.layout.locks, [](const SharedLayout& l, uint32_t i) { return l.lock_slot(0, i); }, &at))
        return false;
    bool ok = read_at(at, out, kLockSlotSize);
    if (ok && high && g.large_files) ok = read_at(g.layout.lock_high(0, static_cast<uint32_t>(index)), high, kLockHighSize);
    return ok;
}

bool WriteLockSlot(int index, const uint8_t* in) {
    uint32_t at;
    if (!record_place(index, g.layout.locks, [](const SharedLayout& l, uint32_t i) { return l.lock_slot(0, i); }, &at))
        return false;
    return write_at(at, in, kLockSlotSize);
}

bool ReadFileSlot(int index, uint8_t* out) {
    uint32_t at;
    std::memset(out, 0, kFileSlotSize);
    if (!record_place(index, g.layout.files, [](const SharedLayout& l, uint32_t i) { return l.file_slot(i); }, &at))
        return false;
    return read_at(at, out, kFileSlotSize);
}

bool WriteFileSlot(int index, const uint8_t* in) {
    uint32_t at;
    if (!record_place(index, g.layout.files, [](const SharedLayout& l, uint32_t i) { return l.file_slot(i); }, &at))
        return false;
    return write_at(at, in, kFileSlotSize);
}

bool ReadFileJobBits(int index, uint8_t* out) {
    uint32_t at;
    std::memset(out, 0, g.layout.bitmap_size());
    if (!record_place(index, g.layout.files, [](const SharedLayout& l, uint32_t i) { return l.file_bitmap(i); }, &at))
        return false;
    return read_at(at, out, g.layout.bitmap_size());
}

bool WriteFileJobBits(int index, const uint8_t* in) {
    uint32_t at;
    if (!record_place(index, g.layout.files, [](const SharedLayout& l, uint32_t i) { return l.file_bitmap(i); }, &at))
        return false;
    return write_at(at, in, g.layout.bitmap_size());
}

uint32_t RuntimeJobs() { return g.running ? g.layout.jobs : job_slots(); }
uint32_t RuntimeLocks() { return g.running ? g.layout.locks : g.locks; }
uint32_t RuntimeFiles() { return g.running ? g.layout.files : g.files; }
bool RuntimeLargeFiles() { return g.large_files; }
uint32_t RuntimeOptions() { return g.layout.options; }
bool RuntimeRunning() { return g.running; }
bool RuntimeFileMode() { return g.file_mode; }
bool ReadTableBytes(uint32_t offset, uint8_t* out, size_t n) {
    std::memset(out, 0, n);
    if (!g.running || uint64_t{offset} + n > uint64_t{g.layout.total}) return false;
    if (!g.file_mode && uint64_t{offset} + n > g.table_size) return false;
    return read_at(offset, out, n);
}

bool WriteTableBytes(uint32_t offset, const uint8_t* in, size_t n) {
    if (!g.running || uint64_t{offset} + n > uint64_t{g.layout.total}) return false;
    if (!g.file_mode && uint64_t{offset} + n > g.table_size) return false;
    return write_at(offset, in, n);
}

bool ReadControlBytes(size_t offset, uint8_t* out, size_t n) {
    std::memset(out, 0, n);
    if (!g.running || g.file_mode || !g.control || offset + n > kShmControlSize) return false;
    std::memcpy(out, g.control + offset, n);
    return true;
}

bool WriteControlBytes(size_t offset, const uint8_t* in, size_t n) {
    if (!g.running || g.file_mode || !g.control || offset + n > kShmControlSize) return false;
    std::memcpy(g.control + offset, in, n);
    return true;
}

void SetOperationLogWriter(void (*writer)(int code, int number)) { operation_log = writer; }

bool RuntimeTestAndSet() { return g.test_and_set; }
int RuntimeSemaphoreSet() { return g.semid; }
uint8_t* RuntimeSemaphoreArea() { return g.running && !g.file_mode ? g.table + g.layout.sem_area : nullptr; }
const SharedLayout& RuntimeLayout() { return g.layout; }
const std::string& RuntimeTablesError() { return g.error; }
int RuntimeTablesErrorNumber() { return g.error_number; }

void DetachRuntimeTables() {
    forget_memory();
    if (g.fd >= 0) plat::close_fd(g.fd);
    g.fd = -1;
    g.running = false;
}

void ResetRuntimeTablesForTests() {
    DetachRuntimeTables();
    g = RuntimeTablesState{};
}

}  // namespace gh
