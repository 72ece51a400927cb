// Shared runtime storage, start-up and shut-down side: the choice between shared
// memory, the BBSHARE file and working alone, the private header copy, detach
// and the release of semaphores held by a process. Calls posixlayer (through
// neighbours), the variable lookup and the error raise.
#include "ushm.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "bytes.h"
#include "neighbours.h"
#include "uconfig.h"
#include "uexcep.h"
#include "ugenv_ov.h"

namespace {

constexpr size_t kControlSize = 2100;
constexpr size_t kHeaderSize = 160;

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
            uEXCEP_raise_error(ERR_9824_SHARED_READ_SHORT);
        }
        g.mode = SharedStorageMode::shared_file;
        return;
    }
    int key = uSHM_control_key();
    if (nbr_shm_attach(key, key + 1, &g.control, &g.table, &g.table_size) != 0) uEXCEP_raise_error(ERR_9125_ATTACH_FAILURE);
    g.semid = nbr_sem_open(key + 2);
    std::memcpy(g.header, g.table, kHeaderSize);
    g.mode = SharedStorageMode::shared_memory;
}

void uSHM_detach() {
    if (g.mode == SharedStorageMode::shared_memory) nbr_shm_detach(g.control, g.table);
    if (g.fd >= 0) ::close(g.fd);
    g.fd = -1;
    g.control = g.table = nullptr;
    g.mode = SharedStorageMode::detached;
}

void uSHM_release_pid_semaphores(int32_t pid) {
    if (g.mode == SharedStorageMode::shared_memory && g.semid >= 0) nbr_sem_release_pid(g.semid, pid);
}

SharedStorageMode uSHM_mode() { return g.mode; }
const std::string& uSHM_detail_text() { return g.detail; }
void uSHM_clear_detail_text() { g.detail.clear(); }
