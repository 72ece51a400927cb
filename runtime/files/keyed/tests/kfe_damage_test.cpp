// Damaged files: every byte of real index files (512-byte blocks with extents
// and freed leaves; 2048-byte blocks with 24-bit numbers and duplicates) is
// changed in turn, and finds, adds, deletes and whole walks in both directions
// must end with an answer or an error, never a crash or an endless walk.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "kfe.h"
#include "kfe_check.h"
#include "keyedfile.h"

namespace {

class KeyedDamage : public KeyedTempDir {};

std::string key_of(int n, int length) {
    char k[32];
    std::snprintf(k, sizeof k, "%06d", n);
    std::string s(k);
    s.resize(static_cast<size_t>(length), 'k');
    return s;
}

// A real file: adds and deletes through the engine.
std::string build(const std::string& path, char kind, int key_length, int64_t blocks, uint32_t extent_size, int keys) {
    KfeCreateArgs a;
    a.path = path;
    a.flags = O_RDWR | O_CREAT | O_TRUNC;
    a.mode = 0600;
    a.kind = kind;
    a.length = key_length;
    a.count = blocks;
    const int fd = kfe_create(a);
    if (fd < 0) return "";
    kfe_convert_header(fd, 0, extent_size, -1);
    KeyedIndex ix(fd, 0, KfeOptions{});
    for (int i = 0; i < keys; ++i) ix.add(key_of((i * 7919) % keys, key_length), static_cast<uint64_t>(i + 1));
    // Leaves emptied and freed in the middle.
    for (int i = keys / 3; i < keys / 2; ++i) ix.remove(key_of(i, key_length), 0);
    ::close(fd);
    return read_file(path);
}

// Everything a program could do with the damaged file; walks are counted so
// that one that does not end fails the test instead of hanging it.
void exercise(int fd, int key_length, int keys, uint64_t* errors) {
    KeyedIndex ix(fd, 0, KfeOptions{});
    for (int k : {0, keys / 4, keys / 2, keys - 1}) {
        const KeyedAnswer a = ix.find(key_of(k, key_length));
        if (!a.ok()) ++*errors;
    }
    int steps = 0;
    KeyedAnswer a = ix.first();
    while (a.ok() && a.value != 0 && steps < 4 * keys) {
        a = ix.next();
        ++steps;
    }
    ASSERT_LT(steps, 4 * keys) << "a forward walk that does not end";
    steps = 0;
    a = ix.last();
    while (a.ok() && a.value != 0 && steps < 4 * keys) {
        a = ix.previous();
        ++steps;
    }
    ASSERT_LT(steps, 4 * keys) << "a backward walk that does not end";
    if (!ix.add(key_of(keys + 5, key_length), 77).ok()) ++*errors;
    if (!ix.add(key_of(keys / 3 + 1, key_length), 78).ok()) ++*errors;
    if (!ix.remove(key_of(1, key_length), 0).ok()) ++*errors;
    if (!ix.remove(key_of(keys / 2 + 3, key_length), 0).ok()) ++*errors;
    IndexChecker check(fd, 0);
    check.run();
}

void damage_every_byte(const std::string& path, const std::string& original, int key_length, int keys, int stride) {
    ASSERT_FALSE(original.empty());
    std::mt19937 rnd(7);
    uint64_t errors = 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (size_t at = 0; at < original.size(); at += static_cast<size_t>(stride)) {
        SCOPED_TRACE("byte " + std::to_string(at));
        // The file as built, then one byte changed (all bits, or a random value).
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::pwrite(fd, original.data(), original.size(), 0), static_cast<ssize_t>(original.size()));
        uint8_t b = static_cast<uint8_t>(at % 2 ? original[at] ^ 0xFF : rnd());
        if (b == static_cast<uint8_t>(original[at])) b ^= 0xFF;   // every step really changes the byte
        ASSERT_EQ(::pwrite(fd, &b, 1, static_cast<off_t>(at)), 1);
        exercise(fd, key_length, keys, &errors);
        if (::testing::Test::HasFatalFailure()) break;
    }
    ::close(fd);
    EXPECT_GT(errors, 0u) << "some damage was reported";
}

}  // namespace

TEST_F(KeyedDamage, EveryByteOfA512ByteFileWithExtents) {
    const std::string path = dir_ + "/a";
    const std::string original = build(path, 'I', 10, 12, 6, 400);
    damage_every_byte(path, original, 10, 400, 1);
}

TEST_F(KeyedDamage, EveryByteOfA2048ByteFileWithDuplicates) {
    const std::string path = dir_ + "/b";
    const std::string original = build(path, 'J', 40, 300000, 4, 150);
    damage_every_byte(path, original, 40, 150, 1);
}

// A file that another process cuts short while this one reads it through its
// view: the reads report damage (or a short record), the process lives on.
TEST_F(KeyedDamage, AFileCutShortUnderItsReaders) {
    const std::string path = dir_ + "/c";
    const std::string original = build(path, 'I', 10, 12, 6, 400);
    ASSERT_FALSE(original.empty());
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    KeyedIndex ix(fd, 0, KfeOptions{});
    for (int k = 0; k < 400; k += 7) ASSERT_TRUE(ix.find(key_of(k, 10)).ok());
    for (off_t cut : {static_cast<off_t>(original.size() / 2), off_t{5000}, off_t{700}, off_t{100}}) {
        SCOPED_TRACE("cut to " + std::to_string(cut));
        ASSERT_EQ(::ftruncate(fd, cut), 0);
        int damaged = 0;
        for (int k = 0; k < 400; k += 3) {
            const KeyedAnswer a = ix.find(key_of(k, 10));
            if (a.status == KFE_STRUCTURE) ++damaged;
        }
        EXPECT_GT(damaged, 0);
        EXPECT_FALSE(ix.add(key_of(999, 10), 1).ok() && cut < 1024);
    }
    // A direct area cut short: the record read is short.
    KfeCreateArgs a;
    a.path = dir_ + "/d";
    a.flags = O_RDWR | O_CREAT;
    a.mode = 0600;
    a.kind = 'D';
    a.length = 100;
    const int dfd = kfe_create(a);
    ASSERT_GE(dfd, 0);
    DirectArea d(dfd, 0, 100, 0, KfeOptions{});
    int status = 0;
    for (int i = 1; i <= 100; ++i) ASSERT_EQ(d.write(d.allocate(1000, &status), std::string(100, 'r')), 0);
    EXPECT_EQ(d.read(90).size(), 100u);
    ASSERT_EQ(::ftruncate(dfd, 5000), 0);
    EXPECT_LT(d.read(90).size(), 100u);
    EXPECT_EQ(d.read(10).size(), 100u);
    ::close(dfd);
    ::close(fd);
}

// A reader that has decoded the header and cached the nodes once, while every
// byte of the header's fields is changed under it in turn (as another writer
// or damage would): each of its finds answers exactly as a reader opened
// afresh does, and after the byte is put back it finds every key again.
TEST_F(KeyedDamage, AWarmReaderSeesEveryHeaderChange) {
    const std::string path = dir_ + "/w";
    const std::string original = build(path, 'J', 40, 300000, 4, 150);
    ASSERT_FALSE(original.empty());
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    KeyedIndex warm(fd, 0, KfeOptions{});
    auto same_as_fresh = [&](const char* when) {
        KeyedIndex fresh(fd, 0, KfeOptions{});
        for (int k : {0, 20, 60, 75, 149, 151}) {
            SCOPED_TRACE(std::string(when) + " key " + std::to_string(k));
            const KeyedAnswer w = warm.find(key_of(k, 40));
            const KeyedAnswer f = fresh.find(key_of(k, 40));
            EXPECT_EQ(w.status, f.status);
            EXPECT_EQ(w.value, f.value);
        }
    };
    same_as_fresh("before");
    for (uint32_t at = 0; at < KFE_HEADER_FIELDS; ++at) {
        SCOPED_TRACE("header byte " + std::to_string(at));
        const uint8_t b = static_cast<uint8_t>(original[at] ^ (at % 3 == 0 ? 0xFF : 0x01));
        ASSERT_EQ(::pwrite(fd, &b, 1, at), 1);
        same_as_fresh("changed");
        ASSERT_EQ(::pwrite(fd, original.data() + at, 1, at), 1);
        same_as_fresh("put back");
        if (::testing::Test::HasFailure()) break;
    }
    ::close(fd);
}
