// The start-up side of channels and storage: working alone, the shared file,
// the missing shared tables, the job slot, the COMMON size, the channel cache
// ring and the channel table with channel 16.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lifeline_fixture.h"
#include "kelm_control.h"
#include "ublk.h"
#include "ucc.h"
#include "uexcep.h"
#include "uio.h"
#include "ujobs.h"
#include "umain.h"
#include "ushm.h"

using StartupFiles = LifelineTest;

namespace {

// Runs body after start-up: the BASIC error it raised (0 none).
template <class F>
int error_of(F&& body) {
    uMAIN_startup_finished();
    uEXCEP_state().err_value = 0;
    ::testing::internal::CaptureStdout();
    int n = 0;
    try {
        body();
    } catch (const ResumeExecution&) {
        n = uEXCEP_state().err_value;
    }
    ::testing::internal::GetCapturedStdout();
    return n;
}

// A shared file for 4 jobs as the table creator lays it out: its header at
// byte 2100, its areas rounded up to whole blocks.
std::string shared_file_image() {
    SharedTableSizes sizes;
    sizes.jobs = 4;
    sizes.file_mode = true;
    const SharedLayout layout = uSHM_compute_layout(sizes);
    std::string file(2100 + (layout.total + 511) / 512 * 512, '\0');
    uSHM_store_header(layout, reinterpret_cast<uint8_t*>(file.data()) + 2100);
    return file;
}

}  // namespace

TEST_F(StartupFiles, StorageModes) {
    // A shared file as the table creator lays it out, and one whose header is all
    // zeros (no slots anywhere).
    const std::string file = shared_file_image();
    std::string zeros(2100 + 160, '\0');
    struct Case {
        std::string share;   // "" unset
        SharedStorageMode mode;
        int error;
        const char* why;
    } cases[] = {
        {dir_, SharedStorageMode::alone, 0, "a directory cannot be opened: alone"},
        {dir_ + "/missing", SharedStorageMode::alone, 0, "a missing file: alone"},
        {write_file("share", file), SharedStorageMode::shared_file, 0, "the shared file"},
        {write_file("zeros", zeros), SharedStorageMode::detached, 9125, "a header without slots is refused"},
        {write_file("short", "x"), SharedStorageMode::detached, 9824, "a shared file without header"},
        {"", SharedStorageMode::detached, 9125, "no BBSHARE and no shared tables"},
    };
    for (const Case& c : cases) {
        if (c.share.empty()) unset_env("BBSHARE");
        else set_env("BBSHARE", c.share);
        EXPECT_EQ(error_of([] { uSHM_setup(); }), c.error) << c.why;
        EXPECT_EQ(uSHM_mode(), c.mode) << c.why;
        uSHM_detach();
    }
}

// The shared file holds every runtime's jobs and locks: one that any account may
// write, or that another account made without the kelm group, is refused with
// its reason, before anything of it is used.
TEST_F(StartupFiles, ASharedFileOthersCouldHavePlantedIsRefused) {
    const std::string file = shared_file_image();
    const group* kelm = ::getgrnam("kelm");
    struct Case {
        unsigned mode;
        bool other_owner;    // uid 65534 (needs root)
        bool kelm_group;     // with the kelm group (needs it to exist)
        const char* refusal;
        const char* why;
    } cases[] = {
        {0600, false, false, nullptr, "the account's own file"},
        {0666, false, false, "every account can write to it", "a file every account may write"},
        {0660, true, false, "it belongs to another account and not to the kelm group", "another account's file"},
        {0660, true, true, nullptr, "a runtime user's file with the kelm group"},
    };
    const std::string share = dir_ + "/kelm.shr";
    set_env("BBSHARE", share);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if ((c.other_owner && ::geteuid() != 0) || (c.kelm_group && !kelm)) continue;
        write_file("kelm.shr", file);
        ASSERT_EQ(::chmod(share.c_str(), c.mode), 0);
        if (c.other_owner) {
            ASSERT_EQ(::chown(share.c_str(), 65534, c.kelm_group ? kelm->gr_gid : 65534), 0);
        }
        const int error = error_of([] { uSHM_setup(); });
        if (c.refusal) {
            EXPECT_EQ(error, 9125);
            EXPECT_EQ(uSHM_mode(), SharedStorageMode::detached);
            EXPECT_EQ(uSHM_detail_text(), "shared file " + share + ": " + c.refusal);
        } else {
            EXPECT_EQ(error, 0);
            EXPECT_EQ(uSHM_mode(), SharedStorageMode::shared_file);
        }
        uSHM_detach();
    }
}

TEST_F(StartupFiles, JobSlotWorkingAlone) {
    set_env("BBSHARE", dir_);
    uSHM_setup();
    struct Case {
        std::vector<std::string> args;
        int32_t terminal;
        int error;
        int32_t terminal_after;
        const char* why;
    } cases[] = {
        {{"kelm"}, 0, 0, 1, "the slot becomes the terminal number"},
        {{"kelm"}, -1, 0, -1, "a background job keeps -1"},
        {{"kelm", "-T1"}, -1, 0, 1, "-T1 forces slot 1"},
        {{"kelm", "-T7"}, 0, 9181, 0, "one slot only: -T7 is too large"},
    };
    for (const Case& c : cases) {
        uMAIN_reset_for_tests();
        std::vector<char*> argv;
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        uMAIN_scan_command_line(static_cast<int>(argv.size()), argv.data());
        uMAIN_set_terminal_number(c.terminal);
        EXPECT_EQ(error_of([] { uSETjob(); }), c.error) << c.why;
        if (!c.error) {
            EXPECT_EQ(uJOBS_own_slot(), 1) << c.why;
        }
        EXPECT_EQ(uMAIN_terminal_number(), c.terminal_after) << c.why;
    }
    uSHM_detach();
}

TEST_F(StartupFiles, CommonSize) {
    struct Case {
        const char* value;
        int32_t size;
    } cases[] = {{nullptr, 512}, {"100", 512}, {"1024", 1024}, {"2048", 2048}, {"4096", 512}};
    for (const Case& c : cases) {
        if (c.value) set_env("BBCOMMON", c.value);
        else unset_env("BBCOMMON");
        uBLK_init_common_size();
        EXPECT_EQ(uBLK_common_size(), c.size) << (c.value ? c.value : "unset");
    }
}

TEST_F(StartupFiles, ChannelCacheRing) {
    set_env("BBPHYSCHAN", "10");
    uCC_init();
    ASSERT_EQ(uCC_slot_count(), 10);
    const PhysicalSlot* s = uCC_slots();
    int at = uCC_head();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(s[at].fd, -1);
        EXPECT_EQ(s[s[at].next].previous, at) << "ring links agree";
        at = s[at].next;
    }
    EXPECT_EQ(at, uCC_head()) << "the ring closes after every slot";
    uCC_free_slots();
    EXPECT_EQ(uCC_slot_count(), 0);
}

TEST_F(StartupFiles, ChannelTableWithTheTerminal) {
    set_env("BBTERM", dir_ + "/missing.tdf");
    int fatal = fatal_number_of([] { uIO_init_channels(); });
    EXPECT_EQ(fatal, 9131) << "a terminal definition that cannot be loaded";
    ASSERT_GT(uIO_channel_count(), CHANNEL_TERMINAL);
    EXPECT_EQ(uIO_channel(CHANNEL_TERMINAL)->fd, 1);
    EXPECT_EQ(uIO_channel(0)->fd, -1);
    EXPECT_EQ(uIO_channel(uIO_channel_count()), nullptr);
    EXPECT_EQ(uIO_terminal_input_channel(), CHANNEL_TERMINAL);
    set_env("BBTIMEOUT", "-4");
    uIO_init_timeout();
    EXPECT_EQ(uIO_timeout_seconds(), 0) << "negative gives no time-out";
    set_env("BBTIMEOUT", "30");
    uIO_init_timeout();
    EXPECT_EQ(uIO_timeout_seconds(), 30);
    set_env("BBPOPEN", write_file("popen", std::string(200, 'o')));
    uIO_load_printer_strings();
    EXPECT_EQ(uIO_printer_open_string().size(), 128u) << "the first 128 bytes";
    EXPECT_TRUE(uIO_printer_close_string().empty());
}
