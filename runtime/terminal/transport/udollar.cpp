// Operating-system commands: runs the command line through the command
// interpreter, or a program with an argument vector, the terminal back in its
// normal mode and the read-ahead thread suspended while the child runs; owns the
// OSCALLS state (a failed load refuses every command). Offers udollar.h; calls
// the transport (suspend, terminal modes, the screen put aside) and plat's spawn.
#include "udollar.h"

#include <signal.h>

#include "basic_errors.h"
#include "platproc.h"
#include "untinput.h"
#include "untio.h"

namespace {

constexpr int kOscallsNotAvailable = -1;

struct DollarState {
    bool refuse_all = false;   // a load of the rules failed
};
DollarState g;

// Runs argv[0] (found along PATH when it holds no "/") with the terminal handed
// over; the child starts with the default handling of SIGINT and SIGTERM even
// while this process ignores them. Its exit status, 128 + signal, or -1 when it
// could not be started.
int run_child(const std::vector<std::string>& argv) {
    uNT_screen_hooks().command_begin();
    uNT_flush_terminal();
    TermIOContext* ctx = uNT_session_context();
    if (ctx) uNTTermIOSuspend(ctx);
    uNT_restore_terminal();
    plat::ChildSetup setup;
    setup.default_signals = {SIGINT, SIGTERM};
    const int pid = plat::spawn_child(argv, setup);
    const int status = pid < 0 ? -1 : plat::wait_child(pid);
    uNT_console_raw_enter();
    if (ctx) uNTTermIOResume(ctx);
    uNT_screen_hooks().command_end();
    uNT_flush_terminal();
    return status;
}

}  // namespace

int uDOLLAR_function_key(int, int) { return 0; }

int oscalls_load(const char*) {
    g.refuse_all = true;
    return kOscallsNotAvailable;
}

void oscalls_free() { g.refuse_all = false; }

int uDOLLAR_run_os_command(const char* command) {
    if (!command) return -1;
    if (g.refuse_all) return ERR_9873_OSCALLS_REFUSED;
    return run_child({"/bin/sh", "-c", command});
}

int uDOLLAR_run_program(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) return -1;
    if (g.refuse_all) return ERR_9873_OSCALLS_REFUSED;
    return run_child(args);
}
