// The lock table on real tables of each mode: the conflict rule, the id rule,
// the name rules, the in-use count, removal, large ranges, a full table, working
// alone; and the guards: a semaphore left held by a dead process is given back,
// one held by a live process is not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bytes.h"
#include "pxipc.h"
#include "tables_fixture.h"
#include "tests/child_process.h"

namespace {

struct Try {
    int32_t job;
    int32_t id;
    const char* name;
    int64_t start;
    int32_t length;
    int expect;   // 0 granted (a slot index), -1 refused, -2 the id is the job's
    const char* why;
};

void run_tries(const std::vector<Try>& tries, const char* mode) {
    for (const Try& t : tries) {
        uLOCK_set_owner(t.job, static_cast<int32_t>(::getpid()));
        const int r = drask_lock_timed(t.id, t.name, std::strlen(t.name), t.start, t.length, 0);
        if (t.expect == 0) {
            EXPECT_GE(r, 0) << mode << ": " << t.why;
        } else {
            EXPECT_EQ(r, t.expect) << mode << ": " << t.why;
        }
    }
}

uint16_t in_use_count() { return load_le16(uSHM_lock_area() + 2); }

}  // namespace

using Locks = TablesTest;

TEST_F(Locks, ConflictAndIdRulesInEveryMode) {
    for (TableMode mode : {TableMode::memory, TableMode::file, TableMode::large_files}) {
        SCOPED_TRACE(mode_name(mode));
        TearDown();
        SetUp();
        start_tables(mode);
        run_tries({
                      {1, 1, "CUSTOMER", 0, 100, 0, "job 1 takes CUSTOMER 0..99"},
                      {2, 1, "customer", 100, 100, 0, "another job, the next range: names are upper case"},
                      {2, 2, "CUSTOMER", 50, 11, -1, "an overlapping range of another job is refused"},
                      {2, 2, "CUSTOMER", 99, 1, -1, "ends are inclusive: 99 is job 1's"},
                      {2, 2, "CUSTOMERS", 50, 11, 0, "another name never conflicts"},
                      {1, 3, "CUSTOMER", 50, 10, 0, "own locks never conflict with each other"},
                      {1, 1, "OTHER", 0, 1, -2, "the same id again, under any name"},
                      {1, -2, "REC", 0, 512, 0, "the file engine's id -2"},
                      {1, -2, "REC2", 0, 512, -2, "-2 is an id like others"},
                      {1, -5, "DOS", 0, 1, 0, "a DOS-style id"},
                      {1, -5, "DOS", 10, 1, 0, "ids below -2 may repeat"},
                  },
                  mode_name(mode));
        ShmGuard guard(SEM_LOCKS);
        EXPECT_EQ(in_use_count(), 7) << "the prefix counts the slots in use";
        guard.give(false);

        uLOCK_set_owner(1, static_cast<int32_t>(::getpid()));
        EXPECT_EQ(uLOCK_remove(1), 0);
        EXPECT_EQ(uLOCK_remove(1), -1) << "nothing left with id 1";
        uLOCK_set_owner(2, static_cast<int32_t>(::getpid()));
        EXPECT_EQ(drask_lock_timed(5, "CUSTOMER", 8, 50, 5, 0), -1) << "job 1 still holds 50..59 under id 3";
        uLOCK_set_owner(1, static_cast<int32_t>(::getpid()));
        EXPECT_EQ(uLOCK_remove(3), 0);
        uLOCK_set_owner(2, static_cast<int32_t>(::getpid()));
        EXPECT_GE(drask_lock_timed(5, "CUSTOMER", 8, 50, 5, 0), 0) << "granted once job 1 let go";
        EXPECT_EQ(uLOCK_remove_all(), 0);
        EXPECT_EQ(uLOCK_remove_all(), 1) << "1 when the job held none";
        uLOCK_remove_jobs({1});
        ShmGuard after(SEM_LOCKS);
        EXPECT_EQ(in_use_count(), 0) << "every removal counted down";
        after.give(false);
    }
}

TEST_F(Locks, RangesAsTheyAreStored) {
    // Without large files the words compare as signed 32-bit numbers; with them
    // ranges are 64-bit.
    start_tables(TableMode::memory);
    run_tries({
                  {1, 1, "LOW", 0, 10, 0, "job 1 holds 0..9"},
                  {2, 1, "LOW", 0x100000000LL, 1, -1, "only the low 32 bits are kept: 2^32 is 0"},
                  {2, 2, "LOW", -5, 3, 0, "a range below 0, -5..-3, as signed words"},
                  {1, 2, "LOW", -4, 1, -1, "inside job 2's -5..-3"},
                  {2, 3, "WRAP", 0x7FFFFFF0, 0x20, 0, "a range past 2^31 - 1 ends below its start"},
                  {1, 3, "WRAP", 0x7FFFFFF8, 1, 0, "and so holds nothing (the stored words decide)"},
              },
              "32-bit");
    TearDown();
    SetUp();
    start_tables(TableMode::large_files);
    run_tries({
                  {1, 1, "BIG", 0x100000000LL, 10, 0, "a range above 4 GB"},
                  {2, 1, "BIG", 0, 10, 0, "the same low words at 0: no conflict with 64-bit ranges"},
                  {2, 2, "BIG", 0x100000009LL, 1, -1, "the last byte of the range above 4 GB"},
              },
              "64-bit");
}

TEST_F(Locks, NameRules) {
    start_tables(TableMode::memory);
    write_file("global", "# global names\n:another comment\nCUSTOMERS1\nledger\n");
    struct Case {
        const char* prefix;   // "" none
        bool global_list;
        const char* name;
        const char* stored;
        bool global;
        const char* why;
    } cases[] = {
        {"", false, "customer", "CUSTOMER", false, "upper case"},
        {"", false, "averyveryverylongname", "AVERYVERYV", false, "cut to 10"},
        {"AB", false, "CUSTOMERS1", "ABCUSTOMER", false, "the prefix replaces the name's tail"},
        {"abcdef", false, "X", "ABCDX", false, "a prefix of 4 characters at most, upper case"},
        {"AB", true, "CUSTOMERS1", "CUSTOMERS1", true, "a name of the BBGLOBLOCK file stays as it is"},
        {"AB", true, "LEDGER", "LEDGER", true, "list names are upper case too"},
        {"AB", true, "CUSTOMERS2", "ABCUSTOMER", false, "not on the list"},
        {"", true, "CUSTOMERS1", "CUSTOMERS1", false, "without prefix or partitions the list plays no part"},
    };
    for (const Case& c : cases) {
        if (*c.prefix) set_env("BBPREFIX", c.prefix);
        else unset_env("BBPREFIX");
        if (c.global_list) set_env("BBGLOBLOCK", dir_ + "/global");
        else unset_env("BBGLOBLOCK");
        uLOCK_setup();
        bool global = false;
        EXPECT_EQ(uLOCK_table_name(c.name, std::strlen(c.name), &global), c.stored) << c.why;
        EXPECT_EQ(global, c.global) << c.why;
    }
    // A prefixed name conflicts with the same stored name taken without prefix.
    unset_env("BBGLOBLOCK");
    set_env("BBPREFIX", "AB");
    uLOCK_setup();
    as_job(1);
    EXPECT_GE(drask_lock_timed(1, "CUSTOMERS1", 10, 0, 10, 0), 0);
    unset_env("BBPREFIX");
    uLOCK_setup();
    as_job(2);
    EXPECT_EQ(drask_lock_timed(1, "ABCUSTOMER", 10, 0, 10, 0), -1);

    write_file("empty", "# nothing but comments\n");
    set_env("BBGLOBLOCK", dir_ + "/empty");
    EXPECT_EQ(error_of([] { uLOCK_setup(); }), 9453) << "a list without names";
    set_env("BBGLOBLOCK", dir_ + "/missing");
    EXPECT_EQ(error_of([] { uLOCK_setup(); }), 9453) << "a list that cannot be read";
}

TEST_F(Locks, FullTableTriesAndWorkingAlone) {
    start_tables(TableMode::memory);
    as_job(1);
    const uint32_t L = uSHM_layout().locks;
    for (uint32_t i = 0; i < L; ++i) ASSERT_GE(drask_lock_timed(static_cast<int32_t>(i + 1), "FILL", 4, i, 1, 0), 0);
    std::string out;
    int r = 0;
    error_of([&] { r = drask_lock_timed(L + 1, "FILL", 4, 1000, 1, 0); }, &out);
    EXPECT_EQ(r, -1) << "a full table refuses";
    EXPECT_NE(out.find("The Lock table has become full - Waiting for free slot!"), std::string::npos) << out;
    as_job(2);
    EXPECT_EQ(drask_lock_timed(1, "FILL", 4, 0, 1, 1), -2) << "all tries used up (one sleep)";

    // Working alone nothing ever conflicts.
    TearDown();
    SetUp();
    set_env("BBSHARE", dir_);
    attach(1);
    EXPECT_EQ(uSHM_mode(), SharedStorageMode::alone);
    run_tries({{1, 1, "X", 0, 10, 0, "alone"}, {2, 1, "X", 0, 10, 0, "another job alone"}, {1, 1, "X", 0, 10, 0, "and the same id"}},
              "alone");
}

TEST_F(Locks, ApplyLockAndRemoveLock) {
    start_tables(TableMode::memory);
    as_job(1);
    LockRequest req{"APPLY", 0, 10};
    struct Case {
        int type;
        int32_t id;
        int expect;
        int last_error;
        const char* why;
    } cases[] = {
        {0, 7, 7, 0, "type 0 locks and answers the id"},
        {2, 8, 8, 0, "type 2"},
        {3, 9, 9, 0, "type 3 does nothing"},
        {1, 9, -1002, -1002, "type 1 (B32) is not handled"},
        {0, 40000, -1000, -1006, "an id outside 0..32767"},
        {0, 7, -1000, -1000, "the id already held (single try)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApplyLock(c.type, req, c.id, 0), c.expect) << c.why;
        if (c.last_error) {
            EXPECT_EQ(uLOCK_last_error(), c.last_error) << c.why;
        }
    }
    as_job(2);
    EXPECT_EQ(ApplyLock(5, req, 1, 0), -1000) << "refused by job 1's lock";
    EXPECT_EQ(uLOCK_last_error(), -1006);
    as_job(1);
    EXPECT_EQ(RemoveLock(0, 7), 0);
    EXPECT_EQ(RemoveLock(0, 7), -1000) << "already gone";
    EXPECT_EQ(RemoveLock(3, 7), 0);
    EXPECT_EQ(RemoveLock(4, 8), -1002);
    EXPECT_EQ(RemoveLockRun(0, 8, 2), -1000) << "8 is there, 9 is not";
    EXPECT_EQ(error_of([] { uLOCK_record_lock(1, 0, "RECORDS", 0, 512); }), 0);
    as_job(2);
    EXPECT_EQ(error_of([] { uLOCK_record_lock(1, 0, "RECORDS", 100, 1); }), 56) << "the record lock of job 1";
}

TEST_F(Locks, GarbageInTheSegmentIsRefusedAtAttach) {
    start_tables(TableMode::memory);
    uSHM_detach();
    // Plant garbage through a second attachment of the table segment.
    const int id = px::shmget(kShmTableKey, kShmHeaderSize, 0);
    ASSERT_NE(id, -1);
    auto* table = static_cast<uint8_t*>(px::shmat(id, nullptr, 0));
    ASSERT_NE(table, nullptr);
    uint8_t saved[kShmHeaderSize];
    std::memcpy(saved, table, sizeof saved);
    struct Case {
        size_t offset;
        uint32_t value;
        bool wide;
        const char* why;
    } cases[] = {
        {HDR_JOBS, 60000, false, "60000 job slots"},
        {HDR_LOCK_AREA, 0x7FFFFFFF, true, "the lock area outside the segment"},
        {HDR_SEM_AREA, 0, true, "the semaphore area on top of the header"},
        {HDR_FILES, 0, false, "no file control slots"},
    };
    for (const Case& c : cases) {
        std::memcpy(table, saved, sizeof saved);
        if (c.wide) store_le32(table + c.offset, c.value);
        else store_le16(table + c.offset, static_cast<uint16_t>(c.value));
        EXPECT_EQ(error_of([] { uSHM_setup(); }), 9125) << c.why;
        EXPECT_EQ(uSHM_mode(), SharedStorageMode::detached) << c.why;
        EXPECT_NE(uSHM_detail_text().find("table segment"), std::string::npos) << c.why;
    }
    std::memcpy(table, saved, sizeof saved);
    px::shmdt(table);
    // The control segment naming a larger table segment than there is.
    const int cid = px::shmget(kShmControlKey, kShmControlSize, 0);
    auto* control = static_cast<uint8_t*>(px::shmat(cid, nullptr, 0));
    const uint32_t size = load_be32(control + CTL_TABLE_SIZE);
    store_be32(control + CTL_TABLE_SIZE, size + 4096);
    EXPECT_EQ(error_of([] { uSHM_setup(); }), 9125) << "a table size beyond the segment";
    store_be32(control + CTL_TABLE_SIZE, size);
    px::shmdt(control);
    EXPECT_EQ(error_of([] { uSHM_setup(); }), 0) << "the mended segment attaches";
}

// ---- guards held by another process ----------------------------------------------

namespace {

// A child: attaches to the semaphore set, takes semaphore 0, says so, and waits
// for a line ("give" gives it back; the parent may kill it instead).
const kelmtest::RoleRegistrar holder_role("table-guard-holder", [](const std::vector<std::string>&) {
    start_posixlayer();
    const int semid = px::semget(kShmSemaphoreKey, 0, 0);
    px::PosixSemOp take{SEM_LOCKS, -1, 0};
    if (semid == -1 || px::semop(semid, &take, 1) != 0) return 1;
    kelmtest::tell("taken");
    if (kelmtest::hear() == "give") {
        px::PosixSemOp give{SEM_LOCKS, +1, 0};
        px::semop(semid, &give, 1);
        kelmtest::tell("given");
    }
    return 0;
});

}  // namespace

TEST_F(Locks, GuardOfADeadProcessIsGivenBackOfALiveOneNot) {
    start_tables(TableMode::memory);
    for (bool dies : {false, true}) {
        SCOPED_TRACE(dies ? "the holder dies" : "the holder lives");
        kelmtest::Child child("table-guard-holder", {});
        ASSERT_EQ(child.line(5000), "taken");
        std::atomic<bool> got{false};
        std::thread taker([&] {
            uSHM_take(SEM_LOCKS);
            got = true;
            uSHM_give(SEM_LOCKS, false);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_FALSE(got.load()) << "nobody takes a guard while its holder may still give it";
        if (dies) child.kill_and_reap();
        else child.send("give");
        taker.join();
        EXPECT_TRUE(got.load());
        if (!dies) {
            EXPECT_EQ(child.line(5000), "given");
        }
    }
}
