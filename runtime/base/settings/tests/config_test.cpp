// Start-up options: each variable's test, default and clamp; the date flags; the
// directories and their fatal errors; the re-read after a variable is set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "kelm_control.h"
#include "lifeline_fixture.h"
#include "dialect_hooks.h"
#include "uconfig.h"
#include "uexcep2.h"
#include "umain.h"

namespace {

class ConfigTest : public LifelineTest {
protected:
    void SetUp() override {
        LifelineTest::SetUp();
        uCONFIG_settings() = StartupSettings{};
    }
    void block(const std::vector<std::string>& entries) {
        uGENV_ov_clear();
        for (const std::string& e : entries) uGENV_ov_setenv(e.c_str(), 0);
    }
};

}  // namespace

TEST_F(ConfigTest, SwitchTestsAndDefaults) {
    const StartupSettings& s = uCONFIG_settings();
    struct Case {
        std::vector<std::string> vars;
        std::function<void()> read;
        std::function<bool()> check;
        const char* why;
    } cases[] = {
        {{"BBBYE=y"}, [] { uCONFIG_read_group13(); }, [&] { return !s.bye; }, "BBBYE needs exactly Y"},
        {{"BBBYE=Y"}, [] { uCONFIG_read_group13(); }, [&] { return s.bye; }, "BBBYE=Y"},
        {{"BBABORT=yes"}, [] { uCONFIG_read_group6(); }, [&] { return s.abort_setting == 3; }, "first letter y"},
        {{}, [] { uCONFIG_read_group6(); }, [&] { return s.abort_setting == -1000; }, "BBABORT default"},
        {{"BBCLS132=no"}, [] { uCONFIG_read_group6(); }, [&] { return !s.cls132; }, "first letter n"},
        {{"BBDEVICE=a"}, [] { uCONFIG_read_device(); }, [&] { return s.device == 2; }, "A or a"},
        {{"BBDEVICE=Line"}, [] { uCONFIG_read_device(); }, [&] { return s.device == 1; }, "L or l"},
        {{"BBDEACTIVATE=s"}, [] { uCONFIG_read_device(); }, [&] { return s.deactivate == 2; }, "S or s"},
        {{"BBDEFACL=rwxr-x---"}, [] { uCONFIG_read_group13(); }, [&] { return s.def_acl == 0750; }, "permission bits"},
        {{"BBDEFACL=rw"}, [] { uCONFIG_read_group13(); }, [&] { return s.def_acl == 0600; }, "missing counts as -"},
        {{"BBEXTN=bas"}, [] { uCONFIG_read_group13(); }, [&] { return s.extn == ".bas"; }, "point put in front"},
        {{"BBLINKTYPE=B"}, [] { uCONFIG_read_group13(); }, [&] { return s.link_type == 3 && s.b32_link; }, "B32 link"},
        {{}, [] { uCONFIG_read_group13(); }, [&] { return s.link_type == 0 && s.resolve; }, "no link: resolve on"},
        {{"BBSTMT=F", "BBSHARE=/x"}, [] { uCONFIG_read_group13(); }, [&] { return s.stmt_mode == 0; }, "no counting in file"},
        {{"BBSTMT=R"}, [] { uCONFIG_read_group13(); }, [&] { return s.stmt_mode == 3; }, "statement counting R"},
        {{"BBSTRIP=y"}, [] { uCONFIG_read_group13(); }, [&] { return !s.strip; }, "anything but Y is off"},
        {{"BBSYS30=-5"}, [] { uCONFIG_read_group13(); }, [&] { return s.sys30 == 0; }, "negative taken as 0"},
        {{"BB2048=RESIZE"}, [] { uCONFIG_read_group13(); }, [&] { return s.resize2048 == 4; }, "RESIZE gives 4"},
        {{}, [] { uCONFIG_read_group14(0); }, [&] { return s.ttype == 8; }, "terminal: type 8"},
        {{}, [] { uCONFIG_read_group14(-1); }, [&] { return s.ttype == 6; }, "background: type 6"},
        {{"BBUSI=Y"}, [] { uCONFIG_read_group14(0); }, [&] { return !s.usi; }, "BBUSI=Y turns USING off"},
        {{"BBEXTENSION=B32"}, [] { uCONFIG_read_group14(0); }, [&] { return !s.scr_save; }, "B32: no screen save"},
        {{"BBATINPYR=9"}, [] { uCONFIG_date_flags(); }, [&] { return s.input_year_width == 4; }, "clamped to 4"},
        {{"BBATINPYR=0"}, [] { uCONFIG_date_flags(); }, [&] { return s.input_year_width == 2; }, "clamped to 2"},
        {{}, [] { uCONFIG_date_flags(); }, [&] { return s.date_flags == 2346 && s.input_year_width == 3; }, "default"},
        {{"BBEXTENSION=SVX"},
         [] {
             // The Sorvex package turns the mode on from BBEXTENSION at start-up.
             dialect_hooks().svx_set_mode(1);
             uCONFIG_date_flags();
             dialect_hooks().svx_set_mode(0);
         },
         [&] { return s.date_flags == 537; },
         "Sorvex dialect"},
        {{"BBEXTENSION=B32"}, [] { uCONFIG_date_flags(); }, [&] { return s.date_flags == 1252; }, "B32 dialect"},
        {{"BBEXTENSION=B32", "BBDATEWINDOW=1950"},
         [] { uCONFIG_date_flags(); },
         [&] { return s.date_flags == (1252 | 0x10) && s.century_base == 1900 && s.pivot_year == 50; },
         "date window"},
        {{"BBBACKUP=.bak"}, [] { uCONFIG_read_group16(); }, [&] { return s.backup == "bak"; }, "point dropped"},
        {{"BBSLOCK=TABLE"}, [] { uCONFIG_read_group16(); }, [&] { return s.slock == 2; }, "TABLE mode"},
        {{"BBPATCH=8"}, [] { uCONFIG_read_group16(); }, [&] { return !s.keyed_patch_option; }, "bit 3 set"},
        {{"BBSECUREKEY=no"}, [] { uCONFIG_read_group18(); }, [&] { return !s.secure_key; }, "first letter n"},
        {{"BBSHLIBTRACE=y"}, [] { uCONFIG_read_group18(); }, [&] { return s.shlib_trace; }, "Y or y"},
        {{"BBYROFFSET=-3"}, [] { uCONFIG_read_yroffset(); }, [&] { return s.yr_offset == 0; }, "negative taken as 0"},
        {{"BBOPTIMISE=16"}, [] { uCONFIG_read_optimise(); }, [&] { return s.sm_option_flags == 254; }, "bit 0x10"},
        {{"BBOPTIMISE=x1"}, [] { uCONFIG_read_optimise(); }, [&] { return s.sm_option_flags == -1; }, "not a digit"},
    };
    for (const Case& c : cases) {
        uCONFIG_settings() = StartupSettings{};
        block(c.vars);
        c.read();
        EXPECT_TRUE(c.check()) << c.why;
    }
}

TEST_F(ConfigTest, ConsolidatedLogPathOf256IsIgnored) {
    set_env("BBCONSOLIDATEDLOG", std::string(256, 'l'));
    uCONFIG_read_consolidated_log();
    EXPECT_TRUE(uCONFIG_settings().consolidated_log.empty());
    set_env("BBCONSOLIDATEDLOG", std::string(255, 'l'));
    uCONFIG_read_consolidated_log();
    EXPECT_EQ(uCONFIG_settings().consolidated_log.size(), 255u);
}

TEST_F(ConfigTest, NumbersConvertLeadingDigits) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"12ab", 12}, {"ab", 0}, {"-7", -7}, {" 42", 42}, {"99999999999", INT32_MAX}};
    for (const Case& c : cases) EXPECT_EQ(uCONFIG_atoi(c.text), c.value) << c.text;
}

TEST_F(ConfigTest, SetReRunsTheReaders) {
    EXPECT_FALSE(uCONFIG_settings().bye);
    uGENV_ov_setenv("BBBYE=Y", 0);
    EXPECT_TRUE(uCONFIG_settings().bye);
    uGENV_ov_setenv("BBBYE=N", 0);
    EXPECT_FALSE(uCONFIG_settings().bye);
    uGENV_ov_setenv("BBTRACE=5", 0);
    EXPECT_EQ(uCONFIG_settings().trace, 5);
    uGENV_ov_setenv("BBJULIANFLAGS=4096", 0);
    EXPECT_EQ(uCONFIG_settings().date_flags, 4096u);
}

TEST_F(ConfigTest, DirectoriesChangeAndKeep) {
    std::string home = dir_ + "/home";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    block({"BBHOME=" + home, "BBROOT=" + dir_});
    uCONFIG_directories();
    char cwd[PATH_MAX];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    EXPECT_EQ(uCONFIG_settings().root, std::string(cwd));
    EXPECT_EQ(uCONFIG_settings().home.substr(uCONFIG_settings().home.size() - 5), "/home");
}

TEST_F(ConfigTest, BadDirectoriesAreFatal) {
    struct Case {
        std::vector<std::string> vars;
        int number;
    } cases[] = {
        {{"BBHOME=/nonexistent/kelm-home"}, 9402},
        {{"BBROOT=/nonexistent/kelm-root"}, 9160},
    };
    for (const Case& c : cases) {
        block(c.vars);
        std::string out;
        EXPECT_EQ(fatal_number_of([] { uCONFIG_directories(); }, &out), c.number);
        EXPECT_NE(out.find("Fatal Termination Condition"), std::string::npos);
        EXPECT_EQ(::access(("ABORT." + std::to_string(::getpid())).c_str(), F_OK), 0);
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
    }
}

TEST_F(ConfigTest, LongPrinterTextsAreFatal) {
    struct Case {
        std::string var;
        int number;
    } cases[] = {{"BBPER=" + std::string(257, 'p'), 9406}, {"BBPTYPE=" + std::string(128, 't'), 9405}};
    for (const Case& c : cases) {
        uGENV_ov_clear();
        // The block holds at most 255 characters: the long values come from the environment.
        std::string name = c.var.substr(0, c.var.find('='));
        set_env(name, c.var.substr(name.size() + 1));
        EXPECT_EQ(fatal_number_of([] { uCONFIG_read_group14(0); }), c.number);
        unset_env(name);
    }
}

TEST_F(ConfigTest, MemoryPoolTooSmallIsFatal14) {
    block({"BBMEMPOOL=1000"});
    std::string out;
    EXPECT_EQ(fatal_number_of([] { uCONFIG(); }, &out), 14);
    EXPECT_NE(out.find("Serious memory fault. Increase BBMEMPOOL ( Required min = "), std::string::npos) << out;
    std::string report = read_file("ABORT." + std::to_string(::getpid()));
    EXPECT_NE(report.find(" Kelm Code = 14\n"), std::string::npos) << report;
}
