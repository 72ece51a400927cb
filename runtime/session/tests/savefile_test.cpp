// Save files: the header blocks and magic numbers of a saved program, a round
// trip through the image, every readable version, and damaged files that are
// refused with the program store left as it was; SAVE, REPLACE and LOAD on disk.
#include <gtest/gtest.h>
#include <fstream>
#include <sys/wait.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "basic_error_support.h"
#include "bytes.h"
#include "ovfixes.h"
#include "listing_support.h"
#include "pool_fixture.h"
#include "uchsw.h"
#include "ulsimple.h"
#include "unitran.h"
#include "unst.h"
#include "ursvdwd.h"
#include "usmfp.h"
#include "usvld.h"
#include "usvld_file.h"
#include "uvman.h"

namespace {

class SaveFileTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        for (const char* v : {"BBSECUREKEY", "BBEXTN", "BBPROGS", "BBPATH", "BBBACKUP", "BBSAVE", "BBINIT", "BBKEY"})
            unset_env(v);
        make_translating_pool();
        dir_ = std::filesystem::temp_directory_path() / ("kelm-save-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_cwd_);
        std::filesystem::remove_all(dir_);
        UNITRAN_set_mode_flags(0);
        PoolTest::TearDown();
    }
    static void program(std::initializer_list<const char*> lines) {
        for (const char* l : lines) ASSERT_EQ(UNITRAN_translate_text(l), 0) << l;
    }
    static std::string listing() { return program_listing(); }
    static std::vector<uint8_t> file_bytes(const std::string& path) {
        std::vector<uint8_t> v;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return v;
        int c;
        while ((c = std::fgetc(f)) != EOF) v.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
        return v;
    }
    std::filesystem::path dir_, old_cwd_;
};

const std::initializer_list<const char*> kProgram = {"10 S=0", "20 FOR I=1 TO 10", "30 S=S+I", "40 NEXT I",
                                                     "50 A$=\"SUM\"", "60 PRINT A$;S"};

}  // namespace

TEST_F(SaveFileTest, HeaderBlocksAndMagicNumbers) {
    program(kProgram);
    struct Case {
        const char* securekey;
        bool vars;
        uint16_t magic;
        bool key_filled;
    } cases[] = {
        {nullptr, false, 7792, false},
        {nullptr, true, 7793, false},
        {"N", false, 7790, true},
        {"N", true, 7791, true},
    };
    for (const Case& c : cases) {
        set_env("BBKEY", "SECRET");
        if (c.securekey) set_env("BBSECUREKEY", c.securekey);
        else unset_env("BBSECUREKEY");
        const std::vector<uint8_t> img = uSVLD_build_image(c.vars);
        ASSERT_GE(img.size(), 192u);
        EXPECT_EQ(load_be16(img.data()), c.magic);
        EXPECT_EQ(load_be16(img.data() + 2), uLSIMPLE_entry_count()) << "lines";
        EXPECT_EQ(load_be16(img.data() + 4), 2) << "numeric names S, I";
        EXPECT_EQ(load_be16(img.data() + 6), 1) << "string variables";
        bool key = false;
        for (int i = 8; i < 28; ++i) key = key || img[i] != 0;
        EXPECT_EQ(key, c.key_filled) << c.magic;
        const uint32_t code = load_be32(img.data() + 28);
        EXPECT_GT(code, 0u);
        EXPECT_EQ(load_be16(img.data() + 36), code & 0xffff);
        EXPECT_EQ(load_be16(img.data() + 44), 1) << "32-bit counts valid";
        EXPECT_EQ(load_be16(img.data() + 46), 3) << "three header blocks";
        EXPECT_EQ(load_be16(img.data() + 48), 530);
        EXPECT_EQ(img[132], 1) << "no repair needed";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(img.data() + 97)), "AAAAAA") << "BBUSER unset";
    }
}

TEST_F(SaveFileTest, ProgramKeySurvivesBothForms) {
    program(kProgram);
    for (const char* securekey : {static_cast<const char*>(nullptr), "N"}) {
        if (securekey) set_env("BBSECUREKEY", securekey);
        else unset_env("BBSECUREKEY");
        ovfixes_set_program_key("");
        ovfixes_set_program_key("MYKEY");
        const std::vector<uint8_t> img = uSVLD_build_image(false);
        ASSERT_EQ(basic_error_of([] { uSVLD_clear_program(); }), 0);
        EXPECT_STREQ(ovfixes_program_key(), "") << "NEW clears the key";
        ASSERT_EQ(uSVLD_load_image(img, 1, nullptr), 0);
        EXPECT_STREQ(ovfixes_program_key(), "MYKEY") << (securekey ? "key at offset 8" : "key blocks A and B");
    }
    unset_env("BBSECUREKEY");
}

TEST_F(SaveFileTest, ImageRoundTripKeepsListingAndValues) {
    program(kProgram);
    const int32_t s = uNST_find("S");
    ASSERT_GE(s, 0);
    const std::string before = listing();
    for (bool vars : {false, true}) {
        uVMAN_put(uNST_value_index(uNST_find("S")), 55);
        const std::vector<uint8_t> img = uSVLD_build_image(vars);
        ASSERT_EQ(basic_error_of([] { uSVLD_clear_program(); }), 0);
        EXPECT_EQ(listing(), "");
        std::string name;
        ASSERT_EQ(uSVLD_load_image(img, 1, &name), 0);
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(uVMAN_get(uNST_value_index(uNST_find("S"))), vars ? 55 : 0) << "values only with variables";
    }
}

// Old versions, built the way those writers laid the file out.
TEST_F(SaveFileTest, EveryReadableVersionLoads) {
    program({"10 X=1", "20 PRINT X"});
    const std::string expect = listing();
    // The stored lines as the code section holds them.
    std::vector<uint8_t> code;
    uint8_t buf[4096];
    uCHSW_write_workspace(buf, sizeof buf, [&](const uint8_t* p, size_t n) {
        code.insert(code.end(), p, p + n);
        return true;
    });
    auto be16 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(static_cast<uint8_t>(x >> 8));
        v.push_back(static_cast<uint8_t>(x));
    };
    auto names_only = [&](std::vector<uint8_t>& v) {
        const char n[12] = {'X'};
        v.insert(v.end(), n, n + 12);
    };
    auto with_vars = [&](std::vector<uint8_t>& v, uint16_t magic) {
        be16(v, 1);
        std::vector<uint8_t> e(32, 0);
        e[0] = 'X';
        v.insert(v.end(), e.begin(), e.end());
        be16(v, 0);                 // no string variables
        be16(v, 1);                 // one cell, no marker
        for (int i = 0; i < 7; ++i) v.push_back(0);
        v.push_back(7);             // X = 7
        if (magic >= 7782) {
            be16(v, 1);
            v.push_back(0);
        }
        be16(v, 0);                 // string area
        be16(v, 0);                 // environment
    };
    struct Case {
        uint16_t magic;
        int64_t x;
    } cases[] = {{7777, 0}, {7778, 0}, {7779, 7}, {7780, 0}, {7781, 7}, {7782, 0}, {7783, 7}, {7785, 7}};
    for (const Case& c : cases) {
        std::vector<uint8_t> img(c.magic == 7777 ? 16 : (c.magic <= 7781 ? 64 : 192), 0);
        store_be16(img.data(), c.magic);
        store_be16(img.data() + 2, 2);
        store_be16(img.data() + 4, 1);
        store_be16(img.data() + 6, 0);
        if (c.magic == 7777) store_be16(img.data() + 8, static_cast<uint16_t>(code.size()));
        else if (c.magic <= 7779) store_be16(img.data() + 28, static_cast<uint16_t>(code.size()));
        else store_be32(img.data() + 28, static_cast<uint32_t>(code.size()));
        if (c.magic >= 7782) store_be16(img.data() + 46, 3);
        be16(img, 10);   // old line table: line numbers
        be16(img, 20);
        img.insert(img.end(), code.begin(), code.end());
        if (c.magic >= 7779 && (c.magic & 1)) with_vars(img, c.magic);
        else names_only(img);
        ASSERT_EQ(basic_error_of([] { uSVLD_clear_program(); }), 0);
        ASSERT_EQ(uSVLD_load_image(img, 1, nullptr), 0) << c.magic;
        EXPECT_EQ(listing(), expect) << c.magic;
        EXPECT_EQ(uVMAN_get(uNST_value_index(uNST_find("X"))), c.x) << c.magic;
    }
}

TEST_F(SaveFileTest, DamagedFilesAreRefusedAndNothingChanges) {
    program(kProgram);
    const std::vector<uint8_t> good = uSVLD_build_image(true);
    ASSERT_EQ(basic_error_of([] { uSVLD_clear_program(); }), 0);
    program({"10 PRINT \"KEEP\""});
    const std::string kept = listing();
    struct Case {
        const char* why;
        std::vector<uint8_t> image;
    };
    std::vector<Case> cases;
    for (size_t cut : {size_t{0}, size_t{10}, size_t{63}, size_t{150}, size_t{200}, good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut))});
    for (uint16_t magic : {uint16_t{7787}, uint16_t{1234}, uint16_t{7776}, uint16_t{7794}}) {
        std::vector<uint8_t> v = good;
        store_be16(v.data(), magic);
        cases.push_back({"wrong magic", v});
    }
    {
        std::vector<uint8_t> v = good;
        store_be16(v.data() + 2, 60000);
        cases.push_back({"line count past the end", v});
    }
    {
        std::vector<uint8_t> v = good;
        store_be32(v.data() + 28, 0x7fffffff);
        cases.push_back({"code count past the end", v});
    }
    {
        std::vector<uint8_t> v = good;
        store_be16(v.data() + 4, 9000);
        cases.push_back({"name count past the end", v});
    }
    {
        std::vector<uint8_t> v = good;
        store_be32(v.data() + 192 + 5, 40000);   // the head's link points outside the table
        cases.push_back({"a link outside the line table", v});
    }
    {
        // The first stored line: behind the line table, its sorted count, the
        // label list's end and key block A.
        std::vector<uint8_t> v = good;
        const size_t code = 192 + (size_t{load_be16(v.data() + 2)} + 1) * 9 + 4 + 4 + 10;
        ASSERT_LT(code + v[code], v.size());
        ASSERT_EQ(v[code + v[code]], 0xD7) << "LEND ends the stored line";
        v[code + v[code]] = 0x00;
        cases.push_back({"a stored line without its LEND", v});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(uSVLD_load_image(c.image, 1, nullptr), 89) << c.why << " size " << c.image.size();
        EXPECT_EQ(listing(), kept) << c.why;
    }
}

TEST_F(SaveFileTest, SaveReplaceAndLoadOnDisk) {
    program(kProgram);
    const std::string before = listing();
    EXPECT_EQ(basic_error_of([] { uSVLD_save_file(false, "PROG"); }), 0);
    const std::vector<uint8_t> bytes = file_bytes("prog");
    ASSERT_GE(bytes.size(), 192u) << "lower case without BBCASE";
    EXPECT_EQ(load_be16(bytes.data()), 7792);
    EXPECT_EQ(basic_error_of([] { uSVLD_save_file(false, "PROG"); }), -9) << "SAVE refuses an existing file";
    EXPECT_EQ(file_bytes("prog"), bytes) << "and leaves it alone";

    // REPLACE writes a new file beside the old one: a failure keeps the old.
    ::chmod(dir_.c_str(), 0500);
    const bool can_refuse = ::access(dir_.c_str(), W_OK) != 0;   // root writes anyway
    if (can_refuse) {
        EXPECT_NE(basic_error_of([] { uSVLD_replace_program("PROG", true); }), 0);
        EXPECT_EQ(file_bytes("prog"), bytes) << "failed REPLACE keeps the old file";
    }
    ::chmod(dir_.c_str(), 0700);
    // A backup that cannot be made (a directory holds its name): REPLACE fails
    // and keeps the old file, whoever runs the test.
    set_env("BBBACKUP", ".BAK");
    std::filesystem::create_directories("prog.bak/full");
    EXPECT_EQ(basic_error_of([] { uSVLD_replace_program("PROG", true); }), -8);
    EXPECT_EQ(file_bytes("prog"), bytes) << "failed REPLACE keeps the old file";
    std::filesystem::remove_all("prog.bak");
    EXPECT_EQ(basic_error_of([] { uSVLD_replace_program("PROG", true); }), 0);
    EXPECT_EQ(file_bytes("prog.bak"), bytes) << "old file moved aside";
    EXPECT_EQ(load_be16(file_bytes("prog").data()), 7793);
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".kelmsave"), std::string::npos) << "no temporary left";
    // A work file a killed SAVE left (its process gone) goes with the next SAVE;
    // one whose writer still runs stays.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string stale = ".kelmsave." + std::to_string(gone) + ".AbCdEf";
    const std::string live = ".kelmsave." + std::to_string(::getppid()) + ".AbCdEf";
    std::ofstream(stale) << "partial";
    std::ofstream(live) << "partial";
    EXPECT_EQ(basic_error_of([] { uSVLD_save_file(false, "PROG2"); }), 0);
    EXPECT_FALSE(std::filesystem::exists(stale)) << "the killed SAVE's work file is removed";
    EXPECT_TRUE(std::filesystem::exists(live)) << "a running writer's work file stays";
    std::filesystem::remove(live);

    ASSERT_EQ(basic_error_of([] { uSVLD_clear_program(); }), 0);
    std::string opened;
    const int fd = uSVLD_open_program("PROG", &opened);
    ASSERT_GE(fd, 0);
    std::string name = "PROG";
    EXPECT_EQ(basic_error_of([&] { uSVLD_read_save_file(fd, 1, 0, &name); }), 0);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(uSVLD_program_name(), "prog");
}

TEST_F(SaveFileTest, ProgramNamesAndSearchPath) {
    std::filesystem::create_directories("lib");
    {
        FILE* f = std::fopen("lib/found", "w");
        std::fputs("x", f);
        std::fclose(f);
        f = std::fopen("a_b", "w");
        std::fputs("x", f);
        std::fclose(f);
    }
    set_env("BBPATH", ";;lib");
    uSVLD_build_search_path();
    EXPECT_EQ(uSVLD_search_path(), std::vector<std::string>{"lib"}) << "empty entries skipped";
    std::string name = "found";
    EXPECT_TRUE(uSVLD_find_on_path(name));
    int fd = uSVLD_open_program("FOUND");
    EXPECT_GE(fd, 0) << "through the search path";
    if (fd >= 0) ::close(fd);
    fd = uSVLD_open_program("A.B");
    EXPECT_GE(fd, 0) << "a name with a dot retried with an underscore";
    if (fd >= 0) ::close(fd);
    EXPECT_LT(uSVLD_open_program("BAD\x01NAME"), 0) << "control characters";
    unset_env("BBPATH");
    uSVLD_build_search_path();
    set_env("BBEXTN", "bas");
    set_env("BBCASE", "U");
    EXPECT_EQ(std::filesystem::path(uSVLD_save_name("prog")).filename().string(), "PROG.BAS");
    unset_env("BBCASE");
    unset_env("BBEXTN");
}
