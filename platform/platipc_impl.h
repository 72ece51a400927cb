// Internal to the platform's IPC files: the process's object and handle tables, the
// layout of a named object's file, and the helpers that platipc*.cpp share.
#pragma once

#include "platipc.h"
#include "platretry.h"
#include "bytes.h"

#include <sys/types.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <pthread.h>

namespace plat::ipc {

enum class Kind : std::uint32_t { Mapping = 1, Event = 2, Mutex = 3, Thread = 4 };

// File of a named object: a 64-byte header at offset 0, little-endian:
//   0 magic  4 kind  8 flags (1 manual-reset, 2 read-only)  16 data size (64-bit)
// events: 32 state  36 generation  40 waiters (native 32-bit words, used as futexes)
// mutexes: the pthread mutex at offset 64.  Mappings: the data from offset 4096.
inline constexpr std::uint32_t kMagic = 0x4350494Bu;  // "KIPC"
inline constexpr std::uint32_t kFlagManual = 1;
inline constexpr std::uint32_t kFlagReadonly = 2;
inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kStateOff = 32;
inline constexpr std::size_t kGenOff = 36;
inline constexpr std::size_t kWaitersOff = 40;
inline constexpr std::size_t kMutexOff = 64;
static_assert(kMutexOff + sizeof(pthread_mutex_t) <= kPageSize);
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);

// What the namespace directory lets others do, from its last check.
struct DirKind {
  bool private_dir = true;  // nobody but its owner can enter it
  bool group_dir = false;   // the kelm-group directory: group members create objects
};

// One per distinct object per process; handles and views share it.
struct Object {
  Kind kind{};
  bool named = false;
  std::string path;  // named: file in the namespace
  DirKind dir_kind;  // named: of the namespace it was found in
  int fd = -1;       // named: holds the reference lock; private mapping: memfd
  dev_t dev = 0;
  ino_t ino = 0;
  int refs = 0;  // open handles and views (guarded by the table mutex)
  // mappings
  std::size_t size = 0;
  off_t data_offset = 0;
  bool readonly = false;
  // events and mutexes: the object's page (named: the file's first page)
  unsigned char* page = nullptr;
  bool manual = false;
  int efd = -1;  // local event
  std::atomic<std::uint32_t> lstate{0};
  // threads
  pthread_t thread{};
  bool joined = false;
  ~Object();

  std::atomic_ref<std::uint32_t> word(std::size_t off) const {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(page + off));
  }
  pthread_mutex_t* mutex() const { return reinterpret_cast<pthread_mutex_t*>(page + kMutexOff); }
};

using ObjectPtr = std::shared_ptr<Object>;

// Looks a handle up; null with EBADF when it is not open.
ObjectPtr lookup(Handle h);
// A new handle for an object that already counts this reference.
Handle add_handle(ObjectPtr obj);

// Drops one handle's or view's reference (see platipc.cpp).
void drop_ref(const ObjectPtr& o);

// The namespace directory (see ipc_dir) and what it lets others do; "" with errno
// when no usable directory exists.
std::string namespace_dir(DirKind* kind);

// How long a process waits for another's namespace lock (default 5000 ms) before it
// fails with ETIMEDOUT; tests shorten it.
void set_namespace_lock_limit_ms(int ms);

// Creates or opens a named object of a kind under the namespace lock. size: mapping
// data size (create only). On success the object holds its reference lock.
// owner_only: a file this call creates stays mode 0600 (not shared with the group).
ObjectPtr named_object(const char* name, Kind kind, bool create, std::size_t size,
                       std::uint32_t flags, bool* existed, bool owner_only = false);


}  // namespace plat::ipc
