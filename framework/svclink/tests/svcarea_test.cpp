// The component side's shared heap and accessor on a plain buffer: first fit,
// the split rule, merging, the anchor, and refusals of records outside it.
#include <cstring>
#include <vector>

#include "bytes.h"
#include "svcarea.h"
#include "svcplat.h"
#include "svclink_fixture.h"

namespace fwtest {
namespace {

class HeapTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        svc_select_project();
        shmem_ = plat::mutex_create("lck_shmem_P1", nullptr);
        memory_.assign(4096, 0);
        ctl_.area.base = memory_.data();
        ctl_.area.size = static_cast<uint32_t>(memory_.size());
        // Anchor at 1024 (8 bytes in use), one free block of `free_size` after it.
        put(16, 1024);
        put(1024, 8);
        put(1028, 1048);
        put(1032, 1048);
    }
    void TearDown() override {
        plat::close_handle(shmem_);
        ComponentTest::TearDown();
    }
    void free_block(int32_t size) {
        put(1048, -size);
        put(1052, 1024);
        put(1056, 1024);
    }
    void put(int at, int32_t v) { store_le32(memory_.data() + at, static_cast<uint32_t>(v)); }
    int32_t get(int at) { return load_le32s(memory_.data() + at); }
    plat::Handle shmem_ = 0;
    std::vector<unsigned char> memory_;
    SvcControl ctl_;
};

TEST_F(HeapTest, FirstFitSplitsOnlyWhenTheRestIsWorthABlock) {
    struct Case {
        int32_t free_size, request, taken, rest;
    };
    const Case cases[] = {
        {40, 8, 8, 16},   // split: a free block of 40 - 8 - 16
        {32, 8, 32, 0},   // taken whole: less than 32 bytes left over
        {40, 1, 8, 16},   // one byte takes an 8-byte data part
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.free_size);
        free_block(t.free_size);
        const int32_t d = SHM_mballoc(&ctl_, t.request);
        ASSERT_EQ(d, 1048 + 16);
        EXPECT_EQ(get(1048), t.taken);
        if (t.rest) {
            const int32_t nb = 1048 + 16 + t.taken;
            EXPECT_EQ(get(1048 + 4), nb);
            EXPECT_EQ(get(nb), -t.rest);
            EXPECT_EQ(get(nb + 4), 1024);
            EXPECT_EQ(get(nb + 8), 1048);
            EXPECT_EQ(get(1024 + 8), nb);
        } else {
            EXPECT_EQ(get(1048 + 4), 1024);
        }
    }
    // Nothing fits: none, and message 1017.
    free_block(16);
    EXPECT_EQ(SHM_mballoc(&ctl_, 64), 0);
    EXPECT_TRUE(logged("No Shared memory : SHM_mballoc (64)"));
    EXPECT_EQ(SHM_mballoc(&ctl_, -3), 0);
    EXPECT_TRUE(logged("Internal error : SHM_mballoc (x, -3)"));
}

TEST_F(HeapTest, FreeingNeighboursMergesThemButNeverTheAnchor) {
    free_block(2000);
    const int32_t a = SHM_mballoc(&ctl_, 64);
    const int32_t b = SHM_mballoc(&ctl_, 64);
    ASSERT_TRUE(a && b);
    SHM_mbfree(&ctl_, a);
    EXPECT_EQ(get(a - 16), -64);
    SHM_mbfree(&ctl_, b);
    // a, b and the rest are one free block again.
    EXPECT_EQ(get(1048), -2000);
    EXPECT_EQ(get(1048 + 4), 1024);
    EXPECT_EQ(get(1024), 8);
    // A data block: length, own offset + 8, data.
    const int32_t blk = svc_new_data_block(&ctl_, 5);
    int32_t len;
    unsigned char* data;
    ASSERT_TRUE(svc_data_block(&ctl_, blk, &len, &data));
    EXPECT_EQ(len, 5);
    EXPECT_EQ(get(blk + 4), blk + 8);
}

TEST_F(HeapTest, BrokenHeapsAreRefusedNotFollowed) {
    struct Case {
        const char* why;
        int at;
        int32_t value;
    };
    const Case cases[] = {
        {"next past the end", 1052, 1 << 20},
        {"size past the end", 1048, -100000},
        {"size not a multiple of 8", 1048, -36},
        {"a loop that never returns to the anchor", 1052, 1048},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.why);
        free_block(16);
        put(t.at, t.value);
        ctl_.area.broken = false;
        EXPECT_EQ(SHM_mballoc(&ctl_, 512), 0);
    }
    // Freeing something that is no block in use changes nothing.
    free_block(2000);
    const std::vector<unsigned char> before = memory_;
    SHM_mbfree(&ctl_, 3000);
    SHM_mbfree(&ctl_, 1048 + 16);
    EXPECT_EQ(memory_, before);
    // Fields outside the area read 0.
    EXPECT_EQ(ctl_.area.get(4094, 0), 0);
    EXPECT_EQ(ctl_.area.get(-8, 4), 0);
    EXPECT_TRUE(ctl_.area.broken);
}

}  // namespace
}  // namespace fwtest
