// Files for posixlayer's callers: open and close that keep each descriptor's canonical
// name (the file-name base), fstat with stable pseudo-inodes (or file index and volume),
// the six pseudo-inode hashes, ftok, and the opendir family. Open flags are the
// run-time library's numbers (plat::OPEN_* in platfile.h); paths are Linux paths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platfile.h"

namespace px {

// The result of NTfstat and NTfstatLFS.
struct PosixStat {
    std::uint32_t device;      // pseudo-inode's upper 16 bits, or the volume (file index)
    std::uint32_t inode_high;  // 0, or the file index's upper 32 bits
    std::uint32_t inode_low;   // pseudo-inode's lower 16 bits, or the index's lower 32
    std::uint16_t mode;        // 0x8000 file, 0x4000 directory, 0x2000 character device
    std::uint16_t nlink;
    std::uint16_t uid;
    std::uint16_t gid;
    std::uint32_t rdev;        // device of a special file
    std::int64_t size;         // NTfstat: the 32-bit size widened with its sign
    std::int32_t atime;        // seconds
    std::int32_t mtime;
    std::int32_t ctime;
};

// Share flags of NTsopen.
inline constexpr int PX_SH_DENYRW = 0x10;
inline constexpr int PX_SH_DENYWR = 0x20;
inline constexpr int PX_SH_DENYRD = 0x30;
inline constexpr int PX_SH_DENYNO = 0x40;

// mode: permission of a created file, under the umask.
int NTopen(const char* path, int flags, int mode = 0666);
int NTsopen(const char* path, int flags, int share, int mode = 0666);
int NTclose(int fd);
int NTfstat(int fd, PosixStat* st);
int NTfstatLFS(int fd, PosixStat* st);

// Non-null: fstat reports file index and volume; null: pseudo-inodes.
void posix_use_file_index_inodes(const void* on);
// 1 with the file index and (in st->device only) the volume, or 0.
int posix_file_index(int fd, std::uint32_t* lo, std::uint32_t* hi, PosixStat* st);
// The pseudo-inode of a path by the selected algorithm; 0 when unresolvable.
std::uint32_t posix_pseudo_inode(const char* path);
// Selects the hash 0 to 5 (others select 0); returns 0.
int posix_set_pseudo_inode_algorithm(int n);
// The descriptor registered for the file, or -1.
int posix_find_fildes_by_name(const char* path);
std::int32_t ftok(const char* path, int id);

// The hash of a canonical name by one algorithm (0 to 5).
std::uint32_t pseudo_inode_hash(int algorithm, const std::string& name);
// The canonical name posixlayer registers for a path: 1 resolved, 0 not.
int GetUNCPath(const char* path, std::string& out, bool* printer_queue);

// The lock probe of a descriptor (plat::open_lock_probe): the one kept with its
// file-name base record, or else a temporary one, closed with this object. Opened on
// the first call of fd(), so a lock that never needs it costs nothing. fd() is -1
// when the file can have none (not a regular file).
class LockProbe {
public:
    explicit LockProbe(int fd) : target_(fd) {}
    ~LockProbe();
    LockProbe(const LockProbe&) = delete;
    LockProbe& operator=(const LockProbe&) = delete;
    int fd();
    // For plat::lock_range: opens the probe only when plat asks for it.
    plat::ProbeSource source();

private:
    int target_;
    int probe_ = -1;
    bool opened_ = false;
    bool temporary_ = false;
};

// ---- directories --------------------------------------------------------------
// One record of a directory list, at any byte offset of the buffer: 32-bit 0, 32-bit
// offset of the record, 16-bit record length, then the name and NUL bytes up to the
// record length (name length + name length mod 4 + 12). The 32- and 16-bit fields are
// in the machine's byte order and unaligned: read them through the accessors.
struct PosixDirEntry {
    unsigned char head[10];
    const char* d_name() const { return reinterpret_cast<const char*>(this) + 10; }
    std::uint32_t offset() const;
    std::uint16_t record_length() const;
};
struct PosixDirList {
    std::uint32_t reserved = 0;
    std::uint32_t position = 0;      // read position in the record buffer
    std::uint32_t total = 0;         // bytes of records
    std::vector<unsigned char> buffer;
};

PosixDirList* opendir(const char* path);
PosixDirEntry* readdir(PosixDirList* dir);
int closedir(PosixDirList* dir);
void rewinddir(PosixDirList* dir);

}  // namespace px
