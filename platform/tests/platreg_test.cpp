// The settings store, read side: the line format, typed reads, missing keys
// and values of another type.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platreg.h"

namespace {

class PlatRegTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-reg-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        ::setenv("KELMREGISTRY", root_.c_str(), 1);
        ::setenv("KELMIPCDIR", root_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KELMREGISTRY");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    void write_key(const std::string& rel, const std::string& text) {
        std::string d = root_;
        size_t pos = 0;
        while (pos <= rel.size()) {
            size_t s = rel.find('/', pos);
            if (s == std::string::npos) s = rel.size();
            d += "/" + rel.substr(pos, s - pos);
            ::mkdir(d.c_str(), 0700);
            pos = s + 1;
        }
        std::ofstream(d + "/values") << text;
    }
    std::string root_;
};

}  // namespace

TEST_F(PlatRegTest, ParsesLines) {
    struct Case {
        const char* line;
        bool ok;
        const char* name;
        plat::RegType type;
        const char* why;
    } cases[] = {
        {"dword PIAlgorithm=2", true, "PIAlgorithm", plat::RegType::dword, "decimal dword"},
        {"dword Big=0xffffffff", true, "Big", plat::RegType::dword, "hex dword"},
        {"dword Over=0x100000000", false, "", plat::RegType::dword, "beyond 32 bits"},
        {"dword Neg=-1", false, "", plat::RegType::dword, "negative"},
        {"sz Path=/a\\\\b\\x41", true, "Path", plat::RegType::sz, "escapes"},
        {"sz A\\=B=v", true, "A=B", plat::RegType::sz, "escaped = in a name"},
        {"sz Bad=\\q", false, "", plat::RegType::sz, "unknown escape"},
        {"sz Cut=\\x4", false, "", plat::RegType::sz, "short hex escape"},
        {"multi_sz L=a\\0b\\0", true, "L", plat::RegType::multi_sz, "elements"},
        {"binary B=00ff10", true, "B", plat::RegType::binary, "hex pairs"},
        {"binary B=0f1", false, "", plat::RegType::binary, "odd digits"},
        {"# comment", false, "", plat::RegType::sz, "comment"},
        {"text X=1", false, "", plat::RegType::sz, "unknown type"},
        {"dword =1", false, "", plat::RegType::dword, "empty name"},
    };
    for (const Case& c : cases) {
        std::string name;
        plat::RegValue v;
        EXPECT_EQ(plat::reg_parse_line(c.line, name, v), c.ok) << c.why;
        if (c.ok) {
            EXPECT_EQ(name, c.name) << c.why;
            EXPECT_EQ(v.type, c.type) << c.why;
        }
    }
    std::string name;
    plat::RegValue v;
    ASSERT_TRUE(plat::reg_parse_line("sz Path=/a\\\\b\\x41", name, v));
    EXPECT_EQ(v.text, "/a\\bA");
    ASSERT_TRUE(plat::reg_parse_line("multi_sz L=a\\0b\\0", name, v));
    EXPECT_EQ(v.multi, (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(plat::reg_parse_line("binary B=00ff10", name, v));
    EXPECT_EQ(v.bytes, (std::vector<uint8_t>{0x00, 0xff, 0x10}));
}

TEST_F(PlatRegTest, TypedReads) {
    write_key("Software/Morvath/KELM/2.0/Settings",
              "dword PIAlgorithm=3\nsz OSExclusion=1\nthis line is broken\ndword Twice=1\ndword Twice=2\n");
    const std::string key = "Software\\Morvath\\KELM\\2.0\\Settings";
    EXPECT_EQ(plat::reg_read_dword(key, "PIAlgorithm"), std::optional<uint32_t>(3));
    EXPECT_EQ(plat::reg_read_dword(key, "OSExclusion"), std::nullopt) << "wrong type reads as missing";
    EXPECT_EQ(plat::reg_read_sz(key, "OSExclusion"), std::optional<std::string>("1"));
    EXPECT_EQ(plat::reg_read_dword(key, "Missing"), std::nullopt);
    EXPECT_EQ(plat::reg_read_dword(key, "Twice"), std::optional<uint32_t>(2)) << "the last line holds";
    EXPECT_EQ(plat::reg_read_dword("Software\\Nowhere", "PIAlgorithm"), std::nullopt);
    EXPECT_EQ(plat::reg_read_dword("Software\\..\\..\\etc", "x"), std::nullopt) << "no climbing out";
}

TEST_F(PlatRegTest, UserStoreIsASecondStoreOfTheSameFormat) {
    const std::string user = root_ + "/user";
    ::mkdir(user.c_str(), 0700);
    ::setenv("KELMUSERREGISTRY", user.c_str(), 1);
    write_key("user/Software/K", "sz who=user\n");
    write_key("Software/K", "sz who=machine\n");
    auto mine = plat::reg_values(plat::RegHive::user, "Software\\K");
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].second.text, "user");
    auto all = plat::reg_values(plat::RegHive::machine, "Software\\K");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].second.text, "machine");
    // Without the variable the store is the home directory's.
    ::unsetenv("KELMUSERREGISTRY");
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(plat::reg_user_root(), std::string(home) + "/.kelm/registry");
    }
}
