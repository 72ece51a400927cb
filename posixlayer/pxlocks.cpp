// Owns the record-lock calls: the range rules of a request, F_SETLK, F_SETLKW, F_GETLK
// and dup for both request widths, and lockf on top. Calls plat's byte-range locks
// with the descriptor's lock probe (pxfiles) and the log of pxbase.
#include "pxlocks.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <limits>

#include "platfile.h"
#include "pxbase.h"
#include "pxfiles.h"

namespace px {

namespace {

// The texts and number widths that differ between fcntl and fcntlLFS.
template <class Request>
struct Width;
template <>
struct Width<PosixLockRequest> {
    using Value = std::int32_t;
    static constexpr const char* name = "fcntl";
    static constexpr const char* negative = "F_SETLK in fcntl with -ve length";
    static constexpr const char* from_end = "F_SETLK in fcntl with length from SEEK_END";
};
template <>
struct Width<PosixLockRequest64> {
    using Value = std::int64_t;
    static constexpr const char* name = "fcntlLFS";
    static constexpr const char* negative = "F_SETLK in fcntlLFS with -ve length";
    static constexpr const char* from_end = "F_SETLK in fcntlLFS with length from SEEK_END";
};

struct Range {
    std::uint64_t off = 0;
    std::uint64_t len = 0;
};

// Steps 1 to 5 of a request: refusals, start, length from the end of file.
template <class Request>
int request_range(int fd, Request* req, Range* out) {
    using W = Width<Request>;
    if (req->l_len < 0) {
        failure_report(PX_FAIL_UNIMPLEMENTED, W::negative);
        set_errno(PX_EINVAL);
        return -1;
    }
    if (req->l_whence == 2) {
        failure_report(PX_FAIL_UNIMPLEMENTED, W::from_end);
        set_errno(PX_EINVAL);
        return -1;
    }
    const std::int64_t origin = (req->l_whence == 1 ? 1 : 0) + static_cast<std::int64_t>(req->l_start);
    std::int64_t len = req->l_len;
    // The position is read only when the range needs it.
    std::int64_t pos = 0;
    if (origin != 0 || len == 0) {
        pos = plat::seek_fd(fd, 0, 1);
        if (pos == -1) {
            set_errno_native(errno);
            return -1;
        }
    }
    out->off = origin == 0 ? 0 : static_cast<std::uint64_t>(pos);
    if (len == 0) {
        const std::int64_t end = plat::seek_fd(fd, 0, 2);
        if (end != -1) {
            plat::seek_fd(fd, pos, 0);
            // A position past the end gives no range at all.
            const std::int64_t rest = end > pos ? end - pos : 0;
            using V = typename W::Value;
            len = rest > std::numeric_limits<V>::max() ? std::numeric_limits<V>::max() : rest;
            req->l_len = static_cast<V>(len);
        }
    }
    if (len == 0) {
        set_errno(PX_EBADF);
        return -1;
    }
    out->len = static_cast<std::uint64_t>(len);
    return 0;
}

template <class Request>
void log_lock(const char* what, int fd, const Range& r, int result) {
    if (!log_on(0)) return;
    if constexpr (sizeof(typename Width<Request>::Value) == 4) {
        posix_logf("%s fildes=%d, start=%d, len=%d returned %d", what, fd, static_cast<int>(r.off),
                   static_cast<int>(r.len), result);
    } else {
        posix_logf("%s fildes=%d, start=%" PRId64 ", len=%" PRId64 " returned %d", what, fd,
                   static_cast<std::int64_t>(r.off), static_cast<std::int64_t>(r.len), result);
    }
}

// LockFile / UnlockFile: 1 done, 0 refused (errno set).
template <class Request>
int lock_file(int fd, const Range& r, bool wait) {
    LockProbe probe(fd);
    const int ok = plat::lock_range(fd, probe.source(), r.off, r.len, wait) == 0 ? 1 : 0;
    const int e = errno;
    if (!wait) log_lock<Request>("LockFile", fd, r, ok);
    errno = e;
    return ok;
}

template <class Request>
int unlock_file(int fd, const Range& r) {
    const int ok = plat::unlock_range(fd, r.off, r.len) == 0 ? 1 : 0;
    const int e = errno;
    log_lock<Request>("UnlockFile", fd, r, ok);
    errno = e;
    return ok;
}

// True when the range is free of every lock, the caller's own included.
template <class Request>
int range_is_free(int fd, const Range& r, bool* is_free) {
    LockProbe probe(fd);
    if (probe.fd() >= 0) {
        const int f = plat::range_free(probe.fd(), r.off, r.len);
        if (f == -1) return -1;
        *is_free = f == 1;
        return 0;
    }
    // No probe for this kind of file: try the lock and release it again.
    *is_free = plat::lock_range(fd, -1, r.off, r.len, false) == 0;
    if (*is_free) plat::unlock_range(fd, r.off, r.len);
    return 0;
}

template <class Request>
int fcntl_request(int fd, int cmd, Request* req) {
    using W = Width<Request>;
    if (cmd == PX_F_DUPFD) {
        const int d = plat::dup_fd(fd);
        if (d == -1) set_errno_native(errno);
        return d;
    }
    if (cmd >= 1 && cmd <= 4) {
        failure_report(PX_FAIL_UNIMPLEMENTED, W::name);
        set_errno(PX_EINVAL);
        return -1;
    }
    if (cmd != PX_F_GETLK && cmd != PX_F_SETLK && cmd != PX_F_SETLKW) {
        set_errno(PX_EINVAL);
        return -1;
    }
    if (req == nullptr) {
        set_errno(PX_EINVAL);
        return -1;
    }
    Range r;
    if (request_range(fd, req, &r) == -1) return -1;
    if (cmd == PX_F_GETLK) {
        bool is_free = false;
        if (range_is_free<Request>(fd, r, &is_free) == -1) {
            set_errno_native(errno);
            return -1;
        }
        req->l_type = is_free ? PX_F_UNLCK : PX_F_WRLCK;
        return 0;
    }
    int ok;
    if (req->l_type == PX_F_RDLCK || req->l_type == PX_F_WRLCK) {
        ok = lock_file<Request>(fd, r, cmd == PX_F_SETLKW);
    } else if (req->l_type == PX_F_UNLCK) {
        ok = unlock_file<Request>(fd, r);
    } else {
        set_errno(PX_EINVAL);
        return -1;
    }
    if (!ok) {
        set_errno_native(errno);
        return -1;
    }
    return 0;
}

template <class Request>
int lockf_request(int fd, int cmd, std::int32_t len, const char* unknown) {
    Request req{};
    req.l_type = PX_F_WRLCK;
    req.l_whence = 1;
    req.l_start = 0;
    req.l_len = len;
    switch (cmd) {
        case PX_F_TEST:
            if (fcntl_request(fd, PX_F_GETLK, &req) == -1) return -1;
            if (req.l_type == PX_F_UNLCK) return 0;
            set_errno(PX_EACCES);
            return -1;
        case PX_F_TLOCK: return fcntl_request(fd, PX_F_SETLK, &req);
        case PX_F_LOCK: return fcntl_request(fd, PX_F_SETLKW, &req);
        case PX_F_ULOCK:
            req.l_type = PX_F_UNLCK;
            return fcntl_request(fd, PX_F_SETLK, &req);
        default:
            failure_report(PX_FAIL_UNIMPLEMENTED, unknown);
            set_errno(PX_EINVAL);
            return -1;
    }
}

}  // namespace

int fcntl(int fd, int cmd, PosixLockRequest* req) {
    return fcntl_request(fd, cmd, req);
}

int fcntlLFS(int fd, int cmd, PosixLockRequest64* req) {
    return fcntl_request(fd, cmd, req);
}

int lockf(int fd, int cmd, std::int32_t len) {
    return lockf_request<PosixLockRequest>(fd, cmd, len, "lockf::Unknown command");
}

int lockfLFS(int fd, int cmd, std::int32_t len) {
    return lockf_request<PosixLockRequest64>(fd, cmd, len, "lockfLFS::Unknown command");
}

}  // namespace px
