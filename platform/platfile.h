// Files for posixlayer: open with the run-time library's flag numbers (translated only
// at the system call), byte-range locks with Windows semantics, file identity, the
// canonical file name, sorted directory listing and the device-name table.
// Every call returns a value or -1 with a Linux errno; descriptors are O_CLOEXEC and
// interrupted system calls are retried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// ---- open -------------------------------------------------------------------------
// Open flags with the run-time library's numbers (the system's own values).
inline constexpr int OPEN_RDONLY = 0x0;
inline constexpr int OPEN_WRONLY = 0x1;
inline constexpr int OPEN_RDWR = 0x2;
inline constexpr int OPEN_ACCMODE = 0x3;
inline constexpr int OPEN_APPEND = 0x8;
inline constexpr int OPEN_RANDOM = 0x10;      // access hint, ignored
inline constexpr int OPEN_SEQUENTIAL = 0x20;  // access hint, ignored
inline constexpr int OPEN_TEMPORARY = 0x40;   // removed at close (posixlayer's close)
inline constexpr int OPEN_NOINHERIT = 0x80;   // always so
inline constexpr int OPEN_CREAT = 0x100;
inline constexpr int OPEN_TRUNC = 0x200;
inline constexpr int OPEN_EXCL = 0x400;       // with OPEN_CREAT: fail when it exists
inline constexpr int OPEN_SHORT_LIVED = 0x1000;
inline constexpr int OPEN_TEXT = 0x4000;      // no text translation on Linux
inline constexpr int OPEN_BINARY = 0x8000;

// Opens a file. Directories are refused with EACCES, access mode 3 with EINVAL.
// OPEN_TRUNC is applied here too; callers that must not lose data on a later failure
// leave it out and call truncate_fd afterwards. *created (may be null) tells whether
// this call created the file. mode applies under the umask when a file is created.
int open_file(const char* path, int flags, int mode, bool* created);
// Opens a device (a path from device_path): like open_file, but the open itself never
// waits (a serial line without carrier); the descriptor then blocks as usual.
int open_device(const char* path, int flags);
int truncate_fd(int fd);
int close_fd(int fd);
// Writes all n bytes, at the descriptor's position or at byte `at`: 0, or -1
// with errno (ENOSPC when the file takes no more bytes and says no more).
int write_all(int fd, const void* bytes, std::size_t n);
int write_all_at(int fd, const void* bytes, std::size_t n, std::int64_t at);
// Linux open flags for the run-time library's flags (without O_CLOEXEC); -1 with
// EINVAL for access mode 3.
int linux_open_flags(int flags);
// A duplicate sharing the open file description (and so its locks), O_CLOEXEC.
int dup_fd(int fd);
// whence 0 start, 1 current position, 2 end; the new position, or -1.
std::int64_t seek_fd(int fd, std::int64_t off, int whence);
int remove_file(const char* path);
// A private report or log opened for appending: created 0600, never through a link,
// and only a regular file of this account (a FIFO planted there would block the
// open, a file of another account would receive our lines). The descriptor blocks
// as usual; -1 (EACCES for a refused file) when it cannot be had.
int open_own_append(const char* path);
// The same, emptied for a new report (only once it is known to be this account's).
int open_own_rewrite(const char* path);
// A report in a directory every account shares: as open_own_append; when the
// name is held by something that is not this account's own file, a new file
// "<path>.XXXXXX" created exclusively (0600) takes the report, so that no other
// account can keep it from being written. `used` receives the name written.
int open_own_report_shared(const std::string& path, std::string& used);
// Removes the work files "<prefix><pid>.<anything>" in dir that this account
// left behind: regular files of this account whose process is gone. The number
// removed.
int remove_stale_work_files(const std::string& dir, const std::string& prefix);
// An anonymous file in memory holding exactly these bytes, positioned at its start
// (close-on-exec): a descriptor for readers that take one; -1 when it cannot be had.
int memory_file(const char* name, const void* data, std::size_t size);
// Why a file this account would take settings from (its owner uid and mode bits)
// must not be read: it belongs to another account than this one or root, or others
// may write it. nullptr when it may be read.
const char* settings_file_refusal(std::uint32_t uid, std::uint32_t mode);
// How many more descriptors this process can open, at most wanted: the soft
// RLIMIT_NOFILE less the descriptors open now (counted in /proc/self/fd, so the
// descriptor table is never grown to find out). 0 when none.
int free_descriptors(int wanted);

// What fstat and stat report, in Linux's numbers (the mode bits 0x8000 file, 0x4000
// directory, 0x2000 character device are the system's too).
struct FileStatus {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint32_t mode = 0;
    std::uint64_t nlink = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t rdev = 0;  // (major << 20) | minor
    std::int64_t size = 0;
    std::int64_t atime = 0;
    std::int64_t mtime = 0;
    std::int64_t ctime = 0;
};
int stat_fd(int fd, FileStatus* out);
int stat_path(const char* path, FileStatus* out);

// ---- byte-range locks -------------------------------------------------------------
// Locks are exclusive, owned by the descriptor's open file description (dup_fd shares
// them, a second open of the same file in one process conflicts), released when the
// last descriptor of it closes or the process ends. A conflict is EACCES.
// The ranges a description holds are kept in the process (by descriptor number, shared
// by dup_fd copies, dropped by close_fd), so an uncontended lock or unlock is one
// system call. A probe is a second, lock-free open of the descriptor's file: it sees
// every lock, the caller's own included; lock_range asks it only for a read-only
// descriptor and to confirm a range the process believes the descriptor holds.
int open_lock_probe(int fd);
// 1 when no descriptor holds a lock in the range, 0 when one does, -1 on error.
int range_free(int probe, std::uint64_t off, std::uint64_t len);
// Where lock_range gets a probe when it needs one: get(ctx, fd) returns a probe
// descriptor that stays open until lock_range returns, or -1 when there is none.
struct ProbeSource {
    int (*get)(void* ctx, int fd) = nullptr;
    void* ctx = nullptr;
};
// Locks [off, off+len) through fd (len > 0). wait: block until the range is free;
// a range the descriptor itself holds fails with EACCES even then (it would wait for
// ever). EINVAL for a range past 2^63. A read-only descriptor takes a read lock, which
// the probe test still keeps exclusive.
int lock_range(int fd, ProbeSource probe, std::uint64_t off, std::uint64_t len, bool wait);
// The same with a probe already open (or -1: none).
int lock_range(int fd, int probe, std::uint64_t off, std::uint64_t len, bool wait);
// Unlocks [off, off+len) of fd's locks.
int unlock_range(int fd, std::uint64_t off, std::uint64_t len);

// ---- share modes ------------------------------------------------------------------
// Linux has no share modes on open; they are emulated with an OFD lock on one
// reserved byte (2^63 - 1, which no record lock reaches): an open that denies others
// reading and writing takes a write lock on it, every other open a read lock, so a
// deny-all open conflicts with every other open of the file and two sharing opens
// do not. The lock belongs to the open file description, like the Windows handle.
inline constexpr std::uint64_t SHARE_BYTE = static_cast<std::uint64_t>(INT64_MAX);
// Opens path as open_file does (flags with the run-time library's numbers) in the
// given share mode: -1 with EACCES when another open's share mode forbids it (a
// created file is removed again). A deny-all open whose access is read-only opens the
// file for reading and writing when it may, since only such a descriptor can hold
// the write lock; where it may not write, it takes the sharing lock and so keeps out
// only other deny-all opens.
int open_shared(const char* path, int flags, int mode, bool deny_all, bool* created);

// ---- identity and names -----------------------------------------------------------
struct FileIdentity {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool operator==(const FileIdentity&) const = default;
};
int file_identity(int fd, FileIdentity* out);
// File index of a descriptor's file: st_ino in two halves, volume = (major<<20)|minor.
int file_index(int fd, std::uint32_t* lo, std::uint32_t* hi, std::uint32_t* volume);

// The canonical name of a file, the same from every path and every process of the
// machine: the resolved path (case kept; on an nfs or cifs mount the server and export
// in place of the mount point, else the host name in front) with '\' as separator,
// e.g. "srv1\home\data\CUST.DAT". 1 when resolved, 0 (errno set) when not; a name
// beginning "//" or "\\" that does not exist is a printer queue: the name as given,
// *printer_queue true, 1.
int canonical_name(const char* path, std::string& out, bool* printer_queue);
// The network part of the canonical name: for a path under an nfs or cifs mount listed
// in mountinfo (the text of /proc/self/mountinfo), server, export and the rest with '/'
// separators ("srv:/exp" at /mnt/x gives "srv/exp/..." for /mnt/x/...); "" otherwise.
std::string network_name(const std::string& mountinfo, const std::string& path);
// The same for an open descriptor (what it refers to, wherever it was opened from).
int canonical_name_fd(int fd, std::string& out);
// The absolute Linux path an open descriptor refers to: 1, or 0 (errno set) when it
// has none (a pipe, a socket, a removed file).
int fd_path(int fd, std::string& out);

// ---- directories ------------------------------------------------------------------
// Every entry of a directory, "." and ".." first, the rest by upper-cased bytes (ties
// by the bytes themselves). 0, or -1 with errno.
int list_dir(const char* path, std::vector<std::string>& names);

// ---- devices ----------------------------------------------------------------------
// The Linux device for a device name of the system (NUL, CON, AUX, PRN, LPTn, COMn,
// any case, an extension ignored; "\\.\" in front allowed). Other "\\.\X" names map to
// "/dev/X". COMn is /dev/ttyS<n-1> unless the variable KELMCOM<n> names a character
// device. False when the name is not a device name.
bool device_path(const std::string& name, std::string& linux_path);

}  // namespace plat
