// kfe, the keyed file engine: the KeyedFileFormat of index and direct files byte
// for byte, and creation, add, delete, find, next, previous, records, blocks and
// the record lock on them. Calls the large-file layer, the lock table, bytes.h.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// ---- engine status codes --------------------------------------------------------
enum KfeCode : int {
    KFE_OK = 0,
    KFE_STRUCTURE = 2,        // bad header field, unreadable node, bad counter, depth
    KFE_NO_NEXT = 3,          // next beyond the last leaf
    KFE_NO_BLOCK = 4,         // no block left
    KFE_BAD_DESCRIPTOR = 7,
    KFE_WRITE_FAILED = 8,
    KFE_SVX_NOT_FREE = 9,     // chained record not marked free (Sorvex layout)
    KFE_RECORD_FREE = 10,     // record free, chained record not free, chain head out of range
    KFE_TOO_LARGE = 11,       // file too large or short write
    KFE_WRITE_FAILED2 = 12,
    KFE_SVX_ALREADY_FREE = 13,
    KFE_BAD_VALUE = 15,       // value out of range for add
};
// The BASIC error the callers raise for an engine code.
int32_t kfe_error_for_code(int code);

// ---- format constants -----------------------------------------------------------
inline constexpr uint32_t KFE_HEADER_FIELDS = 512;     // bytes of a header that hold fields
inline constexpr uint32_t KFE_TRAILER_SIZE = 512;
inline constexpr uint8_t KFE_TAG_INDEX[4] = {0xAB, 0xCD, 0xEF, 0x01};
inline constexpr uint8_t KFE_TAG_DIRECT_U[4] = {0xAB, 0xCD, 0xEF, 0x02};
inline constexpr uint8_t KFE_TAG_DIRECT_D[4] = {0xAB, 0xCD, 0xEF, 0x03};
inline constexpr uint8_t KFE_MAGIC[4] = {0x93, 0x24, 0xC0, 0xB9};
inline constexpr uint8_t KFE_TRAILER_MARK[4] = {0xA5, 0xE1, 0x84, 0x90};
inline constexpr uint16_t KFE_MARKER_24BIT = 12345;
inline constexpr uint16_t KFE_FLAG_DUPLICATES = 1;
inline constexpr uint16_t KFE_FLAG_2048 = 2;
inline constexpr uint32_t KFE_MAX_EXTENTS = 64;
inline constexpr int KFE_PATH_LEVELS = 25;

// Header byte offsets.
enum KfeHeaderOffset : uint32_t {
    KH_ENTRY_LENGTH = 0, KH_MAX_ENTRIES = 2, KH_CAPACITY = 4, KH_NEXT_NEW = 6, KH_ROOT = 8, KH_HALF = 10,
    KH_FLAGS = 12, KH_MARKER = 14, KH_CAPACITY_HIGH = 16, KH_NEXT_NEW_HIGH = 17, KH_ROOT_HIGH = 18,
    KH_TAG = 20, KH_CARRIED = 24, KH_MAGIC = 128, KH_CHAIN_HEAD = 132, KH_EXTENT_SIZE = 136,
    KH_EXTENT_USED = 140, KH_EXTENTS = 144, KH_EXTENT_POS = 148, KH_CHANGE_COUNTER = 404,
    KH_PRESERVED = 408, KH_CHAIN_HEAD_LOW = 412, KH_CHAIN_HEAD_HIGH = 416,
};

// Cursor string: at least 544 bytes; 2592 with room for a 2048-byte node.
inline constexpr size_t KFE_CURSOR_MIN = 544;
inline constexpr size_t KFE_CURSOR_WITH_NODE = 2592;
inline constexpr size_t KFE_CURSOR_NODE = 544;          // where the node buffer starts
inline constexpr size_t KFE_CURSOR_LEAF = 32;           // leaf copy or current entry
inline constexpr uint16_t KFE_CURSOR_DONE = 9999;

// ---- the index context (set up from the header for every operation) ---------------
struct KfeCache;

// A read-only view of one open file for the engine's reads (kfe_map.cpp): the
// kernel's page cache, coherent with every process's writes. Writes stay pwrite,
// which a killed process never leaves half done. Owned with the descriptor by
// one object (never shared by descriptor number).
struct KfeMap {
    int fd = -1;
    uint8_t* view = nullptr;
    size_t length = 0;   // bytes mapped
    size_t size = 0;     // bytes of the file when last looked at
    bool broken = false;
    bool pinned = false; // pointers into the view are in use (it is not moved)
    KfeMap() = default;
    KfeMap(const KfeMap&) = delete;
    KfeMap& operator=(const KfeMap&) = delete;
    ~KfeMap();
    void attach(int fd);
    void unmap();
    // Copies n bytes at pos: false when they cannot be read that way (the
    // caller then reads with pread).
    bool read(void* out, size_t n, int64_t pos);
    // The n bytes at pos where they lie, for use inside a KfeMapGuard of this
    // map only; null when they cannot be looked at that way.
    const uint8_t* peek(size_t n, int64_t pos);

private:
    bool cover(uint64_t end);
};

// Looks after the bytes of a map read in place during one operation: a page
// that another process cut off reads as zeros and the operation fails.
class KfeMapGuard {
public:
    explicit KfeMapGuard(KfeMap* map);
    ~KfeMapGuard();
    KfeMapGuard(const KfeMapGuard&) = delete;
    KfeMapGuard& operator=(const KfeMapGuard&) = delete;
    bool faulted() const;

private:
    KfeMap* map_;
};

struct KfeIndex {
    int fd = -1;
    int64_t base = 0;
    uint8_t raw[KFE_HEADER_FIELDS] = {};   // the header as read
    uint32_t block_size = 512;
    uint32_t entry_length = 0;
    uint32_t max_entries = 0;
    uint32_t capacity = 0;
    uint32_t next_new = 0;
    uint32_t root = 0;
    uint16_t flags = 0;
    bool duplicates = false;
    bool marker24 = false;
    bool extended = false;
    bool chain_in_force = false;   // extended form, or BBREUSE=Y
    uint64_t chain_head = 0;
    uint32_t change_counter = 0;
    uint32_t extent_size = 0;
    uint32_t extent_used = 0;
    uint32_t extents = 0;
    uint32_t extent_pos[KFE_MAX_EXTENTS] = {};
    bool dirty = false;
    bool reuse = false;             // BBREUSE=Y
    KfeCache* cache = nullptr;
    KfeMap* map = nullptr;
    // Highest block number the index can hold now (bounds every walk).
    uint32_t block_limit() const;
};

// Internal nodes read through the engine, kept across operations by the owner of
// the cache. They are trusted only while the header bytes are what they were when
// the nodes were read: every change of an internal node (a split, a freed leaf, a
// new root) also takes or frees a block, which changes the header for good. The
// header as last decoded is kept too: while the file's header bytes are the same,
// the next operation takes it without decoding and checking the fields again.
struct KfeCache {
    static constexpr size_t kMaxNodes = 8192;
    int64_t base = -1;
    uint32_t block_size = 0;
    uint8_t header[KFE_HEADER_FIELDS] = {};
    // Block number -> the node's bytes (they stay where they are while cached).
    std::unordered_map<uint32_t, std::unique_ptr<uint8_t[]>> nodes;
    uint64_t hits = 0, misses = 0;
    bool decoded_valid = false;   // `decoded` is the header bytes above, checked
    KfeIndex decoded;
    void clear() {
        base = -1;
        nodes.clear();
        decoded_valid = false;
    }
};

// ---- options of an index operation --------------------------------------------------
struct KfeOptions {
    bool last_key = false;       // BBLASTKEY
    bool high_key = false;       // BBHIGHKEY
    bool sorvex = false;         // Sorvex dialect
    bool b32 = false;            // B32 dialect
    bool reuse = false;          // BBREUSE
    bool depth_guard = true;     // BBPATCH bit 3 clear
    bool large_files = false;    // BBLARGEFILES
};
// The options as the start-up settings have them.
KfeOptions kfe_options_from_settings();

// ---- blocks and the header -------------------------------------------------------
// Reads the header at base into the index (the plain and extended rules); 0, or
// KFE_STRUCTURE when it cannot be read or a field is out of range.
int kfe_header_load(KfeIndex& ix, int fd, int64_t base, bool reuse);
// Writes the header back when dirty: 0, or a write code.
int kfe_header_store(KfeIndex& ix);
// Builds the header block image of the write-back rule into out[512].
void kfe_header_image(const KfeIndex& ix, uint8_t* out);
// Byte position of a block; -1 when the number is not valid.
int64_t kfe_block_position(const KfeIndex& ix, uint32_t block);
// One block (or its first n bytes): 0, -10 short transfer, -11 bad number or positioning.
int kfe_block_read(const KfeIndex& ix, uint32_t block, uint8_t* buf, uint32_t n = 0);
int kfe_block_write(const KfeIndex& ix, uint32_t block, const uint8_t* buf, uint32_t n = 0);
// Takes a block number (*block); 0, KFE_NO_BLOCK, KFE_STRUCTURE or KFE_TOO_LARGE.
int kfe_block_allocate(KfeIndex& ix, uint32_t* block);
// Gives a block back to the free chain: 0 or a code.
int kfe_block_free(KfeIndex& ix, uint32_t block);
// Decodes the chain record at the start of a freed block (the form follows the
// header's 24-bit marker): the previous head and the block's number; 0, or
// KFE_STRUCTURE for a record of no known form.
int kfe_chain_record(const KfeIndex& ix, const uint8_t* rec, uint64_t* previous, uint32_t* block);

// ---- file I/O (EINTR retried; positions checked against the 2 GB rule) ---------------
// Bytes read (short at the end of the file), or -1; through the map when given.
ssize_t kfe_pread(int fd, void* buf, size_t n, int64_t pos, KfeMap* map = nullptr);
// 0, or the write code: 7 bad descriptor, 8 failed, 11 too large or short.
int kfe_pwrite(int fd, const void* buf, size_t n, int64_t pos);

// ---- node fields ------------------------------------------------------------------
struct KfeNodeView {
    uint8_t* p;
    uint32_t block_size;
    uint32_t entry_length;
    bool marker24;
    uint32_t start() const { return block_size == 2048 ? 8 : 4; }
    uint32_t count() const;
    void set_count(uint32_t n);
    uint32_t link() const;                  // 0 internal; KFE_LINK_LAST in the last leaf
    void set_link(uint32_t block);
    uint32_t previous() const;              // 2048-byte leaves; KFE_LINK_LAST when none
    void set_previous(uint32_t block);
    bool leaf() const { return link() != 0; }
    uint8_t* entry(uint32_t i) const { return p + start() + (i - 1) * entry_length; }   // from 1
    uint32_t pointer(uint32_t i) const;
    uint32_t physical_room() const { return (block_size - start()) / entry_length; }
};
inline constexpr uint32_t KFE_LINK_LAST = 0xFFFFFFFFu;

// ---- creation and conversion ---------------------------------------------------------
using KfeOpener = int (*)(const char* path, int flags, int mode, int one, int32_t value, int32_t* value_out);
struct KfeCreateArgs {
    std::string path;
    int flags = 0;               // Linux open flags
    int mode = 0666;
    int64_t position = 0;        // where the index header or direct area goes
    char kind = 'I';             // I, J (index), D, U (direct); others: opened only
    int32_t length = 0;          // key or record length
    int64_t count = 0;           // blocks or records
    int32_t opener_value = 0;
    int32_t size_units = 0;      // 100 blocks (index) or 51200 bytes (direct)
    KfeOpener opener = nullptr;
    bool header_option = false;  // direct kinds: a 512-byte header block
};
// The open descriptor; -5 access denied, -6 other open failure, or the negated
// write code when the initial blocks could not be written.
int kfe_create(const KfeCreateArgs& args);
int kfe_init_indexes(int fd, int count, int block_size, uint32_t extent_size, uint8_t* work);
int kfe_setup_key(int fd, int index, int key_length, bool duplicates, uint8_t* work);
int kfe_convert_header(int fd, int64_t header_pos, uint32_t extent_size, int64_t new_size);
// (index - 1) x 2 x block size, and the block size; -1 when bytes 0-13 cannot be read.
int64_t kfe_index_header_pos(int fd, int index, uint32_t* block_size);
bool kfe_has_magic(const uint8_t* header);
bool kfe_has_extended_marker(const uint8_t* header);
void kfe_set_extended_marker(uint8_t* header);
void kfe_clear_high_bytes(uint8_t* header);
void kfe_clear_extents(uint8_t* header);
uint32_t kfe_get_u32_be(const uint8_t* p);
void kfe_put_u32_be(uint8_t* p, uint32_t v);
// Appends an area of `length` bytes at the end of the file under the extension
// lock, keeping a trailer block last; *area gets its position. 0 or a code.
int kfe_extend_file(int fd, int64_t length, int64_t* area);

// ---- index operations -----------------------------------------------------------------
enum KfeOperation : int { KFE_ADD = 1, KFE_DELETE = 2, KFE_FIND = 3, KFE_NEXT = 4, KFE_PREVIOUS = 5 };
struct KfeAccess {
    int op = KFE_FIND;
    int fd = -1;
    int64_t base = 0;
    uint8_t* key = nullptr;          // key buffer, in and out
    size_t key_given = 0;            // actual key length given
    size_t key_size = 0;             // key buffer size
    uint8_t* cursor = nullptr;       // cursor string
    size_t cursor_size = 0;
    uint8_t* node = nullptr;         // node buffer (2048 bytes), or in the cursor
    bool node_in_cursor = false;
    uint64_t value = 0;              // the pointer to store; high word 0
    KfeOptions options;
    KfeCache* cache = nullptr;       // may be null
    KfeMap* map = nullptr;           // may be null: reads with pread
    int status = 0;                  // out: 0 or an engine code
};
// add: the value stored (0: the key exists); delete: the removed pointer (0 none);
// find: the pointer, the negated pointer of the next greater key, or 0 past the
// last key; next, previous: the pointer moved to, 0 at either end.
int64_t kfe_keyed_access(KfeAccess& a);
// Next or previous from this cursor stays in the leaf it holds (512-byte
// blocks; 2048-byte ones when the node buffer in the cursor holds the leaf), so
// that the step needs neither the file nor a lock.
bool kfe_cursor_step_in_leaf(int op, const uint8_t* cursor, size_t cursor_size, bool node_in_cursor);

// ---- direct areas -----------------------------------------------------------------------
enum KfeLayout : int { KFE_LAYOUT_SORVEX = 1, KFE_LAYOUT_FROM_ZERO = 2 };
int64_t kfe_record_position(int64_t base, int32_t record_length, int64_t record, int layout);
// The new record number, or -1 when none is left; *status gets a code (0, 9, 10, ...).
int64_t kfe_record_allocate(int fd, int32_t record_length, bool sorvex_data, int64_t base, int64_t highest_allowed,
                            int layout, bool clear, bool sorvex, int* status, KfeMap* map = nullptr);
int kfe_record_release(int fd, int32_t record_length, bool sorvex_data, int64_t base, int64_t record, bool check,
                       bool b32, bool sorvex, int layout);
ssize_t kfe_record_read(int fd, int64_t base, int32_t record_length, int64_t record, uint8_t* buf, size_t size,
                        int layout, bool* short_read, KfeMap* map = nullptr);
int kfe_record_write(int fd, int64_t base, int32_t record_length, int64_t record, const uint8_t* data, size_t length,
                     int layout);

// ---- the engine's record lock -----------------------------------------------------------
// Takes the named lock over start .. start + length - 1 for an index or record
// operation, waiting until the lock table grants it: 0, or 1 when the job already
// holds the engine's lock. Other processes' releases wake the wait early.
int kfe_lock_take(int type, const char* name, size_t name_length, int64_t start, int32_t length);
void kfe_lock_release(int type);
