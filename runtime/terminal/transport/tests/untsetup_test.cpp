// The set-up layer's small services: the abort log's form, the registry values,
// the environment of children and the options re-read at every set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <system_error>

#include "ugenv_ov.h"
#include "tests/child_process.h"
#include "untsetup.h"

namespace {

std::string temp_dir() {
    char tmpl[] = "/tmp/kelm-untsetup-XXXXXX";
    return ::mkdtemp(tmpl);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(UntSetup, AbortLogBlock) {
    std::string dir = temp_dir();
    ::setenv("KELMIPCDIR", dir.c_str(), 1);
    ::setenv("TMPDIR", dir.c_str(), 1);
    uNT_abort_log("Cannot open port - code 2");
    uNT_abort_log("second");
    std::string log = read_file(uNT_abort_log_path());
    EXPECT_EQ(std::string(uNT_abort_log_path()), dir + "/KELMNTabort." + std::to_string(::geteuid()) + ".log")
        << "the account in the name";
    std::regex block("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d\\.\\d\\d\nFATAL ERROR\nCannot open port - code 2\n\n"
                     "\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d\\.\\d\\d\nFATAL ERROR\nsecond\n\n");
    EXPECT_TRUE(std::regex_match(log, block)) << log;
}

TEST(UntSetup, AbortLogIsNeverAnotherFile) {
    // The log lies in the temporary directory that every account shares (its
    // name is fixed at the first use).
    const std::string fresh = temp_dir();
    ::setenv("TMPDIR", fresh.c_str(), 1);
    const std::string log = uNT_abort_log_path();
    const std::string victim = log.substr(0, log.rfind('/')) + "/victim";
    std::ofstream(victim) << "VICTIM\n";
    ::unlink(log.c_str());
    ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
    uNT_abort_log("through a link");
    EXPECT_EQ(read_file(victim), "VICTIM\n") << "a planted link is not followed";
    if (::geteuid() == 0) {
        // A file another account made under the name would let it read the reports.
        ASSERT_EQ(::unlink(log.c_str()), 0);
        std::ofstream(log) << "";
        ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
        uNT_abort_log("into a foreign file");
        EXPECT_EQ(read_file(log), "") << "another account's file is not written";
        // Nor does it silence the report: that goes to a file of this account's.
        const std::string moved = uNT_abort_log_path();
        EXPECT_NE(moved, log);
        EXPECT_NE(read_file(moved).find("into a foreign file"), std::string::npos);
        struct stat st {};
        ASSERT_EQ(::lstat(moved.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ::unlink(moved.c_str());
    }
    ::unlink(log.c_str());
}

namespace {

// args: directory. Writes one abort report with that directory as TMPDIR.
KELM_CHILD_ROLE(abort_logger) {
    ::setenv("TMPDIR", args.at(0).c_str(), 1);
    uNT_abort_log("with a FIFO planted");
    kelmtest::tell("done");
    return 0;
}

}  // namespace

TEST(UntSetup, AbortLogNeverWaitsOnAFifoUnderItsName) {
    const std::string dir = temp_dir();
    ASSERT_EQ(::mkfifo((dir + "/KELMNTabort." + std::to_string(::geteuid()) + ".log").c_str(), 0666), 0);
    {
        kelmtest::Child logger("abort_logger", {dir});
        EXPECT_EQ(logger.line(), "done");
        EXPECT_EQ(logger.wait_exit(), 0);
    }
    std::filesystem::remove_all(dir);
}

TEST(UntSetup, RegistryValuesReadAsTheirDefaultUnlessDword) {
    std::string dir = temp_dir();
    ::setenv("KELMREGISTRY", dir.c_str(), 1);
    std::string key = dir + "/Software/Morvath/KELM/2.0/Settings";
    std::error_code ec;
    std::filesystem::create_directories(key, ec);
    ASSERT_FALSE(ec) << ec.message();
    std::ofstream(key + "/values") << "dword PIAlgorithm=2\nsz OSExclusion=1\n";
    EXPECT_EQ(uNT_registry_dword("PIAlgorithm", 0), 2u);
    EXPECT_EQ(uNT_registry_dword("OSExclusion", 0), 0u) << "stored as text: the default";
    EXPECT_EQ(uNT_registry_dword("Missing", 7), 7u);
    ::unsetenv("KELMREGISTRY");
}

TEST(UntSetup, SetEnvForChildren) {
    uNT_set_env("KTEST_CHILD", "v");
    EXPECT_STREQ(std::getenv("KTEST_CHILD"), "v");
    uNT_set_env("KTEST_CHILD", "");
    EXPECT_EQ(std::getenv("KTEST_CHILD"), nullptr) << "an empty value removes it";
}

TEST(UntSetup, ReReadTakesOnlyTheAlwaysOptions) {
    uGENV_ov_clear();
    ::setenv("KELMNTFLUSHPRT", "yes", 1);
    ::setenv("KELMNTSHAREDEVS", "Y", 1);
    uNT_read_options(false);
    EXPECT_TRUE(uNT_setup_options().flush_prt);
    EXPECT_FALSE(uNT_setup_options().share_devs) << "start-up only";
    uNT_read_options(true);
    EXPECT_TRUE(uNT_setup_options().share_devs);
    ::unsetenv("KELMNTFLUSHPRT");
    ::unsetenv("KELMNTSHAREDEVS");
}
