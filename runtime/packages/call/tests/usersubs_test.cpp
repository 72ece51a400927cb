// The start-up package table and hooks, the registry's duplicate checks and the
// bridges' "not handled" answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kelmrdxfuncs.h"
#include "ucallnew.h"
#include "ugenv_ov.h"
#include "usersubs.h"

TEST(UsersubsTest, TableRunsInItsFixedOrder) {
    ::setenv("KELMIPCDIR", "/tmp", 0);
    const CallPackageInitTable& t = usersubs_package_table();
    EXPECT_EQ(t.count, 16);
    EXPECT_EQ(t.entries[15], nullptr);
    struct Case {
        const char* ucall;
        std::vector<std::string> started;
    } cases[] = {
        {nullptr, {"MEMORY", "WINDOWS", "RENUM", "ICOBOL", "FLOAT", "SQL", "$WPEDIT", "SORVEX", "SHLIB", "UCALL", "DMQ",
                   "USERLIBS", "KelmSock", "ORACLE", "KZ"}},
        {"N", {"MEMORY", "WINDOWS", "RENUM", "ICOBOL", "FLOAT", "SQL", "$WPEDIT", "SORVEX", "SHLIB", "DMQ", "USERLIBS",
               "KelmSock", "ORACLE", "KZ"}},
    };
    for (const Case& c : cases) {
        if (c.ucall) ::setenv("BBUCALL", c.ucall, 1);
        else ::unsetenv("BBUCALL");
        usersubs_clear_started();
        uCALLnew_clear_packages();
        uCALLnew_run_package_inits();
        EXPECT_EQ(usersubs_started_packages(), c.started);
    }
    ::unsetenv("BBUCALL");
}

TEST(UsersubsTest, Hooks) {
    EXPECT_EQ(usersubs_error_text_hook(13, nullptr, 0), -1);
    usersubs_key_hook();
    EXPECT_EQ(usersubs_pending(), 1);
    usersubs_shutdown_hook();
    EXPECT_EQ(usersubs_pending(), 0);
}

TEST(UsersubsTest, BridgesLeaveEverythingToTheRuntime) {
    int fd = 0;
    int64_t v = 0;
    EXPECT_EQ(kelmrdxfuncs_open(1, "x", &fd), 13004);
    EXPECT_EQ(kelmrdxfuncs_close(1), 13004);
    char key[8] = "k";
    int length = 1;
    EXPECT_EQ(kelmrdxfuncs_position(3, 1, -1, key, &length, 8, &v), 13004);
    EXPECT_EQ(kelmrdxfuncs_select_input(1), 13004);
}
