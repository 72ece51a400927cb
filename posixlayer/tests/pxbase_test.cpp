// Tests of posixlayer's frame: start and end with their counting, the log's line
// formats, the failure report, posix_main, sleep, alarm, cuserid and ttyname. A process
// starts the library once, so every case runs in a fresh child process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../platform/tests/child_process.h"
#include "platfile.h"
#include "platmisc.h"
#include "pxbase.h"
#include "pxfiles.h"
#include "pxlocks.h"

namespace {

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> v;
    std::stringstream ss(s);
    for (std::string part; std::getline(ss, part, sep);) v.push_back(part);
    return v;
}

int g_callback_calls = 0;
int g_callback_result = 1;
int count_callback() {
    ++g_callback_calls;
    return g_callback_result;
}

// args: flags (hex), log file, poll interval, then actions (see below). Tells one line
// per action that has a result.
KELM_CHILD_ROLE(px_run) {
    px::PosixLayerConfig cfg{};
    cfg.flags = static_cast<std::uint32_t>(std::stoul(args[0], nullptr, 16));
    std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s", args[1].c_str());
    cfg.poll_interval = std::stoi(args[2]);
    std::snprintf(cfg.user_name_variable, sizeof cfg.user_name_variable, "KELM_T_USER");
    cfg.sleep_callback = count_callback;  // the library keeps its own copy of the block
    kelmtest::tell("ids " + std::to_string(::getpid()) + " " + std::to_string(plat::thread_id()));
    for (std::size_t i = 3; i < args.size(); ++i) {
        const auto a = split(args[i], ':');
        const std::string& op = a[0];
        if (op == "init") {
            px::posix_init(&cfg);
            kelmtest::tell("version " + std::to_string(cfg.major_version) + " " + std::to_string(cfg.minor_version) +
                           " " + (cfg.version_text ? cfg.version_text : "(null)"));
        } else if (op == "init-null") {
            px::posix_init(nullptr);
        } else if (op == "init-nothing") {
            px::PosixLayerConfig nothing{};
            nothing.flags = px::PX_FLAG_DO_NOTHING;
            px::posix_init(&nothing);
        } else if (op == "term") {
            px::posix_term();
        } else if (op == "flags") {
            kelmtest::tell("flags " + std::to_string(px::posix_flags()));
        } else if (op == "log") {
            px::posix_log(a[1].c_str());
        } else if (op == "long") {
            const std::string text(std::stoul(a[1]), 'L');
            px::posix_logf("%s", text.c_str());
            px::posix_log_error(px::PX_FAIL_DISK, text.c_str());
        } else if (op == "logf") {
            px::posix_logf("n=%d s=%s", 5, "x");
        } else if (op == "cat") {
            px::logf(static_cast<std::uint32_t>(std::stoul(a[1], nullptr, 16)), "%s", a[2].c_str());
        } else if (op == "err") {
            px::posix_log_error(std::stoi(a[1]), a[2].c_str());
        } else if (op == "fail") {
            px::posix_library_failure(std::stoi(a[1]));
        } else if (op == "stderr") {
            const int fd = ::open(a[1].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            ::close(fd);
        } else if (op == "alarm") {
            errno = 0;
            const int r = px::alarm(std::stoi(a[1]));
            kelmtest::tell("alarm " + std::to_string(r) + " " + std::to_string(errno));
        } else if (op == "sleep") {
            g_callback_calls = 0;
            g_callback_result = std::stoi(a[2]);
            const int r = px::sleep(std::stoi(a[1]));
            kelmtest::tell("sleep " + std::to_string(r) + " " + std::to_string(g_callback_calls));
        } else if (op == "user") {
            if (a.size() > 1 && a[1] == "unset") ::unsetenv("KELM_T_USER");
            else if (a.size() > 1) ::setenv("KELM_T_USER", a[1].c_str(), 1);
            char buf[256] = {};
            const char* r = px::cuserid(buf);
            kelmtest::tell(std::string("user ") + r + (std::strcmp(r, buf) == 0 ? " same" : " differs"));
        } else if (op == "tty") {
            errno = 0;
            const char* r = px::ttyname(0);
            kelmtest::tell(std::string("tty ") + (r ? r : "null") + " " + std::to_string(errno));
        } else if (op == "open") {
            const int fd = px::NTopen(a[1].c_str(), plat::OPEN_RDWR | plat::OPEN_CREAT);
            kelmtest::tell("fd " + std::to_string(fd));
            px::NTclose(fd);
        } else if (op == "lock") {
            const int fd = px::NTopen(a[1].c_str(), plat::OPEN_RDWR | plat::OPEN_CREAT);
            plat::seek_fd(fd, std::stoll(a[2]), 0);
            const int r1 = px::lockf(fd, px::PX_F_TLOCK, std::stoi(a[3]));
            const int r2 = px::lockf(fd, px::PX_F_ULOCK, std::stoi(a[3]));
            kelmtest::tell("lock " + std::to_string(fd) + " " + std::to_string(r1) + " " + std::to_string(r2));
            px::NTclose(fd);
        }
    }
    kelmtest::tell("end");
    return 0;
}

struct ChildRun {
    std::vector<std::string> told;  // every line but "ids"
    std::string pid_hex, tid_hex;
};

class PxBase : public kelmtest::IpcTest {
protected:
    std::string log() const { return dir_ + "/px.log"; }
    ChildRun run(std::uint32_t flags, std::vector<std::string> actions, int poll = 0, std::string log_file = "") {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", flags);
        std::vector<std::string> args = {hex, log_file.empty() ? log() : log_file, std::to_string(poll)};
        args.insert(args.end(), actions.begin(), actions.end());
        kelmtest::Child child("px_run", args);
        ChildRun r;
        const auto ids = split(child.line(), ' ');
        if (ids.size() == 3) {
            char b[32];
            std::snprintf(b, sizeof b, "%x", static_cast<unsigned>(std::stoul(ids[1])));
            r.pid_hex = b;
            std::snprintf(b, sizeof b, "%x", static_cast<unsigned>(std::stoul(ids[2])));
            r.tid_hex = b;
        }
        for (std::string l = child.line(); l != "end" && l[0] != '<'; l = child.line()) r.told.push_back(l);
        EXPECT_EQ(child.wait_exit(), 0);
        return r;
    }
};

const std::string kTime = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4})";

TEST_F(PxBase, LogLinesCarryTheFieldsTheFlagsAskFor) {
    struct Case {
        std::uint32_t flags;
        const char* prefix;  // after the time; PID and TID stand for the hex ids
        const char* why;
    } cases[] = {
        {0x2, "\t", "time TAB text"},
        {0x4002, "\tPID\t", "time TAB pid TAB text"},
        {0x40002, "\t\\(\\.TID\\)\t", "time TAB (.tid) TAB text"},
        {0x44002, "\t\\(PID\\.TID\\)\t", "time TAB (pid.tid) TAB text"},
        {0x10002, " : [0-9a-f]+\t", "tick count after the time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove(log());
        const ChildRun r = run(c.flags, {"init", "log:hello", "logf", "term"});
        std::string prefix = std::regex_replace(std::regex_replace(c.prefix, std::regex("PID"), r.pid_hex), std::regex("TID"), r.tid_hex);
        const auto lines = lines_of(log());
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(kTime + prefix + "posixlayer\\.DLL v1\\.42 .+ "))) << lines[0];
        EXPECT_TRUE(std::regex_match(lines[1], std::regex(kTime + prefix + "hello"))) << lines[1];
        EXPECT_TRUE(std::regex_match(lines[2], std::regex(kTime + prefix + "n=5 s=x"))) << lines[2];
        EXPECT_TRUE(std::regex_match(lines[3], std::regex(kTime + prefix + "Terminating posixlayer\\.DLL"))) << lines[3];
    }
}

TEST_F(PxBase, LogIsOffWithoutItsFlagOrFile) {
    run(0x0, {"init", "log:hello", "term"});
    EXPECT_FALSE(std::filesystem::exists(log())) << "flag 0x2 not set";
    run(0x2, {"init", "log:hello", "term"}, 0, "/");
    run(0x2, {"log:before-init", "init", "term"});
    const auto lines = lines_of(log());
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) EXPECT_EQ(l.find("before-init"), std::string::npos) << "no log before posix_init";
}

TEST_F(PxBase, CategoriesNeedTheirFlag) {
    const std::string f = dir_ + "/data";
    const ChildRun off = run(0x2, {"init", "cat:1000:file-line", "cat:40:sem-line", "open:" + f, "term"});
    const ChildRun on = run(0x1002, {"init", "cat:1000:file-line", "cat:40:sem-line", "open:" + f, "term"});
    const auto lines = lines_of(log());
    auto count = [&](const std::string& what) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };
    EXPECT_EQ(count("file-line"), 1) << "only the run with 0x1000";
    EXPECT_EQ(count("sem-line"), 0);
    std::string canon;
    plat::canonical_name(f.c_str(), canon, nullptr);
    const std::string fd = split(on.told[1], ' ')[1];
    EXPECT_EQ(count("\tAdding filename " + canon + " for fildes " + fd + " OK"), 1);
    EXPECT_EQ(count("\tRemoving fildes " + fd + " from name base"), 1);
    EXPECT_EQ(count("Got UNC path name " + canon + " from " + f), 1);
}

TEST_F(PxBase, LockLinesAreLogged) {
    const std::string f = dir_ + "/locked";
    const ChildRun r = run(0x2, {"init", "lock:" + f + ":300002:1", "term"});
    const auto told = split(r.told[1], ' ');
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[2], "0");
    EXPECT_EQ(told[3], "0");
    const auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(kTime + "\tLockFile fildes=" + told[1] + ", start=300002, len=1 returned 1")));
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(kTime + "\tUnlockFile fildes=" + told[1] + ", start=300002, len=1 returned 1")));
}

TEST_F(PxBase, LongLinesAreCut) {
    run(0x2, {"init", "long:600", "term"});
    const auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 4u);
    auto text = [](const std::string& l) { return l.substr(l.find('\t') + 1); };
    EXPECT_EQ(text(lines[1]), std::string(511, 'L')) << "posix_logf keeps 511 characters";
    EXPECT_EQ(text(lines[2]), "Disk/Directory failure" + std::string(299 - 22, 'L')) << "the failure text keeps 299";
}

TEST_F(PxBase, StartsAreCountedAndTheLastEndReleases) {
    const ChildRun r = run(0x2, {"init", "init", "term", "term"});
    ASSERT_GE(r.told.size(), 1u);
    EXPECT_TRUE(std::regex_match(r.told[0], std::regex("version 1 42 posixlayer\\.DLL v1\\.42 .+ "))) << r.told[0];
    const auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find("\tPOSIXLAYER already initialized"), std::string::npos);
    EXPECT_NE(lines[2].find("\tPOSIXLAYER initialized multiple times, not shutting down yet"), std::string::npos);
    EXPECT_NE(lines[3].find("\tTerminating posixlayer.DLL"), std::string::npos);
}

TEST_F(PxBase, DoNothingBlockCountsButStartsNothing) {
    const ChildRun r = run(0x2, {"init-nothing", "flags", "init", "flags", "term", "term"});
    ASSERT_EQ(r.told.size(), 3u);
    EXPECT_EQ(r.told[0], "flags 0");
    EXPECT_EQ(r.told[2], "flags 2") << "the real block still starts the library";
    const auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("POSIXLAYER initialized multiple times"), std::string::npos) << "the empty start counted";
}

TEST_F(PxBase, FailureReports) {
    const std::string err = dir_ + "/stderr";
    const ChildRun r = run(0x12, {"stderr:" + err, "init", "err:0:abc", "err:9:abc", "err:3:fcntl", "fail:6", "alarm:5", "term"});
    EXPECT_EQ(r.told.back(), "alarm -1 22") << "alarm without 0x100";
    const auto lines = lines_of(log());
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(kTime + "\tabc")));
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(kTime + "\tUnknown errorabc")));
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(kTime + "\tUnimplemented functionfcntl")));
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(kTime + "\tShared memory failure")));
    EXPECT_TRUE(std::regex_match(lines[5], std::regex(kTime + "\tUnimplemented functionAlarm not implemented")));
    EXPECT_EQ(lines_of(err), (std::vector<std::string>{"NT Library Failure: Shared memory failure",
                                                        "NT Library Failure: Unimplemented function: Alarm not implemented"}));
    const ChildRun quiet = run(0x2, {"stderr:" + err, "init", "alarm:5", "term"});
    EXPECT_TRUE(lines_of(err).empty()) << "stderr only with flag 0x10";
}

TEST_F(PxBase, SleepInSlicesWithCallbackAndAlarm) {
    struct Case {
        std::uint32_t flags;
        int poll;
        std::string action;
        std::string told;
        const char* why;
    } cases[] = {
        {0x80, 0, "sleep:0:1", "sleep 0 0", "0 seconds return at once"},
        {0x0, 0, "sleep:0:1", "sleep 0 0", "also without 0x80"},
        {0x80, 0, "sleep:10:0", "sleep 9 1", "callback 0 ends after one 300 ms slice"},
        {0x80, 0, "sleep:1:1", "sleep 0 4", "poll 0 means 3: ten tenths in four slices"},
        {0x80, 5, "sleep:1:1", "sleep 0 2", "poll 5: two slices"},
        {0x80, 5, "sleep:-3:1", "sleep 0 0", "negative seconds"},
        {0x0, 0, "sleep:1:0", "sleep 0 0", "without 0x80 no callback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ChildRun r = run(c.flags, {"init", c.action, "term"}, c.poll);
        ASSERT_EQ(r.told.size(), 2u);
        EXPECT_EQ(r.told[1], c.told);
    }
}

TEST_F(PxBase, AlarmCountsDownAndEndsTheInterruptibleSleep) {
    const ChildRun r = run(0x180, {"init", "alarm:5", "alarm:0", "alarm:0", "term"});
    ASSERT_EQ(r.told.size(), 4u);
    EXPECT_EQ(r.told[1], "alarm 0 0");
    EXPECT_TRUE(r.told[2] == "alarm 5 0" || r.told[2] == "alarm 4 0") << r.told[2];
    EXPECT_TRUE(r.told[3] == "alarm 5 0" || r.told[3] == "alarm 4 0") << "0 leaves the alarm set";

    const ChildRun s = run(0x180, {"init", "alarm:1", "sleep:10:1", "term"});
    ASSERT_EQ(s.told.size(), 3u);
    const auto v = split(s.told[2], ' ');
    const int left = std::stoi(v[1]);
    EXPECT_GE(left, 7) << "the alarm ended the sleep early";
    EXPECT_LE(left, 9);
}

TEST_F(PxBase, UserNameAndTerminalName) {
    const std::string long_name(300, 'n');
    const ChildRun r = run(0x400, {"init", "user:unset", "user:alice", "user:" + long_name, "tty", "term"});
    ASSERT_EQ(r.told.size(), 5u);
    EXPECT_EQ(r.told[1], "user UNKNOWN same");
    EXPECT_EQ(r.told[2], "user alice same");
    EXPECT_EQ(r.told[3], "user " + std::string(255, 'n') + " same") << "cut to 255 characters";
    EXPECT_EQ(r.told[4], "tty null 25");
    const ChildRun account = run(0x0, {"init", "user:alice", "term"});
    EXPECT_EQ(account.told[1], "user " + plat::user_name() + " same") << "without 0x400 the account name";
}

KELM_CHILD_ROLE(px_main) {
    px::PosixLayerConfig cfg{};
    cfg.flags = px::PX_FLAG_LOG;
    std::snprintf(cfg.log_file, sizeof cfg.log_file, "%s", args[0].c_str());
    static std::string kind;
    kind = args[1];
    char arg0[] = "prog";
    char* argv[] = {arg0, nullptr};
    const int r = px::posix_main(1, argv, &cfg, [](int argc, char**) -> int {
        if (kind == "text") throw "boom";
        if (kind == "other") throw 42;
        return argc + 6;
    });
    kelmtest::tell("result " + std::to_string(r));
    return 0;
}

TEST_F(PxBase, MainWrapperCatchesExceptions) {
    struct Case {
        const char* kind;
        const char* result;
        const char* line;  // nullptr: none besides start and end
    } cases[] = {
        {"ok", "result 7", nullptr},
        {"text", "result 0", "String Exception caught:boom"},
        {"other", "result 0", "Unknown exception caught"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::filesystem::remove(log());
        kelmtest::Child child("px_main", {log(), c.kind});
        EXPECT_EQ(child.line(), c.result);
        EXPECT_EQ(child.wait_exit(), 0);
        const auto lines = lines_of(log());
        ASSERT_EQ(lines.size(), c.line ? 3u : 2u);
        if (c.line) {
            EXPECT_TRUE(std::regex_match(lines[1], std::regex(kTime + "\t" + c.line)));
        }
        EXPECT_NE(lines.back().find("Terminating posixlayer.DLL"), std::string::npos);
    }
}

TEST(PxHelpers, PathNamesAndVersionTests) {
    EXPECT_STREQ(px::posix_path_name("a/b/c.txt"), "a\\b\\c.txt");
    const std::string long_path(400, '/');
    EXPECT_EQ(std::strlen(px::posix_path_name(long_path.c_str())), 255u);
    EXPECT_STREQ(px::posix_path_name(nullptr), "");
    char buf[] = "x/y/";
    px::posix_slash_to_backslash(buf);
    EXPECT_STREQ(buf, "x\\y\\");
    EXPECT_EQ(px::posix_is_win9x(), 0);
    EXPECT_EQ(px::posix_is_nt351_or_later(), 1);
    EXPECT_EQ(px::posix_is_nt4_or_later(), 1);
    EXPECT_EQ(px::posix_is_terminal_server(), 0);
    EXPECT_EQ(px::posix_object_name("QXSE42"), "QXSE42");
}

TEST(PxHelpers, ObjectSecurity) {
    EXPECT_EQ(px::posix_allow_user_access(0, plat::user_name().c_str()), 1);
    EXPECT_EQ(px::posix_allow_user_access(0, "root"), 1);
    EXPECT_EQ(px::posix_allow_user_access(0, "no-such-account-kelm"), 0);
    EXPECT_EQ(px::posix_allow_user_access(0, nullptr), 0);
    EXPECT_EQ(px::posix_allow_all_access(12345678), 0) << "no such handle";
}

}  // namespace
