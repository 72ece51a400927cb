// Operating-system commands under the OSCALLS rules, the line forms of a child
// command, its captured output and status, and the event keys' command texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "basic_errors.h"
#include "term_test_util.h"
#include "udollar.h"
#include "untpipe.h"

namespace {

class Rules : public testing::Test {
protected:
    void SetUp() override {
        oscalls_free();
        dir_ = termtest::temp_dir();
    }
    void TearDown() override {
        oscalls_free();
        for (const std::string& f : files_) ::unlink(f.c_str());
        ::rmdir(dir_.c_str());
    }
    int load(const std::string& text) {
        oscalls_free();
        files_.push_back(termtest::write_file(dir_, "oscalls" + std::to_string(files_.size()), text));
        return oscalls_load(files_.back().c_str());
    }
    std::string path(const std::string& name) {
        files_.push_back(dir_ + "/" + name);
        return files_.back();
    }
    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(Rules, ScoresPickTheBetterRule) {
    struct Case {
        const char* rules;
        const char* word;
        int expected;
        const char* why;
    } cases[] = {
        {"+dir\n-d*\n", "dir", OSCALLS_ALLOWED, "5 against 2"},
        {"+dir\n-d*\n", "del", OSCALLS_REFUSED, "0 against 2"},
        {"+copy*\n-copy\n", "copy", OSCALLS_REFUSED, "5 against 6"},
        {"+copy*\n-copy\n", "copyx", OSCALLS_ALLOWED, "5 against 4"},
        {"+ls\n", "rm", OSCALLS_REFUSED, "no rule matches: a tie refuses"},
        {"+ls\n-ls\n", "ls", OSCALLS_REFUSED, "equal scores refuse"},
        {"  # comment\n\n+ls   trailing words\n", "ls", OSCALLS_ALLOWED, "comments, blank lines, text after the pattern"},
        {"+ls\r\n", "ls", OSCALLS_ALLOWED, "a CR LF line end"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(load(c.rules), OSCALLS_LOADED) << c.rules;
        EXPECT_EQ(oscalls_check(c.word), c.expected) << c.rules << " / " << c.word << ": " << c.why;
    }
}

TEST_F(Rules, ABadFileRefusesEverythingUntilAGoodOneLoads) {
    struct Case {
        std::string text;
        int result;
    } cases[] = {
        {"+ls\n*rm\n", OSCALLS_INVALID},
        {"+\n", OSCALLS_INVALID},
        {"+ ls\n", OSCALLS_INVALID},
        {"+ls\n" + std::string(300, 'a') + "\n", OSCALLS_INVALID},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.text), c.result) << c.text.substr(0, 20);
        EXPECT_EQ(oscalls_check("ls"), OSCALLS_REFUSED) << "rules read before the fault are dropped";
        EXPECT_EQ(oscalls_check_line("ls"), OSCALLS_REFUSED);
    }
    oscalls_free();
    EXPECT_EQ(oscalls_load((dir_ + "/missing").c_str()), OSCALLS_NOT_READABLE);
    EXPECT_EQ(uDOLLAR_run_os_command("true"), ERR_9873_OSCALLS_REFUSED);
    EXPECT_EQ(oscalls_load(dir_.c_str()), OSCALLS_NOT_READABLE) << "a directory is no rule file";
    // A valid file after a failure puts its rules in force.
    files_.push_back(termtest::write_file(dir_, "good", "+ls\n"));
    EXPECT_EQ(oscalls_load(files_.back().c_str()), OSCALLS_LOADED);
    EXPECT_EQ(oscalls_check("ls"), OSCALLS_ALLOWED);
    EXPECT_EQ(oscalls_load(files_.back().c_str()), OSCALLS_ALREADY_LOADED);
}

TEST_F(Rules, EveryCommandOfALineIsChecked) {
    ASSERT_EQ(load("+ls\n+echo\n"), OSCALLS_LOADED);
    struct Case {
        const char* line;
        int expected;
    } cases[] = {
        {"ls -l", OSCALLS_ALLOWED},
        {"ls; rm x", OSCALLS_REFUSED},
        {"ls && rm x", OSCALLS_REFUSED},
        {"ls || rm x", OSCALLS_REFUSED},
        {"ls | sh", OSCALLS_REFUSED},
        {"ls & rm x", OSCALLS_REFUSED},
        {"ls\nrm x", OSCALLS_REFUSED},
        {"ls `rm x`", OSCALLS_REFUSED},
        {"ls $(rm x)", OSCALLS_REFUSED},
        {"echo \"$(rm x)\"", OSCALLS_REFUSED},
        {"5rm x", OSCALLS_REFUSED},
        {"5ls", OSCALLS_ALLOWED},
        {"  ls", OSCALLS_ALLOWED},
        {"ls | echo", OSCALLS_ALLOWED},
        {"echo 'a;rm x'", OSCALLS_ALLOWED},
        {"echo '$(x)'", OSCALLS_ALLOWED},
        {"echo \"a | b\"", OSCALLS_ALLOWED},
        {"echo 'open", OSCALLS_REFUSED},
        {"ls 2>&1", OSCALLS_ALLOWED},
        {"ls$IFS/tmp", OSCALLS_REFUSED},
        {"X=1 rm x", OSCALLS_REFUSED},
        {"'rm' x", OSCALLS_REFUSED},
        {"l\\s", OSCALLS_REFUSED},
    };
    for (const Case& c : cases) EXPECT_EQ(oscalls_check_line(c.line), c.expected) << c.line;
}

TEST_F(Rules, ARefusedCommandNeverRuns) {
    ASSERT_EQ(load("+ls\n+true\n"), OSCALLS_LOADED);
    const std::string victim = path("x");
    termtest::write_file(dir_, "x", "keep");
    for (const std::string& line : {"ls; rm " + victim, "ls | sh -c 'rm " + victim + "'", "ls `rm " + victim + "`",
                                    "5rm " + victim}) {
        EXPECT_EQ(uDOLLAR_run_os_command(line.c_str()), ERR_9873_OSCALLS_REFUSED) << line;
        EXPECT_EQ(::access(victim.c_str(), F_OK), 0) << line;
    }
    std::string out;
    EXPECT_EQ(uDOLLAR_run_capture(("rm " + victim).c_str(), &out, 10), ERR_9873_OSCALLS_REFUSED);
    EXPECT_EQ(uDOLLAR_run_program({"rm", victim}), ERR_9873_OSCALLS_REFUSED);
    EXPECT_EQ(::access(victim.c_str(), F_OK), 0);
    EXPECT_EQ(uDOLLAR_run_os_command("true"), 0);
}

TEST(CommandLine, FormsAreTakenApart) {
    struct Case {
        const char* line;
        bool capture;
        int flags;
        bool shell, forward, background, pager, redirected;
        const char* command;
    } cases[] = {
        {"ls -l", false, 0, true, true, false, false, false, "ls -l"},
        {"5dir", false, 5, false, true, false, false, false, "dir"},
        {"ls -l", true, 0, true, false, false, false, false, "ls -l"},
        {"ls | more", false, 0, true, false, false, true, false, "ls "},
        {"ls | MORE", false, 0, true, false, false, true, false, "ls "},
        {"ls | morex", false, 0, true, true, false, false, false, "ls | morex"},
        {"sleep 5 &", false, 0, true, true, true, false, false, "sleep 5  "},
        {"notepad& calc", false, 0, true, true, true, false, false, "notepad  calc"},
        {"a && b", false, 0, true, true, false, false, false, "a && b"},
        {"sort <a.txt >b.txt", false, 0, true, true, false, false, true, "sort  "},
        {"sort < a.txt", false, 0, true, true, false, false, false, "sort < a.txt"},
    };
    for (const Case& c : cases) {
        NTCommandPlan p;
        ASSERT_TRUE(uNT_plan_command(c.line, c.capture, &p)) << c.line;
        EXPECT_EQ(p.flags, c.flags) << c.line;
        EXPECT_EQ(p.shell, c.shell) << c.line;
        EXPECT_EQ(p.forward, c.forward) << c.line;
        EXPECT_EQ(p.background, c.background) << c.line;
        EXPECT_EQ(p.pager, c.pager) << c.line;
        EXPECT_EQ(p.redirected, c.redirected) << c.line;
        EXPECT_EQ(p.command, c.command) << c.line;
    }
    NTCommandPlan p;
    ::setenv("KELMNTCOMSPEC", "nice -n 1", 1);
    ::setenv("KELMNTCOMSPEC2", " >/dev/null", 1);
    ASSERT_TRUE(uNT_plan_command("ls -l", false, &p));
    EXPECT_EQ(p.command, "nice -n 1 ls -l >/dev/null") << "the prefix, a blank, the command, the suffix";
    ::unsetenv("KELMNTCOMSPEC");
    ::unsetenv("KELMNTCOMSPEC2");
    ::setenv("KELMNTCPDIGIT", "3", 1);
    ASSERT_TRUE(uNT_plan_command("ls", false, &p));
    EXPECT_EQ(p.flags, 3);
    EXPECT_FALSE(p.shell) << "positive default flags: no command interpreter";
    ::unsetenv("KELMNTCPDIGIT");
    ASSERT_TRUE(uNT_plan_command("sort <a.txt >b.txt", false, &p));
    EXPECT_EQ(p.in_file, "a.txt");
    EXPECT_EQ(p.out_file, "b.txt");
    const std::string longest(NT_COMMAND_LINE_MAX, 'x');
    EXPECT_TRUE(uNT_plan_command(longest.c_str(), false, &p));
    EXPECT_FALSE(uNT_plan_command((longest + "x").c_str(), false, &p)) << "refused, never cut";
    EXPECT_EQ(uNT_run_command((longest + "x").c_str(), nullptr, 0), -1);
}

TEST(CommandLine, LineEndsAreCompleted) {
    struct Case {
        std::vector<std::string> blocks;
        std::string expected;
    } cases[] = {
        {{"a\nb"}, "a\n\rb"},
        {{"a\rb"}, "a\r\nb"},
        {{"a\r\nb"}, "a\r\nb"},
        {{"a\r", "\nb"}, "a\r\nb"},
        {{"a\r"}, "a\r\n"},
        {{"\r\r"}, "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        NTLineEnds s;
        std::string out;
        for (const std::string& b : c.blocks) out += uNT_complete_line_ends(&s, b.data(), static_cast<int>(b.size()), false);
        out += uNT_complete_line_ends(&s, nullptr, 0, true);
        EXPECT_EQ(termtest::hex(out), termtest::hex(c.expected));
    }
}

TEST(CommandLine, StatusAndCaptureComeBack) {
    oscalls_free();
    std::string out;
    EXPECT_EQ(uDOLLAR_run_capture("printf 'one\\ntwo\\n'; exit 3", &out, 100), 3 * 256);
    EXPECT_EQ(out, "one\ntwo\n");
    EXPECT_EQ(uDOLLAR_run_capture("printf 0123456789", &out, 5), 0);
    EXPECT_EQ(out, "0123") << "capacity - 1 bytes are kept";
    EXPECT_EQ(uDOLLAR_run_capture("yes | head -c 100000", &out, 3), 0) << "the rest is read and dropped";
    EXPECT_EQ(out, "y\n");
    EXPECT_EQ(uDOLLAR_run_os_command("exit 7"), 7);
    EXPECT_EQ(uDOLLAR_run_os_command("5false"), 1) << "run without the command interpreter";
    EXPECT_EQ(uDOLLAR_run_os_command("5/no/such/program"), -1) << "not started is not success";
    EXPECT_EQ(uDOLLAR_run_capture("cat", &out, 10), 0) << "the input of a capturing child ends at once";

    const std::string dir = termtest::temp_dir();
    const std::string in = termtest::write_file(dir, "a.txt", "b\na\n");
    const std::string to = dir + "/b.txt";
    termtest::write_file(dir, "b.txt", "older and longer content\n");
    EXPECT_EQ(uDOLLAR_run_os_command(("sort <" + in + " >" + to).c_str()), 0);
    std::string got;
    ASSERT_EQ(uDOLLAR_run_capture(("cat " + to).c_str(), &got, 100), 0);
    EXPECT_EQ(got, "a\nb\n") << "the output file is replaced, not overwritten in place";
    EXPECT_EQ(uDOLLAR_run_os_command("sleep 1 &"), 0) << "a background command returns at once";
    ::unlink(in.c_str());
    ::unlink(to.c_str());
    ::rmdir(dir.c_str());
}

TEST(EventKeys, CommandTextsShareOneTable) {
    uDOLLAR_clear_events();
    uDOLLAR_set_event_text(3, "ls");
    uDOLLAR_set_event_text(0, "x");
    uDOLLAR_set_event_text(16, "x");
    EXPECT_EQ(uDOLLAR_event_text(3), "ls");
    EXPECT_EQ(uDOLLAR_event_text(0), "");
    uDOLLAR_set_event_text(3, std::string(100, 'a'));
    EXPECT_EQ(uDOLLAR_event_text(3), std::string(DOLLAR_EVENT_TEXT_MAX, 'a'));
    // 79 + 2 bytes per entry: three fit in 255 with the closing byte, a fourth does not.
    uDOLLAR_set_event_text(4, std::string(79, 'b'));
    uDOLLAR_set_event_text(5, std::string(79, 'c'));
    uDOLLAR_set_event_text(6, std::string(79, 'd'));
    EXPECT_EQ(uDOLLAR_event_text(6), "") << "a text that does not fit is not stored";
    uDOLLAR_set_event_text(5, "short");
    uDOLLAR_set_event_text(6, std::string(79, 'd'));
    EXPECT_EQ(uDOLLAR_event_text(6), std::string(79, 'd')) << "replacing a text frees its room";

    EXPECT_EQ(uDOLLAR_set_event_routine(16, 10), -1);
    EXPECT_EQ(uDOLLAR_set_event_routine(2, 100), 0);
    EXPECT_EQ(uDOLLAR_set_event_routine(2, -4, "LBL"), 100);
    uDOLLAR_set_event_text(2, "echo");
    EXPECT_EQ(uDOLLAR_event_routine(2), 0) << "a command text clears the routine";

    EXPECT_EQ(uDOLLAR_function_key(200, 0), 0);
    EXPECT_EQ(uDOLLAR_function_key(207, 0), 0) << "nothing set for slot 7";
    oscalls_free();
    uDOLLAR_clear_events();
    uDOLLAR_set_event_text(7, "true");
    EXPECT_EQ(uDOLLAR_function_key(207, 0), 1) << "the command ran";
    uDOLLAR_clear_events();
}

}  // namespace

namespace {

TEST(BackgroundStart, KeepsNothingOfTheSession) {
    const std::string dir = termtest::temp_dir();
    const std::string report = dir + "/fds";
    const std::string script = termtest::write_file(dir, "report.sh", "ls -l /proc/$$/fd > " + report + ".tmp; mv " +
                                                                          report + ".tmp " + report + "\n");
    EXPECT_FALSE(uNT_spawn_redirected(""));
    EXPECT_FALSE(uNT_spawn_redirected("/no/such/program"));
    ASSERT_TRUE(uNT_spawn_redirected(("/bin/sh " + script).c_str()));
    // The child ends by itself; the test waits for its report without a clock.
    for (int i = 0; i < 1000 && ::access(report.c_str(), F_OK) != 0; ++i) ::usleep(10000);
    std::string fds;
    ASSERT_EQ(uDOLLAR_run_capture(("cat " + report).c_str(), &fds, 4000), 0);
    EXPECT_NE(fds.find(" 0 -> "), std::string::npos) << fds;
    EXPECT_EQ(fds.find("/dev/pts"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("pipe:"), std::string::npos) << fds;
    EXPECT_NE(fds.find("(deleted)"), std::string::npos) << "temporary files gone when closed: " << fds;
    for (const std::string& f : {report, script}) ::unlink(f.c_str());
    ::rmdir(dir.c_str());
}

TEST(CpuTime, CountsFromTheBaseline) {
    uNT_cpu_times_start();
    const long before = uNT_cpu_time(false);
    volatile unsigned long spin = 0;
    while (uNT_cpu_time(false) == before) spin = spin + 1;   // at least a tenth of CPU time is used
    EXPECT_GT(uNT_cpu_time(false), before);
    EXPECT_LE(uNT_cpu_time(true), uNT_cpu_time(false));
}

}  // namespace
