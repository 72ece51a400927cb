// kfe direct: the records of a direct area: handing out and giving back numbers
// through the free-record chain of the header record, reading and writing one
// record. The native layout numbers records from the header record at the base;
// the Sorvex layout puts them after a 512-byte header block. Calls kfe blocks.
#include <cstring>

#include "bytes.h"
#include "kfe.h"

namespace {

constexpr uint32_t kNoRecord = 0xFFFFFFFFu;
constexpr uint8_t kSorvexFree = 0xEA;

// The header record: 14 bytes (fewer for a shorter native record).
struct HeaderRecord {
    uint8_t bytes[14] = {};
    size_t size = 0;
    bool has_highest() const { return size >= 10; }
    bool has_count() const { return size >= 14; }
};

int read_header_record(int fd, int64_t base, int32_t record_length, int layout, HeaderRecord* h, KfeMap* map) {
    h->size = (layout & KFE_LAYOUT_SORVEX) || record_length >= 14 ? 14 : static_cast<size_t>(record_length);
    if (h->size < 6) return KFE_RECORD_FREE;
    return kfe_pread(fd, h->bytes, h->size, base, map) == static_cast<ssize_t>(h->size) ? 0 : KFE_RECORD_FREE;
}

}  // namespace

int64_t kfe_record_position(int64_t base, int32_t record_length, int64_t record, int layout) {
    if (layout & KFE_LAYOUT_SORVEX)
        return base + 512 + ((layout & KFE_LAYOUT_FROM_ZERO) ? record : record - 1) * int64_t{record_length};
    return base + record * int64_t{record_length};
}

int64_t kfe_record_allocate(int fd, int32_t record_length, bool, int64_t base, int64_t highest_allowed, int layout,
                            bool clear, bool sorvex, int* status, KfeMap* map) {
    *status = 0;
    HeaderRecord h;
    if (record_length < 6) return -1;
    if (int r = read_header_record(fd, base, record_length, layout, &h, map); r != 0) {
        *status = r;
        return -1;
    }
    const uint32_t head = load_be32(h.bytes + 2);
    uint32_t number;
    if (head == kNoRecord) {
        if (!h.has_highest()) return -1;
        const int64_t next = int64_t{load_be32(h.bytes + 6)} + 1;
        if (next > highest_allowed || next >= kNoRecord) return -1;
        number = static_cast<uint32_t>(next);
        store_be32(h.bytes + 6, number);
    } else {
        // The chain head must be a record that is marked free.
        if (head == 0 || (h.has_highest() && head > load_be32(h.bytes + 6))) {
            *status = KFE_RECORD_FREE;
            return -1;
        }
        uint8_t rec[6];
        const int64_t pos = kfe_record_position(base, record_length, head, layout);
        if (kfe_pread(fd, rec, sizeof rec, pos, map) != static_cast<ssize_t>(sizeof rec)) {
            *status = KFE_RECORD_FREE;
            return -1;
        }
        const bool free_mark = (layout & KFE_LAYOUT_SORVEX) ? rec[0] == kSorvexFree : load_be16(rec) == 0;
        if (!free_mark) {
            *status = sorvex ? KFE_SVX_NOT_FREE : KFE_RECORD_FREE;
            return -1;
        }
        number = head;
        std::memcpy(h.bytes + 2, rec + 2, 4);
    }
    if (h.has_count()) store_be32(h.bytes + 10, load_be32(h.bytes + 10) + 1);
    if (int r = kfe_pwrite(fd, h.bytes, h.size, base); r != 0) {
        *status = r;
        return -1;
    }
    if (clear && !(layout & KFE_LAYOUT_SORVEX)) {
        const uint8_t zero[6] = {};
        if (int r = kfe_pwrite(fd, zero, sizeof zero, kfe_record_position(base, record_length, number, layout)); r != 0)
            *status = r;
    }
    return number;
}

int kfe_record_release(int fd, int32_t record_length, bool, int64_t base, int64_t record, bool check, bool b32,
                       bool sorvex, int layout) {
    (void)sorvex;
    if (record_length < 6 || record < 1 || record >= kNoRecord) return KFE_RECORD_FREE;
    HeaderRecord h;
    if (int r = read_header_record(fd, base, record_length, layout, &h, nullptr); r != 0) return r;
    if (h.has_highest() && record > load_be32(h.bytes + 6)) return KFE_RECORD_FREE;
    const int64_t pos = kfe_record_position(base, record_length, record, layout);
    // A record handed out but never written lies past the file's end: its
    // bytes read as zeros, as a written record's would.
    uint8_t rec[6] = {};
    if (kfe_pread(fd, rec, sizeof rec, pos) < 0) return KFE_RECORD_FREE;
    if ((layout & KFE_LAYOUT_SORVEX) && rec[0] == kSorvexFree) return KFE_SVX_ALREADY_FREE;
    if (check) {
        const bool zeroish = b32 ? load_be16(rec) == 0 : load_be16s(rec) < 1;
        if (zeroish && load_be32(rec + 2) != 0) return KFE_RECORD_FREE;
    }
    // The record's free mark first, then the header: a process that dies between
    // the two leaves a record outside the chain, never a chain through a live one.
    uint8_t mark[6] = {};
    if (layout & KFE_LAYOUT_SORVEX) mark[0] = kSorvexFree;
    std::memcpy(mark + 2, h.bytes + 2, 4);
    if (int r = kfe_pwrite(fd, mark, sizeof mark, pos); r != 0) return r;
    store_be32(h.bytes + 2, static_cast<uint32_t>(record));
    if (h.has_count()) {
        const uint32_t n = load_be32(h.bytes + 10);
        store_be32(h.bytes + 10, n > 0 ? n - 1 : 0);
    }
    return kfe_pwrite(fd, h.bytes, h.size, base);
}

ssize_t kfe_record_read(int fd, int64_t base, int32_t record_length, int64_t record, uint8_t* buf, size_t size,
                        int layout, bool* short_read, KfeMap* map) {
    const size_t want = size < static_cast<size_t>(record_length) ? size : static_cast<size_t>(record_length);
    const ssize_t r = kfe_pread(fd, buf, want, kfe_record_position(base, record_length, record, layout), map);
    if (short_read) *short_read = r != static_cast<ssize_t>(want);
    return r;
}

int kfe_record_write(int fd, int64_t base, int32_t record_length, int64_t record, const uint8_t* data, size_t length,
                     int layout) {
    const int64_t pos = kfe_record_position(base, record_length, record, layout);
    const size_t n = length < static_cast<size_t>(record_length) ? length : static_cast<size_t>(record_length);
    if (int r = kfe_pwrite(fd, data, n, pos); r != 0) return r;
    static const uint8_t zeros[4096] = {};
    for (size_t done = n; done < static_cast<size_t>(record_length);) {
        const size_t piece = record_length - done < sizeof zeros ? record_length - done : sizeof zeros;
        if (int r = kfe_pwrite(fd, zeros, piece, pos + static_cast<int64_t>(done)); r != 0) return r;
        done += piece;
    }
    return 0;
}
