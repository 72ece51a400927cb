// kfe format: creation of index and direct areas, multi-index files and their
// key set-up, conversion of a plain header to the extended form, the header
// predicates and editors, and the growth of a file at its end under the
// extension lock with the trailer block kept last. Calls the large-file layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "bytes.h"
#include "kfe.h"
#include "lfs.h"
#include "pxbase.h"

namespace {

constexpr int64_t k2GB = int64_t{1} << 31;

// A root leaf as created: all FF but the entry count 1 (the sentinel and the
// last-leaf link).
void fresh_root(uint8_t* block, uint32_t size) {
    std::memset(block, 0xFF, size);
    store_be16(block, 1);
}

int write_code_of(int r) { return r == 0 ? 0 : -r; }

// The one-byte extension lock at position 0, taken waiting; the descriptor's
// position is kept for the caller.
struct ExtensionLock {
    int fd;
    int64_t saved;
    bool held = false;
    explicit ExtensionLock(int f) : fd(f), saved(LFS_lseek(f, 0, SEEK_CUR)) {
        if (LFS_lseek(fd, 0, SEEK_SET) == 0) held = LFS_lockf(fd, px::PX_F_LOCK, 1) == 0;
    }
    ~ExtensionLock() {
        if (held && LFS_lseek(fd, 0, SEEK_SET) == 0) LFS_lockf(fd, px::PX_F_ULOCK, 1);
        if (saved >= 0) LFS_lseek(fd, saved, SEEK_SET);
    }
};

}  // namespace

// ---- predicates and editors -------------------------------------------------------

bool kfe_has_magic(const uint8_t* h) { return std::memcmp(h + KH_MAGIC, KFE_MAGIC, 4) == 0; }
bool kfe_has_extended_marker(const uint8_t* h) { return load_be16(h + KH_MARKER) == KFE_MARKER_24BIT; }
void kfe_set_extended_marker(uint8_t* h) {
    store_be16(h + KH_MARKER, KFE_MARKER_24BIT);
    h[KH_CAPACITY_HIGH] = 0;
    h[KH_NEXT_NEW_HIGH] = 0;
    h[KH_ROOT_HIGH] = 0;
}
void kfe_clear_high_bytes(uint8_t* h) {
    h[KH_NEXT_NEW_HIGH] = 0;
    h[KH_ROOT_HIGH] = 0;
}
void kfe_clear_extents(uint8_t* h) { std::memset(h + KH_EXTENT_USED, 0, 8); }
uint32_t kfe_get_u32_be(const uint8_t* p) { return load_be32(p); }
void kfe_put_u32_be(uint8_t* p, uint32_t v) { store_be32(p, v); }

// ---- growth at the end of the file ----------------------------------------------------

int kfe_extend_file(int fd, int64_t length, int64_t* area) {
    if (length <= 0) return KFE_NO_BLOCK;
    ExtensionLock lock(fd);
    if (!lock.held) return KFE_WRITE_FAILED;
    struct stat st {};
    if (LFS_fstat(fd, &st) != 0) return KFE_BAD_DESCRIPTOR;
    const int64_t end = st.st_size;
    int64_t at = end == 0 ? 512 : (end + 511) / 512 * 512;
    const int64_t size = (length + 511) / 512 * 512;
    uint8_t trailer[KFE_TRAILER_SIZE];
    bool has_trailer = false;
    if (end >= 512 && end % 512 == 0 &&
        kfe_pread(fd, trailer, sizeof trailer, end - 512) == static_cast<ssize_t>(sizeof trailer) &&
        std::memcmp(trailer, KFE_TRAILER_MARK, 4) == 0) {
        has_trailer = true;
        at = end - 512;
    }
    if (at + size + (has_trailer ? 512 : 0) > k2GB) return KFE_TOO_LARGE;
    int r;
    if (has_trailer) {
        r = kfe_pwrite(fd, trailer, sizeof trailer, at + size);
        // The old trailer's place now belongs to the area: its bytes are zeroed.
        if (r == 0) {
            const uint8_t zero[KFE_TRAILER_SIZE] = {};
            r = kfe_pwrite(fd, zero, sizeof zero, at);
        }
    } else {
        const uint8_t zero = 0;
        r = kfe_pwrite(fd, &zero, 1, at + size - 1);
    }
    if (r != 0) return r;
    *area = at;
    return 0;
}

// ---- creation ----------------------------------------------------------------------------

int kfe_create(const KfeCreateArgs& a) {
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(a.kind)));
    const bool index = kind == 'I' || kind == 'J';
    const bool direct = kind == 'D' || kind == 'U';
    // Lengths the format cannot hold are refused before anything is opened.
    if (index && (a.length < 1 || a.length > 252)) return -6;
    if (direct && (a.length < 6 || (!a.header_option && a.length > 2048))) return -6;
    if (a.position < 0) return -6;

    int flags = a.flags;
    if (flags & O_CREAT) flags |= O_NOFOLLOW;   // never create through a planted link
    int fd;
    if (a.opener) {
        int32_t value = a.opener_value;
        fd = a.opener(a.path.c_str(), flags, a.mode, 1, value, &value);
    } else {
        fd = LFS_open(a.path.c_str(), flags, a.mode);
    }
    if (fd < 0) return errno == EACCES || errno == EPERM ? -5 : -6;
    if (!index && !direct) return fd;

    if (index) {
        int64_t wanted = a.count + 100 * int64_t{a.size_units};
        if (wanted < 2) wanted = 2;
        uint32_t block = 512, usable = 508;
        uint16_t flags_word = kind == 'J' ? KFE_FLAG_DUPLICATES : 0;
        int32_t key_length = a.length;
        bool marker = false;
        if (wanted > 65535) {
            block = 2048;
            usable = 2040;
            flags_word |= KFE_FLAG_2048;
            wanted = (wanted + 3) / 4;
            if (kind == 'J') key_length += 2;
            if (wanted > 65535) marker = true;
            if (wanted > 16777215) wanted = 16777214;
        }
        const uint32_t entry = static_cast<uint32_t>(key_length) + 4;
        if (entry > usable / 3) {
            ::close(fd);
            return -6;
        }
        uint8_t buf[2048] = {};
        const uint32_t capacity = static_cast<uint32_t>(wanted);
        store_be16(buf + KH_ENTRY_LENGTH, static_cast<uint16_t>(entry));
        store_be16(buf + KH_MAX_ENTRIES, static_cast<uint16_t>(usable / entry));
        store_be16(buf + KH_CAPACITY, static_cast<uint16_t>(capacity));
        store_be16(buf + KH_NEXT_NEW, 2);
        store_be16(buf + KH_ROOT, 1);
        store_be16(buf + KH_HALF, static_cast<uint16_t>(usable / 2 / entry));
        store_be16(buf + KH_FLAGS, flags_word);
        std::memcpy(buf + KH_TAG, KFE_TAG_INDEX, 4);
        if (marker) {
            store_be16(buf + KH_MARKER, KFE_MARKER_24BIT);
            buf[KH_CAPACITY_HIGH] = static_cast<uint8_t>(capacity >> 16);
        }
        int r = kfe_pwrite(fd, buf, block, a.position);
        if (r == 0) {
            fresh_root(buf, block);
            r = kfe_pwrite(fd, buf, block, a.position + block);
        }
        if (r != 0) {
            ::close(fd);
            return write_code_of(r);
        }
        return fd;
    }

    uint8_t buf[2048] = {};
    store_be16(buf, 0xFFFE);
    store_be32(buf + 2, 0xFFFFFFFFu);
    size_t n = static_cast<size_t>(a.length);
    if (a.header_option) {
        const int64_t provided = int64_t{a.size_units} * 51200 / a.length + a.count;
        store_be32(buf + 14, static_cast<uint32_t>(provided));
        store_be16(buf + 18, static_cast<uint16_t>(a.length));
        std::memcpy(buf + 20, kind == 'D' ? KFE_TAG_DIRECT_D : KFE_TAG_DIRECT_U, 4);
        n = 512;
    }
    const int r = kfe_pwrite(fd, buf, n, a.position);
    if (r != 0) {
        ::close(fd);
        return write_code_of(r);
    }
    return fd;
}

int kfe_init_indexes(int fd, int count, int block_size, uint32_t extent_size, uint8_t* work) {
    if (block_size != 512 && block_size != 2048) return -1;
    const uint32_t bs = static_cast<uint32_t>(block_size);
    for (int n = 0; n < count; ++n) {
        std::memset(work, 0, bs);
        std::memcpy(work + KH_MAGIC, KFE_MAGIC, 4);
        store_be32(work + KH_EXTENT_SIZE, extent_size);
        store_be16(work + KH_CAPACITY, 2);
        store_be16(work + KH_NEXT_NEW, 2);
        store_be16(work + KH_ROOT, 1);
        if (bs == 2048) {
            store_be16(work + KH_FLAGS, KFE_FLAG_2048);
            store_be16(work + KH_MARKER, KFE_MARKER_24BIT);
        }
        const int64_t at = int64_t{n} * 2 * bs;
        if (kfe_pwrite(fd, work, bs, at) != 0) return 5;
        fresh_root(work, bs);
        if (kfe_pwrite(fd, work, bs, at + bs) != 0) return 5;
    }
    return 0;
}

int64_t kfe_index_header_pos(int fd, int index, uint32_t* block_size) {
    uint8_t h[14];
    if (index < 1 || kfe_pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return -1;
    const uint32_t bs = (load_be16(h + KH_FLAGS) & KFE_FLAG_2048) ? 2048 : 512;
    if (block_size) *block_size = bs;
    return int64_t{index - 1} * 2 * bs;
}

int kfe_setup_key(int fd, int index, int key_length, bool duplicates, uint8_t* work) {
    uint32_t bs = 512;
    const int64_t pos = kfe_index_header_pos(fd, index, &bs);
    if (pos < 0) return 1;
    if (kfe_pread(fd, work, KFE_HEADER_FIELDS, pos) != static_cast<ssize_t>(KFE_HEADER_FIELDS)) return -1;
    const uint32_t usable = bs == 2048 ? 2040 : 508;
    const uint32_t c = static_cast<uint32_t>(key_length) + 4 + (duplicates && bs == 2048 ? 2 : 0);
    if (key_length < 1 || c > usable / 3) return 1;
    store_be16(work + KH_ENTRY_LENGTH, static_cast<uint16_t>(c));
    store_be16(work + KH_MAX_ENTRIES, static_cast<uint16_t>(usable / c));
    store_be16(work + KH_HALF, static_cast<uint16_t>(usable / 2 / c));
    store_be16(work + KH_FLAGS, static_cast<uint16_t>((bs == 2048 ? KFE_FLAG_2048 : 0) | (duplicates ? 1 : 0)));
    return kfe_pwrite(fd, work, KFE_HEADER_FIELDS, pos) == 0 ? 0 : 5;
}

int kfe_convert_header(int fd, int64_t header_pos, uint32_t extent_size, int64_t new_size) {
    if (header_pos < 0 || header_pos >= k2GB) return 1;
    if (new_size != -1) {
        struct stat st {};
        if (new_size < 0 || LFS_fstat(fd, &st) != 0 || new_size < st.st_size) return 1;
        const int64_t size = (new_size + 511) / 512 * 512;
        if (size > st.st_size) {
            ExtensionLock lock(fd);
            const uint8_t zero = 0;
            if (!lock.held || kfe_pwrite(fd, &zero, 1, size - 1) != 0) return 2;
        }
    }
    uint8_t h[KFE_HEADER_FIELDS];
    if (kfe_pread(fd, h, sizeof h, header_pos) != static_cast<ssize_t>(sizeof h)) return 3;
    if (kfe_has_magic(h)) return 6;
    uint32_t capacity = load_be16(h + KH_CAPACITY), next_new = load_be16(h + KH_NEXT_NEW);
    if (kfe_has_extended_marker(h) && (load_be16(h + KH_FLAGS) & KFE_FLAG_2048)) {
        capacity |= uint32_t{h[KH_CAPACITY_HIGH]} << 16;
        next_new |= uint32_t{h[KH_NEXT_NEW_HIGH]} << 16;
    }
    if (next_new > capacity) return 4;
    std::memset(h + KH_MAGIC, 0, KFE_HEADER_FIELDS - KH_MAGIC);
    std::memcpy(h + KH_MAGIC, KFE_MAGIC, 4);
    store_be32(h + KH_EXTENT_SIZE, extent_size);
    return kfe_pwrite(fd, h, sizeof h, header_pos) == 0 ? 0 : 5;
}
