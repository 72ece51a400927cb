// Operating-system commands: starts /bin/sh -c with the command line, the
// terminal back in its normal mode and the read-ahead thread suspended while the
// child runs; owns the OSCALLS state (a failed load refuses every command).
// Offers udollar.h; calls the transport (suspend, terminal modes).
#include "udollar.h"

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

}  // namespace

int oscalls_load(const char*) {
    g.refuse_all = true;
    return kOscallsNotAvailable;
}

void oscalls_free() { g.refuse_all = false; }

int uDOLLAR_run_os_command(const char* command) {
    if (!command) return -1;
    if (g.refuse_all) return ERR_9873_OSCALLS_REFUSED;
    uNT_flush_terminal();
    TermIOContext* ctx = uNT_session_context();
    if (ctx) uNTTermIOSuspend(ctx);
    uNT_restore_terminal();
    char sh[] = "/bin/sh";
    char c[] = "-c";
    char* argv[] = {sh, c, const_cast<char*>(command), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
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
