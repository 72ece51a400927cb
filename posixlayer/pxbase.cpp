// Owns posixlayer's process-local frame: the copy of the configuration block, the init
// count, the alarm, the log and the failure report, errno, the critical section and the
// small helpers. Calls plat for time, names and files, and the IPC and signal modules
// for what the last posix_term releases.
#include "pxbase.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platipc.h"
#include "platmisc.h"
#include "pxipc.h"
#include "pxsignal.h"

namespace px {

namespace {

constexpr const char kVersionText[] = "posixlayer.DLL v1.42 " __DATE__ " " __TIME__ " ";

struct BaseState {
    PosixLayerConfig own{};
    int init_count = 0;
    bool initialised = false;
    bool alarm_set = false;
    std::int64_t alarm_at = 0;  // monotonic seconds
    char user[256] = {};
    char path_buf[256] = {};
};

BaseState& state() {
    static BaseState s;
    return s;
}

thread_local int t_doserrno = 0;

std::string bounded(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

std::int64_t now_seconds() {
    return static_cast<std::int64_t>(plat::monotonic_ms() / 1000u);
}

std::string hex(unsigned long long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", v);
    return buf;
}

}  // namespace

// ---- errno ------------------------------------------------------------------------

void set_errno(int px_errno) {
    errno = px_errno;
}

void set_errno_native(int linux_errno) {
    t_doserrno = linux_errno;
    int e = linux_errno;
    if (e == EWOULDBLOCK) e = PX_EAGAIN;
    if (e == PX_ENOMSG) e = PX_EINVAL;  // Linux's 50 must not read as "no message"
    errno = e;
}

int posix_doserrno() {
    return t_doserrno;
}

// ---- start and end ----------------------------------------------------------------

std::recursive_mutex& posix_critical_section() {
    static std::recursive_mutex cs;
    return cs;
}

const PosixLayerConfig& posix_config() {
    return state().own;
}

std::uint32_t posix_flags() {
    return state().own.flags;
}

std::string posix_object_name(const std::string& name) {
    return name;
}

int posix_init(PosixLayerConfig* block) {
    BaseState& s = state();
    {
        std::lock_guard<std::recursive_mutex> lock(posix_critical_section());
        ++s.init_count;
        if (block != nullptr && block->flags == PX_FLAG_DO_NOTHING) return 0;
        if (s.initialised) {
            posix_log("POSIXLAYER already initialized");
            return 0;
        }
        s.initialised = true;
        if (block != nullptr) {
            s.own = *block;
            block->major_version = 1;
            block->minor_version = 42;
            block->version_text = kVersionText;
        } else {
            s.own = PosixLayerConfig{};
        }
        s.own.major_version = 1;
        s.own.minor_version = 42;
        s.own.version_text = kVersionText;
        s.own.log_file[sizeof s.own.log_file - 1] = '\0';
        s.own.group_name[sizeof s.own.group_name - 1] = '\0';
        s.own.group_name2[sizeof s.own.group_name2 - 1] = '\0';
        s.own.user_name_variable[sizeof s.own.user_name_variable - 1] = '\0';
    }
    posix_log(kVersionText);
    if (s.own.poll_interval == 0) s.own.poll_interval = 3;
    // Terminal Server naming does not exist on Linux: decoration stays off.
    if (s.own.flags & PX_FLAG_SIGNAL_THREAD) {
        // The signal thread and its mailbox.
        posix_signal_start();
    }
    return 0;
}

int posix_term() {
    BaseState& s = state();
    int before;
    {
        std::lock_guard<std::recursive_mutex> lock(posix_critical_section());
        before = s.init_count--;
        if (before > 1) {
            s.own.sleep_callback = nullptr;
        }
    }
    if (before > 1) {
        posix_log("POSIXLAYER initialized multiple times, not shutting down yet");
        return 0;
    }
    // Shared-memory attachments and semaphore sets of the process; message-queue
    // handles stay until the process ends.
    posix_release_ipc();
    if (s.own.flags & PX_FLAG_SIGNAL_THREAD) posix_signal_stop();
    posix_log("Terminating posixlayer.DLL");
    return 0;
}

int posix_main(int argc, char** argv, PosixLayerConfig* block, int (*main_fn)(int, char**)) {
    posix_init(block);
    int result = 0;
    try {
        result = main_fn(argc, argv);
    } catch (const char* text) {
        posix_logf("String Exception caught:%s", text != nullptr ? text : "");
        result = 0;
    } catch (...) {
        posix_log("Unknown exception caught");
        result = 0;
    }
    posix_term();
    return result;
}

// ---- log --------------------------------------------------------------------------

bool log_on(std::uint32_t category) {
    const PosixLayerConfig& c = state().own;
    if (!(c.flags & PX_FLAG_LOG) || c.log_file[0] == '\0') return false;
    return category == 0 || (c.flags & category) != 0;
}

void posix_log(const char* text) {
    if (!log_on(0)) return;
    const int saved = errno;
    const PosixLayerConfig& c = state().own;
    std::string line = plat::asctime_now();
    if (c.flags & PX_FLAG_LOG_TICKS) line += " : " + hex(plat::tick_ms());
    line += '\t';
    const bool pid = c.flags & PX_FLAG_LOG_PID;
    const bool tid = c.flags & PX_FLAG_LOG_TID;
    const auto p = static_cast<unsigned>(plat::process_id());
    const auto t = static_cast<unsigned>(plat::thread_id());
    if (pid && tid) line += "(" + hex(p) + "." + hex(t) + ")\t";
    else if (pid) line += hex(p) + "\t";
    else if (tid) line += "(." + hex(t) + ")\t";
    line += text != nullptr ? text : "";
    line += '\n';
    const std::string file = bounded(c.log_file, sizeof c.log_file);
    plat::append_line(file.c_str(), line.data(), line.size());  // a lost line is only lost
    errno = saved;
}

namespace {
void vlog(const char* format, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, ap);
    posix_log(buf);
}
}  // namespace

void posix_logf(const char* format, ...) {
    if (!log_on(0)) return;
    va_list ap;
    va_start(ap, format);
    vlog(format, ap);
    va_end(ap);
}

void logf(std::uint32_t category, const char* format, ...) {
    if (!log_on(category)) return;
    va_list ap;
    va_start(ap, format);
    vlog(format, ap);
    va_end(ap);
}

// ---- failure report ---------------------------------------------------------------

const char* posix_failure_text(int kind) {
    switch (kind) {
        case PX_FAIL_NONE: return "No error";
        case PX_FAIL_MEMORY: return "Memory allocation failure";
        case PX_FAIL_THREAD: return "Thread failure";
        case PX_FAIL_UNIMPLEMENTED: return "Unimplemented function";
        case PX_FAIL_DISK: return "Disk/Directory failure";
        case PX_FAIL_NETWORK: return "Network failure";
        case PX_FAIL_SHARED_MEMORY: return "Shared memory failure";
        case PX_FAIL_SEMAPHORE: return "Semaphore failure";
        default: return "Unknown error";
    }
}

void posix_log_error(int kind, const char* text) {
    char buf[300];
    if (text == nullptr) text = "";
    if (kind == PX_FAIL_NONE) std::snprintf(buf, sizeof buf, "%s", text);
    else std::snprintf(buf, sizeof buf, "%s%s", posix_failure_text(kind), text);
    posix_log(buf);
}

void posix_library_failure(int kind) {
    if (posix_flags() & PX_FLAG_FAILURE_BOX)
        plat::write_stderr_line(std::string("NT Library Failure: ") + posix_failure_text(kind));
    posix_log(posix_failure_text(kind));
}

void failure_report(int kind, const char* text) {
    const int saved = errno;
    if (text == nullptr) text = "";
    posix_log_error(kind, text);
    if (posix_flags() & PX_FLAG_FAILURE_BOX)
        plat::write_stderr_line(std::string("NT Library Failure: ") + posix_failure_text(kind) + ": " + text);
    errno = saved;
}

// ---- helpers ----------------------------------------------------------------------

int sleep(int seconds) {
    if (seconds <= 0) return 0;
    const PosixLayerConfig& c = state().own;
    if (!(c.flags & PX_FLAG_INTERRUPTIBLE_SLEEP)) {
        plat::sleep_ms(static_cast<std::int64_t>(seconds) * 1000);
        return 0;
    }
    BaseState& s = state();
    std::int64_t remaining = static_cast<std::int64_t>(seconds) * 10;  // tenths
    const std::int64_t poll = c.poll_interval > 0 ? c.poll_interval : 3;
    const bool alarm_pending = s.alarm_set && s.alarm_at > now_seconds();
    while (remaining > 0) {
        plat::sleep_ms(poll * 100);
        remaining -= poll;
        int (*callback)() = c.sleep_callback;
        if (callback != nullptr && callback() == 0) break;
        if (alarm_pending && now_seconds() >= s.alarm_at) break;
    }
    return remaining > 0 ? static_cast<int>(remaining / 10) : 0;
}

int alarm(int seconds) {
    if (!(posix_flags() & PX_FLAG_ALARM)) {
        failure_report(PX_FAIL_UNIMPLEMENTED, "Alarm not implemented");
        set_errno(PX_EINVAL);
        return -1;
    }
    BaseState& s = state();
    const std::int64_t now = now_seconds();
    const std::int64_t left = s.alarm_set ? s.alarm_at - now : 0;
    if (seconds != 0) {
        s.alarm_set = true;
        s.alarm_at = now + seconds;
    }
    return left > 0 ? static_cast<int>(left) : 0;
}

char* cuserid(char* buf) {
    std::lock_guard<std::recursive_mutex> lock(posix_critical_section());
    BaseState& s = state();
    std::string name;
    if (s.own.flags & PX_FLAG_USER_FROM_ENV) {
        const std::string var = bounded(s.own.user_name_variable, sizeof s.own.user_name_variable);
        const char* v = var.empty() ? nullptr : std::getenv(var.c_str());
        name = v != nullptr ? v : "UNKNOWN";
    } else {
        name = plat::user_name();
        if (name.empty()) {
            const char* v = std::getenv("USERNAME");
            name = v != nullptr ? v : "UNKNOWN";
        }
    }
    const std::size_t n = std::min(name.size(), sizeof s.user - 1);
    std::memcpy(s.user, name.data(), n);
    s.user[n] = '\0';
    if (buf != nullptr) std::memcpy(buf, s.user, n + 1);
    return s.user;
}

char* ttyname(int) {
    set_errno(PX_ENOTTY);
    return nullptr;
}

int posix_allow_all_access(std::int32_t handle) {
    if (plat::allow_all_access(handle) == 1) return 1;
    posix_logf("Security failure: %s", "SetFileSecurity");
    return 0;
}

int posix_allow_user_access(std::int32_t, const char* account) {
    if (account != nullptr && plat::account_exists(account)) return 1;
    posix_log("Invalid user / group name in AllowAccessTo");
    return 0;
}

int posix_is_win9x() { return 0; }
int posix_is_nt351_or_later() { return 1; }
int posix_is_nt4_or_later() { return 1; }
int posix_is_terminal_server() { return 0; }

void posix_slash_to_backslash(char* buf) {
    if (buf == nullptr) return;
    for (char* p = buf; *p != '\0'; ++p)
        if (*p == '/') *p = '\\';
}

char* posix_path_name(const char* path) {
    std::lock_guard<std::recursive_mutex> lock(posix_critical_section());
    char* out = state().path_buf;
    const std::size_t n = path != nullptr ? strnlen(path, 255) : 0;
    if (n > 0) std::memcpy(out, path, n);
    out[n] = '\0';
    posix_slash_to_backslash(out);
    return out;
}

}  // namespace px
