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

TEST(UsersubsTest, RegistryRefusesDuplicates) {
    uCALLnew_clear_packages();
    const char* a[] = {"ONE", "TWO"};
    const char* b[] = {"THREE", "ONE"};
    EXPECT_EQ(uCALLnew_register_package("PKGA", nullptr, 2, a), 0);
    EXPECT_EQ(uCALLnew_register_package("PKGA", nullptr, 0, nullptr), -1) << "package name taken";
    EXPECT_EQ(uCALLnew_register_package("PKGB", nullptr, 2, b), -1) << "function name taken";
    EXPECT_EQ(uCALLnew_register_package("A_NAME_OF_16_CH", nullptr, 0, nullptr), 0);
    EXPECT_EQ(uCALLnew_register_package("A_NAME_OF_16_CHX", nullptr, 0, nullptr), -1) << "more than 15 characters";
    int code = -1;
    char first = 0;
    EXPECT_EQ(uCALLnew_find_function("TWO", &code, 0, &first), 1);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(first, 'T');
    EXPECT_EQ(uCALLnew_find_function("NONE", &code, 0, &first), 0);
    uCALLnew_clear_packages();
}

TEST(UsersubsTest, BridgesLeaveEverythingToTheRuntime) {
    int fd = 0;
    int64_t v = 0;
    EXPECT_EQ(kelmrdxfuncs_open(1, "x", &fd), 13004);
    EXPECT_EQ(kelmrdxfuncs_close(1), 13004);
    EXPECT_EQ(kelmrdxfuncs_position(3, 1, -1, "k", 1, &v), 13004);
    EXPECT_EQ(kelmrdxfuncs_select_input(1), 13004);
}
