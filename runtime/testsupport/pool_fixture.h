// Test support for the memory pool and the tables in it: a fresh pool of a
// chosen size for each test, the fixed-table variables unset, default settings.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "lifeline_fixture.h"
#include "uconfig.h"
#include "umain.h"
#include "unitran.h"
#include "ursvdwd.h"
#include "utaball.h"

// A reader over a byte image, as the save-file code hands one to the table loaders.
inline std::function<bool(uint8_t*, size_t)> byte_reader(std::vector<uint8_t> bytes) {
    return [bytes = std::move(bytes), pos = size_t{0}](uint8_t* p, size_t n) mutable {
        if (pos + n > bytes.size()) return false;
        std::copy(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(pos + n), p);
        pos += n;
        return true;
    };
}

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
    // A pool ready for translating lines: the reserved words built, command mode.
    void make_translating_pool() {
        make_pool();
        uRSVDWD_build();
        UNITRAN_set_mode_flags(0);
    }
    static int32_t blocks(PoolTableId id) { return uTabAll_table(id).blocks; }

    StartupSettings saved_settings_;
};
