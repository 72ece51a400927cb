// Owns plat's child processes and terminal modes (see platproc.h): posix_spawn
// with an argument vector, the wait with its status, and termios. Calls only
// libc and the kernel.
#include "platproc.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platretry.h"

extern char** environ;

namespace plat {

namespace {

int run(const char* path, bool search_path, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = search_path ? posix_spawnp(&pid, path, nullptr, nullptr, argv.data(), environ)
                               : posix_spawn(&pid, path, nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    int status = 0;
    if (retry_eintr([&] { return waitpid(pid, &status, 0); }) < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

int spawn(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    return run(argv[0].c_str(), true, argv);
}

int spawn_shell(const std::string& command) { return run("/bin/sh", false, {"/bin/sh", "-c", command}); }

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
