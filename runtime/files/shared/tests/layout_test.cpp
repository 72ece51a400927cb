// The stored form of the shared tables: the creator's layout arithmetic, the
// checked reading of a header (garbage is refused, never used), and the records
// and job bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bytes.h"
#include "ushm_layout.h"

namespace {

SharedTableSizes sizes(uint32_t jobs, uint32_t locks, uint32_t files, bool file_mode = false, bool large = false) {
    SharedTableSizes s;
    s.jobs = jobs;
    s.locks = locks;
    s.files = files;
    s.file_mode = file_mode;
    s.large_files = large;
    return s;
}

}  // namespace

TEST(SharedLayout, OffsetsOfTheCreator) {
    struct Case {
        SharedTableSizes in;
        uint32_t jobs, locks, aux, files, shlib, data, sem, total;
        const char* why;
    } cases[] = {
        {sizes(20, 100, 100), 160, 2168, 5372, 5776, 9680, 9680, 10196, 10340, "the worked example"},
        {sizes(20, 100, 100, true), 2260, 4268, 7472, 7876, 11780, 11780, 12296, 12440, "the shared file: 2100 later"},
        {sizes(10, 50, 100, true), 2260, 3268, 4872, 5276, 9080, 9080, 9596, 9740, "a file of 12340 bytes"},
        {sizes(10, 500, 100, true), 2260, 3268, 10440, 10844, 14648, 14648, 15164, 15308, "224 locks at most in a file"},
        {sizes(20, 100, 100, false, true), 160, 2168, 6172, 6576, 10480, 10480, 10996, 11140, "8 more bytes per lock"},
    };
    for (const Case& c : cases) {
        const SharedLayout l = uSHM_compute_layout(c.in);
        EXPECT_EQ(l.job_area, c.jobs) << c.why;
        EXPECT_EQ(l.lock_area, c.locks) << c.why;
        EXPECT_EQ(l.aux_area, c.aux) << c.why;
        EXPECT_EQ(l.file_area, c.files) << c.why;
        EXPECT_EQ(l.shlib_area, c.shlib) << c.why;
        EXPECT_EQ(l.data_block, c.data) << c.why;
        EXPECT_EQ(l.sem_area, c.sem) << c.why;
        EXPECT_EQ(l.total, c.total) << c.why;
    }
    SharedTableSizes named = sizes(20, 100, 100);
    named.options = SHM_OPT_NAME_TABLE;
    EXPECT_EQ(uSHM_compute_layout(named).name_table, 10340u);
    EXPECT_EQ(uSHM_compute_layout(named).total, 10340u + 20 * 340) << "the name table grows the segment";
    SharedTableSizes shlib = sizes(20, 100, 100);
    shlib.shlib = 1024;
    EXPECT_EQ(uSHM_compute_layout(shlib).data_block, 9680u + 1024) << "the shared-library area";
}

TEST(SharedLayout, HeaderRoundTripsAndGarbageIsRefused) {
    const SharedLayout made = uSHM_compute_layout(sizes(20, 100, 100));
    uint8_t good[kShmHeaderSize];
    uSHM_store_header(made, good);
    SharedLayout got;
    std::string why;
    ASSERT_TRUE(uSHM_parse_header(good, made.total, false, false, 0, &got, &why)) << why;
    EXPECT_EQ(got.jobs, 20);
    EXPECT_EQ(got.locks, 100);
    EXPECT_EQ(got.files, 100);
    EXPECT_EQ(got.data_size, 512);
    EXPECT_EQ(load_le32(good + HDR_LOCK_AREA), 2168u) << "little-endian header";

    struct Garbage {
        std::function<void(uint8_t*)> plant;
        uint64_t size;
        uint32_t partitions;
        const char* why;
    } cases[] = {
        {[](uint8_t* h) { std::memset(h, 0, kShmHeaderSize); }, made.total, 0, "all zero: no slots"},
        {[](uint8_t*) {}, made.total - 1, 0, "the segment is one byte too short"},
        {[](uint8_t* h) { store_le16(h + HDR_JOBS, 0xFFFF); }, made.total, 0, "65535 job slots in a small segment"},
        {[](uint8_t* h) { store_le16(h + HDR_LOCKS, 0xFFFF); }, made.total, 0, "65535 lock slots"},
        {[](uint8_t* h) { store_le16(h + HDR_FILES, 0xFFFF); }, made.total, 0, "65535 file slots"},
        {[](uint8_t* h) { store_le16(h + HDR_DATA_SIZE, 0xFFFF); }, made.total, 0, "a huge shared data block"},
        {[](uint8_t* h) { store_le32(h + HDR_JOB_AREA, 100); }, made.total, 0, "the job table inside the header"},
        {[](uint8_t* h) { store_le32(h + HDR_LOCK_AREA, 0xFFFFFF00u); }, made.total, 0, "an offset far outside"},
        {[](uint8_t* h) { store_le32(h + HDR_SEM_AREA, 0xFFFFFFF0u); }, made.total, 0, "offset + size wraps in 32 bits"},
        {[](uint8_t* h) { store_le32(h + HDR_FILE_AREA, 5000); }, made.total, 0, "areas out of order"},
        {[](uint8_t*) {}, made.total, 0xFFFFFFFFu, "4294967295 lock partitions"},
        {[](uint8_t* h) { store_le32(h + HDR_OPTIONS, SHM_OPT_NAME_TABLE); }, made.total, 0, "a name table that is not there"},
        {[](uint8_t*) {}, uint64_t{1} << 33, 0, "tables larger than 4 GB"},
    };
    for (const Garbage& c : cases) {
        uint8_t h[kShmHeaderSize];
        std::memcpy(h, good, sizeof h);
        c.plant(h);
        SharedLayout untouched;
        untouched.jobs = 7;
        why.clear();
        EXPECT_FALSE(uSHM_parse_header(h, c.size, false, false, c.partitions, &untouched, &why)) << c.why;
        EXPECT_FALSE(why.empty()) << c.why;
        EXPECT_EQ(untouched.jobs, 7) << c.why << ": nothing of a refused header is used";
    }
    // The shared file: offsets count from the start of the file.
    const SharedLayout file = uSHM_compute_layout(sizes(20, 100, 100, true));
    uint8_t fh[kShmHeaderSize];
    uSHM_store_header(file, fh);
    EXPECT_TRUE(uSHM_parse_header(fh, file.total, true, false, 0, &got, &why)) << why;
    EXPECT_FALSE(uSHM_parse_header(good, made.total, true, false, 0, &got, &why)) << "a memory header in a file";
}

TEST(SharedLayout, RecordsAndJobBitmaps) {
    JobSlot j;
    j.pid = 4242;
    j.status = JOBSTAT_LOCK;
    j.in_use = 1;
    j.kind = JOBKIND_FG | JOBKIND_LIVE_LINE;
    uSHM_set_field(j.user, sizeof j.user, "a-user-name-longer-than-16");
    uSHM_set_field(j.program, sizeof j.program, "NONE");
    j.terminal = -1;
    j.line = 100;
    uint8_t rec[kJobSlotSize];
    uSHM_store_job_slot(j, rec);
    EXPECT_EQ(load_le32(rec + JOB_PID), 4242u);
    EXPECT_EQ(load_le16(rec + JOB_TERMINAL), 0xFFFF);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + JOB_USER), 16), "a-user-name-long") << "cut at 16, no NUL";
    JobSlot back;
    uSHM_load_job_slot(rec, &back);
    EXPECT_EQ(back.kind, j.kind);
    EXPECT_EQ(back.terminal, -1);
    EXPECT_EQ(uSHM_field_text(back.user, sizeof back.user), "a-user-name-long") << "read with its bound";

    LockSlot l;
    l.pid = 7;
    l.id = -2;
    l.start = 0xFFFFFFF0u;
    l.end = -1;
    l.start_high = 1;
    l.end_high = 1;
    std::memcpy(l.name, "CUSTOMER\0\0", kLockNameSize);
    uint8_t lrec[kLockSlotSize], high[kLockHighSize];
    uSHM_store_lock_slot(l, lrec, high);
    EXPECT_EQ(load_le32s(lrec + LOCK_ID), -2);
    EXPECT_EQ(load_le32(high), 1u);
    LockSlot lback;
    uSHM_load_lock_slot(lrec, high, &lback);
    EXPECT_EQ(lback.start, l.start);
    EXPECT_EQ(lback.end_high, 1);

    // J = 9: two bytes per bitmap, job 9 is bit 0 of the second byte.
    SharedLayout nine = uSHM_compute_layout(sizes(9, 50, 100));
    EXPECT_EQ(nine.bitmap_size(), 2u);
    uint8_t bits[2] = {};
    uSHM_set_job_bit(bits, 9, true);
    uSHM_set_job_bit(bits, 1, true);
    EXPECT_EQ(bits[0], 0x01);
    EXPECT_EQ(bits[1], 0x01);
    EXPECT_EQ(uSHM_count_job_bits(bits, 9), 2u);
    uSHM_set_job_bit(bits, 1, false);
    EXPECT_FALSE(uSHM_job_bit(bits, 1));
    EXPECT_TRUE(uSHM_job_bit(bits, 9));
}
