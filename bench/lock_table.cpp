// Lock+unlock pairs through the runtime's lock table (drask_lock_timed and
// uLOCK_remove on tables made by the session server's code), by one process and
// by eight, on different names and on one name (different ranges, so that no
// pair waits for another), against Linux's fcntl record locks on one file in the
// same run. Prints our figure, the anchor's and their ratio, and how eight
// processes scale over one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelm_control.h"
#include "pxbase.h"
#include "rttables.h"
#include "uconfig.h"
#include "ulock.h"
#include "procstate.h"
#include "ushm.h"

extern char** environ;

namespace {

constexpr int kPairs = 100000;
constexpr int kProcesses = 8;

using Clock = std::chrono::steady_clock;

void start_posixlayer() {
    static px::PosixLayerConfig block;
    std::memset(&block, 0, sizeof block);
    block.flags = px::PX_FLAG_SIGNAL_THREAD;
    px::posix_init(&block);
}

// One worker's pairs: "table" through the lock table, "fcntl" on the file;
// `k` picks its name or range. Waits for the go byte on standard input, prints
// the elapsed nanoseconds.
int worker(const std::string& what, int k, bool same_name, const std::string& file) {
    int fd = -1;
    std::string name = same_name ? "BENCH" : "BENCH" + std::to_string(k);
    if (what == "table") {
        start_posixlayer();
        uMAIN_startup_finished();
        uSHM_setup();
        uLOCK_setup();
        uLOCK_set_owner(k + 1, static_cast<int32_t>(::getpid()));
    } else {
        fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return 1;
    }
    char go;
    if (::read(0, &go, 1) != 1) return 1;
    const int64_t start = int64_t{k} * 16;
    bool failed = false;
    const auto t0 = Clock::now();
    for (int i = 0; i < kPairs; ++i) {
        if (what == "table") {
            if (drask_lock_timed(1, name.data(), name.size(), start, 10, 0) < 0 || uLOCK_remove(1) != 0) failed = true;
        } else {
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = start;
            fl.l_len = 10;
            if (::fcntl(fd, F_SETLK, &fl) != 0) failed = true;
            fl.l_type = F_UNLCK;
            if (::fcntl(fd, F_SETLK, &fl) != 0) failed = true;
        }
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    std::printf("%.0f\n", failed ? -1.0 : ns);
    std::fflush(stdout);
    if (what == "table") uSHM_detach();
    return failed ? 1 : 0;
}

// Runs n workers at once; the pairs per second of all of them together (0 on a
// failure).
double run(const std::string& what, int n, bool same_name, const std::string& file) {
    struct W {
        pid_t pid;
        int to, from;
    };
    std::vector<W> ws;
    const std::string self = "/proc/self/exe";
    char exe[4096];
    const ssize_t len = ::readlink(self.c_str(), exe, sizeof exe - 1);
    if (len <= 0) return 0;
    exe[len] = '\0';
    for (int k = 0; k < n; ++k) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return 0;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::string ks = std::to_string(k), same = same_name ? "same" : "different";
        std::string w = "--worker";
        std::string wh = what;
        std::string f = file;
        char* argv[] = {exe, w.data(), wh.data(), ks.data(), same.data(), f.data(), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, exe, &fa, nullptr, argv, environ) != 0) return 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        ws.push_back({pid, in[1], out[0]});
    }
    ::usleep(300000);   // every worker attached and waiting
    for (W& w : ws) {
        if (::write(w.to, "g", 1) != 1) return 0;
        ::close(w.to);
    }
    double slowest = 0;
    bool ok = true;
    for (W& w : ws) {
        char buf[64] = {};
        const ssize_t r = ::read(w.from, buf, sizeof buf - 1);
        ::close(w.from);
        int st = 0;
        ::waitpid(w.pid, &st, 0);
        const double ns = r > 0 ? std::atof(buf) : -1;
        if (ns <= 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) ok = false;
        if (ns > slowest) slowest = ns;
    }
    return ok && slowest > 0 ? double(n) * kPairs / (slowest / 1e9) : 0;
}

void line(const char* what, double ours, double anchor) {
    std::printf("  %-44s ours %9.0f ns/pair   fcntl %9.0f ns/pair   ratio %.2f\n", what, 1e9 / ours, 1e9 / anchor,
                anchor / ours);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--worker") == 0) {
        try {
            return worker(argv[2], std::atoi(argv[3]), std::strcmp(argv[4], "same") == 0, argv[5]);
        } catch (const FatalTermination& f) {
            std::fprintf(stderr, "worker: error %d (%s)\n", static_cast<int>(f.number), uSHM_detail_text().c_str());
        } catch (const BasicErrorRaised& e) {
            std::fprintf(stderr, "worker: error %d (%s)\n", static_cast<int>(e.number), uSHM_detail_text().c_str());
        }
        return 1;
    }

    const char* base = std::getenv("KELMIPCDIR");
    if (!base || !*base) {
        std::fprintf(stderr, "KELMIPCDIR must name the benchmark's own namespace\n");
        return 1;
    }
    const std::string file = std::string(base) + "/bench_lock_table.dat";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    ::close(fd);
    ::unsetenv("BBSHARE");
    ::unsetenv("BBLARGEFILES");
    ::setenv("BBENV", "/dev/null", 1);
    start_posixlayer();
    gh::ProbeRuntimeTables();
    char message[gh::kTableMessageSize] = {};
    if (!gh::StartRuntimeTables(message)) {
        std::fprintf(stderr, "tables: %s\n", message);
        return 1;
    }

    const double one = run("table", 1, false, file);
    const double one_fcntl = run("fcntl", 1, false, file);
    const double eight = run("table", kProcesses, false, file);
    const double eight_fcntl = run("fcntl", kProcesses, false, file);
    const double same = run("table", kProcesses, true, file);
    gh::RemoveRuntimeTables(message);
    ::unlink(file.c_str());
    if (one <= 0 || one_fcntl <= 0 || eight <= 0 || eight_fcntl <= 0 || same <= 0) {
        std::fprintf(stderr, "a worker failed\n");
        return 1;
    }
    std::printf("LOCK+UNLOCK pairs through the lock table, %d pairs per process (time per pair of all processes)\n",
                kPairs);
    line("1 process", one, one_fcntl);
    line("8 processes, different names (ranges)", eight, eight_fcntl);
    line("8 processes, one name, different ranges", same, eight_fcntl);
    std::printf("  scaling 8 over 1: ours %.2f (different names), %.2f (one name); fcntl %.2f\n", eight / one, same / one,
                eight_fcntl / one_fcntl);
    return 0;
}
