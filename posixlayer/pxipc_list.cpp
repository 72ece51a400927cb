// The process-local list of semaphore sets and message queues, ids, object names of
// keys, and releasing everything at the library's end. Guarded by the library's one
// critical section.
#include "pxipc_impl.h"

#include <climits>
#include <map>

namespace px::ipc {
namespace {

struct ListState {
  int last_id = 0;
  std::map<int, RecordPtr> records;
};

ListState& ls() {
  static ListState* s = new ListState;
  return *s;
}

}  // namespace

IpcRecord::~IpcRecord() {
  if (view) plat::unmap_view(view);
  for (plat::Handle h : {mapping, mutex, event, event2})
    if (h > 0) plat::close_handle(h);
}

int next_id() {
  ListState& s = ls();
  s.last_id = s.last_id >= INT_MAX - 1 ? 1 : s.last_id + 1;
  return s.last_id;
}

int add_record(RecordPtr r) {
  std::lock_guard lk(posix_critical_section());
  int id = next_id();
  ls().records[id] = std::move(r);
  return id;
}

RecordPtr find_by_key(int key, IpcRecord::Kind kind) {
  if (key == 0) return nullptr;  // private: every call makes its own
  std::string dir = plat::ipc_dir();
  std::lock_guard lk(posix_critical_section());
  for (auto& [id, r] : ls().records)
    if (r->kind == kind && r->key == key && r->dir == dir) return r;
  return nullptr;
}

RecordPtr find_record(int id, IpcRecord::Kind kind) {
  std::lock_guard lk(posix_critical_section());
  auto it = ls().records.find(id);
  if (it == ls().records.end() || it->second->kind != kind) return nullptr;
  return it->second;
}

bool remove_record(int id, IpcRecord::Kind kind) {
  RecordPtr r;  // freed outside the critical section
  std::lock_guard lk(posix_critical_section());
  auto it = ls().records.find(id);
  if (it == ls().records.end() || it->second->kind != kind) return false;
  r = std::move(it->second);
  ls().records.erase(it);
  return true;
}

void remove_all(IpcRecord::Kind kind) {
  std::lock_guard lk(posix_critical_section());
  for (auto it = ls().records.begin(); it != ls().records.end();)
    it = it->second->kind == kind ? ls().records.erase(it) : std::next(it);
}

std::string key_name(const char* prefix, int key) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%08X", prefix, static_cast<unsigned>(key));
  return posix_object_name(buf);
}

plat::Wait take_mutex(plat::Handle m, int ms, bool* abandoned) {
  plat::Wait w = plat::wait_one(m, ms);
  if (abandoned) *abandoned = w == plat::Wait::Abandoned;
  return w == plat::Wait::Abandoned ? plat::Wait::Signalled : w;
}

}  // namespace px::ipc
