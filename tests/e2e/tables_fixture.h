// The fixture of the tests that run several kelm processes on runtime tables
// started by kelmtables: each test in its own directory and KELMIPCDIR, the
// table command run to its end, kelm sessions kept until the test ends and
// the tables stopped (their holder ended) afterwards. Built on kelm_session.h.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kelm_session.h"

extern char** environ;

namespace e2e_tables {

struct ProgramRun {
    int status = -1;
    std::string output;
};

// Runs a program to its end with the given environment; stdout and stderr together.
inline ProgramRun run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    ProgramRun r;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    std::vector<std::string> envs;
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> av, ev;
    std::vector<std::string> args = argv;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    for (auto& e : envs) ev.push_back(e.data());
    ev.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, av.data(), ev.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return r;
    }
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Tables : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = e2e::make_temp_dir("kelm-tables");
        ipc_ = dir_ + "/ipc";
        ::mkdir(ipc_.c_str(), 0700);
        bbenv_ = dir_ + "/bbenv";
        // The shipped variables, without working alone; one variable that only the
        // file sets, so that the options read on a set (BBLOCKDG) are read.
        std::ofstream(bbenv_) << "BBDEBUG=Y\nBBWINDOWS=N\nKTEST_TABLES=1\n";
        log_ = dir_ + "/kelm.log";
    }
    void TearDown() override {
        sessions_.clear();
        if (started_) {
            // The holder must not outlive the test, whatever the test left.
            ProgramRun stop = tables("stop");
            for (int i = 0; i < 3 && stop.status != 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                stop = tables("stop");
            }
            for (int i = 0; i < 40 && holder_ > 0 && ::kill(holder_, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (holder_ > 0) ::kill(holder_, SIGKILL);
        }
        // The last holders of the namespace may still be removing their files.
        std::error_code ec;
        for (int i = 0; i < 5 && std::filesystem::exists(dir_, ec); ++i) {
            std::filesystem::remove_all(dir_, ec);
            if (ec) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // The environment of the installation: its namespace and variable file.
    std::map<std::string, std::string> table_env(const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> env = {{"KELMIPCDIR", ipc_}, {"BBENV", bbenv_}, {"PATH", "/usr/bin:/bin"}};
        for (const auto& [k, v] : extra) env[k] = v;
        return env;
    }
    ProgramRun tables(const std::string& verb, const std::map<std::string, std::string>& extra = {}) {
        return run_program({e2e::program_path("kelmtables"), verb}, table_env(extra));
    }
    void start(const std::map<std::string, std::string>& extra = {}) {
        extra_ = extra;
        const ProgramRun r = tables("start", extra);
        ASSERT_EQ(r.status, 0) << r.output;
        started_ = true;
        std::smatch m;
        if (std::regex_search(r.output, m, std::regex("holder process ([0-9]+)"))) holder_ = std::stoi(m[1]);
    }

    e2e::Env kelm_env(const e2e::Env& extra = {}) {
        e2e::Env env = {{"KELMIPCDIR", ipc_}, {"BBENV", bbenv_}, {"BBSHARE", std::nullopt}, {"BBCONSOLIDATEDLOG", log_}};
        for (const auto& [k, v] : extra_) env[k] = v;
        for (const auto& [k, v] : extra) env[k] = v;
        return env;
    }
    // A kelm at its prompt, kept until the test ends.
    e2e::Kelm& kelm(const e2e::Env& extra = {}) {
        sessions_.push_back(std::make_unique<e2e::Kelm>(kelm_env(extra), std::vector<std::string>{}, dir_));
        EXPECT_TRUE(sessions_.back()->ready()) << sessions_.back()->s().screen_text();
        return *sessions_.back();
    }
    // A kelm that does not reach its prompt: its exit status, its screen in *out.
    int failing_kelm(const e2e::Env& extra, std::string* out) {
        e2e::PtySession s(e2e::kelm_options(kelm_env(extra), dir_));
        const int status = s.wait_exit(15000);
        s.settle();
        *out = s.screen_text();
        const std::string report = read_file(dir_ + "/ABORT." + std::to_string(s.pid()));
        if (!report.empty()) *out += "\n--- ABORT report:\n" + report;
        return status;
    }

    std::string dir_, ipc_, bbenv_, log_;
    std::map<std::string, std::string> extra_;
    std::vector<std::unique_ptr<e2e::Kelm>> sessions_;
    bool started_ = false;
    int holder_ = 0;
};

// What a typed line printed, without the blank line before the prompt.
inline std::string said(e2e::Kelm& k, const std::string& line) {
    std::string out = k.line(line);
    if (out == "* ") return "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace e2e_tables
