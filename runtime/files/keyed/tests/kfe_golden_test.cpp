// The keyed and direct file format byte for byte: files the engine creates and
// changes compared with images built here from the format description, and a
// fixture built here byte by byte that the engine must read and change exactly.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.h"
#include "kfe.h"
#include "kfe_check.h"
#include "keyedfile.h"

namespace {

class KeyedFiles : public KeyedTempDir {
protected:
    void TearDown() override {
        for (int fd : fds_) ::close(fd);
        KeyedTempDir::TearDown();
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    int create(const std::string& name, char kind, int32_t length, int64_t count, bool header_option = false,
               int64_t position = 0) {
        KfeCreateArgs a;
        a.path = path(name);
        a.flags = O_RDWR | O_CREAT;
        a.mode = 0600;
        a.kind = kind;
        a.length = length;
        a.count = count;
        a.header_option = header_option;
        a.position = position;
        const int fd = kfe_create(a);
        if (fd >= 0) fds_.push_back(fd);
        return fd;
    }
    int open_file(const std::string& name) {
        const int fd = ::open(path(name).c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) fds_.push_back(fd);
        return fd;
    }
    static KfeOptions plain() {
        KfeOptions o;
        o.large_files = false;
        return o;
    }
    std::vector<int> fds_;
};

// An image of `size` bytes with big-endian fields put in.
struct Image {
    std::vector<uint8_t> b;
    explicit Image(size_t size, uint8_t fill = 0) : b(size, fill) {}
    Image& u16(size_t at, uint16_t v) { return store_be16(b.data() + at, v), *this; }
    Image& u32(size_t at, uint32_t v) { return store_be32(b.data() + at, v), *this; }
    Image& bytes(size_t at, const std::string& s) {
        std::memcpy(b.data() + at, s.data(), s.size());
        return *this;
    }
    Image& fill(size_t at, size_t n, uint8_t v) {
        std::memset(b.data() + at, v, n);
        return *this;
    }
    std::string str() const { return std::string(b.begin(), b.end()); }
};

std::string hex_diff(const std::string& got, const std::string& want) {
    if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            char m[96];
            std::snprintf(m, sizeof m, "first difference at byte %zu: %02X != %02X", i,
                          static_cast<unsigned char>(got[i]), static_cast<unsigned char>(want[i]));
            return m;
        }
    return "";
}

std::string key10(int n) {
    char k[16];
    std::snprintf(k, sizeof k, "K%09d", n);
    return k;
}

}  // namespace

// ---- creation ------------------------------------------------------------------------

TEST_F(KeyedFiles, CreatedHeadersAsTheFormatDescribes) {
    struct Case {
        const char* why;
        char kind;
        int32_t key_length;
        int64_t blocks;
        uint32_t block_size;
        uint16_t entry_length, max, capacity, half, flags;
        bool marker;
        uint8_t capacity_high;
    } cases[] = {
        {"key 10, 100 blocks: 36 entries of 14 bytes", 'I', 10, 100, 512, 14, 36, 100, 18, 0, false, 0},
        {"kind J with 512-byte blocks keeps the entry length", 'J', 10, 100, 512, 14, 36, 100, 18, 1, false, 0},
        {"70000 blocks: 2048-byte blocks, a quarter", 'I', 10, 70000, 2048, 14, 145, 17500, 72, 2, false, 0},
        {"kind J with 2048-byte blocks: room for the counter", 'J', 10, 70000, 2048, 16, 127, 17500, 63, 3, false, 0},
        {"300000 blocks: 24-bit block numbers", 'I', 10, 300000, 2048, 14, 145, 75000 & 0xFFFF, 72, 2, true, 1},
        {"fewer than 2 blocks: 2", 'i', 20, 0, 512, 24, 21, 2, 10, 0, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string name = "i" + std::to_string(n++);
        ASSERT_GE(create(name, c.kind, c.key_length, c.blocks), 0);
        Image header(c.block_size);
        header.u16(0, c.entry_length).u16(2, c.max).u16(4, c.capacity).u16(6, 2).u16(8, 1).u16(10, c.half);
        header.u16(12, c.flags).bytes(20, "\xAB\xCD\xEF\x01");
        if (c.marker) header.u16(14, 12345).b[16] = c.capacity_high;
        Image root(c.block_size, 0xFF);
        root.u16(0, 1);
        EXPECT_EQ(hex_diff(read_file(path(name)), header.str() + root.str()), "");
    }
}

TEST_F(KeyedFiles, CreatedDirectAreas) {
    ASSERT_GE(create("d20", 'D', 20, 100), 0);
    EXPECT_EQ(hex_diff(read_file(path("d20")), Image(20).u16(0, 0xFFFE).u32(2, 0xFFFFFFFF).str()), "");
    ASSERT_GE(create("u30h", 'U', 30, 7, true), 0);
    Image h(512);
    h.u16(0, 0xFFFE).u32(2, 0xFFFFFFFF).u32(14, 7).u16(18, 30).bytes(20, "\xAB\xCD\xEF\x02");
    EXPECT_EQ(hex_diff(read_file(path("u30h")), h.str()), "") << "7 extra records, no size units";
    EXPECT_EQ(create("bad", 'D', 3000, 10), -6) << "a header record longer than creation handles";
    EXPECT_EQ(create("nodir/x", 'I', 10, 10), -6);
    ::chmod(dir_.c_str(), 0500);
    if (::geteuid() != 0) {
        EXPECT_EQ(create("denied", 'I', 10, 10), -5);
    }
    ::chmod(dir_.c_str(), 0700);
    // A link planted where a file is created is not followed.
    ::symlink((dir_ + "/victim").c_str(), path("planted").c_str());
    EXPECT_EQ(create("planted", 'I', 10, 10), -6);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/victim"));
}

// ---- index changes ----------------------------------------------------------------------

TEST_F(KeyedFiles, AscendingAddsSplitTheRootLeafEighteenEighteen) {
    const int fd = create("k", 'I', 10, 100);
    ASSERT_GE(fd, 0);
    KeyedIndex ix(fd, 0, plain());
    EXPECT_EQ(ix.find(key10(1)).value, 0) << "find on an empty index";
    EXPECT_EQ(ix.find(key10(1)).key, std::string(10, '\xFF'));
    for (int i = 1; i <= 35; ++i) ASSERT_EQ(ix.add(key10(i), static_cast<uint64_t>(i)).value, i);
    EXPECT_EQ(ix.add(key10(5), 99).value, 0) << "a key that exists is not stored again";

    Image header(512);
    header.u16(0, 14).u16(2, 36).u16(4, 100).u16(6, 4).u16(8, 3).u16(10, 18).bytes(20, "\xAB\xCD\xEF\x01");
    Image b1(512), b2(512), b3(512);
    b1.u16(0, 18).u16(2, 2);
    for (int i = 1; i <= 18; ++i) b1.bytes(4 + (i - 1) * 14, key10(i)).u32(4 + (i - 1) * 14 + 10, i);
    b2.u16(0, 18).u16(2, 0xFFFF);
    for (int i = 19; i <= 35; ++i) b2.bytes(4 + (i - 19) * 14, key10(i)).u32(4 + (i - 19) * 14 + 10, i);
    b2.fill(4 + 17 * 14, 14, 0xFF);
    b3.u16(0, 2).u16(2, 0).bytes(4, key10(18)).u32(14, 1).fill(18, 10, 0xFF).u32(28, 2);
    EXPECT_EQ(hex_diff(read_file(path("k")), header.str() + b1.str() + b2.str() + b3.str()), "");

    // Between two keys: the greater one, negated; next goes on from there.
    EXPECT_EQ(ix.find("K000000010X").value, 10) << "keys are cut to the key length";
    EXPECT_EQ(ix.find("K00000001").value, -10);
    EXPECT_EQ(ix.next().value, 11);
    EXPECT_EQ(ix.find("K000000018Z").value, 18) << "cut to K000000018: exact";
    EXPECT_EQ(ix.next().value, 19) << "from the end of leaf 1 into leaf 2";
    EXPECT_EQ(ix.previous().value, 18) << "and back (512-byte blocks: searched from the root)";
    EXPECT_EQ(ix.last().value, 35);
    EXPECT_EQ(ix.next().value, 0) << "the sentinel";
    EXPECT_EQ(ix.next().status, KFE_NO_NEXT) << "beyond the last leaf";
    EXPECT_EQ(ix.first().value, 1);
    EXPECT_EQ(ix.previous().value, 0) << "before the first key";
    EXPECT_EQ(ix.next().value, 2) << "the cursor did not move";
    EXPECT_EQ(ix.add(std::string(10, '\xFF'), 5).value, 0) << "the sentinel's key cannot be stored";
    EXPECT_EQ(ix.remove(std::string(10, '\xFF')).value, 0);
    EXPECT_EQ(ix.add(key10(40), 0).status, KFE_BAD_VALUE);
    EXPECT_EQ(ix.add(key10(40), uint64_t{1} << 31).status, KFE_BAD_VALUE) << "at or above 2^31 without large files";
    EXPECT_EQ(ix.add(key10(40), uint64_t{1} << 32).status, KFE_BAD_VALUE);
}

TEST_F(KeyedFiles, HighKeyAndSorvexAtTheEnd) {
    const int fd = create("hk", 'I', 10, 100);
    ASSERT_GE(fd, 0);
    KfeOptions o = plain();
    o.high_key = true;
    KeyedIndex ix(fd, 0, o);
    for (int i = 1; i <= 40; ++i) ASSERT_EQ(ix.add(key10(i), static_cast<uint64_t>(i)).value, i);
    EXPECT_EQ(ix.find("K9").value, 0) << "past the last key: the sentinel";
    ix.find(key10(39));
    EXPECT_EQ(ix.next().value, 40);
    const KeyedAnswer back = ix.next();
    EXPECT_EQ(back.value, 0) << "BBHIGHKEY: at the sentinel, back on the last key with 0";
    EXPECT_EQ(back.key, key10(40));
    EXPECT_EQ(ix.previous().value, 39);
    o.high_key = false;
    o.sorvex = true;
    KeyedIndex sx(fd, 0, o);
    sx.last();
    EXPECT_EQ(sx.next().value, 0);
    const KeyedAnswer end = sx.next();
    EXPECT_TRUE(end.ok()) << "Sorvex: beyond the last leaf is no error";
    EXPECT_EQ(end.value, 0);
}

TEST_F(KeyedFiles, DuplicateCountersNewestFirstOrLast) {
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "BBLASTKEY" : "newest first");
        const std::string name = last ? "jl" : "jf";
        const int fd = create(name, 'J', 4, 70000);
        ASSERT_GE(fd, 0);
        KfeOptions o = plain();
        o.last_key = last;
        KeyedIndex ix(fd, 0, o);
        for (uint32_t v = 1; v <= 3; ++v) ASSERT_EQ(ix.add("AAAA", v).value, v);
        const std::string file = read_file(path(name));
        const uint8_t* leaf = reinterpret_cast<const uint8_t*>(file.data()) + 2048;
        ASSERT_EQ(load_be16(leaf), 4);
        const int16_t counters[2][3] = {{-3, -2, -1}, {1, 2, 3}};
        const uint32_t values[2][3] = {{3, 2, 1}, {1, 2, 3}};
        for (int i = 0; i < 3; ++i) {
            const uint8_t* e = leaf + 8 + i * 10;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(e), 4), "AAAA");
            EXPECT_EQ(load_be16s(e + 4), counters[last][i]);
            EXPECT_EQ(load_be32(e + 6), values[last][i]);
        }
        EXPECT_EQ(ix.remove("AAAA", 2).value, 2) << "only the entry with that pointer";
        EXPECT_EQ(ix.remove("AAAA", 2).value, 0);
        EXPECT_EQ(ix.find("AAAA").value, last ? 1 : 3);
        EXPECT_EQ(ix.next().value, last ? 3 : 1);
    }
}

// A 2048-byte index with 24-bit numbers, an extent and a freed block, built here
// byte by byte: the engine reads it and changes exactly the bytes it must.
TEST_F(KeyedFiles, HandBuiltExtendedFileIsReadAndChangedExactly) {
    const uint32_t bs = 2048;
    Image header(bs), root(bs), first(bs), last(bs), freed(bs);
    header.u16(0, 10).u16(2, 204).u16(4, 3).u16(6, 3).u16(8, 2).u16(10, 102).u16(12, 3).u16(14, 12345);
    header.bytes(20, "\xAB\xCD\xEF\x01").bytes(24, "carried!").bytes(128, "\x93\x24\xC0\xB9");
    header.u32(132, 4 * bs).u32(136, 4).u32(140, 2).u32(144, 1).u32(148, 3 * bs).u32(404, 7).u32(408, 0xDEADBEEF);
    auto entry = [](Image& im, int i, const std::string& k, int16_t c, uint32_t p) {
        im.bytes(8 + i * 10, k).u16(8 + i * 10 + 4, static_cast<uint16_t>(c)).u32(8 + i * 10 + 6, p);
    };
    root.u16(0, 2).u16(2, 0);
    entry(root, 0, "BBBB", -1, 1);
    entry(root, 1, "\xFF\xFF\xFF\xFF", -1, 3);
    first.u16(0, 3).u16(2, 3).u16(4, 0xFFFF).b[7] = 0xFF;
    entry(first, 0, "AAAA", -2, 10);
    entry(first, 1, "AAAA", -1, 11);
    entry(first, 2, "BBBB", -1, 12);
    last.u16(0, 2).u16(2, 0xFFFF).u16(4, 1);
    entry(last, 0, "CCCC", -1, 13);
    last.fill(18, 10, 0xFF);
    freed.u32(0, 0xFFFFFFFE).u32(4, 0).u32(8, 4);
    write_file_bytes(path("x"), header.str() + first.str() + root.str() + last.str() + freed.str());
    const int fd = open_file("x");
    ASSERT_GE(fd, 0);

    KeyedIndex ix(fd, 0, plain());
    EXPECT_EQ(ix.find("AAAA").value, 10);
    EXPECT_EQ(ix.next().value, 11);
    EXPECT_EQ(ix.next().value, 12);
    EXPECT_EQ(ix.next().value, 13) << "along the link into the extent";
    EXPECT_EQ(ix.previous().value, 12) << "back by the previous-leaf field";
    EXPECT_EQ(ix.find("BZZZ").value, -13);
    EXPECT_EQ(ix.find("CCCD").value, 0);
    EXPECT_EQ(read_file(path("x")), header.str() + first.str() + root.str() + last.str() + freed.str())
        << "reading changes nothing";

    // Deleting both AAAA and BBBB empties leaf 1: it goes to the free chain, the
    // root loses its first entry, the last leaf has no previous leaf any more.
    EXPECT_EQ(ix.remove("AAAA", 11).value, 11);
    EXPECT_EQ(ix.remove("AAAA", 10).value, 10);
    EXPECT_EQ(ix.remove("BBBB", 12).value, 12);
    Image header2 = header;
    header2.u32(132, 1 * bs).u32(404, 8);
    Image root2(bs);
    root2.u16(0, 1).u16(2, 0);
    entry(root2, 0, "\xFF\xFF\xFF\xFF", -1, 3);
    Image first2(bs);
    first2.u32(0, 0xFFFFFFFE).u32(4, 4 * bs).u32(8, 1);
    Image last2 = last;
    last2.u16(4, 0xFFFF).b[7] = 0;
    EXPECT_EQ(hex_diff(read_file(path("x")), header2.str() + first2.str() + root2.str() + last2.str() + freed.str()), "");
    EXPECT_EQ(ix.first().value, 13);
    EXPECT_EQ(ix.previous().value, 0);

    EXPECT_EQ(ix.add("DDDD", 14).value, 14);
    IndexChecker check(fd, 0);
    const CheckResult r = check.run();
    ASSERT_TRUE(r.ok) << r.why;
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[1].key, "DDDD");
    EXPECT_EQ(r.entries[1].counter, -1);
}

TEST_F(KeyedFiles, DamagedHeaderFieldsAreStructureErrors) {
    struct Case {
        const char* why;
        size_t at;
        std::string bytes;
    } cases[] = {
        {"entry length 1", 0, std::string("\x00\x01", 2)},
        {"entry length beyond the block", 0, std::string("\x02\x00", 2)},
        {"maximum above the room of a node", 2, std::string("\x00\x30", 2)},
        {"flags above 4", 12, std::string("\x00\x05", 2)},
        {"root 0", 8, std::string("\x00\x00", 2)},
        {"root beyond the capacity", 8, std::string("\x00\x70", 2)},
        {"next new block beyond the capacity", 6, std::string("\x00\x70", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const int fd = create("h", 'I', 10, 100);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, c.bytes.data(), c.bytes.size(), static_cast<off_t>(c.at)), static_cast<ssize_t>(c.bytes.size()));
        KeyedIndex ix(fd, 0, plain());
        EXPECT_EQ(ix.find(key10(1)).status, KFE_STRUCTURE);
        EXPECT_EQ(ix.add(key10(1), 1).status, KFE_STRUCTURE);
        EXPECT_EQ(kfe_error_for_code(KFE_STRUCTURE), 67);
    }
    // An extended header with more than 64 extents.
    const int fd = create("e", 'I', 10, 100);
    ASSERT_EQ(kfe_convert_header(fd, 0, 8, -1), 0);
    uint8_t n[4];
    store_be32(n, 65);
    ASSERT_EQ(::pwrite(fd, n, 4, 144), 4);
    KeyedIndex ix(fd, 0, plain());
    EXPECT_EQ(ix.find(key10(1)).status, KFE_STRUCTURE);
}

// ---- conversion, extents, trailer ---------------------------------------------------------------

TEST_F(KeyedFiles, ConversionExtentsAndTheTrailerKeptLast) {
    const int fd = create("t", 'I', 10, 4);
    ASSERT_GE(fd, 0);
    // A trailer block at the end of the file (after the primary area of 4 blocks).
    Image trailer(512);
    trailer.bytes(0, "\xA5\xE1\x84\x90").bytes(4, "trailer");
    ASSERT_EQ(::pwrite(fd, trailer.b.data(), 512, 4 * 512), 512);
    EXPECT_EQ(kfe_convert_header(fd, 0, 2, 1000), 1) << "a size below the end of the file";
    EXPECT_EQ(kfe_convert_header(fd, 0, 2, -1), 0);
    EXPECT_EQ(kfe_convert_header(fd, 0, 2, -1), 6) << "already extended";
    std::string file = read_file(path("t"));
    EXPECT_EQ(file.substr(128, 4), "\x93\x24\xC0\xB9");
    EXPECT_EQ(load_be32(reinterpret_cast<const uint8_t*>(file.data()) + 136), 2u);

    // Enough adds to need blocks beyond the primary area: extents of 2 blocks
    // are appended where the trailer stood, the trailer stays last.
    KeyedIndex ix(fd, 0, plain());
    for (int i = 1; i <= 120; ++i) ASSERT_EQ(ix.add(key10(i), static_cast<uint64_t>(i)).value, i) << i;
    file = read_file(path("t"));
    ASSERT_EQ(file.size() % 512, 0u);
    EXPECT_EQ(file.substr(file.size() - 512), trailer.str());
    const uint8_t* h = reinterpret_cast<const uint8_t*>(file.data());
    EXPECT_GE(load_be32(h + 144), 2u) << "extents in use";
    EXPECT_EQ(load_be32(h + 148), 4u * 512) << "the first extent took the trailer's place";
    IndexChecker check(fd, 0);
    const CheckResult r = check.run();
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.entries.size(), 120u);

    // A plain file without BBREUSE has no way to grow.
    const int small = create("s", 'I', 10, 3);
    KeyedIndex full(small, 0, plain());
    int status = 0;
    for (int i = 1; i <= 200 && status == 0; ++i) status = full.add(key10(i), static_cast<uint64_t>(i)).status;
    EXPECT_EQ(status, KFE_NO_BLOCK);
    EXPECT_EQ(kfe_error_for_code(KFE_NO_BLOCK), 68);
}

// A header at a position between 1 and 511 with 24-bit numbers: the primary area
// itself grows over space added at the end of the file.
TEST_F(KeyedFiles, PrimaryAreaGrowsForAHeaderNearTheStart) {
    const int fd = create("g", 'I', 10, 300000, false, 100);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(kfe_convert_header(fd, 100, 4, -1), 0);
    const uint8_t three[2] = {0, 3};
    ASSERT_EQ(::pwrite(fd, three, 2, 100 + 4), 2) << "capacity 3: the primary area is nearly full";
    KeyedIndex ix(fd, 100, plain());
    for (int i = 1; i <= 1200; ++i) ASSERT_EQ(ix.add(key10(i), static_cast<uint64_t>(i)).value, i) << i;
    const std::string file = read_file(path("g"));
    const uint8_t* h = reinterpret_cast<const uint8_t*>(file.data()) + 100;
    const uint32_t capacity = load_be16(h + 4) | (uint32_t{h[16]} << 16);
    EXPECT_GT(capacity, 3u);
    EXPECT_EQ(load_be32(h + 144), 0u) << "no extents: the primary area grew";
    IndexChecker check(fd, 100);
    const CheckResult r = check.run();
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.entries.size(), 1200u);
}

TEST_F(KeyedFiles, MultiIndexFiles) {
    const int fd = ::open(path("m").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    fds_.push_back(fd);
    std::vector<uint8_t> work(2048);
    ASSERT_EQ(kfe_init_indexes(fd, 3, 512, 4, work.data()), 0);
    EXPECT_EQ(kfe_init_indexes(fd, 3, 1024, 4, work.data()), -1);
    uint32_t bs = 0;
    EXPECT_EQ(kfe_index_header_pos(fd, 2, &bs), 1024);
    EXPECT_EQ(bs, 512u);
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(kfe_setup_key(fd, n, 6 + n, n == 3, work.data()), 0);
    std::string file = read_file(path("m"));
    Image h2(512);
    h2.u16(0, 12).u16(2, 42).u16(4, 2).u16(6, 2).u16(8, 1).u16(10, 21).bytes(128, "\x93\x24\xC0\xB9").u32(136, 4);
    EXPECT_EQ(hex_diff(file.substr(1024, 512), h2.str()), "") << "index 2: key length 8, no tag";
    // Each index grows by extents of its own, at the end of the file.
    for (int n = 1; n <= 3; ++n) {
        KeyedIndex ix(fd, (n - 1) * 1024, plain());
        for (int i = 1; i <= 80; ++i) {
            char k[16];
            std::snprintf(k, sizeof k, "%07d", i * n);
            ASSERT_EQ(ix.add(k, static_cast<uint64_t>(i)).value, i);
        }
    }
    for (int n = 1; n <= 3; ++n) {
        IndexChecker check(fd, (n - 1) * 1024);
        const CheckResult r = check.run();
        ASSERT_TRUE(r.ok) << n << ": " << r.why;
        EXPECT_EQ(r.entries.size(), 80u);
        EXPECT_EQ(r.entries[0].key.size(), static_cast<size_t>(6 + n));
    }
}

// ---- direct areas -------------------------------------------------------------------------------

TEST_F(KeyedFiles, DirectRecordsComeFromTheChainAndGoBack) {
    const int fd = create("d", 'D', 20, 100);
    ASSERT_GE(fd, 0);
    DirectArea d(fd, 0, 20, 0, plain());
    int status = 0;
    EXPECT_EQ(d.allocate(100, &status), 1);
    EXPECT_EQ(d.allocate(100, &status), 2);
    EXPECT_EQ(d.write(1, "first record"), 0);
    EXPECT_EQ(d.read(1), std::string("first record") + std::string(8, '\0'));
    EXPECT_EQ(d.release(1), 0);
    std::string file = read_file(path("d"));
    EXPECT_EQ(file.substr(20, 6), std::string("\x00\x00\xFF\xFF\xFF\xFF", 6));
    EXPECT_EQ(file.substr(2, 4), std::string("\x00\x00\x00\x01", 4));
    EXPECT_EQ(file.substr(6, 4), std::string("\x00\x00\x00\x02", 4)) << "highest handed out";
    EXPECT_EQ(file.substr(10, 4), std::string("\x00\x00\x00\x01", 4)) << "in use";
    EXPECT_EQ(d.allocate(100, &status), 1) << "from the chain";
    EXPECT_EQ(read_file(path("d")).substr(2, 4), "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(d.release(1), 0);
    EXPECT_EQ(d.allocate(100, &status, true), 1) << "BBDELREC: the free mark is cleared";
    EXPECT_EQ(read_file(path("d")).substr(20, 6), std::string(6, '\0'));
    EXPECT_EQ(d.release(1, true), 0);
    EXPECT_EQ(d.release(1, true), KFE_RECORD_FREE) << "BBDELREC: already free";
    EXPECT_EQ(kfe_error_for_code(KFE_RECORD_FREE), 81);

    // A chain that names a record not marked free.
    EXPECT_EQ(d.allocate(100, &status), 1);
    EXPECT_EQ(d.write(1, "busy"), 0);
    uint8_t head[4];
    store_be32(head, 1);
    ASSERT_EQ(::pwrite(fd, head, 4, 2), 4);
    EXPECT_EQ(d.allocate(100, &status), -1);
    EXPECT_EQ(status, KFE_RECORD_FREE);

    // A record handed out and never written (past the file's end) goes back
    // as well, with and without the check.
    for (const bool check : {false, true}) {
        const int fresh = create(check ? "dc" : "dn", 'D', 20, 100);
        DirectArea f(fresh, 0, 20, 0, plain());
        ASSERT_EQ(f.allocate(100, &status), 1);
        EXPECT_EQ(f.release(1, check), 0) << check;
        EXPECT_EQ(f.allocate(100, &status), 1) << "from the chain again";
        ::close(fresh);
    }

    // Lengths 8 and 12: no highest field, no count field.
    const int d8 = create("d8", 'D', 8, 10);
    DirectArea a8(d8, 0, 8, 0, plain());
    EXPECT_EQ(a8.allocate(10, &status), -1);
    const int d12 = create("d12", 'D', 12, 10);
    DirectArea a12(d12, 0, 12, 0, plain());
    EXPECT_EQ(a12.allocate(1, &status), 1);
    EXPECT_EQ(a12.allocate(1, &status), -1) << "the highest allowed number is reached";
    EXPECT_EQ(read_file(path("d12")).size(), 12u);

    // The Sorvex layout: records after the header block, EA marks a free one.
    const int sx = create("sx", 'D', 50, 10, true);
    DirectArea s(sx, 0, 50, KFE_LAYOUT_SORVEX | KFE_LAYOUT_FROM_ZERO, plain());
    EXPECT_EQ(s.allocate(10, &status), 1);
    EXPECT_EQ(s.write(1, "x"), 0);
    EXPECT_EQ(s.release(1), 0);
    EXPECT_EQ(read_file(path("sx")).substr(512 + 50, 6), std::string("\xEA\x00\xFF\xFF\xFF\xFF", 6));
    EXPECT_EQ(s.release(1), KFE_SVX_ALREADY_FREE);
}
