// The swap file of program levels (made exclusively, owner-only, gone with the
// process) and the finding of programs by name through redirection files,
// where loops and over-long chains end as "not a save file".
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "basic_error_support.h"
#include "bytes.h"
#include "uchsw_run.h"
#include "usvld_file.h"
#include "uswap.h"

namespace {

std::string temp_dir() {
    char tmpl[] = "/tmp/kelm-swap-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A redirection file naming target.
std::vector<uint8_t> redirect(const std::string& target) {
    std::vector<uint8_t> b(2 + 62, 0);
    store_be16(b.data(), 53764);
    for (size_t i = 0; i < target.size() && i < 62; ++i) b[2 + i] = static_cast<uint8_t>(target[i]);
    return b;
}

std::vector<uint8_t> save_file_start(uint16_t magic) {
    std::vector<uint8_t> b(192, 0);
    store_be16(b.data(), magic);
    return b;
}

}  // namespace

TEST(SwapFile, CreatedExclusivelyOwnerOnlyAndUnlinked) {
    uSWAP_reset_for_tests();   // the file is made once per process
    std::string dir = temp_dir();
    setenv("BBTMP", dir.c_str(), 1);
    std::string path = uSWAP_swap_file_path();
    EXPECT_EQ(path, dir + "/BBSWAP" + std::to_string(getpid()));

    // A file or a link planted under the name is never used.
    write_file(path, {1, 2, 3});
    EXPECT_EQ(basic_error_of([] { uSWAP_open_swap_file(); }), ERR_65_TOO_MANY_LEVELS) << "existing file";
    ::unlink(path.c_str());
    ASSERT_EQ(::symlink((dir + "/elsewhere").c_str(), path.c_str()), 0);
    EXPECT_EQ(basic_error_of([] { uSWAP_open_swap_file(); }), ERR_65_TOO_MANY_LEVELS) << "symbolic link";
    struct stat st {};
    EXPECT_NE(::stat((dir + "/elsewhere").c_str(), &st), 0) << "the link's target was not created";
    ::unlink(path.c_str());

    int fd = -1;
    EXPECT_EQ(basic_error_of([&] { fd = uSWAP_open_swap_file(); }), 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u) << "no name left behind";
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_EQ(uSWAP_open_swap_file(), fd) << "opened once per process";
    unsetenv("BBTMP");
    uSWAP_reset_for_tests();
    ::rmdir(dir.c_str());
}

TEST(FindProgram, RedirectionFilesAreFollowedLoopsRefused) {
    std::string d = temp_dir();
    write_file(d + "/prog", save_file_start(7790));
    write_file(d + "/text", {'h', 'e', 'l', 'l', 'o', '\n'});
    write_file(d + "/tiny", {0xD2});
    write_file(d + "/old", save_file_start(7777));
    write_file(d + "/r1", redirect(d + "/prog"));
    write_file(d + "/r2", redirect(d + "/r1"));
    write_file(d + "/self", redirect(d + "/self"));
    write_file(d + "/ping", redirect(d + "/pong"));
    write_file(d + "/pong", redirect(d + "/ping"));
    write_file(d + "/lost", redirect(d + "/nothing"));
    write_file(d + "/cut", std::vector<uint8_t>{0xD2, 0x04, 'p'});
    // A chain of distinct files longer than the limit.
    for (int i = 0; i <= SAVE_MAX_REDIRECTIONS + 1; ++i)
        write_file(d + "/c" + std::to_string(i), i == SAVE_MAX_REDIRECTIONS + 1 ? save_file_start(7790)
                                                                              : redirect(d + "/c" + std::to_string(i + 1)));
    struct Case {
        std::string name;
        int expected;   // 0: a save file opened at its start
        const char* why;
    } cases[] = {
        {d + "/prog", 0, "a save file"},
        {d + "/old", 0, "the oldest save-file version"},
        {d + "/r1", 0, "one redirection"},
        {d + "/r2", 0, "a redirection to a redirection"},
        {d + "/c3", 0, "a chain within the limit"},
        {d + "/nothing", -1, "not found"},
        {d + "/lost", -1, "a redirection to a missing program"},
        {d + "/text", -2, "not a save file"},
        {d + "/tiny", -2, "shorter than a magic number"},
        {d + "/cut", -2, "a redirection cut short"},
        {d + "/self", -2, "a redirection naming itself"},
        {d + "/ping", -2, "two redirections naming each other"},
        {d + "/c0", -2, "a chain longer than the limit"},
    };
    for (const auto& c : cases) {
        int fd = uCHSW_open_save_file(c.name);
        if (c.expected == 0) {
            ASSERT_GE(fd, 0) << c.why;
            EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << c.why;
            ::close(fd);
        } else {
            EXPECT_EQ(fd, c.expected) << c.why;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
    EXPECT_FALSE(ec) << ec.message();
}
