// Owns the file side of plat: open with flag translation, Windows-style byte-range locks
// (open-file-description locks tested through a probe descriptor), identity, canonical
// names, sorted listings and the device table. Calls only libc and the kernel.
#include "platfile.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platmisc.h"

namespace plat {

namespace {

template <class F>
int retry_eintr(F f) {
    int r;
    do {
        r = f();
    } while (r == -1 && errno == EINTR);
    return r;
}

std::string proc_fd_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

namespace {

// The ranges an open file description holds through this process's calls, kept so
// that the uncontended lock and unlock are one system call each: the kernel does
// not tell a description about its own locks, and asking the probe costs a query.
// Disjoint [from, to) spans (a description never locks a range twice).
struct HeldLocks {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    bool read_only = false;  // learnt at the first write lock the kernel refused
};

// By descriptor number; dup_fd copies share their original's entry, close_fd and
// every descriptor plat opens drop what an earlier holder of the number left.
struct LockTable {
    std::mutex mu;
    std::unordered_map<int, std::shared_ptr<HeldLocks>> by_fd;
};

LockTable& lock_table() {
    static LockTable* t = new LockTable;  // never destroyed: used until the last exit
    return *t;
}

void forget_descriptor(int fd) {
    if (fd < 0) return;
    LockTable& t = lock_table();
    std::lock_guard<std::mutex> lk(t.mu);
    t.by_fd.erase(fd);
}

}  // namespace

// ---- open -------------------------------------------------------------------------

int linux_open_flags(int flags) {
    int lf;
    switch (flags & OPEN_ACCMODE) {
        case OPEN_RDONLY: lf = O_RDONLY; break;
        case OPEN_WRONLY: lf = O_WRONLY; break;
        case OPEN_RDWR: lf = O_RDWR; break;
        default: errno = EINVAL; return -1;
    }
    if (flags & OPEN_APPEND) lf |= O_APPEND;
    if (flags & OPEN_CREAT) {
        lf |= O_CREAT;
        if (flags & OPEN_EXCL) lf |= O_EXCL;
    }
    if (flags & OPEN_TRUNC) lf |= O_TRUNC;
    return lf;
}

int open_file(const char* path, int flags, int mode, bool* created) {
    if (created) *created = false;
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    int lf = linux_open_flags(flags);
    if (lf == -1) return -1;
    lf |= O_CLOEXEC | O_NOCTTY;
    const mode_t perm = static_cast<mode_t>(mode) & 07777;
    int fd = -1;
    bool made = false;
    if ((lf & O_CREAT) && !(lf & O_EXCL)) {
        // Open an existing file first, so that we know whether this call created it.
        for (int round = 0; round < 100 && fd == -1; ++round) {
            fd = retry_eintr([&] { return ::open(path, lf & ~O_CREAT); });
            if (fd != -1 || errno != ENOENT) break;
            fd = retry_eintr([&] { return ::open(path, lf | O_EXCL, perm); });
            if (fd != -1) made = true;
            else if (errno != EEXIST) break;
        }
    } else {
        fd = retry_eintr([&] { return ::open(path, lf, perm); });
        made = fd != -1 && (lf & O_CREAT);
    }
    if (fd == -1) {
        if (errno == EISDIR) errno = EACCES;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    if (created) *created = made;
    forget_descriptor(fd);
    return fd;
}

int open_device(const char* path, int flags) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    int lf = linux_open_flags(flags & ~(OPEN_CREAT | OPEN_TRUNC | OPEN_EXCL));
    if (lf == -1) return -1;
    const int fd = retry_eintr([&] { return ::open(path, lf | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd == -1) return -1;
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    forget_descriptor(fd);
    return fd;
}

int truncate_fd(int fd) {
    return retry_eintr([&] { return ::ftruncate(fd, 0); });
}

namespace {

// Calls put(bytes done so far) until all n bytes are taken; put writes the rest.
template <typename Put>
int put_all(std::size_t n, Put put) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t k = retry_eintr([&] { return put(done); });
        if (k < 0) return -1;
        if (k == 0) {
            errno = ENOSPC;
            return -1;
        }
        done += static_cast<std::size_t>(k);
    }
    return 0;
}

}  // namespace

int write_all(int fd, const void* bytes, std::size_t n) {
    const auto* p = static_cast<const char*>(bytes);
    return put_all(n, [&](std::size_t done) { return ::write(fd, p + done, n - done); });
}

int write_all_at(int fd, const void* bytes, std::size_t n, std::int64_t at) {
    const auto* p = static_cast<const char*>(bytes);
    return put_all(n, [&](std::size_t done) {
        return ::pwrite(fd, p + done, n - done, static_cast<off_t>(at + static_cast<std::int64_t>(done)));
    });
}

int close_fd(int fd) {
    forget_descriptor(fd);
    // A close interrupted by a signal has still released the descriptor on Linux.
    int r = ::close(fd);
    if (r == -1 && errno == EINTR) r = 0;
    return r;
}

int dup_fd(int fd) {
    const int d = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (d == -1) return -1;
    // The copy shares the open file description, and so its locks.
    LockTable& t = lock_table();
    std::lock_guard<std::mutex> lk(t.mu);
    auto& original = t.by_fd[fd];
    if (!original) original = std::make_shared<HeldLocks>();
    t.by_fd[d] = original;
    return d;
}

std::int64_t seek_fd(int fd, std::int64_t off, int whence) {
    const int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
    if (w == -1) {
        errno = EINVAL;
        return -1;
    }
    return ::lseek(fd, static_cast<off_t>(off), w);
}

int remove_file(const char* path) {
    return ::unlink(path);
}

const char* settings_file_refusal(std::uint32_t uid, std::uint32_t mode) {
    if (uid != ::geteuid() && uid != 0) return "it belongs to another user";
    if (mode & (S_IWGRP | S_IWOTH)) return "others may write it";
    return nullptr;
}

namespace {

// A private report of this account's own: see open_own_append.
int open_own_report(const char* path, bool append) {
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0);
    const int fd = retry_eintr([&] { return ::open(path, flags, 0600); });
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ::fcntl(fd, F_SETFL, append ? O_APPEND : 0) != 0 || (!append && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

}  // namespace

int open_own_append(const char* path) { return open_own_report(path, true); }

int open_own_rewrite(const char* path) { return open_own_report(path, false); }

int remove_stale_work_files(const std::string& dir, const std::string& prefix) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return 0;
    const std::string base = dir.empty() ? std::string(".") : dir;
    int removed = 0;
    while (struct dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        size_t i = prefix.size();
        long pid = 0;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 100000000) pid = pid * 10 + (name[i++] - '0');
        if (i == prefix.size() || i >= name.size() || name[i] != '.' || pid <= 0) continue;
        const std::string path = base + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;   // its writer may live
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

int open_own_report_shared(const std::string& path, std::string& used) {
    used = path;
    const int fd = open_own_append(path.c_str());
    if (fd >= 0 || errno == ENOENT || errno == ENOTDIR) return fd;
    std::string name = path + ".XXXXXX";
    const int alt = ::mkostemp(name.data(), O_APPEND | O_CLOEXEC);
    if (alt < 0) return -1;
    used = name;
    return alt;
}

int memory_file(const char* name, const void* data, std::size_t size) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (write_all(fd, data, size) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// Descriptors open in this process below limit (only those take a number open can
// give), not counting the one used to list them; -1 when /proc is not there.
long open_descriptors_below(long limit) {
    DIR* d = ::opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    const int own = ::dirfd(d);
    long n = 0;
    while (struct dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const long fd = std::strtol(e->d_name, nullptr, 10);
        if (fd != own && fd < limit) ++n;
    }
    ::closedir(d);
    return n;
}

}  // namespace

int free_descriptors(int wanted) {
    if (wanted <= 0) return 0;
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0) {
        const long limit = rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > static_cast<rlim_t>(INT_MAX)
                               ? INT_MAX
                               : static_cast<long>(rl.rlim_cur);
        const long open_now = open_descriptors_below(limit);
        if (open_now >= 0) {
            const long left = limit > open_now ? limit - open_now : 0;
            return left < wanted ? static_cast<int>(left) : wanted;
        }
    }
    // Without /proc: open and count, then give them back.
    std::vector<int> fds;
    while (fds.size() < static_cast<std::size_t>(wanted)) {
        const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (fd < 0) break;
        fds.push_back(fd);
    }
    for (int fd : fds) ::close(fd);
    return static_cast<int>(fds.size());
}

namespace {
void fill_status(const struct stat& st, FileStatus* out) {
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    out->mode = st.st_mode;
    out->nlink = st.st_nlink;
    out->uid = st.st_uid;
    out->gid = st.st_gid;
    out->rdev = (static_cast<std::uint32_t>(major(st.st_rdev)) << 20) |
                (static_cast<std::uint32_t>(minor(st.st_rdev)) & 0xFFFFFu);
    out->size = st.st_size;
    out->atime = st.st_atim.tv_sec;
    out->mtime = st.st_mtim.tv_sec;
    out->ctime = st.st_ctim.tv_sec;
}
}  // namespace

int stat_fd(int fd, FileStatus* out) {
    struct stat st;
    if (::fstat(fd, &st) == -1) return -1;
    fill_status(st, out);
    return 0;
}

int stat_path(const char* path, FileStatus* out) {
    struct stat st;
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (::stat(path, &st) == -1) return -1;
    fill_status(st, out);
    return 0;
}

// ---- byte-range locks -------------------------------------------------------------

namespace {

// A range ends before the share-mode byte (SHARE_BYTE), which only open_shared locks.
bool valid_range(std::uint64_t off, std::uint64_t len) {
    return len > 0 && off < SHARE_BYTE && len <= SHARE_BYTE - off;
}

// F_OFD_GETLK for [off, off+len) through fd: 1 free (for fd), 0 held, -1 error.
int query(int fd, std::uint64_t off, std::uint64_t len, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    if (retry_eintr([&] { return ::fcntl(fd, F_OFD_GETLK, &fl); }) == -1) return -1;
    return fl.l_type == F_UNLCK ? 1 : 0;
}

int set_lock(int fd, short type, std::uint64_t off, std::uint64_t len, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    return retry_eintr([&] { return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl); });
}

// Call under the table's mutex.
HeldLocks& held_of(int fd) {
    auto& slot = lock_table().by_fd[fd];
    if (!slot) slot = std::make_shared<HeldLocks>();
    return *slot;
}

bool overlaps(const HeldLocks& h, std::uint64_t from, std::uint64_t to) {
    for (const auto& [f, t] : h.spans)
        if (f < to && from < t) return true;
    return false;
}

// In place: an unlock (the common case, one span that goes) allocates nothing.
// Spans are disjoint, so at most one of them holds [from, to) strictly inside.
void remove_span(HeldLocks& h, std::uint64_t from, std::uint64_t to) {
    bool split = false;
    std::pair<std::uint64_t, std::uint64_t> right;
    for (auto& [f, t] : h.spans) {
        if (t <= from || to <= f) continue;
        if (f < from && to < t) {
            split = true;
            right = {to, t};
            t = from;
        } else if (f < from) {
            t = from;
        } else if (to < t) {
            f = to;
        } else {
            t = f;   // all of it goes (removed below)
        }
    }
    std::erase_if(h.spans, [](const auto& s) { return s.second <= s.first; });
    if (split) h.spans.push_back(right);
}

void add_span(HeldLocks& h, std::uint64_t from, std::uint64_t to) {
    h.spans.emplace_back(from, to);
}

int ask_probe(ProbeSource src, int fd) {
    return src.get != nullptr ? src.get(src.ctx, fd) : -1;
}

int fixed_probe(void* ctx, int) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(ctx));
}

// A range the table says fd holds: true when the probe confirms a lock there. A
// lock released behind plat's back (a descriptor closed with close(2) and its
// number reused) leaves nothing for the probe to see; its spans are dropped.
// Call under the table's mutex.
bool own_lock_confirmed(HeldLocks& h, int probe, std::uint64_t from, std::uint64_t to) {
    if (probe < 0) return true;
    for (const auto& [f, t] : h.spans) {
        if (!(f < to && from < t)) continue;
        const std::uint64_t a = std::max(f, from), b = std::min(t, to);
        if (query(probe, a, b - a, F_WRLCK) != 1) return true;
    }
    remove_span(h, from, to);
    return false;
}

// The lock of a read-only descriptor: Linux gives it only a read lock, which does
// not exclude other readers, so the probe is asked first and a waiter polls.
int lock_read_only(int fd, ProbeSource src, std::uint64_t off, std::uint64_t len, bool wait) {
    for (;;) {
        const int probe = ask_probe(src, fd);
        const int free_now = probe >= 0 ? query(probe, off, len, F_WRLCK) : 1;
        if (free_now == -1) return -1;
        if (free_now == 1) {
            LockTable& t = lock_table();
            std::lock_guard<std::mutex> lk(t.mu);
            if (set_lock(fd, F_RDLCK, off, len, false) == 0) {
                add_span(held_of(fd), off, off + len);
                return 0;
            }
            if (errno != EAGAIN && errno != EACCES) return -1;
        }
        if (!wait) {
            errno = EACCES;
            return -1;
        }
        sleep_ms(10);
    }
}

}  // namespace

int open_lock_probe(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == -1) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const std::string p = proc_fd_path(fd);
    int probe = retry_eintr([&] { return ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (probe == -1 && errno == EACCES)
        probe = retry_eintr([&] { return ::open(p.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); });
    forget_descriptor(probe);
    return probe;
}

int range_free(int probe, std::uint64_t off, std::uint64_t len) {
    if (!valid_range(off, len)) {
        errno = EINVAL;
        return -1;
    }
    return query(probe, off, len, F_WRLCK);
}

int lock_range(int fd, ProbeSource probe, std::uint64_t off, std::uint64_t len, bool wait) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (!valid_range(off, len)) {
        errno = EINVAL;
        return -1;
    }
    const std::uint64_t end = off + len;
    LockTable& t = lock_table();
    bool read_only;
    int confirm_probe = -2;  // not asked for yet
    for (;;) {
        std::unique_lock<std::mutex> lk(t.mu);
        HeldLocks& h = held_of(fd);
        if (overlaps(h, off, end)) {
            if (confirm_probe == -2) {
                // The probe is got without the mutex: getting it may open one.
                lk.unlock();
                confirm_probe = ask_probe(probe, fd);
                continue;
            }
            if (own_lock_confirmed(h, confirm_probe, off, end)) {
                errno = EACCES;  // even when waiting: it would wait for ever
                return -1;
            }
        }
        read_only = h.read_only;
        // The mutex stays held across a try, so that two threads cannot both lock
        // one range through one description (the kernel would merge the two).
        if (!read_only && !wait) {
            if (set_lock(fd, F_WRLCK, off, len, false) == 0) {
                add_span(h, off, end);
                return 0;
            }
            if (errno == EAGAIN || errno == EACCES) {
                errno = EACCES;
                return -1;
            }
            if (errno != EBADF) return -1;
        }
        break;
    }
    if (!read_only && wait) {
        if (set_lock(fd, F_WRLCK, off, len, true) == 0) {
            std::lock_guard<std::mutex> lk(t.mu);
            add_span(held_of(fd), off, end);
            return 0;
        }
        if (errno != EBADF) return -1;
    }
    if (!read_only) {
        // A read-only descriptor cannot hold a write lock on Linux (EBADF).
        if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) {
            errno = EBADF;
            return -1;
        }
        std::lock_guard<std::mutex> lk(t.mu);
        held_of(fd).read_only = true;
    }
    return lock_read_only(fd, probe, off, len, wait);
}

int lock_range(int fd, int probe, std::uint64_t off, std::uint64_t len, bool wait) {
    return lock_range(fd, ProbeSource{fixed_probe, reinterpret_cast<void*>(static_cast<std::intptr_t>(probe))}, off,
                      len, wait);
}

int unlock_range(int fd, std::uint64_t off, std::uint64_t len) {
    if (!valid_range(off, len)) {
        errno = EINVAL;
        return -1;
    }
    LockTable& t = lock_table();
    std::lock_guard<std::mutex> lk(t.mu);
    if (set_lock(fd, F_UNLCK, off, len, false) == -1) return -1;
    auto it = t.by_fd.find(fd);
    if (it != t.by_fd.end()) remove_span(*it->second, off, off + len);
    return 0;
}

// ---- share modes ------------------------------------------------------------------

int open_shared(const char* path, int flags, int mode, bool deny_all, bool* created) {
    // A deny-all open needs a descriptor that can write (to hold the write lock), a
    // sharing one a descriptor that can read.
    const int asked = flags & OPEN_ACCMODE;
    const bool widen = deny_all ? asked == OPEN_RDONLY : asked == OPEN_WRONLY;
    bool made = false;
    int fd = -1;
    if (widen) {
        fd = open_file(path, (flags & ~OPEN_ACCMODE) | OPEN_RDWR, mode, &made);
        if (fd == -1 && errno != EACCES && errno != EROFS && errno != EPERM) return -1;
    }
    if (fd == -1) fd = open_file(path, flags, mode, &made);
    if (fd == -1) return -1;
    const int acc = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    int rc;
    if (deny_all && acc != O_RDONLY) {
        rc = set_lock(fd, F_WRLCK, SHARE_BYTE, 1, false);
    } else if (acc != O_WRONLY) {
        // A sharing open, or a deny-all one that may not write: the latter then keeps
        // out only other deny-all opens.
        rc = set_lock(fd, F_RDLCK, SHARE_BYTE, 1, false);
    } else {
        // Write-only and not allowed to read: it can hold no lock, so it only checks
        // that no deny-all open holds the file now.
        const int free_now = query(fd, SHARE_BYTE, 1, F_RDLCK);
        rc = free_now == 1 ? 0 : -1;
        if (free_now == 0) errno = EACCES;
    }
    if (rc == -1) {
        const int e = (errno == EAGAIN || errno == EACCES) ? EACCES : errno;
        close_fd(fd);
        if (made) ::unlink(path);
        errno = e;
        return -1;
    }
    if (created) *created = made;
    return fd;
}

// ---- identity and names -----------------------------------------------------------

int file_identity(int fd, FileIdentity* out) {
    struct stat st;
    if (::fstat(fd, &st) == -1) return -1;
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    return 0;
}

int file_index(int fd, std::uint32_t* lo, std::uint32_t* hi, std::uint32_t* volume) {
    struct stat st;
    if (::fstat(fd, &st) == -1) return -1;
    const std::uint64_t ino = st.st_ino;
    if (lo) *lo = static_cast<std::uint32_t>(ino);
    if (hi) *hi = static_cast<std::uint32_t>(ino >> 32);
    if (volume) {
        *volume = (static_cast<std::uint32_t>(major(st.st_dev)) << 20) |
                  (static_cast<std::uint32_t>(minor(st.st_dev)) & 0xFFFFFu);
    }
    return 0;
}

namespace {

bool is_network_fs(const char* path) {
    struct statfs sf;
    if (::statfs(path, &sf) == -1) return false;
    switch (static_cast<unsigned long>(sf.f_type)) {
        case 0x6969UL:      // NFS
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
            return true;
        default:
            return false;
    }
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape_mount(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::string network_name(const std::string& mountinfo, const std::string& path) {
    std::istringstream in(mountinfo);
    std::string line, best_point, best_root, best_source;
    bool found = false;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string id, parent, devno, root, point, opts, field;
        ls >> id >> parent >> devno >> root >> point >> opts;
        while (ls >> field && field != "-") {
        }
        std::string fstype, source;
        ls >> fstype >> source;
        if (fstype.rfind("nfs", 0) != 0 && fstype != "cifs" && fstype != "smb3" && fstype != "smbfs")
            continue;
        point = unescape_mount(point);
        const bool prefix = point == "/" || path == point ||
                            (path.rfind(point, 0) == 0 && path.size() > point.size() && path[point.size()] == '/');
        if (prefix && (!found || point.size() > best_point.size())) {
            found = true;
            best_point = point;
            best_root = unescape_mount(root);
            best_source = unescape_mount(source);
        }
    }
    if (!found) return "";
    std::string src = best_source;
    while (!src.empty() && src[0] == '/') src.erase(0, 1);   // cifs: //server/share
    const auto colon = src.find(':');                          // nfs: server:/export
    if (colon != std::string::npos) {
        std::string rest = src.substr(colon + 1);
        while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
        src = src.substr(0, colon) + (rest.empty() ? "" : "/" + rest);
    }
    std::string tail = best_root == "/" ? "" : best_root;
    tail += path.substr(best_point == "/" ? 0 : best_point.size());
    if (!tail.empty() && tail[0] != '/') tail.insert(0, "/");
    while (!src.empty() && src.back() == '/') src.pop_back();
    return src + tail;
}

namespace {

void finish_name(const std::string& resolved, std::string& out) {
    std::string name;
    if (is_network_fs(resolved.c_str())) {
        std::ifstream in("/proc/self/mountinfo");
        std::stringstream text;
        text << in.rdbuf();
        name = network_name(text.str(), resolved);
    }
    if (name.empty()) name = host_name() + resolved;
    std::replace(name.begin(), name.end(), '/', '\\');
    out = name;
}

}  // namespace

int canonical_name(const char* path, std::string& out, bool* printer_queue) {
    if (printer_queue) *printer_queue = false;
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return 0;
    }
    char* real = ::realpath(path, nullptr);
    if (real == nullptr) {
        const int e = errno;
        if ((path[0] == '/' && path[1] == '/') || (path[0] == '\\' && path[1] == '\\')) {
            if (printer_queue) *printer_queue = true;
            out = path;
            return 1;
        }
        errno = e;
        return 0;
    }
    std::string resolved = real;
    std::free(real);
    finish_name(resolved, out);
    return 1;
}

int fd_path(int fd, std::string& out) {
    const std::string p = proc_fd_path(fd);
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink(p.c_str(), buf, PATH_MAX);
    if (n <= 0) return 0;
    std::string target(buf, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (target[0] != '/' ||
        (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)) {
        errno = ENOENT;
        return 0;
    }
    out = target;
    return 1;
}

int canonical_name_fd(int fd, std::string& out) {
    std::string target;
    if (fd_path(fd, target) != 1) return 0;
    finish_name(target, out);
    return 1;
}

// ---- directories ------------------------------------------------------------------

int list_dir(const char* path, std::vector<std::string>& names) {
    names.clear();
    DIR* d = ::opendir(path);  // glibc opens it O_CLOEXEC
    if (d == nullptr) return -1;
    errno = 0;
    while (struct dirent* e = ::readdir(d)) {
        names.emplace_back(e->d_name);
        errno = 0;
    }
    const int e = errno;
    ::closedir(d);
    if (e != 0) {
        names.clear();
        errno = e;
        return -1;
    }
    auto rank = [](const std::string& s) { return s == "." ? 0 : s == ".." ? 1 : 2; };
    auto upper = [](const std::string& s) {
        std::string u = s;
        for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    };
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        const std::string ua = upper(a), ub = upper(b);
        if (ua != ub) return ua < ub;
        return a < b;
    });
    return 0;
}

// ---- devices ----------------------------------------------------------------------

bool device_path(const std::string& name, std::string& linux_path) {
    std::string n = name;
    bool prefixed = false;
    if (n.size() >= 4 && (n.compare(0, 4, "\\\\.\\") == 0 || n.compare(0, 4, "//./") == 0)) {
        n.erase(0, 4);
        prefixed = true;
    }
    if (n.empty()) return false;
    std::string base = n.substr(0, n.find('.'));
    std::string up = base;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto numbered = [&](const char* word, int* number) {
        const std::size_t w = std::strlen(word);
        if (up.size() <= w || up.compare(0, w, word) != 0 || up.size() > w + 3) return false;
        for (std::size_t i = w; i < up.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(up[i]))) return false;
        *number = std::atoi(up.c_str() + w);
        return *number >= 1;
    };
    int number = 0;
    if (up == "NUL") linux_path = "/dev/null";
    else if (up == "CON") linux_path = "/dev/tty";
    else if (up == "AUX") linux_path = "/dev/ttyS0";
    else if (up == "PRN") linux_path = "/dev/lp0";
    else if (numbered("COM", &number)) {
        // KELMCOM<n> may name the character device that stands for the port.
        linux_path = "/dev/ttyS" + std::to_string(number - 1);
        const char* over = std::getenv(("KELMCOM" + std::to_string(number)).c_str());
        struct stat st {};
        if (over && *over && ::stat(over, &st) == 0 && S_ISCHR(st.st_mode)) linux_path = over;
    }
    else if (numbered("LPT", &number)) linux_path = "/dev/lp" + std::to_string(number - 1);
    else if (prefixed && n.find('/') == std::string::npos && n.find('\\') == std::string::npos && n != ".." && n != ".")
        linux_path = "/dev/" + n;
    else return false;
    return true;
}

}  // namespace plat
