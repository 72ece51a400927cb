// The shared-library area's block chain: first-fit allocation and its split
// rule, the listing, entry lookup, and the refusal of damaged or crafted chains.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bytes.h"
#include "ushlib.h"

namespace {

// An area of `size` bytes with one module LIB (entry ADD with two numeric
// parameters) of `code` bytes of program.
struct Area {
    std::vector<uint8_t> b;
    explicit Area(uint32_t size) : b(size, 0xAB) { uSHLIB_area_init(b.data(), size); }
    uint8_t* p() { return b.data(); }
    uint32_t n() const { return static_cast<uint32_t>(b.size()); }
    int64_t module(const char* name, const char* entry, int params, uint32_t code) {
        const uint32_t need = SHLIB_IMAGE_HEADER + SHLIB_ENTRY_BYTES + SHLIB_PARAM_BYTES * params + code;
        const int64_t at = uSHLIB_area_allocate(p(), n(), need);
        if (at < 0) return at;
        const uint32_t a = static_cast<uint32_t>(at);
        uint8_t* h = p() + a;
        std::memset(h, 0, need);
        std::strcpy(reinterpret_cast<char*>(h), name);
        const uint32_t table = a + SHLIB_IMAGE_HEADER, list = table + SHLIB_ENTRY_BYTES;
        const uint32_t rest = list + SHLIB_PARAM_BYTES * params;
        store_le32(h + 20, 1);
        store_le32(h + 24, table);
        for (int k : {40, 44, 48, 52, 56}) store_le32(h + k, rest);
        store_le32(h + 64, code);
        std::strcpy(reinterpret_cast<char*>(p() + table), entry);
        store_le32(p() + table + 24, static_cast<uint32_t>(params));
        store_le32(p() + table + 28, list);
        for (int k = 0; k < params; ++k) store_le32(p() + list + 8 * k, k == 1 ? 6 : 1);
        return at;
    }
};

}  // namespace

TEST(ShlibArea, ListingOfOneModuleAndAfterReinitialising) {
    Area a(8192);
    ASSERT_EQ(a.module("LIB", "ADD", 2, 0), 8);
    store_le32(a.p() + 8 + 72 + 32 + 8, 1);   // both parameters numeric
    EXPECT_EQ(uSHLIB_area_listing(a.p(), a.n()),
              " Loc     Module              Entry         Arguments\n"
              " ---     ------              -----         ---------\n"
              " 000000  LIB                 ADD            N N \n"
              " 000080   (Free)\n"
              " 001ffc\n");
    int m = 0, e = 0;
    EXPECT_TRUE(uSHLIB_area_find(a.p(), a.n(), "add", &m, &e));
    EXPECT_EQ(m, 1);
    EXPECT_EQ(e, 0);
    EXPECT_FALSE(uSHLIB_area_find(a.p(), a.n(), "SUB", &m, &e));
    uSHLIB_area_init(a.p(), a.n());
    EXPECT_EQ(uSHLIB_area_listing(a.p(), a.n()),
              " Loc     Module              Entry         Arguments\n"
              " ---     ------              -----         ---------\n"
              " 000000   (Free)\n"
              " 001ffc\n");
}

TEST(ShlibArea, FirstFitSplitsOnlyWhenAHundredBytesRemain) {
    // 200-byte module, then a free block of 1000 bytes up to the end header.
    Area a(8 + 200 + 8 + 1000 + 4);
    ASSERT_EQ(a.module("A", "E1", 0, 200 - 104), 8);
    // A 950-byte module leaves 50 bytes: the whole free block is used.
    const int64_t at = a.module("B", "E2", 0, 950 - 104);
    ASSERT_EQ(at, 8 + 200 + 8);
    EXPECT_EQ(load_le32(a.p() + at - 4), 1000u);
    EXPECT_EQ(a.module("C", "E3", 0, 0), -1) << "no room";
    int m = 0, e = 0;
    EXPECT_TRUE(uSHLIB_area_find(a.p(), a.n(), "E2", &m, &e));
    EXPECT_EQ(m, 2);

    Area b(8 + 200 + 8 + 1000 + 4);
    ASSERT_EQ(b.module("A", "E1", 0, 200 - 104), 8);
    const int64_t at2 = b.module("B", "E2", 0, 900 - 104);   // 100 bytes remain: split
    EXPECT_EQ(load_le32(b.p() + at2 - 4), 900u);
    EXPECT_EQ(load_le32(b.p() + at2 + 900), SHLIB_BLOCK_FREE);
    EXPECT_EQ(load_le32(b.p() + at2 + 904), 92u);
    EXPECT_TRUE(uSHLIB_area_valid(b.p(), b.n()));
}

TEST(ShlibArea, DamagedOrCraftedChainsAreRefused) {
    struct Damage {
        const char* what;
        void (*apply)(Area&);
    };
    const Damage cases[] = {
        {"a size of 0 loops nowhere but misses the end", [](Area& a) { store_le32(a.p() + 4, 0); }},
        {"a size beyond the area", [](Area& a) { store_le32(a.p() + 4, 0x7FFFFFF0u); }},
        {"a size not a multiple of 4", [](Area& a) { store_le32(a.p() + 4, load_le32(a.p() + 4) - 2); }},
        {"an unknown state", [](Area& a) { store_le32(a.p(), 7); }},
        {"no end header", [](Area& a) { store_le32(a.p() + a.n() - 4, 0); }},
        {"an entry table outside its block",
         [](Area& a) {
             a.module("LIB", "ADD", 1, 0);
             store_le32(a.p() + 8 + 24, 6000);
         }},
        {"too many entries",
         [](Area& a) {
             a.module("LIB", "ADD", 1, 0);
             store_le32(a.p() + 8 + 20, 33);
         }},
        {"a parameter list outside its block",
         [](Area& a) {
             a.module("LIB", "ADD", 1, 0);
             store_le32(a.p() + 8 + 72 + 28, 0x10000000u);
         }},
        {"an entry name without its end",
         [](Area& a) {
             a.module("LIB", "ADD", 1, 0);
             std::memset(a.p() + 8 + 72, 'X', 20);
         }},
    };
    // The same area undamaged: valid, its entry found, room left; so each
    // refusal below comes from the damage alone.
    {
        Area a(1024);
        ASSERT_EQ(a.module("LIB", "ADD", 1, 0), 8);
        EXPECT_TRUE(uSHLIB_area_valid(a.p(), a.n()));
        int m = 0, e = 0;
        EXPECT_TRUE(uSHLIB_area_find(a.p(), a.n(), "ADD", &m, &e));
        EXPECT_GT(uSHLIB_area_allocate(a.p(), a.n(), 16), 8);
    }
    for (const Damage& d : cases) {
        Area a(1024);
        d.apply(a);
        EXPECT_FALSE(uSHLIB_area_valid(a.p(), a.n())) << d.what;
        int m = 0, e = 0;
        EXPECT_FALSE(uSHLIB_area_find(a.p(), a.n(), "ADD", &m, &e)) << d.what;
        EXPECT_EQ(uSHLIB_area_allocate(a.p(), a.n(), 16), -1) << d.what;
    }
}

TEST(ShlibArea, AnAreaShowsItHoldsNoModuleOnlyWhenEmpty) {
    Area a(1024);
    EXPECT_FALSE(uSHLIB_area_may_hold_module(a.p(), a.n()));
    ASSERT_GE(a.module("LIB", "ADD", 2, 40), 0);
    EXPECT_TRUE(uSHLIB_area_may_hold_module(a.p(), a.n()));
    uSHLIB_area_init(a.p(), a.n());
    EXPECT_FALSE(uSHLIB_area_may_hold_module(a.p(), a.n()));
    // A first block that is free but stops short of the end (the words of an
    // area being changed) may have a module behind it.
    store_le32(a.p() + 4, a.n() - 112);
    EXPECT_TRUE(uSHLIB_area_may_hold_module(a.p(), a.n()));
    // Whenever the check says no module, a walk finds none: whatever the first
    // two words, nothing behind them is read.
    for (uint32_t state : {SHLIB_BLOCK_FREE, SHLIB_BLOCK_USED, SHLIB_BLOCK_END, 7u})
        for (uint32_t size : {0u, 16u, a.n() - 112, a.n() - 12, a.n() - 8}) {
            Area b(1024);
            ASSERT_GE(b.module("LIB", "ADD", 2, 40), 0);
            store_le32(b.p(), state);
            store_le32(b.p() + 4, size);
            int m = 0, e = 0;
            if (!uSHLIB_area_may_hold_module(b.p(), b.n())) {
                EXPECT_FALSE(uSHLIB_area_find(b.p(), b.n(), "ADD", &m, &e)) << state << " " << size;
            }
        }
    EXPECT_TRUE(uSHLIB_area_may_hold_module(a.p(), 8));
}

