// The file control table on real tables: shared registrations are counted,
// exclusive ones refused while any job has the file, the own job's second
// channel keeps its bit, dead jobs' bits are taken out, a full table refuses;
// the identity hand-over of the CALLs; and one registration seen by another
// process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "bytes.h"
#include "tables_fixture.h"
#include "tests/child_process.h"

namespace {

px::PosixStat stat_of(int fd) {
    px::PosixStat st{};
    px::NTfstatLFS(fd, &st);
    return st;
}

// Slot 0's job count, exclusive flag and bitmap bytes.
struct SlotView {
    uint16_t jobs = 0;
    uint16_t exclusive = 0;
    std::vector<int32_t> bits;
};
SlotView slot0() {
    SlotView v;
    uint8_t rec[kFileSlotSize];
    if (!uFCTL_copy_slot(0, rec)) return v;
    v.jobs = load_le16(rec + FCS_JOBS);
    v.exclusive = load_le16(rec + FCS_EXCLUSIVE);
    v.bits = uFCTL_slot_jobs(0);
    return v;
}

// A child: attaches as job `args[1]` and, for each line "s", "x" or "u",
// registers the file `args[0]` shared or exclusive on channel 1 or unregisters
// it, and answers with the result; ends with its input.
const kelmtest::RoleRegistrar registrar_role("fctl-registrar", [](const std::vector<std::string>& args) {
    start_posixlayer();
    uCONFIG_read_part1_large_files();
    uMAIN_startup_finished();
    uSHM_setup();
    uFCTL_init();
    uFCTL_set_job(std::stoi(args.at(1)));
    const int fd = px::NTopen(args.at(0).c_str(), plat::OPEN_RDONLY);
    const px::PosixStat st = stat_of(fd);
    for (std::string cmd = kelmtest::hear(); !cmd.empty(); cmd = kelmtest::hear()) {
        const int r = cmd == "x"   ? uFCTL_register_exclusive_open(1, fd, st)
                      : cmd == "s" ? uFCTL_register_shared_open(1, fd, st)
                                   : uFCTL_unregister(1);
        kelmtest::tell(std::to_string(r));
    }
    return 0;
});

}  // namespace

using FileControl = TablesTest;

TEST_F(FileControl, SharedExclusiveAndTheOwnJobsChannels) {
    for (TableMode mode : {TableMode::memory, TableMode::file}) {
        SCOPED_TRACE(mode_name(mode));
        TearDown();
        SetUp();
        start_tables(mode, 9);
        const std::string x = write_file("X", "data");
        const int fd = px::NTopen(x.c_str(), plat::OPEN_RDONLY);
        const px::PosixStat st = stat_of(fd);
        // Job 9 is another process (its own channel list); the others are this one.
        kelmtest::Child job9("fctl-registrar", {x, "9"});
        struct Step {
            int32_t job;
            char what;        // s shared, x exclusive, u unregister
            int32_t channel;
            int expect;
            uint16_t jobs_after;
            std::vector<int32_t> bits_after;
            const char* why;
        } steps[] = {
            {1, 's', 1, 0, 1, {1}, "job 1 opens X shared"},
            {9, 's', 1, 0, 2, {1, 9}, "job 9 too: one slot, count 2, job 9 in the second bitmap byte"},
            {3, 'x', 4, -1, 2, {1, 9}, "an exclusive open while jobs have X"},
            {1, 's', 2, 0, 2, {1, 9}, "job 1's second channel adds nothing"},
            {1, 'u', 1, 0, 2, {1, 9}, "closing one of job 1's two channels keeps its bit"},
            {1, 'u', 2, 0, 1, {9}, "closing the second takes it out"},
            {9, 'u', 1, 0, 0, {}, "the last close frees the slot"},
            {3, 'x', 4, 0, 1, {3}, "now job 3's exclusive open succeeds"},
            {3, 's', 5, -1, 1, {3}, "and even job 3's own shared open is refused"},
            {9, 's', 1, -1, 1, {3}, "as is everybody else's"},
            {3, 'u', 4, 0, 0, {}, "closing the exclusive channel clears the slot"},
        };
        for (const Step& s : steps) {
            int r = 0;
            if (s.job == 9) {
                job9.send(std::string(1, s.what));
                r = std::stoi(job9.line(5000));
            } else {
                uFCTL_set_job(s.job);
                if (s.what == 's') r = uFCTL_register_shared_open(s.channel, fd, st);
                else if (s.what == 'x') r = uFCTL_register_exclusive_open(s.channel, fd, st);
                else r = uFCTL_unregister(s.channel);
            }
            EXPECT_EQ(r, s.expect) << s.why;
            const SlotView v = slot0();
            EXPECT_EQ(v.jobs, s.jobs_after) << s.why;
            EXPECT_EQ(v.bits, s.bits_after) << s.why;
        }
        px::NTclose(fd);
    }
}

TEST_F(FileControl, DeadJobsFullTableAndTheHandOver) {
    start_tables(TableMode::memory, 9);
    const std::string x = write_file("X", "data");
    const int fd = px::NTopen(x.c_str(), plat::OPEN_RDONLY);
    const px::PosixStat st = stat_of(fd);
    uFCTL_set_job(2);
    ASSERT_EQ(uFCTL_register_shared_open(1, fd, st), 0);
    uFCTL_set_job(5);
    ASSERT_EQ(uFCTL_register_shared_open(2, fd, st), 0);
    uFCTL_remove_jobs({2, 7});
    EXPECT_EQ(slot0().bits, std::vector<int32_t>{5}) << "a dead job's bit goes, the count follows";
    EXPECT_EQ(slot0().jobs, 1);
    uFCTL_release_all();
    EXPECT_EQ(slot0().jobs, 0) << "release of all of job 5";

    // A full table: every slot a different identity, none of them X's (the
    // made-up inodes follow X's own, so none can be X's whatever inode it has).
    const uint32_t F = uSHM_layout().files;
    px::PosixStat other = st;
    uFCTL_set_job(1);
    for (uint32_t i = 0; i < F; ++i) {
        other.inode_low = st.inode_low + 1 + i;
        ASSERT_EQ(uFCTL_register_shared_open(static_cast<int32_t>(i), fd, other), 0);
    }
    std::string out;
    int r = 0;
    error_of([&] { r = uFCTL_register_shared_open(-1, fd, st); }, &out);
    EXPECT_EQ(r, -1);
    EXPECT_NE(out.find("The file control table has become full"), std::string::npos) << out;
    uFCTL_release_all();

    // The hand-over: the identity saved, the list put aside, read back and
    // registered again by the channel's access class.
    uFCTL_set_job(1);
    ASSERT_EQ(uFCTL_register_exclusive_open(4, fd, st), 0);
    uint8_t saved[12];
    uFCTL_save_identity(saved, 4);
    EXPECT_EQ(load_be32(saved), st.inode_low) << "big-endian: inode low first";
    EXPECT_EQ(uFCTL_push_table(), 0);
    EXPECT_EQ(uFCTL_stack_depth(), 1);
    EXPECT_EQ(uFCget_inode(saved, 4, fd, 0), 0) << "still registered for the job: nothing to do";
    uFCTL_release_all();
    EXPECT_EQ(uFCget_inode(saved, 4, fd, 3), 0) << "mode 3 registers shared again";
    EXPECT_EQ(slot0().exclusive, 0);
    uFCTL_set_job(2);
    EXPECT_EQ(uFCget_inode(saved, 6, fd, 1), -48) << "an exclusive registration refused";
    uFCTL_pop_table();
    EXPECT_EQ(uFCTL_stack_depth(), 1) << "the current list is not the saved one";
    px::NTclose(fd);
}

TEST_F(FileControl, RegistrationsBetweenProcesses) {
    start_tables(TableMode::memory, 9);
    const std::string x = write_file("X", "data");
    const int fd = px::NTopen(x.c_str(), plat::OPEN_RDONLY);
    const px::PosixStat st = stat_of(fd);
    uFCTL_set_job(1);
    ASSERT_EQ(uFCTL_register_exclusive_open(1, fd, st), 0);
    kelmtest::Child other("fctl-registrar", {x, "2"});
    other.send("s");
    EXPECT_EQ(other.line(5000), "-1") << "another runtime's shared open of an exclusive file";
    ASSERT_EQ(uFCTL_unregister(1), 0);
    ASSERT_EQ(uFCTL_register_shared_open(1, fd, st), 0);
    other.send("s");
    EXPECT_EQ(other.line(5000), "0") << "a second shared open";
    EXPECT_EQ(slot0().jobs, 2) << "counted in the shared table";
    EXPECT_EQ(slot0().bits, (std::vector<int32_t>{1, 2}));
    other.send("x");
    EXPECT_EQ(other.line(5000), "-1") << "an exclusive open of a file another runtime has";
    px::NTclose(fd);
}

// The log of registrations "<BBLOGFILETABLE>.<pid>": made owner-only; a link
// planted under the name (to a file of the user's) and a file of another
// account there are left as they were, and the log is reported as not opened.
TEST_F(FileControl, TheRegistrationLogIsOwnAndNeverFollowsALink) {
    const std::string x = write_file("X", "data");
    const int fd = px::NTopen(x.c_str(), plat::OPEN_RDONLY);
    const px::PosixStat st = stat_of(fd);
    const std::string base = dir_ + "/fctl";
    const std::string log = base + "." + std::to_string(::getpid());
    set_env("BBLOGFILETABLE", base);
    uCONFIG_read_group16();
    enum class Planted { nothing, link, others_file };
    for (Planted p : {Planted::nothing, Planted::link, Planted::others_file}) {
        SCOPED_TRACE(static_cast<int>(p));
        uFCTL_reset_for_tests();
        ::unlink(log.c_str());
        const std::string victim = write_file("victim", "keep\n");
        if (p == Planted::link) {
            ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
        }
        if (p == Planted::others_file) {
            if (::geteuid() != 0) continue;   // needs a file of another uid
            write_file("fctl." + std::to_string(::getpid()), "theirs\n");
            ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(log.c_str(), 0666), 0);
        }
        std::string out;
        error_of([&] { EXPECT_EQ(uFCTL_register_shared_open(1, fd, st), 0); }, &out);
        uFCTL_unregister(1);
        uFCTL_reset_for_tests();   // closes the log
        EXPECT_EQ(read_file(victim), "keep\n");
        struct stat sb {};
        ASSERT_EQ(::lstat(log.c_str(), &sb), 0);
        if (p == Planted::nothing) {
            EXPECT_TRUE(S_ISREG(sb.st_mode));
            EXPECT_EQ(sb.st_mode & 07777, 0600u);
            EXPECT_NE(read_file(log).find(" Shared open - fname is X"), std::string::npos) << read_file(log);
        } else {
            EXPECT_NE(out.find("Could not open " + log), std::string::npos) << out;
            if (p == Planted::link) {
                EXPECT_TRUE(S_ISLNK(sb.st_mode));
            } else {
                EXPECT_EQ(read_file(log), "theirs\n");
            }
        }
    }
    px::NTclose(fd);
}
