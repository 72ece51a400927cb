// The registry environment of a service-mode user: the machine's values, then
// the user's over them; long entries cut to 511 characters; missing keys skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kzwebwinenv.h"

namespace {

class WinEnv : public ::testing::Test {
protected:
    std::string root;
    std::string kept;
    bool had = false;
    void SetUp() override {
        char t[] = "/tmp/kelm-winenv-XXXXXX";
        root = ::mkdtemp(t);
        if (const char* r = std::getenv("KELMREGISTRY")) {
            had = true;
            kept = r;
        }
        ::setenv("KELMREGISTRY", root.c_str(), 1);
        for (const char* n : {"KZW_A", "KZW_B", "KZW_LONG", "KZW_ONLY"}) ::unsetenv(n);
    }
    void TearDown() override {
        if (had) ::setenv("KELMREGISTRY", kept.c_str(), 1);
        else ::unsetenv("KELMREGISTRY");
        std::filesystem::remove_all(root);
    }
    void values(const std::string& key, const std::string& lines) {
        const std::string dir = root + "/Software/Morvath/KELM/2.0/" + key;
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/values") << lines;
    }
    static std::string env(const char* n) {
        const char* v = std::getenv(n);
        return v ? v : "<unset>";
    }
};

TEST_F(WinEnv, MachineThenUser) {
    values("Environment", "sz KZW_A=machine\nsz KZW_B=kept\nsz KZW_LONG=" + std::string(600, 'x') + "\n");
    values("USERS/alice/Environment", "sz KZW_A=alice\n");
    KZWebWinEnv_load_user_environment("alice");
    EXPECT_EQ(env("KZW_A"), "alice");
    EXPECT_EQ(env("KZW_B"), "kept");
    EXPECT_EQ(env("KZW_LONG").size(), 511u - std::string("KZW_LONG=").size()) << "the entry holds 511 characters";
}

TEST_F(WinEnv, MissingKeysAreSkipped) {
    values("USERS/bob/Environment", "sz KZW_ONLY=bob\n");
    KZWebWinEnv_load_user_environment("bob");
    EXPECT_EQ(env("KZW_ONLY"), "bob");
    KZWebWinEnv_load_user_environment("nobody");
    EXPECT_EQ(env("KZW_A"), "<unset>");
}

}  // namespace
