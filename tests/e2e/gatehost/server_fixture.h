// The fixture of the session server's whole-program tests: a directory with its
// own settings store and namespace, the service host gatehostd in its foreground
// form (control lines in, answers and messages out), raw TCP clients, and
// throw-away Unix accounts in the group of runtime users.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "pty_session.h"

extern char** environ;

namespace ghtest {

using Clock = std::chrono::steady_clock;

inline bool is_root() { return ::geteuid() == 0 && ::access("/usr/sbin/useradd", X_OK) == 0; }

// A port no socket listens on just now.
inline int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// The test's directory (0755, so that test accounts can enter it), its settings
// store under reg/ and its namespace under ipc/.
class ServerDir {
public:
    ServerDir() : dir_(e2e::make_temp_dir("kelm-gatehost")) {
        ::chmod(dir_.c_str(), 0755);
        std::filesystem::create_directories(dir_ + "/ipc");
        std::filesystem::create_directories(dir_ + "/reg/Software/Morvath/KELM/2.0");
    }
    ~ServerDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Writes the values of a key below Software\Morvath\KELM\2.0 ("Settings",
    // "USERS/kt1" ...), lines in the store's format.
    void key(const std::string& rel, const std::string& lines) const {
        const std::string d = dir_ + "/reg/Software/Morvath/KELM/2.0/" + rel;
        std::filesystem::create_directories(d);
        std::ofstream(d + "/values") << lines;
    }
    std::string key_dir(const std::string& rel) const { return dir_ + "/reg/Software/Morvath/KELM/2.0/" + rel; }
    const std::string& path() const { return dir_; }

private:
    std::string dir_;
};

// gatehostd --foreground, started at construction.
class ServerHost {
public:
    ServerHost(const ServerDir& dir, const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> env = {{"KELMREGISTRY", dir.path() + "/reg"},
                                                  {"KELMIPCDIR", dir.path() + "/ipc"},
                                                  {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
        for (const auto& [k, v] : extra) env[k] = v;
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
        std::vector<std::string> envs;
        for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
        std::vector<char*> ev;
        for (auto& e : envs) ev.push_back(e.data());
        ev.push_back(nullptr);
        std::string prog = e2e::program_path("gatehostd"), fg = "--foreground";
        char* av[] = {prog.data(), fg.data(), nullptr};
        if (::posix_spawn(&pid_, prog.c_str(), &fa, nullptr, av, ev.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = in[1];
        out_reader_ = std::thread([this, fd = out[0]] { reader(fd, false); });
        err_reader_ = std::thread([this, fd = err[0]] { reader(fd, true); });
    }
    ~ServerHost() {
        if (in_ >= 0) ::close(in_);   // the end of input stops the server
        if (pid_ > 0 && wait_exit(8000) < 0) {
            ::kill(pid_, SIGKILL);
            wait_exit(5000);
        }
        out_reader_.join();
        err_reader_.join();
    }
    // The next answer line (the start's result first); "" on time-out.
    std::string answer(int timeout_ms = 15000) {
        std::unique_lock<std::mutex> g(lock_);
        cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return !answers_.empty() || out_done_; });
        if (answers_.empty()) return "";
        std::string a = answers_.front();
        answers_.pop_front();
        return a;
    }
    bool started() { return answer() == "= 1"; }
    // A control line and its answer; for "send", the reply lines and the dot too.
    std::vector<std::string> control(const std::string& line) {
        const std::string l = line + "\n";
        if (::write(in_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return {};
        std::vector<std::string> lines = {answer()};
        if (line.compare(0, 5, "send ") == 0)
            while (lines.back() != "." && !lines.back().empty()) lines.push_back(answer());
        return lines;
    }
    // True once the host's messages hold text (severity and text, "1 The port ...").
    bool wait_message(const std::string& text, int timeout_ms = 10000) {
        std::unique_lock<std::mutex> g(lock_);
        return cv_.wait_for(g, std::chrono::milliseconds(timeout_ms),
                            [&] { return messages_.find(text) != std::string::npos || err_done_; }) &&
               messages_.find(text) != std::string::npos;
    }
    std::string messages() {
        std::lock_guard<std::mutex> g(lock_);
        return messages_;
    }
    // The exit status, or -1 on time-out.
    int wait_exit(int timeout_ms) {
        if (status_ != -2) return status_;
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    pid_t pid() const { return pid_; }

private:
    void reader(int fd, bool err) {
        std::string pending;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            std::lock_guard<std::mutex> g(lock_);
            if (err) {
                messages_.append(buf, static_cast<size_t>(n));
            } else {
                pending.append(buf, static_cast<size_t>(n));
                size_t nl;
                while ((nl = pending.find('\n')) != std::string::npos) {
                    answers_.push_back(pending.substr(0, nl));
                    pending.erase(0, nl + 1);
                }
            }
            cv_.notify_all();
        }
        ::close(fd);
        std::lock_guard<std::mutex> g(lock_);
        (err ? err_done_ : out_done_) = true;
        cv_.notify_all();
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int status_ = -2;
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<std::string> answers_;
    std::string messages_;
    bool out_done_ = false, err_done_ = false;
    std::thread out_reader_, err_reader_;
};

// A raw TCP client of 127.0.0.1.
class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads until the bytes received since the last take hold text (or the time
    // runs out, or the server closes); returns them and starts the next take.
    std::string take_until(const std::string& text, int timeout_ms = 10000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got_.find(text) == std::string::npos && !closed_) {
            const long left = e2e::ms_left(end);
            if (left <= 0) break;
            pump(static_cast<int>(left));
        }
        const size_t at = got_.find(text);
        const size_t cut = at == std::string::npos ? got_.size() : at + text.size();
        std::string out = got_.substr(0, cut);
        got_.erase(0, cut);
        return out;
    }
    // Everything that comes within ms.
    std::string take_for(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!closed_ && e2e::ms_left(end) > 0) pump(static_cast<int>(e2e::ms_left(end)));
        std::string out = got_;
        got_.clear();
        return out;
    }
    // True when the server closes the connection within the time.
    bool closed_within(int timeout_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!closed_ && e2e::ms_left(end) > 0) pump(static_cast<int>(e2e::ms_left(end)));
        return closed_;
    }

private:
    void pump(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) closed_ = true;
        else got_.append(buf, static_cast<size_t>(n));
    }
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string got_;
};

inline int run(const std::vector<std::string>& argv, const std::string& input = "") {
    std::string cmd;
    for (const std::string& a : argv) cmd += "'" + a + "' ";
    cmd += ">/dev/null 2>&1";
    FILE* p = ::popen(cmd.c_str(), "w");
    if (!p) return -1;
    if (!input.empty()) std::fputs(input.c_str(), p);
    const int st = ::pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The group of runtime users: made when missing, removed again by the test
// that made it. The server's tests run one at a time (their ctest lock), so no
// other test of them sees it go.
class UsersGroup {
public:
    UsersGroup() {
        if (!::getgrnam("kelm")) made_ = run({"/usr/sbin/groupadd", "kelm"}) == 0;
    }
    ~UsersGroup() {
        if (made_) run({"/usr/sbin/groupdel", "kelm"});
    }
    bool made() const { return made_; }

private:
    bool made_ = false;
};

// A local account with a password, in the group kelm when member; removed at
// the end.
class TestAccount {
public:
    TestAccount(const std::string& name, const std::string& password, bool member) : name_(name) {
        if (::getpwnam(name_.c_str())) run({"/usr/sbin/userdel", name_});
        std::vector<std::string> add = {"/usr/sbin/useradd", "-M", "-d", "/nonexistent", "-s", "/bin/sh"};
        if (member) add.insert(add.end(), {"-G", "kelm"});
        add.push_back(name_);
        if (run(add) != 0) return;
        made_ = true;
        ok_ = run({"/usr/sbin/chpasswd"}, name_ + ":" + password + "\n") == 0;
    }
    ~TestAccount() {
        if (made_) run({"/usr/sbin/userdel", name_});
    }
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool made_ = false, ok_ = false;
};

// A user name of this test process (accounts of parallel runs never meet).
inline std::string account_name(const char* tag) { return std::string("kg") + tag + std::to_string(::getpid() % 100000); }

}  // namespace ghtest
