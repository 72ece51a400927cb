// Shared memory segments: named mappings "SHM%08X" of size + 16 bytes whose 12-byte
// header (magic, alive, attachments, 4 bytes in) marks removed segments; the segment
// ids and attachments of this process. Calls plat's mappings.
#include "pxipc_impl.h"

#include <cerrno>
#include <map>

namespace px {
namespace {

struct Segment {
  plat::Handle mapping = 0;  // closed by shmdt / IPC_RMID: the id is then invalid
};

struct Attachment {
  int shmid = 0;
  unsigned char* view = nullptr;  // callers see view + kSegmentDataOffset
  std::size_t size = 0;           // bytes the caller may use
};

// The region header of a view.
unsigned char* header(unsigned char* view) { return view + kSegmentHeaderOffset; }

struct ShmState {
  std::map<int, Segment> segments;
  std::map<const void*, Attachment> attachments;  // by the caller's address
};

ShmState& ss() {
  static ShmState* s = new ShmState;
  return *s;
}

constexpr std::size_t kMaxSegment = std::size_t(1) << 31;

int shmget_common(int key, std::size_t size, int flags, bool readonly) {
  std::lock_guard lk(posix_critical_section());
  plat::Handle h;
  std::string name = ipc::key_name("SHM", key);
  if (key == 0 || (flags & PX_IPC_CREAT)) {
    if (size > kMaxSegment) {
      set_errno(PX_EINVAL);
      return -1;
    }
    std::size_t total = size + kSegmentDataOffset;
    h = plat::mapping_create(key == 0 ? nullptr : name.c_str(), total, readonly, nullptr, (flags & PX_IPC_OWNER) != 0);
    if (h < 0) {
      int e = errno;
      if (key == 0)
        logf(0, "Failed to create private shared memory of size %d code %d", int(size), e);
      else
        logf(0, "Failed to create file mapping of size %d for %s code %d", int(size), name.c_str(), e);
      set_errno_native(e);
      return -1;
    }
    if (key != 0) {
      logf(0, "Created file mapping of size %d for %s as %p", int(size), name.c_str(),
           reinterpret_cast<void*>(static_cast<std::intptr_t>(h)));
      if (!(flags & PX_IPC_OWNER) && !plat::allow_all_access(h)) {
        set_errno_native(errno);
        failure_report(PX_FAIL_SHARED_MEMORY, "Could not allow all access");
      }
    }
  } else {
    h = plat::mapping_open(name.c_str());
    if (h < 0) {
      int e = errno;
      logf(0, "Failed to open file mapping object of size %d for %s code %d", int(size), name.c_str(), e);
      set_errno_native(e);
      return -1;
    }
    logf(0, "Opened file mapping object of size %d for %s as %p", int(size), name.c_str(),
         reinterpret_cast<void*>(static_cast<std::intptr_t>(h)));
  }
  // A caller that asks for more than the segment holds would run past its end.
  long long have = plat::mapping_size(h);
  if (have < static_cast<long long>(kSegmentDataOffset) ||
      size > static_cast<std::size_t>(have) - kSegmentDataOffset) {
    logf(0, "Shared memory %s holds %lld bytes, %d asked for", name.c_str(),
         have - static_cast<long long>(kSegmentDataOffset), int(size));
    plat::close_handle(h);
    set_errno(PX_EINVAL);
    return -1;
  }
  int id = ipc::next_id();
  ss().segments[id].mapping = h;
  return id;
}

// Closes a segment id's mapping handle (its views stay until detached).
void close_segment(int shmid) {
  auto it = ss().segments.find(shmid);
  if (it == ss().segments.end()) return;
  plat::close_handle(it->second.mapping);
  ss().segments.erase(it);
}

}  // namespace

int shmget(int key, std::size_t size, int flags) { return shmget_common(key, size, flags, false); }
int shmgetRO(int key, std::size_t size, int flags) { return shmget_common(key, size, flags, true); }

void* shmat(int shmid, const void* addr, int) {
  void* const failed = reinterpret_cast<void*>(-1);
  std::lock_guard lk(posix_critical_section());
  auto it = ss().segments.find(shmid);
  std::size_t size = 0;
  errno = EBADF;  // an id this process does not hold: as a mapping call on a bad handle
  auto* view = it == ss().segments.end()
                   ? nullptr
                   : static_cast<unsigned char*>(
                         plat::map_view(it->second.mapping, const_cast<void*>(addr), true, &size));
  if (!view) {
    if (addr) {
      set_errno(PX_EINVAL);
      failure_report(PX_FAIL_UNIMPLEMENTED, "shmat to specified address");
      return failed;
    }
    set_errno_native(errno);
    return nullptr;
  }
  if (size < kSegmentDataOffset) {  // not a segment of this library
    plat::unmap_view(view);
    set_errno(PX_EINVAL);
    return failed;
  }
  // The region header: another process may be changing it too (the count is
  // informational, as the header is not locked).
  unsigned char* h = header(view);
  if (load_le32(h) == kSegmentMagic) {
    if (load_le32(h + 4) == 0) {
      plat::unmap_view(view);
      logf(0, "File mapping %p has been IPC_RMID'ed - cannot attach", static_cast<void*>(view));
      set_errno(PX_ENOENT);
      return failed;
    }
    store_le32(h + 8, load_le32(h + 8) + 1);
  } else {
    store_le32(h, kSegmentMagic);
    store_le32(h + 4, 1);
    store_le32(h + 8, 1);
  }
  void* user = view + kSegmentDataOffset;
  ss().attachments[user] = Attachment{shmid, view, size - kSegmentDataOffset};
  return user;
}

std::size_t shm_attached_size(const void* addr) {
  std::lock_guard lk(posix_critical_section());
  auto it = ss().attachments.find(addr);
  return it == ss().attachments.end() ? 0 : it->second.size;
}

int shmdt(const void* addr) {
  std::lock_guard lk(posix_critical_section());
  auto it = ss().attachments.find(addr);
  if (it == ss().attachments.end()) {
    set_errno(PX_EINVAL);
    return -1;
  }
  unsigned char* view = it->second.view;
  unsigned char* h = header(view);
  std::uint32_t n = load_le32(h + 8);
  store_le32(h + 8, n ? n - 1 : 0);
  int shmid = it->second.shmid;
  ss().attachments.erase(it);
  plat::unmap_view(view);
  close_segment(shmid);
  logf(0, "Detached from shared memory region %p", const_cast<void*>(addr));
  return 0;
}

int shmctl(int shmid, int cmd, void*) {
  std::lock_guard lk(posix_critical_section());
  switch (cmd) {
    case PX_IPC_RMID: {
      bool any = false;
      for (auto it = ss().attachments.begin(); it != ss().attachments.end();) {
        if (it->second.shmid != shmid) {
          ++it;
          continue;
        }
        any = true;
        unsigned char* view = it->second.view;
        unsigned char* h = header(view);
        store_le32(h + 4, 0);
        std::uint32_t n = load_le32(h + 8);
        store_le32(h + 8, n ? n - 1 : 0);
        plat::unmap_view(view);
        logf(0, "IPC_RMID removed map of shared memory %p", static_cast<void*>(view));
        it = ss().attachments.erase(it);
      }
      if (!any) {
        set_errno(PX_ENOENT);
        return -1;
      }
      close_segment(shmid);
      return 0;
    }
    case PX_IPC_SET:
    case PX_IPC_STAT:
      set_errno(PX_EINVAL);
      failure_report(PX_FAIL_UNIMPLEMENTED, "IPC_STAT or IPC_SET");
      return -1;
    case 3:
    case 4: {
      char text[64];
      std::snprintf(text, sizeof text, "Unimplemented shmctl command:%d\n", cmd);
      set_errno(PX_EINVAL);
      failure_report(PX_FAIL_UNIMPLEMENTED, text);
      return -1;
    }
    default:
      set_errno(PX_EINVAL);
      logf(0, "UNKNOWN shmctl command:%d\n", cmd);
      return -1;
  }
}

void posix_release_ipc() {
  {
    std::lock_guard lk(posix_critical_section());
    for (auto& [addr, a] : ss().attachments) plat::unmap_view(a.view);
    ss().attachments.clear();
    for (auto& [id, seg] : ss().segments) plat::close_handle(seg.mapping);
    ss().segments.clear();
  }
  ipc::remove_all(ipc::IpcRecord::SemaphoreSet);
}

}  // namespace px
