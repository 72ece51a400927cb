// b32qfile: the queue file of the B32 dialect (header codec, put, get, check).
// A header is taken only when every slot it names lies inside the area and the
// area inside the file; a put or get checks its slot before the header moves,
// so a refused operation changes nothing. Calls kfe_pread and kfe_pwrite.
#include "b32qfile.h"

#include <sys/stat.h>

#include <cstring>

#include "bytes.h"
#include "kfe.h"

namespace {

constexpr int kZeroPiece = 128;

int64_t slot_position(int64_t offset, int32_t slot, int32_t record_size) {
    return offset + static_cast<int64_t>(slot) * record_size;
}

bool counts_agree(const B32QueueHeader& h) {
    if (h.count == 0) return h.head == -1 && h.tail == -1 && h.wrap == 0;
    if (h.count < 0 || h.count > h.capacity - 3) return false;
    if (h.head < 2 || h.head > h.capacity - 1 || h.tail < 2 || h.tail > h.capacity - 1) return false;
    if (h.wrap == 0) return h.head >= h.tail && h.count == h.head - h.tail + 1;
    if (h.wrap == 1) return h.head <= h.tail && h.count == h.capacity + h.head - h.tail - 1;
    return false;
}

bool area_inside_file(int fd, int64_t offset, const B32QueueHeader& h, int32_t record_size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    const int64_t end = offset + static_cast<int64_t>(h.capacity) * record_size;
    return offset >= 0 && end <= static_cast<int64_t>(st.st_size);
}

int write_all(int fd, const void* data, size_t n, int64_t pos) {
    return kfe_pwrite(fd, data, n, pos) == 0 ? B32Q_OK : B32Q_IO;
}

bool slot_free(const uint8_t tag[4]) { return tag[0] == 0 && tag[1] == 0 && tag[2] == 0 && tag[3] == 0; }

}  // namespace

int16_t b32qfile_get_u16_be(const uint8_t* p) { return load_be16s(p); }
void b32qfile_put_u16_be(uint8_t* p, int16_t v) { store_be16(p, static_cast<uint16_t>(v)); }

int b32qfile_read_header(int fd, int64_t offset, B32QueueHeader& h, int32_t record_size) {
    uint8_t b[B32Q_HEADER_BYTES];
    if (kfe_pread(fd, b, sizeof b, offset) != static_cast<ssize_t>(sizeof b)) return B32Q_IO;
    h.magic = load_be16s(b);
    h.head = load_be32s(b + 2);
    h.tail = load_be32s(b + 6);
    h.count = load_be32s(b + 10);
    h.capacity = load_be32s(b + 14);
    h.sequence = load_be16s(b + 18);
    h.wrap = load_be16s(b + 20);
    if (h.magic != B32Q_MAGIC || record_size < B32Q_HEADER_BYTES || h.capacity < 4) return B32Q_DAMAGED;
    if (!counts_agree(h) || !area_inside_file(fd, offset, h, record_size)) return B32Q_DAMAGED;
    return B32Q_OK;
}

int b32qfile_write_header(int fd, int64_t offset, const B32QueueHeader& h) {
    uint8_t b[B32Q_HEADER_BYTES] = {};
    store_be16(b, static_cast<uint16_t>(h.magic));
    store_be32(b + 2, static_cast<uint32_t>(h.head));
    store_be32(b + 6, static_cast<uint32_t>(h.tail));
    store_be32(b + 10, static_cast<uint32_t>(h.count));
    store_be32(b + 14, static_cast<uint32_t>(h.capacity));
    store_be16(b + 18, static_cast<uint16_t>(h.sequence));
    store_be16(b + 20, static_cast<uint16_t>(h.wrap));
    return write_all(fd, b, sizeof b, offset);
}

int b32qfile_read_tag(int fd, int64_t offset, int32_t slot, int32_t record_size, uint8_t tag[4]) {
    std::memset(tag, 0, 4);
    return kfe_pread(fd, tag, 4, slot_position(offset, slot, record_size)) < 0 ? B32Q_IO : B32Q_OK;
}

int b32qfile_put(int fd, int64_t offset, uint8_t* data, int32_t length, int32_t record_size) {
    // 1. The length.
    if (length < 5 || length > record_size) return B32Q_BAD_LENGTH;
    // 2. The header.
    B32QueueHeader h;
    if (int r = b32qfile_read_header(fd, offset, h, record_size); r != B32Q_OK) return r;
    // 3. The next count, head and sequence; a full queue is left alone.
    B32QueueHeader n = h;
    ++n.count;
    ++n.head;
    n.sequence = static_cast<int16_t>(static_cast<uint16_t>(h.sequence) + 1);
    if (n.count > h.capacity - 3) return B32Q_FULL;
    // 4. An empty queue starts at slot 2; a head past the last slot wraps.
    if (n.head == 0) {
        n.head = n.tail = 2;
    } else if (n.head > h.capacity - 1) {
        n.head = 2;
        n.wrap = 1;
    }
    // 6, before 5: the slot must be free, or nothing moves.
    uint8_t tag[4];
    if (b32qfile_read_tag(fd, offset, n.head, record_size, tag) != B32Q_OK) return B32Q_IO;
    if (!slot_free(tag)) return B32Q_DAMAGED;
    // 5. The header.
    if (b32qfile_write_header(fd, offset, n) != B32Q_OK) return B32Q_IO;
    // 7. The record head, the data, zeros to the slot's end.
    b32qfile_put_u16_be(data, B32Q_TAG);
    b32qfile_put_u16_be(data + 2, n.sequence);
    const int64_t pos = slot_position(offset, n.head, record_size);
    if (write_all(fd, data, static_cast<size_t>(length), pos) != B32Q_OK) return B32Q_IO;
    static const uint8_t zeros[kZeroPiece] = {};
    for (int32_t done = length; done < record_size;) {
        const int32_t piece = record_size - done < kZeroPiece ? record_size - done : kZeroPiece;
        if (write_all(fd, zeros, static_cast<size_t>(piece), pos + done) != B32Q_OK) return B32Q_IO;
        done += piece;
    }
    return B32Q_OK;
}

int b32qfile_get(int fd, int64_t offset, uint8_t* buffer, int32_t buffer_length, int32_t record_size) {
    // 1. Room for a slot.
    if (buffer_length < record_size) return B32Q_BAD_LENGTH;
    // 2. The header.
    B32QueueHeader h;
    if (int r = b32qfile_read_header(fd, offset, h, record_size); r != B32Q_OK) return r;
    if (h.count == 0) return B32Q_EMPTY;
    // 5, before 3 and 4: the oldest slot must hold a record, or nothing moves.
    const int32_t slot = h.tail;
    const int64_t pos = slot_position(offset, slot, record_size);
    if (kfe_pread(fd, buffer, static_cast<size_t>(record_size), pos) != static_cast<ssize_t>(record_size))
        return B32Q_IO;
    if (b32qfile_get_u16_be(buffer) != B32Q_TAG) return B32Q_DAMAGED;
    // 3. The next count and tail.
    B32QueueHeader n = h;
    --n.count;
    ++n.tail;
    if (n.count == 0) {
        n.head = n.tail = -1;
        n.wrap = 0;
    } else if (n.tail > h.capacity - 1) {
        n.tail = 2;
        n.wrap = 0;
    }
    // 4. The header; 6. the slot becomes free.
    if (b32qfile_write_header(fd, offset, n) != B32Q_OK) return B32Q_IO;
    static const uint8_t zeros[4] = {};
    return write_all(fd, zeros, sizeof zeros, pos);
}

int b32qfile_check_queue(int fd, int64_t offset, int32_t record_size) {
    B32QueueHeader h;
    if (int r = b32qfile_read_header(fd, offset, h, record_size); r != B32Q_OK) return r;
    uint8_t tag[4];
    auto free_slot = [&](int32_t slot) -> int {
        if (b32qfile_read_tag(fd, offset, slot, record_size, tag) != B32Q_OK) return B32Q_IO;
        return slot_free(tag) ? B32Q_OK : B32Q_DAMAGED;
    };
    if (h.count == 0) {
        if (int r = free_slot(1); r != B32Q_OK) return r;
        return free_slot(3);
    }
    if (b32qfile_read_tag(fd, offset, h.head, record_size, tag) != B32Q_OK) return B32Q_IO;
    if (b32qfile_get_u16_be(tag) != B32Q_TAG || b32qfile_get_u16_be(tag + 2) != h.sequence) return B32Q_DAMAGED;
    if (b32qfile_read_tag(fd, offset, h.tail, record_size, tag) != B32Q_OK) return B32Q_IO;
    if (b32qfile_get_u16_be(tag) != B32Q_TAG) return B32Q_DAMAGED;
    if (int r = free_slot(h.tail - 1); r != B32Q_OK) return r;
    // The slot after the newest: the ring goes on at slot 2.
    return free_slot(h.head + 1 > h.capacity - 1 ? 2 : h.head + 1);
}
