// kelmtables: the administrator's command over the session server's table code.
// "start" creates the runtime tables of the installation (the environment and its
// BBENV file, KELMIPCDIR naming the namespace), "list" shows them, "stop" removes
// them unless a job still lives. Shared-memory tables live as long as a process
// holds them, so "start" leaves a small holder process behind ("hold"), which
// "stop" ends through the named event KELM_RUNTIME. Calls the table code
// (rttables), posixlayer and plat.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "ghenv.h"
#include "platipc.h"
#include "platmisc.h"
#include "platproc.h"
#include "pxbase.h"
#include "rttables.h"

namespace {

constexpr const char* kRuntimeEvent = "KELM_RUNTIME";
constexpr int kStopWaitMs = 10000;

int usage() {
    std::fputs("usage: kelmtables start | list | stop\n"
               "  start  create the runtime tables of this installation\n"
               "  list   show the job, lock and file control slots in use\n"
               "  stop   remove the tables (refused while a job lives)\n",
               stderr);
    return 2;
}

void warn(const std::string& text) { std::fprintf(stderr, "kelmtables: %s\n", text.c_str()); }

void start_library() {
    static px::PosixLayerConfig block;
    std::memset(&block, 0, sizeof block);
    px::posix_init(&block);
}

// Probes; false (with the reason printed) when tables exist but cannot be used.
bool probe() {
    gh::uGENV_load_bbenv(warn);
    gh::ProbeRuntimeTables();
    if (gh::RuntimeTablesErrorNumber() != 0) {
        warn(gh::RuntimeTablesError());
        return false;
    }
    return true;
}

// ---- hold: create the shared-memory tables and keep them until stopped ---------

int hold(int report_fd) {
    start_library();
    auto report = [&](const std::string& line) {
        const std::string l = line + "\n";
        ssize_t n = ::write(report_fd, l.data(), l.size());
        (void)n;
        ::close(report_fd);
    };
    gh::ProbeRuntimeTables();
    if (gh::RuntimeTablesErrorNumber() != 0) {
        report("ERR " + gh::RuntimeTablesError());
        return 10;
    }
    if (gh::RuntimeRunning()) {
        report("RUNNING");
        return 0;
    }
    char message[gh::kTableMessageSize] = {};
    if (!gh::StartRuntimeTables(message)) {
        report(std::string("ERR ") + message);
        return 10;
    }
    const plat::Handle stop = plat::event_create(kRuntimeEvent, true, false, nullptr);
    if (stop < 0) {
        report("ERR the event KELM_RUNTIME cannot be created");
        return 10;
    }
    report("OK " + std::to_string(plat::process_id()));
    plat::wait_one(stop, -1);
    gh::DetachRuntimeTables();
    plat::close_handle(stop);
    px::posix_term();
    return 0;
}

int start() {
    start_library();
    if (!probe()) return 10;
    if (gh::RuntimeRunning()) {
        std::puts("The runtime tables are already running.");
        return 0;
    }
    if (gh::RuntimeFileMode()) {
        char message[gh::kTableMessageSize] = {};
        if (!gh::StartRuntimeTables(message)) {
            warn(message);
            return 10;
        }
        std::printf("The runtime tables are started in the shared file %s.\n", std::getenv("BBSHARE") ? std::getenv("BBSHARE") : "");
        return 0;
    }
    gh::DetachRuntimeTables();
    // The holder: this program again, in a session of its own, its output on
    // /dev/null, its answer on a pipe.
    int pipe_fd[2];
    if (::pipe2(pipe_fd, O_CLOEXEC) != 0) {
        warn(std::string("pipe: ") + std::strerror(errno));
        return 10;
    }
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        warn("the program's own path cannot be read");
        return 10;
    }
    self[n] = '\0';
    plat::ChildSetup setup;
    setup.fds = {{-1, 0}, {-1, 1}, {-1, 2}, {pipe_fd[1], 3}};
    setup.new_session = true;
    const int pid = plat::spawn_child({self, "hold", "3"}, setup);
    const int spawn_error = errno;
    ::close(pipe_fd[1]);
    if (pid < 0) {
        ::close(pipe_fd[0]);
        warn(std::string("the holder cannot be started: ") + std::strerror(spawn_error));
        return 10;
    }
    std::string answer;
    char c;
    while (::read(pipe_fd[0], &c, 1) == 1 && c != '\n') answer += c;
    ::close(pipe_fd[0]);
    if (answer.rfind("OK ", 0) == 0) {
        std::printf("The runtime tables are started (holder process %s).\n", answer.c_str() + 3);
        return 0;
    }
    plat::wait_child(pid);
    if (answer == "RUNNING") {
        std::puts("The runtime tables are already running.");
        return 0;
    }
    warn(answer.rfind("ERR ", 0) == 0 ? answer.substr(4) : "the holder ended without an answer");
    return 10;
}

// ---- stop ------------------------------------------------------------------------

int stop() {
    start_library();
    if (!probe()) return 10;
    if (!gh::RuntimeRunning()) {
        std::puts("The runtime tables are not running.");
        return 0;
    }
    const bool file_mode = gh::RuntimeFileMode();
    char message[gh::kTableMessageSize] = {};
    if (!gh::RemoveRuntimeTables(message)) {
        warn(message);
        return 1;
    }
    if (!file_mode) {
        const plat::Handle ev = plat::event_open(kRuntimeEvent);
        if (ev > 0) {
            plat::event_set(ev);
            plat::close_handle(ev);
        }
        const uint64_t until = plat::monotonic_ms() + kStopWaitMs;
        while (plat::object_live(kRuntimeEvent) == 1 && plat::monotonic_ms() < until) plat::sleep_ms(20);
    }
    px::posix_term();
    std::puts("The runtime tables are removed.");
    return 0;
}

// ---- list ------------------------------------------------------------------------

const char* kind_text(uint16_t kind) {
    if (kind & JOBKIND_PLX) return "PLX";
    if (kind & JOBKIND_RPQ) return "RPQ";
    if (kind & JOBKIND_WBX) return "WBX";
    if (kind & JOBKIND_FOC) return "FOC";
    if (kind & JOBKIND_BG) return "BG";
    if (kind & JOBKIND_FG) return "FG";
    return "-";
}

int list() {
    start_library();
    if (!probe()) return 10;
    if (!gh::RuntimeRunning()) {
        std::puts("The runtime tables are not running.");
        return 1;
    }
    std::printf("Runtime tables: %s%s, %u job slots, %u lock slots, %u file control slots\n",
                gh::RuntimeFileMode() ? "shared file" : "shared memory", gh::RuntimeTestAndSet() ? " (test-and-set)" : "",
                gh::RuntimeJobs(), gh::RuntimeLocks(), gh::RuntimeFiles());
    std::puts("Jobs:  slot kind   pid  sys4 status user             program");
    for (uint32_t i = 0; i < gh::RuntimeJobs(); ++i) {
        uint8_t rec[kJobSlotSize];
        if (!gh::ReadJobSlot(static_cast<int>(i), rec) || load_le16(rec + JOB_IN_USE) == 0) continue;
        JobSlot s;
        uSHM_load_job_slot(rec, &s);
        std::printf("       %4u %-4s %6d %5d %6s %-16s %s\n", i + 1, kind_text(s.kind), static_cast<int>(s.pid),
                    int{s.terminal}, (s.status & JOBSTAT_LOCK) ? "LOCK" : (s.status & JOBSTAT_KEYBOARD) ? "KBD" : "",
                    uSHM_field_text(s.user, sizeof s.user).c_str(), uSHM_field_text(s.program, sizeof s.program).c_str());
    }
    std::puts("Locks: name       start                end                  job     id");
    for (uint32_t i = 0; i < gh::RuntimeLocks(); ++i) {
        uint8_t rec[kLockSlotSize], high[kLockHighSize];
        if (!gh::ReadLockSlot(static_cast<int>(i), rec, high) || load_le16(rec + LOCK_IN_USE) == 0) continue;
        LockSlot s;
        uSHM_load_lock_slot(rec, gh::RuntimeLargeFiles() ? high : nullptr, &s);
        const int64_t start = gh::RuntimeLargeFiles()
                                  ? static_cast<int64_t>((uint64_t(uint32_t(s.start_high)) << 32) | s.start)
                                  : int64_t{static_cast<int32_t>(s.start)};
        const int64_t end = gh::RuntimeLargeFiles()
                                ? static_cast<int64_t>((uint64_t(uint32_t(s.end_high)) << 32) | uint32_t(s.end))
                                : int64_t{s.end};
        std::printf("       %-10s %-20lld %-20lld %-7u %d\n", uSHM_field_text(s.name, sizeof s.name).c_str(),
                    static_cast<long long>(start), static_cast<long long>(end), unsigned{s.job}, static_cast<int>(s.id));
    }
    std::puts("Files: name                 mode jobs");
    for (uint32_t i = 0; i < gh::RuntimeFiles(); ++i) {
        uint8_t rec[kFileSlotSize];
        if (!gh::ReadFileSlot(static_cast<int>(i), rec) || load_le16(rec + FCS_JOBS) == 0) continue;
        FileControlSlot s;
        uSHM_load_file_slot(rec, &s);
        std::vector<uint8_t> bits(gh::RuntimeLayout().bitmap_size());
        gh::ReadFileJobBits(static_cast<int>(i), bits.data());
        std::string jobs;
        for (uint32_t j = 1; j <= gh::RuntimeJobs(); ++j)
            if (uSHM_job_bit(bits.data(), j)) jobs += std::to_string(j) + " ";
        std::printf("       %-20s %-4s %s\n", uSHM_field_text(s.name, sizeof s.name).c_str(), s.exclusive ? "Ex" : "Sh",
                    jobs.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string verb = argv[1];
    if (verb == "start") return start();
    if (verb == "stop") return stop();
    if (verb == "list") return list();
    if (verb == "hold" && argc == 3) return hold(std::atoi(argv[2]));
    return usage();
}
