// The large-file layer: 64-bit seeks, status calls, opens and whole-file locks
// for the channel code and the file engine, the 2 GB limit when large files are
// off, and the LFSLOG trace (one numbered line per call). Calls posixlayer.
#include "lfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "platfile.h"
#include "pxlocks.h"

namespace {

struct LfsState {
    bool large = false;
    bool trace = false;
    bool trace_failed = false;
    int trace_fd = -1;
    long line = 0;
};
LfsState g;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
    if (!g.trace || g.trace_failed) return;
    if (g.trace_fd < 0) {
        // A fixed name in the current directory: never through a link, nor into
        // a file (or FIFO) another account put there.
        g.trace_fd = plat::open_own_append("LFSLOG");
        if (g.trace_fd < 0) {
            g.trace_failed = true;
            return;
        }
    }
    char body[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(body, sizeof body, format, ap);
    va_end(ap);
    char line[1100];
    const int n = std::snprintf(line, sizeof line, "%ld: %s", g.line++, body);
    if (n > 0) {
        const ssize_t w = ::write(g.trace_fd, line, static_cast<size_t>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1));
        (void)w;
    }
}

}  // namespace

int LFS_Init(int large_files) {
    g.large = large_files != 0;
    trace("LFS_Init with LargeFiles = %d\n", large_files);
    return 0;
}

int lfs_large_files() { return g.large ? 1 : 0; }

void LFS_set_trace(bool on) {
    g.trace = on;
    if (!on && g.trace_fd >= 0) {
        ::close(g.trace_fd);
        g.trace_fd = -1;
    }
    g.trace_failed = false;
    g.line = 0;
}

int64_t LFS_lseek(int fd, int64_t offset, int whence) {
    int64_t r;
    if (!g.large && whence == SEEK_SET && offset >= (int64_t{1} << 31)) {
        errno = EINVAL;
        r = -1;
    } else {
        r = ::lseek(fd, offset, whence);
    }
    const int err = errno;
    trace("LFS_lseek ret = %" PRId64 " with fd = %d, offset = %" PRId64 " whence = %d\n", r, fd, offset, whence);
    if (r < 0) trace("  errno = %d\n", err);
    errno = err;
    return r;
}

int LFS_fstat(int fd, struct stat* st) {
    const int r = ::fstat(fd, st);
    trace("LFS_fstat ret = %d with fildes = %d\n", r, fd);
    return r;
}

int LFS_stat(const char* path, struct stat* st) {
    const int r = ::stat(path, st);
    trace("LFS_stat ret = %d with path = %s\n", r, path);
    return r;
}

int LFS_open(const char* path, int flags, int mode) {
    const int r = ::open(path, flags | O_CLOEXEC, mode);
    trace("LFS_open ret = %d with filename = %s, oflag = %d pmode = %d\n", r, path, flags, mode);
    return r;
}

int LFS_creat(const char* path, int mode) {
    const int r = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    trace("LFS_creat ret = %d with filename = %s, pmode = %d\n", r, path, mode);
    return r;
}

int LFS_lockf(int fd, int function, int64_t length) {
    const int r = px::lockf(fd, function, static_cast<int32_t>(static_cast<uint32_t>(length & 0xffffffff)));
    trace("LFS_lockf ret = %d with filedes = %d, type = %d, len = %" PRId64 "\n", r, fd, function, length);
    return r;
}
