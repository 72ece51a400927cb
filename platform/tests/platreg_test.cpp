// The settings store, read side: the line format, typed reads, missing keys
// and values of another type.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// ---- write side --------------------------------------------------------------------

TEST_F(PlatRegTest, WrittenValuesReadBackAsWritten) {
    const std::string key = "Software\\Morvath\\KELM\\2.0\\Environment";
    struct Case {
        const char* name;
        plat::RegValue value;
        const char* why;
    };
    plat::RegValue sz, dw, multi, bin;
    sz.text = "a=b\\c\nline\r\ttab\x01\x7f end";
    dw.type = plat::RegType::dword;
    dw.dword = 0xffffffffu;
    multi.type = plat::RegType::multi_sz;
    multi.multi = {"one", "t=wo", "th\\ree"};
    bin.type = plat::RegType::binary;
    bin.bytes = {0, 0x7f, 0x80, 0xff};
    const Case cases[] = {
        {"Plain", sz, "escapes of every kind in an sz text"},
        {"na=me\nwith\\odd", sz, "a name holding = and escapes"},
        {"Max", dw, "the largest dword"},
        {"List", multi, "multi_sz elements with = and \\"},
        {"Bytes", bin, "binary bytes"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(plat::reg_write(key, c.name, c.value), 0) << c.why;
        std::optional<plat::RegValue> back = plat::reg_read(key, c.name);
        ASSERT_TRUE(back) << c.why;
        EXPECT_EQ(back->type, c.value.type) << c.why;
        EXPECT_EQ(back->text, c.value.text) << c.why;
        EXPECT_EQ(back->dword, c.value.dword) << c.why;
        EXPECT_EQ(back->multi, c.value.multi) << c.why;
        EXPECT_EQ(back->bytes, c.value.bytes) << c.why;
    }
    EXPECT_EQ(plat::reg_values(key).size(), 5u) << "every value once";
}

TEST_F(PlatRegTest, RewriteKeepsOtherLinesAndTheFileMode) {
    write_key("Software/K", "# kept comment\ndword A=1\ndword A=2\nsz B=x\n");
    const std::string values = root_ + "/Software/K/values";
    ::chmod(values.c_str(), 0600);
    ASSERT_EQ(plat::reg_write_dword("Software\\K", "A", 7), 0);
    EXPECT_EQ(plat::reg_read_dword("Software\\K", "A"), std::optional<uint32_t>(7));
    EXPECT_EQ(plat::reg_read_sz("Software\\K", "B"), std::optional<std::string>("x"));
    std::ifstream in(values);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "# kept comment\ndword A=7\nsz B=x\n") << "a name's later copies go";
    struct stat st;
    ASSERT_EQ(::stat(values.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the values file keeps its mode";

    ASSERT_EQ(plat::reg_delete_value("Software\\K", "A"), 0);
    EXPECT_EQ(plat::reg_read_dword("Software\\K", "A"), std::nullopt);
    EXPECT_EQ(plat::reg_delete_value("Software\\K", "A"), 0) << "removing what is gone";
    EXPECT_EQ(plat::reg_delete_value("Software\\Nowhere", "A"), 0);
}

TEST_F(PlatRegTest, KeysAreMadeWithTheirModeAndSubtreesRemoved) {
    ASSERT_EQ(plat::reg_create_key("Software\\Users\\ann", 0700), 0);
    struct stat st;
    ASSERT_EQ(::stat((root_ + "/Software/Users/ann").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(plat::reg_write_sz("Software\\Users\\ann\\Environment", "TERM", "ansi"), 0);
    ASSERT_EQ(plat::reg_write_sz("Software\\Users\\bob", "X", "1"), 0);
    ASSERT_EQ(plat::reg_delete_tree("Software\\Users\\ann"), 0);
    EXPECT_NE(::stat((root_ + "/Software/Users/ann").c_str(), &st), 0);
    EXPECT_EQ(plat::reg_read_sz("Software\\Users\\bob", "X"), std::optional<std::string>("1")) << "a sibling stays";
    EXPECT_EQ(plat::reg_delete_tree("Software\\Users\\ann"), 0) << "a missing key is no error";
    EXPECT_EQ(plat::reg_write_sz("Software\\..\\x", "X", "1"), -1) << "no climbing out";
    EXPECT_EQ(plat::reg_write_sz("Software\\K", "", "1"), -1) << "a value needs a name";
}

TEST_F(PlatRegTest, ALinkPlantedInTheStoreIsNotFollowed) {
    const std::string outside = root_ + "-outside";
    ::mkdir(outside.c_str(), 0700);
    ::mkdir((root_ + "/Software").c_str(), 0755);
    ASSERT_EQ(::symlink(outside.c_str(), (root_ + "/Software/Planted").c_str()), 0);
    EXPECT_EQ(plat::reg_write_sz("Software\\Planted", "X", "1"), -1);
    EXPECT_EQ(errno, EACCES);
    struct stat st;
    EXPECT_NE(::stat((outside + "/values").c_str(), &st), 0) << "nothing written through the link";
    ASSERT_EQ(plat::reg_delete_tree("Software\\Planted"), 0);
    EXPECT_EQ(::stat(outside.c_str(), &st), 0) << "the link goes, not its target";
    EXPECT_NE(::lstat((root_ + "/Software/Planted").c_str(), &st), 0);
    std::error_code ec;
    std::filesystem::remove_all(outside, ec);
}
namespace {

std::string g_refused;
void note_refusal(const std::string& text) { g_refused += text + "\n"; }

// Trusted reads: a key others may write, or a values file that is a link or
// another account's, reads as missing and is reported; a sound key reads.
TEST_F(PlatRegTest, TrustedReadsRefuseKeysOthersControl) {
    write_key("S/Good", "dword A=1\n");
    write_key("S/Open", "dword A=2\n");
    write_key("S/Link", "");
    write_key("S/Other", "dword A=4\n");
    ::chmod((root_ + "/S/Open").c_str(), 0777);
    std::filesystem::remove(root_ + "/S/Link/values");
    std::filesystem::create_symlink(root_ + "/S/Good/values", root_ + "/S/Link/values");
    const bool can_chown = ::geteuid() == 0 && ::chown((root_ + "/S/Other/values").c_str(), 65534, 65534) == 0;
    g_refused.clear();
    plat::reg_require_trusted(true, note_refusal);
    EXPECT_EQ(plat::reg_read_dword("S\\Good", "A").value_or(0), 1u);
    EXPECT_FALSE(plat::reg_read_dword("S\\Open", "A")) << "a directory others may write";
    EXPECT_FALSE(plat::reg_key_exists("S\\Open"));
    EXPECT_FALSE(plat::reg_read_dword("S\\Link", "A")) << "a values file that is a link";
    if (can_chown) {
        EXPECT_FALSE(plat::reg_read_dword("S\\Other", "A")) << "another account's file";
    }
    EXPECT_TRUE(plat::reg_key_exists("S\\Good"));
    plat::reg_require_trusted(false, nullptr);
    EXPECT_EQ(plat::reg_read_dword("S\\Open", "A").value_or(0), 2u) << "untrusted reads as before";
    EXPECT_NE(g_refused.find("S/Open"), std::string::npos) << g_refused;
    EXPECT_NE(g_refused.find("symbolic link"), std::string::npos) << g_refused;
}

}  // namespace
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

TEST_F(PlatRegTest, PrivateValuesAreReadOnlyByThoseWhoMay) {
    const std::string key = "Software\\Users\\ann";
    ASSERT_EQ(plat::reg_write_sz(key, "HOMEDIR", "/home/ann"), 0);
    plat::RegValue secret;
    secret.text = "10000$00$11";
    ASSERT_EQ(plat::reg_write_private(key, "QXNTPW", secret), 0);
    EXPECT_EQ(plat::reg_read_sz(key, "QXNTPW"), std::optional<std::string>("10000$00$11"));
    struct stat st;
    ASSERT_EQ(::stat((root_ + "/Software/Users/ann/private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Written again as a plain value, it leaves the private file; deleted, it goes from both.
    ASSERT_EQ(plat::reg_write_private(key, "QXNTPW", secret), 0);
    ASSERT_EQ(plat::reg_delete_value(key, "QXNTPW"), 0);
    EXPECT_EQ(plat::reg_read_sz(key, "QXNTPW"), std::nullopt);
    ASSERT_EQ(plat::reg_write_private(key, "QXNTPW", secret), 0);
    if (::geteuid() != 0) GTEST_SKIP() << "another account's view needs root";
    ::chmod(root_.c_str(), 0755);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const bool home = plat::reg_read_sz(key, "HOMEDIR").has_value();
        const bool pw = plat::reg_read_sz(key, "QXNTPW").has_value();
        ::_exit(home && !pw ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another account reads HOMEDIR, not QXNTPW";
}
