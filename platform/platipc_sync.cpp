// Events (named: futex words in the object's file; local: eventfd), robust mutexes,
// waits over them with time-outs on CLOCK_MONOTONIC, and threads. Built on the
// object and handle tables of platipc.cpp.
#include "platipc_impl.h"

#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace plat {
using namespace ipc;

namespace {

// Longest sleep of a wait that must also watch local events or mutexes.
constexpr int kSliceMs = 10;

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

timespec rel_ts(int ms) {
  timespec ts{};
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = long(ms % 1000) * 1000000L;
  return ts;
}

// Futex calls on words of shared file mappings (so not the private variants).
void futex_wait(std::uint32_t* addr, std::uint32_t val, int ms) {
  timespec ts = rel_ts(ms);
  syscall(SYS_futex, addr, FUTEX_WAIT, val, ms >= 0 ? &ts : nullptr, nullptr, 0);
}
void futex_wake(std::uint32_t* addr, int count) {
  syscall(SYS_futex, addr, FUTEX_WAKE, count, nullptr, nullptr, 0);
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

std::uint32_t* word_ptr(const Object& o, std::size_t off) {
  return reinterpret_cast<std::uint32_t*>(o.page + off);
}

// Local events: the eventfd counts 1 while set (semaphore mode, so that each set
// and each consume move it by exactly one).
void local_up(Object& o) {
  std::uint64_t one = 1;
  retry_eintr([&] { return write(o.efd, &one, sizeof one); });
}
void local_down(Object& o) {
  std::uint64_t v;
  // The setter may not have written yet: it is between two instructions.
  while (retry_eintr([&] { return read(o.efd, &v, sizeof v); }) != sizeof v) sched_yield();
}

// CLOCK_MONOTONIC now + ms, for the calls that take an absolute time.
timespec abs_ts(int ms) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += long(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// The answer of a lock call: an owner that died leaves the mutex abandoned, made
// consistent again and owned by the caller.
Wait mutex_result(Object& o, int rc) {
  if (rc == 0) return Wait::Signalled;
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(o.mutex());
    return Wait::Abandoned;
  }
  if (rc == EBUSY || rc == ETIMEDOUT) return Wait::Timeout;
  errno = rc;
  return Wait::Failed;
}

// Tries to take one object without waiting: Signalled, Abandoned, Timeout (not
// now) or Failed. start_gen: generation of a named manual event when the wait began.
Wait try_take(Object& o, std::uint32_t start_gen) {
  switch (o.kind) {
    case Kind::Event:
      if (!o.named) {
        if (o.manual) return o.lstate.load() ? Wait::Signalled : Wait::Timeout;
        std::uint32_t one = 1;
        if (o.lstate.compare_exchange_strong(one, 0)) {
          local_down(o);
          return Wait::Signalled;
        }
        return Wait::Timeout;
      }
      if (o.manual)
        return o.word(kStateOff).load() || o.word(kGenOff).load() != start_gen ? Wait::Signalled
                                                                               : Wait::Timeout;
      {
        std::uint32_t one = 1;
        return o.word(kStateOff).compare_exchange_strong(one, 0) ? Wait::Signalled
                                                                 : Wait::Timeout;
      }
    case Kind::Mutex:
      return mutex_result(o, pthread_mutex_trylock(o.mutex()));
    default:
      errno = EINVAL;
      return Wait::Failed;
  }
}

// A mutex is held for short critical sections: a taker tries a few times,
// pausing between, before it sleeps in the kernel (and the holder's release
// then has to wake it there).
constexpr int kMutexTries = 4, kMutexPauses = 24;

Wait lock_mutex(Object& o, int ms) {
  for (int i = 0; i < kMutexTries; ++i) {
    const int rc = pthread_mutex_trylock(o.mutex());
    if (rc != EBUSY) return mutex_result(o, rc);
    for (int k = 0; k < kMutexPauses; ++k) cpu_relax();
  }
  if (ms < 0) return mutex_result(o, pthread_mutex_lock(o.mutex()));
  timespec ts = abs_ts(ms);
  return mutex_result(o, pthread_mutex_clocklock(o.mutex(), CLOCK_MONOTONIC, &ts));
}

ObjectPtr event_object(Handle h) {
  ObjectPtr o = lookup(h);
  if (o && o->kind != Kind::Event) {
    errno = EBADF;
    return nullptr;
  }
  return o;
}

}  // namespace

// ---- events ---------------------------------------------------------------------

Handle event_create(const char* name, bool manual, bool initially_set, bool* existed) {
  ObjectPtr o;
  bool was = false;
  if (!name) {
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    if (fd < 0) return -1;
    o = std::make_shared<Object>();
    o->kind = Kind::Event;
    o->efd = fd;
    o->manual = manual;
    o->refs = 1;
  } else {
    o = named_object(name, Kind::Event, true, 0, manual ? kFlagManual : 0, &was);
    if (!o) return -1;
  }
  if (existed) *existed = was;
  Handle h = add_handle(o);
  if (h > 0 && initially_set && !was) event_set(h);
  return h;
}

Handle event_open(const char* name) {
  return add_handle(named_object(name, Kind::Event, false, 0, 0, nullptr));
}

int event_set(Handle h) {
  ObjectPtr o = event_object(h);
  if (!o) return -1;
  if (!o->named) {
    if (o->lstate.exchange(1) == 0) local_up(*o);
    return 0;
  }
  if (o->manual) {
    // Lets every waiter through (and the waits for the generation watch it):
    // all are woken.
    o->word(kStateOff).store(1);
    o->word(kGenOff).fetch_add(1);
    if (o->word(kWaitersOff).load() > 0) futex_wake(word_ptr(*o, kGenOff), INT_MAX);
    return 0;
  }
  // An auto-reset event lets one waiter through: setting it when it is set
  // changes nothing (a waiter only sleeps after it found it clear, and the set
  // that follows moves the generation); otherwise one waiter is woken.
  if (o->word(kStateOff).load() == 1 || o->word(kStateOff).exchange(1) == 1) return 0;
  o->word(kGenOff).fetch_add(1);
  if (o->word(kWaitersOff).load() > 0) futex_wake(word_ptr(*o, kGenOff), 1);
  return 0;
}

int event_reset(Handle h) {
  ObjectPtr o = event_object(h);
  if (!o) return -1;
  if (!o->named) {
    if (o->lstate.exchange(0) == 1) local_down(*o);
    return 0;
  }
  o->word(kStateOff).store(0);
  return 0;
}

std::uint32_t event_generation(Handle h) {
  ObjectPtr o = event_object(h);
  if (!o) return 0;
  if (!o->named) {
    errno = EINVAL;
    return 0;
  }
  return o->word(kGenOff).load();
}

Wait event_wait_generation(Handle h, std::uint32_t seen, int ms) {
  ObjectPtr o = event_object(h);
  if (!o) return Wait::Failed;
  if (!o->named) {
    errno = EINVAL;
    return Wait::Failed;
  }
  const std::int64_t deadline = ms < 0 ? -1 : now_ms() + ms;
  // Announced before the generation is looked at, so that a setter that raises
  // it afterwards also wakes this waiter.
  o->word(kWaitersOff).fetch_add(1);
  Wait result = Wait::Timeout;
  for (;;) {
    if (o->word(kGenOff).load() != seen) {
      result = Wait::Signalled;
      break;
    }
    int left = -1;
    if (deadline >= 0) {
      const std::int64_t l = deadline - now_ms();
      if (l <= 0) break;
      left = static_cast<int>(l);
    }
    futex_wait(word_ptr(*o, kGenOff), seen, left);
  }
  o->word(kWaitersOff).fetch_sub(1);
  return result;
}

int event_fd(Handle h) {
  ObjectPtr o = event_object(h);
  if (!o) return -1;
  if (o->named) {
    errno = EINVAL;
    return -1;
  }
  return o->efd;  // the object lives as long as its handle
}

// ---- mutexes --------------------------------------------------------------------

Handle mutex_create(const char* name, bool* existed) {
  ObjectPtr o;
  if (!name) {
    void* p = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return -1;
    o = std::make_shared<Object>();
    o->kind = Kind::Mutex;
    o->page = static_cast<unsigned char*>(p);
    o->refs = 1;
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(o->mutex(), &a);
    pthread_mutexattr_destroy(&a);
    if (rc != 0) {
      errno = rc;
      return -1;
    }
    if (existed) *existed = false;
  } else {
    o = named_object(name, Kind::Mutex, true, 0, 0, existed);
  }
  return add_handle(o);
}

Handle mutex_open(const char* name) {
  return add_handle(named_object(name, Kind::Mutex, false, 0, 0, nullptr));
}

int mutex_release(Handle h) {
  ObjectPtr o = lookup(h);
  if (!o || o->kind != Kind::Mutex) {
    errno = EBADF;
    return -1;
  }
  int rc = pthread_mutex_unlock(o->mutex());
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return 0;
}

// ---- waits ----------------------------------------------------------------------

Wait wait_one(Handle h, int ms) {
  ObjectPtr o = lookup(h);
  if (!o) return Wait::Failed;
  if (o->kind == Kind::Mutex) return lock_mutex(*o, ms);
  if (o->kind == Kind::Thread) {
    if (thread_join(h, ms) == 0) return Wait::Signalled;
    return errno == ETIMEDOUT ? Wait::Timeout : Wait::Failed;
  }
  return wait_any(std::span<const Handle>(&h, 1), ms, nullptr);
}

Wait wait_any(std::span<const Handle> hs, int ms, int* index) {
  std::vector<ObjectPtr> objs(hs.size());
  std::vector<std::uint32_t> start_gen(hs.size(), 0);
  int named_events = 0, first_named = -1;
  bool need_slices = false;  // local events or mutexes beside a named event
  bool any = false;
  std::vector<pollfd> fds;
  for (std::size_t i = 0; i < hs.size(); ++i) {
    if (hs[i] == 0) continue;
    objs[i] = lookup(hs[i]);
    if (!objs[i]) return Wait::Failed;
    Object& o = *objs[i];
    any = true;
    if (o.kind == Kind::Event && o.named) {
      if (named_events++ == 0) first_named = static_cast<int>(i);
      start_gen[i] = o.word(kGenOff).load();
    } else if (o.kind == Kind::Event) {
      fds.push_back(pollfd{o.efd, POLLIN, 0});
    } else if (o.kind == Kind::Mutex) {
      need_slices = true;
    } else {
      errno = EINVAL;
      return Wait::Failed;
    }
  }
  if (!any) {
    errno = EINVAL;
    return Wait::Failed;
  }
  if (named_events > 1 || (named_events == 1 && !fds.empty())) need_slices = true;

  std::int64_t deadline = ms < 0 ? -1 : now_ms() + ms;
  // Announce ourselves to named events' setters (they only wake when someone waits).
  for (std::size_t i = 0; i < objs.size(); ++i)
    if (objs[i] && objs[i]->kind == Kind::Event && objs[i]->named)
      objs[i]->word(kWaitersOff).fetch_add(1);
  auto leave = [&](Wait w, int idx) {
    for (std::size_t i = 0; i < objs.size(); ++i)
      if (objs[i] && objs[i]->kind == Kind::Event && objs[i]->named)
        objs[i]->word(kWaitersOff).fetch_sub(1);
    if (index) *index = idx;
    return w;
  };

  for (;;) {
    std::uint32_t gen_seen = first_named >= 0 ? objs[first_named]->word(kGenOff).load() : 0;
    for (std::size_t i = 0; i < objs.size(); ++i) {
      if (!objs[i]) continue;
      Wait w = try_take(*objs[i], start_gen[i]);
      if (w == Wait::Signalled || w == Wait::Abandoned) return leave(w, static_cast<int>(i));
      if (w == Wait::Failed) return leave(w, static_cast<int>(i));
    }
    int left = -1;
    if (deadline >= 0) {
      std::int64_t l = deadline - now_ms();
      if (l <= 0) return leave(Wait::Timeout, -1);
      left = static_cast<int>(l);
    }
    int sleep_ms = left;
    if (need_slices && (sleep_ms < 0 || sleep_ms > kSliceMs)) sleep_ms = kSliceMs;
    if (first_named >= 0) {
      futex_wait(word_ptr(*objs[first_named], kGenOff), gen_seen, sleep_ms);
    } else if (!fds.empty()) {
      for (auto& p : fds) p.revents = 0;
      poll(fds.data(), fds.size(), sleep_ms);  // EINTR: simply look again
    } else {
      timespec ts = rel_ts(sleep_ms < 0 ? kSliceMs : sleep_ms);
      clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
    }
  }
}

// ---- threads --------------------------------------------------------------------

namespace {
struct ThreadStart {
  void (*fn)(void*);
  void* arg;
};
void* thread_main(void* p) {
  ThreadStart s = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  s.fn(s.arg);
  return nullptr;
}
}  // namespace

Handle thread_start(void (*fn)(void*), void* arg) {
  if (!fn) {
    errno = EINVAL;
    return -1;
  }
  auto o = std::make_shared<Object>();
  o->kind = Kind::Thread;
  o->refs = 1;
  sigset_t all, old;
  sigfillset(&all);
  // Faults stay deliverable; everything asynchronous goes to other threads.
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&all, s);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  auto* start = new ThreadStart{fn, arg};
  int rc = pthread_create(&o->thread, nullptr, thread_main, start);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) {
    delete start;
    errno = rc;
    return -1;
  }
  return add_handle(o);  // a full table detaches the thread
}

int thread_join(Handle h, int ms) {
  ObjectPtr o = lookup(h);
  if (!o || o->kind != Kind::Thread) {
    errno = EBADF;
    return -1;
  }
  if (o->joined) {
    errno = EINVAL;
    return -1;
  }
  int rc;
  if (ms < 0) {
    rc = pthread_join(o->thread, nullptr);
  } else {
    timespec ts = abs_ts(ms);
    rc = pthread_clockjoin_np(o->thread, nullptr, CLOCK_MONOTONIC, &ts);
  }
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  o->joined = true;
  return 0;
}

void exit_now(int code) { _exit(code); }

}  // namespace plat
