// Record locks: fcntl and lockf (32-bit ranges) and fcntlLFS and lockfLFS (64-bit),
// as exclusive byte-range locks held by the descriptor, through plat's Windows-style
// locks. Commands and lock types are the system's own numbers (pxbase.h).
#pragma once

#include <cstdint>

namespace px {

// The request record of fcntl. type: 1 or 2 lock, 3 unlock; F_GETLK answers 2
// (locked by somebody) or 3 (free). whence: 0 start, 1 current position, 2 refused.
// length 0: to the end of the file as it is now (written back).
struct PosixLockRequest {
    std::int16_t l_type;
    std::int16_t l_whence;
    std::int32_t l_start;
    std::int32_t l_len;
};
static_assert(sizeof(PosixLockRequest) == 12);

// The request record of fcntlLFS: the same fields with 64-bit start and length.
struct PosixLockRequest64 {
    std::int16_t l_type;
    std::int16_t l_whence;
    alignas(8) std::int64_t l_start;
    alignas(8) std::int64_t l_len;
};
static_assert(sizeof(PosixLockRequest64) == 24);

// cmd: PX_F_DUPFD (returns the new descriptor), PX_F_GETLK, PX_F_SETLK, PX_F_SETLKW.
int fcntl(int fd, int cmd, PosixLockRequest* req);
int fcntlLFS(int fd, int cmd, PosixLockRequest64* req);
// cmd: PX_F_TEST, PX_F_TLOCK, PX_F_LOCK, PX_F_ULOCK; the range starts at the current
// position. lockfLFS widens the length with its sign.
int lockf(int fd, int cmd, std::int32_t len);
int lockfLFS(int fd, int cmd, std::int32_t len);

}  // namespace px
