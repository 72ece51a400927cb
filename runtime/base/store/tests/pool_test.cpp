// The memory pool: the shares of the level tables for a pool size, the fixed
// tables, growth in steps with the tables above moving (contents kept), refused
// growth that changes nothing, a pool too small, saved levels swapped to a file
// and read back, and the memory table report.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lbl.h"
#include "pool_fixture.h"
#include "unst.h"
#include "usst.h"
#include "ustr.h"
#include "ustring.h"
#include "utabinter.h"
#include "uvman.h"
#include "uwkspc.h"

namespace {

struct Shares {
    int64_t pool;
    int32_t b[POOL_LEVEL_TABLES];   // CODE LINES LABELS NPOOL NUMERIC INIT STRINGS EXTRA CELLS SDATA
    const char* why;
};

}  // namespace

TEST_F(PoolTest, LevelTableSharesFollowThePoolSize) {
    const Shares cases[] = {
        {524288, {65, 48, 2, 4, 9, 1, 9, 11, 17, 25}, "default pool: budget 194 blocks"},
        {104448, {7, 5, 1, 1, 1, 1, 1, 1, 2, 2}, "smallest pool: budget 23 blocks"},
        {2097152, {65, 48, 2, 4, 9, 1, 9, 11, 17, 25}, "a large pool still has a budget of 194 blocks"},
    };
    for (const auto& c : cases) {
        uTabAll_reset_for_tests();
        make_pool(c.pool);
        for (int i = 0; i < POOL_LEVEL_TABLES; i++)
            EXPECT_EQ(blocks(static_cast<PoolTableId>(i)), c.b[i]) << c.why << ", table " << i;
        // The level tables lie contiguously from the level base, STRING DATA ends at the top.
        int64_t at = uTabAll_level_base();
        for (int i = 0; i < POOL_LEVEL_TABLES; i++) {
            EXPECT_EQ(uTabAll_table(static_cast<PoolTableId>(i)).offset, at) << c.why;
            at += int64_t{blocks(static_cast<PoolTableId>(i))} * POOL_BLOCK;
        }
        EXPECT_EQ(at, uWkSpc_top()) << c.why;
    }
}

TEST_F(PoolTest, FixedTablesFromTheirVariables) {
    struct Case {
        const char* var;
        const char* value;
        PoolFixedId id;
        int32_t blocks;
        int64_t capacity;
        const char* why;
    } cases[] = {
        {nullptr, nullptr, POOL_FIXED_CHANNELS, 18, 31, "default channels"},
        {"BBCHAN", "10", POOL_FIXED_CHANNELS, 6, 10, "10 x 296 bytes up to 6 blocks"},
        {nullptr, nullptr, POOL_FIXED_HELP_HTEXT, 69, 69 * 512, "BBHTEXT default 5 plus 64"},
        {"BBHMEM", "1000", POOL_FIXED_HELP_HMEM, 2, 1024, "help bytes up to whole blocks"},
        {nullptr, nullptr, POOL_FIXED_COMMON, 4, 512, "COMMON block of 4 blocks, 512 in use"},
        {"BBCOMMON", "9999", POOL_FIXED_COMMON, 4, 2048, "COMMON size clamped to 2048"},
        {nullptr, nullptr, POOL_FIXED_INODE_CACHE, 1, 31, "31 x 12 bytes"},
        {nullptr, nullptr, POOL_FIXED_CHFREEZE, 4, 5, "5 x (372 + 1) bytes"},
        {nullptr, nullptr, POOL_FIXED_WINDOWS, 59, 59 * 512, "windows on by default"},
        {"BBWINDOWS", "N", POOL_FIXED_WINDOWS, 0, 0, "BBWINDOWS=N: no window memory"},
        {"BBWINDOWS", "Y", POOL_FIXED_WINDOWS, 59, 59 * 512, "BBWINDOWS=Y"},
        {"BBWINDOWS", "2000", POOL_FIXED_WINDOWS, 4, 2048, "a number of bytes"},
    };
    for (const auto& c : cases) {
        uTabAll_reset_for_tests();
        for (const char* v : {"BBCHAN", "BBHMEM", "BBCOMMON", "BBWINDOWS"}) unset_env(v);
        if (c.var) set_env(c.var, c.value);
        make_pool();
        EXPECT_EQ(uTabAll_fixed(c.id).blocks, c.blocks) << c.why;
        EXPECT_EQ(uTabAll_fixed(c.id).capacity, c.capacity) << c.why;
    }
}

TEST_F(PoolTest, PoolTooSmallOrTooLargeGivesError14) {
    uCONFIG_settings().mempool = 60000;   // the fixed tables alone do not fit
    EXPECT_EQ(uTabAll_pool_init(), 14);
    uTabAll_reset_for_tests();
    uCONFIG_settings().mempool = INT32_MAX;   // more than the system gives is refused, not a crash
    int rc = uTabAll_pool_init();
    EXPECT_TRUE(rc == 0 || rc == 14);
}

TEST_F(PoolTest, GrowthTakesWholeSteps) {
    struct Case {
        int (*grow)(int64_t);
        PoolTableId id;
        int64_t request;
        int32_t added;
        const char* why;
    } cases[] = {
        {uTabAll_grow_code, POOL_CODE, 1, 20, "1 byte of CODE takes one 20-block step"},
        {uTabAll_grow_code, POOL_CODE, 21 * 512, 40, "21 blocks' worth takes two steps"},
        {uTabAll_grow_code, POOL_CODE, 0, 20, "0 means one step"},
        {uTabAll_grow_lines, POOL_LINES, 1, 6, "one line entry takes 6 blocks"},
        {uTabAll_grow_string_extra, POOL_STRING_EXTRA, 50, 2, "50 descriptors of 12 bytes: 2 blocks"},
        {uTabAll_grow_string_data, POOL_STRING_DATA, -5, 20, "a negative request is one step"},
    };
    for (const auto& c : cases) {
        uTabAll_reset_for_tests();
        make_pool();
        int32_t before = blocks(c.id);
        ASSERT_EQ(c.grow(c.request), 0) << c.why;
        EXPECT_EQ(blocks(c.id), before + c.added) << c.why;
    }
}

TEST_F(PoolTest, GrowthMovesTheTablesAboveWithTheirContents) {
    make_pool();
    ASSERT_EQ(lbl_define("FIN"), 2);
    int s = uSST_define("A$", 2);
    uSTRING_dim(s, 10);
    std::memcpy(uSTRING_data(s), "HELLO", 5);
    int64_t labels_at = uTabAll_table(POOL_LABELS).offset;
    int64_t data_at = uTabAll_table(POOL_STRING_DATA).offset;

    ASSERT_EQ(uTabAll_grow_lines(1), 0);
    EXPECT_EQ(uTabAll_table(POOL_LABELS).offset, labels_at + 6 * POOL_BLOCK);
    EXPECT_EQ(uTabAll_table(POOL_STRING_DATA).offset, data_at + 6 * POOL_BLOCK);
    EXPECT_EQ(uTabAll_table(POOL_LINES).reorgs, 1);
    EXPECT_STREQ(lbl_name(2), "FIN");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(uSTRING_data(s)), 5), "HELLO");

    ASSERT_EQ(uTabAll_grow_string_data(1), 0);   // the topmost table moves nothing
    EXPECT_EQ(uTabAll_table(POOL_STRING_DATA).reorgs, 0);
    EXPECT_EQ(uTabAll_table(POOL_STRING_DATA).offset, data_at + 6 * POOL_BLOCK);
    EXPECT_EQ(uWkSpc_top(), uTabAll_table(POOL_STRING_DATA).offset + uTabAll_table_bytes(POOL_STRING_DATA));
}

TEST_F(PoolTest, RefusedGrowthChangesNothing) {
    make_pool(POOL_MIN_BYTES);
    int rc = 0;
    for (int i = 0; i < 100 && rc == 0; i++) rc = uTabAll_grow_code(1);
    ASSERT_EQ(rc, 14);
    PoolTable before[POOL_LEVEL_TABLES];
    for (int i = 0; i < POOL_LEVEL_TABLES; i++) before[i] = uTabAll_table(static_cast<PoolTableId>(i));
    int64_t top = uWkSpc_top();
    EXPECT_EQ(uTabAll_grow_numeric(1000), 14);
    EXPECT_EQ(uTabAll_grow_lines(1000), 14);
    for (int i = 0; i < POOL_LEVEL_TABLES; i++) {
        EXPECT_EQ(uTabAll_table(static_cast<PoolTableId>(i)).offset, before[i].offset) << i;
        EXPECT_EQ(uTabAll_table(static_cast<PoolTableId>(i)).blocks, before[i].blocks) << i;
    }
    EXPECT_EQ(uWkSpc_top(), top);
}

TEST_F(PoolTest, ArraysSurviveNameTableGrowth) {
    make_pool();
    int a = uNST_define("A", 1);
    int32_t first = uVMAN_allocate(6);   // DIM A(5)
    ASSERT_GE(first, 0);
    uNST_set_element_count(a, 6);
    uNST_set_value_index(a, first);
    uVMAN_put(first + 3, 7);
    int capacity = uNST_capacity();
    for (int i = 0; i < 200; i++) {
        std::string n = "V" + std::to_string(i);
        ASSERT_GE(uNST_define(n.c_str(), static_cast<int>(n.size())), 0) << n;
    }
    EXPECT_GT(uNST_capacity(), capacity);
    EXPECT_EQ(uVMAN_scalar_count(), uNST_capacity());
    EXPECT_EQ(uVMAN_get(uNST_value_index(a) + 3), 7);
    EXPECT_EQ(uNST_value_index(a), first + (uNST_capacity() - capacity));
    EXPECT_FALSE(uNST_initialised(150));
}

TEST_F(PoolTest, SavedLevelsAreSwappedOutAndReadBack) {
    make_pool(200 * 1024);
    std::string swap = dir_ + "/BBSWAP";
    int fd = ::open(swap.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    uTabAll_set_swap_fd(fd);
    int s = uSST_define("A$", 2);
    uSTRING_dim(s, 10);
    std::memcpy(uSTRING_data(s), "LEVEL0", 6);
    int64_t level0_size = uWkSpc_top() - uTabAll_level_base();
    int32_t level0_next_free = uSTR_next_free();
    int level0_count = uSST_var_count();

    ASSERT_EQ(uTabAll_push_level(), 0);
    ASSERT_EQ(uTabAll_pool_init(), 0);
    EXPECT_EQ(uTabAll_levels_in_memory(), 1);
    // Grow until the first level has to leave memory.
    int rc = 0;
    while (uTabAll_levels_swapped() == 0 && rc == 0) rc = uTabAll_grow_code(1);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(uTabAll_levels_swapped(), 1);
    EXPECT_EQ(uTabAll_saved_levels()->marker, 0);   // at offset 0 of the swap file
    EXPECT_EQ(uTabAll_largest_swap_position(), level0_size);
    EXPECT_EQ(uTabAll_table(POOL_CODE).offset, uTabAll_level_base());

    EXPECT_EQ(uTabAll_pop_level(), 0);
    uSST_set_var_count(level0_count);
    uSTR_set_next_free(level0_next_free);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(uSTRING_data(s)), 6), "LEVEL0");
    ::close(fd);
}

TEST_F(PoolTest, PinnedLevelIsNeverSwapped) {
    make_pool(200 * 1024);
    std::string swap = dir_ + "/BBSWAP";
    int fd = ::open(swap.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    uTabAll_set_swap_fd(fd);
    uTabAll_pin_level();
    ASSERT_EQ(uTabAll_push_level(), 0);
    ASSERT_EQ(uTabAll_pool_init(), 0);
    int rc = 0;
    for (int i = 0; i < 100 && rc == 0; i++) rc = uTabAll_grow_code(1);
    EXPECT_EQ(rc, 14);
    EXPECT_EQ(uTabAll_levels_swapped(), 0);
    EXPECT_EQ(uTabAll_drop_level(), 0);
    EXPECT_EQ(uTabAll_table(POOL_CODE).offset, uTabAll_level_base());
    ::close(fd);
}

TEST_F(PoolTest, MemoryTableReportOfTheDefaultPool) {
    make_pool();
    std::string r = uTabInter_report_text();
    const char* rows[] = {
        " CODE                      33280         0     33280\n",
        " LINES                      1536         0      1536\n",
        " LABELS                     1024         0      1024\n",
        " NPOOL                      2048         0      2048\n",
        " NUMERIC COUNT               144         0       144\n",
        " STRING COUNT                144         0       144\n",
        " STRING EXTRA                469         0       469\n",
        " SCALAR NUMBERS              144         0       144\n",
        " VECTOR NUMBERS              944         0       944\n",
        " STRING DATA               12800         4     12796\n",
        " CHANNELS                     31         0        31\n",
    };
    for (const char* row : rows) EXPECT_NE(r.find(row), std::string::npos) << row << r;
    EXPECT_EQ(r.find("\n  Table                     Size      Used      Free\n"), 0u) << r;
}

TEST_F(PoolTest, SizingForLoad) {
    make_pool();
    ASSERT_EQ(uTabAll_size_for_load(10, 1, 1, 0), 0);
    EXPECT_EQ(uTabAll_table_bytes(POOL_CODE), 10240);
    EXPECT_EQ(uTabAll_table_bytes(POOL_LINES) / 16, 192);
    EXPECT_EQ(uNST_capacity(), 96);
    EXPECT_EQ(uVMAN_scalar_count(), 96);
    EXPECT_EQ(uVMAN_capacity() - uVMAN_scalar_count(), 1440);
    EXPECT_EQ(uTabAll_table_bytes(POOL_STRING_DATA), 10240);
}

TEST_F(PoolTest, SwappedLevelReloadedAndDropped) {
    make_pool(200 * 1024);
    std::string swap = dir_ + "/BBSWAP";
    int fd = ::open(swap.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    uTabAll_set_swap_fd(fd);
    std::memcpy(uTabAll_table_ptr(POOL_STRING_DATA), "OLDLEVEL", 8);
    ASSERT_EQ(uTabAll_push_level(), 0);
    ASSERT_EQ(uTabAll_pool_init(), 0);
    std::memcpy(uTabAll_table_ptr(POOL_CODE), "NEWLEVEL", 8);
    int rc = 0;
    while (uTabAll_levels_swapped() == 0 && rc == 0) rc = uTabAll_grow_code(1);
    ASSERT_EQ(rc, 0);
    // Give the room back so that the old level fits beneath again.
    ASSERT_EQ(uTabAll_size_for_load(0, 0, 0, 0), 0);
    std::memcpy(uTabAll_table_ptr(POOL_CODE), "NEWLEVEL", 8);
    EXPECT_EQ(uTabAll_reload_saved_level(), 0);
    EXPECT_EQ(uTabAll_levels_in_memory(), 1);
    const SavedLevelTables* old = uTabAll_saved_levels();
    EXPECT_EQ(std::memcmp(uWkSpc_base() + old->tables[POOL_STRING_DATA].offset, "OLDLEVEL", 8), 0);
    EXPECT_EQ(std::memcmp(uTabAll_table_ptr(POOL_CODE), "NEWLEVEL", 8), 0) << "the current level moved up intact";

    EXPECT_EQ(uTabAll_drop_level(), 0);
    EXPECT_EQ(uTabAll_table(POOL_CODE).offset, uTabAll_level_base()) << "slid down onto the dropped level";
    EXPECT_EQ(std::memcmp(uTabAll_table_ptr(POOL_CODE), "NEWLEVEL", 8), 0);
    ::close(fd);
}

TEST_F(PoolTest, ReportWithReorganisationCounts) {
    set_env("BBREPREORGS", "Y");
    make_pool();
    ASSERT_EQ(uTabAll_grow_lines(1), 0);
    ASSERT_EQ(uTabAll_grow_lines(1), 0);
    std::string r = uTabInter_report_text();
    EXPECT_NE(r.find("      Addr Reorg\n"), std::string::npos) << r;
    EXPECT_NE(r.find(" " + std::string(70, '-') + "\n"), std::string::npos) << r;
    char lines_row[128];
    std::snprintf(lines_row, sizeof lines_row, " %-21s %9d %9d %9d %9X %2d,%2d\n", "LINES", 1920, 0, 1920,
                  unsigned(uTabAll_table(POOL_LINES).offset), 2, 2);
    EXPECT_NE(r.find(lines_row), std::string::npos) << lines_row << r;
    EXPECT_NE(r.find(" CHANNELS                     31         0        31"), std::string::npos) << r;
}

TEST_F(PoolTest, RandomGrowthsKeepLayoutAndContents) {
    make_pool(1024 * 1024);
    int (*grow[POOL_LEVEL_TABLES])(int64_t) = {uTabAll_grow_code,        uTabAll_grow_lines,   uTabAll_grow_labels,
                                               uTabAll_grow_npool,       uTabAll_grow_numeric, uTabAll_grow_initialised,
                                               uTabAll_grow_strings,     uTabAll_grow_string_extra,
                                               uTabAll_grow_cells,       uTabAll_grow_string_data};
    // A tag at the first and the last byte of every table.
    auto tag = [](int i) {
        uint8_t* p = uTabAll_table_ptr(static_cast<PoolTableId>(i));
        p[0] = static_cast<uint8_t>(0xA0 + i);
        p[uTabAll_table_bytes(static_cast<PoolTableId>(i)) - 1] = static_cast<uint8_t>(0x50 + i);
    };
    for (int i = 0; i < POOL_LEVEL_TABLES; i++) tag(i);
    uint32_t seed = 7;
    int grown = 0;
    for (int step = 0; step < 60; step++) {
        seed = seed * 1103515245u + 12345u;
        int t = static_cast<int>((seed >> 16) % POOL_LEVEL_TABLES);
        if (t == POOL_NUMERIC) continue;   // its growth inserts cells: covered on its own
        int64_t last = uTabAll_table_bytes(static_cast<PoolTableId>(t)) - 1;
        int rc = grow[t](static_cast<int64_t>((seed >> 8) % 3000));
        if (rc != 0) break;
        int64_t at = uTabAll_level_base();
        for (int i = 0; i < POOL_LEVEL_TABLES; i++) {
            const PoolTable& r = uTabAll_table(static_cast<PoolTableId>(i));
            ASSERT_EQ(r.offset, at) << "step " << step << " table " << i;
            const uint8_t* p = uTabAll_table_ptr(static_cast<PoolTableId>(i));
            ASSERT_EQ(p[0], 0xA0 + i) << "step " << step << " table " << i;
            int64_t end = i == t ? last : uTabAll_table_bytes(static_cast<PoolTableId>(i)) - 1;
            ASSERT_EQ(p[end], 0x50 + i) << "step " << step << " table " << i;
            at += int64_t{r.blocks} * POOL_BLOCK;
        }
        ASSERT_EQ(at, uWkSpc_top());
        tag(t);
        grown++;
    }
    EXPECT_GE(grown, 20);
}

namespace {

// Space given back and taken again reads as zero whatever it held, for spans
// cleared byte by byte and for those whose pages go back to the system; a
// cleared span leaves its neighbours as they were.
TEST_F(PoolTest, SpaceTakenAgainReadsZero) {
    make_pool(4 * POOL_MIN_BYTES);
    const int64_t room = uWkSpc_free_bytes();
    for (int64_t bytes : {int64_t{100}, int64_t{70000}, room - 3}) {
        int64_t at = 0;
        ASSERT_EQ(uWkSpc_alloc(bytes, &at), 0) << bytes;
        std::memset(uWkSpc_base() + at, 0xAB, static_cast<size_t>(bytes));
        ASSERT_EQ(uWkSpc_release(bytes), 0);
        ASSERT_EQ(uWkSpc_alloc(bytes, &at), 0) << bytes;
        const uint8_t* p = uWkSpc_base() + at;
        int64_t nonzero = 0;
        for (int64_t i = 0; i < bytes; ++i) nonzero += p[i] != 0;
        EXPECT_EQ(nonzero, 0) << bytes;
        ASSERT_EQ(uWkSpc_release(bytes), 0);
    }
    int64_t at = 0;
    ASSERT_EQ(uWkSpc_alloc(room, &at), 0);
    uint8_t* p = uWkSpc_base() + at;
    std::memset(p, 0xCD, static_cast<size_t>(room));
    const int64_t from = 5, span = room - 11;
    uWkSpc_zero(p + from, span);
    int64_t wrong = 0;
    for (int64_t i = 0; i < room; ++i) wrong += p[i] != ((i >= from && i < from + span) ? 0 : 0xCD);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(uWkSpc_release(room), 0);
}

}  // namespace
