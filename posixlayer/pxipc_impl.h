// Internal to posixlayer's IPC files: the process-local list of semaphore sets and
// message queues this process opened, the id serial numbers shared with segments,
// the object names of a key, and the waits on the process's notify event.
#pragma once

#include "pxbase.h"
#include "pxipc.h"
#include "platipc.h"
#include "bytes.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace px::ipc {

// The objects behind one semget or msgget call (shared by the later calls of the
// same key in this process).
struct IpcRecord {
  enum Kind { SemaphoreSet = 1, MessageQueue = 3 } kind;
  int key = 0;
  std::string dir;  // the namespace the objects were found in
  plat::Handle mapping = 0;
  plat::Handle mutex = 0;
  plat::Handle event = 0;   // semaphore set: value grew; queue: posted
  plat::Handle event2 = 0;  // queue: freed
  unsigned char* view = nullptr;
  std::size_t size = 0;
  ~IpcRecord();
};
using RecordPtr = std::shared_ptr<IpcRecord>;

// A new id: a per-process serial number, never 0 or -1 (call under the critical
// section).
int next_id();
// Adds a record (under the critical section) and returns its new id. A record that
// is already listed gets one more id: later opens of a key that this process holds
// share its objects (one view and one set of handles per key, however often a
// caller opens it), while each open still has its own id.
int add_record(RecordPtr r);
// A listed record of that kind for a key (not key 0), or null.
RecordPtr find_by_key(int key, IpcRecord::Kind kind);
// The record of an id of that kind, or null.
RecordPtr find_record(int id, IpcRecord::Kind kind);
// Unlinks the record of an id; false when there is none.
bool remove_record(int id, IpcRecord::Kind kind);
// Unlinks every record of a kind.
void remove_all(IpcRecord::Kind kind);

// "<prefix>%08X" of a key, through the library's object-name decoration.
std::string key_name(const char* prefix, int key);

// The process's notify event (0 when no signal thread runs; a wait then leaves it
// out), from the signal layer.
plat::Handle notify_event();

// Takes a mutex: Signalled (also after an owner died: the mutex is then consistent
// again and owned), Timeout or Failed; *abandoned tells which of the first.
plat::Wait take_mutex(plat::Handle m, int ms, bool* abandoned);

// Seconds since 1970, as the 32-bit time fields of the shared formats keep them.
inline std::uint32_t now_seconds() { return static_cast<std::uint32_t>(std::time(nullptr)); }

}  // namespace px::ipc
