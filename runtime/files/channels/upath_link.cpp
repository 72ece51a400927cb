// uPATH link table: the lookup of link names in the BBLINK table of 160-byte
// records (in use byte, name, target), read in pieces of 44 records, and the
// creation and removal of links in it. Owns the open table and the position of
// the last hit; calls posix file I/O, the settings and the error raise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <string>

#include "kelm_control.h"
#include "uconfig.h"
#include "upath.h"

namespace {

constexpr size_t kRecord = 160;
constexpr size_t kNameField = 80;      // bytes 1-80
constexpr size_t kTargetField = 79;    // bytes 81-159
constexpr size_t kPieceRecords = 44;   // 7040 bytes a read
constexpr int kTableLinks = 1;

struct LinkTableState {
    int fd = -1;
    bool disabled = false;      // the table could not be opened: not tried again
    int64_t last_hit = -1;      // record number of the last match
};
LinkTableState g;

std::string field_text(const uint8_t* p, size_t width) {
    size_t n = 0;
    while (n < width && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool table_open() {
    if (g.fd >= 0) return true;
    if (g.disabled) return false;
    const std::string& path = uCONFIG_settings().link_file;
    if (path.empty()) return false;
    // Read-write when allowed, else read-only; never a device or a FIFO.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        g.disabled = true;
        return false;
    }
    g.fd = fd;
    return true;
}

// Searches records [from, to) (to < 0: to the end of the file); true with the
// target and the record number of the match.
bool search(int64_t from, int64_t to, const std::string& name, std::string* target, int64_t* hit) {
    uint8_t piece[kRecord * kPieceRecords];
    int64_t record = from;
    while (to < 0 || record < to) {
        size_t want = sizeof piece;
        if (to >= 0) want = static_cast<size_t>(std::min<int64_t>(to - record, kPieceRecords)) * kRecord;
        ssize_t got;
        do got = ::pread(g.fd, piece, want, static_cast<off_t>(record) * static_cast<off_t>(kRecord));
        while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        const size_t whole = static_cast<size_t>(got) / kRecord;
        for (size_t i = 0; i < whole; ++i, ++record) {
            const uint8_t* r = piece + i * kRecord;
            if (r[0] != 1 || !same_name(field_text(r + 1, kNameField), name)) continue;
            *target = field_text(r + 1 + kNameField, kTargetField);
            *hit = record;
            return true;
        }
        // A torn last record ends the search.
        if (static_cast<size_t>(got) % kRecord != 0) return false;
    }
    return false;
}

}  // namespace

void uPATH_init_link_file() {
    uPATH_close_link_file();
    table_open();
}

void uPATH_close_link_file() {
    if (g.fd >= 0) ::close(g.fd);
    g = LinkTableState{};
}

int uPATH_link_lookup(std::string& name) {
    if (name.empty() || name.size() > kNameField || !table_open()) return -1;
    const int64_t start = g.last_hit + 1;
    std::string target;
    int64_t hit = -1;
    bool found = search(start, -1, name, &target, &hit);
    // After a hit the search wraps to the start and ends at its first record.
    if (!found && g.last_hit >= 0) found = search(0, start, name, &target, &hit);
    if (!found) return -1;
    g.last_hit = hit;
    name = target;
    return 0;
}

int uPATH_resolve_via_table(std::string& name) {
    if (uCONFIG_settings().link_type != kTableLinks) return -1;
    return uPATH_link_lookup(name);
}

namespace {

// The record number of the first record in use with the name (from the start),
// and of the first record not in use (or the end); false when the name is absent.
bool find_record(const std::string& name, int64_t* found, int64_t* free_record) {
    uint8_t piece[kRecord * kPieceRecords];
    *found = -1;
    *free_record = -1;
    for (int64_t record = 0;;) {
        ssize_t got;
        do got = ::pread(g.fd, piece, sizeof piece, static_cast<off_t>(record) * static_cast<off_t>(kRecord));
        while (got < 0 && errno == EINTR);
        if (got <= 0) break;
        const size_t whole = static_cast<size_t>(got) / kRecord;
        for (size_t i = 0; i < whole; ++i, ++record) {
            const uint8_t* r = piece + i * kRecord;
            if (r[0] != 1) {
                if (*free_record < 0) *free_record = record;
                continue;
            }
            if (same_name(field_text(r + 1, kNameField), name)) {
                *found = record;
                return true;
            }
        }
        if (static_cast<size_t>(got) % kRecord != 0) break;
    }
    if (*free_record < 0) {
        struct stat st {};
        *free_record = ::fstat(g.fd, &st) == 0 ? static_cast<int64_t>(st.st_size) / static_cast<int64_t>(kRecord) : 0;
    }
    return false;
}

void write_record(const uint8_t* bytes, size_t n, int64_t record, size_t at) {
    ssize_t put;
    do put = ::pwrite(g.fd, bytes, n, static_cast<off_t>(record) * static_cast<off_t>(kRecord) + static_cast<off_t>(at));
    while (put < 0 && errno == EINTR);
    if (put != static_cast<ssize_t>(n)) uEXCEP_raise_error(ERR_9147_LINK_TABLE_WRITE);
}

}  // namespace

int uPATH_link_create(const std::string& name, const std::string& target) {
    if (name.empty() || name.size() >= kNameField || target.size() >= kTargetField) {
        errno = EINVAL;
        return -1;
    }
    if (g.fd < 0 && !uCONFIG_settings().link_file.empty()) {
        // A table that does not exist yet is made, empty; never through a link.
        const int fd = ::open(uCONFIG_settings().link_file.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) ::close(fd);
        g.disabled = false;
    }
    if (!table_open()) return -1;
    int64_t found = -1, free_record = -1;
    if (find_record(name, &found, &free_record)) {
        errno = EEXIST;
        return -1;
    }
    uint8_t r[kRecord] = {};
    r[0] = 1;
    std::memcpy(r + 1, name.data(), name.size());
    std::memcpy(r + 1 + kNameField, target.data(), target.size());
    write_record(r, sizeof r, free_record, 0);
    return 0;
}

int uPATH_link_remove(const std::string& name) {
    if (name.empty() || !table_open()) return -1;
    int64_t found = -1, free_record = -1;
    if (!find_record(name, &found, &free_record)) {
        errno = ENOENT;
        return -1;
    }
    const uint8_t unused = 0;
    write_record(&unused, 1, found, 0);
    return 0;
}
