// uSHM, the runtime's side of the shared storage: the choice between shared
// memory, the BBSHARE file and working alone; the checked header and layout; the
// guards (semaphores, or one-byte locks in the file, which also move the lock and
// file control areas through a private buffer); record and area access; detach
// and the release of semaphores a process left held. Calls posixlayer, the
// guards of usem, the variable lookup and the error raise.
#include "ushm.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "basic_errors.h"
#include "bytes.h"
#include "kelm_control.h"
#include "output_sink.h"
#include "platfile.h"
#include "platipc.h"
#include "platmisc.h"
#include "pxbase.h"
#include "pxfiles.h"
#include "pxipc.h"
#include "pxlocks.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "usem.h"

namespace {

struct ShmState {
    SharedStorageMode mode = SharedStorageMode::detached;
    // shared memory
    uint8_t* control = nullptr;
    uint8_t* table = nullptr;
    uint32_t table_size = 0;
    int semid = -1;
    bool test_and_set = false;
    int undo = 0;
    uint32_t partition = 0;
    // the shared file
    int fd = -1;
    std::string file_name;
    uint8_t file_control[kShmControlSize] = {};
    std::vector<uint8_t> buffer;     // the lock or file control area while its guard is held
    std::vector<uint8_t> data;       // the shared data block, loaded on demand
    // working alone: the lock and file control areas and the shared data block
    std::vector<uint8_t> alone_locks;
    std::vector<uint8_t> alone_files;
    uint8_t header[kShmHeaderSize] = {};
    SharedLayout layout;
    uint8_t slot[kJobSlotSize] = {};
    std::string detail;
};
ShmState g;

[[noreturn]] void raise_error(int n) { uEXCEP_raise_error(n); }

// A message line of this layer on the terminal.
void message(const char* text) { sink_write_crlf(text); }
// The same, written out at once (the process may end right after it).
void message_now(const char* text) {
    sink_write_crlf(text);
    sink_flush();
}

// The process id, read once (the runtime never forks without exec).
int32_t own_pid() {
    static const int32_t pid = static_cast<int32_t>(plat::process_id());
    return pid;
}

// ---- attaching ---------------------------------------------------------------

[[noreturn]] void attach_failed(const std::string& why) {
    g.detail = why;
    uSHM_detach();
    raise_error(ERR_9125_ATTACH_FAILURE);
}

bool attach_segment(int key, size_t size, uint8_t** out) {
    const int id = px::shmget(key, size, 0);
    if (id == -1) return false;
    void* p = px::shmat(id, nullptr, 0);
    if (!p || p == reinterpret_cast<void*>(-1)) return false;
    *out = static_cast<uint8_t*>(p);
    return true;
}

uint32_t control_partitions(const uint8_t* control) {
    if (load_be32(control + CTL_PARTITION_MAGIC) != kPartitionMagic) return 0;
    return load_be32(control + CTL_PARTITIONS);
}

void attach_memory() {
    const int key = uSHM_control_key();
    if (!attach_segment(key, kShmControlSize, &g.control)) attach_failed("no control segment");
    g.mode = SharedStorageMode::shared_memory;   // from here uSHM_detach undoes what is attached
    const uint32_t size = load_be32(g.control + CTL_TABLE_SIZE);
    if (size < kShmHeaderSize) attach_failed("the control segment names no table segment");
    if (!attach_segment(key + 1, size, &g.table)) attach_failed("no table segment of the size the control segment names");
    g.table_size = size;
    do g.semid = px::semget(key + 2, 0, 0666);
    while (g.semid == -1 && errno == EINTR);
    g.test_and_set = g.semid == -1;
    std::memcpy(g.header, g.table, kShmHeaderSize);
    std::string why;
    if (!uSHM_parse_header(g.header, size, false, uSHM_large_files(), control_partitions(g.control), &g.layout, &why))
        attach_failed("table segment: " + why);
}

void attach_file(int fd) {
    g.fd = fd;
    g.mode = SharedStorageMode::shared_file;
    plat::FileStatus st;
    uint8_t head[kShmControlSize + kShmHeaderSize];
    if (plat::stat_fd(fd, &st) != 0 || ::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
        uSHM_detach();
        raise_error(ERR_9824_SHARED_READ_SHORT);
    }
    // Every runtime's locks and jobs are kept in it: a file that another account
    // could have planted, or any account may write, is not taken.
    if (const char* refusal = plat::shared_file_refusal(st.uid, st.gid, st.mode))
        attach_failed("shared file " + g.file_name + ": " + refusal);
    std::memcpy(g.file_control, head, kShmControlSize);
    std::memcpy(g.header, head + kShmControlSize, kShmHeaderSize);
    std::string why;
    if (!uSHM_parse_header(g.header, static_cast<uint64_t>(st.size), true, uSHM_large_files(),
                           control_partitions(g.file_control), &g.layout, &why))
        attach_failed("shared file: " + why);
    size_t need = 4096;
    const size_t areas[] = {size_t{g.layout.jobs} * kJobSlotSize + kJobAreaPrefix, g.layout.lock_area_bytes(),
                            g.layout.file_area_bytes()};
    for (size_t a : areas)
        if (a > need) need = a;
    g.buffer.assign(need, 0);
}

void work_alone() {
    g.mode = SharedStorageMode::alone;
    SharedTableSizes one;
    one.jobs = one.locks = one.files = one.memory = 1;
    g.layout = uSHM_compute_layout(one);
    g.layout.data_size = 1;
    uSHM_store_header(g.layout, g.header);
    g.alone_locks.assign(g.layout.lock_area_bytes(), 0);
    g.alone_files.assign(g.layout.file_area_bytes(), 0);
    g.data.assign(8, 0);
    store_le32(g.data.data(), 1);
}

// ---- the shared file ---------------------------------------------------------

int file_fd() {
    if (g.fd < 0) {
        g.fd = px::NTopen(g.file_name.c_str(), plat::OPEN_RDWR | plat::OPEN_BINARY);
        if (g.fd < 0) raise_error(ERR_9826_SHARED_FILE_REOPEN);
    }
    return g.fd;
}

int64_t guard_byte(int sem) {
    switch (sem) {
        case SEM_LOCKS: return kFileGuardLocks;
        case SEM_JOBS: return kFileGuardJobs;
        case SEM_FILES: return kFileGuardFiles;
        default: return -1;   // the counter and the queue do not exist in the shared file
    }
}

int read_area(uint32_t offset, uint32_t bytes) {
    return ::pread(g.fd, g.buffer.data(), bytes, offset) == static_cast<ssize_t>(bytes) ? 0 : ERR_9824_SHARED_READ_SHORT;
}

int write_area(uint32_t offset, uint32_t bytes, int error) {
    return ::pwrite(g.fd, g.buffer.data(), bytes, offset) == static_cast<ssize_t>(bytes) ? 0 : error;
}

bool is_lock_sem(int sem) { return sem == SEM_LOCKS || (sem > SEM_QUEUE && g.layout.partitions > 0); }

// Releases a guard; false when the release itself failed (nothing raised).
bool release(int sem) {
    switch (g.mode) {
        case SharedStorageMode::shared_memory:
            return uSEM_give(sem, g.table + g.layout.sem_area, own_pid(), g.test_and_set, g.semid, g.undo) == 0;
        case SharedStorageMode::shared_file: {
            const int64_t b = guard_byte(sem);
            if (b < 0) return true;
            return g.fd >= 0 && plat::seek_fd(g.fd, b, 0) == b && px::lockf(g.fd, px::PX_F_ULOCK, 1) == 0;
        }
        default: return true;
    }
}

}  // namespace

int32_t uSHM_control_key() {
    return uSHM_large_files() ? kShmControlKey + kShmLargeFileKeyStep : kShmControlKey;
}
bool uSHM_large_files() { return uCONFIG_settings().large_files; }
const SharedLayout& uSHM_layout() { return g.layout; }
bool uSHM_test_and_set() { return g.test_and_set; }

void uSHM_setup() {
    g.detail.clear();
    g.undo = uCONFIG_is_Y("BBSEMUNDO") ? kSemUndo : 0;
    uSEM_set_message_routine(message_now);
    if (const char* share = uGENV_ov_getenv("BBSHARE")) {
        g.file_name = share;
        const int fd = px::NTopen(share, plat::OPEN_RDWR | plat::OPEN_BINARY);
        if (fd < 0) work_alone();
        else attach_file(fd);
    } else {
        attach_memory();
    }
    g.partition = 0;
    uSHM_select_partition();
}

void uSHM_detach() {
    if (g.table) px::shmdt(g.table);
    if (g.control) px::shmdt(g.control);
    if (g.fd >= 0) px::NTclose(g.fd);
    g.fd = -1;
    g.control = g.table = nullptr;
    g.table_size = 0;
    g.semid = -1;
    g.test_and_set = false;
    g.mode = SharedStorageMode::detached;
}

void uSHM_release_pid_semaphores(int32_t pid) {
    if (g.mode != SharedStorageMode::shared_memory || g.test_and_set || g.semid < 0) return;
    for (int i = 0; i < kShmSemaphores; ++i) {
        const int v = uSEM_ctl(false, g.semid, i, px::PX_GETVAL, nullptr);
        if (v == 1 || v < 0) continue;
        if (v == 0) {
            if (uSEM_ctl(false, g.semid, i, px::PX_GETPID, nullptr) == pid) uSEM_give(i, nullptr, pid, false, g.semid, g.undo);
            continue;
        }
        uSEM_ctl(false, g.semid, i, px::PX_SETVAL, nullptr);
    }
}

SharedStorageMode uSHM_mode() { return g.mode; }
size_t uSHM_table_segment_size() { return g.mode == SharedStorageMode::shared_memory ? g.table_size : 0; }
const std::string& uSHM_detail_text() { return g.detail; }
void uSHM_clear_detail_text() { g.detail.clear(); }

namespace {

// A guard's take: 0, or the error number it fails with (nothing then held).
int take_code(int sem) {
    switch (g.mode) {
        case SharedStorageMode::shared_memory:
            return uSEM_take(sem, g.table + g.layout.sem_area, own_pid(), g.test_and_set, g.semid, g.undo) == 0 ? 0 : ERR_9182_SEMAPHORE;
        case SharedStorageMode::shared_file: {
            const int64_t b = guard_byte(sem);
            if (b < 0) return 0;
            if (g.fd < 0) g.fd = px::NTopen(g.file_name.c_str(), plat::OPEN_RDWR | plat::OPEN_BINARY);
            if (g.fd < 0) return ERR_9826_SHARED_FILE_REOPEN;
            if (plat::seek_fd(g.fd, b, 0) != b || px::lockf(g.fd, px::PX_F_LOCK, 1) != 0) return ERR_9132_SHARED_FILE_LOCK;
            int err = 0;
            if (sem == SEM_LOCKS) err = read_area(g.layout.lock_area, g.layout.lock_area_bytes());
            else if (sem == SEM_FILES) err = read_area(g.layout.file_area, g.layout.file_area_bytes());
            if (err != 0) release(sem);
            return err;
        }
        case SharedStorageMode::alone:
            if (is_lock_sem(sem)) {
                std::fill(g.alone_locks.begin(), g.alone_locks.end(), 0);
                store_le16(g.alone_locks.data(), g.layout.locks);
            }
            return 0;
        default: return 0;
    }
}

// A guard's give (the write back first when changed): 0 or the error number;
// the guard is released in every case.
int give_code(int sem, bool changed) {
    int err = 0;
    if (g.mode == SharedStorageMode::shared_file && changed) {
        if (sem == SEM_LOCKS) err = write_area(g.layout.lock_area, g.layout.lock_area_bytes(), ERR_9142_LOCK_TABLE_WRITE);
        else if (sem == SEM_FILES) err = write_area(g.layout.file_area, g.layout.file_area_bytes(), ERR_9144_FILE_TABLE_WRITE);
    }
    if (!release(sem) && err == 0) err = g.mode == SharedStorageMode::shared_file ? ERR_9132_SHARED_FILE_LOCK : ERR_9182_SEMAPHORE;
    return err;
}

}  // namespace

void uSHM_take(int sem) {
    if (int err = take_code(sem)) raise_error(err);
}

void uSHM_give(int sem, bool changed) {
    if (int err = give_code(sem, changed)) raise_error(err);
}

bool uSHM_take_checked(int sem) { return take_code(sem) == 0; }
bool uSHM_give_checked(int sem, bool changed) { return give_code(sem, changed) == 0; }

ShmGuard::~ShmGuard() {
    if (!held_) return;
    // Unwinding: a fatal end may already have given the process's semaphores
    // back; give it only while it is still the process's own.
    if (g.mode == SharedStorageMode::shared_memory && !g.test_and_set &&
        (uSEM_ctl(false, g.semid, sem_, px::PX_GETVAL, nullptr) != 0 ||
         uSEM_ctl(false, g.semid, sem_, px::PX_GETPID, nullptr) != own_pid()))
        return;
    release(sem_);
}

void ShmGuard::give(bool changed) {
    held_ = false;
    uSHM_give(sem_, changed);
}

uint8_t* uSHM_lock_area() {
    switch (g.mode) {
        case SharedStorageMode::shared_memory: return g.table + g.layout.lock_area;
        case SharedStorageMode::shared_file: return g.buffer.data();
        case SharedStorageMode::alone: return g.alone_locks.data();
        default: return nullptr;
    }
}

uint8_t* uSHM_file_area() {
    switch (g.mode) {
        case SharedStorageMode::shared_memory: return g.table + g.layout.file_area;
        case SharedStorageMode::shared_file: return g.buffer.data();
        case SharedStorageMode::alone: return g.alone_files.data();
        default: return nullptr;
    }
}

const uint8_t* uSHM_slot_record(int32_t n) {
    std::memset(g.slot, 0, sizeof g.slot);
    if (n < 1 || n > g.layout.jobs) return g.slot;
    const uint32_t off = g.layout.job_slot(static_cast<uint32_t>(n));
    if (g.mode == SharedStorageMode::shared_memory) {
        std::memcpy(g.slot, g.table + off, kJobSlotSize);
    } else if (g.mode == SharedStorageMode::shared_file) {
        const ssize_t r = ::pread(file_fd(), g.slot, kJobSlotSize, off);
        if (r != static_cast<ssize_t>(kJobSlotSize)) {
            char text[96];
            std::snprintf(text, sizeof text, "Only read %d bytes from %ld on.\n\r", static_cast<int>(r), static_cast<long>(off));
            message(text);
            raise_error(ERR_9187_SHARED_READ_SHORT);
        }
    }
    return g.slot;
}

void uSHM_write_slot(int32_t n, const uint8_t* record) {
    if (n < 1 || n > g.layout.jobs) return;
    const uint32_t off = g.layout.job_slot(static_cast<uint32_t>(n));
    if (g.mode == SharedStorageMode::shared_memory) {
        std::memcpy(g.table + off, record, kJobSlotSize);
    } else if (g.mode == SharedStorageMode::shared_file) {
        const ssize_t w = ::pwrite(file_fd(), record, kJobSlotSize, off);
        if (w != static_cast<ssize_t>(kJobSlotSize)) {
            char text[96];
            std::snprintf(text, sizeof text, "Only wrote %d bytes from %ld on.\n\r", static_cast<int>(w), static_cast<long>(off));
            message(text);
            raise_error(ERR_9143_JOB_SLOT_WRITE);
        }
    }
}

uint8_t* uSHM_slot_in_segment(int32_t n) {
    if (g.mode != SharedStorageMode::shared_memory || n < 1 || n > g.layout.jobs) return nullptr;
    return g.table + g.layout.job_slot(static_cast<uint32_t>(n));
}

uint8_t* uSHM_shlib_area(uint32_t* size) {
    *size = 0;
    if (g.mode != SharedStorageMode::shared_memory || !g.control || g.control[CTL_SHLIB_SET] != 1) return nullptr;
    if (g.layout.data_block <= g.layout.shlib_area) return nullptr;
    *size = g.layout.data_block - g.layout.shlib_area;
    return g.table + g.layout.shlib_area;
}

uint8_t* uSHM_shared_data_block() {
    switch (g.mode) {
        case SharedStorageMode::shared_memory: return g.table + g.layout.data_block;
        case SharedStorageMode::shared_file:
        case SharedStorageMode::alone:
            if (g.data.empty()) uSHM_load_shared_data();
            return g.data.data();
        default: return nullptr;
    }
}

void uSHM_load_shared_data() {
    if (g.mode != SharedStorageMode::shared_file) return;
    g.data.assign(size_t{4} + g.layout.data_size, 0);
    if (::pread(file_fd(), g.data.data(), g.data.size(), g.layout.data_block) != static_cast<ssize_t>(g.data.size()))
        raise_error(ERR_9824_SHARED_READ_SHORT);
}

void uSHM_store_shared_data() {
    if (g.mode != SharedStorageMode::shared_file || g.data.empty()) return;
    if (::pwrite(file_fd(), g.data.data(), g.data.size(), g.layout.data_block) != static_cast<ssize_t>(g.data.size()))
        raise_error(ERR_9170_SHARED_BLOCK_WRITE);
}

bool uSHM_name_table_present() {
    return g.mode != SharedStorageMode::alone && (g.layout.options & SHM_OPT_NAME_TABLE) != 0;
}
bool uSHM_file_index_option() { return (g.layout.options & SHM_OPT_FILE_INDEX) != 0; }

void uSHM_set_level_name(int32_t job, int level, const std::string& name) {
    if (!uSHM_name_table_present() || job < 1 || job > g.layout.jobs || level < 0 ||
        level >= static_cast<int>(kNameTableNames))
        return;
    uint8_t field[kNameTableNameSize] = {};
    std::memcpy(field, name.data(), name.size() < sizeof field ? name.size() : sizeof field);
    const uint32_t off = g.layout.name_table + static_cast<uint32_t>((job - 1) * kNameTableJobSize + level * kNameTableNameSize);
    if (g.mode == SharedStorageMode::shared_memory) std::memcpy(g.table + off, field, sizeof field);
    else if (::pwrite(file_fd(), field, sizeof field, off) != static_cast<ssize_t>(sizeof field)) raise_error(ERR_9143_JOB_SLOT_WRITE);
}

void uSHM_clear_level_names(int32_t job) {
    for (int b = 0; b < static_cast<int>(kNameTableNames); ++b) uSHM_set_level_name(job, b, "");
}

int32_t uSHM_next_sequence() {
    if (g.mode != SharedStorageMode::shared_memory) return -1;
    ShmGuard guard(SEM_COUNTER);
    int32_t v = load_le32s(g.table + HDR_SEQUENCE);
    if (v < 0) v = 0;
    v = v == INT32_MAX ? 1 : v + 1;
    store_le32(g.table + HDR_SEQUENCE, static_cast<uint32_t>(v));
    guard.give(true);
    return v;
}

void uSHM_reset_sequence() {
    if (g.mode != SharedStorageMode::shared_memory) return;
    ShmGuard guard(SEM_COUNTER);
    store_le32(g.table + HDR_SEQUENCE, 0);
    guard.give(true);
}

int uSHM_split() {
    if (g.mode != SharedStorageMode::shared_memory) return 0;
    const int s = load_le16(g.table + g.layout.job_area + 2);
    return s <= g.layout.jobs ? s : 0;   // a split beyond the table is no split
}

uint32_t uSHM_table_size() { return g.table_size; }
uint8_t* uSHM_control_segment() { return g.control; }

uint32_t uSHM_partitions() { return g.layout.partitions; }
uint32_t uSHM_partition() { return g.partition; }

void uSHM_select_partition() {
    if (g.layout.partitions == 0) return;
    const char* v = uGENV_ov_getenv("BBSEMNO");
    if (!v) {
        g.partition = 0;
        return;
    }
    const int32_t n = uCONFIG_atoi(v);
    if (n < 1 || static_cast<uint32_t>(n) > g.layout.partitions) raise_error(ERR_9182_SEMAPHORE);
    g.partition = static_cast<uint32_t>(n);
}
