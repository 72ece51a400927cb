// Owns the file-name base (one record per descriptor opened through NTopen/NTsopen),
// the pseudo-inode algorithm and the file-index switch; offers open/close/fstat, the
// hashes, ftok and the opendir family. Calls plat for files, names and listings.
#include "pxfiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "pxbase.h"

namespace px {

namespace {

struct NameRecord {
    int fd = -1;
    std::string name;        // canonical name, or for a device the name as given
    std::string local_path;  // the Linux path it refers to
    bool device = false;
    plat::FileIdentity identity;
    int probe = -1;          // lock probe, opened on first use
    bool remove_at_close = false;
};

struct FilesState {
    std::vector<NameRecord> base;
    int algorithm = 0;
    bool file_index_mode = false;
};

FilesState& files() {
    static FilesState s;
    return s;
}

using Lock = std::lock_guard<std::recursive_mutex>;

NameRecord* find_record(int fd) {
    for (NameRecord& r : files().base)
        if (r.fd == fd) return &r;
    return nullptr;
}

// A record is stale when its descriptor was closed behind the library's back and the
// number now names another file.
bool record_current(const NameRecord& r, int fd) {
    plat::FileIdentity now;
    if (plat::file_identity(fd, &now) == -1) return false;
    return now == r.identity;
}

void drop_record(std::vector<NameRecord>::iterator it) {
    if (it->probe >= 0) plat::close_fd(it->probe);
    files().base.erase(it);
}

bool iequal(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// The device rule: "\\." paths, COM followed by digits, and base names (without
// extension) of 3 or 4 characters that are CON, AUX, LPT1-3, PRN or NUL. Returns the
// device name to look up in plat's table, "" for an ordinary file.
std::string device_name(const std::string& path) {
    if (path.rfind("\\\\.", 0) == 0) return path;
    if (path.size() > 3 && iequal(path.substr(0, 3), "COM") &&
        std::all_of(path.begin() + 3, path.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return "\\\\.\\" + path;
    const std::size_t slash = path.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string base = file.substr(0, file.find('.'));
    if (base.size() != 3 && base.size() != 4) return "";
    for (const char* d : {"CON", "AUX", "LPT1", "LPT2", "LPT3", "PRN", "NUL"})
        if (iequal(base, d)) return base;
    return "";
}

// The canonical name of a file just opened: from the descriptor, else from the path.
int resolve_open_file(int fd, const char* path, std::string& out, bool* printer_queue) {
    *printer_queue = false;
    if (plat::canonical_name_fd(fd, out) == 1) {
        logf(PX_FLAG_LOG_FILE, "Got UNC path name %s from %s\n", out.c_str(), path);
        return 1;
    }
    return GetUNCPath(path, out, printer_queue);
}

std::string linux_path_of(int fd, const char* path) {
    std::string p;
    return plat::fd_path(fd, p) == 1 ? p : std::string(path);
}

void add_record(NameRecord rec) {
    Lock lock(posix_critical_section());
    auto& base = files().base;
    auto old = std::find_if(base.begin(), base.end(), [&](const NameRecord& r) { return r.fd == rec.fd; });
    if (old != base.end()) drop_record(old);
    plat::file_identity(rec.fd, &rec.identity);
    base.push_back(std::move(rec));
}

// share: 0 for a plain open, else the NTsopen share flag.
int open_common(const char* path, int flags, int mode, bool logged, int share = 0) {
    if (path == nullptr) {
        set_errno(PX_EINVAL);
        return -1;
    }
    const std::string dev = device_name(path);
    std::string dev_path;
    const bool device = !dev.empty() && plat::device_path(dev, dev_path);
    const int open_flags = flags & ~(plat::OPEN_TRUNC | plat::OPEN_TEMPORARY);
    bool created = false;
    const int fd = device     ? plat::open_device(dev_path.c_str(), flags)
                   : share != 0 ? plat::open_shared(path, open_flags, mode, share == PX_SH_DENYRW, &created)
                                : plat::open_file(path, open_flags, mode, &created);
    if (fd == -1) {
        set_errno_native(errno);
        if (logged) logf(PX_FLAG_LOG_FILE, "File %s could not be opened code %d", path, errno);
        return -1;
    }
    NameRecord rec;
    rec.fd = fd;
    if (device) {
        rec.name = path;
        rec.local_path = dev_path;
        rec.device = true;
    } else {
        bool printer_queue = false;
        std::string name;
        if (resolve_open_file(fd, path, name, &printer_queue) != 1) {
            logf(PX_FLAG_LOG_FILE, "Adding filename %s for fildes %d FAILED on UNC", path, fd);
            if (logged) logf(PX_FLAG_LOG_FILE, "File %s being closed because no access: code %d", path, PX_EACCES);
            plat::close_fd(fd);
            if (created) plat::remove_file(path);  // nothing of a failed open stays behind
            set_errno(PX_EACCES);
            return -1;
        }
        // Truncation comes after the name is known, so a refused open loses no data.
        if ((flags & plat::OPEN_TRUNC) && plat::truncate_fd(fd) == -1) {
            const int e = errno;
            plat::close_fd(fd);
            if (created) plat::remove_file(path);
            set_errno_native(e);
            return -1;
        }
        rec.name = name;
        rec.local_path = linux_path_of(fd, path);
        rec.device = printer_queue;
        rec.remove_at_close = (flags & plat::OPEN_TEMPORARY) != 0;
    }
    const std::string name = rec.name;
    add_record(std::move(rec));
    logf(PX_FLAG_LOG_FILE, "Adding filename %s for fildes %d %s", name.c_str(), fd, "OK");
    return fd;
}

// The pseudo-inode of a registered name, or of nothing (0).
std::uint32_t hash_selected(const std::string& name) {
    return pseudo_inode_hash(files().algorithm, name);
}

void fill_from_status(const plat::FileStatus& fs, PosixStat* st) {
    st->mode = static_cast<std::uint16_t>(fs.mode);
    st->nlink = static_cast<std::uint16_t>(std::min<std::uint64_t>(fs.nlink, 0xFFFF));
    st->uid = static_cast<std::uint16_t>(fs.uid);
    st->gid = static_cast<std::uint16_t>(fs.gid);
    st->rdev = fs.rdev;
    st->size = fs.size;
    st->atime = static_cast<std::int32_t>(fs.atime);
    st->mtime = static_cast<std::int32_t>(fs.mtime);
    st->ctime = static_cast<std::int32_t>(fs.ctime);
}

int fstat_common(int fd, PosixStat* st, bool wide) {
    if (st == nullptr) {
        set_errno(PX_EINVAL);
        return -1;
    }
    *st = PosixStat{};
    plat::FileStatus fs;
    const int rc = plat::stat_fd(fd, &fs);
    const int native = errno;
    if (rc == 0) {
        fill_from_status(fs, st);
        if (!wide) st->size = static_cast<std::int32_t>(static_cast<std::uint32_t>(fs.size));
    }
    std::uint32_t pi = 0;
    bool device = false;
    {
        Lock lock(posix_critical_section());
        const NameRecord* r = find_record(fd);
        if (r != nullptr && rc == 0 && !r->device && fs.dev != r->identity.dev) r = nullptr;
        if (r != nullptr && rc == 0 && !r->device && fs.ino != r->identity.ino) r = nullptr;
        if (r != nullptr) {
            pi = hash_selected(r->name);
            device = r->device;
            logf(PX_FLAG_LOG_FILE, "Got pseudo inode:\t%x from fildes %d (%s)", pi, fd, r->name.c_str());
        } else {
            logf(PX_FLAG_LOG_FILE, "Could not find filename for fildes %d", fd);
        }
    }
    if (files().file_index_mode) {
        std::uint32_t lo = 0, hi = 0;
        PosixStat vol{};
        if (posix_file_index(fd, &lo, &hi, &vol) == 1) {
            st->device = vol.device;
            st->inode_high = hi;
            st->inode_low = lo;
        }
    } else {
        st->inode_high = 0;
        st->inode_low = pi & 0xFFFFu;
        st->device = pi >> 16;
    }
    if (rc == -1 && device) {
        st->mode = 0x2180;
        st->nlink = 1;
        st->rdev = 1;
        return 0;
    }
    if (rc == -1) {
        set_errno_native(native);
        return -1;
    }
    return 0;
}

// Characters of a name as the hashes take them: signed 8-bit numbers.
inline std::uint32_t ch(char c) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
}

std::uint32_t elf(const std::string& s) {
    std::uint32_t h = 0;
    for (char c : s) {
        h = (h << 4) + ch(c);
        const std::uint32_t g = h & 0xF0000000u;
        if (g != 0) h = h ^ (g >> 24) ^ g;
    }
    return h;
}

// T of the case-folding hash; bytes 128 to 255 fold to their low six bits.
std::uint32_t fold(unsigned char c) {
    static const struct Table {
        unsigned char t[128] = {};
        Table() {
            auto set = [&](const char* chars, int first) {
                for (const char* p = chars; *p != '\0'; ++p) t[static_cast<unsigned char>(*p)] = static_cast<unsigned char>(first++);
            };
            set("0123456789", 1);
            set("@", 11);
            set("ABCDE", 12);
            set("abcde", 12);
            set("HIJKLMNOPQRSTUVWXYZ", 17);
            set("hijklmnopqrstuvwxyz", 17);
            set("~}|{", 36);
            set("`", 40);
            set("FG", 41);
            set("fg", 41);
            set("[\\]^_", 43);
            set(":;<=>?", 48);
            set("!\"#$%&'", 54);
            set(".-,", 61);
        }
    } table;
    return c < 128 ? table.t[c] : (c & 63u);
}

}  // namespace

// ---- hashes -----------------------------------------------------------------------

std::uint32_t pseudo_inode_hash(int algorithm, const std::string& name) {
    std::uint32_t h = 0;
    switch (algorithm) {
        case 1:
            for (char c : name) {
                h = (h << 4) + ch(c);
                const std::uint32_t g = h & 0xE0000000u;
                if (g != 0) h = h ^ (g >> 25) ^ g;
            }
            return h;
        case 2:
            for (char c : name) {
                h ^= ch(c);
                h = (h << 1) | (h >> 31);
            }
            return h;
        case 3: {
            const std::size_t cut = name.rfind('\\');
            if (cut == std::string::npos) return elf(name);
            return elf(name.substr(0, std::min<std::size_t>(cut, 259))) ^ elf(name.substr(cut + 1));
        }
        case 4: {
            const std::size_t cut = name.rfind('\\');
            return elf(cut == std::string::npos ? name : name.substr(cut + 1));
        }
        case 5:
            for (char c : name) {
                h = (h << 4) + fold(static_cast<unsigned char>(c));
                const std::uint32_t g = h & 0xF0000000u;
                if (g != 0) h = h ^ (g >> 28) ^ g;
            }
            return h;
        default:
            return elf(name);
    }
}

int posix_set_pseudo_inode_algorithm(int n) {
    files().algorithm = (n >= 0 && n <= 5) ? n : 0;
    return 0;
}

int GetUNCPath(const char* path, std::string& out, bool* printer_queue) {
    bool pq = false;
    if (plat::canonical_name(path, out, &pq) != 1) {
        char text[64];
        std::snprintf(text, sizeof text, "FindFirstFile::Failed code %d", errno);
        failure_report(PX_FAIL_DISK, text);
        if (printer_queue) *printer_queue = false;
        return 0;
    }
    if (printer_queue) *printer_queue = pq;
    logf(PX_FLAG_LOG_FILE, "Got UNC path name %s from %s\n", out.c_str(), path);
    return 1;
}

std::uint32_t posix_pseudo_inode(const char* path) {
    std::string name;
    if (GetUNCPath(path, name, nullptr) != 1) return 0;
    const std::uint32_t pi = hash_selected(name);
    logf(PX_FLAG_LOG_FILE, "Got Inode %d for %s", static_cast<int>(pi), path);
    return pi;
}

std::int32_t ftok(const char* path, int id) {
    const std::uint32_t k = path != nullptr ? posix_pseudo_inode(path) : 0;
    std::uint32_t key = (k << 4) + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(id)));
    const std::uint32_t g = key & 0xF0000000u;
    if (g != 0) {
        const std::uint32_t spread = static_cast<std::uint32_t>(static_cast<std::int32_t>(g) >> 24);
        key = key ^ g ^ spread;
    }
    return static_cast<std::int32_t>(key);
}

// ---- open, close, fstat -----------------------------------------------------------

int NTopen(const char* path, int flags, int mode) {
    return open_common(path, flags, mode, true);
}

int NTsopen(const char* path, int flags, int share, int mode) {
    // Share modes are plat's emulation: a deny-all open excludes every other open of
    // the file, the other modes exclude only a deny-all open.
    if (share != PX_SH_DENYRW && share != PX_SH_DENYWR && share != PX_SH_DENYRD && share != PX_SH_DENYNO) {
        set_errno(PX_EINVAL);
        return -1;
    }
    return open_common(path, flags, mode, false, share);
}

int NTclose(int fd) {
    logf(PX_FLAG_LOG_FILE, "Removing fildes %d from name base", fd);
    std::string remove_path;
    {
        Lock lock(posix_critical_section());
        auto& base = files().base;
        auto it = std::find_if(base.begin(), base.end(), [&](const NameRecord& r) { return r.fd == fd; });
        if (it == base.end()) {
            logf(PX_FLAG_LOG_FILE, "Removing fildes %d but filename does not exist", fd);
        } else {
            if (it->remove_at_close && record_current(*it, fd)) remove_path = it->local_path;
            drop_record(it);
        }
    }
    const int r = plat::close_fd(fd);
    if (r == -1) {
        set_errno_native(errno);
        return -1;
    }
    if (!remove_path.empty()) plat::remove_file(remove_path.c_str());
    return 0;
}

int NTfstat(int fd, PosixStat* st) {
    return fstat_common(fd, st, false);
}

int NTfstatLFS(int fd, PosixStat* st) {
    return fstat_common(fd, st, true);
}

void posix_use_file_index_inodes(const void* on) {
    files().file_index_mode = on != nullptr;
}

int posix_file_index(int fd, std::uint32_t* lo, std::uint32_t* hi, PosixStat* st) {
    std::uint32_t l = 0, h = 0, vol = 0;
    if (plat::file_index(fd, &l, &h, &vol) == -1) {
        set_errno_native(errno);
        return 0;
    }
    if (lo) *lo = l;
    if (hi) *hi = h;
    if (st) st->device = vol;
    return 1;
}

int posix_find_fildes_by_name(const char* path) {
    if (path == nullptr) return -1;
    const std::string dev = device_name(path);
    std::string dev_path;
    if (!dev.empty() && plat::device_path(dev, dev_path)) {
        Lock lock(posix_critical_section());
        for (const NameRecord& r : files().base)
            if (r.device && r.local_path == dev_path) return r.fd;
        return -1;
    }
    std::string name;
    bool pq = false;
    if (GetUNCPath(path, name, &pq) != 1) return -1;
    Lock lock(posix_critical_section());
    for (const NameRecord& r : files().base)
        if (r.name == name && record_current(r, r.fd)) return r.fd;
    return -1;
}

// ---- lock probes ------------------------------------------------------------------

int LockProbe::fd() {
    if (opened_) return probe_;
    opened_ = true;
    {
        Lock lock(posix_critical_section());
        NameRecord* r = find_record(target_);
        if (r != nullptr && record_current(*r, target_)) {
            if (r->probe < 0) r->probe = plat::open_lock_probe(target_);
            probe_ = r->probe;
            return probe_;
        }
    }
    const int e = errno;
    probe_ = plat::open_lock_probe(target_);
    temporary_ = probe_ >= 0;
    errno = e;
    return probe_;
}

plat::ProbeSource LockProbe::source() {
    return plat::ProbeSource{[](void* self, int) { return static_cast<LockProbe*>(self)->fd(); }, this};
}

LockProbe::~LockProbe() {
    if (temporary_) plat::close_fd(probe_);
}

// ---- directories ------------------------------------------------------------------

std::uint32_t PosixDirEntry::offset() const {
    std::uint32_t v;
    std::memcpy(&v, head + 4, 4);
    return v;
}

std::uint16_t PosixDirEntry::record_length() const {
    std::uint16_t v;
    std::memcpy(&v, head + 8, 2);
    return v;
}

PosixDirList* opendir(const char* path) {
    plat::FileStatus fs;
    if (plat::stat_path(path, &fs) == -1) {
        set_errno_native(errno);
        return nullptr;
    }
    if ((fs.mode & 0xF000u) != 0x4000u) {
        set_errno(PX_ENOTDIR);
        return nullptr;
    }
    std::vector<std::string> names;
    if (plat::list_dir(path, names) == -1) {
        set_errno(errno == ENOENT ? PX_ENOENT : errno == EACCES ? PX_EACCES : PX_EINVAL);
        return nullptr;
    }
    auto* list = new PosixDirList;
    for (const std::string& n : names) {
        const std::size_t reclen = n.size() + n.size() % 4 + 12;
        const std::uint32_t at = static_cast<std::uint32_t>(list->buffer.size());
        const std::uint16_t len16 = static_cast<std::uint16_t>(reclen);
        list->buffer.resize(list->buffer.size() + reclen, 0);
        unsigned char* rec = list->buffer.data() + at;
        std::memcpy(rec + 4, &at, 4);
        std::memcpy(rec + 8, &len16, 2);
        std::memcpy(rec + 10, n.data(), n.size());
    }
    list->total = static_cast<std::uint32_t>(list->buffer.size());
    return list;
}

PosixDirEntry* readdir(PosixDirList* dir) {
    if (dir == nullptr) {
        set_errno(PX_EBADF);
        return nullptr;
    }
    if (dir->position + 12 > dir->total || dir->total > dir->buffer.size()) return nullptr;
    auto* e = reinterpret_cast<PosixDirEntry*>(dir->buffer.data() + dir->position);
    const std::uint16_t len = e->record_length();
    if (len < 12 || dir->position + len > dir->total) return nullptr;
    dir->position += len;
    return e;
}

int closedir(PosixDirList* dir) {
    if (dir == nullptr) {
        set_errno(PX_EBADF);
        return -1;
    }
    delete dir;
    return 0;
}

void rewinddir(PosixDirList* dir) {
    if (dir == nullptr) {
        set_errno(PX_EBADF);
        return;
    }
    dir->position = 0;
}

}  // namespace px
