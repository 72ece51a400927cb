// kfe map: reads of a keyed or direct file through a read-only shared mapping,
// which is the kernel's page cache itself: it sees every other process's writes
// at once, as pread does, without a system call per block. Writes stay pwrite
// (a block is never torn by a process killed in the middle). A file that another
// process cuts shorter than the mapping makes the read fall back to pread (and
// so to a short read) instead of ending the process with SIGBUS. The mapping
// has room beyond the end of the file; only the part the file had when last
// looked at is read. Calls Linux.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "kfe.h"

namespace {

// The mapping being read on this thread, for the SIGBUS handler.
struct Probe {
    uint8_t* volatile low = nullptr;
    uint8_t* volatile high = nullptr;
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
    if (probe.low && at >= probe.low && at < probe.high) {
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

bool KfeMap::read(void* out, size_t n, int64_t pos) {
    if (fd < 0 || broken || pos < 0) return false;
    const uint64_t end = static_cast<uint64_t>(pos) + n;
    if (end > size) {
        // The file may have grown: within the room mapped the size is all that
        // changes; beyond it the file is mapped again with room to grow.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) < end) return false;
        if (static_cast<uint64_t>(st.st_size) > length) {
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
    }
    probe.low = view;
    probe.high = view + length;
    probe.faulted = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(out, view + pos, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    probe.low = nullptr;
    probe.high = nullptr;
    if (probe.faulted) {
        // Cut shorter by someone else: no more reads through the mapping.
        unmap();
        broken = true;
        return false;
    }
    return true;
}
