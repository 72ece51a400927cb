// Message queues: the 8240-byte mapping "QXMSGM%08X" (48-byte header, 8192-byte data
// area of records {length = text + 8, type, text}, little-endian), the manual-reset
// events "QXMSGE" (posted) and "QXMSGF" (freed) and the mutex "QXMSGX". Calls plat.
#include "pxipc_impl.h"
#include "platmisc.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

namespace px {
using ipc::IpcRecord;
using ipc::RecordPtr;

namespace {

constexpr std::uint32_t kFirstOff = 16, kEndOff = 20, kUsedOff = 24, kCapOff = 28,
                        kSenderOff = 30, kReceiverOff = 32, kSendTimeOff = 36,
                        kRecvTimeOff = 40, kChangeTimeOff = 44;
constexpr std::uint32_t kCapacity = static_cast<std::uint32_t>(kQueueDataSize);
constexpr int kMutexWaitMs = 10000;
constexpr int kWaitSliceMs = 500;

void* as_ptr(const IpcRecord& r) { return static_cast<void*>(r.view); }
unsigned char* data(const IpcRecord& r) { return r.view + kQueueHeaderSize; }

RecordPtr find_queue(int msqid) {
  RecordPtr r = ipc::find_record(msqid, IpcRecord::MessageQueue);
  if (!r) set_errno(PX_ENOENT);
  return r;
}

// Checks the record chain another process may have written: every length at least
// 8 and inside the records, ending exactly at the end offset, which matches the
// bytes in use. A damaged queue cannot be trusted to be read: it is emptied.
bool chain_ok(const IpcRecord& r) {
  std::uint32_t end = load_le32(r.view + kEndOff);
  bool ok = end <= kCapacity && load_le32(r.view + kFirstOff) == 0 &&
            load_le16(r.view + kUsedOff) == end;
  for (std::uint32_t pos = 0; ok && pos < end;) {
    std::uint32_t len = load_le32(data(r) + pos);
    if (len < 8 || len > end - pos) ok = false;
    pos += len;
  }
  if (!ok) {
    logf(0, "Message queue %p was damaged - emptied", as_ptr(r));
    store_le32(r.view + kFirstOff, 0);
    store_le32(r.view + kEndOff, 0);
    store_le16(r.view + kUsedOff, 0);
    set_errno(PX_EINVAL);
  }
  return ok;
}

// Takes the queue's mutex for at most 10 s. An owner that died leaves the mutex to
// us: released again at once and reported as the failure it is, so that the next
// call finds a working queue.
bool lock_queue(const IpcRecord& r, const char* who) {
  bool abandoned = false;
  plat::Wait w = ipc::take_mutex(r.mutex, kMutexWaitMs, &abandoned);
  if (w == plat::Wait::Signalled && !abandoned) return true;
  if (w == plat::Wait::Signalled) {
    chain_ok(r);  // the dead owner may have left it half-changed
    plat::mutex_release(r.mutex);
  }
  logf(PX_FLAG_LOG_MSG, "%s::Mutex wait failed abandoned", who);
  set_errno(PX_ENOENT);
  return false;
}

bool type_matches(std::int32_t have, std::int32_t want) {
  if (want == 0) return true;
  if (want > 0) return have == want;
  return static_cast<std::int64_t>(have) <= -static_cast<std::int64_t>(want);
}

bool open_sync(IpcRecord& r, int key) {
  bool shared = key != 0;
  std::string e = ipc::key_name("QXMSGE", key), f = ipc::key_name("QXMSGF", key),
              x = ipc::key_name("QXMSGX", key);
  r.event = plat::event_create(shared ? e.c_str() : nullptr, true, false, nullptr);
  if (r.event < 0) {
    logf(PX_FLAG_LOG_MSG, "Failed to create event %s for semaphore", e.c_str());
    return false;
  }
  r.event2 = plat::event_create(shared ? f.c_str() : nullptr, true, false, nullptr);
  if (r.event2 < 0) {
    logf(PX_FLAG_LOG_MSG, "Failed to create event %s for semaphore", f.c_str());
    return false;
  }
  r.mutex = plat::mutex_create(shared ? x.c_str() : nullptr, nullptr);
  if (r.mutex < 0) {
    logf(PX_FLAG_LOG_MSG, "Failed to create mutex %s for semaphore", x.c_str());
    return false;
  }
  if (shared)
    for (plat::Handle h : {r.event, r.event2, r.mutex}) plat::allow_all_access(h);
  return true;
}

}  // namespace

int msgget(int key, int flags) {
  std::lock_guard lk(posix_critical_section());
  const bool exclusive = key != 0 && (flags & PX_IPC_CREAT) && (flags & PX_IPC_EXCL);
  if (RecordPtr held = ipc::find_by_key(key, IpcRecord::MessageQueue)) {
    if (exclusive) {
      set_errno(PX_EEXIST);
      return -1;
    }
    int id = ipc::add_record(held);
    logf(PX_FLAG_LOG_MSG, "Allocated message queue %p", as_ptr(*held));
    return id;
  }
  std::string mname = ipc::key_name("QXMSGM", key);
  auto r = std::make_shared<IpcRecord>();
  r->kind = IpcRecord::MessageQueue;
  r->key = key;
  r->dir = plat::ipc_dir();
  bool create = key == 0 || (flags & PX_IPC_CREAT);
  bool fresh = false;
  auto fail = [&](int e) {
    logf(PX_FLAG_LOG_MSG, "msgget failed");
    set_errno_native(e);
    return -1;
  };
  if (!create) {
    r->mapping = plat::mapping_open(mname.c_str());
    if (r->mapping < 0) {
      int e = errno;
      logf(PX_FLAG_LOG_MSG, "Failed to open shared memory for message queue %s", mname.c_str());
      return fail(e);
    }
    if (!open_sync(*r, key)) return fail(errno);
  } else {
    // Events and mutex first: whoever finds the mapping finds them too.
    if (!open_sync(*r, key)) return fail(errno);
    bool existed = false;
    if (ipc::take_mutex(r->mutex, kMutexWaitMs, nullptr) != plat::Wait::Signalled)
      return fail(ETIMEDOUT);
    r->mapping = plat::mapping_create(key == 0 ? nullptr : mname.c_str(), kQueueSize, false, &existed);
    if (r->mapping < 0) {
      int e = errno;
      plat::mutex_release(r->mutex);
      return fail(e);
    }
    if (existed && exclusive) {
      plat::mutex_release(r->mutex);
      set_errno(PX_EEXIST);
      return -1;
    }
    if (key != 0) plat::allow_all_access(r->mapping);
    fresh = !existed;
  }
  r->view = static_cast<unsigned char*>(plat::map_view(r->mapping, nullptr, true, &r->size));
  int e = errno;
  if (r->view && r->size < kQueueSize) {
    e = EINVAL;  // not a queue of this library
  } else if (r->view && fresh) {
    std::memset(r->view, 0, kQueueHeaderSize);
    store_le16(r->view + kCapOff, static_cast<std::uint16_t>(kCapacity));
    logf(PX_FLAG_LOG_MSG, "Created a new msq %s", mname.c_str());
  } else if (r->view) {
    logf(PX_FLAG_LOG_MSG, "Opened message queue %s", mname.c_str());
  }
  if (create) plat::mutex_release(r->mutex);
  if (!r->view || r->size < kQueueSize) return fail(e);
  void* where = as_ptr(*r);
  int id = ipc::add_record(std::move(r));
  logf(PX_FLAG_LOG_MSG, "Allocated message queue %p", where);
  return id;
}

int msgsnd(int msqid, const void* msgp, int textlen, int flags) {
  RecordPtr r = find_queue(msqid);
  if (!r) return -1;
  if (textlen < 0 || !msgp) {
    set_errno(PX_EINVAL);
    return -1;
  }
  if (!lock_queue(*r, "msgsnd")) return -1;
  if (!chain_ok(*r)) {
    plat::mutex_release(r->mutex);
    return -1;
  }
  std::uint32_t used = load_le16(r->view + kUsedOff);
  if (static_cast<std::uint64_t>(used) + static_cast<std::uint64_t>(textlen) + 8 < kCapacity) {
    std::uint32_t len = static_cast<std::uint32_t>(textlen) + 8;
    std::uint32_t end = load_le32(r->view + kEndOff);
    std::int32_t type;
    std::memcpy(&type, msgp, 4);
    unsigned char* rec = data(*r) + end;
    store_le32(rec, len);
    store_le32(rec + 4, static_cast<std::uint32_t>(type));
    std::memcpy(rec + 8, static_cast<const unsigned char*>(msgp) + 4, static_cast<std::size_t>(textlen));
    store_le32(r->view + kEndOff, end + len);
    store_le16(r->view + kUsedOff, static_cast<std::uint16_t>(used + len));
    std::uint32_t now = ipc::now_seconds();
    store_le32(r->view + kSendTimeOff, now);
    store_le32(r->view + kChangeTimeOff, now);
    store_le16(r->view + kSenderOff, static_cast<std::uint16_t>(plat::process_id()));
    plat::event_set(r->event);
    plat::event_reset(r->event2);
    plat::mutex_release(r->mutex);
    logf(PX_FLAG_LOG_MSG, "msgsnd::Message sent");
    return 0;
  }
  plat::mutex_release(r->mutex);
  if (flags & PX_IPC_NOWAIT) {
    set_errno(PX_EAGAIN);
    return -1;
  }
  // Full: wait once for space or a signal; the caller decides whether to send again.
  std::this_thread::yield();
  plat::Handle hs[2] = {r->event2, ipc::notify_event()};
  int idx = -1;
  plat::Wait w = plat::wait_any(hs, kWaitSliceMs, &idx);
  set_errno(w == plat::Wait::Signalled && idx == 1 ? PX_EINTR : PX_EAGAIN);
  return -1;
}

int msgrcv(int msqid, void* msgp, int capacity, int msgtype, int flags) {
  RecordPtr r = find_queue(msqid);
  if (!r) return -1;
  if (capacity < 0 || !msgp) {
    set_errno(PX_EINVAL);
    return -1;
  }
  logf(PX_FLAG_LOG_MSG, "msgrcv::wants %d bytes. msgtype %d", capacity, msgtype);
  for (;;) {
    if (!lock_queue(*r, "msgrcv")) return -1;
    if (!chain_ok(*r)) {
      plat::mutex_release(r->mutex);
      return -1;
    }
    std::uint32_t end = load_le32(r->view + kEndOff);
    std::uint32_t pos = 0, len = 0;
    for (; pos < end; pos += len) {
      len = load_le32(data(*r) + pos);
      if (type_matches(static_cast<std::int32_t>(load_le32(data(*r) + pos + 4)), msgtype)) break;
    }
    if (pos < end) {
      unsigned char* rec = data(*r) + pos;
      std::uint32_t text = len - 8;
      std::uint32_t copy = text < static_cast<std::uint32_t>(capacity) ? text : static_cast<std::uint32_t>(capacity);
      std::int32_t type = static_cast<std::int32_t>(load_le32(rec + 4));
      std::memcpy(msgp, &type, 4);
      std::memcpy(static_cast<unsigned char*>(msgp) + 4, rec + 8, copy);
      int result = (text <= static_cast<std::uint32_t>(capacity) || (flags & PX_MSG_NOERROR))
                       ? static_cast<int>(copy)
                       : -1;
      // The record leaves the queue either way.
      std::memmove(rec, rec + len, end - pos - len);
      store_le32(r->view + kEndOff, end - len);
      store_le16(r->view + kUsedOff, static_cast<std::uint16_t>(end - len));
      if (result >= 0) {
        std::uint32_t now = ipc::now_seconds();
        store_le32(r->view + kRecvTimeOff, now);
        store_le32(r->view + kChangeTimeOff, now);
        store_le16(r->view + kReceiverOff, static_cast<std::uint16_t>(plat::process_id()));
      }
      plat::mutex_release(r->mutex);
      plat::event_reset(r->event);
      if (result >= 0) {
        plat::event_set(r->event2);
        logf(PX_FLAG_LOG_MSG, "msgrcv::Message received");
      } else {
        set_errno(PX_E2BIG);
        logf(PX_FLAG_LOG_MSG, "msgrcv::Message not received");
      }
      return result;
    }
    plat::mutex_release(r->mutex);
    if (flags & PX_IPC_NOWAIT) {
      logf(PX_FLAG_LOG_MSG, "msgrcv::No message was waiting - returning");
      set_errno(PX_ENOMSG);
      return -1;
    }
    logf(PX_FLAG_LOG_MSG, "msgrcv::No message was waiting - sleeping");
    std::this_thread::yield();
    plat::Handle hs[2] = {r->event, ipc::notify_event()};
    int idx = -1;
    plat::Wait w = plat::wait_any(hs, kWaitSliceMs, &idx);
    if (w == plat::Wait::Signalled && idx == 1) {
      logf(PX_FLAG_LOG_MSG, "msgrcv::Wait interrupted");
      set_errno(PX_EINTR);
      return -1;
    }
    if (w == plat::Wait::Failed) {
      int e = errno;
      logf(PX_FLAG_LOG_MSG, "msgrcv::Wait abandoned");
      set_errno_native(e);
      return -1;
    }
  }
}

int msgctl(int msqid, int cmd, void* buf) {
  switch (cmd) {
    case PX_IPC_RMID: {
      RecordPtr r = find_queue(msqid);
      if (!r) return -1;
      logf(PX_FLAG_LOG_MSG, "Removing message queue %p", as_ptr(*r));
      ipc::remove_record(msqid, IpcRecord::MessageQueue);
      return 0;
    }
    case PX_IPC_STAT: {
      RecordPtr r = find_queue(msqid);
      if (!r) return -1;
      if (!buf) {
        set_errno(PX_ENOENT);
        return -1;
      }
      std::memcpy(buf, r->view, kQueueHeaderSize);
      return 0;
    }
    default:
      failure_report(PX_FAIL_UNIMPLEMENTED, "msgctl::Unknown command");
      set_errno(PX_EINVAL);
      return -1;
  }
}

}  // namespace px
