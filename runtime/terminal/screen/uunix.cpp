// The Unix-style runtime services of uunix.h. Owns the temporary-name counter;
// calls the screen manager, the output sink (which the terminal's writer
// serves), the session's program name and the engine's line register for the
// error report, and plat's spawn for the report's alert command.
#include "uunix.h"

#include <fcntl.h>
#include <unistd.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine.h"
#include "output_sink.h"
#include "platfile.h"
#include "platproc.h"
#include "session_services.h"
#include "basic_errors.h"
#include "kelm_control.h"
#include "sm.h"
#include "uconfig.h"
#include "udollar.h"
#include "ugenv_ov.h"
#include "procstate.h"
#include "service_hooks.h"

namespace {

struct UnixState {
    unsigned counter = 0;
    long long alert_time = 0;      // seconds of the last alert
    std::string alert_text;        // and its text
    std::string cwd;               // the directory record ("" until first asked)
};
UnixState g;

constexpr long long kAlertRepeatSeconds = 4;

// The alert command of BBERRLOGCMD with the report's text as its last
// argument. The text is handed over as an argument of its own, never read by
// the command interpreter as part of the command; the command itself is
// checked against the OSCALLS rules like any other.
void run_alert(const char* text) {
    const char* command = uGENV_ov_getenv("BBERRLOGCMD");
    if (!command || !*command) return;
    const long long now = static_cast<long long>(std::time(nullptr));
    if (g.alert_text == text && now - g.alert_time < kAlertRepeatSeconds) return;
    g.alert_time = now;
    g.alert_text = text;
    if (oscalls_check_line(command) != OSCALLS_ALLOWED) return;
    plat::ChildSetup setup;
    setup.fds = {{-1, 0}, {1, 1}, {2, 2}};
    setup.close_others = true;
    setup.unblock_signals = true;
    setup.default_signals = {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD};
    const int pid = plat::spawn_child({"/bin/sh", "-c", std::string(command) + " \"$1\"", "sh", text}, setup);
    if (pid > 0) plat::wait_child(pid);
}

}  // namespace

void uUNIX_drop_output() { sm_drop_pending(); }

std::string uUNIX_temp_name(const char* directory, const char* extension) {
    for (;;) {
        const unsigned n = g.counter++;
        char base[64];
        std::snprintf(base, sizeof base, "%c%c%ca%u", 'A' + static_cast<int>(n % 26),
                      'A' + static_cast<int>(n / 26 % 26), 'A' + static_cast<int>(n / 676 % 26),
                      static_cast<unsigned>(::getpid()));
        base[8] = '\0';
        std::string name = directory && *directory ? std::string(directory) + "/" + base : std::string(base);
        if (extension && *extension) name += std::string(".") + extension;
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
        if (g.counter % (26 * 26 * 26) == 0) return name;   // every name taken: the exclusive create decides
    }
}

void uUNIX_log_error(const char* text, long value1, long value2) {
    const int err = errno;
    if (!text) text = "Write failed";
    char path[64];
    std::snprintf(path, sizeof path, "KELMERROR.%d", static_cast<int>(::getpid()));
    // A name of the current directory that others can foresee: never through a
    // link, nor into (or emptying) a file of another account put there.
    const int fd = plat::open_own_rewrite(path);
    if (fd < 0) {
        const char* tty = std::getenv("TTY");
        std::fprintf(stderr, "\n\rKelm Warning : From UNIX Pid %d Device %s\n\r\n\r %s\n\r\n\r",
                     static_cast<int>(::getpid()), tty && *tty ? tty : "Unknown", text);
        run_alert(text);
        errno = err;
        return;
    }
    char report[1200];
    const char* message = std::strerror(err);
    const int n = std::snprintf(report, sizeof report,
                                "\n\rKelm Error : From Pid %d - %s errno=%d (v1=%ld v2=%ld)\n\r"
                                "\n\r DG Error message is %s"
                                "\n\rProgram: %s\n\rLineNo: %d\n\rPhysicalLineNo: %d\n\r",
                                static_cast<int>(::getpid()), text, err, value1, value2,
                                message ? message : "null message", session_services().shown_name().c_str(),
                                static_cast<int>(uENGINE_regs.line_number), 0);
    if (n > 0) {
        const ssize_t w = ::write(fd, report, static_cast<size_t>(n < static_cast<int>(sizeof report) ? n : sizeof report - 1));
        (void)w;
    }
    ::close(fd);
    run_alert(text);
    errno = err;
}

namespace {

std::string system_cwd() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Whether dir is the root or lies below it (whole components, case kept: Linux
// names differ by case).
bool inside_root(const std::string& dir, const std::string& root) {
    if (root.empty()) return true;
    std::string r = root;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    if (dir.compare(0, r.size(), r) != 0) return false;
    return dir.size() == r.size() || r == "/" || dir[r.size()] == '/';
}

void record(std::string dir) {
    if (dir.size() > 299) dir.resize(299);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    g.cwd = dir;
}

}  // namespace

int uUNIX_chdir(const char* path, bool validate) {
    if (!path) return EINVAL;
    if (g.cwd.empty()) record(system_cwd());
    if (::chdir(path) != 0) return errno;
    const std::string now = system_cwd();
    const std::string& root = uCONFIG_settings().root;
    if (validate && !inside_root(now, root)) {
        if (!g.cwd.empty() && ::chdir(g.cwd.c_str()) == 0) return -1;
        sink_printf("%s", "Problem with DIR command\n\r");
        sink_printf("%s", "Returning to root directory\n\r");
        if (root.empty() || ::chdir(root.c_str()) != 0) uEXCEP_fatal(ERR_9172_ROOT_UNREACHABLE);
        sink_printf("%s", "Current directory now ':'\n\r");
        record(root);
        UNITRAN_resume_execution(RESUME_COMMAND_MODE);
    }
    record(now);
    return 0;
}

void uUNIX_getcwd(char* destination, size_t length) {
    if (!destination || length == 0) return;
    if (g.cwd.empty()) record(system_cwd());
    const size_t n = std::min(length - 1, g.cwd.size());
    std::memcpy(destination, g.cwd.data(), n);
    destination[n] = '\0';
}

int uUNIX_mkdir(const char* path) {
    if (!path) return EINVAL;
    return ::mkdir(path, 0777) == 0 ? 0 : errno;
}

void uUNIX_set_cwd_record(const char* path) { record(path ? path : ""); }

void uUNIX_clear_cwd_record() { g.cwd.clear(); }
