// The kelm process's life line on a pseudo-terminal: start-up with a BBENV file
// to the prompt, the orderly end and the consolidated log, the fatal start-up
// conditions with their report, and error texts from the message file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "kelm_session.h"
#include "test_files.h"

namespace {

using e2e::read_file;
// A working directory with a BBENV file and the environment that points at it:
// the shipped message file and terminal definition, working alone.
class Lifeline : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = e2e::make_temp_dir("kelm-lifeline");
        env_ = {
            {"KELMREGISTRY", dir_ + "/registry"},
            {"BBENV", dir_ + "/bbenv"},
        };
        bbenv("");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void bbenv(const std::string& text) { std::ofstream(dir_ + "/bbenv") << text; }
    e2e::Options options() const { return e2e::kelm_options(env_, dir_); }

    std::string dir_;
    e2e::Env env_;
};

TEST_F(Lifeline, BbenvFileIsLoadedBeforeThePrompt) {
    env_["KTEST_GIVEN"] = "env";
    bbenv("# variables of this test\n\n   BBPROMPT=>>_\nBBFOO\n; comment\nKTEST_GIVEN=file\n");
    e2e::PtySession s(options());
    ASSERT_TRUE(s.wait_for("WARNING: BBENV contains an illegal environment variable at line 4")) << s.screen_text();
    ASSERT_TRUE(s.wait_for("Kelm Rev 5.30.00")) << s.screen_text();
    ASSERT_TRUE(s.wait_for(">> ")) << "the prompt comes from the BBENV file: " << s.screen_text();
    EXPECT_EQ(s.screen_text().find("line 6"), std::string::npos) << "a variable of the environment is silent";
}

TEST_F(Lifeline, OrderlyEndAndConsolidatedLog) {
    // With BBBYE=Y the return to command mode after the start program ends the process.
    env_["BBCONSOLIDATEDLOG"] = dir_ + "/kelm.log";
    env_["BBBYE"] = "Y";
    for (int run = 1; run <= 2; ++run) {
        e2e::Options o = options();
        o.argv.push_back("NOPROG");
        e2e::PtySession s(o);
        EXPECT_TRUE(s.wait_for("Terminating.")) << s.screen_text();
        EXPECT_EQ(s.wait_exit(), 0) << "uMAIN_exit(0) ends with status 0";

        std::string log = read_file(dir_ + "/kelm.log");
        char six[16];
        std::snprintf(six, sizeof six, "%6d", static_cast<int>(s.pid()));
        std::regex start("(^|\n)  PID\n" + std::string(six) +
                         ": Kelm starting up at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n");
        // The job slot goes after that line; its job table listings close the log.
        std::regex stop("\n" + std::string(six) + ": Kelm shutting down at [^\n]+\n" + std::string(six) +
                        ": Job Table - before removing job\n(.*\n)*" + std::string(six) + ": ------ End Job Table\n$");
        EXPECT_TRUE(std::regex_search(log, start)) << log;
        EXPECT_TRUE(std::regex_search(log, stop)) << log;
        size_t pids = 0;
        for (size_t p = log.find("  PID\n"); p != std::string::npos; p = log.find("  PID\n", p + 1)) ++pids;
        EXPECT_EQ(pids, static_cast<size_t>(run)) << "each run appends its own lines";
    }
}

TEST_F(Lifeline, StartUpTraceFollowsTheSteps) {
    env_["KELMNTSTARTUPLOG"] = dir_;
    env_["BBBYE"] = "Y";
    e2e::Options o = options();
    o.argv.push_back("NOPROG");
    e2e::PtySession s(o);
    EXPECT_EQ(s.wait_exit(), 0) << s.screen_text();
    std::string trace = read_file(dir_ + "/KELMStartup_" + std::to_string(s.pid()) + ".log");
    const char* steps[] = {"uNTSetup", "About to uNTInitializeIO", "Done uNTInitializeIO", "Resuming background thread",
                           "Initialization started OK, about to QXNTmain", "Starting main program", "NTmain",
                           "About to GenInit", "About to main_part1", "About to uMAIN_part1", "About to uMAIN_part2",
                           "About to DRASK_MainLoop"};
    size_t pos = 0;
    for (const char* step : steps) {
        size_t at = trace.find(std::string(step) + "\r\n", pos);
        EXPECT_NE(at, std::string::npos) << step << " in order: " << trace;
        if (at != std::string::npos) pos = at;
    }
}

// Several sessions on one line begin with the logon: nothing runs before it,
// and a line that hangs up meanwhile ends the process as an aborted logon.
TEST_F(Lifeline, SeveralSessionsBeginWithTheLogon) {
    env_["KELMNTMAXSESSIONS"] = "2";
    e2e::PtySession s(options());
    EXPECT_TRUE(s.wait_for("login:")) << s.screen_text();
    s.hang_up();
    EXPECT_EQ(s.wait_exit(), 10) << s.screen_text();
    EXPECT_EQ(s.screen_text().find("Kelm Rev"), std::string::npos) << "nothing started: " << s.screen_text();
}

TEST_F(Lifeline, FatalStartUpConditions) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string bbenv;
        int number;
        const char* text;
        const char* why;
    } cases[] = {
        {{{"BBHOME", "/nonexistent/kelm-home"}}, "", 9402, "BBHOME names a directory", "home directory missing"},
        {{{"BBROOT", "/nonexistent/kelm-root"}}, "", 9160, "BBROOT names a directory", "root directory missing"},
        {{{"BBMEMPOOL", "1000"}}, "", 14, "Serious memory fault. Increase BBMEMPOOL ( Required min = ", "pool too small"},
        {{{"BBSHARE", ""}}, "", 9125, "Attach failure at start-up", "no shared tables and no BBSHARE"},
        {{{"BBTERM", "/nonexistent/ansi.tdf"}}, "", 9131, "terminal definition", "terminal definition missing"},
        {{}, "BBLARGEFILES=Y\nBBPRECISION=6\n", 9865, "BBLARGEFILES needs BBPRECISION 8", "large files need precision 8"},
        {{{"BBPDF", "/nonexistent/printer.pdf"}}, "", 9087, "printer definition file", "printer definition missing"},
        {{{"BBPER", std::string(257, 'p')}}, "", 9406, "BBPER longer than 256", "printer text too long"},
        {{{"BBPTYPE", std::string(128, 't')}}, "", 9405, "BBPTYPE longer than 127", "printer type too long"},
    };
    for (const Case& c : cases) {
        e2e::Env saved = env_;
        for (auto& [k, v] : c.env) {
            if (v.empty()) env_[k] = std::nullopt;
            else env_[k] = v;
        }
        bbenv(c.bbenv);
        e2e::PtySession s(options());
        EXPECT_TRUE(s.wait_for("Fatal Termination Condition in program")) << c.why << ": " << s.screen_text();
        EXPECT_TRUE(s.wait_for("Kelm  Error Code     = " + std::to_string(c.number))) << c.why;
        EXPECT_EQ(s.wait_exit(), 1) << c.why;
        s.settle();
        EXPECT_NE(s.screen_text().find(c.text), std::string::npos) << c.why << ": " << s.screen_text();
        EXPECT_EQ(s.screen_text().find("Terminating."), std::string::npos) << "no orderly shut-down: " << c.why;
        std::string report = read_file(dir_ + "/ABORT." + std::to_string(s.pid()));
        EXPECT_EQ(report.find("Fatal termination in prog "), 0u) << c.why << ": " << report;
        EXPECT_NE(report.find(" Kelm Code = " + std::to_string(c.number) + "\n"), std::string::npos) << report;
        env_ = saved;
    }
}

TEST_F(Lifeline, ErrorMessagesComeFromTheMessageFile) {
    const std::string fallback13 = "Error 13. KELM error msg files not set up (refer to BBKELMERM and BBERM) -  ";
    struct Case {
        bool message_file;
        std::vector<std::string> lines;
        std::string text;
        const char* why;
    } cases[] = {
        {true, {"10 PRINT \"A\"", "20 GOTO 99", "30 PRINT \"B\"", "RUN"},
         "ERROR 13 - No such line At Line 20 (Physical line 2) In scratch", "a program error names line and program"},
        {false, {"10 PRINT \"A\"", "20 GOTO 99", "RUN"},
         "ERROR 13 - " + fallback13 + " At Line 20 (Physical line 2) In scratch", "the fallback text without files"},
        {true, {"GOTO 99"}, "No such line", "a typed statement prints the text alone"},
        {true, {"FOO BAR"}, "ERROR 2 - Syntax error", "a translation error"},
    };
    for (const Case& c : cases) {
        e2e::Env saved = env_;
        if (!c.message_file) env_["BBKELMERM"] = std::nullopt;
        e2e::PtySession s(options());
        ASSERT_TRUE(s.wait_for("* ")) << s.screen_text();
        for (const std::string& line : c.lines) {
            s.type_line(line);
            ASSERT_TRUE(s.wait_for("* ")) << c.why << ": " << s.screen_text();
        }
        s.settle();
        std::string screen = s.screen_text();
        EXPECT_NE(screen.find(c.text), std::string::npos) << c.why << ": " << screen;
        s.type_line("BYE");
        EXPECT_TRUE(s.wait_for("Terminating.")) << c.why << ": " << s.screen_text();
        EXPECT_EQ(s.wait_exit(), 0) << c.why;
        env_ = saved;
    }
}

TEST_F(Lifeline, SettingAnOptionReRunsItsReader) {
    // BBBYE read again after the set: the return to command mode ends the process.
    e2e::PtySession s(options());
    ASSERT_TRUE(s.wait_for("* ")) << s.screen_text();
    s.type_line("$PUTENV \"BBBYE\",\"Y\"");
    EXPECT_TRUE(s.wait_for("Terminating.")) << s.screen_text();
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(Lifeline, InterruptKeyBetweenLines) {
    // The interrupt key of the shipped terminal definition is ESC.
    struct Case {
        std::vector<std::string> lines;
        const char* text;
        const char* why;
    } cases[] = {
        {{"10 GOTO 10"}, "IKEY at 10 (Physical line 1)", "no ON IKEY: back to the prompt"},
        {{"10 ON IKEY GOTO 100", "20 GOTO 20", "100 PRINT \"CAUGHT\"", "110 END"}, "CAUGHT", "the ON IKEY branch"},
    };
    for (const Case& c : cases) {
        e2e::PtySession s(options());
        ASSERT_TRUE(s.wait_for("* ")) << s.screen_text();
        for (const std::string& line : c.lines) {
            s.type_line(line);
            ASSERT_TRUE(s.wait_for("* ")) << s.screen_text();
        }
        s.type_line("RUN");
        s.settle(300, 1000);
        s.write("\x1b");
        EXPECT_TRUE(s.wait_for(c.text)) << c.why << ": " << s.screen_text();
        EXPECT_TRUE(s.wait_for("* ")) << c.why << ": " << s.screen_text();
    }
}

TEST_F(Lifeline, ByeEndsOrderly) {
    env_["BBCONSOLIDATEDLOG"] = dir_ + "/kelm.log";
    e2e::PtySession s(options());
    ASSERT_TRUE(s.wait_for("* ")) << s.screen_text();
    s.type_line("BYE");
    EXPECT_TRUE(s.wait_for("Terminating.")) << s.screen_text();
    EXPECT_EQ(s.wait_exit(), 0);
    std::string log = read_file(dir_ + "/kelm.log");
    EXPECT_NE(log.find(": Kelm shutting down at "), std::string::npos) << log;
}

TEST_F(Lifeline, BadVariableFilesNeverStopTheStart) {
    struct Case {
        std::string text;
        const char* expect;
        const char* why;
    } cases[] = {
        {std::string("\x7f" "ELF\x02\x01\x01\0\0\0binary junk\n", 22) + "BBX\x01=1\n",
         "illegal environment variable at line 2", "a binary file"},
        {"BBLONG=" + std::string(400, 'v') + "\n", "WARNING: BBENV line 1 truncated", "an over-long value"},
    };
    for (const Case& c : cases) {
        bbenv(c.text);
        e2e::PtySession s(options());
        EXPECT_TRUE(s.wait_for(c.expect)) << c.why << ": " << s.screen_text();
        EXPECT_TRUE(s.wait_for("Kelm Rev 5.30.00")) << c.why << ": " << s.screen_text();
        EXPECT_TRUE(s.running()) << c.why;
    }
}

}  // namespace

TEST_F(Lifeline, OSExclusionIsRefusedWithAMessage) {
    // Linux has no share modes that other processes must respect: exclusive opens
    // would be shared silently, so the setting is refused and said so.
    const std::string key = dir_ + "/registry/Software/Morvath/KELM/2.0/Settings";
    std::filesystem::create_directories(key);
    std::ofstream(key + "/values") << "dword OSExclusion=1\n";
    e2e::PtySession s(options());
    EXPECT_TRUE(s.wait_for("OSExclusion is not available on this system")) << s.screen_text();
    EXPECT_TRUE(s.wait_for("* ")) << s.screen_text();
    s.type_line("BYE");
    EXPECT_EQ(s.wait_exit(), 0);
}
