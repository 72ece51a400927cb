// Benchmark: semaphore take+release pairs and a two-process message ping-pong through
// posixlayer, against Linux's own System V semop and msgsnd/msgrcv in the same run.
// Prints both figures and their ratio.
#include "platproc.h"
#include "pxipc.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kSemPairs = 200000;
constexpr int kPingPongs = 20000;
constexpr int kKey = 0x4B454C4D;

using Clock = std::chrono::steady_clock;

double ns_per(Clock::time_point t0, int n) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}

void report(const char* what, double ours, double linux_ns) {
  std::printf("%-34s posixlayer %10.0f ns   Linux %10.0f ns   ratio %.2f\n", what, ours, linux_ns,
              ours / linux_ns);
}

struct Msg {
  long type;  // Linux's msgbuf: a long, then the text
  char text[64];
};
struct PxMsg {
  std::int32_t type;
  char text[64];
};

double px_sem() {
  int id = px::semget(kKey, 1, px::PX_IPC_CREAT | 0600);
  if (id < 0 || px::semctl(id, 0, px::PX_SETVAL, 1) != 0) return -1;
  px::PosixSemOp p{0, -1, 0}, v{0, 1, 0};
  auto t0 = Clock::now();
  for (int i = 0; i < kSemPairs; ++i) {
    px::semop(id, &p, 1);
    px::semop(id, &v, 1);
  }
  double r = ns_per(t0, kSemPairs);
  px::semctl(id, 0, px::PX_IPC_RMID);
  return r;
}

double linux_sem() {
  int id = semget(IPC_PRIVATE, 1, 0600);
  if (id < 0) return -1;
  semctl(id, 0, SETVAL, 1);
  sembuf p{0, -1, 0}, v{0, 1, 0};
  auto t0 = Clock::now();
  for (int i = 0; i < kSemPairs; ++i) {
    semop(id, &p, 1);
    semop(id, &v, 1);
  }
  double r = ns_per(t0, kSemPairs);
  semctl(id, 0, IPC_RMID);
  return r;
}

pid_t spawn_self(const char* mode, const std::string& arg) {
  return plat::spawn_child({std::filesystem::read_symlink("/proc/self/exe"), mode, arg});
}

int pong_px(int key) {
  int id = px::msgget(key, 0600);
  if (id < 0) return 1;
  PxMsg m{};
  for (int i = 0; i < kPingPongs; ++i) {
    if (px::msgrcv(id, &m, sizeof m.text, 1, 0) < 0) return 1;
    m.type = 2;
    while (px::msgsnd(id, &m, 8, 0) != 0) {
    }
  }
  return 0;
}

int pong_linux(int id) {
  Msg m{};
  for (int i = 0; i < kPingPongs; ++i) {
    if (msgrcv(id, &m, sizeof m.text, 1, 0) < 0) return 1;
    m.type = 2;
    if (msgsnd(id, &m, 8, 0) != 0) return 1;
  }
  return 0;
}

double px_pingpong() {
  int id = px::msgget(kKey, px::PX_IPC_CREAT | 0600);
  if (id < 0) return -1;
  pid_t child = spawn_self("--pong-px", std::to_string(kKey));
  PxMsg m{};
  std::memcpy(m.text, "pingpong", 8);
  auto t0 = Clock::now();
  for (int i = 0; i < kPingPongs; ++i) {
    m.type = 1;
    while (px::msgsnd(id, &m, 8, 0) != 0) {
    }
    if (px::msgrcv(id, &m, sizeof m.text, 2, 0) < 0) break;
  }
  double r = ns_per(t0, kPingPongs);
  plat::wait_child(child);
  px::msgctl(id, px::PX_IPC_RMID, nullptr);
  return r;
}

double linux_pingpong() {
  int id = msgget(IPC_PRIVATE, 0600);
  if (id < 0) return -1;
  pid_t child = spawn_self("--pong-linux", std::to_string(id));
  Msg m{};
  std::memcpy(m.text, "pingpong", 8);
  auto t0 = Clock::now();
  for (int i = 0; i < kPingPongs; ++i) {
    m.type = 1;
    msgsnd(id, &m, 8, 0);
    if (msgrcv(id, &m, sizeof m.text, 2, 0) < 0) break;
  }
  double r = ns_per(t0, kPingPongs);
  plat::wait_child(child);
  msgctl(id, IPC_RMID, nullptr);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--pong-px") == 0) return pong_px(std::atoi(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "--pong-linux") == 0) return pong_linux(std::atoi(argv[2]));
  std::string own_dir;
  if (!std::getenv("KELMIPCDIR")) {  // never the installation's namespace
    char tmpl[] = "/tmp/kelm-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    own_dir = tmpl;
    setenv("KELMIPCDIR", tmpl, 1);
  }
  report("semop take+release pair", px_sem(), linux_sem());
  report("msgsnd/msgrcv round trip, 2 procs", px_pingpong(), linux_pingpong());
  if (!own_dir.empty()) std::filesystem::remove_all(own_dir);
  return 0;
}
