// Semaphore sets: the mapping "SEMM%08X" (32-byte header, 12 bytes per semaphore,
// little-endian), guarded by the mutex "SEMS%08X", with the auto-reset event
// "SEME%08X" set whenever a value grows. Calls plat's mappings, mutexes and waits.
#include "pxipc_impl.h"
#include "platmisc.h"

#include <cerrno>
#include <cstring>

namespace px {
using ipc::IpcRecord;
using ipc::RecordPtr;

namespace {

constexpr std::size_t kValueOff = 0, kPidOff = 4, kNcntOff = 8, kZcntOff = 10;
constexpr int kMaxSems = 0xFFFF;
// A waiter looks at its value again at least this often, even without a wake-up:
// one release wakes one waiter, which may be waiting for another semaphore.
constexpr int kRecheckMs = 1000;

void* as_ptr(const IpcRecord& r) { return static_cast<void*>(r.view); }

// Number of semaphores: the header's count, never more than the mapping holds
// (whatever another process wrote there).
unsigned nsems(const IpcRecord& r) {
  unsigned n = load_le16(r.view + 20);
  std::size_t fit = r.size < kSemSetHeaderSize ? 0 : (r.size - kSemSetHeaderSize) / kSemRecordSize;
  return n < fit ? n : static_cast<unsigned>(fit);
}

unsigned char* sem_rec(const IpcRecord& r, unsigned i) {
  return r.view + kSemSetHeaderSize + kSemRecordSize * i;
}

RecordPtr find_set(int semid) {
  RecordPtr r = ipc::find_record(semid, IpcRecord::SemaphoreSet);
  if (!r) {
    set_errno(PX_ENOENT);
    return nullptr;
  }
  if (r->mutex <= 0) {
    logf(0, "Could not find NT system semaphore for semid %p", as_ptr(*r));
    set_errno(PX_ENOENT);
    return nullptr;
  }
  return r;
}

void lock(const IpcRecord& r) { ipc::take_mutex(r.mutex, -1, nullptr); }
void unlock(const IpcRecord& r) { plat::mutex_release(r.mutex); }

void note_change(unsigned char* rec, std::uint16_t value) {
  store_le16(rec + kValueOff, value);
  store_le32(rec + kPidOff, static_cast<std::uint32_t>(plat::process_id()));
}

// The wait of a take or a wait-for-zero; the mutex is held on entry and on return.
// deadline < 0: without end. True when the operation could be applied.
bool wait_for(const IpcRecord& r, unsigned num, int op, std::int64_t deadline) {
  errno = 0;
  for (;;) {
    unlock(r);
    int slice = kRecheckMs;
    if (deadline >= 0) {
      std::int64_t left = deadline - static_cast<std::int64_t>(plat::monotonic_ms());
      if (left < slice) slice = left > 0 ? static_cast<int>(left) : 0;
    }
    plat::Handle hs[2] = {r.event, ipc::notify_event()};
    int idx = -1;
    plat::Wait w = plat::wait_any(hs, slice, &idx);
    int wait_errno = errno;
    lock(r);
    if (w == plat::Wait::Signalled && idx == 1) {
      set_errno(PX_EINTR);
      return false;
    }
    if (w == plat::Wait::Failed) {
      logf(0, "Invalid response from semaphore WaitForMultipleObjects: %ld", long(wait_errno));
      set_errno_native(wait_errno);
      return false;
    }
    if (w == plat::Wait::Timeout && deadline >= 0 &&
        static_cast<std::int64_t>(plat::monotonic_ms()) >= deadline) {
      set_errno(PX_EINTR);
      return false;
    }
    if (num >= nsems(r)) {  // the set shrank under us (another process's garbage)
      set_errno(PX_ERANGE);
      return false;
    }
    unsigned char* rec = sem_rec(r, num);
    std::uint16_t v = load_le16(rec + kValueOff);
    if (op < 0 && v >= static_cast<unsigned>(-op)) {
      note_change(rec, static_cast<std::uint16_t>(v + op));
      return true;
    }
    if (op == 0 && v == 0) return true;
  }
}

int do_semop(int semid, const PosixSemOp* ops, unsigned nops, std::int64_t limit_ms) {
  RecordPtr r = find_set(semid);
  if (!r) return -1;
  if (nops > 0 && !ops) {
    set_errno(PX_EINVAL);
    return -1;
  }
  if (nops > 1) logf(0, "WARNING! Multiple semop operations are not atomic for semid %p", as_ptr(*r));
  std::int64_t deadline =
      limit_ms < 0 ? -1 : static_cast<std::int64_t>(plat::monotonic_ms()) + limit_ms;
  lock(*r);
  store_le32(r->view + 24, ipc::now_seconds());
  bool grew = false, ok = true;
  for (unsigned k = 0; k < nops && ok; ++k) {
    const PosixSemOp& o = ops[k];
    unsigned n = nsems(*r);
    if (o.sem_num >= n) {
      logf(0, "Attempting to access semaphore %d - max is %d in semid %p", int(o.sem_num), int(n), as_ptr(*r));
      set_errno(PX_ERANGE);
      ok = false;
      break;
    }
    unsigned char* rec = sem_rec(*r, o.sem_num);
    std::uint16_t v = load_le16(rec + kValueOff);
    logf(PX_FLAG_LOG_SEM, "semop semid %p semaphore %d value %d operation %d", as_ptr(*r),
         int(o.sem_num), int(v), int(o.sem_op));
    if (o.sem_op > 0) {
      note_change(rec, static_cast<std::uint16_t>(v + o.sem_op));  // 16 bits, wraps
      grew = true;
    } else if (o.sem_op < 0 && v >= static_cast<unsigned>(-o.sem_op)) {
      note_change(rec, static_cast<std::uint16_t>(v + o.sem_op));
    } else if (o.sem_op < 0 || v != 0) {
      if (o.sem_flg & PX_IPC_NOWAIT) {
        set_errno(PX_EAGAIN);
        ok = false;
      } else {
        ok = wait_for(*r, o.sem_num, o.sem_op, deadline);
      }
    }
  }
  unlock(*r);
  if (grew) plat::event_set(r->event);
  logf(PX_FLAG_LOG_SEM, "semop semid %p returns %d", as_ptr(*r), ok ? 0 : -1);
  return ok ? 0 : -1;
}

int do_semctl(int semid, int semnum, int cmd, int val, void* ptr) {
  RecordPtr r = find_set(semid);
  if (!r) return -1;
  unsigned n = nsems(*r);
  if (semnum < 0 || static_cast<unsigned>(semnum) >= n) {
    set_errno(PX_EINVAL);
    return -1;
  }
  unsigned char* rec = sem_rec(*r, static_cast<unsigned>(semnum));
  switch (cmd) {
    case PX_IPC_RMID:
      logf(0, "Removing semaphore %p", as_ptr(*r));
      ipc::remove_record(semid, IpcRecord::SemaphoreSet);
      return 0;
    case PX_IPC_SET: {
      if (!ptr) break;
      lock(*r);
      // The count stays the creator's: the records behind the header do not move.
      unsigned char keep[2] = {r->view[20], r->view[21]};
      std::memcpy(r->view, ptr, kSemSetHeaderSize);
      r->view[20] = keep[0];
      r->view[21] = keep[1];
      unlock(*r);
      plat::event_set(r->event);
      return 0;
    }
    case PX_IPC_STAT:
      if (!ptr) break;
      std::memcpy(ptr, r->view, kSemSetHeaderSize);
      return 0;
    case PX_GETNCNT: return load_le16(rec + kNcntOff);
    case PX_GETZCNT: return load_le16(rec + kZcntOff);
    case PX_GETPID: return static_cast<int>(load_le32(rec + kPidOff));
    case PX_GETVAL: return load_le16(rec + kValueOff);
    case PX_GETALL: {
      if (!ptr) break;
      auto* out = static_cast<std::uint16_t*>(ptr);
      lock(*r);
      for (unsigned i = 0; i < nsems(*r); ++i) out[i] = load_le16(sem_rec(*r, i) + kValueOff);
      unlock(*r);
      return 0;
    }
    case PX_SETVAL:
      lock(*r);
      note_change(rec, static_cast<std::uint16_t>(val));
      unlock(*r);
      plat::event_set(r->event);
      return 0;
    case PX_SETALL: {
      if (!ptr) break;
      const auto* in = static_cast<const std::uint16_t*>(ptr);
      lock(*r);
      for (unsigned i = 0; i < nsems(*r); ++i) store_le16(sem_rec(*r, i) + kValueOff, in[i]);
      unlock(*r);
      plat::event_set(r->event);
      return 0;
    }
    default:
      set_errno(PX_EINVAL);
      failure_report(PX_FAIL_UNIMPLEMENTED, "Semaphore::Unknown");
      return -1;
  }
  set_errno(PX_EINVAL);  // a command that needs a buffer got none
  return -1;
}

// Opens the mutex and event of a set (creating what is missing: the creator makes
// them before the mapping, so an opener that finds the mapping finds them too).
bool open_sync(IpcRecord& r, const std::string& mname, const std::string& ename, bool shared) {
  r.mutex = plat::mutex_create(shared ? mname.c_str() : nullptr, nullptr);
  if (r.mutex < 0) {
    logf(0, "Failed to create mutex %s for semaphore", mname.c_str());
    return false;
  }
  r.event = plat::event_create(shared ? ename.c_str() : nullptr, false, false, nullptr);
  if (r.event < 0) {
    logf(0, "Failed to create event %s for semaphore", ename.c_str());
    return false;
  }
  if (shared) {
    plat::allow_all_access(r.mutex);
    plat::allow_all_access(r.event);
  }
  return true;
}

}  // namespace

int semget(int key, int count, int flags) {
  if (count < 0 || count > kMaxSems) {
    set_errno(PX_EINVAL);
    return -1;
  }
  std::lock_guard lk(posix_critical_section());
  if (RecordPtr held = ipc::find_by_key(key, IpcRecord::SemaphoreSet)) {
    int id = ipc::add_record(held);
    logf(PX_FLAG_LOG_SEM, "Allocated semid %p for %d semaphores", as_ptr(*held), int(nsems(*held)));
    return id;
  }
  std::string mapname = ipc::key_name("SEMM", key);
  std::string mname = ipc::key_name("SEMS", key), ename = ipc::key_name("SEME", key);
  auto r = std::make_shared<IpcRecord>();
  r->kind = IpcRecord::SemaphoreSet;
  r->key = key;
  r->dir = plat::ipc_dir();
  std::size_t size = kSemSetHeaderSize + kSemRecordSize * static_cast<std::size_t>(count);
  // A set is only made with at least one semaphore; a count of 0 looks the set up.
  bool create = (key == 0 || (flags & PX_IPC_CREAT)) && count > 0;
  bool fresh = false;
  auto fail = [&](int e) {
    logf(0, "Semget failed");
    set_errno_native(e);
    return -1;
  };
  if (!create) {
    r->mapping = plat::mapping_open(mapname.c_str());
    if (r->mapping < 0) {
      int e = errno;
      logf(0, "Failed to open shared memory for semaphore %s", mapname.c_str());
      return fail(e);
    }
    if (!open_sync(*r, mname, ename, true)) return fail(errno);
  } else {
    if (!open_sync(*r, mname, ename, key != 0)) return fail(errno);
    bool existed = false;
    lock(*r);  // an opener's first operation waits for the header
    r->mapping = plat::mapping_create(key == 0 ? nullptr : mapname.c_str(), size, false, &existed);
    if (r->mapping < 0) {
      int e = errno;
      unlock(*r);
      return fail(e);
    }
    if (key != 0) plat::allow_all_access(r->mapping);
    fresh = !existed;
  }
  r->view = static_cast<unsigned char*>(plat::map_view(r->mapping, nullptr, true, &r->size));
  if (!r->view || r->size < kSemSetHeaderSize) {
    int e = r->view ? EINVAL : errno;  // too small for a set: not one of this library's
    if (create) unlock(*r);
    return fail(e);
  }
  if (fresh) {
    std::memset(r->view, 0, r->size);
    store_le16(r->view + 20, static_cast<std::uint16_t>(count));
    store_le32(r->view + 28, ipc::now_seconds());
    logf(0, "Created a new semaphore %s", mapname.c_str());
  }
  if (create) unlock(*r);
  unsigned n = nsems(*r);
  void* where = as_ptr(*r);
  int id = ipc::add_record(std::move(r));
  logf(PX_FLAG_LOG_SEM, "Allocated semid %p for %d semaphores", where, int(n));
  return id;
}

int semop(int semid, const PosixSemOp* ops, unsigned nops) { return do_semop(semid, ops, nops, -1); }

int posix_sem_wait_timeout(int semid, int seconds) {
  if (seconds < 0) {
    set_errno(PX_EINVAL);
    return -1;
  }
  PosixSemOp op{0, -1, 0};
  return do_semop(semid, &op, 1, seconds == 0 ? -1 : std::int64_t(seconds) * 1000);
}

int semctl(int semid, int semnum, int cmd, int arg) { return do_semctl(semid, semnum, cmd, arg, nullptr); }
int semctl(int semid, int semnum, int cmd, void* arg) {
  return do_semctl(semid, semnum, cmd, static_cast<int>(reinterpret_cast<std::intptr_t>(arg)), arg);
}

}  // namespace px
