// The settings store, read side: a key is a directory under the store's root,
// its values the lines of the file "values" in it (format in platreg.h).
#include "platreg.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platretry.h"

#include <pwd.h>
#include <unistd.h>

namespace plat {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the escapes of a name or sz text; false on a broken escape. With
// split, "\0" ends an element of a multi_sz value.
bool unescape(const std::string& in, std::string& out, std::vector<std::string>* split) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= in.size()) return false;
        switch (in[i]) {
            case '\\': out.push_back('\\'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case '=': out.push_back('='); break;
            case '0':
                if (!split) return false;
                split->push_back(out);
                out.clear();
                break;
            case 'x': {
                if (i + 2 >= in.size()) return false;
                int h = hex_digit(in[i + 1]), l = hex_digit(in[i + 2]);
                if (h < 0 || l < 0) return false;
                out.push_back(static_cast<char>(h * 16 + l));
                i += 2;
                break;
            }
            default: return false;
        }
    }
    return true;
}

bool parse_dword(const std::string& s, uint32_t& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    unsigned long long x = std::strtoull(s.c_str(), &end, 0);
    if (!end || *end || x > 0xffffffffULL || s[0] == '-') return false;
    v = static_cast<uint32_t>(x);
    return true;
}

std::string key_dir(const std::string& root, const std::string& key) {
    std::string d = root;
    std::string part;
    for (size_t i = 0; i <= key.size(); ++i) {
        if (i == key.size() || key[i] == '\\') {
            // A key component never climbs out of the store.
            if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
                if (!part.empty()) return std::string();
            } else {
                d += "/" + part;
            }
            part.clear();
        } else {
            part.push_back(key[i]);
        }
    }
    return d;
}

struct TrustState {
    std::atomic<bool> on{false};
    std::atomic<void (*)(const std::string&)> warn{nullptr};
};
TrustState trust;

// Owned by root or this account, no write for group or others.
bool trusted_stat(const struct stat& st) {
    return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & 022) == 0;
}

void refuse(const std::string& path, const char* why) {
    if (auto* w = trust.warn.load()) w("Settings " + path + " ignored: " + why);
}

// Every directory from the root down to dir: a directory (no link), trusted.
bool trusted_dirs(const std::string& dir) {
    const std::string root = reg_root();
    std::string path = root;
    std::string rest = dir.substr(root.size());
    size_t i = 0;
    for (;;) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return false;   // missing: no key, nothing to report
        if (!S_ISDIR(st.st_mode)) {
            refuse(path, "not a directory");
            return false;
        }
        if (!trusted_stat(st)) {
            refuse(path, "another account's, or writable by others");
            return false;
        }
        if (i >= rest.size()) return true;
        size_t next = rest.find('/', i + 1);
        if (next == std::string::npos) next = rest.size();
        path += rest.substr(i, next - i);
        i = next;
    }
}

// A values file of a key directory ("values", or "private": the values only root and
// the owner may read), read whole; false when missing, unreadable or refused.
bool read_values_file(const std::string& dir, std::string& text, const char* file = "values") {
    if (trust.on.load() && !trusted_dirs(dir)) return false;
    const std::string path = dir + "/" + file;
    const int fd = retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
        if (errno == ELOOP && trust.on.load()) refuse(path, "a symbolic link");
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && trust.on.load() && !trusted_stat(st)) {
        refuse(path, "another account's, or writable by others");
        ok = false;
    }
    if (ok) {
        char buf[8192];
        for (;;) {
            const ssize_t n = retry_eintr([&] { return ::read(fd, buf, sizeof buf); });
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

void reg_require_trusted(bool on, void (*warn)(const std::string& text)) {
    trust.warn = warn;
    trust.on = on;
}

bool reg_key_exists(const std::string& key) {
    const std::string dir = key_dir(reg_root(), key);
    if (dir.empty()) return false;
    if (trust.on.load() && !trusted_dirs(dir)) return false;
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), R_OK | X_OK) == 0;
}

std::vector<std::string> reg_subkeys(const std::string& key) {
    std::vector<std::string> out;
    if (!reg_key_exists(key)) return out;
    const std::string dir = key_dir(reg_root(), key);
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            struct stat st {};
            if (::lstat((dir + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string reg_root() {
    const char* r = std::getenv("KELMREGISTRY");
    return r && *r ? r : "/etc/kelm/registry";
}

std::string reg_user_root() {
    const char* r = std::getenv("KELMUSERREGISTRY");
    if (r && *r) return r;
    const char* home = std::getenv("HOME");
    std::string h = home && *home ? home : "";
    if (h.empty()) {
        struct passwd pw;
        struct passwd* found = nullptr;
        std::vector<char> buf(16384);
        if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
            h = found->pw_dir;
    }
    // Without a home directory there is no per-user store.
    if (h.empty()) return std::string();
    return h + "/.kelm/registry";
}

bool reg_parse_line(const std::string& raw, std::string& name, RegValue& value) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') return false;
    size_t sp = line.find(' ');
    if (sp == std::string::npos) return false;
    std::string type = line.substr(0, sp);
    std::string rest = line.substr(sp + 1);
    // The name ends at the first "=" that is not escaped.
    size_t eq = std::string::npos;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\') {
            ++i;
            continue;
        }
        if (rest[i] == '=') {
            eq = i;
            break;
        }
    }
    if (eq == std::string::npos) return false;
    if (!unescape(rest.substr(0, eq), name, nullptr) || name.empty()) return false;
    std::string data = rest.substr(eq + 1);
    value = RegValue{};
    if (type == "sz") {
        value.type = RegType::sz;
        return unescape(data, value.text, nullptr);
    }
    if (type == "dword") {
        value.type = RegType::dword;
        return parse_dword(data, value.dword);
    }
    if (type == "multi_sz") {
        value.type = RegType::multi_sz;
        std::string last;
        if (!unescape(data, last, &value.multi)) return false;
        if (!last.empty()) value.multi.push_back(last);
        return true;
    }
    if (type == "binary") {
        value.type = RegType::binary;
        if (data.size() % 2) return false;
        for (size_t i = 0; i < data.size(); i += 2) {
            int h = hex_digit(data[i]), l = hex_digit(data[i + 1]);
            if (h < 0 || l < 0) return false;
            value.bytes.push_back(static_cast<uint8_t>(h * 16 + l));
        }
        return true;
    }
    return false;
}

std::vector<std::pair<std::string, RegValue>> reg_values(const std::string& key) {
    return reg_values(RegHive::machine, key);
}

std::vector<std::pair<std::string, RegValue>> reg_values(RegHive hive, const std::string& key) {
    std::vector<std::pair<std::string, RegValue>> out;
    const std::string root = hive == RegHive::machine ? reg_root() : reg_user_root();
    if (root.empty()) return out;
    std::string dir = key_dir(root, key);
    if (dir.empty()) return out;
    std::string text;
    const bool shared = read_values_file(dir, text);
    std::string secret;
    if (read_values_file(dir, secret, "private")) text += "\n" + secret;
    else if (!shared) return out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string name;
        RegValue v;
        if (reg_parse_line(line, name, v)) out.emplace_back(name, v);
    }
    return out;
}

std::optional<RegValue> reg_read(const std::string& key, const std::string& name) {
    std::optional<RegValue> found;
    for (auto& [n, v] : reg_values(key))
        if (n == name) found = v;   // the last line of a name holds
    return found;
}

std::optional<uint32_t> reg_read_dword(const std::string& key, const std::string& name) {
    std::optional<RegValue> v = reg_read(key, name);
    if (!v || v->type != RegType::dword) return std::nullopt;
    return v->dword;
}

std::optional<std::string> reg_read_sz(const std::string& key, const std::string& name) {
    std::optional<RegValue> v = reg_read(key, name);
    if (!v || v->type != RegType::sz) return std::nullopt;
    return v->text;
}

}  // namespace plat
