// Test support for code that needs the channel table as start-up makes it: a
// pool, the terminal description of the source tree (BBTERM) and the channel
// table, closed again after each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pool_fixture.h"
#include "tdf.h"
#include "ucc.h"
#include "uio.h"

// A file of the source tree: $KELM_SOURCE_DIR, else the tree the tests were built from.
inline std::string source_tree_file(const std::string& relative) {
    const char* d = std::getenv("KELM_SOURCE_DIR");
    return std::string(d ? d : KELM_SOURCE_DIR_DEFAULT) + "/" + relative;
}

class ChannelTableTest : public PoolTest {
protected:
    void TearDown() override {
        uIO_close(0, true, false);
        uCC_free_slots();
        PoolTest::TearDown();
    }
    // The channel table, as start-up makes it; the environment it reads is set first.
    void make_channel_table() {
        set_env("BBTERM", source_tree_file("share/ansi.tdf"));
        tdf_reset();
        uIO_init_channels();
    }
};
