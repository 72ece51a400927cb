// The settings store, write side: makes keys, rewrites a key's values file through a
// temporary file and a rename under the store's lock, removes values and subtrees.
// Every directory of the store is reached with openat and O_NOFOLLOW, so a link
// planted inside the store is refused rather than followed.
#include "platreg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platretry.h"

namespace plat {

namespace {

constexpr const char* kValues = "values";
constexpr const char* kPrivate = "private";

// A descriptor closed at scope end.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (fd >= 0) ::close(fd);
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
};

bool split_key(const std::string& key, std::vector<std::string>& parts) {
    std::string part;
    for (size_t i = 0; i <= key.size(); ++i) {
        if (i == key.size() || key[i] == '\\') {
            if (part == "." || part == ".." || part.find('/') != std::string::npos) return false;
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(key[i]);
        }
    }
    return !parts.empty();
}

int open_dir_at(int at, const char* name) {
    return retry_eintr([&] { return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
}

// The store's root, made when missing (0755).
Fd open_root(bool create) {
    const std::string root = reg_root();
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1 && errno == ENOENT && create) {
        // Only the last component is made: a store root whose parent is missing is
        // an installation fault, not something to invent.
        if (::mkdir(root.c_str(), 0755) == -1 && errno != EEXIST) return Fd();
        fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return Fd(fd);
}

// The key's directory, made on the way when create is set; -1 (ENOENT) when missing.
Fd open_key(int root, const std::vector<std::string>& parts, size_t count, bool create, unsigned mode) {
    Fd cur(::dup(root));
    if (cur.fd == -1) return Fd();
    for (size_t i = 0; i < count; ++i) {
        int next = open_dir_at(cur.fd, parts[i].c_str());
        if (next == -1 && errno == ENOENT && create) {
            const unsigned m = i + 1 == count ? mode : 0755;
            if (::mkdirat(cur.fd, parts[i].c_str(), m) == -1 && errno != EEXIST) return Fd();
            next = open_dir_at(cur.fd, parts[i].c_str());
        }
        if (next == -1) {
            if (errno == ELOOP || errno == ENOTDIR) errno = EACCES;  // a link or a file where a key should be
            return Fd();
        }
        cur = Fd(next);
    }
    return cur;
}

// The store's lock, held for the life of the object.
struct StoreLock {
    Fd fd;
    explicit StoreLock(int root) {
        fd = Fd(retry_eintr([&] { return ::openat(root, ".lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644); }));
        if (fd.fd >= 0 && retry_eintr([&] { return ::flock(fd.fd, LOCK_EX); }) == -1) fd = Fd();
    }
    bool held() const { return fd.fd >= 0; }
};

void escape_into(std::string& out, const std::string& in, bool name) {
    static const char* hex = "0123456789abcdef";
    for (unsigned char c : in) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '=':
                if (name) out += "\\=";
                else out.push_back('=');
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
}

// Reads the key's values file as lines (none when missing).
bool read_lines(int dir, std::vector<std::string>& lines, const char* file) {
    Fd f(retry_eintr([&] { return ::openat(dir, file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }));
    if (f.fd == -1) return errno == ENOENT;
    std::string all;
    char buf[4096];
    for (;;) {
        const ssize_t n = retry_eintr([&] { return ::read(f.fd, buf, sizeof buf); });
        if (n < 0) return false;
        if (n == 0) break;
        all.append(buf, static_cast<size_t>(n));
    }
    size_t start = 0;
    while (start < all.size()) {
        size_t nl = all.find('\n', start);
        if (nl == std::string::npos) nl = all.size();
        lines.push_back(all.substr(start, nl - start));
        start = nl + 1;
    }
    return true;
}

// Writes the lines as the key's new values file, keeping the old file's mode (the
// private file is always 0600).
int write_lines(int dir, const std::vector<std::string>& lines, const char* file) {
    const bool secret = std::strcmp(file, kPrivate) == 0;
    unsigned mode = secret ? 0600 : 0644;
    struct stat st;
    if (!secret && ::fstatat(dir, file, &st, AT_SYMLINK_NOFOLLOW) == 0) mode = st.st_mode & 07777;
    char tmp[64];
    std::snprintf(tmp, sizeof tmp, ".%s.%ld.tmp", file, static_cast<long>(::getpid()));
    ::unlinkat(dir, tmp, 0);  // a leftover of this process number's earlier crash
    Fd f(retry_eintr([&] { return ::openat(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); }));
    if (f.fd == -1) return -1;
    ::fchmod(f.fd, mode);  // the umask does not narrow a kept mode
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    size_t done = 0;
    while (done < all.size()) {
        const ssize_t n = retry_eintr([&] { return ::write(f.fd, all.data() + done, all.size() - done); });
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            ::unlinkat(dir, tmp, 0);
            errno = e;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(f.fd) == -1 || ::renameat(dir, tmp, dir, file) == -1) {
        const int e = errno;
        ::unlinkat(dir, tmp, 0);
        errno = e;
        return -1;
    }
    return 0;
}

// Replaces (value set) or removes (no value) the lines of one name in one file.
int change_in(int dir, const std::string& name, const RegValue* value, const char* file);

int change(const std::string& key, const std::string& name, const RegValue* value, const char* file = kValues) {
    std::vector<std::string> parts;
    if (!split_key(key, parts) || name.empty()) {
        errno = EINVAL;
        return -1;
    }
    Fd root = open_root(value != nullptr);
    if (root.fd == -1) return value ? -1 : (errno == ENOENT ? 0 : -1);
    StoreLock lock(root.fd);
    if (!lock.held()) return -1;
    Fd dir = open_key(root.fd, parts, parts.size(), value != nullptr, 0755);
    if (dir.fd == -1) return (!value && errno == ENOENT) ? 0 : -1;
    if (value) {
        // A value lives in one of the two files: set in one, it leaves the other.
        if (change_in(dir.fd, name, nullptr, file == kValues ? kPrivate : kValues) == -1) return -1;
        return change_in(dir.fd, name, value, file);
    }
    return change_in(dir.fd, name, nullptr, kValues) == 0 && change_in(dir.fd, name, nullptr, kPrivate) == 0 ? 0 : -1;
}

int change_in(int dir, const std::string& name, const RegValue* value, const char* file) {
    std::vector<std::string> lines, kept;
    if (!read_lines(dir, lines, file)) return -1;
    bool found = false;
    for (const std::string& l : lines) {
        std::string n;
        RegValue v;
        if (reg_parse_line(l, n, v) && n == name) {
            // The first line of the name takes the new value; later copies go.
            if (value && !found) kept.push_back(reg_format_line(name, *value));
            found = true;
            continue;
        }
        kept.push_back(l);
    }
    if (!found) {
        if (!value) return 0;
        kept.push_back(reg_format_line(name, *value));
    }
    return write_lines(dir, kept, file);
}

int remove_tree_at(int parent, const char* name) {
    Fd d(open_dir_at(parent, name));
    if (d.fd == -1) {
        if (errno == ENOENT) return 0;
        if (errno == ELOOP || errno == ENOTDIR) return ::unlinkat(parent, name, 0);  // a planted link goes, not its target
        return -1;
    }
    Fd listing(::dup(d.fd));
    DIR* dp = listing.fd >= 0 ? ::fdopendir(listing.fd) : nullptr;
    if (!dp) return -1;
    listing.fd = -1;  // owned by dp now
    int rc = 0;
    while (struct dirent* e = ::readdir(dp)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        if (::fstatat(d.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == -1) continue;
        if (S_ISDIR(st.st_mode)) {
            if (remove_tree_at(d.fd, e->d_name) == -1) rc = -1;
        } else if (::unlinkat(d.fd, e->d_name, 0) == -1) {
            rc = -1;
        }
    }
    ::closedir(dp);
    if (rc == 0 && ::unlinkat(parent, name, AT_REMOVEDIR) == -1) rc = -1;
    return rc;
}

}  // namespace

std::string reg_format_line(const std::string& name, const RegValue& value) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    switch (value.type) {
        case RegType::sz: out = "sz "; break;
        case RegType::dword: out = "dword "; break;
        case RegType::multi_sz: out = "multi_sz "; break;
        case RegType::binary: out = "binary "; break;
    }
    escape_into(out, name, true);
    out.push_back('=');
    switch (value.type) {
        case RegType::sz: escape_into(out, value.text, false); break;
        case RegType::dword: out += std::to_string(value.dword); break;
        case RegType::multi_sz:
            for (size_t i = 0; i < value.multi.size(); ++i) {
                if (i) out += "\\0";
                escape_into(out, value.multi[i], false);
            }
            break;
        case RegType::binary:
            for (uint8_t b : value.bytes) {
                out.push_back(hex[b >> 4]);
                out.push_back(hex[b & 15]);
            }
            break;
    }
    return out;
}

int reg_create_key(const std::string& key, unsigned mode) {
    std::vector<std::string> parts;
    if (!split_key(key, parts)) {
        errno = EINVAL;
        return -1;
    }
    Fd root = open_root(true);
    if (root.fd == -1) return -1;
    StoreLock lock(root.fd);
    if (!lock.held()) return -1;
    Fd dir = open_key(root.fd, parts, parts.size(), true, mode);
    return dir.fd == -1 ? -1 : 0;
}

int reg_write(const std::string& key, const std::string& name, const RegValue& value) {
    return change(key, name, &value);
}

int reg_write_private(const std::string& key, const std::string& name, const RegValue& value) {
    return change(key, name, &value, kPrivate);
}

int reg_write_dword(const std::string& key, const std::string& name, uint32_t value) {
    RegValue v;
    v.type = RegType::dword;
    v.dword = value;
    return reg_write(key, name, v);
}

int reg_write_sz(const std::string& key, const std::string& name, const std::string& text) {
    RegValue v;
    v.type = RegType::sz;
    v.text = text;
    return reg_write(key, name, v);
}

int reg_delete_value(const std::string& key, const std::string& name) {
    return change(key, name, nullptr);
}

int reg_delete_key(const std::string& key) {
    std::vector<std::string> parts;
    if (!split_key(key, parts)) {
        errno = EINVAL;
        return -1;
    }
    Fd root = open_root(false);
    if (root.fd == -1) return -1;
    StoreLock lock(root.fd);
    if (!lock.held()) return -1;
    Fd parent = open_key(root.fd, parts, parts.size() - 1, false, 0755);
    if (parent.fd == -1) return -1;
    Fd dir(open_dir_at(parent.fd, parts.back().c_str()));
    if (dir.fd == -1) return -1;
    DIR* dp = ::fdopendir(::dup(dir.fd));
    if (!dp) return -1;
    bool subkey = false;
    std::vector<std::string> files;
    while (struct dirent* e = ::readdir(dp)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        if (::fstatat(dir.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) subkey = true;
        else files.emplace_back(e->d_name);
    }
    ::closedir(dp);
    if (subkey) {
        errno = ENOTEMPTY;
        return -1;
    }
    for (const std::string& f : files) ::unlinkat(dir.fd, f.c_str(), 0);
    return ::unlinkat(parent.fd, parts.back().c_str(), AT_REMOVEDIR);
}

int reg_delete_tree(const std::string& key) {
    std::vector<std::string> parts;
    if (!split_key(key, parts)) {
        errno = EINVAL;
        return -1;
    }
    Fd root = open_root(false);
    if (root.fd == -1) return errno == ENOENT ? 0 : -1;
    StoreLock lock(root.fd);
    if (!lock.held()) return -1;
    Fd parent = open_key(root.fd, parts, parts.size() - 1, false, 0755);
    if (parent.fd == -1) return errno == ENOENT ? 0 : -1;
    return remove_tree_at(parent.fd, parts.back().c_str());
}

}  // namespace plat
