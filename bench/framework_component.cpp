// 10^4 ADD requests served by a component on the SVC calls, the stand-in
// driving the control area directly, beside two processes ping-ponging the
// same number of requests over two plat named events (the anchor, at most 4x).
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platipc.h"
#include "plx_component.h"
#include "svclink.h"

extern char** environ;

namespace {

constexpr int kRequests = 10000;

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The other side of the anchor: answers every "ping" with a "pong".
int pong(const char* ping_name, const char* pong_name) {
    const plat::Handle ping = plat::event_open(ping_name);
    const plat::Handle back = plat::event_open(pong_name);
    if (ping <= 0 || back <= 0) return 1;
    for (int i = 0; i < kRequests; ++i) {
        if (plat::wait_one(ping, 10000) != plat::Wait::Signalled) return 1;
        plat::event_set(back);
    }
    return 0;
}

double anchor(char* self) {
    const std::string ping_name = "bench_ping_" + std::to_string(::getpid());
    const std::string pong_name = "bench_pong_" + std::to_string(::getpid());
    const plat::Handle ping = plat::event_create(ping_name.c_str(), false, false, nullptr);
    const plat::Handle back = plat::event_create(pong_name.c_str(), false, false, nullptr);
    char* argv[] = {self, const_cast<char*>("pong"), const_cast<char*>(ping_name.c_str()),
                    const_cast<char*>(pong_name.c_str()), nullptr};
    pid_t child;
    if (posix_spawn(&child, self, nullptr, nullptr, argv, environ) != 0) return -1;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
        plat::event_set(ping);
        if (plat::wait_one(back, 10000) != plat::Wait::Signalled) return -1;
    }
    const double t = seconds(t0);
    ::waitpid(child, nullptr, 0);
    plat::close_handle(ping);
    plat::close_handle(back);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "pong") == 0) return pong(argv[2], argv[3]);
    // A private project: its settings store, its temp directory.
    char tmpl[] = "/tmp/kelm-bench-fw-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string temp = dir + "/tmp/";
    ::mkdir(temp.c_str(), 0700);
    const std::string key = dir + "/machine/Software/Morvath/PLX_Server/B1";
    std::string path;
    for (const char* part : {"/machine", "/machine/Software", "/machine/Software/Morvath",
                             "/machine/Software/Morvath/PLX_Server", "/machine/Software/Morvath/PLX_Server/B1"})
        ::mkdir((dir + part).c_str(), 0700);
    if (FILE* f = std::fopen((key + "/values").c_str(), "w")) {
        std::fprintf(f, "sz Proj=B1\nsz TMPDIR=%s\n", temp.c_str());
        std::fclose(f);
    }
    ::setenv("KELMREGISTRY", (dir + "/machine").c_str(), 1);
    ::setenv("KELMUSERREGISTRY", (dir + "/user").c_str(), 1);
    ::setenv("KELMEVENTLOG", (dir + "/events").c_str(), 1);
    ::setenv("PLX_PROJ", "B1", 1);

    double ours = -1;
    {
        const plx::AreaService add{"ADD", {{"A", 1, 9, 0, 1}, {"B", 1, 9, 0, 1}, {"SUM", 1, 10, 0, 2}}, {}};
        plx::ComponentServer srv("B1", temp, {add});
        const int32_t in = srv.add_instance(::getpid());
        std::chrono::steady_clock::time_point t0;
        srv.run(in, [&](plx::InstanceDriver& d) {
            const std::string inputs("2\0" "3\0", 4);
            plx::Handover h;
            t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kRequests; ++i) {
                d.publish("ADD", inputs, 1);
                if (!d.next(h)) return;
                d.idle();
            }
            ours = seconds(t0);
            d.stop();
            if (d.next(h)) d.idle();
        });
        char name[80], buf[64];
        while (SVCNEXT(name, nullptr) >= 0) {
            SVCGETLEN(buf, sizeof buf);
            SVCRTN("5", 2, 0);
        }
        srv.join();
    }
    const double theirs = anchor(argv[0]);
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    if (ours < 0 || theirs <= 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("component request cycle against two processes on two named events, %d requests\n", kRequests);
    std::printf("%-34s SVC   %8.3f s   event ping-pong %8.3f s   ratio %.2f (anchor 4.0)\n", "ADD requests", ours,
                theirs, ours / theirs);
    return 0;
}
