// Set-up of the runtime process: "-port", the registry values PIAlgorithm and
// OSExclusion, the posixlayer configuration block, the KELMNT options, the
// transport, then the main routine inside posix_main; the start-up trace, the
// abort log, uNT_set_env and the end of the session; the multi-session and logon
// entries (untsession.h). Calls the settings store, the variable lookup, the transport, the
// input options, the engine's interrupt check and posixlayer.
#include "untsetup.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "engine_hooks.h"
#include "platfile.h"
#include "platreg.h"
#include "pxbase.h"
#include "pxfiles.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "untinput.h"
#include "untio.h"
#include "untpipe.h"
#include "untsession.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Morvath\\KELM\\2.0\\Settings";

struct SetupState {
    bool log_on = false;
    std::string log_path;
    std::string abort_path;
    px::PosixLayerConfig config{};
    NTSetupOptions options;
    bool os_exclusion = false;
    int start_count = 0;
    bool ending = false;
};
SetupState g;

void copy_field(char* dest, size_t size, const char* text) {
    std::snprintf(dest, size, "%s", text ? text : "");
}

}  // namespace

const NTSetupOptions& uNT_setup_options() { return g.options; }
const char* uNT_startup_log_path() { return g.log_on ? g.log_path.c_str() : ""; }
bool uNT_os_exclusion() { return g.os_exclusion; }
bool uNT_is_ending() { return g.ending; }

const char* uNT_abort_log_path() {
    if (g.abort_path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // In the directory every account shares: the account's uid in the name.
        g.abort_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/KELMNTabort." +
                       std::to_string(static_cast<unsigned long>(::geteuid())) + ".log";
    }
    return g.abort_path.c_str();
}

namespace {

// A log opened for appending, never through a link planted under its name nor
// waiting on a FIFO there; a log in a directory that all share (own_only) must
// also be the user's own.
FILE* open_log(const char* path, bool own_only) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (own_only && st.st_uid != ::geteuid()) ||
        ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "a");
    if (!f) ::close(fd);
    return f;
}

}  // namespace

void uNT_startup_log(const char* text) {
    if (!g.log_on) return;
    FILE* f = open_log(g.log_path.c_str(), false);
    if (!f) return;
    std::fprintf(f, "%s\r\n", text ? text : "");
    std::fclose(f);
}

void uNT_abort_log(const char* text) {
    std::time_t t = std::time(nullptr);
    struct tm tmv;
    ::localtime_r(&t, &tmv);
    // A name another account holds does not silence the report: it goes to a
    // file of its own, which the later reports use as well.
    std::string used;
    const int fd = plat::open_own_report_shared(uNT_abort_log_path(), used);
    FILE* f = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (!f && fd >= 0) ::close(fd);
    if (f) g.abort_path = used;
    if (f) {
        std::fprintf(f, "%02d/%02d/%02d %02d:%02d.%02d\nFATAL ERROR\n%s\n\n", tmv.tm_mday, tmv.tm_mon + 1,
                     tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, text ? text : "");
        std::fclose(f);
    }
    px::posix_log(text ? text : "");
}

void uNT_set_env(const char* name, const char* value) {
    if (!name || !*name) return;
    if (!value || !*value) ::unsetenv(name);
    else ::setenv(name, value, 1);
}

uint32_t uNT_registry_dword(const char* name, uint32_t dflt) {
    std::optional<uint32_t> v = plat::reg_read_dword(kSettingsKey, name);
    return v ? *v : dflt;
}

void uNT_set_priority() {
    const char* v = uGENV_ov_getenv("KELMNTPRIORITY");
    if (!v) return;
    int n = uCONFIG_atoi(v);
    // Windows thread priorities -2..2 as nice steps of the calling thread.
    int step = n == 1 ? -2 : n == 2 ? -1 : n == 4 ? 1 : n == 5 ? 2 : 0;
    int nice_value = -step * 5;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice_value) != 0)
    {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Could not set thread priority code %ld", static_cast<long>(errno));
        px::posix_log(msg);
    }
}

void uNT_read_options(bool full) {
    NTSetupOptions& o = g.options;
    o.priority = uCONFIG_number("KELMNTPRIORITY", 0);
    const char* fd = uGENV_ov_getenv("KELMNTFORCEDEBUG");
    o.forced_output = fd != nullptr;
    copy_field(o.forced_output_file, sizeof o.forced_output_file, fd);
    o.flush_prt = uGENV_ov_yes("KELMNTFLUSHPRT");
    if (!full) return;
    o.share_devs = uGENV_ov_yes("KELMNTSHAREDEVS");
    o.hex = uGENV_ov_yes("KELMNTHEX");
    uNT_read_input_settings();   // the input layer's start-up options
}

int uNT_sleep_callback() {
    // An interrupt routed to the program's ON IKEY line ends the sleep.
    uNT_scan_interrupt_keys();
    return engine_hooks().check_interrupt(0) == 1 ? 0 : 1;
}

void uNT_end_session() {
    g.ending = true;
    if (!uNT_session_lost()) uNT_close_transport();
}

int uNTSetup(int argc, char** argv, NTMainRoutine main_routine) {
    // 1. The start-up trace.
    g.log_on = false;
    if (const char* dir = std::getenv("KELMNTSTARTUPLOG")) {
        struct stat st;
        if (*dir && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir, W_OK) == 0) {
            char path[300];
            std::snprintf(path, sizeof path, "%s/KELMStartup_%d.log", dir, static_cast<int>(::getpid()));
            if (std::strlen(path) <= 259) {
                g.log_path = path;
                ::unlink(path);
                g.log_on = true;
            }
        }
    }
    uNT_startup_log("uNTSetup");
    uNT_cpu_times_start();

    // 2. "-port <name>".
    if (argc >= 3 && argv[1] && strcasecmp(argv[1], "-port") == 0) {
        g.options.serial_request = true;
        copy_field(g.options.port_name, sizeof g.options.port_name, argv[2]);
        argc -= 2;
        argv += 2;
    }

    // 3. Registry values.
    uint32_t algorithm = uNT_registry_dword("PIAlgorithm", 0);
    if (algorithm != 0) px::posix_set_pseudo_inode_algorithm(static_cast<int>(algorithm));
    // Exclusion by the operating system's share modes: Linux has none that
    // another process must respect, so exclusive opens would silently be
    // shared. The setting is refused; the file control table keeps them.
    g.os_exclusion = false;
    if (uNT_registry_dword("OSExclusion", 0) != 0)
        std::fputs("kelm: OSExclusion is not available on this system: exclusive opens are kept by the "
                   "file control table\n", stderr);

    // 4. The configuration block of posixlayer.
    g.config = px::PosixLayerConfig{};
    g.config.flags = px::PX_FLAG_SIGNAL_THREAD | px::PX_FLAG_USER_FROM_ENV;
    copy_field(g.config.user_name_variable, sizeof g.config.user_name_variable, "USERNAME");
    if (const char* log = uGENV_ov_getenv("KELMNTLOG")) {
        // A name longer than the field is not cut into another file's name: no log.
        if (std::strlen(log) < sizeof g.config.log_file) {
            copy_field(g.config.log_file, sizeof g.config.log_file, log);
            g.config.flags |= px::PX_FLAG_LOG;
            if (uGENV_ov_yes("KELMNTLOGSEM")) g.config.flags |= px::PX_FLAG_LOG_SEM;
            if (uGENV_ov_yes("KELMNTLOGSIGNAL")) g.config.flags |= px::PX_FLAG_LOG_SIGNAL;
            if (uGENV_ov_yes("KELMNTLOGFILE")) g.config.flags |= px::PX_FLAG_LOG_FILE;
            if (uGENV_ov_yes("KELMNTLOGMSG")) g.config.flags |= px::PX_FLAG_LOG_MSG;
            if (uGENV_ov_yes("KELMNTLOGPID")) g.config.flags |= px::PX_FLAG_LOG_PID;
        }
    }
    g.config.poll_interval = 3;
    if (const char* sc = uGENV_ov_getenv("KELMNTSIGNALCHECK")) {
        int n = uCONFIG_atoi(sc);
        if (n != 0) g.config.poll_interval = n;
    }
    g.options.signal_check = g.config.poll_interval;

    // 5. Options of this layer; 6. the multiple-session variables.
    uNT_read_options(true);
    uNT_set_priority();
    uNT_read_session_settings();

    // 7. Group names, sleep and alarm, the sleep callback.
    copy_field(g.config.group_name, sizeof g.config.group_name, "KELM_USERS");
    copy_field(g.config.group_name2, sizeof g.config.group_name2, "KELM_USERS");
    g.config.flags |= px::PX_FLAG_INTERRUPTIBLE_SLEEP | px::PX_FLAG_ALARM;
    g.config.sleep_callback = uNT_sleep_callback;

    // 8. The transport.
    uNT_startup_log("About to uNTInitializeIO");
    bool open = uNTInitializeIO(g.options.serial_request ? g.options.port_name : nullptr,
                                g.options.serial_request ? 1 : 0) != nullptr;
    uNT_startup_log("Done uNTInitializeIO");
    if (!open) return 0;

    // 9. Join the other sessions of the line; 10. their resume callback.
    uNT_startup_log("Creating multiple sessions");
    TermIOContext* ctx = uNT_session_context();
    if (!uNT_join_sessions(ctx)) uNT_startup_log("CreateMultipleSessions failed");
    if (ctx) uNT_set_suspend_callback(ctx, uNT_resume_callback);

    // 11. Let the read-ahead thread run, unless another session has the terminal.
    if (ctx && !uNT_is_inactive()) {
        uNT_startup_log("Resuming background thread");
        uNTTermIOResume(ctx);
    }

    // 12. No child inherits the hand-over socket.
    uNT_set_env("GUISOCKET", "");
    if (const char* gs = std::getenv("GUISOCKET"); gs && *gs) uNT_startup_log("GUISOCKET still defined!");

    // 13. The main routine.
    uNT_startup_log("Initialization started OK, about to QXNTmain");
    ++g.start_count;
    if (g.start_count == 1) {
        uNT_startup_log("Starting main program");
        if (main_routine) return px::posix_main(argc, argv, &g.config, main_routine);
        return 0;
    }
    return main_routine ? main_routine(argc, argv) : 0;
}

// Mapping network drives is not available: KELMNTNETMAP maps nothing.
void uNT_netmap() {}
