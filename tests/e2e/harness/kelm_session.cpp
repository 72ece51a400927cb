// The kelm session of the whole-program tests: builds the environment and the
// argument list, starts kelm on a pseudo-terminal through PtySession, and removes
// the session's own directory at the end.
#include "kelm_session.h"

#include "term_test_util.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <system_error>

namespace e2e {

Options kelm_options(const Env& extra, const std::string& dir) {
    Env env = {
        {"BBENV", source_path("share/bbenv")},
        {"BBKELMERM", source_path("share/kelmerm")},
        {"BBTERM", source_path("share/ansi.tdf")},
        {"BBSQLERM", source_path("share/rpqerm")},
        {"BBSHARE", "."},   // a directory: cannot be opened as the shared file, so kelm works alone
        {"BBDEBUG", "Y"},
        // Screen output with relative moves but every character sent (cells the
        // screen already shows too), so that the text the tests read is whole;
        // the screen tests set their own options.
        {"BBOPTIMISE", "1"},
        {"TERM", "xterm"},
        {"KELMIPCDIR", dir},
    };
    for (const auto& [k, v] : extra) env[k] = v;
    Options o;
    o.argv = {program_path("kelm")};
    for (const auto& [k, v] : env)
        if (v) o.env[k] = *v;
    o.cwd = dir;
    return o;
}

PipedRun run_piped(const std::string& input, const Env& extra, const std::vector<std::string>& args,
                   const Files& files) {
    const std::string dir = make_temp_dir("kelm-piped");
    for (const auto& [name, content] : files) std::ofstream(dir + "/" + name, std::ios::binary) << content;
    std::ofstream(dir + "/.stdin", std::ios::binary) << input;
    Options o = kelm_options(extra, dir);
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (const auto& [k, v] : o.env) env_text.push_back(k + "=" + v);
    if (!o.env.count("PATH")) env_text.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> argv, envp;
    for (std::string& a : o.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, ".stdin", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, ".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // A session of its own: no controlling terminal of the test's.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    PipedRun run;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data()) == 0) {
        int status = 0;
        pid_t done = 0;
        for (int waited = 0; waited < 20000 && (done = ::waitpid(pid, &status, WNOHANG)) == 0; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        } else if (done == pid && WIFEXITED(status)) {
            run.status = WEXITSTATUS(status);
        }
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    std::ifstream in(dir + "/.stdout", std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return run;
}

Kelm::Kelm(const Env& extra, const std::vector<std::string>& args, const std::string& cwd,
           const std::string& prompt, const Files& files)
    : dir_(cwd.empty() ? make_temp_dir("kelm-e2e") : cwd), own_dir_(cwd.empty()), prompt_(prompt) {
    for (const auto& [name, content] : files) file(name, content);
    Options o = kelm_options(extra, dir_);
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    session_ = std::make_unique<PtySession>(o);
    ready_ = prompt_.empty() || session_->wait_for(prompt_);
}

Kelm::~Kelm() {
    session_.reset();
    if (own_dir_) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

void Kelm::file(const std::string& name, const std::string& content) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
}

std::string Kelm::type(const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
        session_->type_line(l);
        session_->wait_for("\n" + prompt_, 10000);
    }
    session_->settle(100, 2000);
    return session_->screen_text();
}

std::string Kelm::line(const std::string& text) {
    size_t before = session_->screen_text().size();
    session_->type_line(text);
    session_->wait_for("\n" + prompt_, 15000);
    session_->settle(50, 1000);
    std::string all = session_->screen_text();
    std::string out = all.substr(std::min(before, all.size()));
    size_t echo = out.find(text + "\n");
    if (echo != std::string::npos) out = out.substr(echo + text.size() + 1);
    size_t end = out.rfind("\n" + prompt_);
    return end == std::string::npos ? out : out.substr(0, end + 1);
}

void Kelm::lines(const std::vector<std::string>& texts) {
    for (const auto& t : texts) line(t);
}

std::string after(const std::string& text, const std::string& echo) {
    size_t p = text.rfind(echo);
    return p == std::string::npos ? text : text.substr(p + echo.size());
}

std::string hex(const std::string& s) { return termtest::hex(s); }

}  // namespace e2e
