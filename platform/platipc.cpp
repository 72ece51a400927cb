// Named objects as files in one namespace directory with the lifetime of the last
// handle: the namespace, the reference-lock protocol, the handle table, mappings and
// their views. Events, mutexes, waits and threads build on it (platipc_sync.cpp).
#include "platipc_impl.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <vector>

#include "platmisc.h"

namespace plat {
namespace ipc {
namespace {

struct Slot {
  ObjectPtr obj;
  std::uint8_t gen = 0;
};

struct View {
  ObjectPtr obj;
  std::size_t len = 0;
};

// Process-wide tables: handles, views, and the named objects by file identity (so
// that one process holds one descriptor and one reference per object).
struct State {
  std::mutex ns_mu;  // this process's threads in the namespace, in turn (before the file lock)
  std::mutex mu;     // the tables below and the objects' reference counts
  std::vector<Slot> slots;
  std::vector<std::size_t> free_slots;
  std::map<void*, View> views;
  std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Object>> by_id;
  std::once_flag group_once;
  gid_t group = 0;
  bool have_group = false;
};

State& st() {
  static State* s = new State;  // never destroyed: threads may outlive static teardown
  return *s;
}

bool lock_byte0(int fd, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return retry_eintr([&] { return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl); }) == 0;
}

// 1 when another open file description holds a lock on byte 0, 0 when none, -1 error.
int other_holder(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  if (retry_eintr([&] { return fcntl(fd, F_OFD_GETLK, &fl); }) != 0) return -1;
  return fl.l_type != F_UNLCK ? 1 : 0;
}

void resolve_group() {
  State& s = st();
  std::call_once(s.group_once, [&] {
    struct group gr {};
    struct group* res = nullptr;
    std::vector<char> buf(16384);
    if (getgrnam_r("kelm", &gr, buf.data(), buf.size(), &res) == 0 && res) {
      s.group = res->gr_gid;
      s.have_group = true;
    }
  });
}

// Mode 0660 with group kelm when the group exists and the file can be given it,
// otherwise owner-only. In a directory only its owner can enter, the group would
// give nobody anything: the file is owner-only without looking the group up.
bool apply_policy(int fd, DirKind kind) {
  if (kind.private_dir) return fchmod(fd, 0600) == 0;
  resolve_group();
  State& s = st();
  if (s.have_group && fchown(fd, static_cast<uid_t>(-1), s.group) == 0)
    return fchmod(fd, 0660) == 0;
  return fchmod(fd, 0600) == 0;
}

// One line on standard error, once per text in this process.
void report_once(const std::string& text) {
  static std::mutex mu;
  static std::vector<std::string>* said = new std::vector<std::string>;
  std::lock_guard lk(mu);
  for (const std::string& t : *said)
    if (t == text) return;
  said->push_back(text);
  write_stderr_line(text);
}

// An object file (or the lock file) is used only when it belongs to this account or
// root; in the kelm-group directory also when it carries the group (a member made it).
bool trusted_file(const struct stat& sb, DirKind kind, const std::string& path) {
  if (sb.st_uid == geteuid() || sb.st_uid == 0) return true;
  if (kind.group_dir) {
    resolve_group();
    if (st().have_group && sb.st_gid == st().group) return true;
  }
  write_stderr_line("kelm: IPC object " + path + " refused: it belongs to another account (uid " +
                    std::to_string(sb.st_uid) + ")");
  return false;
}

// Object names map to file names: [A-Za-z0-9_-] and '.' (not first) stay, any other
// byte becomes %XX. Names are case-sensitive.
bool file_name(const char* name, std::string& out) {
  if (!name || !*name) {
    errno = EINVAL;
    return false;
  }
  static const char hex[] = "0123456789ABCDEF";
  out.clear();
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || (c == '.' && p != name);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (out.size() > 200) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// How long a process waits for another's namespace lock before it gives up.
std::atomic<int> g_ns_lock_limit_ms{5000};

// Holds the namespace lock file's write lock for the life of the guard. The lock is
// held only while an object is created, opened or closed; a holder that keeps it
// longer than the limit (stopped, or not one of ours) gets a clear error, not a hang.
class NamespaceLock {
 public:
  NamespaceLock(const std::string& dir, DirKind kind) {
    std::string p = dir + "/.nslock";
    for (int tries = 0; fd_ < 0 && tries < 3; ++tries) {
      fd_ = retry_eintr([&] { return open(p.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); });
      if (fd_ >= 0 || errno != ENOENT) break;
      // The first user of the namespace makes the file, with the namespace's policy.
      fd_ = retry_eintr([&] { return open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); });
      if (fd_ >= 0) apply_policy(fd_, kind);
      else if (errno != EEXIST) break;
    }
    if (fd_ < 0) return;
    struct stat sb {};
    if (fstat(fd_, &sb) != 0 || !S_ISREG(sb.st_mode) || !trusted_file(sb, kind, p)) {
      fail(EACCES);
      return;
    }
    if (lock_byte0(fd_, F_WRLCK, false)) return;
    if (errno != EAGAIN && errno != EACCES) {
      fail(errno);
      return;
    }
    const int limit = g_ns_lock_limit_ms.load();
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    long pause_us = 50;
    for (;;) {
      timespec ts{0, pause_us * 1000};
      nanosleep(&ts, nullptr);
      if (pause_us < 5000) pause_us *= 2;
      if (lock_byte0(fd_, F_WRLCK, false)) return;
      if (errno != EAGAIN && errno != EACCES) {
        fail(errno);
        return;
      }
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      long long waited = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (waited >= limit) {
        write_stderr_line("kelm: IPC namespace lock " + p + " held by another process for more than " +
                          std::to_string(limit) + " ms: giving up");
        fail(ETIMEDOUT);
        return;
      }
    }
  }
  ~NamespaceLock() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
  }
  bool ok() const { return fd_ >= 0; }

 private:
  void fail(int e) {
    close(fd_);
    fd_ = -1;
    errno = e;
  }
  int fd_ = -1;
};

bool read_header(int fd, Kind want, std::uint32_t& flags, std::uint64_t& size) {
  unsigned char h[kHeaderSize];
  ssize_t n = retry_eintr([&] { return pread(fd, h, sizeof h, 0); });
  if (n != static_cast<ssize_t>(sizeof h) || load_le32(h) != kMagic ||
      load_le32(h + 4) != static_cast<std::uint32_t>(want)) {
    errno = EINVAL;  // not an object of this kind
    return false;
  }
  flags = load_le32(h + 8);
  size = load_le64(h + 16);
  return true;
}

std::size_t file_size_for(Kind kind, std::size_t size) {
  return kind == Kind::Mapping ? kPageSize + size : kPageSize;
}

// Makes a fresh object in a file that no live process holds. A stale file is emptied
// first; a new (empty) one is not, as some file systems (ext4) flush a file that was
// truncated to nothing when it is closed.
bool init_file(int fd, Kind kind, std::size_t size, std::uint32_t flags, off_t old_size) {
  if (old_size != 0 && retry_eintr([&] { return ftruncate(fd, 0); }) != 0) return false;
  if (retry_eintr([&] { return ftruncate(fd, static_cast<off_t>(file_size_for(kind, size))); }) != 0)
    return false;
  if (kind == Kind::Mutex) {
    void* p = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(static_cast<char*>(p) + kMutexOff), &a);
    pthread_mutexattr_destroy(&a);
    munmap(p, kPageSize);
    if (rc != 0) {
      errno = rc;
      return false;
    }
  }
  // The header last: an object is only valid once its header is written.
  unsigned char h[kHeaderSize] = {};
  store_le32(h, kMagic);
  store_le32(h + 4, static_cast<std::uint32_t>(kind));
  store_le32(h + 8, flags);
  store_le64(h + 16, size);
  return retry_eintr([&] { return pwrite(fd, h, sizeof h, 0); }) == static_cast<ssize_t>(sizeof h);
}

}  // namespace

void set_namespace_lock_limit_ms(int ms) { g_ns_lock_limit_ms.store(ms > 0 ? ms : 1); }

Object::~Object() {
  if (page) munmap(page, kPageSize);
  if (fd >= 0) close(fd);
  if (efd >= 0) close(efd);
}

ObjectPtr lookup(Handle h) {
  State& s = st();
  std::lock_guard lk(s.mu);
  std::size_t idx = static_cast<std::size_t>(h >> 8);
  if (h <= 0 || idx == 0 || idx > s.slots.size()) {
    errno = EBADF;
    return nullptr;
  }
  Slot& sl = s.slots[idx - 1];
  if (!sl.obj || sl.gen != static_cast<std::uint8_t>(h & 0xFF)) {
    errno = EBADF;
    return nullptr;
  }
  return sl.obj;
}

Handle add_handle(ObjectPtr obj) {
  if (!obj) return -1;  // errno from the step that failed
  State& s = st();
  {
    std::lock_guard lk(s.mu);
    std::size_t idx = s.slots.size();
    if (!s.free_slots.empty()) {
      idx = s.free_slots.back();
      s.free_slots.pop_back();
    } else if (idx < (1u << 22)) {
      s.slots.emplace_back();
    } else {
      idx = SIZE_MAX;
    }
    if (idx != SIZE_MAX) {
      Slot& sl = s.slots[idx];
      sl.obj = std::move(obj);
      return static_cast<Handle>(((idx + 1) << 8) | sl.gen);
    }
  }
  drop_ref(obj);  // the table is full
  errno = EMFILE;
  return -1;
}

ObjectPtr named_object(const char* name, Kind kind, bool create, std::size_t size,
                       std::uint32_t flags, bool* existed, bool owner_only) {
  std::string fname;
  if (!file_name(name, fname)) return nullptr;
  if (create && kind == Kind::Mapping && (size == 0 || size > (std::size_t(1) << 40))) {
    errno = EINVAL;
    return nullptr;
  }
  DirKind dk;
  std::string dir = namespace_dir(&dk);
  if (dir.empty()) return nullptr;
  std::string path = dir + "/" + fname;

  State& s = st();
  std::lock_guard ns_lk(s.ns_mu);
  NamespaceLock ns(dir, dk);
  if (!ns.ok()) return nullptr;

  int fd = retry_eintr([&] {
    return open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  });
  if (fd < 0) return nullptr;
  auto fail = [&](int e) -> ObjectPtr {
    close(fd);
    errno = e;
    return nullptr;
  };
  struct stat sb {};
  if (fstat(fd, &sb) != 0) return fail(errno);
  if (!S_ISREG(sb.st_mode)) return fail(EINVAL);
  if (!trusted_file(sb, dk, path)) return fail(EACCES);

  // Already held by this process: share its descriptor and reference.
  {
    std::lock_guard lk(s.mu);
    auto it = s.by_id.find({sb.st_dev, sb.st_ino});
    ObjectPtr o = it == s.by_id.end() ? nullptr : it->second.lock();
    if (o && o->refs > 0) {
      if (o->kind != kind) return fail(EINVAL);
      close(fd);
      if (existed) *existed = true;
      ++o->refs;
      return o;
    }
  }

  int live = other_holder(fd);
  if (live < 0) return fail(errno);
  std::uint32_t fl = flags;
  std::uint64_t sz = size;
  bool was = live == 1;
  if (was) {
    if (!read_header(fd, kind, fl, sz)) return fail(errno);
    if (sz > static_cast<std::uint64_t>(sb.st_size) ||
        static_cast<std::uint64_t>(sb.st_size) < file_size_for(kind, static_cast<std::size_t>(sz)))
      return fail(EINVAL);
  } else if (!create) {
    unlink(path.c_str());  // stale: its last holder died without closing
    return fail(ENOENT);
  } else {
    if (!init_file(fd, kind, size, flags, sb.st_size)) return fail(errno);
    if (owner_only) {
      if (fchmod(fd, 0600) != 0) return fail(errno);
    } else {
      apply_policy(fd, dk);
    }
  }
  if (!lock_byte0(fd, F_RDLCK, false)) return fail(errno);

  auto o = std::make_shared<Object>();
  o->kind = kind;
  o->named = true;
  o->path = path;
  o->dir_kind = dk;
  o->fd = fd;
  o->dev = sb.st_dev;
  o->ino = sb.st_ino;
  o->refs = 1;
  o->size = static_cast<std::size_t>(sz);
  o->data_offset = kind == Kind::Mapping ? static_cast<off_t>(kPageSize) : 0;
  o->readonly = (fl & kFlagReadonly) != 0;
  o->manual = (fl & kFlagManual) != 0;
  if (kind == Kind::Event || kind == Kind::Mutex) {
    void* p = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      int e = errno;
      o->fd = -1;
      return fail(e);
    }
    o->page = static_cast<unsigned char*>(p);
  }
  {
    std::lock_guard lk(s.mu);
    s.by_id[{sb.st_dev, sb.st_ino}] = o;
  }
  if (existed) *existed = was;
  return o;
}

// Drops one reference (handle or view). The last one in the process gives up the
// reference lock; when no other process holds the object either, its file goes.
void drop_ref(const ObjectPtr& o) {
  State& s = st();
  {
    std::lock_guard lk(s.mu);
    if (--o->refs > 0) return;
    if (o->named) s.by_id.erase({o->dev, o->ino});
  }
  if (o->named) {
    // A thread of this process that opens the object meanwhile still sees this
    // reference lock, and so the object as live.
    std::string dir = o->path.substr(0, o->path.rfind('/'));
    std::lock_guard ns_lk(s.ns_mu);
    NamespaceLock ns(dir, o->dir_kind);
    lock_byte0(o->fd, F_UNLCK, false);
    if (ns.ok() && other_holder(o->fd) == 0) {
      struct stat a {}, b {};
      // Only unlink the path when it still names this object's file.
      if (fstat(o->fd, &a) == 0 && lstat(o->path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
          a.st_ino == b.st_ino)
        unlink(o->path.c_str());
    }
  } else if (o->kind == Kind::Thread && !o->joined) {
    pthread_detach(o->thread);
    o->joined = true;
  }
}

}  // namespace ipc

using namespace ipc;

namespace ipc {
namespace {

enum class DirState { Usable, Missing, Unusable, Refused };

// A candidate namespace directory. Refused (and said so on standard error) when
// another account could plant or replace objects in it: not a directory of its own
// (a link included), owned by another account than this one or root, writable by
// every account, or writable by a group other than kelm.
DirState check_dir(const std::string& d, DirKind* kind) {
  struct stat sb {};
  if (lstat(d.c_str(), &sb) != 0) return errno == ENOENT ? DirState::Missing : DirState::Unusable;
  auto refuse = [&](const std::string& why) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(sb.st_mode & 07777));
    report_once("kelm: IPC directory " + d + " refused (owner uid " + std::to_string(sb.st_uid) + ", mode " +
                mode + "): " + why + "; IPC objects are not created there");
    errno = EACCES;
    return DirState::Refused;
  };
  if (!S_ISDIR(sb.st_mode)) return refuse("it is not a directory");
  if (sb.st_uid != geteuid() && sb.st_uid != 0) return refuse("it belongs to another account");
  if (sb.st_mode & S_IWOTH) return refuse("every account can write to it");
  kind->private_dir = (sb.st_mode & 077) == 0;
  kind->group_dir = false;
  if (sb.st_mode & S_IWGRP) {
    resolve_group();
    if (!st().have_group || sb.st_gid != st().group)
      return refuse("its group can write to it and is not the kelm group");
    kind->group_dir = true;
  }
  if (access(d.c_str(), W_OK | X_OK) != 0) return DirState::Unusable;
  return DirState::Usable;
}

// Makes a missing namespace directory: 02770 with group kelm when that group
// exists, else 0700.
void make_dir(const std::string& d) {
  if (mkdir(d.c_str(), 0700) != 0) return;
  resolve_group();
  State& s = st();
  if (s.have_group && chown(d.c_str(), static_cast<uid_t>(-1), s.group) == 0) chmod(d.c_str(), 02770);
}

bool use_dir(const std::string& d, DirKind* kind) {
  DirState state = check_dir(d, kind);
  if (state == DirState::Missing) {
    make_dir(d);
    state = check_dir(d, kind);
  }
  return state == DirState::Usable;
}

}  // namespace

std::string namespace_dir(DirKind* kind) {
  if (const char* e = std::getenv("KELMIPCDIR"); e && *e) {
    std::string d = e;
    if (use_dir(d, kind)) return d;
    if (errno == 0) errno = EACCES;
    return {};
  }
  if (use_dir("/run/kelm", kind)) return "/run/kelm";
  std::string d = "/tmp/kelm-" + std::to_string(geteuid());
  if (use_dir(d, kind)) return d;
  if (errno == 0) errno = EACCES;
  return {};
}

}  // namespace ipc

std::string ipc_dir() {
  DirKind kind;
  return namespace_dir(&kind);
}

const char* shared_file_refusal(std::uint32_t uid, std::uint32_t gid, std::uint32_t mode) {
  if (!S_ISREG(mode)) return "it is not a regular file";
  if (mode & S_IWOTH) return "every account can write to it";
  if (uid == geteuid() || uid == 0) return nullptr;
  resolve_group();
  if (st().have_group && gid == st().group) return nullptr;
  return "it belongs to another account and not to the kelm group";
}

bool kelm_group(std::uint32_t* gid) {
  resolve_group();
  if (!st().have_group) return false;
  *gid = static_cast<std::uint32_t>(st().group);
  return true;
}

int object_live(const char* name) {
  std::string fname;
  if (!file_name(name, fname)) return -1;
  std::string dir = ipc_dir();
  if (dir.empty()) return -1;
  std::string path = dir + "/" + fname;
  // Without waiting: a FIFO planted under the name must not stop the caller.
  int fd = retry_eintr([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); });
  // An object this account may not open (another account's, without a shared
  // group) is there: whether its holder lives cannot be seen from here.
  if (fd < 0) return errno == EACCES || errno == EPERM ? 2 : 0;
  struct stat sb {};
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    close(fd);
    return 0;
  }
  int r = other_holder(fd);
  close(fd);
  return r == 1 ? 1 : 0;
}

int allow_all_access(Handle h) {
  ObjectPtr o = lookup(h);
  if (!o) return 0;
  if (!o->named) return 1;
  return apply_policy(o->fd, o->dir_kind) ? 1 : 0;
}

Handle mapping_create(const char* name, std::size_t size, bool readonly, bool* existed, bool owner_only) {
  if (!name) {
    if (size == 0 || size > (std::size_t(1) << 40)) {
      errno = EINVAL;
      return -1;
    }
    int fd = memfd_create("kelm-mapping", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (retry_eintr([&] { return ftruncate(fd, static_cast<off_t>(size)); }) != 0) {
      int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    auto o = std::make_shared<Object>();
    o->kind = Kind::Mapping;
    o->fd = fd;
    o->refs = 1;
    o->size = size;
    o->readonly = readonly;
    if (existed) *existed = false;
    return add_handle(std::move(o));
  }
  return add_handle(
      named_object(name, Kind::Mapping, true, size, readonly ? kFlagReadonly : 0, existed, owner_only));
}

Handle mapping_open(const char* name) {
  return add_handle(named_object(name, Kind::Mapping, false, 0, 0, nullptr));
}

long long mapping_size(Handle h) {
  ObjectPtr o = lookup(h);
  if (!o || o->kind != Kind::Mapping) {
    errno = EBADF;
    return -1;
  }
  return static_cast<long long>(o->size);
}

bool mapping_readonly(Handle h) {
  ObjectPtr o = lookup(h);
  return o && o->kind == Kind::Mapping && o->readonly;
}

void* map_view(Handle h, void* want, bool writable, std::size_t* size_out) {
  ObjectPtr o = lookup(h);
  if (!o || o->kind != Kind::Mapping) {
    errno = EBADF;
    return nullptr;
  }
  if (writable && o->readonly) {
    errno = EACCES;
    return nullptr;
  }
  int prot = PROT_READ | (writable ? PROT_WRITE : 0);
  int flags = MAP_SHARED | (want ? MAP_FIXED_NOREPLACE : 0);
  void* p = mmap(want, o->size, prot, flags, o->fd, o->data_offset);
  if (p == MAP_FAILED) return nullptr;
  if (want && p != want) {  // a kernel that does not know MAP_FIXED_NOREPLACE
    munmap(p, o->size);
    errno = EEXIST;
    return nullptr;
  }
  State& s = st();
  {
    std::lock_guard lk(s.mu);
    ++o->refs;
    s.views[p] = View{o, o->size};
  }
  if (size_out) *size_out = o->size;
  return p;
}

int unmap_view(void* addr) {
  State& s = st();
  ObjectPtr o;
  {
    std::lock_guard lk(s.mu);
    auto it = s.views.find(addr);
    if (it == s.views.end()) {
      errno = EINVAL;
      return -1;
    }
    munmap(addr, it->second.len);
    o = std::move(it->second.obj);
    s.views.erase(it);
  }
  drop_ref(o);
  return 0;
}

int close_handle(Handle h) {
  State& s = st();
  ObjectPtr o;
  {
    std::lock_guard lk(s.mu);
    std::size_t idx = static_cast<std::size_t>(h >> 8);
    if (h <= 0 || idx == 0 || idx > s.slots.size() || !s.slots[idx - 1].obj ||
        s.slots[idx - 1].gen != static_cast<std::uint8_t>(h & 0xFF)) {
      errno = EBADF;
      return -1;
    }
    Slot& sl = s.slots[idx - 1];
    o = std::move(sl.obj);
    sl.obj.reset();
    ++sl.gen;
    s.free_slots.push_back(idx - 1);
  }
  drop_ref(o);
  return 0;
}

}  // namespace plat
