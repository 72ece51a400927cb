// uSHM, the stored form of the shared runtime tables: keys, the control segment,
// the 160-byte header, the layout of the areas, and the job, lock and file control
// records. Offers the layout computation, the checked reading of a header against
// the bytes that hold it, and load/store of each record. Calls common/bytes.h only;
// the session server's table creator uses it as the runtime does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// ---- keys and sizes ----------------------------------------------------------
constexpr int kShmControlKey = 7010;        // 7020 with large files
constexpr int kShmTableKey = 7011;          // 7021
constexpr int kShmSemaphoreKey = 7012;      // 7022
constexpr int kShmLargeFileKeyStep = 10;
constexpr int kInterJobQueueKey = 9998;

constexpr size_t kShmControlSize = 2100;
constexpr size_t kShmHeaderSize = 160;
constexpr size_t kShmFileHeaderOffset = kShmControlSize;   // the header in the shared file
constexpr size_t kJobAreaPrefix = 8;
constexpr size_t kJobSlotSize = 100;
constexpr size_t kLockAreaPrefix = 4;
constexpr size_t kLockSlotSize = 32;
constexpr size_t kLockHighSize = 8;          // {start high, end high} with large files
constexpr size_t kAuxAreaPrefix = 4;
constexpr size_t kAuxEntries = 50;
constexpr size_t kAuxEntrySize = 8;
constexpr size_t kFileAreaPrefix = 4;
constexpr size_t kFileSlotSize = 36;
constexpr size_t kSemAreaSize = 144;
constexpr size_t kTasEntrySize = 24;
constexpr size_t kNameTableJobSize = 340;    // 20 names of 17 bytes
constexpr size_t kNameTableNames = 20;
constexpr size_t kNameTableNameSize = 17;
constexpr uint32_t kShmMaxFileLocks = 224;   // lock slots in the shared file

// The six semaphores, one per area (5 + n guards lock partition n).
enum SharedSemaphore : int {
    SEM_LOCKS = 0,
    SEM_JOBS = 1,
    SEM_KEY = 2,
    SEM_FILES = 3,
    SEM_COUNTER = 4,
    SEM_QUEUE = 5,
};
constexpr int kShmSemaphores = 6;
constexpr uint32_t kTasMarker = 77777777;   // a valid test-and-set entry
// One-byte guard locks of the shared file.
constexpr int64_t kFileGuardLocks = 300002;
constexpr int64_t kFileGuardJobs = 300004;
constexpr int64_t kFileGuardFiles = 300006;

// ---- control segment (big-endian words) ---------------------------------------
constexpr size_t CTL_SHLIB_SET = 2000;       // 1 when the shared-library area is set up
constexpr size_t CTL_TABLE_SIZE = 2004;      // size of the table segment
constexpr size_t CTL_OBITUARY_PID = 2008;
constexpr size_t CTL_PARTITION_MAGIC = 2012;
constexpr size_t CTL_PARTITIONS = 2016;
constexpr size_t CTL_PARTITION_MODE = 2020;
constexpr uint32_t kPartitionMagic = 123456789;

// ---- header (little-endian) ----------------------------------------------------
constexpr size_t HDR_JOB_AREA = 0;
constexpr size_t HDR_LOCK_AREA = 4;
constexpr size_t HDR_AUX_AREA = 8;
constexpr size_t HDR_FILE_AREA = 12;
constexpr size_t HDR_SHLIB_AREA = 16;
constexpr size_t HDR_DATA_BLOCK = 20;
constexpr size_t HDR_JOBS = 24;
constexpr size_t HDR_LOCKS = 26;
constexpr size_t HDR_FILES = 28;
constexpr size_t HDR_AUX_ENTRIES = 30;
constexpr size_t HDR_DATA_SIZE = 32;
constexpr size_t HDR_SEM_AREA = 116;
constexpr size_t HDR_SEQUENCE = 128;
constexpr size_t HDR_OPTIONS = 132;
constexpr size_t HDR_NAME_TABLE = 136;

// Option bits of the header.
constexpr uint32_t SHM_OPT_SHLIB_TRACE = 0x4;
constexpr uint32_t SHM_OPT_NAME_TABLE = 0x8;
constexpr uint32_t SHM_OPT_FILE_INDEX = 0x10;

// The sizes a creator lays the tables out from.
struct SharedTableSizes {
    uint32_t jobs = 0;        // J
    uint32_t locks = 50;      // L
    uint32_t files = 100;     // F
    uint32_t shlib = 0;       // S, a multiple of 512
    uint32_t memory = 512;    // M
    uint32_t options = 0;
    bool file_mode = false;
    bool large_files = false;
};

// Where the areas are: offsets as the header holds them (from the segment's
// first byte, or from the start of the shared file), the counts, and the total.
struct SharedLayout {
    uint32_t job_area = 0;
    uint32_t lock_area = 0;
    uint32_t aux_area = 0;
    uint32_t file_area = 0;
    uint32_t shlib_area = 0;
    uint32_t data_block = 0;
    uint32_t sem_area = 0;
    uint32_t name_table = 0;
    uint32_t total = 0;        // bytes the tables need
    uint16_t jobs = 0;
    uint16_t locks = 0;
    uint16_t files = 0;
    uint16_t data_size = 0;
    uint32_t options = 0;
    uint32_t partitions = 0;   // E, extra lock tables
    bool file_mode = false;
    bool large_files = false;

    // Bytes of one file control slot's job bitmap.
    uint32_t bitmap_size() const { return jobs / 8u + 1u; }
    uint32_t lock_tables() const { return partitions + 1u; }
    uint32_t lock_slot(uint32_t table, uint32_t i) const {
        return lock_area + static_cast<uint32_t>(kLockAreaPrefix + (table * locks + i) * kLockSlotSize);
    }
    uint32_t lock_high(uint32_t table, uint32_t i) const {
        return lock_area + static_cast<uint32_t>(kLockAreaPrefix + lock_tables() * locks * kLockSlotSize +
                                                 (table * locks + i) * kLockHighSize);
    }
    uint32_t lock_area_bytes() const {
        return static_cast<uint32_t>(kLockAreaPrefix +
                                     lock_tables() * locks * (kLockSlotSize + (large_files ? kLockHighSize : 0)));
    }
    uint32_t job_slot(uint32_t n) const {   // n from 1
        return job_area + static_cast<uint32_t>(kJobAreaPrefix + (n - 1) * kJobSlotSize);
    }
    uint32_t file_slot(uint32_t i) const {
        return file_area + static_cast<uint32_t>(kFileAreaPrefix + i * kFileSlotSize);
    }
    uint32_t file_bitmap(uint32_t i) const {
        return file_area + static_cast<uint32_t>(kFileAreaPrefix + files * kFileSlotSize) + i * bitmap_size();
    }
    uint32_t file_area_bytes() const {
        uint32_t b = files * static_cast<uint32_t>(kFileSlotSize) + files * bitmap_size();
        return static_cast<uint32_t>(kFileAreaPrefix) + ((b + 3u) & ~3u);
    }
};

// The layout of the sizes (offsets, header counts, total), as the creator
// computes it: job area at 160 (2260 in the shared file), then lock, auxiliary,
// file control, shared-library area, shared data block, semaphore area and the
// name table. Sizes must already be within the header's 16-bit fields.
SharedLayout uSHM_compute_layout(const SharedTableSizes& sizes);
// Writes the 160-byte header of a layout (every other byte zero).
void uSHM_store_header(const SharedLayout& layout, uint8_t* header);

// Reads a header and checks every offset and count against `size`, the bytes
// that hold the tables (the table segment, or the whole shared file): each area
// lies behind the header, in order, inside the size and large enough for its
// counts. False with the reason in *why when anything is off; nothing read from
// the header is used then.
bool uSHM_parse_header(const uint8_t* header, uint64_t size, bool file_mode, bool large_files,
                       uint32_t partitions, SharedLayout* out, std::string* why);

// ---- records -------------------------------------------------------------------
// JobSlot (100 bytes, little-endian).
constexpr size_t JOB_PID = 0;
constexpr size_t JOB_STATUS = 4;
constexpr size_t JOB_IN_USE = 8;
constexpr size_t JOB_KIND = 10;
constexpr size_t JOB_USER = 12;
constexpr size_t JOB_PROGRAM = 28;
constexpr size_t JOB_DEVICE = 44;
constexpr size_t JOB_TERMINAL = 54;
constexpr size_t JOB_LINE = 56;
constexpr size_t JOB_BBUSER = 58;
constexpr size_t JOB_MACHINE = 68;
constexpr size_t JOB_LINE_IS_POSITION = 78;
constexpr size_t JOB_LINE_OR_POSITION = 80;
constexpr size_t JOB_SHLIB_NAME = 82;
// The last 4 bytes (reserved in the first layout, zero) carry the job's start
// stamp: the low word of its process's start time, so that a later process with
// the same id is not taken for the job (0: not known).
constexpr size_t JOB_START_STAMP = 96;
static_assert(JOB_START_STAMP + 4 == kJobSlotSize);

// Job kinds and status bits.
constexpr uint16_t JOBKIND_FG = 0x1;
constexpr uint16_t JOBKIND_RPQ = 0x2;
constexpr uint16_t JOBKIND_BG = 0x4;
constexpr uint16_t JOBKIND_FOC = 0x8;
constexpr uint16_t JOBKIND_WBX = 0x10;
constexpr uint16_t JOBKIND_GUI = 0x20;
constexpr uint16_t JOBKIND_PLX = 0x40;
constexpr uint16_t JOBKIND_LIVE_LINE = 0x80;
constexpr uint16_t JOBKIND_SERVICE = 0x100;
constexpr uint16_t JOBSTAT_KEYBOARD = 0x1;
constexpr uint16_t JOBSTAT_LOCK = 0x2;

struct JobSlot {
    int32_t pid = 0;
    uint16_t status = 0;
    uint16_t in_use = 0;
    uint16_t kind = 0;
    char user[16] = {};
    char program[16] = {};
    uint8_t device[10] = {};
    int16_t terminal = 0;
    uint16_t line = 0;
    char bbuser[10] = {};
    char machine[10] = {};
    uint16_t line_is_position = 0;
    uint16_t line_or_position = 0;
    uint8_t shlib_name[14] = {};
    uint32_t start_stamp = 0;
};
void uSHM_load_job_slot(const uint8_t* p, JobSlot* s);
void uSHM_store_job_slot(const JobSlot& s, uint8_t* p);

// LockSlot (32 bytes, little-endian) and its pair of high words.
constexpr size_t LOCK_PID = 0;
constexpr size_t LOCK_ID = 4;
constexpr size_t LOCK_START = 8;
constexpr size_t LOCK_END = 12;
constexpr size_t LOCK_IN_USE = 16;
constexpr size_t LOCK_JOB = 18;
constexpr size_t LOCK_NAME = 20;
constexpr size_t kLockNameSize = 10;
static_assert(LOCK_NAME + kLockNameSize + 2 == kLockSlotSize);

struct LockSlot {
    uint32_t pid = 0;
    int32_t id = 0;
    uint32_t start = 0;
    int32_t end = 0;
    uint16_t in_use = 0;
    uint16_t job = 0;
    char name[kLockNameSize] = {};
    int32_t start_high = 0;    // with large files
    int32_t end_high = 0;
};
void uSHM_load_lock_slot(const uint8_t* p, const uint8_t* high, LockSlot* s);
void uSHM_store_lock_slot(const LockSlot& s, uint8_t* p, uint8_t* high);

// FileControlSlot (36 bytes, little-endian).
constexpr size_t FCS_INODE_HIGH = 0;
constexpr size_t FCS_INODE_LOW = 4;
constexpr size_t FCS_DEVICE = 8;
constexpr size_t FCS_EXCLUSIVE = 12;
constexpr size_t FCS_JOBS = 14;
constexpr size_t FCS_NAME = 16;
constexpr size_t kFileNameSize = 20;
static_assert(FCS_NAME + kFileNameSize == kFileSlotSize);

struct FileControlSlot {
    uint32_t inode_high = 0;
    uint32_t inode_low = 0;
    uint32_t device = 0;
    uint16_t exclusive = 0;
    uint16_t jobs = 0;
    char name[kFileNameSize] = {};
};
void uSHM_load_file_slot(const uint8_t* p, FileControlSlot* s);
void uSHM_store_file_slot(const FileControlSlot& s, uint8_t* p);

// Job n (from 1) in a file control slot's bitmap: bit (n-1) mod 8 of byte (n-1)/8.
inline bool uSHM_job_bit(const uint8_t* bitmap, uint32_t job) {
    return job >= 1 && (bitmap[(job - 1) / 8] >> ((job - 1) % 8) & 1) != 0;
}
inline void uSHM_set_job_bit(uint8_t* bitmap, uint32_t job, bool on) {
    if (job < 1) return;
    const uint8_t bit = static_cast<uint8_t>(1u << ((job - 1) % 8));
    if (on) bitmap[(job - 1) / 8] = static_cast<uint8_t>(bitmap[(job - 1) / 8] | bit);
    else bitmap[(job - 1) / 8] = static_cast<uint8_t>(bitmap[(job - 1) / 8] & ~bit);
}
// Number of job bits set among jobs 1..J.
uint32_t uSHM_count_job_bits(const uint8_t* bitmap, uint32_t jobs);

// A text field of a record: at most `width` bytes up to the first NUL.
std::string uSHM_field_text(const char* field, size_t width);
// Copies text into a NUL-filled field of `width` bytes (cut at `width`).
void uSHM_set_field(char* field, size_t width, const std::string& text);
