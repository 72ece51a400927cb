// Owns plat's child processes and terminal modes (see platproc.h): posix_spawn
// with an argument vector, descriptors and session, the wait with its status,
// and termios. Calls only libc and the kernel.
#include "platproc.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <grp.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platretry.h"

extern char** environ;

namespace plat {

namespace {

// Starts path with args; search_path: looked up along PATH when it holds no '/'.
int start(const char* path, bool search_path, std::vector<std::string> args, const ChildSetup& setup) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (const auto& [from, to] : setup.fds) {
        if (from < 0) posix_spawn_file_actions_addopen(&actions, to, "/dev/null", to == 0 ? O_RDONLY : O_WRONLY, 0);
        else posix_spawn_file_actions_adddup2(&actions, from, to);
    }
    if (setup.close_others) {
        int highest = 2;
        for (const auto& fd : setup.fds) highest = std::max(highest, fd.second);
        for (int fd = 3; fd < highest; ++fd) {
            const bool wanted = std::any_of(setup.fds.begin(), setup.fds.end(), [fd](const auto& m) { return m.second == fd; });
            if (!wanted) posix_spawn_file_actions_addclose(&actions, fd);
        }
        posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
    }
    short flags = setup.new_session ? POSIX_SPAWN_SETSID : 0;
    if (setup.new_process_group && !setup.new_session) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    if (!setup.default_signals.empty()) {
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : setup.default_signals) sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    if (setup.unblock_signals) {
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        flags |= POSIX_SPAWN_SETSIGMASK;
    }
    posix_spawnattr_setflags(&attr, flags);
    std::vector<char*> envp;
    if (setup.environment) {
        for (const std::string& e : *setup.environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    char** const env = setup.environment ? envp.data() : environ;
    pid_t pid = -1;
    const int rc = search_path ? posix_spawnp(&pid, path, &actions, &attr, argv.data(), env)
                               : posix_spawn(&pid, path, &actions, &attr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

}  // namespace

int spawn_child(const std::vector<std::string>& argv, const ChildSetup& setup) {
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    return start(argv[0].c_str(), true, argv, setup);
}

int spawn_as_user(const std::vector<std::string>& argv, const UserChildSetup& setup, UserChildStep* step) {
    *step = UserChildStep::start;
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        errno = ENOENT;
        return -1;
    }
    if (setup.uid == 0) {
        errno = EPERM;
        *step = UserChildStep::uid;
        return -1;
    }
    // Everything the child uses is made before the fork.
    std::vector<char*> av, ev;
    for (const std::string& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    for (const std::string& e : setup.env) ev.push_back(const_cast<char*>(e.c_str()));
    ev.push_back(nullptr);
    std::vector<gid_t> groups(setup.groups.begin(), setup.groups.end());
    int highest = 2;
    for (const auto& f : setup.fds) highest = std::max(highest, f.second);
    std::vector<int> temp(setup.fds.size(), -1);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        if (null_fd >= 0) ::close(null_fd);
        errno = e;
        return -1;
    }
    if (pid == 0) {
        int report_fd = report[1];
        auto fail = [&](UserChildStep s) {
            const int msg[2] = {static_cast<int>(s), errno};
            ssize_t w = ::write(report_fd, msg, sizeof msg);
            (void)w;
            ::_exit(127);
        };
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        ::setsid();
        if (::setgroups(groups.size(), groups.data()) != 0) fail(UserChildStep::groups);
        if (::setgid(setup.gid) != 0 || ::getegid() != setup.gid) fail(UserChildStep::gid);
        if (::setuid(setup.uid) != 0 || ::geteuid() != setup.uid || ::getuid() != setup.uid) fail(UserChildStep::uid);
        if (::setuid(0) == 0) {
            errno = EPERM;
            fail(UserChildStep::uid);
        }
        // The report pipe and the sources above every target first, so that no mapping overwrites another's source.
        if (const int r = ::fcntl(report_fd, F_DUPFD_CLOEXEC, highest + 1); r >= 0) report_fd = r;
        for (size_t i = 0; i < setup.fds.size(); ++i) {
            const int from = setup.fds[i].first < 0 ? null_fd : setup.fds[i].first;
            temp[i] = ::fcntl(from, F_DUPFD_CLOEXEC, highest + 1);
            if (temp[i] < 0) fail(UserChildStep::descriptors);
        }
        for (size_t i = 0; i < setup.fds.size(); ++i)
            if (::dup2(temp[i], setup.fds[i].second) < 0) fail(UserChildStep::descriptors);
        // Every other descriptor goes at the exec (the report pipe with them).
        for (int fd = 0; fd <= highest; ++fd) {
            bool wanted = false;
            for (const auto& f : setup.fds) wanted = wanted || f.second == fd;
            if (!wanted) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        if (::syscall(SYS_close_range, highest + 1, ~0U, 4 /* CLOSE_RANGE_CLOEXEC */) != 0)
            for (int fd = highest + 1; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        if (!setup.dir.empty() && ::chdir(setup.dir.c_str()) != 0) fail(UserChildStep::dir);
        ::execve(av[0], av.data(), ev.data());
        fail(UserChildStep::exec);
    }
    ::close(report[1]);
    if (null_fd >= 0) ::close(null_fd);
    int msg[2] = {0, 0};
    const ssize_t n = retry_eintr([&] { return ::read(report[0], msg, sizeof msg); });
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof msg)) {
        int status = 0;
        retry_eintr([&] { return waitpid(pid, &status, 0); });
        *step = static_cast<UserChildStep>(msg[0]);
        errno = msg[1];
        return -1;
    }
    *step = UserChildStep::none;
    return pid;
}

int wait_child(int pid) {
    int status = 0;
    if (retry_eintr([&] { return waitpid(pid, &status, 0); }) < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int try_wait_child(int pid) {
    int status = 0;
    const int r = retry_eintr([&] { return waitpid(pid, &status, WNOHANG); });
    if (r < 0) return -1;
    if (r == 0) return -2;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

namespace {

// The children reap_in_background watches: their pids and pid descriptors, and
// the event that tells the watching thread a child was added.
struct Reaper {
    std::mutex lock;
    std::vector<std::pair<int, int>> children;   // pid, pid descriptor
    int wake = -1;
    bool started = false;
};
Reaper& reaper() {
    static Reaper* r = new Reaper;   // never destroyed: its thread runs to the end
    return *r;
}

void reaper_loop() {
    Reaper& r = reaper();
    std::vector<pollfd> watch;
    std::vector<int> pids;
    for (;;) {
        watch.assign(1, pollfd{r.wake, POLLIN, 0});
        pids.assign(1, 0);
        {
            std::lock_guard<std::mutex> g(r.lock);
            for (const auto& [pid, fd] : r.children) {
                watch.push_back(pollfd{fd, POLLIN, 0});
                pids.push_back(pid);
            }
        }
        if (retry_eintr([&] { return ::poll(watch.data(), watch.size(), -1); }) < 0) continue;
        if (watch[0].revents & POLLIN) {
            uint64_t n = 0;
            (void)!::read(r.wake, &n, sizeof n);
        }
        for (size_t i = 1; i < watch.size(); ++i) {
            if (!watch[i].revents || try_wait_child(pids[i]) == -2) continue;
            std::lock_guard<std::mutex> g(r.lock);
            auto& c = r.children;
            c.erase(std::remove_if(c.begin(), c.end(), [&](const auto& e) { return e.first == pids[i]; }), c.end());
            ::close(watch[i].fd);
        }
    }
}

}  // namespace

void reap_in_background(int pid) {
    if (pid <= 0) return;
    Reaper& r = reaper();
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    std::unique_lock<std::mutex> g(r.lock);
    if (fd >= 0 && !r.started) {
        r.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (r.wake >= 0) {
            std::thread(reaper_loop).detach();
            r.started = true;
        }
    }
    if (fd < 0 || !r.started) {
        // Without pid descriptors: a thread of its own waits for this child.
        if (fd >= 0) ::close(fd);
        g.unlock();
        std::thread([pid] { wait_child(pid); }).detach();
        return;
    }
    (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    r.children.emplace_back(pid, fd);
    const uint64_t one = 1;
    (void)!::write(r.wake, &one, sizeof one);
}

int process_has_file_open(int pid, std::uint64_t device, std::uint64_t inode) {
    if (pid <= 0) return -1;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return -1;
    int found = 0;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st {};
        // The link names the open file itself, also one removed since.
        if (::stat((dir + "/" + e->d_name).c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == device &&
            static_cast<std::uint64_t>(st.st_ino) == inode) {
            found = 1;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool process_gone(int pid) { return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH; }

unsigned long long process_start_stamp(int pid) {
    if (pid <= 0) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = retry_eintr([&] { return open(path, O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return 0;
    char buf[1024];
    const ssize_t n = retry_eintr([&] { return read(fd, buf, sizeof buf - 1); });
    close(fd);
    if (n <= 0) return 0;
    buf[n] = 0;
    // The command name is in parentheses and may hold blanks: count the fields
    // from the last ')'. The start time is field 22; the state (field 3) follows
    // the name.
    const char* p = std::strrchr(buf, ')');
    if (!p) return 0;
    int field = 2;
    for (++p; *p; ++p) {
        if (*p != ' ') continue;
        ++field;
        if (field == 22) return std::strtoull(p + 1, nullptr, 10);
    }
    return 0;
}

int spawn(const std::vector<std::string>& argv) {
    const int pid = spawn_child(argv);
    return pid < 0 ? -1 : wait_child(pid);
}

int spawn_shell_child(const std::string& command, const ChildSetup& setup) {
    return start("/bin/sh", false, {"/bin/sh", "-c", command}, setup);
}

int spawn_shell(const std::string& command) {
    const int pid = start("/bin/sh", false, {"/bin/sh", "-c", command}, ChildSetup{});
    return pid < 0 ? -1 : wait_child(pid);
}

int make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC); }

ssize_t write_pipe(int fd, const void* bytes, size_t n) {
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    const ssize_t k = ::write(fd, bytes, n);
    const int err = errno;
    if (k < 0 && err == EPIPE && !was_pending) {
        const struct timespec none {};
        while (sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return k;
}

int terminal_modes_get(int fd, TerminalModes* out) { return tcgetattr(fd, &out->t) == 0 ? 0 : -1; }

int terminal_modes_set(int fd, const TerminalModes& modes) {
    return retry_eintr([&] { return tcsetattr(fd, TCSANOW, &modes.t); });
}

TerminalModes terminal_modes_raw(const TerminalModes& modes) {
    TerminalModes raw = modes;
    raw.t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
    raw.t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.t.c_cc[VMIN] = 1;
    raw.t.c_cc[VTIME] = 0;
    return raw;
}

}  // namespace plat
