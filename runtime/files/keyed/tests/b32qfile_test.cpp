// The B32 queue file: the bytes of a put, the ring's order across the last
// slot, full and empty queues, refused lengths and damaged headers that change
// nothing, and the consistency check.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "b32qfile.h"

namespace {

constexpr int32_t R = 64;
constexpr int64_t A = 0;

class QueueFile : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/b32qXXXXXX";
        fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        path = name;
        make(10);
    }
    void TearDown() override {
        ::close(fd);
        ::unlink(path.c_str());
    }
    // An empty queue of capacity c filling the file.
    void make(int32_t c) {
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::ftruncate(fd, c * R), 0);
        B32QueueHeader h;
        h.capacity = c;
        ASSERT_EQ(b32qfile_write_header(fd, A, h), 0);
    }
    std::string file() {
        std::string s(static_cast<size_t>(::lseek(fd, 0, SEEK_END)), '\0');
        EXPECT_EQ(::pread(fd, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
        return s;
    }
    B32QueueHeader header() {
        B32QueueHeader h;
        EXPECT_EQ(b32qfile_read_header(fd, A, h, R), 0);
        return h;
    }
    int put(const std::string& text) {
        std::vector<uint8_t> b(4 + text.size());
        std::copy(text.begin(), text.end(), b.begin() + 4);
        return b32qfile_put(fd, A, b.data(), static_cast<int32_t>(b.size()), R);
    }
    // The data of the oldest record, or the result code in front of "#".
    std::string get() {
        std::vector<uint8_t> b(R);
        const int r = b32qfile_get(fd, A, b.data(), R, R);
        if (r != 0) return "#" + std::to_string(r);
        std::string s(b.begin() + 4, b.end());
        return s.substr(0, s.find('\0'));
    }
    void raw_header(int32_t head, int32_t tail, int32_t count, int16_t wrap) {
        B32QueueHeader h;
        h.head = head;
        h.tail = tail;
        h.count = count;
        h.capacity = 10;
        h.wrap = wrap;
        ASSERT_EQ(b32qfile_write_header(fd, A, h), 0);
    }
    int fd = -1;
    std::string path;
};

TEST_F(QueueFile, APutWritesTheHeaderAndTheTaggedSlot) {
    ASSERT_EQ(put("HELLO"), 0);
    const B32QueueHeader h = header();
    EXPECT_EQ(h.head, 2);
    EXPECT_EQ(h.tail, 2);
    EXPECT_EQ(h.count, 1);
    EXPECT_EQ(h.sequence, 1);
    const std::string f = file();
    EXPECT_EQ(f.substr(128, 9), std::string("\xFF\xE1\x00\x01HELLO", 9));
    EXPECT_EQ(f.substr(137, R - 9), std::string(R - 9, '\0'));
    EXPECT_EQ(b32qfile_check_queue(fd, A, R), 0);
    EXPECT_EQ(get(), "HELLO");
    EXPECT_EQ(get(), "#114");
    const B32QueueHeader e = header();
    EXPECT_EQ(e.head, -1);
    EXPECT_EQ(e.tail, -1);
    EXPECT_EQ(file().substr(128, 4), std::string(4, '\0'));
}

TEST_F(QueueFile, SevenRecordsFillCapacityTenAndTheRingKeepsItsOrder) {
    for (int i = 0; i < 7; ++i) ASSERT_EQ(put("REC" + std::to_string(i)), 0) << i;
    const std::string before = file();
    EXPECT_EQ(put("FULL!"), 'R');
    EXPECT_EQ(file(), before) << "a full queue is left as it was";
    // Take three, put three more: the head wraps past slot 9 to slot 2.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get(), "REC" + std::to_string(i));
    for (int i = 7; i < 10; ++i) ASSERT_EQ(put("REC" + std::to_string(i)), 0) << i;
    EXPECT_EQ(header().wrap, 1);
    EXPECT_EQ(b32qfile_check_queue(fd, A, R), 0);
    for (int i = 3; i < 10; ++i) EXPECT_EQ(get(), "REC" + std::to_string(i));
    EXPECT_EQ(get(), "#114");
    EXPECT_EQ(header().wrap, 0);
}

TEST_F(QueueFile, RefusedRequestsChangeNothing) {
    ASSERT_EQ(put("FIRST"), 0);
    const std::string before = file();
    std::vector<uint8_t> four(4), long_one(R + 1);
    EXPECT_EQ(b32qfile_put(fd, A, four.data(), 4, R), '$');
    EXPECT_EQ(b32qfile_put(fd, A, long_one.data(), R + 1, R), '$');
    std::vector<uint8_t> small(R - 1);
    EXPECT_EQ(b32qfile_get(fd, A, small.data(), R - 1, R), '$');
    // A stray tag in the next slot: the put is refused before the header moves.
    ASSERT_EQ(::pwrite(fd, "\xFF\xE1\x00\x09", 4, 3 * R), 4);
    const std::string stray = file();
    EXPECT_EQ(put("SECOND"), 'Q');
    EXPECT_EQ(file(), stray);
    EXPECT_EQ(b32qfile_check_queue(fd, A, R), 'Q');
    ASSERT_EQ(::pwrite(fd, "\0\0\0\0", 4, 3 * R), 4);
    EXPECT_EQ(file(), before);
    // A tail slot without its tag: the get is refused and the header stays.
    ASSERT_EQ(::pwrite(fd, "\0\0", 2, 2 * R), 2);
    const std::string untagged = file();
    EXPECT_EQ(get(), "#81");
    EXPECT_EQ(file(), untagged);
}

TEST_F(QueueFile, DamagedHeaders) {
    struct Case {
        int32_t head, tail, count;
        int16_t wrap;
        int32_t capacity;
        const char* why;
    };
    const Case cases[] = {
        {5, 5, 1, 1, 10, "wrap 1 needs count capacity + head - tail - 1"},
        {3, 2, 1, 0, 10, "count disagrees with head and tail"},
        {-1, 2, 0, 0, 10, "an empty queue has head and tail -1"},
        {12, 2, 11, 0, 10, "head past the last slot"},
        {1, 1, 1, 0, 10, "slot 1 never holds a record"},
        {2, 2, 1, 0, 3, "capacity below 4"},
        {2, 2, 1, 0, 11, "the area runs past the end of the file"},
    };
    for (const Case& c : cases) {
        B32QueueHeader h;
        h.head = c.head;
        h.tail = c.tail;
        h.count = c.count;
        h.capacity = c.capacity;
        h.wrap = c.wrap;
        ASSERT_EQ(b32qfile_write_header(fd, A, h), 0);
        B32QueueHeader r;
        EXPECT_EQ(b32qfile_read_header(fd, A, r, R), 'Q') << c.why;
        EXPECT_EQ(put("HELLO"), 'Q') << c.why;
        EXPECT_EQ(b32qfile_check_queue(fd, A, R), 'Q') << c.why;
    }
    make(10);
    B32QueueHeader r;
    EXPECT_EQ(b32qfile_read_header(fd, A, r, 31), 'Q') << "a slot smaller than the header";
    ASSERT_EQ(::ftruncate(fd, 20), 0);
    EXPECT_EQ(b32qfile_read_header(fd, A, r, R), -1) << "a short header";
}

TEST_F(QueueFile, AHandWrittenHeaderGivesItsOldestRecord) {
    ASSERT_EQ(put("AAAAA"), 0);
    ASSERT_EQ(put("BBBBB"), 0);
    raw_header(3, 2, 2, 0);
    EXPECT_EQ(get(), "AAAAA");
    const B32QueueHeader h = header();
    EXPECT_EQ(h.count, 1);
    EXPECT_EQ(h.tail, 3);
}

}  // namespace
