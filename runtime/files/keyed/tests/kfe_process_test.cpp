// Several processes on one index: two and eight runtimes attached to one set of
// shared tables add and find keys in the same file at once under the engine's
// record lock (no key lost, the structure whole); and a process killed with
// SIGKILL in the middle of its adds and deletes leaves a file that the engine
// reads correctly or reports as damaged.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../shared/tests/tables_fixture.h"
#include "kfe.h"
#include "kfe_check.h"
#include "keyedfile.h"
#include "tests/child_process.h"

namespace {

std::string key_of(int n) {
    char k[16];
    std::snprintf(k, sizeof k, "P%09d", n);
    return k;
}

int create_index(const std::string& path, int64_t blocks, uint32_t extent_size) {
    KfeCreateArgs a;
    a.path = path;
    a.flags = O_RDWR | O_CREAT | O_TRUNC;
    a.mode = 0600;
    a.kind = 'I';
    a.length = 10;
    a.count = blocks;
    const int fd = kfe_create(a);
    if (fd >= 0 && extent_size) kfe_convert_header(fd, 0, extent_size, -1);
    return fd;
}

// A runtime: attached to the tables as job `job`, it adds keys job, job + n,
// job + 2n ... (its keys and the others' share the leaves), finding each one
// back and a few earlier ones, all under the lock "KEYEDTEST".
const kelmtest::RoleRegistrar adder("keyed-adder", [](const std::vector<std::string>& args) {
    if (args.size() < 4) return 2;
    const int job = std::stoi(args[1]), processes = std::stoi(args[2]), count = std::stoi(args[3]);
    start_posixlayer();
    try {
        uCONFIG_read_part1_large_files();
        uSHM_setup();
        uLOCK_setup();
    } catch (...) {
        return 3;
    }
    uLOCK_set_owner(job, static_cast<int32_t>(::getpid()));
    const int fd = ::open(args[0].c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 4;
    KeyedIndex ix(fd, 0, KfeOptions{});
    ix.set_lock("KEYEDTEST");
    kelmtest::tell("ready");
    if (kelmtest::hear() != "go") return 5;
    std::mt19937 rnd(static_cast<unsigned>(job));
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        const int n = i * processes + job;
        const KeyedAnswer a = ix.add(key_of(n), static_cast<uint64_t>(n));
        if (!a.ok() || a.value != n) ++wrong;
        const int earlier = static_cast<int>(rnd() % static_cast<unsigned>(i + 1)) * processes + job;
        const KeyedAnswer f = ix.find(key_of(earlier));
        if (!f.ok() || f.value != earlier) ++wrong;
    }
    kelmtest::tell("done " + std::to_string(wrong));
    ::close(fd);
    uLOCK_remove_all();
    return 0;
});

class KeyedProcesses : public TablesTest {};

}  // namespace

TEST_F(KeyedProcesses, TwoAndEightProcessesAddAndFindInOneFile) {
    start_tables(TableMode::memory, 12);
    for (int processes : {2, 8}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        const std::string path = dir_ + "/shared" + std::to_string(processes);
        const int fd = create_index(path, 20, 16);
        ASSERT_GE(fd, 0);
        const int count = 12000 / processes;
        std::vector<std::unique_ptr<kelmtest::Child>> kids;
        for (int j = 1; j <= processes; ++j)
            kids.push_back(std::make_unique<kelmtest::Child>(
                "keyed-adder", std::vector<std::string>{path, std::to_string(j + 1), std::to_string(processes),
                                                        std::to_string(count)}));
        for (auto& k : kids) ASSERT_EQ(k->line(10000), "ready");
        for (auto& k : kids) k->send("go");
        for (auto& k : kids) EXPECT_EQ(k->line(120000), "done 0");
        for (auto& k : kids) EXPECT_EQ(k->wait_exit(10000), 0);

        IndexChecker check(fd, 0);
        const CheckResult r = check.run();
        ASSERT_TRUE(r.ok) << r.why;
        ASSERT_EQ(r.entries.size(), static_cast<size_t>(count * processes)) << "no key lost";
        std::set<int> seen;
        for (const CheckedEntry& e : r.entries) {
            EXPECT_EQ(e.key, key_of(static_cast<int>(e.pointer)));
            seen.insert(static_cast<int>(e.pointer));
        }
        EXPECT_EQ(seen.size(), r.entries.size());
        ::close(fd);
    }
}

namespace {

// Adds keys in a scattered order and deletes runs of them, telling the parent
// after each operation; the parent kills it at some point.
const kelmtest::RoleRegistrar crasher("keyed-crasher", [](const std::vector<std::string>& args) {
    if (args.empty()) return 2;
    const int fd = ::open(args[0].c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 4;
    KeyedIndex ix(fd, 0, KfeOptions{});
    for (int i = 0; i < 1000000; ++i) {
        const int n = (i * 7919) % 20011;
        if (i % 5 == 4) {
            const int d = ((i - 3) * 7919) % 20011;
            ix.remove(key_of(d), 0);
            kelmtest::tell("d " + std::to_string(d));
        } else {
            ix.add(key_of(n), static_cast<uint64_t>(n + 1));
            kelmtest::tell("a " + std::to_string(n));
        }
    }
    return 0;
});

}  // namespace

TEST_F(KeyedProcesses, AKilledWriterLeavesAReadableOrDamagedFile) {
    std::mt19937 rnd(11);
    int checked = 0;
    for (int64_t blocks : {int64_t{20}, int64_t{70000}}) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE((blocks > 65535 ? "2048-byte blocks, round " : "512-byte blocks, round ") +
                         std::to_string(round));
            const std::string path = dir_ + "/crash";
            const int made = create_index(path, blocks, 8);
            ASSERT_GE(made, 0);
            ::close(made);
            std::set<int> present;
            kelmtest::Child child("keyed-crasher", {path});
            const int acks = 200 + static_cast<int>(rnd() % 3000);
            auto take = [&](const std::string& l) {
                const int n = std::stoi(l.substr(2));
                if (l[0] == 'a') present.insert(n);
                else present.erase(n);
            };
            for (int i = 0; i < acks; ++i) {
                const std::string l = child.line(10000);
                ASSERT_GT(l.size(), 2u) << l;
                take(l);
            }
            child.signal(SIGKILL);
            // Every operation it told of before it died; at most one more was cut short.
            for (std::string l = child.line(10000); l != "<eof>" && l != "<timeout>"; l = child.line(10000))
                if (l.size() > 2) take(l);
            child.kill_and_reap();

            // What the engine reads: every acknowledged key, nothing else but the
            // operation that was cut short; or a reported damage.
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            KeyedIndex ix(fd, 0, KfeOptions{});
            bool damaged = false;
            std::set<int> walked;
            KeyedAnswer a = ix.first();
            for (int steps = 0; a.ok() && a.value != 0 && steps < 40000; ++steps) {
                EXPECT_EQ(a.key, key_of(static_cast<int>(a.value) - 1));
                walked.insert(static_cast<int>(a.value) - 1);
                a = ix.next();
            }
            if (!a.ok()) damaged = a.status == KFE_STRUCTURE;
            int not_found = 0;
            for (int n : present) {
                const KeyedAnswer f = ix.find(key_of(n));
                if (f.status == KFE_STRUCTURE) damaged = true;
                else if (f.value != n + 1) ++not_found;
            }
            if (!damaged) {
                // The operation cut short (done, but not told) is the only difference.
                std::vector<int> extra, missing;
                for (int n : walked)
                    if (!present.count(n)) extra.push_back(n);
                for (int n : present)
                    if (!walked.count(n)) missing.push_back(n);
                EXPECT_LE(extra.size() + missing.size(), 1u) << "only the operation cut short may differ";
                EXPECT_EQ(static_cast<size_t>(not_found), missing.size()) << "finds agree with the walk";
                // Going on with the file works, or reports the damage.
                const KeyedAnswer more = ix.add(key_of(30000), 1);
                EXPECT_TRUE(more.ok() || more.status == KFE_STRUCTURE);
                ++checked;
            }
            ::close(fd);
        }
    }
    EXPECT_GT(checked, 0);
}
