// uSHM's stored form: the layout computation of the creator, the checked reading
// of a header, and load/store of the job, lock and file control records, all
// through the byte-order helpers of common/bytes.h.
#include "ushm_layout.h"

#include <cstring>

#include "bytes.h"

namespace {

uint32_t round_up(uint32_t v, uint32_t m) { return (v + m - 1) / m * m; }

}  // namespace

SharedLayout uSHM_compute_layout(const SharedTableSizes& sizes) {
    SharedLayout l;
    l.file_mode = sizes.file_mode;
    l.large_files = sizes.large_files;
    l.options = sizes.options;
    l.jobs = static_cast<uint16_t>(sizes.jobs);
    uint32_t locks = sizes.locks;
    if (sizes.file_mode && locks > kShmMaxFileLocks) locks = kShmMaxFileLocks;
    l.locks = static_cast<uint16_t>(locks);
    l.files = static_cast<uint16_t>(sizes.files);
    const uint32_t memory = round_up(sizes.memory, 4);
    l.data_size = static_cast<uint16_t>(memory);
    const uint32_t base = sizes.file_mode ? static_cast<uint32_t>(kShmFileHeaderOffset) : 0;
    l.job_area = base + static_cast<uint32_t>(kShmHeaderSize);
    l.lock_area = l.job_area + sizes.jobs * static_cast<uint32_t>(kJobSlotSize) + static_cast<uint32_t>(kJobAreaPrefix);
    const uint32_t lock_bytes = locks * static_cast<uint32_t>(sizes.large_files ? kLockSlotSize + kLockHighSize : kLockSlotSize);
    l.aux_area = l.lock_area + lock_bytes + static_cast<uint32_t>(kLockAreaPrefix);
    l.file_area = l.aux_area + static_cast<uint32_t>(kAuxEntries * kAuxEntrySize + kAuxAreaPrefix);
    const uint32_t file_bytes = round_up((sizes.jobs / 8 + 37) * sizes.files, 4);
    l.shlib_area = l.file_area + file_bytes + static_cast<uint32_t>(kFileAreaPrefix);
    l.data_block = l.shlib_area + round_up(sizes.shlib, 4);
    l.sem_area = l.data_block + memory + 4;
    l.total = l.sem_area + static_cast<uint32_t>(kSemAreaSize);
    if (sizes.options & SHM_OPT_NAME_TABLE) {
        l.name_table = l.total;
        l.total += sizes.jobs * static_cast<uint32_t>(kNameTableJobSize);
    }
    return l;
}

void uSHM_store_header(const SharedLayout& l, uint8_t* h) {
    std::memset(h, 0, kShmHeaderSize);
    store_le32(h + HDR_JOB_AREA, l.job_area);
    store_le32(h + HDR_LOCK_AREA, l.lock_area);
    store_le32(h + HDR_AUX_AREA, l.aux_area);
    store_le32(h + HDR_FILE_AREA, l.file_area);
    store_le32(h + HDR_SHLIB_AREA, l.shlib_area);
    store_le32(h + HDR_DATA_BLOCK, l.data_block);
    store_le16(h + HDR_JOBS, l.jobs);
    store_le16(h + HDR_LOCKS, l.locks);
    store_le16(h + HDR_FILES, l.files);
    store_le16(h + HDR_AUX_ENTRIES, static_cast<uint16_t>(kAuxEntries));
    store_le16(h + HDR_DATA_SIZE, l.data_size);
    store_le32(h + HDR_SEM_AREA, l.sem_area);
    store_le32(h + HDR_OPTIONS, l.options);
    store_le32(h + HDR_NAME_TABLE, l.name_table);
}

bool uSHM_parse_header(const uint8_t* h, uint64_t size, bool file_mode, bool large_files, uint32_t partitions,
                       SharedLayout* out, std::string* why) {
    SharedLayout l;
    l.file_mode = file_mode;
    l.large_files = large_files;
    l.partitions = partitions;
    l.job_area = load_le32(h + HDR_JOB_AREA);
    l.lock_area = load_le32(h + HDR_LOCK_AREA);
    l.aux_area = load_le32(h + HDR_AUX_AREA);
    l.file_area = load_le32(h + HDR_FILE_AREA);
    l.shlib_area = load_le32(h + HDR_SHLIB_AREA);
    l.data_block = load_le32(h + HDR_DATA_BLOCK);
    l.jobs = load_le16(h + HDR_JOBS);
    l.locks = load_le16(h + HDR_LOCKS);
    l.files = load_le16(h + HDR_FILES);
    l.data_size = load_le16(h + HDR_DATA_SIZE);
    l.sem_area = load_le32(h + HDR_SEM_AREA);
    l.options = load_le32(h + HDR_OPTIONS);
    l.name_table = load_le32(h + HDR_NAME_TABLE);

    // Every bound in 64 bits: the counts and offsets may be anything.
    const uint64_t header_end = (file_mode ? kShmFileHeaderOffset : 0) + kShmHeaderSize;
    const uint64_t J = l.jobs, L = l.locks, F = l.files, E1 = uint64_t{partitions} + 1;
    auto fail = [&](const char* text) {
        if (why) *why = text;
        return false;
    };
    if (size > 0xFFFFFFFFull) return fail("the tables are larger than 4 GB");
    if (J == 0 || L == 0 || F == 0) return fail("a table of the header has no slots");
    if (l.job_area < header_end) return fail("the job table overlaps the header");
    if (uint64_t{l.job_area} + kJobAreaPrefix + J * kJobSlotSize > l.lock_area)
        return fail("the job table runs into the lock area");
    const uint64_t lock_bytes = kLockAreaPrefix + E1 * L * (kLockSlotSize + (large_files ? kLockHighSize : 0));
    if (uint64_t{l.lock_area} + lock_bytes > l.aux_area) return fail("the lock area runs into the reserved area");
    if (l.aux_area > l.file_area) return fail("the reserved area lies behind the file control area");
    const uint64_t file_bytes = kFileAreaPrefix + F * kFileSlotSize + F * (J / 8 + 1);
    if (uint64_t{l.file_area} + file_bytes > l.shlib_area)
        return fail("the file control area runs into the shared-library area");
    if (l.shlib_area > l.data_block) return fail("the shared-library area lies behind the shared data block");
    if (uint64_t{l.data_block} + 4 + l.data_size > l.sem_area)
        return fail("the shared data block runs into the semaphore area");
    if (uint64_t{l.sem_area} + kSemAreaSize > size) return fail("the semaphore area lies outside the tables");
    uint64_t total = uint64_t{l.sem_area} + kSemAreaSize;
    if (l.options & SHM_OPT_NAME_TABLE) {
        if (l.name_table < header_end || uint64_t{l.name_table} + J * kNameTableJobSize > size)
            return fail("the name table lies outside the tables");
        if (uint64_t{l.name_table} + J * kNameTableJobSize > total) total = uint64_t{l.name_table} + J * kNameTableJobSize;
    }
    l.total = static_cast<uint32_t>(total);
    *out = l;
    return true;
}

void uSHM_load_job_slot(const uint8_t* p, JobSlot* s) {
    s->pid = load_le32s(p + JOB_PID);
    s->status = load_le16(p + JOB_STATUS);
    s->in_use = load_le16(p + JOB_IN_USE);
    s->kind = load_le16(p + JOB_KIND);
    std::memcpy(s->user, p + JOB_USER, sizeof s->user);
    std::memcpy(s->program, p + JOB_PROGRAM, sizeof s->program);
    std::memcpy(s->device, p + JOB_DEVICE, sizeof s->device);
    s->terminal = load_le16s(p + JOB_TERMINAL);
    s->line = load_le16(p + JOB_LINE);
    std::memcpy(s->bbuser, p + JOB_BBUSER, sizeof s->bbuser);
    std::memcpy(s->machine, p + JOB_MACHINE, sizeof s->machine);
    s->line_is_position = load_le16(p + JOB_LINE_IS_POSITION);
    s->line_or_position = load_le16(p + JOB_LINE_OR_POSITION);
    std::memcpy(s->shlib_name, p + JOB_SHLIB_NAME, sizeof s->shlib_name);
    s->start_stamp = load_le32(p + JOB_START_STAMP);
}

void uSHM_store_job_slot(const JobSlot& s, uint8_t* p) {
    std::memset(p, 0, kJobSlotSize);
    store_le32(p + JOB_PID, static_cast<uint32_t>(s.pid));
    store_le16(p + JOB_STATUS, s.status);
    store_le16(p + JOB_IN_USE, s.in_use);
    store_le16(p + JOB_KIND, s.kind);
    std::memcpy(p + JOB_USER, s.user, sizeof s.user);
    std::memcpy(p + JOB_PROGRAM, s.program, sizeof s.program);
    std::memcpy(p + JOB_DEVICE, s.device, sizeof s.device);
    store_le16(p + JOB_TERMINAL, static_cast<uint16_t>(s.terminal));
    store_le16(p + JOB_LINE, s.line);
    std::memcpy(p + JOB_BBUSER, s.bbuser, sizeof s.bbuser);
    std::memcpy(p + JOB_MACHINE, s.machine, sizeof s.machine);
    store_le16(p + JOB_LINE_IS_POSITION, s.line_is_position);
    store_le16(p + JOB_LINE_OR_POSITION, s.line_or_position);
    std::memcpy(p + JOB_SHLIB_NAME, s.shlib_name, sizeof s.shlib_name);
    store_le32(p + JOB_START_STAMP, s.start_stamp);
}

void uSHM_load_lock_slot(const uint8_t* p, const uint8_t* high, LockSlot* s) {
    s->pid = load_le32(p + LOCK_PID);
    s->id = load_le32s(p + LOCK_ID);
    s->start = load_le32(p + LOCK_START);
    s->end = load_le32s(p + LOCK_END);
    s->in_use = load_le16(p + LOCK_IN_USE);
    s->job = load_le16(p + LOCK_JOB);
    std::memcpy(s->name, p + LOCK_NAME, sizeof s->name);
    s->start_high = high ? load_le32s(high) : 0;
    s->end_high = high ? load_le32s(high + 4) : 0;
}

void uSHM_store_lock_slot(const LockSlot& s, uint8_t* p, uint8_t* high) {
    std::memset(p, 0, kLockSlotSize);
    store_le32(p + LOCK_PID, s.pid);
    store_le32(p + LOCK_ID, static_cast<uint32_t>(s.id));
    store_le32(p + LOCK_START, s.start);
    store_le32(p + LOCK_END, static_cast<uint32_t>(s.end));
    store_le16(p + LOCK_IN_USE, s.in_use);
    store_le16(p + LOCK_JOB, s.job);
    std::memcpy(p + LOCK_NAME, s.name, sizeof s.name);
    if (high) {
        store_le32(high, static_cast<uint32_t>(s.start_high));
        store_le32(high + 4, static_cast<uint32_t>(s.end_high));
    }
}

void uSHM_load_file_slot(const uint8_t* p, FileControlSlot* s) {
    s->inode_high = load_le32(p + FCS_INODE_HIGH);
    s->inode_low = load_le32(p + FCS_INODE_LOW);
    s->device = load_le32(p + FCS_DEVICE);
    s->exclusive = load_le16(p + FCS_EXCLUSIVE);
    s->jobs = load_le16(p + FCS_JOBS);
    std::memcpy(s->name, p + FCS_NAME, sizeof s->name);
}

void uSHM_store_file_slot(const FileControlSlot& s, uint8_t* p) {
    store_le32(p + FCS_INODE_HIGH, s.inode_high);
    store_le32(p + FCS_INODE_LOW, s.inode_low);
    store_le32(p + FCS_DEVICE, s.device);
    store_le16(p + FCS_EXCLUSIVE, s.exclusive);
    store_le16(p + FCS_JOBS, s.jobs);
    std::memcpy(p + FCS_NAME, s.name, sizeof s.name);
}

uint32_t uSHM_count_job_bits(const uint8_t* bitmap, uint32_t jobs) {
    uint32_t n = 0;
    for (uint32_t j = 1; j <= jobs; ++j) n += uSHM_job_bit(bitmap, j) ? 1 : 0;
    return n;
}

std::string uSHM_field_text(const char* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n] != '\0') ++n;
    return std::string(field, n);
}

void uSHM_set_field(char* field, size_t width, const std::string& text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), text.size() < width ? text.size() : width);
}
