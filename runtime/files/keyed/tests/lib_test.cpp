// The program libraries: the bucket of a name, BBLIB's elements (ten at most,
// directories and library files, a bad magic refused in strict mode), and the
// lookup: first entry in directory order, full 20-byte names, positions outside
// the file passed over, a program's length up to the next program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "basic_error_support.h"
#include "lifeline_fixture.h"
#include "ulib.h"

namespace {

std::string be(uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

std::string entry(std::string name, uint32_t position) {
    name.resize(LIB_NAME_BYTES, '\0');
    return name + be(position, 4);
}

// What the descriptor holds from its position on, at most n bytes.
std::string read_from(int fd, size_t n) {
    std::string s(n, '\0');
    const ssize_t k = ::read(fd, s.data(), n);
    s.resize(k > 0 ? static_cast<size_t>(k) : 0);
    return s;
}

class LibTest : public LifelineTest {
protected:
    void TearDown() override {
        uLIB_close_all();
        LifelineTest::TearDown();
    }
};

TEST(LibBucket, NamesHashAsTheDirectoryDoes) {
    struct Case {
        std::string name;
        uint32_t bucket;
    };
    const Case cases[] = {{"A", 65}, {"AB", 1106 % 211}, {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(uLIB_bucket(c.name), c.bucket) << c.name;
    // The fold keeps every name in range, also names of bytes above 127.
    for (const char* n : {"abcdefgh", "\xE9t\xE9", "a-very-long-program-name"}) EXPECT_LT(uLIB_bucket(n), 211u) << n;
    uint32_t h = 0;
    for (char c : std::string("abcdefgh")) {
        h = h * 16 + static_cast<uint32_t>(static_cast<signed char>(c));
        if (h >= 0x10000000u) h ^= (h >> 28) * 0x10000010u;
    }
    EXPECT_EQ(uLIB_bucket("abcdefgh"), h % 211);
}

TEST_F(LibTest, LookupInBblibOrder) {
    const std::string twenty = "abcdefghijklmnopqrst";
    // Directory: prog1 (A), prog2 (B), prog1 again (C), a 20-byte name (D),
    // a position past the end.
    const uint32_t base = 4 + 5 * LIB_ENTRY_BYTES;
    const std::string lib = be(LIB_MAGIC, 2) + be(5 * LIB_ENTRY_BYTES, 2) + entry("prog1", base) +
                            entry("prog2", base + 3) + entry("prog1", base + 5) + entry(twenty, base + 7) +
                            entry("far", 99999) + "AAABBCCDDDD";
    write_file("A.LIB", lib);
    ASSERT_EQ(::mkdir((dir_ + "/d").c_str(), 0700), 0);
    write_file("d/prog1", "directory");
    write_file("d/only.sv", "only");
    uLIB_add_library(dir_ + "/A.LIB;" + dir_ + "/d/.", false);
    EXPECT_EQ(uLIB_count(), 2);
    struct Case {
        std::string name;
        std::string content;
        int64_t length;
        const char* why;
    };
    const Case cases[] = {
        {"PROG1", "AAA", 3, "the first in directory order, lower-cased"},
        {"%prog2", "BB", 2, "a leading % dropped; up to the next program"},
        {"#" + twenty, "DDDD", 4, "a full 20-byte name; the last runs to the end"},
        {"only", "only", -1, "a directory element, the extension tried"},
        {"far", "", 0, "a position outside the file names nothing"},
        {"none", "", 0, "nowhere"},
    };
    for (const Case& c : cases) {
        int64_t length = 0;
        const int fd = uLIB_find_program(c.name, ".sv", &length);
        if (c.content.empty()) {
            EXPECT_EQ(fd, -1) << c.why;
            continue;
        }
        ASSERT_GE(fd, 0) << c.why;
        EXPECT_EQ(length, c.length) << c.why;
        EXPECT_EQ(read_from(fd, c.content.size()), c.content) << c.why;
        ::close(fd);
    }
}

TEST_F(LibTest, ElevenElementsAndABadMagic) {
    std::string value;
    for (int i = 0; i < 11; ++i) {
        const std::string d = "d" + std::to_string(i);
        ASSERT_EQ(::mkdir((dir_ + "/" + d).c_str(), 0700), 0);
        value += dir_ + "/" + d + "/.;";
    }
    write_file("d10/p", "eleventh");
    uLIB_add_library(value, false);
    EXPECT_EQ(uLIB_count(), LIB_MAX_LIBRARIES);
    int64_t length = 0;
    EXPECT_EQ(uLIB_find_program("p", "", &length), -1) << "the eleventh element is not taken";

    write_file("BAD.LIB", be(1235, 2) + be(0, 2));
    EXPECT_EQ(basic_error_of([&] { uLIB_add_library(dir_ + "/BAD.LIB", true); }), 9201);
    EXPECT_EQ(uLIB_count(), 0);
    uLIB_add_library(dir_ + "/MISSING.LIB;" + dir_ + "/d0/.", true);
    EXPECT_EQ(uLIB_count(), 1) << "a library that cannot be opened is passed over";
}

}  // namespace
