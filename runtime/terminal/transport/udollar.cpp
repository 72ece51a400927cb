// Operating-system commands: starts /bin/sh -c with the command line, or a
// program with an argument vector, the terminal back in its normal mode and the
// read-ahead thread suspended while the child runs; owns the OSCALLS state (a
// failed load refuses every command). Offers udollar.h; calls the transport
// (suspend, terminal modes).
#include "udollar.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "basic_errors.h"
#include "untinput.h"
#include "untio.h"

extern char** environ;

namespace {

constexpr int kOscallsNotAvailable = -1;

struct DollarState {
    bool refuse_all = false;   // a load of the rules failed
};
DollarState g;

// Runs argv[0] (found along PATH when search is set) with the terminal handed
// over; the child starts with the default handling of SIGINT and SIGTERM even
// while this process ignores them. Its exit status, 128 + signal, or -1 when it
// could not be started.
int run_child(char* const argv[], bool search) {
    uNT_flush_terminal();
    TermIOContext* ctx = uNT_session_context();
    if (ctx) uNTTermIOSuspend(ctx);
    uNT_restore_terminal();
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = search ? posix_spawnp(&pid, argv[0], nullptr, &attr, argv, environ)
                          : posix_spawn(&pid, argv[0], nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    int status = -1;
    if (rc == 0) {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    }
    uNT_console_raw_enter();
    if (ctx) uNTTermIOResume(ctx);
    return status;
}

}  // namespace

int oscalls_load(const char*) {
    g.refuse_all = true;
    return kOscallsNotAvailable;
}

void oscalls_free() { g.refuse_all = false; }

int uDOLLAR_run_os_command(const char* command) {
    if (!command) return -1;
    if (g.refuse_all) return ERR_9873_OSCALLS_REFUSED;
    char sh[] = "/bin/sh";
    char c[] = "-c";
    char* argv[] = {sh, c, const_cast<char*>(command), nullptr};
    return run_child(argv, false);
}

int uDOLLAR_run_program(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) return -1;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return run_child(argv.data(), true);
}
