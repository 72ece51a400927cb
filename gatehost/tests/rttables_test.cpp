// The session server's runtime tables: what creation lays down in shared memory
// and in the shared file, the probe of tables of an earlier run, removal refused
// while a job lives, the mends (failures returned, garbage and planted files
// refused, sizes kept in their fields), and the server's variable block.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "bytes.h"
#include "ghenv.h"
#include "pxbase.h"
#include "pxipc.h"
#include "rttables.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RuntimeTables : public ::testing::Test {
protected:
    void SetUp() override {
        // One namespace for the test process: its signal mailbox (which makes it
        // a live process for the tables) is made there once.
        static std::string ipc;
        if (ipc.empty()) {
            char t[] = "/tmp/kelm-rttables-ipc-XXXXXX";
            ipc = ::mkdtemp(t);
            ::setenv("KELMIPCDIR", ipc.c_str(), 1);
            static px::PosixLayerConfig block;
            block.flags = px::PX_FLAG_SIGNAL_THREAD;
            px::posix_init(&block);
            std::atexit([] { std::filesystem::remove_all(ipc); });
        }
        char tmpl[] = "/tmp/kelm-rttables-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        set("BBENV", dir_ + "/bbenv");
        for (const char* v : {"BBSHARE", "BBLARGEFILES", "BBTESTANDSET", "BBSHLIB", "BBCHAN", "BBNLOCKS", "BBSMEMORY",
                              "BBNJOBS", "BBNFILES", "BBSYS4SLOT", "BBMONSWAPSTACK", "BBSHLIBTRACE", "KELMNTREALINODES"})
            unset(v);
        gh::ResetRuntimeTablesForTests();
    }
    void TearDown() override {
        char message[gh::kTableMessageSize] = {};
        gh::RemoveRuntimeTables(message);
        gh::ResetRuntimeTablesForTests();
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::filesystem::remove_all(dir_);
    }
    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }
    void remember(const std::string& name) {
        if (saved_.count(name)) return;
        const char* v = std::getenv(name.c_str());
        saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    // Probe and start; the message of a refusal in *message.
    int start(std::string* message = nullptr) {
        gh::ProbeRuntimeTables();
        char m[gh::kTableMessageSize] = {};
        const int r = gh::StartRuntimeTables(m);
        if (message) *message = m;
        return r;
    }
    // A view of a segment of this test's namespace, as another process sees it.
    uint8_t* segment(int key, size_t size) {
        const int id = px::shmget(key, size, 0);
        if (id == -1) return nullptr;
        void* p = px::shmat(id, nullptr, 0);
        return p == reinterpret_cast<void*>(-1) ? nullptr : static_cast<uint8_t*>(p);
    }
    std::string dir_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

// A shared file found at BBSHARE that any account may write (or another account
// made without the kelm group) is not taken as running tables: its reason is
// returned and nothing of it is used; the server's own file is found again.
TEST_F(RuntimeTables, ASharedFileOthersCouldHavePlantedIsNotTaken) {
    const std::string path = dir_ + "/kelm.shr";
    set("BBSHARE", path);
    ASSERT_EQ(start(), 1);
    struct Case {
        unsigned mode;
        bool other_owner;   // uid and gid 65534 (needs root)
        const char* refusal;
        const char* why;
    } cases[] = {
        {0666, false, "every account can write to it", "a file every account may write"},
        {0660, true, "it belongs to another account and not to the kelm group", "another account's file"},
        {0600, false, nullptr, "the server's own file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.other_owner && ::geteuid() != 0) continue;
        gh::ResetRuntimeTablesForTests();
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(path.c_str(), c.other_owner ? 65534 : ::geteuid(), c.other_owner ? 65534 : ::getegid()), 0);
        gh::ProbeRuntimeTables();
        if (!c.refusal) {
            EXPECT_TRUE(gh::RuntimeRunning()) << gh::RuntimeTablesError();
            continue;
        }
        EXPECT_FALSE(gh::RuntimeRunning());
        EXPECT_EQ(gh::RuntimeTablesErrorNumber(), 9126);
        EXPECT_EQ(gh::RuntimeTablesError().rfind("the shared file " + path + " is not usable: " + c.refusal + " (", 0), 0u)
            << gh::RuntimeTablesError();
    }
    char message[gh::kTableMessageSize] = {};
    EXPECT_EQ(gh::RemoveRuntimeTables(message), 1) << message;
}

TEST_F(RuntimeTables, SharedMemoryAsCreated) {
    set("BBNJOBS", "20");
    set("BBNLOCKS", "100");
    set("BBNFILES", "100");
    set("BBSYS4SLOT", "4");
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(gh::RuntimeJobs(), 20u);
    EXPECT_EQ(gh::RuntimeLocks(), 100u);
    uint8_t* control = segment(kShmControlKey, kShmControlSize);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(load_be32(control + CTL_TABLE_SIZE), 10340u);
    EXPECT_EQ(control[CTL_TABLE_SIZE + 2], 0x28);
    EXPECT_EQ(control[CTL_TABLE_SIZE + 3], 0x64) << "big-endian: 00 00 28 64";
    uint8_t* table = segment(kShmTableKey, 10340);
    ASSERT_NE(table, nullptr);
    const uint32_t offsets[] = {160, 2168, 5372, 5776, 9680, 9680};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(load_le32(table + 4 * i), offsets[i]) << "header word " << i;
    EXPECT_EQ(load_le32(table + HDR_SEM_AREA), 10196u);
    EXPECT_EQ(load_le16(table + 160), 20) << "J at the job area";
    EXPECT_EQ(load_le16(table + 162), 4) << "BBSYS4SLOT as the split";
    EXPECT_EQ(load_le16(table + 2168), 100) << "L at the lock area";
    EXPECT_EQ(load_le16(table + 5372), 50) << "50 reserved entries";
    EXPECT_EQ(load_le16(table + 5776), 100) << "F at the file control area";
    EXPECT_EQ(load_le32(table + 9680), 512u) << "M at the shared data block";
    const int semid = px::semget(kShmSemaphoreKey, 0, 0);
    ASSERT_NE(semid, -1);
    for (int i = 0; i < kShmSemaphores; ++i) EXPECT_EQ(px::semctl(semid, i, px::PX_GETVAL), 1) << "semaphore " << i;
    const int queue = px::msgget(kInterJobQueueKey, 0666);
    EXPECT_NE(queue, -1) << "the inter-job queue";
    // This process's own ids of the set and the queue go, so that only the
    // server's keep them.
    px::semctl(semid, 0, px::PX_IPC_RMID);
    px::msgctl(queue, px::PX_IPC_RMID, nullptr);
    char message[gh::kTableMessageSize] = {};
    EXPECT_EQ(gh::StartRuntimeTables(message), 1) << "already running: 1 and nothing changes";
    px::shmdt(table);
    px::shmdt(control);
}

TEST_F(RuntimeTables, SharedFileAsCreated) {
    const std::string path = dir_ + "/kelm.shr";
    set("BBSHARE", path);
    set("BBNJOBS", "10");
    set("BBNLOCKS", "500");
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(gh::RuntimeLocks(), 224u) << "at most 224 lock slots in the file";
    const std::string f = read_file(path);
    EXPECT_EQ(f.size(), 2100u + 512 * ((15308 + 511) / 512));
    EXPECT_EQ(load_le32(reinterpret_cast<const uint8_t*>(f.data()) + 2100), 2260u) << "D4 08 00 00";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u) << "never open to every account";

    unset("BBNLOCKS");
    set("BBNJOBS", "10");
    char message[gh::kTableMessageSize] = {};
    ASSERT_EQ(gh::RemoveRuntimeTables(message), 1) << message;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(gh::RemoveRuntimeTables(message), 1) << "nothing to remove: 1";
}

TEST_F(RuntimeTables, SharedLibraryAreaTestAndSetAndSizesThatOnlyGrow) {
    set("BBNJOBS", "8");
    set("BBSHLIB", "1000");
    set("BBTESTANDSET", "Y");
    ASSERT_EQ(start(), 1);
    EXPECT_TRUE(gh::RuntimeTestAndSet());
    EXPECT_EQ(px::semget(kShmSemaphoreKey, 0, 0), -1) << "no semaphore set in test-and-set mode";
    uint8_t* control = segment(kShmControlKey, kShmControlSize);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control[CTL_SHLIB_SET], 1);
    const SharedLayout& l = gh::RuntimeLayout();
    uint8_t* table = segment(kShmTableKey, l.total);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(l.data_block - l.shlib_area, 1024u);
    EXPECT_EQ(load_le32(table + l.shlib_area), 0u);
    EXPECT_EQ(load_le32(table + l.shlib_area + 4), 1012u);
    EXPECT_EQ(load_le32(table + l.shlib_area + 1020), 0xFFFFFFFFu);
    for (int i = 0; i < kShmSemaphores; ++i) {
        const uint8_t* e = table + l.sem_area + 24 * i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e), 4), std::string("\x71\xCB\xA2\x04", 4)) << "entry " << i;
    }
    px::shmdt(table);
    px::shmdt(control);

    char message[gh::kTableMessageSize] = {};
    ASSERT_EQ(gh::RemoveRuntimeTables(message), 1) << message;
    set("BBNJOBS", "4");
    gh::ProbeRuntimeTables();
    EXPECT_EQ(gh::RuntimeJobs(), 8u) << "a smaller BBNJOBS leaves J as it was";
}

TEST_F(RuntimeTables, RemovalRefusedWhileAJobLives) {
    set("BBNJOBS", "4");
    ASSERT_EQ(start(), 1);
    uint8_t rec[kJobSlotSize] = {};
    store_le16(rec + JOB_IN_USE, 1);
    store_le32(rec + JOB_PID, static_cast<uint32_t>(::getpid()));
    ASSERT_TRUE(gh::WriteJobSlot(2, rec));
    EXPECT_EQ(gh::AnyActiveJobs(), 1);
    char message[gh::kTableMessageSize] = {};
    EXPECT_EQ(gh::RemoveRuntimeTables(message), 0);
    EXPECT_STREQ(message, "Cannot kill runtime: there are active jobs");
    EXPECT_TRUE(gh::RuntimeRunning());
    // A slot whose process is gone does not block removal.
    store_le32(rec + JOB_PID, 999999);
    ASSERT_TRUE(gh::WriteJobSlot(2, rec));
    EXPECT_EQ(gh::AnyActiveJobs(), 0);
    EXPECT_FALSE(gh::ReadJobSlot(4, rec)) << "index 4 of 4 slots is outside";
    EXPECT_FALSE(gh::ReadLockSlot(-1, rec, nullptr));
    EXPECT_EQ(gh::RemoveRuntimeTables(message), 1) << message;
    EXPECT_EQ(segment(kShmControlKey, kShmControlSize), nullptr) << "removed segments cannot be attached";
}

TEST_F(RuntimeTables, TablesOfAnEarlierRunAreFoundAndGarbageIsRefused) {
    set("BBNJOBS", "6");
    ASSERT_EQ(start(), 1);
    // A new server (this state forgotten, the objects kept by these views).
    uint8_t* control = segment(kShmControlKey, kShmControlSize);
    uint8_t* table = segment(kShmTableKey, kShmHeaderSize);
    ASSERT_NE(control, nullptr);
    ASSERT_NE(table, nullptr);
    gh::ResetRuntimeTablesForTests();
    set("BBNJOBS", "30");
    gh::ProbeRuntimeTables();
    EXPECT_TRUE(gh::RuntimeRunning()) << "found, not created";
    EXPECT_EQ(gh::RuntimeJobs(), 6u) << "the header found is what counts";
    gh::DetachRuntimeTables();

    store_le16(table + HDR_LOCKS, 0xFFFF);
    gh::ProbeRuntimeTables();
    EXPECT_FALSE(gh::RuntimeRunning()) << "a header that does not fit its segment";
    EXPECT_EQ(gh::RuntimeTablesErrorNumber(), 9126);
    EXPECT_NE(gh::RuntimeTablesError().find("lock area"), std::string::npos) << gh::RuntimeTablesError();
    store_le16(table + HDR_LOCKS, 50);
    gh::ProbeRuntimeTables();
    EXPECT_TRUE(gh::RuntimeRunning());
    px::shmdt(table);
    px::shmdt(control);
}

TEST_F(RuntimeTables, RefusalsComeBackWithTheirReason) {
    struct Case {
        std::function<void()> arrange;
        const char* text;
        const char* why;
    } cases[] = {
        {[&] { set("BBNJOBS", "70000"); }, "out of range", "70000 job slots do not fit the 16-bit count"},
        {[&] { set("BBSMEMORY", "70000"); }, "out of range", "BBSMEMORY above 65535"},
        {[&] { set("BBSHARE", dir_ + "/" + std::string(100, 'x')); }, "longer than 99", "a BBSHARE path of 100+ characters"},
        {[&] {
             const std::string target = dir_ + "/victim";
             std::filesystem::create_symlink(target, dir_ + "/planted");
             set("BBSHARE", dir_ + "/planted");
         },
         "cannot be created", "a dangling link planted at the shared file's name is not followed"},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange();
        std::string message;
        EXPECT_EQ(start(&message), 0) << c.why;
        EXPECT_NE(message.find(c.text), std::string::npos) << c.why << ": " << message;
        EXPECT_FALSE(gh::RuntimeRunning()) << c.why;
        TearDown();
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/victim"));
}

TEST(ServerVariables, BbenvBlockAfterTheProcessEnvironment) {
    char tmpl[] = "/tmp/kelm-ghenv-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string file = dir + "/bbenv";
    std::ofstream(file) << "# comment\n  BBNJOBS = 12\nBBNLOCKS=77\n   \nnot a variable line\n;x\nKTEST_FROM_ENV=file\nEMPTY=\n";
    ::chmod(file.c_str(), 0644);   // whatever the umask: only the owner writes it
    ::setenv("BBENV", file.c_str(), 1);
    ::setenv("KTEST_FROM_ENV", "environment", 1);
    std::vector<std::string> warnings;
    static std::vector<std::string>* sink;
    sink = &warnings;
    gh::uGENV_load_bbenv([](const std::string& t) { sink->push_back(t); });
    EXPECT_STREQ(gh::uGENV_ov_getenv("BBNLOCKS"), "77");
    EXPECT_STREQ(gh::uGENV_ov_getenv("BBNJOBS"), " 12") << "the name is trimmed, the value as written";
    EXPECT_STREQ(gh::uGENV_ov_getenv("KTEST_FROM_ENV"), "environment") << "the process environment wins";
    EXPECT_EQ(gh::uGENV_ov_getenv("EMPTY"), nullptr) << "empty counts as absent";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("line 5"), std::string::npos) << warnings[0];
    ::unsetenv("KTEST_FROM_ENV");
    ::unsetenv("BBENV");
    gh::uGENV_clear();
    std::filesystem::remove_all(dir);
}

// The block sets sizes, keys and the shared file for every runtime: a BBENV that
// another account wrote or may write is not read, and the refusal is reported.
TEST(ServerVariables, BbenvOfAnotherAccountOrWritableByOthersIsNotRead) {
    char tmpl[] = "/tmp/kelm-ghenv-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string file = dir + "/bbenv";
    struct Case {
        unsigned mode;
        bool other_owner;   // given to uid 65534 (needs root)
        const char* refusal;
        const char* why;
    };
    const Case cases[] = {
        {0644, false, nullptr, "the account's own file, written by it alone"},
        {0664, false, "others may write it", "the group may write it"},
        {0646, false, "others may write it", "every account may write it"},
        {0644, true, "it belongs to another user", "a file of another account"},
    };
    std::vector<std::string> warnings;
    static std::vector<std::string>* sink;
    sink = &warnings;
    ::setenv("BBENV", file.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.other_owner && ::geteuid() != 0) continue;
        std::filesystem::remove(file);
        std::ofstream(file) << "KTEST_GHENV_SIZE=99\n";
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.other_owner) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
        warnings.clear();
        gh::uGENV_load_bbenv([](const std::string& t) { sink->push_back(t); });
        if (!c.refusal) {
            EXPECT_STREQ(gh::uGENV_ov_getenv("KTEST_GHENV_SIZE"), "99");
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        EXPECT_EQ(gh::uGENV_ov_getenv("KTEST_GHENV_SIZE"), nullptr);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "BBENV file " + file + " not read: " + c.refusal);
    }
    ::unsetenv("BBENV");
    gh::uGENV_clear();
    std::filesystem::remove_all(dir);
}
