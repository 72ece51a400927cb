// The Unix-style services: temporary names from the counter and the process id,
// and the error report with its alert command.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kelm_control.h"
#include "lifeline_fixture.h"
#include "uconfig.h"
#include "udollar.h"
#include "uunix.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

using UnixServices = LifelineTest;

TEST_F(UnixServices, TemporaryNamesSkipNamesInUse) {
    std::string name = uUNIX_temp_name(".", "WRK");
    while (name[2] >= 'Y') name = uUNIX_temp_name(".", "WRK");   // the first letter steps by one below
    const std::string pid = std::to_string(::getpid()).substr(0, 4);
    EXPECT_EQ(name.substr(5), "a" + pid + ".WRK") << "three letters, a, the process id: 8 characters";
    std::string taken = name;
    ++taken[2];
    std::ofstream(taken).put('x');
    std::string skipped = taken;
    ++skipped[2];
    EXPECT_EQ(uUNIX_temp_name(".", "WRK"), skipped) << "a name in use is passed over";
    EXPECT_EQ(uUNIX_temp_name(nullptr, nullptr).find_first_of("/."), std::string::npos);
}

TEST_F(UnixServices, ErrorReportRunsItsAlertOncePerText) {
    oscalls_free();
    set_env("BBERRLOGCMD", "printf '%s\\n' >>alerts.txt");
    uGENV_ov_clear();
    errno = ENOSPC;
    uUNIX_log_error("disk full; touch pwned", 3, 4);
    uUNIX_log_error("disk full; touch pwned", 3, 4);
    uUNIX_log_error(nullptr, 1, 2);
    const std::string report = slurp("KELMERROR." + std::to_string(::getpid()));
    EXPECT_NE(report.find("Write failed errno="), std::string::npos) << "the last report replaces the first: " << report;
    EXPECT_NE(report.find("(v1=1 v2=2)"), std::string::npos) << report;
    EXPECT_EQ(slurp("alerts.txt"), "disk full; touch pwned\nWrite failed\n") << "an alert repeated at once runs once";
    EXPECT_NE(::access("pwned", F_OK), 0) << "the text is an argument, never a command";
}

// A file of another account planted under the report's foreseeable name is
// neither emptied nor written: the warning goes to standard error instead.
TEST_F(UnixServices, ErrorReportNeverGoesIntoAnotherAccountsFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another uid";
    const std::string name = "KELMERROR." + std::to_string(::getpid());
    std::ofstream(name) << "theirs\n";
    ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
    oscalls_free();
    uGENV_ov_clear();
    ::testing::internal::CaptureStderr();
    uUNIX_log_error("disk full", 1, 2);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(slurp(name), "theirs\n");
    EXPECT_NE(said.find("Kelm Warning : From UNIX Pid"), std::string::npos) << said;
    EXPECT_NE(said.find("disk full"), std::string::npos) << said;
}

TEST_F(UnixServices, DirectoryChangesStayInsideTheRoot) {
    namespace fs = std::filesystem;
    const std::string base = fs::current_path().string();
    const std::string root = base + "/root";
    for (const char* d : {"root/sub", "rootx", "outside"}) fs::create_directories(d);
    StartupSettings& s = uCONFIG_settings();
    const std::string saved_root = s.root;
    s.root = root;
    ASSERT_EQ(::chdir(root.c_str()), 0);
    uUNIX_set_cwd_record(root.c_str());
    char cwd[300];
    EXPECT_EQ(uUNIX_chdir("sub", true), 0);
    uUNIX_getcwd(cwd, sizeof cwd);
    EXPECT_EQ(std::string(cwd), root + "/sub");
    EXPECT_EQ(uUNIX_chdir("../../rootx", true), -1) << "a name that only begins like the root is outside it";
    EXPECT_EQ(fs::current_path().string(), root + "/sub") << "the previous directory again";
    EXPECT_EQ(uUNIX_chdir("nosuch", true), ENOENT);
    EXPECT_EQ(uUNIX_chdir("..", true), 0);
    EXPECT_EQ(uUNIX_chdir(base.c_str(), false), 0) << "without validation any directory";
    // The previous directory is gone too: back to the root and the command level.
    uUNIX_set_cwd_record((base + "/gone").c_str());
    EXPECT_THROW(uUNIX_chdir("outside", true), ResumeExecution);
    EXPECT_EQ(fs::current_path().string(), root);
    uUNIX_getcwd(cwd, 5);
    EXPECT_EQ(std::string(cwd), root.substr(0, 4));
    EXPECT_EQ(uUNIX_mkdir("made"), 0);
    EXPECT_EQ(uUNIX_mkdir("made"), EEXIST);
    s.root = saved_root;
    uUNIX_clear_cwd_record();
}

}  // namespace
