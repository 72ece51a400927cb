// kfe blocks: the engine's file I/O (pread/pwrite, EINTR, the 2 GB rule), the
// index header (load, write-back image, store when dirty), block addressing, node
// fields, the free chain. Calls the large-file layer and common/bytes.h.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "basic_errors.h"
#include "bytes.h"
#include "kfe.h"
#include "lfs.h"
#include "uconfig.h"

namespace {

constexpr int64_t k2GB = int64_t{1} << 31;

bool position_allowed(int64_t pos, size_t n) {
    if (pos < 0) return false;
    if (lfs_large_files()) return true;
    return pos + static_cast<int64_t>(n) <= k2GB;
}

// Block numbers that are never handed out: the low 16 bits FFFF mark the last
// leaf and 0000 an internal node in a node's link; a top byte FF reads as 0.
bool number_unusable(const KfeIndex& ix, uint32_t b) {
    const uint32_t low = b & 0xFFFF;
    if (low == 0xFFFF) return true;
    if (!ix.marker24) return b > 0xFFFE;
    return low == 0 || b > 0xFEFFFF;
}

}  // namespace

// ---- status codes -------------------------------------------------------------------

int32_t kfe_error_for_code(int code) {
    switch (code) {
    case 1: return ERR_77_BEYOND_END;
    case KFE_STRUCTURE: return ERR_67_KEYED_STRUCTURE;
    case KFE_NO_NEXT: return ERR_15_NO_MORE_DATA;
    case KFE_NO_BLOCK: return ERR_68_NO_FREE_BLOCK;
    case 5: return ERR_NEG8_REPLACE_REFUSED;
    case 6: return ERR_NEG9_FILE_EXISTS;
    case KFE_BAD_DESCRIPTOR: return ERR_47_CHANNEL_NOT_WRITABLE;
    case KFE_WRITE_FAILED:
    case KFE_WRITE_FAILED2: return ERR_9138_CHANNEL_WRITE;
    case KFE_SVX_NOT_FREE: return ERR_NEG135_CHAIN_NOT_FREE;
    case KFE_RECORD_FREE: return ERR_81_RECORD_FREE;
    case KFE_TOO_LARGE: return ERR_NEG152_SHORT_WRITE;
    case KFE_SVX_ALREADY_FREE: return ERR_8_BAD_FILE_OPERATION;
    case KFE_BAD_VALUE: return ERR_34_ARGUMENT_RANGE;
    default: return code - 1;
    }
}

KfeOptions kfe_options_from_settings() {
    const StartupSettings& s = uCONFIG_settings();
    KfeOptions o;
    o.last_key = s.last_key;
    o.high_key = s.high_key;
    o.sorvex = uCONFIG_dialect_sorvex();
    o.b32 = uCONFIG_dialect_b32();
    o.reuse = s.reuse;
    o.depth_guard = s.keyed_patch_option;
    o.large_files = lfs_large_files() != 0;
    return o;
}

// ---- file I/O ---------------------------------------------------------------------------

ssize_t kfe_pread(int fd, void* buf, size_t n, int64_t pos, KfeMap* map) {
    if (!position_allowed(pos, 0)) {
        errno = EINVAL;
        return -1;
    }
    if (map && map->fd == fd && map->read(buf, n, pos)) return static_cast<ssize_t>(n);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, static_cast<uint8_t*>(buf) + done, n - done, static_cast<off_t>(pos + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

int kfe_pwrite(int fd, const void* buf, size_t n, int64_t pos) {
    if (!position_allowed(pos, n)) return KFE_TOO_LARGE;
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(fd, static_cast<const uint8_t*>(buf) + done, n - done, static_cast<off_t>(pos + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            if (errno == EBADF) return KFE_BAD_DESCRIPTOR;
            if (errno == EFBIG || errno == ENOSPC) return KFE_TOO_LARGE;
            return KFE_WRITE_FAILED;
        }
        if (r == 0) return KFE_TOO_LARGE;
        done += static_cast<size_t>(r);
    }
    return 0;
}

// ---- node fields ---------------------------------------------------------------------

uint32_t KfeNodeView::count() const { return load_be16(p); }
void KfeNodeView::set_count(uint32_t n) { store_be16(p, static_cast<uint16_t>(n)); }

uint32_t KfeNodeView::link() const {
    const uint32_t low = load_be16(p + 2);
    if (block_size != 2048 || !marker24) return low == 0xFFFF ? KFE_LINK_LAST : low;
    const uint32_t high = p[6] == 0xFF ? 0 : p[6];
    if (low == 0xFFFF && high == 0) return KFE_LINK_LAST;
    return (high << 16) | low;
}

void KfeNodeView::set_link(uint32_t block) {
    if (block == KFE_LINK_LAST) {
        store_be16(p + 2, 0xFFFF);
        if (block_size == 2048) p[6] = 0;
        return;
    }
    store_be16(p + 2, static_cast<uint16_t>(block));
    if (block_size == 2048) p[6] = marker24 ? static_cast<uint8_t>(block >> 16) : 0;
}

uint32_t KfeNodeView::previous() const {
    if (block_size != 2048) return KFE_LINK_LAST;
    const uint32_t low = load_be16(p + 4);
    const uint32_t high = !marker24 || p[7] == 0xFF ? 0 : p[7];
    if (low == 0xFFFF && high == 0) return KFE_LINK_LAST;
    return (high << 16) | low;
}

void KfeNodeView::set_previous(uint32_t block) {
    if (block_size != 2048) return;
    if (block == KFE_LINK_LAST) {
        store_be16(p + 4, 0xFFFF);
        p[7] = 0;
        return;
    }
    store_be16(p + 4, static_cast<uint16_t>(block));
    p[7] = marker24 ? static_cast<uint8_t>(block >> 16) : 0;
}

uint32_t KfeNodeView::pointer(uint32_t i) const { return load_be32(entry(i) + entry_length - 4); }

// ---- the header ------------------------------------------------------------------------

uint32_t KfeIndex::block_limit() const {
    const uint64_t n = uint64_t{capacity} + uint64_t{extents} * extent_size + 1;
    return n > 0xFFFFFFu ? 0xFFFFFFu : static_cast<uint32_t>(n);
}

int kfe_header_load(KfeIndex& ix, int fd, int64_t base, bool reuse) {
    KfeCache* cache = ix.cache;
    KfeMap* map = ix.map;
    // The header bytes as they were when last decoded: the decoded fields hold.
    if (cache && cache->decoded_valid && cache->base == base && cache->decoded.fd == fd &&
        cache->decoded.reuse == reuse && cache->nodes.size() < KfeCache::kMaxNodes && map && map->fd == fd) {
        const uint8_t* h = map->peek(KFE_HEADER_FIELDS, base);
        if (h && std::memcmp(h, cache->header, KFE_HEADER_FIELDS) == 0) {
            ix = cache->decoded;
            ix.cache = cache;
            ix.map = map;
            return 0;
        }
    }
    ix = KfeIndex{};
    ix.cache = cache;
    ix.map = map;
    ix.fd = fd;
    ix.base = base;
    ix.reuse = reuse;
    if (base < 0 || base >= k2GB) return KFE_STRUCTURE;
    if (kfe_pread(fd, ix.raw, KFE_HEADER_FIELDS, base, ix.map) != static_cast<ssize_t>(KFE_HEADER_FIELDS))
        return KFE_STRUCTURE;
    const uint8_t* h = ix.raw;
    ix.flags = load_be16(h + KH_FLAGS);
    if (ix.flags > 4) return KFE_STRUCTURE;
    ix.block_size = (ix.flags & KFE_FLAG_2048) ? 2048 : 512;
    ix.duplicates = (ix.flags & KFE_FLAG_DUPLICATES) != 0;
    ix.marker24 = ix.block_size == 2048 && load_be16(h + KH_MARKER) == KFE_MARKER_24BIT;
    ix.entry_length = load_be16(h + KH_ENTRY_LENGTH);
    ix.max_entries = load_be16(h + KH_MAX_ENTRIES);
    ix.capacity = load_be16(h + KH_CAPACITY);
    ix.next_new = load_be16(h + KH_NEXT_NEW);
    ix.root = load_be16(h + KH_ROOT);
    if (ix.marker24) {
        ix.capacity |= uint32_t{h[KH_CAPACITY_HIGH]} << 16;
        ix.next_new |= uint32_t{h[KH_NEXT_NEW_HIGH]} << 16;
        ix.root |= uint32_t{h[KH_ROOT_HIGH]} << 16;
    }
    ix.extended = std::memcmp(h + KH_MAGIC, KFE_MAGIC, 4) == 0;
    ix.chain_in_force = ix.extended || reuse;
    if (ix.chain_in_force) {
        const uint32_t head = load_be32(h + KH_CHAIN_HEAD);
        ix.chain_head = head == 1 ? (uint64_t{load_be32(h + KH_CHAIN_HEAD_HIGH)} << 32) | load_be32(h + KH_CHAIN_HEAD_LOW)
                                  : head;
        ix.change_counter = load_be32(h + KH_CHANGE_COUNTER);
    }
    if (ix.extended) {
        ix.extent_size = load_be32(h + KH_EXTENT_SIZE);
        ix.extent_used = load_be32(h + KH_EXTENT_USED);
        ix.extents = load_be32(h + KH_EXTENTS);
        bool ended = false;
        for (uint32_t e = 0; e < KFE_MAX_EXTENTS; ++e) {
            const uint32_t pos = ended ? 0 : load_be32(h + KH_EXTENT_POS + 4 * e);
            if (pos == 0) ended = true;
            ix.extent_pos[e] = pos;
        }
    }

    // Every field the engine relies on is checked before it is used.
    const uint32_t cw = ix.duplicates && ix.block_size == 2048 ? 2 : 0;
    const uint32_t start = ix.block_size == 2048 ? 8 : 4;
    if (ix.entry_length < cw + 5 || ix.entry_length > ix.block_size - start) return KFE_STRUCTURE;
    const uint32_t room = (ix.block_size - start) / ix.entry_length;
    if (ix.max_entries < 3 || ix.max_entries > room) return KFE_STRUCTURE;
    if (ix.capacity < 2 || ix.next_new > ix.capacity || ix.root == 0) return KFE_STRUCTURE;
    if (int64_t{ix.capacity} * ix.block_size + base > k2GB) return KFE_STRUCTURE;
    if (ix.extended) {
        if (ix.extents > KFE_MAX_EXTENTS) return KFE_STRUCTURE;
        if (ix.extents > 0 && (ix.extent_size == 0 || ix.extent_used > ix.extent_size)) return KFE_STRUCTURE;
        for (uint32_t e = 0; e < KFE_MAX_EXTENTS && ix.extent_pos[e] != 0; ++e) {
            const int64_t end = int64_t{ix.extent_pos[e]} + int64_t{ix.extent_size} * ix.block_size;
            if (ix.extent_pos[e] % 512 != 0 || end > k2GB) return KFE_STRUCTURE;
        }
        for (uint32_t e = 0; e < ix.extents; ++e)
            if (ix.extent_pos[e] == 0) return KFE_STRUCTURE;
        const uint64_t numbers = uint64_t{ix.capacity} + uint64_t{ix.extents} * ix.extent_size;
        if (numbers > (ix.marker24 ? 0xFFFFFFu : 0xFFFFu) + uint64_t{ix.extent_size}) return KFE_STRUCTURE;
    }
    if (kfe_block_position(ix, ix.root) < 0) return KFE_STRUCTURE;

    if (KfeCache* c = ix.cache) {
        if (c->base != base || c->block_size != ix.block_size || c->nodes.size() >= KfeCache::kMaxNodes ||
            std::memcmp(c->header, ix.raw, KFE_HEADER_FIELDS) != 0) {
            c->clear();
            c->base = base;
            c->block_size = ix.block_size;
            std::memcpy(c->header, ix.raw, KFE_HEADER_FIELDS);
        }
        c->decoded = ix;
        c->decoded_valid = true;
    }
    return 0;
}

void kfe_header_image(const KfeIndex& ix, uint8_t* out) {
    std::memset(out, 0, KFE_HEADER_FIELDS);
    std::memcpy(out, ix.raw, 32);
    store_be16(out + KH_NEXT_NEW, static_cast<uint16_t>(ix.next_new));
    store_be16(out + KH_ROOT, static_cast<uint16_t>(ix.root));
    if (ix.marker24) {
        store_be16(out + KH_CAPACITY, static_cast<uint16_t>(ix.capacity));
        out[KH_CAPACITY_HIGH] = static_cast<uint8_t>(ix.capacity >> 16);
        out[KH_NEXT_NEW_HIGH] = static_cast<uint8_t>(ix.next_new >> 16);
        out[KH_ROOT_HIGH] = static_cast<uint8_t>(ix.root >> 16);
    }
    if (ix.extended) {
        std::memcpy(out + KH_MAGIC, KFE_MAGIC, 4);
        store_be32(out + KH_EXTENT_SIZE, ix.extent_size);
        store_be32(out + KH_EXTENT_USED, ix.extent_used);
        store_be32(out + KH_EXTENTS, ix.extents);
        for (uint32_t e = 0; e < KFE_MAX_EXTENTS; ++e) {
            store_be32(out + KH_EXTENT_POS + 4 * e, ix.extent_pos[e]);
            if (ix.extent_pos[e] == 0) break;
        }
        std::memcpy(out + KH_PRESERVED, ix.raw + KH_PRESERVED, 4);
    }
    if (ix.extended || ix.reuse) {
        std::memcpy(out + KH_CHAIN_HEAD_LOW, ix.raw + KH_CHAIN_HEAD_LOW, 8);
        if (ix.chain_head >= static_cast<uint64_t>(k2GB)) {
            store_be32(out + KH_CHAIN_HEAD, 1);
            store_be32(out + KH_CHAIN_HEAD_LOW, static_cast<uint32_t>(ix.chain_head));
            store_be32(out + KH_CHAIN_HEAD_HIGH, static_cast<uint32_t>(ix.chain_head >> 32));
        } else {
            store_be32(out + KH_CHAIN_HEAD, static_cast<uint32_t>(ix.chain_head));
        }
        store_be32(out + KH_CHANGE_COUNTER, ix.change_counter);
    }
}

int kfe_header_store(KfeIndex& ix) {
    if (!ix.dirty) return 0;
    uint8_t image[KFE_HEADER_FIELDS];
    kfe_header_image(ix, image);
    const int r = kfe_pwrite(ix.fd, image, KFE_HEADER_FIELDS, ix.base);
    if (r != 0) return r;
    std::memcpy(ix.raw, image, KFE_HEADER_FIELDS);
    ix.dirty = false;
    // Our own change: the nodes still cached were not touched by it.
    if (KfeCache* c = ix.cache; c && c->base == ix.base) {
        std::memcpy(c->header, image, KFE_HEADER_FIELDS);
        c->decoded_valid = false;   // decoded again from these bytes next time
    }
    return 0;
}

// ---- blocks ------------------------------------------------------------------------------

int64_t kfe_block_position(const KfeIndex& ix, uint32_t block) {
    if (block == 0) return -1;
    int64_t pos;
    if (block < ix.capacity || (!ix.extended && block == ix.capacity)) {
        pos = ix.base + int64_t{block} * ix.block_size;
    } else {
        if (!ix.extended || ix.extent_size == 0) return -1;
        const uint32_t rel = block - ix.capacity;
        const uint32_t e = rel / ix.extent_size;
        const uint32_t off = rel % ix.extent_size;
        if (e >= ix.extents) return -1;
        if (e + 1 == ix.extents && off >= ix.extent_used) return -1;
        pos = int64_t{ix.extent_pos[e]} + int64_t{off} * ix.block_size;
    }
    if (pos + ix.block_size > k2GB) return -1;
    return pos;
}

int kfe_block_read(const KfeIndex& ix, uint32_t block, uint8_t* buf, uint32_t n) {
    if (n == 0 || n > ix.block_size) n = ix.block_size;
    const int64_t pos = kfe_block_position(ix, block);
    if (pos < 0) return -11;
    const ssize_t r = kfe_pread(ix.fd, buf, n, pos, ix.map);
    if (r < 0) return -11;
    return r == static_cast<ssize_t>(n) ? 0 : -10;
}

int kfe_block_write(const KfeIndex& ix, uint32_t block, const uint8_t* buf, uint32_t n) {
    if (n == 0 || n > ix.block_size) n = ix.block_size;
    const int64_t pos = kfe_block_position(ix, block);
    if (pos < 0) return -11;
    if (KfeCache* c = ix.cache) c->nodes.erase(block);
    // A full disk (or the size limit) is told apart from other failures.
    const int r = kfe_pwrite(ix.fd, buf, n, pos);
    return r == 0 ? 0 : (r == KFE_TOO_LARGE ? KFE_TOO_LARGE : -10);
}

int kfe_chain_record(const KfeIndex& ix, const uint8_t* rec, uint64_t* previous, uint32_t* block) {
    if (!ix.marker24) {
        *previous = load_be32(rec);
        *block = load_be16(rec + 4);
    } else if (load_be32(rec) == 0xFFFFFFFEu) {
        *previous = load_be32(rec + 4);
        *block = load_be32(rec + 8);
    } else if (load_be32(rec) == 1) {
        *previous = (uint64_t{load_be32(rec + 8)} << 32) | load_be32(rec + 4);
        *block = load_be32(rec + 12);
    } else {
        return KFE_STRUCTURE;
    }
    return 0;
}

namespace {

// Takes a block from the free chain: the chain record at the head names the
// block and the previous head.
int take_from_chain(KfeIndex& ix, uint32_t* block) {
    uint8_t rec[16] = {};
    if (ix.chain_head >= static_cast<uint64_t>(k2GB)) return KFE_STRUCTURE;
    const int64_t head = static_cast<int64_t>(ix.chain_head);
    if (kfe_pread(ix.fd, rec, sizeof rec, head, ix.map) < (ix.marker24 ? 12 : 6)) return KFE_STRUCTURE;
    uint64_t previous = 0;
    uint32_t b = 0;
    if (kfe_chain_record(ix, rec, &previous, &b) != 0) return KFE_STRUCTURE;
    // The record must name the block it lies in, and never the root.
    if (b == ix.root || kfe_block_position(ix, b) != head) return KFE_STRUCTURE;
    ix.chain_head = previous;
    ++ix.change_counter;
    ix.dirty = true;
    *block = b;
    return 0;
}

// Grows the primary area over new space at the end of the file (headers at 1..511
// with 24-bit numbers).
int grow_primary(KfeIndex& ix) {
    if (ix.extent_size == 0) return KFE_NO_BLOCK;
    int64_t area = 0;
    const int r = kfe_extend_file(ix.fd, int64_t{ix.extent_size} * ix.block_size, &area);
    if (r != 0) return r;
    const int64_t rel = area - ix.base;
    const int64_t first = (rel + ix.block_size - 1) / ix.block_size;
    const int64_t capacity = (area + int64_t{ix.block_size} * ix.extent_size - ix.base) / ix.block_size;
    if (capacity > 0xFEFFFF || first >= capacity) return KFE_NO_BLOCK;
    ix.next_new = static_cast<uint32_t>(first);
    ix.capacity = static_cast<uint32_t>(capacity);
    ix.dirty = true;
    return 0;
}

// Adds an extent (at a recorded position, or appended to the file).
int add_extent(KfeIndex& ix) {
    if (ix.extents >= KFE_MAX_EXTENTS || ix.extent_size == 0) return KFE_NO_BLOCK;
    const uint64_t numbers = uint64_t{ix.capacity} + uint64_t{ix.extents + 1} * ix.extent_size;
    if (numbers > (ix.marker24 ? 0xFF0000u : 0xFFFFu) + uint64_t{ix.extent_size}) return KFE_NO_BLOCK;
    if (ix.extent_pos[ix.extents] == 0) {
        int64_t area = 0;
        const int r = kfe_extend_file(ix.fd, int64_t{ix.extent_size} * ix.block_size, &area);
        if (r != 0) return r;
        if (area + int64_t{ix.extent_size} * ix.block_size > k2GB) return KFE_TOO_LARGE;
        ix.extent_pos[ix.extents] = static_cast<uint32_t>(area);
    }
    ++ix.extents;
    ix.extent_used = 0;
    ix.dirty = true;
    return 0;
}

}  // namespace

int kfe_block_allocate(KfeIndex& ix, uint32_t* block) {
    for (int round = 0; round < 1 << 20; ++round) {
        if (ix.next_new < ix.capacity) {
            const uint32_t b = ix.next_new++;
            ix.dirty = true;
            if (number_unusable(ix, b)) continue;
            *block = b;
            return 0;
        }
        if (ix.chain_in_force && ix.chain_head != 0) return take_from_chain(ix, block);
        if (!ix.extended) return KFE_NO_BLOCK;
        if (load_be16(ix.raw + KH_MARKER) == KFE_MARKER_24BIT && ix.base >= 1 && ix.base <= 511) {
            const int r = grow_primary(ix);
            if (r != 0) return r;
            continue;
        }
        if (ix.extents == 0 || ix.extent_used >= ix.extent_size) {
            const int r = add_extent(ix);
            if (r != 0) return r;
        }
        const uint32_t b = ix.capacity + (ix.extents - 1) * ix.extent_size + ix.extent_used;
        ++ix.extent_used;
        ix.dirty = true;
        if (number_unusable(ix, b)) continue;
        *block = b;
        return 0;
    }
    return KFE_NO_BLOCK;
}

int kfe_block_free(KfeIndex& ix, uint32_t block) {
    const int64_t pos = kfe_block_position(ix, block);
    if (pos < 0) return KFE_STRUCTURE;
    uint8_t buf[2048] = {};
    const uint64_t previous = ix.chain_head;
    if (!ix.marker24) {
        if (previous > 0xFFFFFFFFu) return KFE_STRUCTURE;
        store_be32(buf, static_cast<uint32_t>(previous));
        store_be16(buf + 4, static_cast<uint16_t>(block));
    } else if (previous < static_cast<uint64_t>(k2GB)) {
        store_be32(buf, 0xFFFFFFFEu);
        store_be32(buf + 4, static_cast<uint32_t>(previous));
        store_be32(buf + 8, block);
    } else {
        store_be32(buf, 1);
        store_be32(buf + 4, static_cast<uint32_t>(previous));
        store_be32(buf + 8, static_cast<uint32_t>(previous >> 32));
        store_be32(buf + 12, block);
    }
    if (kfe_block_write(ix, block, buf) != 0) return KFE_STRUCTURE;
    ix.chain_head = static_cast<uint64_t>(pos);
    ++ix.change_counter;
    ix.dirty = true;
    return 0;
}
