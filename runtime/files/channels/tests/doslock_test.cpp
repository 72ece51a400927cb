// DOS-style locks between two runtime processes on one set of shared tables:
// all-or-nothing locks of records from a channel's position (the position kept),
// a refused request leaving nothing behind, locking a record twice, unlock of
// all of a channel's records, tests, CLOSE releasing them with BBSLOCK=TABLE, a
// lock kind no program may use answered by an error; the retry settings; and
// the held list of byte-range locks undone before a file is closed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "../../shared/tests/tables_fixture.h"
#include "engine.h"
#include "platfile.h"
#include "tdf.h"
#include "tests/child_process.h"
#include "ucc.h"
#include "udoslockf.h"
#include "uio.h"
#include "uopen.h"
#include "utaball.h"

namespace {

std::string source_file(const std::string& relative) {
    const char* d = std::getenv("KELM_SOURCE_DIR");
    return std::string(d ? d : KELM_SOURCE_DIR_DEFAULT) + "/" + relative;
}

// The pool and the channel table of a runtime (the tables are attached apart).
void start_channels() {
    uCONFIG_settings().mempool = static_cast<int32_t>(POOL_DEFAULT_BYTES);
    uTabAll_reset_for_tests();
    if (uTabAll_pool_init() != 0) throw std::runtime_error("pool");
    ::setenv("BBTERM", source_file("share/ansi.tdf").c_str(), 1);
    tdf_reset();
    uIO_init_channels();
}

// OPEN FILE(channel, 5) name: 0 or the error.
int open_channel(int channel, const std::string& name) {
    static std::string text;
    text = name;
    EngineRegisters& r = uENGINE_regs;
    r.arg[2] = channel;
    r.arg[3] = 5;
    r.s1 = StringOperand{};
    r.s1.data = reinterpret_cast<uint8_t*>(text.data());
    r.s1.length = static_cast<int32_t>(text.size());
    r.a = 0;
    int e = 0;
    try {
        uOPEN_open_channel(true);
        e = static_cast<int>(r.a);
    } catch (const ResumeExecution&) {
        e = uEXCEP_state().err_value;
    }
    return e;
}

// A lock step at a position: its result, or "E<error>".
std::string lock_at(int channel, int kind, int64_t position, int64_t count, int64_t length) {
    try {
        uIO_position(channel, position);
        return std::to_string(udoslockf_lock(channel, kind, count, length));
    } catch (const ResumeExecution&) {
        return "E" + std::to_string(uEXCEP_state().err_value);
    }
}

// The other runtime: job 2 with channel 1 on the file; lines "kind position
// count length" answered with the result.
const kelmtest::RoleRegistrar kOther("dos-locker", [](const std::vector<std::string>& args) {
    start_posixlayer();
    try {
        start_channels();
        uCONFIG_read_part1_large_files();
        uSHM_setup();
        uLOCK_setup();
    } catch (...) {
        return 3;
    }
    uLOCK_set_owner(2, static_cast<int32_t>(::getpid()));
    uFCTL_set_job(2);
    uMAIN_startup_finished();
    uCONFIG_settings().slock = 2;
    udoslockf_read_settings();
    if (open_channel(1, args[0]) != 0) return 4;
    kelmtest::tell("ready");
    for (std::string line; !(line = kelmtest::hear()).empty();) {
        std::istringstream in(line);
        int kind;
        int64_t position, count, length;
        in >> kind >> position >> count >> length;
        kelmtest::tell(lock_at(1, kind, position, count, length));
    }
    return 0;
});

class DosLocks : public TablesTest {
protected:
    void SetUp() override {
        TablesTest::SetUp();
        saved_ = uCONFIG_settings();
        uCONFIG_settings() = StartupSettings{};
        for (const char* v : {"BBDOSSLOCK", "BBSLOCKDELAY", "BBSLOCKRETRY", "BBCASE"}) unset_env(v);
        start_channels();
        start_tables(TableMode::memory);
        uCONFIG_settings().slock = 2;
        udoslockf_read_settings();
        write_file("DATA", std::string(4000, 'x'));
        ASSERT_EQ(open_channel(1, "DATA"), 0);
    }
    void TearDown() override {
        uIO_close(0, true, false);
        uCC_free_slots();
        uTabAll_reset_for_tests();
        uCONFIG_settings() = saved_;
        udoslockf_read_settings();
        TablesTest::TearDown();
    }
    uint16_t shared_slots() {
        ShmGuard guard(SEM_LOCKS);
        const uint16_t n = load_le16(uSHM_lock_area() + 2);
        guard.give(false);
        return n;
    }
    StartupSettings saved_;
};

}  // namespace

TEST_F(DosLocks, RecordsConflictBetweenTwoProcessesAllOrNothing) {
    kelmtest::Child other("dos-locker", {dir_ + "/DATA"});
    ASSERT_EQ(other.line(), "ready");
    auto ask = [&](const std::string& step) {
        other.send(step);
        return other.line();
    };
    EXPECT_EQ(lock_at(1, DOSLOCK_LOCK, 1000, 3, 100), "0") << "records 1000, 1100, 1200";
    EXPECT_EQ(uIO_get_position(1), 1000) << "the position is kept";
    EXPECT_EQ(udoslockf_count(), 3);
    EXPECT_EQ(shared_slots(), 3);
    EXPECT_EQ(lock_at(1, DOSLOCK_LOCK, 1100, 1, 100), "0") << "a record held already is granted";
    EXPECT_EQ(shared_slots(), 3) << "without a second shared lock";

    struct Step {
        std::string request;   // kind position count length, in the other process
        std::string answer;
        const char* why;
    };
    const Step steps[] = {
        {"1 1100 1 100", "-1", "1100..1199 is held by the first process"},
        {"1 800 3 100", "-1", "all or nothing: 1000 is held"},
        {"5 1100 2 100", "-1", "a test of held records"},
        {"5 2000 2 100", "0", "a test of free records"},
        {"1 1300 2 100", "0", "free records: 1300 and 1400"},
        {"2 0 1 1", "E-1002", "a kind no program may use is an error, not an exit"},
    };
    for (const Step& s : steps) EXPECT_EQ(ask(s.request), s.answer) << s.why;
    EXPECT_EQ(shared_slots(), 5) << "a refused request or a test leaves no shared lock";

    EXPECT_EQ(lock_at(1, DOSLOCK_LOCK, 1250, 2, 100), "-1") << "1350 is the other process's";
    EXPECT_EQ(udoslockf_count(), 3) << "the refused request left no entry";
    EXPECT_EQ(shared_slots(), 5);
    EXPECT_EQ(lock_at(1, DOSLOCK_UNLOCK, 1100, 1, 100), "0");
    EXPECT_EQ(ask("1 1100 1 100"), "0") << "released";
    EXPECT_EQ(lock_at(1, DOSLOCK_UNLOCK, 0, 0, 100), "0") << "count 0: every record of the channel";
    EXPECT_EQ(udoslockf_count(), 0);
    EXPECT_EQ(ask("1 1000 1 100"), "0");

    EXPECT_EQ(lock_at(1, 9, 0, 1, 1), "E-1002");
    EXPECT_EQ(lock_at(1, DOSLOCK_LOCK, 3000, 1, 100), "0");
    EXPECT_EQ(ask("5 3000 1 100"), "-1");
    uIO_close(1, false, false);
    EXPECT_EQ(udoslockf_count(), 0) << "with BBSLOCK=TABLE CLOSE releases the channel's locks";
    EXPECT_EQ(ask("5 3000 1 100"), "0");
}

TEST_F(DosLocks, SettingsAndTableSize) {
    struct Case {
        const char* delay;
        const char* retry;
        int want_delay, want_retry;
    };
    const Case cases[] = {{"-5", "-7", 1, -1}, {"3", "4", 3, 4}, {nullptr, nullptr, 0, -1}};
    for (const Case& c : cases) {
        if (c.delay) set_env("BBSLOCKDELAY", c.delay);
        else unset_env("BBSLOCKDELAY");
        if (c.retry) set_env("BBSLOCKRETRY", c.retry);
        else unset_env("BBSLOCKRETRY");
        udoslockf_read_settings();
        EXPECT_EQ(udoslockf_read_delay(), c.want_delay);
        EXPECT_EQ(udoslockf_read_retry(), c.want_retry);
    }
    set_env("BBDOSSLOCK", "5");
    udoslockf_read_settings();
    EXPECT_EQ(lock_at(1, DOSLOCK_LOCK, 0, 30, 10), "0") << "never fewer than 30 entries";
    EXPECT_EQ(lock_at(1, DOSLOCK_LOCK, 300, 1, 10), "E9456");
    EXPECT_EQ(udoslockf_count(), 30) << "a full table keeps what it had";
    EXPECT_EQ(shared_slots(), 30);
    EXPECT_FALSE(udoslockf_channel_unlocked(1)) << "a locked channel's file is not parked";
    udoslockf_unlock_all();
    EXPECT_TRUE(udoslockf_channel_unlocked(1));
    EXPECT_EQ(shared_slots(), 0);

    uCONFIG_settings().slock = 0;
    udoslockf_read_settings();
    EXPECT_EQ(lock_at(1, 2, 0, 1, 1), "0") << "without the table every request succeeds";
    EXPECT_EQ(shared_slots(), 0);
}

TEST_F(DosLocks, HeldByteRangeLocksAreUndoneBeforeClose) {
    const int fd = ::open((dir_ + "/DATA").c_str(), O_RDWR | O_CLOEXEC);
    const int probe = plat::open_lock_probe(fd);
    ASSERT_GE(probe, 0);
    const uint32_t owner[3] = {1, 2, 3};
    for (int64_t at : {0, 100, 200}) {
        ASSERT_EQ(plat::lock_range(fd, probe, static_cast<uint64_t>(at), 10, false), 0);
        ASSERT_EQ(LockSave_add(fd, at, 10, owner), 1);
    }
    ASSERT_EQ(LockSave_add(99, 0, 10, owner), 1);
    EXPECT_TRUE(LockSave_owner_holds_lock(owner));
    EXPECT_NE(LockSave_find(fd, 100, 10), nullptr);
    std::vector<int64_t> seen;
    for (const HeldLock* h = LockSave_next_for_file(fd, nullptr); h; h = LockSave_next_for_file(fd, h))
        seen.push_back(h->offset);
    EXPECT_EQ(seen, (std::vector<int64_t>{200, 100, 0})) << "newest first, the descriptor's only";
    EXPECT_EQ(LockSave_remove(fd, 100, 10), 1);
    EXPECT_EQ(LockSave_remove(fd, 100, 10), 0);
    EXPECT_EQ(plat::unlock_range(fd, 100, 10), 0);
    EXPECT_EQ(plat::range_free(probe, 0, 10), 0) << "still locked";
    LockSave_unlock_file(fd);
    EXPECT_EQ(plat::range_free(probe, 0, 10), 1);
    EXPECT_EQ(plat::range_free(probe, 200, 10), 1);
    EXPECT_EQ(LockSave_next_for_file(fd, nullptr), nullptr);
    EXPECT_NE(LockSave_next_for_file(99, nullptr), nullptr) << "another descriptor's lock stays";
    LockSave_remove(99, 0, 10);
    ::close(probe);
    ::close(fd);
}

// A read refused with EACCES (the first read made by the caller) is made
// again: within the retries it comes through; more than BBSLOCKRETRY + 1
// refused repetitions are error 9469; another failure is given back at once.
TEST_F(DosLocks, ARefusedReadIsMadeAgainWithinTheRetries) {
    set_env("BBSLOCKRETRY", "2");
    udoslockf_read_settings();
    int calls = 0;
    auto refused = [&](int times) {
        return [&calls, times]() -> ssize_t {
            if (++calls <= times) {
                errno = EACCES;
                return -1;
            }
            return 10;
        };
    };
    EXPECT_EQ(uIO_retry_refused_read(refused(2)), 10);
    EXPECT_EQ(calls, 3) << "two repetitions refused, the third comes through";
    calls = 0;
    std::string raised;
    try {
        uIO_retry_refused_read(refused(100));
    } catch (const ResumeExecution&) {
        raised = "E" + std::to_string(uEXCEP_state().err_value);
    }
    EXPECT_EQ(raised, "E9469");
    EXPECT_EQ(calls, 4) << "raised once more than BBSLOCKRETRY + 1 repetitions were refused";
    calls = 0;
    auto broken = [&]() -> ssize_t {
        ++calls;
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(uIO_retry_refused_read(broken), -1);
    EXPECT_EQ(calls, 1);
}
