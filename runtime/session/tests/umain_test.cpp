// The life line: the command-line scan, uMAIN_exit's codes and the consolidated
// log with several writers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "kelm_control.h"
#include "lifeline_fixture.h"
#include "uconfig.h"
#include "umain.h"

using UmainTest = LifelineTest;

TEST_F(UmainTest, CommandLineScan) {
    struct Case {
        std::vector<std::string> args;
        int start;
        int override_;
        uint8_t gui;
        uint8_t windows;
        bool service;
        const char* why;
    } cases[] = {
        {{"kelm", "-T7", "PROG"}, 2, 7, 0, 0, false, "number override and start program"},
        {{"kelm", "-Tx"}, -1, -2, 0, 0, false, "-Tx and no start program"},
        {{"kelm", "-g", "-f", "-s", "X", "Y"}, 4, -1, 1, 1, false, "lower-case switches"},
        {{"kelm", "QuiveLaunch", "PROG"}, 2, -1, 0, 0, true, "service mode, start program after it"},
        {{"kelm", "quivelaunch"}, 1, -1, 0, 0, false, "the word is case-sensitive"},
        {{"kelm", "-Q", "@cmds"}, 2, -1, 0, 0, false, "other switches skipped"},
    };
    for (const Case& c : cases) {
        uMAIN_reset_for_tests();
        std::vector<char*> argv;
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        EXPECT_EQ(uMAIN_scan_command_line(static_cast<int>(argv.size()), argv.data()), c.start) << c.why;
        EXPECT_EQ(uMAIN_terminal_override(), c.override_) << c.why;
        EXPECT_EQ(uMAIN_gui_front_end(), c.gui) << c.why;
        EXPECT_EQ(uMAIN_windows_flag(), c.windows) << c.why;
        EXPECT_EQ(uMAIN_service_mode(), c.service) << c.why;
    }
}

TEST_F(UmainTest, ExitCarriesTheCodeToTheRestartPoint) {
    struct Case {
        int code;
        int carried;
    } cases[] = {{0, 999}, {5, 5}, {7777, 7777}};
    for (const Case& c : cases) {
        uMAIN_reset_for_tests();
        int got = -1;
        ::testing::internal::CaptureStdout();
        try {
            uMAIN_exit(c.code);
        } catch (const ProcessExit& e) {
            got = e.code;
        }
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.carried);
        EXPECT_NE(out.find("\r\n\r\nTerminating.\r\n"), std::string::npos);
    }
}

TEST_F(UmainTest, TimeTextIsCtimeForm) {
    std::string t = uMAIN_time_text();
    ASSERT_EQ(t.size(), 25u);
    EXPECT_EQ(t.back(), '\n');
}

TEST_F(UmainTest, ConsolidatedLogLinesStayWholeWithManyWriters) {
    std::string log = dir_ + "/clog";
    uCONFIG_settings().consolidated_log = log;
    constexpr int kWriters = 8;
    constexpr int kLines = 200;
    std::vector<pid_t> kids;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = ::fork();
        if (pid == 0) {
            std::string line = std::string(static_cast<size_t>(60 + w), static_cast<char>('a' + w)) + "\n";
            for (int i = 0; i < kLines; ++i)
                if (uMAIN_log_open()) {
                    uMAIN_log_write(line.c_str());
                    uMAIN_log_close();
                }
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) ::waitpid(k, nullptr, 0);
    std::istringstream in(read_file(log));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        ASSERT_FALSE(line.empty());
        int w = line[0] - 'a';
        EXPECT_EQ(line, std::string(static_cast<size_t>(60 + w), line[0])) << "a line was torn";
    }
    EXPECT_EQ(count, kWriters * kLines);
}

TEST_F(UmainTest, LogOffWhenPathTooLong) {
    uCONFIG_settings().consolidated_log = std::string(256, 'x');
    EXPECT_FALSE(uMAIN_log_open());
    uCONFIG_settings().consolidated_log.clear();
    EXPECT_FALSE(uMAIN_log_open());
}
