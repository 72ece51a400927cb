// The channel cache: the ring of physical slots (start-up sizing from the number
// of files the process can hold open, BBPHYSCHAN at most), taking a slot by
// parking the least recently used closable file, reopening parked files by
// their recorded path at their saved position, parking everything, the
// terminal recovery after an I/O error, and the 8.3 flag of BBPATCH. Calls the
// channel table, the channel output buffer, posixlayer's open and close, the
// large-file seek, plat's count of free descriptors and the error log.
#include "ucc.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "kelm_control.h"
#include "lfs.h"
#include "platfile.h"
#include "pxfiles.h"
#include "uconfig.h"
#include "dialect_hooks.h"
#include "udoslockf.h"
#include "uio.h"
#include "untchan.h"
#include "uunix.h"

namespace {

struct CcState {
    std::vector<PhysicalSlot> slots;
    int head = 0;
    int highest_channel = -1;
    int last_channel = -1;
    bool patch83 = false;
};
CcState g;

PhysicalSlot& slot(int i) { return g.slots[static_cast<size_t>(i)]; }

// Unlinks slot i and puts it between the least recent slot and the head; it
// becomes the head.
void make_most_recent(int i) {
    if (i == g.head) return;
    PhysicalSlot& s = slot(i);
    slot(s.previous).next = s.next;
    slot(s.next).previous = s.previous;
    const int lru = slot(g.head).previous;
    s.previous = lru;
    s.next = g.head;
    slot(lru).next = i;
    slot(g.head).previous = i;
    g.head = i;
}

int free_slot() {
    if (g.slots.empty()) return -1;
    int i = g.head;
    do {
        if (slot(i).fd < 0) return i;
        i = slot(i).next;
    } while (i != g.head);
    return -1;
}

bool closable(int channel) {
    const ChannelRecord* c = uIO_channel(channel);
    // Printers and devices (kind 7) keep their files: a device reopened is not
    // the same stream.
    if (!c || c->kind > 9 || c->kind == 7) return false;
    if (c->flags & (CHANNEL_FLAG_TERMINAL | CHANNEL_FLAG_PIPE)) return false;
    // A file under DOS-style locks (or any file with BBDEACTIVATE=N) stays physical;
    // so does one whose descriptor holds byte-range locks, which parking would drop.
    if (c->fd >= 0 && LockSave_next_for_file(c->fd, nullptr)) return false;
    const int dialect = dialect_hooks().svx_channel_may_park(channel);
    if (dialect >= 0) return dialect != 0;
    return udoslockf_channel_unlocked(channel);
}

// Closes the slot's file and saves the channel's position in its record.
void park(int i) {
    PhysicalSlot& s = slot(i);
    ChannelRecord* c = uIO_channel(s.channel);
    uNT_flush_channel(s.channel);
    if (c) {
        const int64_t pos = LFS_lseek(s.fd, 0, SEEK_CUR);
        c->saved_position = pos < 0 ? 0 : pos;
    }
    LockSave_unlock_file(s.fd);
    px::NTclose(s.fd);
    s.fd = -1;
    s.channel = -1;
}

// The access a parked file is reopened with, from its channel's kind.
int reopen_access(int32_t kind) {
    const int32_t k = kind < 10 ? kind : kind % 10;
    switch (k) {
    case 0: case 5: case 6: case 9: return plat::OPEN_RDWR;
    case 1: case 2: return plat::OPEN_WRONLY;
    default: return plat::OPEN_RDONLY;
    }
}

// Opens the channel's file again at its saved position: the descriptor, or -1
// (the file cannot be opened, or is not the file the channel had).
int reopen(int channel) {
    const ChannelRecord* c = uIO_channel(channel);
    const std::string path = uIO_channel_path(channel);
    if (!c || path.empty()) return -1;
    const int fd = px::NTopen(path.c_str(), reopen_access(c->kind) | plat::OPEN_BINARY, 0666);
    if (fd < 0) return -1;
    if (!uIO_same_file(channel, fd) || (c->saved_position > 0 && LFS_lseek(fd, c->saved_position, SEEK_SET) < 0)) {
        px::NTclose(fd);
        return -1;
    }
    return fd;
}

// The recovery's failure: "write" and the error log, then the error.
[[noreturn]] void recovery_failed(const char* text, BasicErrorNumber n, ssize_t written, size_t length) {
    const int err = errno;
    std::perror("write");
    errno = err;
    uUNIX_log_error(text, static_cast<long>(written), static_cast<long>(length));
    uEXCEP_raise_error(n);
}

}  // namespace

void uCC_init() {
    int32_t n = uCONFIG_number("BBPHYSCHAN", 240);
    if (n < 1) n = 240;
    // How many more files this process can hold open, up to n + 6.
    const int64_t wanted = static_cast<int64_t>(n) + 6;
    int count = plat::free_descriptors(wanted > INT32_MAX ? INT32_MAX : static_cast<int>(wanted));
    if (count <= 6) uEXCEP_fatal(ERR_9166_TOO_FEW_FILES);
    int size = count - 6;
    g.slots.assign(static_cast<size_t>(size), PhysicalSlot{});
    for (int i = 0; i < size; ++i) {
        PhysicalSlot& s = slot(i);
        s.next = (i + 1) % size;
        s.previous = (i + size - 1) % size;
        s.fd = -1;
        s.channel = -1;
    }
    g.head = 0;
    g.highest_channel = -1;
    g.last_channel = -1;
}

void uCC_free_slots() {
    g.slots.clear();
    g.head = 0;
}

int uCC_slot_count() { return static_cast<int>(g.slots.size()); }
const PhysicalSlot* uCC_slots() { return g.slots.data(); }
int uCC_head() { return g.head; }

int uCC_take_slot_checked(int* error) {
    const int free = free_slot();
    if (free >= 0) return free;
    if (g.slots.empty()) {
        *error = ERR_9137_NO_CHANNEL_TO_CLOSE;
        return -1;
    }
    // From the least recent slot towards the head.
    int i = slot(g.head).previous;
    for (;;) {
        if (closable(slot(i).channel)) break;
        if (i == g.head) {
            *error = ERR_9137_NO_CHANNEL_TO_CLOSE;
            return -1;
        }
        i = slot(i).previous;
    }
    if (i == g.head) g.head = slot(i).next;
    park(i);
    return i;
}

int uCC_take_slot() {
    int error = 0;
    const int i = uCC_take_slot_checked(&error);
    if (i < 0) uEXCEP_raise_error(error);
    return i;
}

int uCC_register_fd(int channel, int fd) {
    int i = free_slot();
    if (i < 0) i = uCC_take_slot();
    PhysicalSlot& s = slot(i);
    s.fd = fd;
    s.channel = channel;
    if (ChannelRecord* c = uIO_channel(channel)) c->saved_position = -1;
    if (channel > g.highest_channel) g.highest_channel = channel;
    make_most_recent(i);
    return fd;
}

int uCC_find_slot(int channel) {
    if (g.slots.empty() || channel < 0) return -1;
    int i = g.head;
    do {
        if (slot(i).channel == channel && slot(i).fd >= 0) return i;
        i = slot(i).next;
    } while (i != g.head);
    return -1;
}

int uCC_channel_fd(int channel) {
    ChannelRecord* c = uIO_channel(channel);
    // A channel the ISAM bridge holds has no descriptor.
    if (!c || c->fd < 0 || c->bridge) return -1;
    g.last_channel = channel;
    int i = uCC_find_slot(channel);
    if (i >= 0) {
        make_most_recent(i);
        return slot(i).fd;
    }
    // Not in a slot: the terminal, a descriptor entered by no one, or parked.
    if (c->saved_position < 0) return c->fd;
    i = uCC_take_slot();
    const int fd = reopen(channel);
    if (fd < 0) uEXCEP_raise_error(ERR_9134_CANNOT_REOPEN);
    slot(i).fd = fd;
    slot(i).channel = channel;
    c->fd = fd;
    c->saved_position = -1;
    make_most_recent(i);
    return fd;
}

void uCC_close_channel(int channel) {
    ChannelRecord* c = uIO_channel(channel);
    const int i = uCC_find_slot(channel);
    uNT_flush_channel(channel);
    if (i >= 0) {
        LockSave_unlock_file(slot(i).fd);
        px::NTclose(slot(i).fd);
        slot(i).fd = -1;
        slot(i).channel = -1;
    } else if (c && c->fd > 2 && c->saved_position < 0 && !c->bridge) {
        px::NTclose(c->fd);   // a descriptor that was never entered in a slot
    }
    if (c) c->saved_position = -1;
}

void uCC_close_all_files() {
    uNT_flush_pending_channel();
    for (int i = 0; i < uCC_slot_count(); ++i)
        if (slot(i).fd >= 0 && closable(slot(i).channel)) park(i);
}

int uCC_last_channel() { return g.last_channel; }

void uCC_set_slot_descriptor(int i, int fd) {
    if (i >= 0 && i < uCC_slot_count()) slot(i).fd = fd;
}

void uCCreopen(ssize_t written, int* fd, const void* data, size_t length) {
    int channel = -1;
    for (int c = 0; c < uIO_channel_count(); ++c)
        if (uIO_channel(c)->fd == *fd && uIO_channel(c)->saved_position < 0 && !uIO_channel(c)->bridge &&
            c != CHANNEL_TERMINAL)
            channel = c;
    if (channel < 0) recovery_failed("Cannot find channel (v1)", ERR_9191_NO_FAILING_CHANNEL, written, length);
    ChannelRecord* c = uIO_channel(channel);
    if (!(c->flags & CHANNEL_FLAG_TERMINAL)) recovery_failed("Not a terminal channel (v1)", ERR_9138_CHANNEL_WRITE, written, length);
    const int i = uCC_find_slot(channel);
    if (i < 0) recovery_failed("Channel not in a slot (v1)", ERR_9192_NOT_IN_CACHE, written, length);
    const int64_t pos = LFS_lseek(*fd, 0, SEEK_CUR);
    c->saved_position = pos < 0 ? 0 : pos;
    const int nfd = reopen(channel);
    if (nfd < 0) recovery_failed("uCCreopen (v1)", ERR_9134_CANNOT_REOPEN, written, length);
    if (px::NTclose(*fd) != 0) {
        c->saved_position = -1;
        std::perror("close");
        recovery_failed("Cannot close file descriptor (v1)", ERR_9193_CANNOT_CLOSE, written, length);
    }
    *fd = nfd;
    c->fd = nfd;
    slot(i).fd = nfd;
    c->saved_position = -1;
    const size_t done = written > 0 ? static_cast<size_t>(written) : 0;
    const char* p = static_cast<const char*>(data) + (done < length ? done : length);
    size_t rest = done < length ? length - done : 0;
    while (rest > 0) {
        const ssize_t k = ::write(nfd, p, rest);
        if (k > 0) {
            p += k;
            rest -= static_cast<size_t>(k);
            continue;
        }
        if (k < 0 && (errno == EINTR || errno == ENOTTY)) continue;
        if (k < 0 && errno == EBADF) recovery_failed("write", ERR_47_CHANNEL_NOT_WRITABLE, k, length);
        if (k == 0 || errno == EFBIG || errno == ENOSPC) recovery_failed("write", ERR_NEG152_SHORT_WRITE, k, length);
        recovery_failed("write", ERR_9194_REWRITE_FAILED, k, length);
    }
}

void uCC_init_patch_flag() { g.patch83 = (uCONFIG_number("BBPATCH", 0) & 1) != 0; }
bool uCC_patch_83() { return g.patch83; }
