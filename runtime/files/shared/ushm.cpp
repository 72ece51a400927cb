// Shared runtime storage, start-up and shut-down side: the choice between shared
// memory, the BBSHARE file and working alone, the private header copy, detach
// and the release of semaphores held by a process; the attach of the control
// and table segments. Calls posixlayer's shared memory and semaphores, the
// variable lookup and the error raise.
#include "ushm.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bytes.h"
#include "kelm_control.h"
#include "pxipc.h"
#include "uconfig.h"
#include "ugenv_ov.h"

namespace {

constexpr size_t kControlSize = 2100;
constexpr size_t kHeaderSize = 160;

// Attaches the control segment (2100 bytes) and the table segment sized from
// it; 0, or -1 when either is missing.
int shm_attach(int control_key, int table_key, uint8_t** control, uint8_t** table, size_t* table_size) {
    *control = nullptr;
    *table = nullptr;
    *table_size = 0;
    int cid = px::shmget(control_key, kControlSize, 0);
    if (cid == -1) return -1;
    void* c = px::shmat(cid, nullptr, 0);
    if (!c || c == reinterpret_cast<void*>(-1)) return -1;
    uint32_t size = load_be32(static_cast<uint8_t*>(c) + 2004);
    int tid = size >= kHeaderSize ? px::shmget(table_key, size, 0) : -1;
    void* t = tid == -1 ? nullptr : px::shmat(tid, nullptr, 0);
    if (!t || t == reinterpret_cast<void*>(-1)) {
        px::shmdt(c);
        return -1;
    }
    *control = static_cast<uint8_t*>(c);
    *table = static_cast<uint8_t*>(t);
    *table_size = size;
    return 0;
}

void shm_detach(uint8_t* control, uint8_t* table) {
    if (table) px::shmdt(table);
    if (control) px::shmdt(control);
}

// The semaphore set of the key, -1 when none.
int sem_open(int key) {
    int id;
    do id = px::semget(key, 0, 0666);
    while (id == -1 && errno == EINTR);
    return id;
}

// Each of semaphores 0..5 held by pid (last operation) or neither 0 nor 1 is
// set back to 1.
void sem_release_pid(int semid, int32_t pid) {
    for (int i = 0; i < 6; ++i) {
        int v = px::semctl(semid, i, px::PX_GETVAL);
        if (v == 1 || v < 0) continue;
        if (v == 0 && px::semctl(semid, i, px::PX_GETPID) != pid) continue;
        while (px::semctl(semid, i, px::PX_SETVAL, 1) == -1 && errno == EINTR) {
        }
    }
}

struct ShmState {
    SharedStorageMode mode = SharedStorageMode::detached;
    uint8_t* control = nullptr;
    uint8_t* table = nullptr;
    size_t table_size = 0;
    int semid = -1;
    int fd = -1;
    std::string file_name;
    uint8_t header[kHeaderSize] = {};
    std::string detail;
};
ShmState g;

// The private header of a process that works alone: one job, one lock, one file
// control slot and a one-byte shared data block.
void alone_header() {
    std::memset(g.header, 0, sizeof g.header);
    store_le16(g.header + 24, 1);
    store_le16(g.header + 26, 1);
    store_le16(g.header + 28, 1);
    store_le16(g.header + 30, 50);
    store_le16(g.header + 32, 1);
}

}  // namespace

int32_t uSHM_control_key() { return uCONFIG_settings().large_files ? 7020 : 7010; }

void uSHM_setup() {
    const char* share = uGENV_ov_getenv("BBSHARE");
    if (share) {
        g.file_name = share;
        int fd = ::open(share, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            g.mode = SharedStorageMode::alone;
            alone_header();
            return;
        }
        g.fd = fd;
        ssize_t n = ::pread(fd, g.header, kHeaderSize, static_cast<off_t>(kControlSize));
        if (n != static_cast<ssize_t>(kHeaderSize)) {
            ::close(fd);
            g.fd = -1;
            uEXCEP_raise_error(9824);
        }
        g.mode = SharedStorageMode::shared_file;
        return;
    }
    int key = uSHM_control_key();
    if (shm_attach(key, key + 1, &g.control, &g.table, &g.table_size) != 0) uEXCEP_raise_error(9125);
    g.semid = sem_open(key + 2);
    std::memcpy(g.header, g.table, kHeaderSize);
    g.mode = SharedStorageMode::shared_memory;
}

void uSHM_detach() {
    if (g.mode == SharedStorageMode::shared_memory) shm_detach(g.control, g.table);
    if (g.fd >= 0) ::close(g.fd);
    g.fd = -1;
    g.control = g.table = nullptr;
    g.mode = SharedStorageMode::detached;
}

void uSHM_release_pid_semaphores(int32_t pid) {
    if (g.mode == SharedStorageMode::shared_memory && g.semid >= 0) sem_release_pid(g.semid, pid);
}

SharedStorageMode uSHM_mode() { return g.mode; }
const std::string& uSHM_detail_text() { return g.detail; }
void uSHM_clear_detail_text() { g.detail.clear(); }
