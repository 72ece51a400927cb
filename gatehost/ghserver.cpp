// The session server's start and stop (see gatehost.h, ghserver.h): settings,
// the global environment, the Unix-call layer, validation, the start-up script,
// the TCP listeners and the runtime tables, in the order the start takes them.
// The process environment is changed only while no thread of the server runs.
// A failed start stops whatever it had started, so that no listener serves
// logins without tables.
#include "ghserver.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "ghjobs.h"
#include "ghlisten.h"
#include "ghobit.h"
#include "ghserial.h"
#include "ghmonitor.h"
#include "ghvalidate.h"
#include "platipc.h"
#include "platmisc.h"
#include "platproc.h"
#include "platreg.h"
#include "pxbase.h"
#include "rttables.h"

namespace gh {

namespace {

struct ServerState {
    std::atomic<HostOutputFunction> out{nullptr};
    std::atomic<bool> paused{false};
    std::atomic<bool> running{false};
    std::atomic<bool> threads_started{false};   // the process environment is fixed from now on
    std::atomic<int> login_trace{0};
    std::mutex env_lock;
    StringList global_env;
    px::PosixLayerConfig config{};
    std::mutex start_lock;   // the exports that start and stop
};
ServerState& st() {
    static ServerState s;
    return s;
}

int trace_level_of(const StringList& env) {
    const std::optional<std::string> v = env.Get("KELMNTLOGINDEBUG", '=');
    return v ? std::atoi(v->c_str()) : 0;
}

// An "... OK" message: only at a trace level above 1.
void ok_message(const char* text) {
    if (st().login_trace.load() > 1) HostMessage(4, "%s", text);
}

// Sets a variable in globalEnvironment and, while no thread runs, in the process.
void set_variable(const std::string& name, const std::string& value) {
    {
        std::lock_guard<std::mutex> g(st().env_lock);
        st().global_env.Set(name + "=" + value, '=');
    }
    if (!st().threads_started.load()) ::setenv(name.c_str(), value.c_str(), 1);
}

// Settings of the store that another account controls are reported as warnings.
void store_refusal(const std::string& text) { HostMessage(2, "%s", text.c_str()); }

int LoadGlobalEnvironment() {
    std::lock_guard<std::mutex> g(st().env_lock);
    const int r = st().global_env.LoadEnvironment(kEnvironmentKey);
    if (!st().threads_started.load()) {
        for (const auto& [name, value] : plat::reg_values(kEnvironmentKey))
            if (value.type == plat::RegType::sz) ::setenv(name.c_str(), value.text.c_str(), 1);
    }
    return r;
}

bool CheckInstalled() { return plat::reg_key_exists(kKelmKey); }

int InitializeLogin() {
    if (!CheckInstalled()) {
        HostMessage(1, "KELM has not been correctly installed");
        return 0;
    }
    LoadGlobalEnvironment();
    return 1;
}

// The thread level 1 to 5 as a nice value (lowest to highest priority); the
// process's high class as the level above normal.
void SetServerThreadPriority(int level) {
    static const int nice_of[] = {0, 10, 5, 0, -5, -10};
    const int nice = level >= 1 && level <= 5 ? nice_of[level] : 0;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(plat::thread_id()), nice);
}

void apply_priority(const StringList& env) {
    const std::optional<std::string> v = env.Get("KELMNTSERVERPRIORITY", '=');
    if (!v) return;
    int level = 0, klass = 0;
    const int n = std::sscanf(v->c_str(), "%d,%d", &level, &klass);
    if (n < 1) level = 5;
    if (n == 2 && klass == 1 && level < 4) level = 4;
    SetServerThreadPriority(level);
}

// Runs the start-up script through the command interpreter with the global
// environment, standard handles on /dev/null; waits when asked. The pid or -1.
int StartDetachedCommand(const std::string& command, bool wait) {
    std::vector<std::string> env;
    {
        std::lock_guard<std::mutex> g(st().env_lock);
        env = st().global_env.Sorted();
    }
    plat::ChildSetup setup;
    setup.fds = {{-1, 0}, {-1, 1}, {-1, 2}};
    setup.close_others = true;
    setup.new_session = true;
    setup.unblock_signals = true;
    setup.default_signals = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2};
    setup.environment = &env;
    const int pid = plat::spawn_shell_child(command, setup);
    if (pid < 0) return -1;
    if (wait) {
        plat::wait_child(pid);
    } else {
        // Reaped when it ends, by its own pid only.
        st().threads_started = true;
        plat::reap_in_background(pid);
    }
    return pid;
}

// Stops what a start had started.
void undo_start() {
    StopServerThreads(st().out.load());
    px::posix_term();
}

bool initialize(HostOutputFunction out) {
    ServerState& s = st();
    if (s.running.load()) return true;   // a second start changes nothing
    // 1.
    s.out = out;
    SetMonitorOutputFunction(out);
    SetObituaryOutputFunction(ObitLogPrintf);
    plat::reg_require_trusted(true, store_refusal);
    if (ReadSettingDword("MonLog", 0) != 0) SetOperationLogWriter(WriteOperationLog);
    // 2.
    const uint32_t port = ReadSettingDword("TCPPort", 23);
    const uint32_t port2 = ReadSettingDword("TCPPort2", 0);
    std::memset(&s.config, 0, sizeof s.config);
    // 3.
    LoadGlobalEnvironment();
    StringList env = GlobalEnvironmentCopy();
    s.login_trace = trace_level_of(env);
    if (const std::optional<std::string> v = env.Get("KELMNTVALIDATEMONITOR", '=');
        v && !v->empty() && (v->front() == 'N' || v->front() == 'n'))
        HostMessage(2, "KELMNTVALIDATEMONITOR is set: monitor sessions from this machine are not validated");
    // 4.
    apply_priority(env);
    // 5.
    if (ReadSettingDword("MonLog", 0) != 0) {
        if (std::optional<std::string> file = ReadSettingString("MonLogFile", 257)) {
            std::snprintf(s.config.log_file, sizeof s.config.log_file, "%s", file->c_str());
            SetMonitorLog(*file);
            if (ReadSettingYesNo("LogSystemCalls", 0)) s.config.flags = 19;
            set_variable("KELMNTMONLOG", *file);
        }
    }
    if (ReadSettingDword("KelmLog", 0) != 0 && ReadSettingYesNo("LogSystemCalls", 0)) {
        if (std::optional<std::string> file = ReadSettingString("KelmLogFile", 256)) set_variable("KELMNTLOG", *file);
    }
    std::snprintf(s.config.group_name, sizeof s.config.group_name, "KELM_USERS");
    std::snprintf(s.config.group_name2, sizeof s.config.group_name2, "KELM_USERS");
    if (std::optional<std::string> file = ReadSettingString("EnvFile", 256)) set_variable("BBENV", *file);
    // 6.
    if (!InitializeLogin()) {
        HostMessage(1, "Failed to initialize login structures");
        return false;
    }
    // 7.
    ok_message("Login initialized OK");
    InitializeValidate(s.login_trace.load());
    // 8.
    if (px::posix_init(&s.config) != 0) {
        HostMessage(1, "POSIXLAYER failed to start");
        return false;
    }
    ok_message("POSIXLAYER initialized OK");
    // 9. The server process is not opened to other accounts.
    // 10.
    ProbeRuntimeTables();
    ok_message("NTInitStuff OK");
    // 11.
    if (std::optional<std::string> script = ReadSettingString("Script", 256); script && !script->empty()) {
        if (StartDetachedCommand(*script, ReadSettingYesNo("WaitForScript", 0) != 0) < 0)
            HostMessage(2, "Error running script %s - code %d", script->c_str(), errno == ENOENT ? 2 : errno);
        if (const uint32_t pause = ReadSettingDword("WaitAfterScript", 0)) plat::sleep_ms(int64_t{pause} * 1000);
    }
    // 12.
    std::vector<int> serial_ports;
    if (ReadSettingYesNo("AllowSerial", 0) && !ListSerialPorts(&serial_ports)) serial_ports.clear();
    if (!SizeListenerTable((port2 ? 2 : 1) + static_cast<int>(serial_ports.size()))) {
        HostMessage(1, "Could not allocate memory");
        px::posix_term();
        return false;
    }
    // 13. From here threads run: the process environment stays as it is.
    s.threads_started = true;
    bool failed = false;
    for (int p : serial_ports) {
        uint32_t error = 0;
        if (!StartSerialPort(p, &error, out)) {
            HostMessage(1, "Could not create listening thread on COM%-d - Code %ld", p, static_cast<long>(error));
            failed = true;
            break;
        }
    }
    // 14.
    std::string message;
    if (!failed) {
        if (!StartTcpListener(static_cast<int>(port), message, false, out)) {
            HostMessage(1, "%s", message.c_str());
            failed = true;
        } else {
            ok_message("TCP/IP Server initialized OK");
        }
    }
    if (!failed && port2) {
        message.clear();
        if (!StartTcpListener(static_cast<int>(port2), message, true, out)) {
            HostMessage(1, "%s", message.c_str());
            failed = true;
        } else {
            ok_message("TCP/IP Server 2 initialized OK");
        }
    }
    // 15.
    if (failed) {
        undo_start();
        return false;
    }
    // 16.
    s.paused = false;
    char table_message[kTableMessageSize] = {};
    if (!StartRuntimeTables(table_message)) {
        HostMessage(1, "%s", table_message);
        undo_start();
        return false;
    }
    ok_message("Runtime initialized OK");
    // 17.
    if (ReadSettingYesNo("ObitAutoStart", 0) && !StartObituary()) {
        HostMessage(1, "Obituary failed to start");
        RemoveRuntimeTables(table_message);
        undo_start();
        return false;
    }
    // 18.
    s.running = true;
    return true;
}

}  // namespace

void HostMessage(int severity, const char* format, ...) {
    HostOutputFunction out = st().out.load();
    if (!out) return;
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    out(buf, severity, 0);
}

HostOutputFunction HostOutput() { return st().out.load(); }
bool IsServerPaused() { return st().paused.load(); }

StringList GlobalEnvironmentCopy() {
    std::lock_guard<std::mutex> g(st().env_lock);
    return StringList(st().global_env);
}

int LoginTraceLevel() { return st().login_trace.load(); }
void SetLoginTraceLevel(int level) { st().login_trace = level; }

}  // namespace gh

#define GH_EXPORT __attribute__((visibility("default")))

extern "C" {

GH_EXPORT uint8_t InitializeServer(HostOutputFunction out) {
    try {
        std::lock_guard<std::mutex> g(gh::st().start_lock);
        return gh::initialize(out) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

GH_EXPORT uint8_t DeinitializeServer(HostOutputFunction out) {
    try {
        std::lock_guard<std::mutex> g(gh::st().start_lock);
        gh::ServerState& s = gh::st();
        char message[gh::kTableMessageSize] = {};
        gh::StopObituary();
        if (!gh::RemoveRuntimeTables(message)) {
            if (out) out(message, 1, 0);
            return 0;
        }
        gh::StopServerThreads(out);
        if (s.running.exchange(false)) px::posix_term();
        return 1;
    } catch (...) {
        return 0;
    }
}

GH_EXPORT uint8_t PauseServer(HostOutputFunction out) {
    try {
        if (!gh::st().paused.exchange(true)) {
            if (out) out("PauseServer: Server Paused OK", 4, 0);
        } else if (out) {
            out("PauseServer: Server was already Paused", 2, 0);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

GH_EXPORT uint8_t ResumeServer(HostOutputFunction out) {
    try {
        if (gh::st().paused.exchange(false)) {
            if (out) out("ResumeServer: Server Resumed OK", 4, 0);
        } else if (out) {
            out("ResumeServer: Server was not Paused", 2, 0);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

GH_EXPORT uint8_t StartRuntime() {
    try {
        std::lock_guard<std::mutex> g(gh::st().start_lock);
        if (gh::RuntimeRunning()) return 1;
        gh::ProbeRuntimeTables();
        char message[gh::kTableMessageSize] = {};
        if (!gh::StartRuntimeTables(message)) return 0;
        if (gh::ReadSettingYesNo("ObitAutoStart", 0) && !gh::StartObituary()) {
            gh::RemoveRuntimeTables(message);
            return 0;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

GH_EXPORT uint8_t StopRuntime() {
    try {
        std::lock_guard<std::mutex> g(gh::st().start_lock);
        char message[gh::kTableMessageSize] = {};
        gh::StopObituary();
        return gh::RemoveRuntimeTables(message) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

GH_EXPORT uint8_t OKToQuit() {
    try {
        return gh::AnyActiveJobs() || gh::RemoteMonitorSessions() > 0 ? 0 : 1;
    } catch (...) {
        return 0;
    }
}

GH_EXPORT uint8_t GlobalEnvironmentChanged() {
    try {
        return gh::LoadGlobalEnvironment() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
