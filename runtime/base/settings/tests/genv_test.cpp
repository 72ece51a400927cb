// The variable block: set results, expansion, replacement, the BBENV loader and
// the checks after loading.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lifeline_fixture.h"
#include "ugenv_ov.h"
#include "ugetenv.h"

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

using GenvTest = LifelineTest;

TEST_F(GenvTest, SetResultsAndLookups) {
    set_env("KTEST_P", "Q>");
    set_env("KTEST_GIVEN", "env");
    unset_env("NOPE_XYZ");
    struct Case {
        std::string entry;
        int rc;
        const char* name;
        std::string value;
        const char* why;
    } cases[] = {
        {"BBA=1", 0, "BBA", "1", "plain entry"},
        {"BBB=2   ", 0, "BBB", "2", "trailing blanks removed"},
        {"NOEQUALS", -2, "NOEQUALS", "<none>", "no = is refused"},
        {"BBC=x$KTEST_P", 0, "BBC", "xQ>", "$NAME from the process environment"},
        {"BBD=A$NOPE_XYZ>", 0, "BBD", "A>", "unknown reference vanishes"},
        {"BBE=$LPT/x", 0, "BBE", "$LPT/x", "$LPT kept literally"},
        {"KTEST_GIVEN=block", -3, "KTEST_GIVEN", "env", "the process environment wins"},
        {"BBF=", 0, "BBF", "<none>", "empty value counts as absent"},
        {"BBG=" + std::string(300, 'v'), -4, "BBG", std::string(251, 'v'), "cut to 255 characters"},
        {std::string(256, 'N') + "=1", -1, "NNN", "<none>", "name of 256 characters"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uGENV_ov_setenv(c.entry.c_str(), 0), c.rc) << c.why;
        EXPECT_EQ(value(c.name), c.value) << c.why;
    }
}

TEST_F(GenvTest, ReplacementKeepsOneEntry) {
    ASSERT_EQ(uGENV_ov_setenv("BBPROMPT=>>_", 1), 0);
    ASSERT_EQ(uGENV_ov_setenv("BBX=1", 0), 0);
    ASSERT_EQ(uGENV_ov_setenv("BBPROMPT=P>", 0), 0);
    EXPECT_EQ(value("BBPROMPT"), "P>");
    std::string all(uGENV_ov_block(), uGENV_ov_end());
    EXPECT_EQ(all, std::string("BBX=1\0BBPROMPT=P>\0", 18));
}

TEST_F(GenvTest, SetThatDoesNotFitKeepsTheOldValue) {
    ASSERT_EQ(uGENV_ov_setenv("BBOLD=short", 0), 0);
    std::string filler(200, 'f');
    int n = 0;
    while (uGENV_ov_setenv(("BBF" + std::to_string(n++) + "=" + filler).c_str(), 0) == 0) {
    }
    // The block is full: a longer replacement cannot be stored and the old one stays.
    EXPECT_EQ(uGENV_ov_setenv(("BBOLD=" + filler).c_str(), 0), -1);
    EXPECT_EQ(value("BBOLD"), "short");
    EXPECT_LE(uGENV_ov_end(), kRuntimeEnvBlockSize);
}

TEST_F(GenvTest, TimeZoneGoesToTheProcessEnvironment) {
    EXPECT_EQ(uGENV_ov_setenv("TZ=UTC0", 0), 0);
    EXPECT_STREQ(std::getenv("TZ"), "UTC0");
    EXPECT_EQ(uGENV_ov_find_entry("TZ"), -1);
}

TEST_F(GenvTest, LoadsTheFileWithItsWarnings) {
    set_env("KTEST_GIVEN", "env");
    std::string text =
        "# comment line\r\n"                       // 1
        "\n"                                       // 2
        "   BBPROMPT=>>_   \r\n"                   // 3 blanks around are removed
        "BBFOO\n"                                  // 4 no "=": warning
        "KTEST_GIVEN=file\n"                       // 5 given by the environment: silent
        "; another comment\n"                      // 6
        "BBLONG=" + std::string(300, 'x') + "\n"   // 7 truncated
        "BBBIN=a\x01" "b\n"                        // 8 control character: refused
        "_UNDER=1\n"                               // 9 "_" starts a name
        "BBLAST=end";                              // 10 no final line end
    set_env("BBENV", write_file("bbenv", text));
    CaptureStdout();
    uGENV_ov_load();
    std::string out = GetCapturedStdout();
    EXPECT_EQ(value("BBPROMPT"), ">>_");
    EXPECT_EQ(value("KTEST_GIVEN"), "env");
    EXPECT_EQ(value("BBLONG").size(), 255u - 7u);
    EXPECT_EQ(value("BBBIN"), "<none>");
    EXPECT_EQ(value("_UNDER"), "1");
    EXPECT_EQ(value("BBLAST"), "end");
    EXPECT_NE(out.find("WARNING: BBENV contains an illegal environment variable at line 4\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("WARNING: BBENV line 7 truncated\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("illegal environment variable at line 8"), std::string::npos) << out;
    EXPECT_EQ(out.find("line 5"), std::string::npos) << out;
}

TEST_F(GenvTest, OverflowIsReportedFromTheLineOn) {
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "BBV" + std::to_string(i) + "=" + std::string(200, 'a') + "\n";
    set_env("BBENV", write_file("bbenv", text));
    CaptureStdout();
    uGENV_ov_load();
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("WARNING: \a\aBBENV overflows from line 35 onwards.\r\n"), std::string::npos) << out;
    EXPECT_EQ(value("BBV34").size(), 200u);
    EXPECT_EQ(value("BBV35"), "<none>");
}

TEST_F(GenvTest, UnreadableFilesLeaveTheBlockEmpty) {
    for (std::string bbenv : {dir_ + "/missing", dir_}) {
        set_env("BBENV", bbenv);
        uGENV_ov_setenv("BBSTALE=1", 0);
        CaptureStdout();
        uGENV_ov_load();
        EXPECT_EQ(GetCapturedStdout(), "") << bbenv;
        EXPECT_EQ(uGENV_ov_end(), 0u) << bbenv;
    }
}

TEST_F(GenvTest, VariableFilesOthersCouldWriteAreRefused) {
    // Whoever can write the file sets BBSCROUT, BBPATH and the rest for this user.
    struct Case {
        mode_t mode;
        bool foreign_owner;   // owned by another account (needs root to arrange)
        const char* warning;  // nullptr: the file is read
        const char* why;
    } cases[] = {
        {0644, false, nullptr, "the user's own file, writable by the user alone"},
        {0600, false, nullptr, "readable by the user alone"},
        {0664, false, "others may write it", "group-writable"},
        {0646, false, "others may write it", "world-writable"},
        {0644, true, "it belongs to another user", "another account's file"},
    };
    for (const Case& c : cases) {
        if (c.foreign_owner && ::geteuid() != 0) continue;   // only root can give a file away
        const std::string path = write_file("bbenv", "BBPLANTED=1\n");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (c.foreign_owner) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        set_env("BBENV", path);
        CaptureStdout();
        uGENV_ov_load();
        const std::string out = GetCapturedStdout();
        if (c.warning) {
            EXPECT_EQ(value("BBPLANTED"), "<none>") << c.why;
            EXPECT_EQ(out, "WARNING: BBENV file " + path + " not read: " + c.warning + "\r\n") << c.why;
        } else {
            EXPECT_EQ(value("BBPLANTED"), "1") << c.why;
            EXPECT_EQ(out, "") << c.why;
        }
        ::unlink(path.c_str());
    }
}

TEST_F(GenvTest, ChecksWarnAndMendBadPrecision) {
    write_file("kelmerm", "13 No such line\n");
    set_env("BBENV", write_file("bbenv",
                                "BBPRECISION=5\nBBTMP=/nonexistent/kelm\nBBERM=" + dir_ + "/erm\nBBCHAR=FKT/8BT/\n"
                                "BBEXTENSION=B32,B32\nBBFCB=12:\nBBKEYDEV=com1\nBBLINKTYPE=TABLE\n"));
    CaptureStdout();
    uGENV_ov_load();
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("WARNING: BBPRECISION invalid (5)\r\n"), std::string::npos) << out;
    EXPECT_EQ(value("BBPRECISION"), "8");
    EXPECT_NE(out.find("WARNING: BBTMP contains invalid directory/file /nonexistent/kelm\r\n"), std::string::npos);
    EXPECT_EQ(out.find("BBCHAR"), std::string::npos) << "an ending separator is allowed";
    EXPECT_NE(out.find("WARNING: BBEXTENSION invalid (B32,B32)"), std::string::npos) << "a word at most once";
    EXPECT_NE(out.find("WARNING: BBFCB invalid (12:)"), std::string::npos);
    EXPECT_EQ(out.find("BBKEYDEV"), std::string::npos);
    EXPECT_NE(out.find("WARNING: BBLINK invalid (not set)"), std::string::npos);
    // BBERM's directory holds kelmerm: it becomes the text message file.
    EXPECT_EQ(value("BBDRASKERM"), dir_ + "/kelmerm");
}

TEST_F(GenvTest, PrecisionFromTheEnvironmentIsNotReplaced) {
    set_env("BBPRECISION", "5");
    set_env("BBENV", write_file("bbenv", "BBX=1\n"));
    CaptureStdout();
    uGENV_ov_load();
    GetCapturedStdout();
    EXPECT_EQ(value("BBPRECISION"), "5");
}

TEST(GetenvWords, Lists) {
    static const char* const words[] = {"B32", "SVX", "DRASK", nullptr};
    struct Case {
        const char* text;
        char sep;
        bool ok;
    } cases[] = {
        {"", ',', true},          {"B32", ',', true},     {"B32,SVX,", ',', true}, {"B32,,SVX", ',', false},
        {"SVX,SVX", ',', false},  {"b32", ',', false},    {"DRASK", 0, true},      {"B32,SVX", 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(uGETENV_word_list_ok(c.text, words, c.sep), c.ok) << c.text;
}

TEST_F(GenvTest, ListingGivesBlockThenEnvironment) {
    set_env("BBLISTTEST", "e");
    uGENV_ov_setenv("BBONE=1", 0);
    uGENV_ov_setenv("BBTWO=2", 0);
    char buf[300];
    uGETENV_next_bb_entry(buf, sizeof buf, 1);
    EXPECT_STREQ(buf, "BBONE=1\n");
    uGETENV_next_bb_entry(buf, sizeof buf, 0);
    EXPECT_STREQ(buf, "BBTWO=2\n");
    bool seen = false;
    for (int i = 0; i < 1000; ++i) {
        uGETENV_next_bb_entry(buf, sizeof buf, 0);
        if (!buf[0]) break;
        EXPECT_EQ(std::strncmp(buf, "BB", 2), 0) << buf;
        if (std::strcmp(buf, "BBLISTTEST=e\n") == 0) seen = true;
    }
    EXPECT_TRUE(seen);
}
