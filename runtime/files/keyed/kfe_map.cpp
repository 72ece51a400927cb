// kfe map: the engine's reads through a read-only shared view of the file (the
// page cache itself, coherent with every process's pwrite); a file cut short
// under it reads as damage, not as SIGBUS. Calls Linux (mmap, fstat, sigaction).
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "kfe.h"

namespace {

// The mapping being looked at on this thread, for the SIGBUS handler: set for a
// copy out of it, or for a whole operation that reads it in place.
struct Probe {
    KfeMap* volatile map = nullptr;
    volatile int depth = 0;
    volatile bool faulted = false;
};
thread_local Probe probe;

struct MapState {
    std::atomic<bool> installed{false};
    struct sigaction previous {};
};
MapState g;

// A fault inside the mapping being read: the page is replaced by a page of
// zeros and the read is marked failed; any other fault goes to the handler that
// was there before.
void on_sigbus(int sig, siginfo_t* info, void* context) {
    uint8_t* at = static_cast<uint8_t*>(info->si_addr);
    KfeMap* m = probe.map;
    if (m && m->view && at >= m->view && at < m->view + m->length) {
        const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(at) & ~(page - 1));
        ::mmap(start, page, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        probe.faulted = true;
        return;
    }
    if (g.previous.sa_flags & SA_SIGINFO) {
        if (g.previous.sa_sigaction) g.previous.sa_sigaction(sig, info, context);
        return;
    }
    if (g.previous.sa_handler != SIG_DFL && g.previous.sa_handler != SIG_IGN && g.previous.sa_handler) {
        g.previous.sa_handler(sig);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

void install_handler() {
    if (g.installed.exchange(true)) return;
    struct sigaction sa {};
    sa.sa_sigaction = on_sigbus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g.previous);
}

}  // namespace

KfeMap::~KfeMap() { unmap(); }

void KfeMap::unmap() {
    if (view) ::munmap(view, length);
    view = nullptr;
    length = 0;
    size = 0;
}

void KfeMap::attach(int f) {
    unmap();
    fd = f;
    broken = false;
}

// Makes sure bytes [pos, pos + end) lie in the mapping and in the file as last
// looked at.
bool KfeMap::cover(uint64_t end) {
    if (end <= size) return true;
    // The file may have grown: within the room mapped the size is all that
    // changes; beyond it the file is mapped again with room to grow.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) < end) return false;
    if (static_cast<uint64_t>(st.st_size) > length) {
        if (pinned) return false;   // pointers into it are in use
        unmap();
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t want = (static_cast<size_t>(st.st_size) * 3 / 2 + (size_t{1} << 20) + page - 1) / page * page;
        void* v = ::mmap(nullptr, want, PROT_READ, MAP_SHARED, fd, 0);
        if (v == MAP_FAILED) {
            broken = true;
            return false;
        }
        install_handler();
        view = static_cast<uint8_t*>(v);
        length = want;
    }
    size = static_cast<size_t>(st.st_size);
    return true;
}

bool KfeMap::read(void* out, size_t n, int64_t pos) {
    if (fd < 0 || broken || pos < 0) return false;
    if (probe.depth > 0 && probe.map != this) return false;   // another map is being looked after
    if (!cover(static_cast<uint64_t>(pos) + n)) return false;
    KfeMapGuard guard(this);
    std::memcpy(out, view + pos, n);
    return !guard.faulted();
}

const uint8_t* KfeMap::peek(size_t n, int64_t pos) {
    if (fd < 0 || broken || pos < 0 || probe.map != this || !cover(static_cast<uint64_t>(pos) + n)) return nullptr;
    pinned = true;
    return view + pos;
}

KfeMapGuard::KfeMapGuard(KfeMap* m) : map_(m && m->fd >= 0 && !m->broken ? m : nullptr) {
    if (!map_) return;
    if (probe.depth == 0) {
        probe.map = map_;
        probe.faulted = false;
    }
    probe.depth = probe.depth + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool KfeMapGuard::faulted() const {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return map_ && probe.faulted;
}

KfeMapGuard::~KfeMapGuard() {
    if (!map_) return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    probe.depth = probe.depth - 1;
    if (probe.depth > 0) return;
    const bool hit = probe.faulted;
    probe.map = nullptr;
    probe.faulted = false;
    map_->pinned = false;
    // Cut shorter by someone else: no more reads through the mapping.
    if (hit) {
        map_->unmap();
        map_->broken = true;
    }
}
