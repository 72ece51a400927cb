// The control area accessor, the shared heap and the item-name file. Nothing
// read from the area is trusted: a record outside the mapping, a heap block
// whose size or links do not fit, or a list that does not end is refused with
// a log line and treated as missing.
#include "svcarea.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "pxipc.h"
#include "svclock.h"
#include "svclog.h"
#include "svcobjects.h"
#include "svcplat.h"

void SvcArea::refuse(const char* what, int32_t offset) {
    if (!broken) {
        char text[128];
        std::snprintf(text, sizeof text, "control area: %s at offset %d outside the segment", what, offset);
        svc_log_info(6, 1102, text, 0);
    }
    broken = true;
}

int32_t SvcArea::get(int32_t rec, int field) {
    const int64_t at = static_cast<int64_t>(rec) + field;
    if (rec < 0 || at % 4 != 0 || !fits(at, 4)) {
        refuse("field", rec);
        return 0;
    }
    return load_le32s(base + at);
}

void SvcArea::put(int32_t rec, int field, int32_t value) {
    const int64_t at = static_cast<int64_t>(rec) + field;
    if (rec < 0 || at % 4 != 0 || !fits(at, 4)) {
        refuse("field", rec);
        return;
    }
    store_le32(base + at, static_cast<uint32_t>(value));
}

std::string SvcArea::text(int32_t offset, size_t max) {
    if (offset <= 0 || !fits(offset, 1)) {
        if (offset != 0) refuse("text", offset);
        return std::string();
    }
    const size_t room = size - static_cast<uint32_t>(offset);
    const char* p = reinterpret_cast<const char*>(base + offset);
    const void* nul = std::memchr(p, '\0', room);
    size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : room;
    if (n > max) n = max;
    return std::string(p, n);
}

bool SvcArea::record(int32_t offset, int length) {
    if (offset <= 0 || offset % 4 != 0 || !fits(offset, length)) {
        refuse("record", offset);
        return false;
    }
    return true;
}

namespace {

// A heap block at b: its header inside the area, size a multiple of 8, data
// inside the area.
bool heap_block(SvcArea& a, int32_t b, int32_t* size) {
    if (!a.record(b, kHeapBlockHeader)) return false;
    const int32_t s = a.get(b, 0);
    const int64_t len = s < 0 ? -static_cast<int64_t>(s) : s;
    if (len % 8 != 0 || !a.fits(static_cast<int64_t>(b) + kHeapBlockHeader, len)) {
        a.refuse("heap block", b);
        return false;
    }
    *size = s;
    return true;
}

}  // namespace

int32_t SHM_mballoc(SvcControl* ctl, int size) {
    if (size < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "SHM_mballoc (x, %d)", size);
        svc_log_info(6, 1102, text, 0);
        return 0;
    }
    svc_log_info(10, 1152, "", size);
    SvcArea& a = ctl->area;
    if (size > static_cast<int>(a.size)) return 0;
    const int32_t want = (size + 7) / 8 * 8;
    svc_lock_shmem(ctl);
    const int32_t anchor = a.get(0, kHdrHeapAnchor);
    int32_t b = anchor;
    int32_t found = 0;
    for (int steps = 0; steps < a.walk_limit(); ++steps) {
        int32_t s;
        if (!heap_block(a, b, &s)) break;
        if (s < 0 && -s >= want) {
            const int32_t free_size = -s;
            if (free_size - want < 32) {
                a.put(b, 0, free_size);
            } else {
                const int32_t nb = b + kHeapBlockHeader + want;
                const int32_t next = a.get(b, 4);
                a.put(nb, 0, -(free_size - want - kHeapBlockHeader));
                a.put(nb, 4, next);
                a.put(nb, 8, b);
                if (a.record(next, kHeapBlockHeader)) a.put(next, 8, nb);
                a.put(b, 4, nb);
                a.put(b, 0, want);
            }
            found = b + kHeapBlockHeader;
            break;
        }
        b = a.get(b, 4);
        if (b == anchor) break;
    }
    svc_unlock_shmem(ctl);
    if (!found) svc_log_info(6, 1017, "SHM_mballoc", size);
    return found;
}

int32_t svc_shm_alloc_zeroed(SvcControl* ctl, int size) {
    const int32_t d = SHM_mballoc(ctl, size);
    if (d) std::memset(ctl->area.base + d, 0, static_cast<size_t>(ctl->area.get(d - kHeapBlockHeader, 0)));
    return d;
}

void SHM_mbfree(SvcControl* ctl, int32_t data) {
    if (data == 0) return;
    SvcArea& a = ctl->area;
    const int32_t b = data - kHeapBlockHeader;
    int32_t s;
    svc_lock_shmem(ctl);
    if (!heap_block(a, b, &s) || s <= 0) {
        if (!a.broken) a.refuse("free of a block not in use", b);
        svc_unlock_shmem(ctl);
        return;
    }
    const int32_t anchor = a.get(0, kHdrHeapAnchor);
    a.put(b, 0, -s);
    // Merge with the next block when it is free and not the anchor.
    int32_t next = a.get(b, 4), ns;
    if (next != anchor && heap_block(a, next, &ns) && ns < 0 && next == b + kHeapBlockHeader + s) {
        const int32_t after = a.get(next, 4);
        a.put(b, 0, -(s + -ns + kHeapBlockHeader));
        a.put(b, 4, after);
        if (a.record(after, kHeapBlockHeader)) a.put(after, 8, b);
    }
    // Merge into the previous block when it is free and this is not the anchor.
    int32_t prev = a.get(b, 8), ps, bs;
    if (b != anchor && heap_block(a, prev, &ps) && ps < 0 && heap_block(a, b, &bs) &&
        b == prev + kHeapBlockHeader + -ps) {
        const int32_t after = a.get(b, 4);
        a.put(prev, 0, -(-ps + -bs + kHeapBlockHeader));
        a.put(prev, 4, after);
        if (a.record(after, kHeapBlockHeader)) a.put(after, 8, prev);
    }
    svc_unlock_shmem(ctl);
}

int32_t svc_new_data_block(SvcControl* ctl, int length) {
    if (length <= 0) return 0;
    svc_log_info(10, 1164, "", 0);
    const int32_t d = svc_shm_alloc_zeroed(ctl, length + 8);
    if (!d) return 0;
    ctl->area.put(d, 0, length);
    ctl->area.put(d, 4, d + 8);
    return d;
}

bool svc_data_block(SvcControl* ctl, int32_t block, int32_t* length, unsigned char** data) {
    SvcArea& a = ctl->area;
    int32_t s;
    if (!heap_block(a, block - kHeapBlockHeader, &s) || s < 8) {
        a.refuse("data block", block);
        return false;
    }
    const int32_t len = a.get(block, 0);
    const int32_t at = a.get(block, 4);
    if (len < 0 || len > s - 8 || at != block + 8) {
        a.refuse("data block", block);
        return false;
    }
    *length = len;
    *data = a.base + at;
    return true;
}

bool svc_item_name(SvcControl* ctl, int32_t offset, std::string& name) {
    std::lock_guard<std::mutex> hold(ctl->name_lock);
    if (ctl->name_fd < 0 || offset < 0) return false;
    unsigned char len[2];
    if (::pread(ctl->name_fd, len, 2, offset) != 2) return false;
    const size_t n = load_le16(len);
    std::string text(n, '\0');
    if (n > 0 && ::pread(ctl->name_fd, text.data(), n, offset + 2) != static_cast<ssize_t>(n)) return false;
    if (text.size() > 255) text.resize(255);
    name = text;
    return true;
}

int32_t svc_elapsed_ms(SvcControl* ctl) {
    const SvcTime now = svc_now();
    const uint32_t start = static_cast<uint32_t>(ctl->area.get(0, kHdrStartTime));
    return static_cast<int32_t>((now.seconds - start) * 1000u + static_cast<uint32_t>(now.milliseconds));
}

int svc_attach_segment(SvcControl* ctl) {
    // A Proj that could not name a file of this project attaches nothing
    // (not the default project's segment either).
    std::string proj;
    if (!svc_proj(proj)) return 1;
    const int key = svc_shm_key();
    const int id = svc_shmget(key, 0, 0);
    if (id == -1) {
        svc_log_info(6, 1017, "QTVshmget", key);
        return 1;
    }
    void* at = svc_shmat(id, nullptr, 0);
    if (at == nullptr || at == reinterpret_cast<void*>(-1)) {
        svc_log_info(6, 1017, "QTVshmat", id);
        return 1;
    }
    ctl->area.base = static_cast<unsigned char*>(at);
    const size_t size = px::shm_attached_size(at);
    ctl->area.size = static_cast<uint32_t>(size > 0x7fffffff ? 0x7fffffff : size);
    if (ctl->area.size < kHdrSize) {
        svc_log_info(6, 1017, "QTVshmat", id);
        return 1;
    }
    ctl->pid = static_cast<int>(::getpid());
    ctl->local_address = svc_local_address();
    ctl->port = std::atoi(svc_project_text("Port").c_str());
    return 0;
}

SvcControl* svc_new_control_handle() {
    SvcControl* ctl = new SvcControl;
    if (svc_attach_segment(ctl) != 0) {
        delete ctl;
        return nullptr;
    }
    const std::string path = ctl->area.text(kHdrNameFile, kHdrNameFileMax - 1);
    // The item-name file: read only, and only inside the project's temp directory.
    ctl->name_fd = svc_open_in_temp_dir(path);
    if (ctl->name_fd < 0) {
        svc_log_info(6, 1019, path.c_str(), 0);
        delete ctl;
        return nullptr;
    }
    return ctl;
}

void svc_free_control_handle(SvcControl* ctl) {
    if (!ctl) return;
    if (ctl->name_fd >= 0) ::close(ctl->name_fd);
    delete ctl;
}
