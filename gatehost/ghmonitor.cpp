// The reply ring and the output functions of the monitor interface (see
// ghmonitor.h), and its five exports. A full ring drops the oldest line.
#include "ghmonitor.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <thread>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ghenv.h"
#include "ghjobs.h"
#include "ghobit.h"
#include "ghreports.h"
#include "ghstrings.h"
#include "pxbase.h"
#include "rttables.h"

namespace gh {

namespace {

constexpr int kSlots = 32;
constexpr size_t kSlotSize = 256;

struct ReplyRing {
    std::mutex lock;
    char slots[kSlots][kSlotSize] = {};
    int write = 0, read = 0, count = 0;
};
ReplyRing ring;

void monitor_log_output(const char* text, int32_t, int32_t) { MonitorLogLine(text); }

std::atomic<HostOutputFunction> monitor_output{monitor_log_output};
std::atomic<ObituaryOutputFunction> obituary_output{MonitorLogPrintf};
std::atomic<int> remote_sessions{0};

// The reply lock: an owner thread and a depth, so that the owner may send again.
constexpr int kImplicitHoldMs = 10000;

struct ReplyLockState {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id owner;
    int depth = 0;
    bool implicit = false;   // taken by gatehostSendLine itself
};
ReplyLockState rl;

bool owns_replies() {
    std::lock_guard<std::mutex> g(rl.m);
    return rl.depth > 0 && rl.owner == std::this_thread::get_id();
}

// A number of an argument: decimal, a missing or malformed one counts as 0.
int number_of(const std::string& arg) { return std::atoi(arg.c_str()); }

void list_reply(bool (*line_of)(int, std::string*, int*), const std::string& arg) {
    std::string line;
    int next = 0;
    const bool found = line_of(number_of(arg), &line, &next);
    QueueReplyNumber(next);
    QueueReplyNumber(found ? 1 : 0);
    if (found) QueueReplyLine(line);
}

void runtime_command(int (*op)(char*)) {
    char message[kTableMessageSize] = {};
    const int r = op(message);
    QueueReplyNumber(r);
    QueueReplyLine(message);
    if (!r) MonitorMessage("%s", message);
}

struct Command {
    const char* name;
    std::function<int(const std::string&)> run;
    bool local_only;
};

// The 31 commands in search order.
const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"NTINIT", [](const std::string&) { return 1; }, false},
        {"START_RUNTIME", [](const std::string&) { runtime_command(StartRuntimeTables); return 1; }, false},
        {"STOP_RUNTIME", [](const std::string&) {
             StopObituary();
             runtime_command(RemoveRuntimeTables);
             return 1; }, false},
        {"QUERY_RUNTIME", [](const std::string&) { QueueReplyNumber(RuntimeStatus()); return 1; }, false},
        {"DELETE_JOB", [](const std::string& a) { DeleteJob(number_of(a)); return 1; }, false},
        {"INTR_JOB", [](const std::string& a) { InterruptJob(number_of(a)); return 1; }, false},
        {"TERM_JOB", [](const std::string& a) { TerminateJob(number_of(a)); return 1; }, false},
        {"DELETE_LOCK", [](const std::string& a) { DeleteLock(number_of(a)); return 1; }, false},
        {"MAXIMUM_JOBS", [](const std::string&) { QueueReplyNumber(static_cast<int>(RuntimeJobs())); return 1; }, false},
        {"MAXIMUM_LOCKS", [](const std::string&) { QueueReplyNumber(static_cast<int>(RuntimeLocks())); return 1; }, false},
        {"MAXIMUM_FILES", [](const std::string&) { QueueReplyNumber(static_cast<int>(RuntimeFiles())); return 1; }, false},
        {"GET_LOG_FILENAME", [](const std::string&) { return 1; }, false},
        {"GET_CURRENT_USERS", [](const std::string&) { QueueReplyLine(UsageLine()); return 1; }, false},
        {"START_OBIT", [](const std::string&) { QueueReplyNumber(static_cast<int>(ReadSettingDword("ObitPeriod", 5000))); return 1; }, false},
        {"STOP_OBIT", [](const std::string&) { QueueReplyNumber(StopObituary() ? 1 : 0); return 1; }, false},
        {"QUERY_OBIT", [](const std::string&) { QueueReplyNumber(ObituaryStarted()); return 1; }, false},
        {"GET_FCTL_STRING", [](const std::string& a) { list_reply(FileControlLine, a); return 1; }, false},
        {"GET_JOBS_STRING", [](const std::string& a) { list_reply(JobLine, a); return 1; }, false},
        {"GET_LOCK_STRING", [](const std::string& a) { list_reply(LockLine, a); return 1; }, false},
        {"GET_SEMAPHORE_STRING", [](const std::string& a) { list_reply(SemaphoreLine, a); return 1; }, false},
        {"GET_POSIXLAYER_STRING", [](const std::string&) {
             const char* v = px::posix_config().version_text;
             QueueReplyLine(v ? v : "");
             return 1; }, false},
        {"GET_NTGUARD_STRING", [](const std::string&) { QueueReplyLine("ntguard is not used"); return 1; }, false},
        {"INIT_SERVER", [](const std::string&) {
             ClearMonitorLogMessage();
             QueueReplyNumber(InitializeServer(MonitorOutput()) & 0xff);
             QueueReplyLine(MonitorLogMessage());
             return 1; }, true},
        {"DEINIT_SERVER", [](const std::string&) { QueueReplyNumber(DeinitializeServer(MonitorOutput()) & 0xff); return 1; }, true},
        {"GET_BBENV_STRING", [](const std::string&) {
             const char* v = uGENV_ov_getenv("BBENV");
             QueueReplyLine(v ? v : "");
             return 1; }, false},
        {"ANY_ACTIVE_JOBS", [](const std::string&) { QueueReplyNumber(AnyActiveJobs()); return 1; }, false},
        {"IS_ADMINISTRATOR", [](const std::string& a) {
             std::string user = a;
             while (!user.empty() && (user.back() == '\n' || user.back() == '\r')) user.pop_back();
             QueueReplyNumber(IsAdministrator(user));
             return 1; }, false},
        {"GET_SHARED_LIBRARY_STRING", [](const std::string& a) {
             std::string line;
             int next = 0;
             SharedLibraryLine(number_of(a), &line, &next);
             QueueReplyNumber(next);
             QueueReplyNumber(1);
             QueueReplyLine(line);
             return 1; }, false},
        {"GET_CURRENT_SHARED_LIBRARY_USAGE", [](const std::string&) { QueueReplyNumber(SharedLibraryUsage()); return 1; }, false},
        {"GET_SHM_FLAGS", [](const std::string&) { QueueReplyNumber(static_cast<int>(RuntimeOptions())); return 1; }, false},
        {"GET_SWAP_STACK", [](const std::string& a) {
             int job = 0, level = 0;
             QueueReplyLine(std::sscanf(a.c_str(), "%d %d", &job, &level) == 2 ? SwapStackEntry(job, level) : "");
             return 1; }, false},
    };
    return table;
}

}  // namespace

void LockReplies() {
    std::unique_lock<std::mutex> g(rl.m);
    const auto me = std::this_thread::get_id();
    if (rl.depth > 0 && rl.owner == me) {
        ++rl.depth;
        return;
    }
    // A caller that took the lock implicitly and never looked at the ring again
    // loses it after a while: its unfetched lines go.
    if (!rl.cv.wait_for(g, std::chrono::milliseconds(kImplicitHoldMs), [&] { return rl.depth == 0; })) {
        rl.cv.wait(g, [&] { return rl.depth == 0 || rl.implicit; });
        if (rl.depth > 0) {
            std::lock_guard<std::mutex> r(ring.lock);
            ring.count = 0;
            ring.read = ring.write;
        }
    }
    rl.owner = me;
    rl.depth = 1;
    rl.implicit = false;
}

void UnlockReplies() {
    std::lock_guard<std::mutex> g(rl.m);
    if (rl.depth == 0 || rl.owner != std::this_thread::get_id()) return;
    if (--rl.depth == 0) rl.cv.notify_all();
}

void release_implicit() {
    std::lock_guard<std::mutex> g(rl.m);
    if (rl.depth > 0 && rl.implicit && rl.owner == std::this_thread::get_id()) {
        rl.depth = 0;
        rl.implicit = false;
        rl.cv.notify_all();
    }
}

int RemoteMonitorSessions() { return remote_sessions.load(); }
void CountRemoteMonitorSession(int delta) { remote_sessions += delta; }

char DispatchCommand(const char* line, bool remote) {
    try {
        if (!line) return 0;
        const std::string text = line;
        for (const Command& c : commands()) {
            const size_t n = std::strlen(c.name);
            if (text.compare(0, n, c.name) != 0) continue;
            if (remote && c.local_only) return 0;
            const std::string arg = text.size() > n + 1 ? text.substr(n + 1) : "";
            return static_cast<char>(c.run(arg));
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

void QueueReplyLine(const std::string& text) {
    std::string line = text.substr(0, kSlotSize - 2);
    if (text.find('\n') == std::string::npos) line += "\n";
    else if (line.size() < text.size()) line.back() = '\n';   // a cut line still ends its line
    std::lock_guard<std::mutex> g(ring.lock);
    if (ring.count == kSlots) {
        ring.read = (ring.read + 1) % kSlots;
        --ring.count;
    }
    std::snprintf(ring.slots[ring.write], kSlotSize, "%s", line.c_str());
    ring.write = (ring.write + 1) % kSlots;
    ++ring.count;
}

void QueueReplyNumber(int n) { QueueReplyLine(std::to_string(n) + "\n"); }

void MonitorMessage(const char* format, ...) {
    char buf[520];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    const size_t n = std::strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') buf[n - 1] = 0;
    MonitorOutput()(buf, 4, 0);
}

HostOutputFunction MonitorOutput() { return monitor_output.load(); }

}  // namespace gh

extern "C" {

__attribute__((visibility("default"))) void SetMonitorOutputFunction(HostOutputFunction out) {
    gh::monitor_output = out ? out : gh::monitor_log_output;
}

__attribute__((visibility("default"))) void SetObituaryOutputFunction(ObituaryOutputFunction out) {
    gh::obituary_output = out ? out : gh::MonitorLogPrintf;
}

__attribute__((visibility("default"))) char gatehostSendLine(const char* line) {
    try {
        // A caller that does not hold the reply lock gets it for this command:
        // it is given back when the command's lines have been fetched.
        bool took = false;
        if (!gh::owns_replies()) {
            gh::LockReplies();
            std::lock_guard<std::mutex> g(gh::rl.m);
            gh::rl.implicit = true;
            took = true;
        } else {
            // The owner sends again: lines it left unfetched are dropped.
            std::lock_guard<std::mutex> g(gh::ring.lock);
            gh::ring.count = 0;
            gh::ring.read = gh::ring.write;
        }
        const char r = gh::DispatchCommand(line, false);
        if (took && gatehostCountLines() == 0) gh::UnlockReplies();
        return r;
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) char gatehostGetLine(char* buffer, uint32_t length) {
    try {
        if (!buffer || length == 0) return 0;
        bool empty = false;
        {
            std::lock_guard<std::mutex> g(gh::ring.lock);
            if (gh::ring.count == 0) {
                buffer[0] = 0;
                empty = true;
            } else {
                char* slot = gh::ring.slots[gh::ring.read];
                std::snprintf(buffer, length, "%s", slot);
                std::memset(slot, 0, gh::kSlotSize);
                gh::ring.read = (gh::ring.read + 1) % gh::kSlots;
                --gh::ring.count;
            }
        }
        // Asked on an empty ring by the caller that holds gatehostSendLine's own
        // lock: it has all its lines, the next caller may send.
        if (empty) gh::release_implicit();
        return buffer[0];
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) int gatehostCountLines() {
    int n;
    {
        std::lock_guard<std::mutex> g(gh::ring.lock);
        n = gh::ring.count;
    }
    if (n == 0) gh::release_implicit();   // the caller has seen the end of its lines
    return n;
}

}  // extern "C"
