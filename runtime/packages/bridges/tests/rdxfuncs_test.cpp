// The ISAM layer's codes as BASIC errors, and the layer answering "not
// handled" for everything while it is not started.
#include <gtest/gtest.h>

#include "channel.h"
#include "kelmrdxfuncs.h"
#include "rdxfuncs.h"

TEST(RdxFuncs, CodesAsBasicErrors) {
    const struct {
        int code;
        int error;
        const char* why;
    } cases[] = {
        {0, 0, "success"},
        {100, 13001, "a duplicate is a failure where no path takes it for one"},
        {110, 13001, "end of file likewise"},
        {111, 13001, "no record likewise"},
        {101, 47, "not open"},
        {102, 13001, "bad argument"},
        {103, 13001, ""},
        {108, 13001, ""},
        {109, 13001, ""},
        {112, 13001, ""},
        {114, 13001, ""},
        {134, 13001, "the last of the library's numbers"},
        {104, -10, "too many files"},
        {106, -10, "not exclusive"},
        {105, 67, "a file of another kind"},
        {107, 13002, "locked"},
        {113, 13002, "file locked"},
        {RDX_ZERO_BUFFER, 13003, ""},
        {RDX_BAD_RECORD, 77, "record 0"},
        {RDX_BAD_POSITION, 31, ""},
        {RDX_NO_STREAM_RECORD, 13005, ""},
        {RDX_NO_FILE, BRIDGE_NOT_HANDLED, "no such file: the native code runs"},
        {2, 13000, "a code of no meaning here"},
        {135, 13000, ""},
        {-7, 13000, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(rdxfuncs_status(c.code), c.error) << c.code << " " << c.why;
}

TEST(RdxFuncs, OffLeavesEverythingToTheRuntime) {
    ASSERT_FALSE(rdxfuncs_on());
    int fd = 0, length = 0;
    int64_t record = 0;
    char buffer[64] = {};
    EXPECT_EQ(kelmrdxfuncs_open(1, "/x", &fd), BRIDGE_NOT_HANDLED);
    EXPECT_EQ(kelmrdxfuncs_lopen(1, "X"), BRIDGE_NOT_HANDLED);
    EXPECT_EQ(kelmrdxfuncs_lopen_args(1, 1), BRIDGE_NOT_HANDLED);
    EXPECT_EQ(kelmrdxfuncs_getrec(1, &record), BRIDGE_NOT_HANDLED);
    EXPECT_EQ(kelmrdxfuncs_lread(1, 1, buffer, 64, &length), BRIDGE_NOT_HANDLED);
    EXPECT_EQ(kelmrdxfuncs_position(4, -1, 1, buffer, &length, 64, &record), BRIDGE_NOT_HANDLED);
    EXPECT_EQ(kelmrdxfuncs_close_all(), BRIDGE_NOT_HANDLED);
    EXPECT_EQ(kelmrdxfuncs_set_file_option(1, "AB"), BRIDGE_NOT_HANDLED);
}
