// The Unix-style services: temporary names from the counter and the process id,
// and the error report with its alert command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "lifeline_fixture.h"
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

}  // namespace
