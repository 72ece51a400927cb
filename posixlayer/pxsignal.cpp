// Signals between processes: the signal thread and its mailbox (manual-reset event
// "QXSE<pid>", 4-byte mapping "QXSM<pid>"), the one pending signal and the local
// notify event, sending (kill), and the liveness test. Calls plat's objects and threads.
#include "pxsignal.h"

#include "pxbase.h"
#include "pxipc_impl.h"
#include "platmisc.h"
#include "platproc.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <mutex>
#include <string>

namespace px {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the mailbox slot is a little-endian word used in place");

struct SignalState {
  std::mutex mu;  // pending + notify change together
  std::atomic<int> pending{0};
  std::atomic<plat::Handle> notify{0};
  plat::Handle thread = 0;
  // The mailbox, made by posix_signal_start and closed by the thread as it ends.
  plat::Handle mailbox_event = 0;
  plat::Handle mailbox_map = 0;
  std::uint32_t* slot = nullptr;
};

SignalState& sg() {
  static SignalState* s = new SignalState;
  return *s;
}

std::string event_name(int pid) { return posix_object_name("QXSE" + std::to_string(pid)); }
std::string map_name(int pid) { return "QXSM" + std::to_string(pid); }  // not decorated

std::atomic_ref<std::uint32_t> slot_word(std::uint32_t* p) { return std::atomic_ref<std::uint32_t>(*p); }

void close_mailbox(SignalState& s) {
  logf(PX_FLAG_LOG_SIGNAL, "Terminating signal thread - about to unmap view of file");
  if (s.slot) plat::unmap_view(s.slot);
  s.slot = nullptr;
  logf(PX_FLAG_LOG_SIGNAL, "Terminating signal thread - closing shared memory");
  if (s.mailbox_map > 0) plat::close_handle(s.mailbox_map);
  s.mailbox_map = 0;
  logf(PX_FLAG_LOG_SIGNAL, "Terminating signal thread - closing IPC Event");
  if (s.mailbox_event > 0) plat::close_handle(s.mailbox_event);
  s.mailbox_event = 0;
}

// Makes the mailbox of this process; false (logged, nothing left open) on failure.
bool open_mailbox(SignalState& s) {
  int pid = plat::process_id();
  std::string ename = event_name(pid), mname = map_name(pid);
  // The mapping before the event: the event is what tells others the mailbox is live.
  s.mailbox_map = plat::mapping_create(mname.c_str(), 4, false, nullptr);
  if (s.mailbox_map < 0) {
    logf(0, "File mapping creation failed code %ld", long(errno));
  } else {
    plat::allow_all_access(s.mailbox_map);
    std::size_t size = 0;
    s.slot = static_cast<std::uint32_t*>(plat::map_view(s.mailbox_map, nullptr, true, &size));
    if (s.slot && size < 4) {  // someone else's object under our name
      plat::unmap_view(s.slot);
      s.slot = nullptr;
      errno = EINVAL;
    }
    if (!s.slot) logf(0, "File mapping creation failed code %ld", long(errno));
  }
  if (s.slot) {
    slot_word(s.slot).store(0);
    s.mailbox_event = plat::event_create(ename.c_str(), true, false, nullptr);
    if (s.mailbox_event < 0) logf(0, "Event creation failed code %ld", long(errno));
    else plat::allow_all_access(s.mailbox_event);
  }
  if (!s.slot || s.mailbox_event <= 0) {
    close_mailbox(s);
    return false;
  }
  return true;
}

void signal_thread(void*) {
  SignalState& s = sg();
  int last = 0;
  for (;;) {
    if (plat::wait_one(s.mailbox_event, -1) == plat::Wait::Failed) break;
    // Reset before taking the number, so that a signal arriving meanwhile is never
    // cleared unseen: its sender sets the event again after writing.
    plat::event_reset(s.mailbox_event);
    int n = static_cast<int>(slot_word(s.slot).exchange(0));
    if (n == PX_SIG_STOP_THREAD || n == PX_SIG_EXIT) {
      last = n;
      break;
    }
    if (n == 0) continue;
    {
      std::lock_guard lk(s.mu);
      s.pending.exchange(n);
      plat::event_set(s.notify.load());
    }
    logf(PX_FLAG_LOG_SIGNAL, "Worker thread got signal:%d\n", n);
  }
  if (last == PX_SIG_STOP_THREAD) logf(PX_FLAG_LOG_SIGNAL, "Signal thread got message to quit");
  if (last == PX_SIG_EXIT) logf(PX_FLAG_LOG_SIGNAL, "Signal thread got SIGKILL - destroying this process");
  close_mailbox(s);
  if (last == PX_SIG_EXIT) {
    logf(PX_FLAG_LOG_SIGNAL, "Terminating signal thread - closing notify event");
    logf(PX_FLAG_LOG_SIGNAL, "Terminating signal thread - doing hari kari");
    plat::exit_now(0);
  }
  logf(PX_FLAG_LOG_SIGNAL, "Terminating signal thread - thread plopping off");
}

}  // namespace

namespace ipc {
plat::Handle notify_event() { return sg().notify.load(); }
}  // namespace ipc

int posix_signal_start() {
  SignalState& s = sg();
  if (s.thread > 0) return 0;
  plat::Handle notify = plat::event_create(nullptr, true, false, nullptr);
  if (notify < 0) {
    logf(0, "Event creation failed code %ld", long(errno));
    return -1;
  }
  s.notify.store(notify);
  // The mailbox is made here, before the thread runs, so that a just-started process
  // already counts as live and is reachable without waiting for the thread.
  if (!open_mailbox(s)) return -1;
  s.thread = plat::thread_start(signal_thread, nullptr);
  if (s.thread < 0) {
    s.thread = 0;
    close_mailbox(s);
    failure_report(PX_FAIL_THREAD, "signal thread");
    return -1;
  }
  return 0;
}

void posix_signal_stop() {
  SignalState& s = sg();
  if (s.thread <= 0) return;
  logf(PX_FLAG_LOG_SIGNAL, "Terminating signal worker thread");
  // The stop signal to the own process, through the mailbox this process holds.
  if (s.slot && s.mailbox_event > 0) {
    slot_word(s.slot).store(static_cast<std::uint32_t>(PX_SIG_STOP_THREAD));
    plat::event_set(s.mailbox_event);
  } else {
    posix_send_signal(plat::process_id(), PX_SIG_STOP_THREAD);
  }
  if (plat::thread_join(s.thread, 200) != 0)
    logf(PX_FLAG_LOG_SIGNAL, "Timeout waiting for worker thread to quit");
  plat::close_handle(s.thread);  // a thread that did not end is left detached
  s.thread = 0;
  logf(PX_FLAG_LOG_SIGNAL, "Terminating signal thread - closing notify event");
  {
    std::lock_guard lk(s.mu);
    plat::Handle n = s.notify.exchange(0);
    if (n > 0) plat::close_handle(n);
  }
}

int posix_send_signal(int pid, int sig) {
  std::string ename = event_name(pid), mname = map_name(pid);
  plat::Handle ev = plat::event_open(ename.c_str());
  if (ev < 0) {
    logf(PX_FLAG_LOG_SIGNAL, "Could not access event: code %ld", long(errno));
    set_errno(PX_ESRCH);
    return -1;
  }
  plat::Handle map = plat::mapping_open(mname.c_str());
  if (map < 0) {
    logf(PX_FLAG_LOG_SIGNAL, "Could not access signal shared memory code %ld", long(errno));
    plat::close_handle(ev);
    set_errno(PX_ESRCH);
    return -1;
  }
  int result = 1;
  if (sig != 0) {  // 0 only tests that the mailbox can be reached
    std::size_t size = 0;
    auto* slot = static_cast<std::uint32_t*>(plat::map_view(map, nullptr, true, &size));
    if (!slot || size < 4) {
      logf(PX_FLAG_LOG_SIGNAL, "Could not map signal shared memory code %ld", long(errno));
      if (slot) plat::unmap_view(slot);
      set_errno(PX_ESRCH);
      result = -1;
    } else {
      slot_word(slot).store(static_cast<std::uint32_t>(sig));
      plat::event_set(ev);
      plat::unmap_view(slot);
    }
  }
  plat::close_handle(map);
  plat::close_handle(ev);
  return result;
}

int kill(int pid, int sig) {
  int r = posix_send_signal(pid, sig);
  if (r == 1) logf(PX_FLAG_LOG_SIGNAL, "Sent signal %d to process %d", sig, pid);
  return r == 1 ? 0 : -1;
}

int posix_process_has_signal_event(int pid) {
  std::string ename = event_name(pid);
  const int live = plat::object_live(ename.c_str());
  if (live == 1) return 1;
  // A mailbox that cannot be opened (another account's) belongs to a live job
  // unless its process is known to be gone.
  if (live == 2) return plat::process_gone(pid) ? 2 : 1;
  return 2;
}

int posix_collect_signal() {
  SignalState& s = sg();
  int n;
  {
    std::lock_guard lk(s.mu);
    n = s.pending.exchange(0);
    if (n == 0) return 0;
    plat::event_reset(s.notify.load());
  }
  logf(PX_FLAG_LOG_SIGNAL, "Collected signal: %d", n);
  return n;
}

int posix_peek_signal() {
  int n = sg().pending.load();
  logf(PX_FLAG_LOG_SIGNAL, "Collected signal NR: %d", n);
  return n;
}

plat::Handle posix_signal_event() { return sg().notify.load(); }

int posix_signal_event_fd() {
  plat::Handle n = sg().notify.load();
  return n > 0 ? plat::event_fd(n) : -1;
}

}  // namespace px
