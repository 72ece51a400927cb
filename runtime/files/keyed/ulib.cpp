// The program-library table: BBLIB's elements read once into library entries
// (directory paths, or library files with their directory indexed in a hash of
// 211 buckets), and the lookup of a program by name in BBLIB order. Calls the
// settings, the output sink and the error raise.
#include "ulib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "b32qfile.h"
#include "bytes.h"
#include "kelm_control.h"
#include "kfe.h"
#include "output_sink.h"
#include "pxbase.h"
#include "ugenv_ov.h"

namespace {

constexpr size_t kMaxJoinedPath = 670;

struct LibProgram {
    std::string name;    // as stored (at most 20 bytes)
    uint32_t position;
};

struct LibEntry {
    int fd = -1;                      // a library file; -1 for a directory
    std::string path;                 // a directory's path
    std::vector<LibProgram> programs; // the directory in its order
    std::vector<std::vector<uint32_t>> buckets;   // program indexes, directory order
    std::vector<uint32_t> ends;       // end of each program: next position or the file's end
};
struct LibState {
    std::vector<LibEntry> entries;
};
LibState g;

ssize_t read_at(int fd, uint8_t* p, size_t n, off_t at) {
    size_t got = 0;
    while (got < n) {
        const ssize_t k = ::pread(fd, p + got, n - got, at + static_cast<off_t>(got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += static_cast<size_t>(k);
    }
    return static_cast<ssize_t>(got);
}

// Reads and indexes a library file's directory; false for a bad magic.
bool load_directory(int fd, off_t file_size, LibEntry* e) {
    uint8_t head[4];
    if (read_at(fd, head, 4, 0) != 4 || load_be16(head) != LIB_MAGIC) return false;
    const size_t size = load_be16(head + 2);
    std::vector<uint8_t> dir(size);
    const size_t whole = static_cast<size_t>(read_at(fd, dir.data(), size, 4)) / LIB_ENTRY_BYTES;
    e->buckets.assign(LIB_BUCKETS, {});
    for (size_t i = 0; i < whole; ++i) {
        const uint8_t* p = dir.data() + i * LIB_ENTRY_BYTES;
        // A name of the full 20 bytes has no terminator.
        const char* text = reinterpret_cast<const char*>(p);
        LibProgram prog{std::string(text, strnlen(text, LIB_NAME_BYTES)), load_be32(p + LIB_NAME_BYTES)};
        // A position outside the file names no program.
        if (prog.position >= static_cast<uint64_t>(file_size)) continue;
        e->buckets[uLIB_bucket(prog.name)].push_back(static_cast<uint32_t>(e->programs.size()));
        e->programs.push_back(prog);
    }
    std::vector<uint32_t> starts;
    for (const LibProgram& p : e->programs) starts.push_back(p.position);
    std::sort(starts.begin(), starts.end());
    for (const LibProgram& p : e->programs) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), p.position);
        e->ends.push_back(next == starts.end() ? static_cast<uint32_t>(file_size) : *next);
    }
    return true;
}

std::string program_key(const std::string& given) {
    std::string name = given;
    if (!name.empty() && (name[0] == '%' || name[0] == '#')) name.erase(0, 1);
    const char* keep = uGENV_ov_getenv("BBIGNPROGSCASE");
    if (!(keep && std::strcmp(keep, "Y") == 0))
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

int open_read(const std::string& path) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// A library file open on fd indexed into the next entry; false (fd closed) when
// it is no library file.
bool add_file(int fd) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    LibEntry e;
    e.fd = fd;
    if (!load_directory(fd, size, &e)) {
        ::close(fd);
        return false;
    }
    g.entries.push_back(std::move(e));
    return true;
}

}  // namespace

void uLIB_clear() { uLIB_close_all(); }

void uLIB_close_all() {
    for (LibEntry& e : g.entries)
        if (e.fd >= 0) ::close(e.fd);
    g.entries.clear();
}

int uLIB_count() { return static_cast<int>(g.entries.size()); }

uint32_t uLIB_bucket(const std::string& name) {
    uint32_t h = 0;
    for (char c : name) {
        h = h * 16 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        if (h >= 0x10000000u) h ^= (h >> 28) * 0x10000010u;
    }
    return h % LIB_BUCKETS;
}

void uLIB_add_library(const std::string& value, bool strict) {
    uLIB_close_all();
    std::string rest = value;
    if (rest.empty() || rest.back() != ';') rest += ';';
    size_t from = 0;
    for (size_t cut; (cut = rest.find(';', from)) != std::string::npos; from = cut + 1) {
        const std::string element = rest.substr(from, cut - from);
        if (element.empty()) continue;
        if (static_cast<int>(g.entries.size()) >= LIB_MAX_LIBRARIES) break;
        if (element.back() == '.') {
            LibEntry e;
            e.path = element.substr(0, element.size() - 1);
            g.entries.push_back(std::move(e));
            continue;
        }
        const int fd = open_read(element);
        if (fd < 0) continue;   // a library that cannot be opened is passed over
        if (!add_file(fd)) {
            if (strict) uEXCEP_raise_error(ERR_9201_BAD_LIBRARY);
            sink_write_crlf("\nWARNING - BBLIB set up incorrectly!\n");
            sink_flush();
            px::sleep(2);
        }
    }
}

int uLIB_add_descriptor(int fd) {
    if (static_cast<int>(g.entries.size()) >= LIB_MAX_LIBRARIES) {
        ::close(fd);
        return 0;
    }
    return add_file(fd) ? 0 : ERR_9201_BAD_LIBRARY;
}

int uLIB_find_program(const std::string& given, const std::string& extension, int64_t* length) {
    const std::string name = program_key(given);
    if (name.empty()) return -1;
    for (const LibEntry& e : g.entries) {
        if (e.fd < 0) {
            std::string path = e.path;
            if (!path.empty() && path.back() != '/') path += '/';
            path += name;
            if (path.size() > kMaxJoinedPath) continue;
            int fd = open_read(path);
            const bool has_extension = !extension.empty() && name.size() >= extension.size() &&
                                       name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
            if (fd < 0 && !extension.empty() && !has_extension) fd = open_read(path + extension);
            if (fd >= 0) {
                *length = -1;
                return fd;
            }
            continue;
        }
        for (uint32_t i : e.buckets[uLIB_bucket(name)]) {
            if (e.programs[i].name != name) continue;
            const int fd = ::fcntl(e.fd, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) return -1;
            ::lseek(fd, static_cast<off_t>(e.programs[i].position), SEEK_SET);
            *length = static_cast<int64_t>(e.ends[i]) - static_cast<int64_t>(e.programs[i].position);
            return fd;
        }
    }
    return -1;
}

int uLIB_locked_check(int fd, const uint8_t* name, int64_t start, int32_t length) {
    const int taken = kfe_lock_take(0, reinterpret_cast<const char*>(name), 10, start, length);
    const int r = b32qfile_check_queue(fd, start, length);
    if (taken == 0) kfe_lock_release(0);
    return r;
}
