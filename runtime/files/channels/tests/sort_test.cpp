// $SORT over real files: the key comparison (bytes, signed numbers, descending,
// the 8-byte cut), the control string's checks, the run and merge passes
// against an in-memory stable sort for a table of sizes and buffers, the order
// of equal keys across runs, the statement's channel checks and status bytes,
// and the work file: never left behind, never taken over when planted, and
// removed when the sort stops at a file-size limit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "basic_error_support.h"
#include "channel_table_fixture.h"
#include "bytes.h"
#include "tests/child_process.h"
#include "engine.h"
#include "pool_fixture.h"
#include "tdf.h"
#include "ucc.h"
#include "uio.h"
#include "uopen.h"
#include "usort.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct KeySpec {
    int first, last, flags;   // 1-based inclusive positions
};

Bytes control(int channel, uint32_t records, uint16_t size, uint32_t offset, const std::vector<KeySpec>& keys) {
    Bytes c(SORT_CONTROL_HEADER + SORT_CONTROL_KEY * keys.size());
    c[0] = static_cast<uint8_t>(channel);
    store_be32(c.data() + 1, records);
    store_be16(c.data() + 5, size);
    store_be32(c.data() + 7, offset);
    c[12] = static_cast<uint8_t>(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        uint8_t* k = c.data() + SORT_CONTROL_HEADER + SORT_CONTROL_KEY * i;
        store_be16(k, static_cast<uint16_t>(keys[i].first));
        store_be16(k + 2, static_cast<uint16_t>(keys[i].last));
        k[4] = static_cast<uint8_t>(keys[i].flags);
    }
    return c;
}

SortControl parsed(const Bytes& c) {
    SortControl s;
    EXPECT_EQ(uSORT_parse_control(c.data(), static_cast<int32_t>(c.size()), &s), 0);
    return s;
}

Bytes read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_bytes(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Records of random keys and a trailing 4-byte serial number.
Bytes random_records(size_t count, size_t size, uint32_t seed, int distinct) {
    std::mt19937 rng(seed);
    Bytes b(count * size);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* r = b.data() + i * size;
        for (size_t j = 0; j + 4 < size; ++j) r[j] = static_cast<uint8_t>(rng() % static_cast<unsigned>(distinct));
        store_be32(r + size - 4, static_cast<uint32_t>(i));
    }
    return b;
}

// Bytes of no meaning around the records.
Bytes noise(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(count);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

std::vector<Bytes> split(const Bytes& b, size_t offset, size_t count, size_t size) {
    std::vector<Bytes> v;
    for (size_t i = 0; i < count; ++i)
        v.emplace_back(b.begin() + static_cast<long>(offset + i * size), b.begin() + static_cast<long>(offset + (i + 1) * size));
    return v;
}

class SortTest : public ChannelTableTest {
protected:
    void SetUp() override {
        ChannelTableTest::SetUp();
        make_pool();
        unset_env("BBTMP");
        make_channel_table();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> v;
        for (auto& e : std::filesystem::directory_iterator(dir_)) v.push_back(e.path().filename());
        std::sort(v.begin(), v.end());
        return v;
    }
    // Sorts a file of the records through the descriptor interface; the file's bytes.
    Bytes sort_file(const Bytes& content, const Bytes& ctl, size_t buffer, SortReport* report) {
        write_bytes(dir_ + "/DATA", content);
        const int fd = ::open((dir_ + "/DATA").c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const int e = basic_error_of([&] { uSORT_sort_fd(fd, parsed(ctl), dir_, buffer, report); });
        EXPECT_EQ(e, 0);
        ::close(fd);
        return read_bytes(dir_ + "/DATA");
    }
};

TEST(SortCompare, KeysDecideInOrder) {
    struct Case {
        std::vector<KeySpec> keys;
        Bytes a, b;
        int sign;
        const char* why;
    };
    const Case cases[] = {
        {{{1, 2, 0}}, {0x01, 0x80}, {0x01, 0x7F}, 1, "bytes compare unsigned"},
        {{{1, 2, 1}}, {0x01, 0x80}, {0x01, 0x7F}, -1, "descending inverts"},
        {{{1, 1, 2}}, {0xFF}, {0x01}, -1, "numeric: FF is -1"},
        {{{1, 4, 3}}, {0x00, 0x00, 0x00, 0x03}, {0xFF, 0xFF, 0xFF, 0xFB}, -1, "numeric descending: 3 before -5"},
        {{{1, 10, 2}}, {0, 0, 0, 0, 0, 0, 0, 1, 9, 9}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 0, "only 8 bytes of a numeric key"},
        {{{1, 10, 0}}, {0, 0, 0, 0, 0, 0, 0, 1, 9, 9}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 1, "a byte key uses all its bytes"},
        {{{2, 2, 0}, {1, 1, 1}}, {0x05, 0x01}, {0x09, 0x01}, 1, "second key decides, descending"},
        {{{2, 2, 0}, {1, 1, 0}}, {0x05, 0x00}, {0x01, 0x01}, -1, "first key decides"},
        {{}, {0x01}, {0x02}, 0, "no keys: all equal"},
    };
    for (const Case& c : cases) {
        uSORT_use_keys(parsed(control(1, 1, 10, 0, c.keys)));
        const int r = uSORT_compare(c.a.data(), c.b.data());
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.why;
    }
}

TEST(SortControlString, BadControlsAreErrors) {
    struct Case {
        Bytes ctl;
        int error;
        const char* why;
    };
    Bytes keys_cut = control(1, 10, 10, 0, {{1, 2, 0}, {3, 4, 0}});
    keys_cut.resize(keys_cut.size() - 1);
    Bytes negative = control(1, 10, 10, 0, {{1, 2, 0}});
    negative[12] = 0xFF;
    const Bytes many = control(1, 10, 10, 0, std::vector<KeySpec>(30, {1, 1, 0}));
    const Case cases[] = {
        {Bytes(12, 0), 36, "shorter than the header"},
        {keys_cut, 36, "a key cut short"},
        {control(1, 10, 0, 0, {}), 34, "record size 0"},
        {control(1, 10, 10, 0, {{0, 2, 0}}), 34, "position 0"},
        {control(1, 10, 10, 0, {{5, 4, 0}}), 34, "last before first"},
        {control(1, 10, 10, 0, {{9, 11, 0}}), 34, "past the record"},
        {negative, 0, "a negative count: no keys"},
        {many, 0, "30 keys: the table holds 20"},
    };
    for (const Case& c : cases) {
        SortControl s;
        EXPECT_EQ(uSORT_parse_control(c.ctl.data(), static_cast<int32_t>(c.ctl.size()), &s), c.error) << c.why;
    }
    SortControl s;
    ASSERT_EQ(uSORT_parse_control(many.data(), static_cast<int32_t>(many.size()), &s), 0);
    EXPECT_EQ(s.key_count, 20);
    ASSERT_EQ(uSORT_parse_control(negative.data(), static_cast<int32_t>(negative.size()), &s), 0);
    EXPECT_EQ(s.key_count, 0);
}

TEST_F(SortTest, SortsLikeAStableSortForRunsAndPasses) {
    struct Case {
        size_t records, size, offset, buffer;
        std::vector<KeySpec> keys;
        int64_t runs;
        int passes;
        bool copied_back;
        const char* why;
    };
    const Case cases[] = {
        // Every sort with records ends with the copy back from the work file:
        // the data file is written only once the sorted copy is whole.
        {1000, 100, 0, SORT_BUFFER_SIZE, {{1, 4, 2}}, 1, 0, true, "one run: written to the work file once"},
        {2500, 100, 0, SORT_BUFFER_SIZE, {{1, 4, 2}}, 3, 2, true, "3 runs: two passes"},
        {5000, 100, 0, SORT_BUFFER_SIZE, {{1, 4, 2}}, 5, 3, true, "5 runs: three passes"},
        {4000, 100, 37, SORT_BUFFER_SIZE, {{3, 3, 1}, {1, 2, 0}}, 4, 2, true, "two keys, records after a header"},
        {3001, 24, 5, 2400, {{1, 8, 3}}, 31, 5, true, "a small buffer: many runs"},
        {0, 24, 0, SORT_BUFFER_SIZE, {{1, 8, 0}}, 1, 0, false, "no records"},
        {7, 40000, 0, SORT_BUFFER_SIZE, {{1, 2, 0}}, 3, 2, true, "records above a third of the buffer"},
    };
    for (const Case& c : cases) {
        Bytes content = noise(c.offset + c.records * c.size + 64, 9);
        const Bytes recs = random_records(c.records, c.size, 7, 4);
        std::copy(recs.begin(), recs.end(), content.begin() + static_cast<long>(c.offset));
        const Bytes ctl = control(1, static_cast<uint32_t>(c.records), static_cast<uint16_t>(c.size),
                                  static_cast<uint32_t>(c.offset), c.keys);
        SortReport report;
        const Bytes out = sort_file(content, ctl, c.buffer, &report);
        ASSERT_EQ(out.size(), content.size()) << c.why;
        EXPECT_TRUE(std::equal(content.begin(), content.begin() + static_cast<long>(c.offset), out.begin()))
            << c.why << ": the bytes before the records stay";
        const size_t end = c.offset + c.records * c.size;
        EXPECT_TRUE(std::equal(content.begin() + static_cast<long>(end), content.end(), out.begin() + static_cast<long>(end)))
            << c.why << ": the bytes after the records stay";
        std::vector<Bytes> want = split(content, c.offset, c.records, c.size);
        uSORT_use_keys(parsed(ctl));
        std::stable_sort(want.begin(), want.end(),
                         [](const Bytes& a, const Bytes& b) { return uSORT_compare(a.data(), b.data()) < 0; });
        std::vector<Bytes> got = split(out, c.offset, c.records, c.size);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const Bytes& a, const Bytes& b) {
            return uSORT_compare(a.data(), b.data()) < 0;
        })) << c.why;
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << c.why << ": the same records";
        EXPECT_EQ(report.runs, c.runs) << c.why;
        EXPECT_EQ(report.passes, c.passes) << c.why;
        EXPECT_EQ(report.copied_back, c.copied_back) << c.why;
        EXPECT_EQ(report.work_bytes_written, static_cast<int64_t>(c.records * c.size) * (c.passes + 1)) << c.why;
        EXPECT_EQ(names(), std::vector<std::string>{"DATA"}) << c.why << ": no work file left";
    }
}

TEST_F(SortTest, EqualKeysOfALaterRunComeFirst) {
    // 2500 records of 100 bytes with one key value: runs of 1000, 1000, 500.
    Bytes content(2500 * 100, 0);
    for (uint32_t i = 0; i < 2500; ++i) store_be32(content.data() + i * 100 + 96, i);
    SortReport report;
    const Bytes out = sort_file(content, control(1, 2500, 100, 0, {{1, 4, 0}}), SORT_BUFFER_SIZE, &report);
    ASSERT_EQ(report.runs, 3);
    auto block_of = [&](size_t i) {
        const uint32_t serial = load_be32(out.data() + i * 100 + 96);
        return serial >= 2000 ? 0 : serial >= 1000 ? 1 : 2;
    };
    int order[2500];
    for (size_t i = 0; i < 2500; ++i) order[i] = block_of(i);
    EXPECT_TRUE(std::all_of(order, order + 500, [](int b) { return b == 0; })) << "records 2000-2499 first";
    EXPECT_TRUE(std::all_of(order + 500, order + 1500, [](int b) { return b == 1; })) << "then 1000-1999";
    EXPECT_TRUE(std::all_of(order + 1500, order + 2500, [](int b) { return b == 2; })) << "then 0-999";
}

TEST_F(SortTest, AWorkFilePlantedUnderTheNameIsNotTaken) {
    const std::string work = uSORT_work_file_path(dir_);
    write_file("VICTIM", "keep me");
    ASSERT_EQ(::symlink((dir_ + "/VICTIM").c_str(), work.c_str()), 0);
    const Bytes recs = random_records(3000, 100, 3, 256);
    write_bytes(dir_ + "/DATA", recs);
    const int fd = ::open((dir_ + "/DATA").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(basic_error_of([&] { uSORT_sort_fd(fd, parsed(control(1, 3000, 100, 0, {{1, 4, 0}})), dir_, SORT_BUFFER_SIZE); }),
              9133);
    EXPECT_EQ(read_file(dir_ + "/VICTIM"), "keep me");
    struct stat st {};
    EXPECT_EQ(::lstat(work.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the planted link is left alone";
    ::unlink(work.c_str());

    // A plain file of this account left under the name (an earlier process with
    // this pid) is replaced; the sort works and removes it.
    write_bytes(work, Bytes(10, 1));
    EXPECT_EQ(basic_error_of([&] { uSORT_sort_fd(fd, parsed(control(1, 3000, 100, 0, {{1, 4, 0}})), dir_, SORT_BUFFER_SIZE); }),
              0);
    ::close(fd);
    EXPECT_EQ(names(), (std::vector<std::string>{"DATA", "VICTIM"}));
}

TEST_F(SortTest, StatementChecksTheChannelAndClearsTheStatus) {
    write_bytes(dir_ + "/DATA", random_records(50, 10, 5, 256));
    Bytes ctl = control(1, 50, 10, 0, {{1, 2, 0}});
    EngineRegisters& r = uENGINE_regs;
    auto run = [&](Bytes& text) {
        r.s1 = StringOperand{};
        r.s1.data = text.data();
        r.s1.length = static_cast<int32_t>(text.size());
        return basic_error_of([] { uSORT_sort(); });
    };
    EXPECT_EQ(run(ctl), 44) << "channel 1 is not open";
    Bytes bad = control(99, 50, 10, 0, {});
    EXPECT_EQ(run(bad), 27) << "no channel 99";
    std::string name = "DATA";
    r.arg[2] = 1;
    r.arg[3] = 5;
    r.s1 = StringOperand{};
    r.s1.data = reinterpret_cast<uint8_t*>(name.data());
    r.s1.length = static_cast<int32_t>(name.size());
    ASSERT_EQ(basic_error_of([] { uOPEN_open_channel(false); }), 0);
    EXPECT_EQ(run(ctl), 0);
    EXPECT_EQ(ctl[0], 0);
    EXPECT_EQ(ctl[1], 0) << "a 2-byte status 0";
    EXPECT_EQ(ctl[5], 0);
    EXPECT_EQ(ctl[6], 10) << "the rest of the string stays";
    std::vector<Bytes> got = split(read_bytes(dir_ + "/DATA"), 0, 50, 10);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const Bytes& a, const Bytes& b) {
        return std::lexicographical_compare(a.begin(), a.begin() + 2, b.begin(), b.begin() + 2);
    }));
    Bytes past = control(1, 51, 10, 0, {{1, 2, 0}});
    EXPECT_EQ(run(past), 34) << "more records than the file holds";
}

// In a child: the sort with a file-size limit below the data file's size.
const kelmtest::RoleRegistrar kSortAtLimit("sort-at-limit", [](const std::vector<std::string>& a) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {};
    lim.rlim_cur = lim.rlim_max = std::stoul(a[2]);
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 98;
    const int fd = ::open(a[0].c_str(), O_RDWR | O_CLOEXEC);
    const Bytes ctl = control(1, static_cast<uint32_t>(std::stoul(a[3])), 100, 0, {{1, 4, 0}});
    const int e = basic_error_of([&] { uSORT_sort_fd(fd, parsed(ctl), a[1], 2000); });
    kelmtest::tell(std::to_string(e));
    return 0;
});

TEST_F(SortTest, AFileSizeLimitStopsTheSortAndLeavesNoWorkFile) {
    const std::string work = dir_ + "/work";
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    write_bytes(dir_ + "/DATA", random_records(600, 100, 11, 256));
    for (const char* limit : {"30000", "59999"}) {
        kelmtest::Child child("sort-at-limit", {dir_ + "/DATA", work, limit, "600"});
        EXPECT_EQ(child.line(), "9146") << "limit " << limit;
        EXPECT_EQ(child.wait_exit(), 0);
        EXPECT_TRUE(std::filesystem::is_empty(work)) << "limit " << limit;
        EXPECT_EQ(read_bytes(dir_ + "/DATA"), random_records(600, 100, 11, 256))
            << "limit " << limit << ": the file keeps its records in their old order";
    }
}

// In a child: sorts the file again and again, ascending and descending by turns,
// until it is killed.
const kelmtest::RoleRegistrar kSortForEver("sort-for-ever", [](const std::vector<std::string>& a) {
    const int fd = ::open(a[0].c_str(), O_RDWR | O_CLOEXEC);
    kelmtest::tell("ready");
    for (int flags = 0;; flags ^= SORT_KEY_DESCENDING) {
        const Bytes ctl = control(1, 10000, 16, 0, {{1, 4, flags}});
        if (basic_error_of([&] { uSORT_sort_fd(fd, parsed(ctl), a[1], 1600); }) != 0) return 1;
    }
});

TEST_F(SortTest, AKilledSortKeepsEveryRecordAndItsWorkFileIsFinished) {
    // 10000 records of distinct keys; a sort killed at any moment leaves the file
    // in its old order or sorted, once the next $SORT (or start-up) has finished
    // or removed the work file.
    const std::string work = dir_ + "/work";
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    Bytes recs(10000 * 16);
    std::vector<uint32_t> keys(10000);
    for (uint32_t i = 0; i < 10000; ++i) keys[i] = i * 7919u % 100003u;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(5));
    for (size_t i = 0; i < 10000; ++i) {
        store_be32(recs.data() + i * 16, keys[i]);
        std::fill(recs.begin() + static_cast<long>(i * 16 + 4), recs.begin() + static_cast<long>(i * 16 + 16),
                  static_cast<uint8_t>(i));
    }
    const std::string data = dir_ + "/DATA";
    write_bytes(data, recs);
    std::vector<Bytes> want = split(recs, 0, 10000, 16);
    std::sort(want.begin(), want.end());
    std::mt19937 rng(17);
    for (int round = 0; round < 30; ++round) {
        kelmtest::Child child("sort-for-ever", {data, work});
        ASSERT_EQ(child.line(), "ready");
        ::usleep(1000 + rng() % 40000);
        child.kill_and_reap();
        uSORT_recover(work);
        for (auto& e : std::filesystem::directory_iterator(work))
            ADD_FAILURE() << "round " << round << ": left " << e.path() << " of " << e.file_size() << " bytes";
        std::vector<Bytes> got = split(read_bytes(data), 0, 10000, 16);
        const bool up = std::is_sorted(got.begin(), got.end());
        const bool down = std::is_sorted(got.rbegin(), got.rend());
        EXPECT_TRUE(up || down || read_bytes(data) == recs) << "round " << round << ": old order or sorted";
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, want) << "round " << round << ": every record kept";
    }
}

TEST_F(SortTest, OnlyOurOwnStaleWorkFilesAreRemoved) {
    const std::string work = dir_ + "/work";
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    // A process id that is surely gone: a child that has ended.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string stale = work + "/SORT" + std::to_string(gone);
    write_bytes(stale, Bytes(5000, 0));   // no marker: not one of ours
    write_bytes(work + "/SORT1", Bytes(5000, 0));
    write_bytes(work + "/SORT" + std::to_string(gone) + "x", Bytes());
    EXPECT_EQ(uSORT_recover(work), 0);
    EXPECT_EQ(read_bytes(stale).size(), 5000u) << "a file without the marker is left alone";
    write_bytes(stale, Bytes());
    EXPECT_EQ(uSORT_recover(work), 1) << "an empty one (the sort ended before its marker) is removed";
    EXPECT_TRUE(std::filesystem::exists(work + "/SORT" + std::to_string(gone) + "x")) << "not a work file's name";

    // A sort that ended before its copy was complete: removed, the data untouched.
    ::unlink(stale.c_str());
    write_bytes(dir_ + "/DATA", random_records(3000, 100, 3, 256));
    const int fd = ::open((dir_ + "/DATA").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(basic_error_of([&] { uSORT_sort_fd(fd, parsed(control(1, 3000, 100, 0, {{1, 4, 0}})), work, 2000); }), 0);
    EXPECT_EQ(std::filesystem::exists(uSORT_work_file_path(work)), false);
    ::close(fd);
    EXPECT_EQ(std::filesystem::exists(work + "/SORT1"), true) << "a live process's name is not touched";
}

}  // namespace
