// Named objects between real processes: lifetime (close, death), shared data,
// events, robust mutexes, waits, threads, bad input, no descriptor leaks.
#include "platipc.h"
#include "platipc_impl.h"
#include "tests/child_process.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

using kelmtest::Child;
using kelmtest::hear;
using kelmtest::tell;

namespace {

enum class K { Mapping, Event, Mutex };

plat::Handle create(K k, const char* name, bool* existed) {
  switch (k) {
    case K::Mapping: return plat::mapping_create(name, 4096, false, existed);
    case K::Event: return plat::event_create(name, true, false, existed);
    case K::Mutex: return plat::mutex_create(name, existed);
  }
  return -1;
}

plat::Handle open_kind(K k, const char* name) {
  switch (k) {
    case K::Mapping: return plat::mapping_open(name);
    case K::Event: return plat::event_open(name);
    case K::Mutex: return plat::mutex_open(name);
  }
  return -1;
}

// Creates (or opens) an object of a kind under a name, reports existed/created,
// then holds it until told "close" (or is killed).
KELM_CHILD_ROLE(holder) {
  K k = static_cast<K>(std::stoi(args.at(0)));
  bool existed = false;
  plat::Handle h = create(k, args.at(1).c_str(), &existed);
  tell(h > 0 ? (existed ? "existed" : "created") : "failed");
  if (hear() == "close") plat::close_handle(h);
  tell("closed");
  hear();
  return 0;
}

KELM_CHILD_ROLE(writer) {
  plat::Handle h = plat::mapping_open(args.at(0).c_str());
  auto* p = static_cast<char*>(plat::map_view(h, nullptr, true, nullptr));
  if (!p) return 1;
  std::strcpy(p + 100, "from the child");
  tell("written");
  while (std::strcmp(p + 200, "from the parent") != 0) std::this_thread::yield();
  tell("seen");
  return 0;
}

// Waits on a named event and reports each release; waits again when told.
KELM_CHILD_ROLE(event_waiter) {
  plat::Handle h = plat::event_open(args.at(0).c_str());
  tell(h > 0 ? "ready" : "failed");
  for (;;) {
    plat::Wait w = plat::wait_one(h, 20000);
    tell(w == plat::Wait::Signalled ? "released" : "timeout");
    if (hear() != "again") return 0;
  }
}

KELM_CHILD_ROLE(mutex_owner) {
  plat::Handle h = plat::mutex_open(args.at(0).c_str());
  plat::Wait w = plat::wait_one(h, 5000);
  tell(w == plat::Wait::Signalled ? "owned" : "failed");
  hear();  // killed while it holds the mutex
  return 0;
}

// Lists what its descriptors above 3 refer to when that is a namespace file, an
// eventfd or a memfd: all things the platform layer opens.
KELM_CHILD_ROLE(list_fds) {
  std::string out;
  const char* dir = getenv("KELMIPCDIR");
  DIR* d = opendir("/proc/self/fd");
  int self = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd <= 3 || fd == self) continue;
    char target[512] = {};
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) < 0) continue;
    std::string t = target;
    if (t.find(dir) != std::string::npos || t.find("eventfd") != std::string::npos ||
        t.find("memfd:") != std::string::npos)
      out += t + " ";
  }
  closedir(d);
  tell("fds:" + out);
  return 0;
}

// Creates, writes, checks and closes one name over and over, as fast as it can.
int churn(const char* name, int rounds, char mark) {
  for (int i = 0; i < rounds; ++i) {
    bool existed = false;
    plat::Handle h = plat::mapping_create(name, 64, false, &existed);
    if (h <= 0) return 1;
    auto* p = static_cast<char*>(plat::map_view(h, nullptr, true, nullptr));
    if (!p) return 2;
    p[0] = mark;
    plat::unmap_view(p);
    plat::close_handle(h);
  }
  return 0;
}

KELM_CHILD_ROLE(churner) {
  tell(std::to_string(churn("CHURN", std::stoi(args.at(0)), 'c')));
  return 0;
}

class PlatIpc : public kelmtest::IpcTest {};

TEST_F(PlatIpc, ManyThreadsAndProcessesOnOneNameLeaveNothingBehind) {
  Child a("churner", {"300"}), b("churner", {"300"});
  std::vector<std::thread> ts;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] { failures += churn("CHURN", 300, 't') != 0; });
  for (auto& t : ts) t.join();
  EXPECT_EQ(a.line(), "0");
  EXPECT_EQ(b.line(), "0");
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(plat::object_live("CHURN"), 0);
  EXPECT_TRUE(files().empty()) << "the last close of the last round removed the file";
}

// The lifetime check, for each kind of object: the file goes with the last holder,
// whether that holder closed its handle or was killed.
TEST_F(PlatIpc, NamedObjectLivesWhileAnyProcessHoldsIt) {
  struct Case {
    K kind;
    bool kill_holder;
    const char* why;
  } cases[] = {
      {K::Mapping, false, "mapping, holder closes"},
      {K::Mapping, true, "mapping, holder SIGKILLed"},
      {K::Event, false, "event, holder closes"},
      {K::Event, true, "event, holder SIGKILLed"},
      {K::Mutex, false, "mutex, holder closes"},
      {K::Mutex, true, "mutex, holder SIGKILLed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const char* name = "LIFE";
    Child holder("holder", {std::to_string(int(c.kind)), name});
    ASSERT_EQ(holder.line(), "created");
    EXPECT_EQ(plat::object_live(name), 1);

    // Seen by this process: open works and a create reports "existed".
    plat::Handle o = open_kind(c.kind, name);
    ASSERT_GT(o, 0);
    bool existed = false;
    plat::Handle h = create(c.kind, name, &existed);
    ASSERT_GT(h, 0);
    EXPECT_TRUE(existed);
    EXPECT_EQ(plat::close_handle(h), 0);
    EXPECT_EQ(plat::close_handle(o), 0);
    EXPECT_EQ(plat::object_live(name), 1) << "the child still holds it";

    if (c.kill_holder) {
      holder.kill_and_reap();
    } else {
      holder.send("close");
      ASSERT_EQ(holder.line(), "closed");
    }
    EXPECT_EQ(plat::object_live(name), 0);
    EXPECT_EQ(open_kind(c.kind, name), -1);
    EXPECT_EQ(errno, ENOENT);
    h = create(c.kind, name, &existed);
    ASSERT_GT(h, 0);
    EXPECT_FALSE(existed) << "a new create must report created";
    plat::close_handle(h);
    EXPECT_TRUE(files().empty()) << "the last close removes the file";
  }
}

TEST_F(PlatIpc, ReopenInOneProcessSharesTheObject) {
  bool existed = true;
  plat::Handle a = plat::mapping_create("SAME", 100, false, &existed);
  EXPECT_FALSE(existed);
  plat::Handle b = plat::mapping_open("SAME");
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b) << "each open gives its own handle";
  EXPECT_EQ(plat::mapping_size(b), 100);
  plat::close_handle(a);
  EXPECT_EQ(plat::object_live("SAME"), 1);
  void* v = plat::map_view(b, nullptr, true, nullptr);
  ASSERT_NE(v, nullptr);
  plat::close_handle(b);
  EXPECT_EQ(plat::object_live("SAME"), 1) << "a view keeps the object";
  EXPECT_EQ(plat::unmap_view(v), 0);
  EXPECT_EQ(plat::object_live("SAME"), 0);
  EXPECT_TRUE(files().empty());
}

TEST_F(PlatIpc, ObjectsAreNeverOpenToEveryAccount) {
  // In a directory only its owner can enter, objects are the owner's alone; where
  // the group can enter, they carry group kelm when it exists.
  const bool group = getgrnam("kelm") != nullptr;
  const std::string shared = dir_ + "/shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0750), 0);
  struct Case {
    std::string dir;
    unsigned mode;
  } cases[] = {{dir_, 0600u}, {shared, group ? 0660u : 0600u}};
  for (const Case& c : cases) {
    setenv("KELMIPCDIR", c.dir.c_str(), 1);
    plat::Handle m = plat::mapping_create("PERM", 10, false, nullptr);
    plat::Handle e = plat::event_create("PERME", true, false, nullptr);
    for (const char* f : {"PERM", "PERME", ".nslock"}) {
      SCOPED_TRACE(c.dir + "/" + f);
      struct stat sb {};
      ASSERT_EQ(stat((c.dir + "/" + f).c_str(), &sb), 0);
      EXPECT_EQ(sb.st_mode & 07777, c.mode);
    }
    EXPECT_EQ(plat::allow_all_access(m), 1);
    plat::close_handle(m);
    plat::close_handle(e);
  }
  setenv("KELMIPCDIR", dir_.c_str(), 1);
}

TEST_F(PlatIpc, MappingDataIsSharedBothWays) {
  plat::Handle h = plat::mapping_create("DATA", 4096, false, nullptr);
  auto* p = static_cast<char*>(plat::map_view(h, nullptr, true, nullptr));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0) << "a new mapping is zero-filled";
  Child w("writer", {"DATA"});
  ASSERT_EQ(w.line(), "written");
  EXPECT_STREQ(p + 100, "from the child");
  std::strcpy(p + 200, "from the parent");
  EXPECT_EQ(w.line(), "seen");
  plat::unmap_view(p);
  plat::close_handle(h);
}

TEST_F(PlatIpc, StaleFileOfADeadHolderIsRecycled) {
  {
    Child holder("holder", {std::to_string(int(K::Mapping)), "STALE"});
    ASSERT_EQ(holder.line(), "created");
    holder.kill_and_reap();
  }
  EXPECT_EQ(files().size(), 1u) << "a killed holder leaves its file behind";
  EXPECT_EQ(plat::object_live("STALE"), 0);
  EXPECT_EQ(plat::mapping_open("STALE"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(files().empty()) << "open removes the stale file";
}

// A child says "ready" just before it waits: a pulse sent before it is in the
// wait would pass it by. Waits (bounded) until n processes wait on the event.
void await_waiters(plat::Handle h, std::uint32_t n) {
  plat::ipc::ObjectPtr o = plat::ipc::lookup(h);
  ASSERT_TRUE(o);
  for (int i = 0; i < 20000 && o->word(plat::ipc::kWaitersOff).load() < n; ++i) usleep(500);
  ASSERT_GE(o->word(plat::ipc::kWaitersOff).load(), n);
}

TEST_F(PlatIpc, ManualEventReleasesEveryWaiterAutoEventOne) {
  plat::Handle m = plat::event_create("MANUAL", true, false, nullptr);
  plat::Handle a = plat::event_create("AUTO", false, false, nullptr);
  Child m1("event_waiter", {"MANUAL"}), m2("event_waiter", {"MANUAL"});
  Child a1("event_waiter", {"AUTO"}), a2("event_waiter", {"AUTO"});
  for (Child* c : {&m1, &m2, &a1, &a2}) ASSERT_EQ(c->line(), "ready");
  await_waiters(m, 2);
  await_waiters(a, 2);

  // A set followed at once by a reset still releases every current waiter.
  plat::event_set(m);
  plat::event_reset(m);
  EXPECT_EQ(m1.line(), "released");
  EXPECT_EQ(m2.line(), "released");
  m1.send("again");
  EXPECT_FALSE(m1.has_line(200)) << "reset: no further release";

  plat::event_set(a);
  std::string first;
  Child* other = nullptr;
  for (;;) {
    if (a1.has_line(50)) { first = a1.line(); other = &a2; break; }
    if (a2.has_line(50)) { first = a2.line(); other = &a1; break; }
  }
  EXPECT_EQ(first, "released");
  EXPECT_FALSE(a1.has_line(300) || a2.has_line(0)) << "one set releases one waiter";
  plat::event_set(a);
  EXPECT_EQ(other->line(), "released") << "a later set wakes the waiter still there";

  // Two sets with nobody waiting release one later waiter, not two.
  plat::event_set(a);
  plat::event_set(a);
  a1.send("again");
  EXPECT_EQ(a1.line(), "released");
  a2.send("again");
  EXPECT_FALSE(a2.has_line(300)) << "a set of a set event adds nothing";
  plat::close_handle(m);
  plat::close_handle(a);
}

// A waiter that took the generation before looking at something else misses no
// Set that comes before its wait; a local event has no generation.
TEST_F(PlatIpc, GenerationWaitMissesNoSetInBetween) {
  plat::Handle e = plat::event_create("GEN", true, false, nullptr);
  const std::uint32_t seen = plat::event_generation(e);
  EXPECT_EQ(plat::event_wait_generation(e, seen, 20), plat::Wait::Timeout);
  plat::event_set(e);   // before the wait begins
  EXPECT_EQ(plat::event_wait_generation(e, seen, 1000), plat::Wait::Signalled);
  EXPECT_NE(plat::event_generation(e), seen);
  const std::uint32_t now = plat::event_generation(e);
  std::thread setter([e] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    plat::event_set(e);
  });
  EXPECT_EQ(plat::event_wait_generation(e, now, 10000), plat::Wait::Signalled) << "woken by a later Set";
  setter.join();
  plat::Handle local = plat::event_create(nullptr, true, false, nullptr);
  EXPECT_EQ(plat::event_wait_generation(local, 0, 0), plat::Wait::Failed);
  plat::close_handle(local);
  plat::close_handle(e);
}

TEST_F(PlatIpc, WaitsCheckInOrderAndTimeOut) {
  plat::Handle e1 = plat::event_create("E1", false, false, nullptr);
  plat::Handle e2 = plat::event_create(nullptr, false, false, nullptr);
  plat::Handle e3 = plat::event_create("E3", true, false, nullptr);
  plat::Handle hs[] = {e1, e2, e3};
  int idx = -1;
  EXPECT_EQ(plat::wait_any(hs, 30, &idx), plat::Wait::Timeout);
  EXPECT_EQ(plat::wait_one(e1, 0), plat::Wait::Timeout);

  struct Step {
    std::vector<plat::Handle> set;
    int want;
    const char* why;
  } steps[] = {
      {{e3, e2}, 1, "lowest signalled index wins"},
      {{}, 2, "auto-reset local consumed, manual named stays set"},
      {{e1}, 0, "named auto-reset first"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.why);
    for (plat::Handle h : s.set) plat::event_set(h);
    EXPECT_EQ(plat::wait_any(hs, 1000, &idx), plat::Wait::Signalled);
    EXPECT_EQ(idx, s.want);
  }
  EXPECT_EQ(plat::wait_one(e1, 0), plat::Wait::Timeout) << "auto-reset was consumed";
  plat::Handle with_gap[] = {0, e3};
  EXPECT_EQ(plat::wait_any(with_gap, 0, &idx), plat::Wait::Signalled);
  EXPECT_EQ(idx, 1) << "a 0 entry is skipped";
  for (plat::Handle h : hs) plat::close_handle(h);
}

TEST_F(PlatIpc, LocalEventDescriptorIsPollable) {
  plat::Handle e = plat::event_create(nullptr, true, false, nullptr);
  int fd = plat::event_fd(e);
  ASSERT_GE(fd, 0);
  auto readable = [&] {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  EXPECT_FALSE(readable());
  plat::event_set(e);
  plat::event_set(e);
  EXPECT_TRUE(readable());
  plat::event_reset(e);
  EXPECT_FALSE(readable()) << "a double set is undone by one reset";
  plat::Handle named = plat::event_create("N", true, false, nullptr);
  EXPECT_EQ(plat::event_fd(named), -1);
  EXPECT_EQ(errno, EINVAL);
  plat::close_handle(e);
  plat::close_handle(named);
}

TEST_F(PlatIpc, MutexOfAKilledOwnerIsAbandoned) {
  plat::Handle m = plat::mutex_create("MX", nullptr);
  Child owner("mutex_owner", {"MX"});
  ASSERT_EQ(owner.line(), "owned");
  EXPECT_EQ(plat::wait_one(m, 50), plat::Wait::Timeout);
  owner.kill_and_reap();
  EXPECT_EQ(plat::wait_one(m, 5000), plat::Wait::Abandoned);
  EXPECT_EQ(plat::mutex_release(m), 0);
  EXPECT_EQ(plat::wait_one(m, 0), plat::Wait::Signalled) << "usable again";
  EXPECT_EQ(plat::mutex_release(m), 0);
  plat::close_handle(m);
}

TEST_F(PlatIpc, UnixSignalsDoNotEndAWait) {
  struct sigaction sa {};
  sa.sa_handler = [](int) {};
  sigaction(SIGUSR1, &sa, nullptr);  // no SA_RESTART: system calls see EINTR
  plat::Handle named = plat::event_create("SIGWAIT", true, false, nullptr);
  plat::Handle local = plat::event_create(nullptr, true, false, nullptr);
  for (plat::Handle e : {named, local}) {
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = static_cast<int>(plat::wait_one(e, -1)); });
    for (int i = 0; i < 20; ++i) {
      pthread_kill(waiter.native_handle(), SIGUSR1);
      usleep(2000);
    }
    EXPECT_EQ(result.load(), -1) << "still waiting after the signals";
    plat::event_set(e);
    waiter.join();
    EXPECT_EQ(result.load(), static_cast<int>(plat::Wait::Signalled));
  }
  signal(SIGUSR1, SIG_DFL);
  plat::close_handle(named);
  plat::close_handle(local);
}

TEST_F(PlatIpc, ThreadRunsWithSignalsBlocked) {
  struct Seen {
    bool int_blocked = false, term_blocked = false;
  } seen;
  plat::Handle t = plat::thread_start(
      [](void* p) {
        sigset_t cur;
        pthread_sigmask(SIG_BLOCK, nullptr, &cur);
        auto* s = static_cast<Seen*>(p);
        s->int_blocked = sigismember(&cur, SIGINT);
        s->term_blocked = sigismember(&cur, SIGTERM);
      },
      &seen);
  ASSERT_GT(t, 0);
  EXPECT_EQ(plat::thread_join(t, 5000), 0);
  EXPECT_TRUE(seen.int_blocked);
  EXPECT_TRUE(seen.term_blocked);
  EXPECT_EQ(plat::close_handle(t), 0);

  plat::Handle slow = plat::thread_start([](void*) { usleep(300000); }, nullptr);
  EXPECT_EQ(plat::thread_join(slow, 10), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(plat::close_handle(slow), 0) << "an unjoined thread is detached";
}

TEST_F(PlatIpc, BadInputIsRefused) {
  plat::Handle map = plat::mapping_create("M", 64, false, nullptr);
  plat::Handle ro = plat::mapping_create("RO", 64, true, nullptr);
  plat::Handle ev = plat::event_create("EV", true, false, nullptr);
  struct Case {
    const char* what;
    std::function<long long()> call;
    int want_errno;
  } cases[] = {
      {"handle 0", [] { return plat::close_handle(0); }, EBADF},
      {"handle -1", [] { return plat::event_set(-1); }, EBADF},
      {"made-up handle", [] { return plat::mutex_release(0x7fff01); }, EBADF},
      {"event as mapping", [&] { return plat::mapping_size(ev); }, EBADF},
      {"mapping as event", [&] { return plat::event_set(map); }, EBADF},
      {"empty name", [] { return plat::mapping_create("", 10, false, nullptr); }, EINVAL},
      {"null name to open", [] { return plat::event_open(nullptr); }, EINVAL},
      {"size 0", [] { return plat::mapping_create("Z", 0, false, nullptr); }, EINVAL},
      {"missing object", [] { return plat::mapping_open("NOPE"); }, ENOENT},
      {"mapping opened as event", [] { return plat::event_open("M"); }, EINVAL},
      {"event created as mutex", [] { return plat::mutex_create("EV", nullptr); }, EINVAL},
      {"join a non-thread", [&] { return plat::thread_join(ev, 0); }, EBADF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errno = 0;
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(errno, c.want_errno);
  }

  EXPECT_EQ(plat::map_view(ro, nullptr, true, nullptr), nullptr);
  EXPECT_EQ(errno, EACCES) << "read-only mapping cannot be viewed for writing";
  void* r = plat::map_view(ro, nullptr, false, nullptr);
  EXPECT_NE(r, nullptr);
  void* v = plat::map_view(map, nullptr, true, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(plat::map_view(map, v, true, nullptr), nullptr) << "never replaces a mapping";
  EXPECT_EQ(plat::unmap_view(static_cast<char*>(v) + 1), -1);
  EXPECT_EQ(errno, EINVAL);
  plat::close_handle(ev);
  EXPECT_EQ(plat::close_handle(ev), -1) << "a closed handle is stale";
  EXPECT_EQ(errno, EBADF);

  // Names outside [A-Za-z0-9_.-] are escaped, never a path.
  plat::Handle odd = plat::mapping_create("../x/y", 8, false, nullptr);
  ASSERT_GT(odd, 0);
  auto f = files();
  EXPECT_NE(std::find(f.begin(), f.end(), "%2E.%2Fx%2Fy"), f.end());
  plat::close_handle(odd);
  plat::unmap_view(v);
  plat::unmap_view(r);
  plat::close_handle(map);
  plat::close_handle(ro);
}

TEST_F(PlatIpc, NoDescriptorLeaksIntoAChild) {
  plat::Handle a = plat::mapping_create("A", 100, false, nullptr);
  plat::Handle e = plat::event_create(nullptr, true, false, nullptr);
  plat::Handle m = plat::mutex_create("MX", nullptr);
  plat::Handle p = plat::mapping_create(nullptr, 100, false, nullptr);
  void* v = plat::map_view(a, nullptr, true, nullptr);
  Child c("list_fds");
  EXPECT_EQ(c.line(), "fds:");
  plat::unmap_view(v);
  for (plat::Handle h : {a, e, m, p}) plat::close_handle(h);
}

}  // namespace
