// The identity of a job that messages and interrupts reach: a slot whose
// process is gone, or whose process id another process has now (another start
// stamp), reads as free; the own and live slots give their process id; the
// BBTTYS device lookup of the port and console operations.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platproc.h"
#include "tests/child_process.h"
#include "tables_fixture.h"
#include "ushm_layout.h"

namespace {

class JobIdentity : public TablesTest {};

// A child with a signal mailbox (a live user of posixlayer) until told to end.
const kelmtest::RoleRegistrar live_role("job-identity-live", [](const std::vector<std::string>&) {
    start_posixlayer();
    kelmtest::tell("up");
    kelmtest::hear();
    return 0;
});

// Writes slot n as in use by pid with the given start stamp.
void plant_slot(int32_t n, int32_t pid, uint32_t stamp) {
    JobSlot s;
    s.pid = pid;
    s.in_use = 1;
    s.kind = JOBKIND_BG;
    s.start_stamp = stamp;
    uint8_t rec[kJobSlotSize];
    uSHM_store_job_slot(s, rec);
    uSHM_write_slot(n, rec);
}

}  // namespace

TEST_F(JobIdentity, ASlotReachesOnlyTheProcessThatTookIt) {
    start_tables(TableMode::memory);
    uSETjob();
    const int32_t own = uJOBS_own_slot();
    ASSERT_GE(own, 1);
    EXPECT_EQ(uJOBS_read_live_slot(own), ::getpid()) << "the own slot";
    const uint32_t stamp = static_cast<uint32_t>(plat::process_start_stamp(::getpid()));
    ASSERT_NE(stamp, 0u) << "the start time of a live process can be read";
    EXPECT_EQ(plat::process_start_stamp(::getpid()), plat::process_start_stamp(::getpid())) << "stable";

    // The own process id in another slot, with another start stamp: a later
    // process that got the id of the job which took that slot.
    plant_slot(5, ::getpid(), stamp + 1);
    EXPECT_EQ(uJOBS_read_live_slot(5), ::getpid()) << "the own id is always the own job";

    // A live job's slot reaches it; the same process id with another start
    // stamp is a later process that the slot's job never was.
    {
        kelmtest::Child live("job-identity-live", {});
        ASSERT_EQ(live.line(5000), "up");
        const uint32_t its = static_cast<uint32_t>(plat::process_start_stamp(live.pid()));
        plant_slot(4, live.pid(), its);
        EXPECT_EQ(uJOBS_read_live_slot(4), live.pid());
        plant_slot(4, live.pid(), its + 1);
        EXPECT_EQ(uJOBS_read_live_slot(4), -51) << "another process has the id now";
        plant_slot(4, live.pid(), 0);
        EXPECT_EQ(uJOBS_read_live_slot(4), live.pid()) << "a slot without a stamp: the mailbox decides";
        live.send("end");
    }

    // A live child whose slot carries a wrong stamp, then its own stamp.
    const int child = plat::spawn_child({"/bin/sleep", "5"});
    ASSERT_GT(child, 0);
    // The child is no posixlayer process: it has no mailbox and so is no live job.
    plant_slot(6, child, static_cast<uint32_t>(plat::process_start_stamp(child)));
    EXPECT_EQ(uJOBS_read_live_slot(6), -51) << "a process without a signal mailbox is no job";
    ::kill(child, SIGKILL);
    plat::wait_child(child);
    EXPECT_EQ(plat::process_start_stamp(child), 0u) << "an ended process has no stamp";
    EXPECT_EQ(uJOBS_read_live_slot(99), -70);
    EXPECT_EQ(uJOBS_read_live_slot(7), -51) << "free";
    EXPECT_TRUE(uJOBS_pid_has_live_slot(::getpid()));
    EXPECT_FALSE(uJOBS_pid_has_live_slot(::getpid() + 0x10000)) << "the same low 16 bits are not the same job";
    EXPECT_FALSE(uJOBS_pid_has_live_slot(::getpid() & 0xffff) && (::getpid() & 0xffff) != ::getpid())
        << "nor the low 16 bits alone";
    EXPECT_FALSE(uJOBS_pid_has_live_slot(0));
}

TEST_F(JobIdentity, TerminalLinesOfBBTTYS) {
    std::ofstream(dir_ + "/ttys") << "# lines\n-/dev/pts/77 7\ntty3:3,4\n/dev/null 9 rest of line\n";
    set_env("BBTTYS", dir_ + "/ttys");
    std::string device;
    EXPECT_TRUE(uJOBS_bbttys_device(7, &device));
    EXPECT_EQ(device, "/dev/pts/77") << "a leading '-' is skipped";
    EXPECT_TRUE(uJOBS_bbttys_device(3, &device));
    EXPECT_EQ(device, "tty3") << "the name ends at ':'";
    EXPECT_FALSE(uJOBS_bbttys_device(4, &device)) << "only the first number is the line";
    EXPECT_TRUE(uJOBS_bbttys_device(9, &device));
    EXPECT_EQ(device, "/dev/null");
    EXPECT_FALSE(uJOBS_bbttys_device(8, &device));
    unset_env("BBTTYS");
    EXPECT_FALSE(uJOBS_bbttys_device(7, &device)) << "BBTTYS unset";
}
