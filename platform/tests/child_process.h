// Test support for multi-process tests: the test binary re-executes itself as a
// child in a named role (registered with KELM_CHILD_ROLE), talks to it by lines
// (child's stdin, child's descriptor 3), and gives every test its own KELMIPCDIR.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platproc.h"

namespace kelmtest {

using RoleFn = std::function<int(const std::vector<std::string>&)>;

inline std::map<std::string, RoleFn>& roles() {
  static std::map<std::string, RoleFn> r;
  return r;
}

struct RoleRegistrar {
  RoleRegistrar(const char* name, RoleFn fn) { roles()[name] = std::move(fn); }
};

// Set-up steps a test program needs before any role runs (for example the wiring
// of its layers), whatever order the global environments come in.
inline std::vector<std::function<void()>>& role_setups() {
  static std::vector<std::function<void()>> s;
  return s;
}
struct RoleSetupRegistrar {
  explicit RoleSetupRegistrar(std::function<void()> fn) { role_setups().push_back(std::move(fn)); }
};

// In a child: one line to the parent (descriptor 3).
inline void tell(const std::string& line) {
  std::string l = line + "\n";
  ssize_t n = write(3, l.data(), l.size());
  (void)n;
}

// In a child: the next line from the parent ("" at end of input).
inline std::string hear() {
  std::string l;
  char c;
  while (read(0, &c, 1) == 1) {
    if (c == '\n') return l;
    l += c;
  }
  return l;
}

// Runs the role named on the command line ("--kelm-child=<role>" args...) before any
// test, and ends the process with its result.
class ChildDispatch : public ::testing::Environment {
 public:
  void SetUp() override {
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> argv;
    std::string a;
    while (std::getline(f, a, '\0')) argv.push_back(a);
    for (std::size_t i = 1; i < argv.size(); ++i) {
      if (argv[i].rfind("--kelm-child=", 0) != 0) continue;
      std::string role = argv[i].substr(13);
      std::vector<std::string> args(argv.begin() + static_cast<long>(i) + 1, argv.end());
      for (auto& setup : role_setups()) setup();
      auto it = roles().find(role);
      int rc = it == roles().end() ? 99 : it->second(args);
      fflush(stdout);
      _exit(rc);
    }
  }
};

inline ::testing::Environment* const kChildDispatch =
    ::testing::AddGlobalTestEnvironment(new ChildDispatch);

// A child process in a role. The destructor kills what is still running.
class Child {
 public:
  Child(const std::string& role, const std::vector<std::string>& args = {}) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    plat::ChildSetup setup;
    setup.fds = {{in[0], 0}, {out[1], 3}, {-1, 1}};
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    // No test filter: the environment (and so the role) only runs when tests would.
    std::vector<std::string> av = {self, "--kelm-child=" + role};
    av.insert(av.end(), args.begin(), args.end());
    pid_ = plat::spawn_child(av, setup);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
  }

  pid_t pid() const { return pid_; }
  void send(const std::string& line) {
    std::string l = line + "\n";
    ssize_t n = write(to_, l.data(), l.size());
    (void)n;
  }
  // The next line from the child, or "<timeout>" / "<eof>".
  std::string line(int timeout_ms = 10000) {
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return "<timeout>";
      char tmp[512];
      ssize_t n = read(from_, tmp, sizeof tmp);
      if (n <= 0) return "<eof>";
      buf_.append(tmp, static_cast<std::size_t>(n));
    }
  }
  // True when a line arrives within timeout_ms (for "is it still blocked?").
  bool has_line(int timeout_ms) {
    if (buf_.find('\n') != std::string::npos) return true;
    pollfd p{from_, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  // Exit status as waitpid reports it, or -1 after the time-out.
  int wait_exit(int timeout_ms = 10000) {
    for (int waited = 0;; waited += 5) {
      int st = 0;
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        return st;
      }
      if (waited >= timeout_ms) return -1;
      timespec ts{0, 5000000};
      nanosleep(&ts, nullptr);
    }
  }
  void kill_and_reap() {
    ::kill(pid_, SIGKILL);
    wait_exit();
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool reaped_ = false;
  std::string buf_;
};

// Gives each test a fresh namespace directory in KELMIPCDIR.
class IpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelm-ipc-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("KELMIPCDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Object files left in the namespace (the lock file not counted).
  std::vector<std::string> files() const {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename() != ".nslock") v.push_back(e.path().filename());
    return v;
  }
  std::string dir_;
};

}  // namespace kelmtest

#define KELM_CHILD_ROLE(name)                                                          \
  static int kelm_role_##name(const std::vector<std::string>& args);                   \
  static const ::kelmtest::RoleRegistrar kelm_role_reg_##name(#name, kelm_role_##name); \
  static int kelm_role_##name([[maybe_unused]] const std::vector<std::string>& args)
