// Named and local kernel-object stand-ins: file mappings, events, mutexes, waits, threads.
// Named objects are files in one namespace directory whose lifetime follows the
// last handle (crashes included); everything here reaches Linux only through plat.
// Every call returns a value, or -1 (null, Wait::Failed) with a Linux errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace plat {

// A handle of a mapping, event, mutex or thread: > 0, never 0 or -1. It is valid only
// in the process that got it; a stale or twice-closed handle fails with EBADF.
using Handle = std::int32_t;

// ---- namespace ----------------------------------------------------------------
// The directory of named objects: KELMIPCDIR when set, else /run/kelm, else
// /tmp/kelm-<uid>. Created when missing (mode 02770 with group kelm, else 0700).
// A directory another account could plant objects in is refused, with one line on
// standard error saying why: a link or not a directory, owned by an account other
// than the caller or root, writable by every account, or writable by its group
// unless that group is kelm. Object files (and the namespace lock file) are used
// only when they belong to the caller or root (in the kelm-group directory also when
// they carry group kelm); a namespace lock held too long fails with ETIMEDOUT.
// Returns "" with errno when no usable directory exists.
std::string ipc_dir();

// Why a file shared between the runtimes of several accounts (the runtime tables'
// file), of owner uid, group gid and mode bits mode, must not be used: it is not a
// regular file, every account may write it, or it belongs to an account other than
// the caller or root and does not carry group kelm (so no member of the runtime
// users made it). nullptr when it may be used.
const char* shared_file_refusal(std::uint32_t uid, std::uint32_t gid, std::uint32_t mode);

// The group id of the runtime users (group kelm), looked up once per process:
// true with *gid set when the group exists.
bool kelm_group(std::uint32_t* gid);

// 1 when some live process holds the named object (of any kind), 0 when it does not
// exist, its file is stale or is no plain file (never waited on), 2 when it exists
// but this account may not open it (its holder cannot be seen), -1 with errno on a
// bad name.
int object_live(const char* name);

// Gives an object the namespace's permission policy again (mode 0660 with group kelm
// when that group exists, else 0600). 1 on success, 0 on failure (errno set).
// A thread handle or a private object answers 1.
int allow_all_access(Handle h);

// ---- file mappings ------------------------------------------------------------
// Creates (or opens, when a live one exists) the mapping of that name; name null
// makes a private one. A new mapping is zero-filled and of the given size; an
// existing one keeps its creator's size. *existed (may be null) tells which.
// readonly: a mapping this call creates can only be viewed for reading.
// owner_only: a mapping this call creates is kept to this account (mode 0600),
// whatever the namespace directory would give other objects.
Handle mapping_create(const char* name, std::size_t size, bool readonly, bool* existed, bool owner_only = false);
// Opens an existing live mapping; ENOENT when absent or stale.
Handle mapping_open(const char* name);
// Size of the mapping's data in bytes; -1 with EBADF for a bad handle.
long long mapping_size(Handle h);
// True when the mapping can only be viewed for reading.
bool mapping_readonly(Handle h);
// Maps the whole mapping (MAP_SHARED), at want when not null (never replacing an
// existing mapping: EINVAL / EEXIST when the range is in use). writable false maps for
// reading only. *size_out (may be null) gets the size. Null with errno on failure.
// A view keeps the object alive until unmap_view, even after its handle is closed.
void* map_view(Handle h, void* want, bool writable, std::size_t* size_out);
// Unmaps a view returned by map_view; EINVAL when addr is not one.
int unmap_view(void* addr);

// ---- events -------------------------------------------------------------------
// name null makes a local event: an eventfd that poll() sees readable while the event
// is set. Named events live in the namespace; manual-reset events stay set until
// reset and a Set releases every current waiter; auto-reset events release one.
Handle event_create(const char* name, bool manual, bool initially_set, bool* existed);
// Opens an existing live named event (its kind comes from the object).
Handle event_open(const char* name);
int event_set(Handle h);
int event_reset(Handle h);
// The pollable descriptor of a local event (readable while set); -1 with EINVAL for a
// named event. The descriptor belongs to the handle: do not close it.
int event_fd(Handle h);

// ---- mutexes ------------------------------------------------------------------
// Robust process-shared (recursive) mutex; name null makes a private one. When its
// owner dies the next waiter gets it with Wait::Abandoned. Take it with wait_one.
Handle mutex_create(const char* name, bool* existed);
Handle mutex_open(const char* name);
// Releases a mutex the calling thread owns; EPERM otherwise.
int mutex_release(Handle h);

// ---- waits --------------------------------------------------------------------
enum class Wait { Signalled, Abandoned, Timeout, Failed };
// ms < 0: no limit; 0: only test. Time-outs run on CLOCK_MONOTONIC; interrupted system
// calls are retried. An auto-reset event is consumed by a successful wait; a mutex
// is then owned by the calling thread.
Wait wait_one(Handle h, int ms);
// Waits until one of the objects is signalled; objects are checked in order, so the
// lowest signalled index wins and only that one is consumed. *index (may be null)
// gets it. Handle 0 entries are skipped (a missing optional object).
Wait wait_any(std::span<const Handle> hs, int ms, int* index);

// The generation of a named event: raised by every event_set (0 with EINVAL for a
// local event). With event_wait_generation a waiter that looks at something first
// and then waits misses no Set that comes in between.
std::uint32_t event_generation(Handle h);
// Waits at most ms (< 0: no limit) until the generation differs from `seen`:
// Signalled, Timeout, or Failed (a local event or a bad handle).
Wait event_wait_generation(Handle h, std::uint32_t seen, int ms);

// ---- threads ------------------------------------------------------------------
// Starts fn(arg) on a new thread with every asynchronous signal blocked.
Handle thread_start(void (*fn)(void*), void* arg);
// Waits at most ms (< 0: no limit) for the thread to end: 0, or -1 with ETIMEDOUT.
int thread_join(Handle h, int ms);
// Ends the process at once: no atexit handlers, no stdio flush.
[[noreturn]] void exit_now(int code);

// ---- all kinds ----------------------------------------------------------------
// Closes a handle. A named object goes (its file is removed) when its last handle
// and view in every process are gone; a thread handle that was not joined detaches.
int close_handle(Handle h);

}  // namespace plat
