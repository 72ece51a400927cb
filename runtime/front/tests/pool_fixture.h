// Test support for the memory pool and the tables in it: a fresh pool of a
// chosen size for each test, the fixed-table variables unset, default settings.
#pragma once
#include <gtest/gtest.h>

#include "lifeline_fixture.h"
#include "uconfig.h"
#include "umain.h"
#include "utaball.h"

class PoolTest : public LifelineTest {
protected:
    void SetUp() override {
        LifelineTest::SetUp();
        for (const char* v : {"BBCHAN", "BBHMEM", "BBHTEXT", "BBCOMMON", "BBFREEZE", "BBWINDOWS", "BBMEMPOOL",
                              "BBREPREORGS", "BBVERBOSE", "BBNVAR", "BBSOURCE", "BBSEARCH", "BBCASE"})
            unset_env(v);
        saved_settings_ = uCONFIG_settings();
        uCONFIG_settings() = StartupSettings{};
        uTabAll_reset_for_tests();
        uMAIN_startup_finished();
    }
    void TearDown() override {
        uTabAll_reset_for_tests();
        uCONFIG_settings() = saved_settings_;
        LifelineTest::TearDown();
    }
    void make_pool(int64_t bytes = POOL_DEFAULT_BYTES) {
        uCONFIG_settings().mempool = static_cast<int32_t>(bytes);
        ASSERT_EQ(uTabAll_pool_init(), 0);
    }
    static int32_t blocks(PoolTableId id) { return uTabAll_table(id).blocks; }

    StartupSettings saved_settings_;
};
