// Operating-system commands under the OSCALLS rules: reading a rule file is not
// built, so a BBOSCALLS file cannot be loaded and, as after any failed load,
// every command is refused instead of running unrestricted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "basic_errors.h"
#include "term_test_util.h"
#include "udollar.h"

TEST(Oscalls, AFileThatCannotBeLoadedRefusesEveryCommand) {
    const std::string dir = termtest::temp_dir();
    const std::string rules = termtest::write_file(dir, "oscalls", "+ls\n-rm\n");
    const std::string marker = dir + "/ran";
    EXPECT_NE(oscalls_load(rules.c_str()), 0) << "the rules are not available";
    EXPECT_EQ(uDOLLAR_run_os_command(("touch " + marker).c_str()), ERR_9873_OSCALLS_REFUSED);
    EXPECT_EQ(uDOLLAR_run_program({"touch", marker}), ERR_9873_OSCALLS_REFUSED) << "an editor's run as well";
    EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "a refused command never starts";
    oscalls_free();
    EXPECT_EQ(uDOLLAR_run_os_command(("touch " + marker).c_str()), 0) << "without rules every command runs";
    EXPECT_EQ(::access(marker.c_str(), F_OK), 0);
    ::unlink(marker.c_str());
    ::unlink(rules.c_str());
    ::rmdir(dir.c_str());
}
