// File exchange with the graphical client and the raw command entry: the
// built-in transfer (request 97, both directions), a local text file loaded
// into a window (70, 71, 72) and the raw commands programs send. Owns the
// session's directory, below which files named by programs are written.
// Calls the protocol of gui.cpp, the terminal flush and the file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui.h"
#include "gui_state.h"
#include "platfile.h"
#include "textutil.h"
#include "untinput.h"

namespace {

GuiState& g = gui_state();

constexpr int kPiece = 1024;
constexpr int kTextMax = 1023;
constexpr int kRunOnClient1 = 81, kRunOnClient2 = 82, kWaitingCommand = 138;

bool transfers_allowed() { return g.active || (g.front_end && g.studio); }

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

}  // namespace

const std::string& gui_session_directory() {
    static std::string dir;
    if (dir.empty()) {
        char buf[PATH_MAX];
        if (::getcwd(buf, sizeof buf)) {
            char real[PATH_MAX];
            dir = ::realpath(buf, real) ? real : buf;
        }
    }
    return dir;
}

namespace {

const std::string& session_dir() { return gui_session_directory(); }

// A place below the session's directory: the directory reached without any
// link (open) and the last name in it. False for a path outside, with "..",
// or through a link.
bool place_below_session(const std::string& path, Fd& dir, std::string& last) {
    const std::string& base = session_dir();
    if (base.empty() || path.empty()) return false;
    std::string rest = path;
    if (rest[0] == '/') {
        if (rest.compare(0, base.size(), base) != 0 || (rest.size() > base.size() && rest[base.size()] != '/'))
            return false;
        rest.erase(0, base.size());
    }
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= rest.size()) {
        const size_t slash = rest.find('/', at);
        const std::string part = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    if (parts.empty()) return false;
    dir.reset(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return false;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return false;
        dir.reset(next);
    }
    last = parts.back();
    return true;
}

// Where a received file goes: an open directory and a name, or the path as
// the runtime's own caller gave it.
struct Target {
    bool checked = false;          // a program's path: below the session's directory
    bool refused = false;          // outside it, or through a link
    Fd dir;
    std::string name;
    std::string path;
};

bool target_stat(const Target& t, struct stat* st) {
    if (t.checked) return ::fstatat(t.dir.get(), t.name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
    return ::lstat(t.path.c_str(), st) == 0;
}

int target_open(const Target& t, bool append) {
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    if (t.checked) return ::openat(t.dir.get(), t.name.c_str(), flags, 0600);
    return ::open(t.path.c_str(), flags, 0600);
}

int send_file(const char* client_name, const char* local_path, int flags) {
    if (flags == 16) {
        gui_begin(97);
        gui_put_number(0);
        gui_put_string(client_name);
        gui_put_number(16);
        gui_put_number(0);
        gui_end();
        return gui_read_status();
    }
    const int fd = ::open(local_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        return ((flags & 0x20) && ::lstat(local_path, &st) == 0) ? 0 : GUI_FAILED;
    }
    Fd file(fd);
    std::string content;
    char piece[kPiece];
    for (;;) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            content.clear();
            break;
        }
        if (n == 0) break;
        content.append(piece, static_cast<size_t>(n));
    }
    gui_begin(97);
    gui_put_number(0);
    gui_put_string(client_name);
    gui_put_number(flags);
    gui_put_number(static_cast<long>(content.size()));
    gui_end();
    const int status = gui_read_status();
    if (status != 0) return status;
    gui_send_block(content.data(), static_cast<int>(content.size()));
    return gui_read_status();
}

int receive_file(const char* client_name, const Target& target, int flags) {
    if (target.refused) return GUI_FAILED;
    struct stat st {};
    const bool exists = target_stat(target, &st);
    if (exists && (flags & 0x04)) return GUI_NO_CLIENT;
    if (exists && !S_ISREG(st.st_mode)) return GUI_FAILED;
    gui_begin(97);
    gui_put_number(0);
    gui_put_string(client_name);
    gui_put_number(flags);
    gui_put_number(exists ? static_cast<long>(st.st_size) : 0);
    gui_end();
    int status = gui_read_status();
    if (status != 0) return status;
    char count_text[9] = {};
    if (uNT_read_bytes(count_text, 8) < 8) return GUI_SHORT_COUNT;
    char* end = nullptr;
    const unsigned long count = std::strtoul(count_text, &end, 16);
    if (end != count_text + 8) return GUI_SHORT_COUNT;
    // A file that cannot be written still takes the client's bytes, so that they
    // do not arrive as keystrokes; the transfer then reports its failure.
    Fd file(target_open(target, (flags & 0x80) != 0));
    bool ok = file.get() >= 0;
    unsigned long left = count;
    std::string bytes;
    while (left > 0) {
        const long n = left < static_cast<unsigned long>(kPiece) ? static_cast<long>(left) : kPiece;
        if (!gui_read_block(bytes, n)) {
            ok = false;
            break;
        }
        if (ok && plat::write_all(file.get(), bytes.data(), bytes.size()) != 0) ok = false;
        left -= static_cast<unsigned long>(n);
    }
    status = gui_read_status();
    if (!ok && status == 0) return GUI_FAILED;
    return status;
}

int transfer(const char* client_name, const char* local_path, int flags, bool program) {
    if (!transfers_allowed() || !client_name || !local_path) return GUI_NO_CLIENT;
    uNT_flush_terminal();
    if (!(flags & 1)) return send_file(client_name, local_path, flags);
    Target t;
    t.path = local_path;
    if (program) {
        t.checked = true;
        t.refused = !place_below_session(local_path, t.dir, t.name);
    }
    return receive_file(client_name, t, flags);
}

std::vector<std::string> fields_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t semi = text.find(';', at);
        out.push_back(text.substr(at, semi - at));
        at = semi + 1;
    }
    return out;
}

// A local text file into a window: 70, one 71 per line, 72.
int text_file_into_window(const std::string& local, const std::string& window) {
    FILE* f = std::fopen(local.c_str(), "rbe");
    if (!f) return GUI_NO_FILE;
    gui_begin(70);
    gui_put_string(upper_case(window));
    gui_end();
    int status = gui_status();
    std::string line;
    int c = 0;
    while (status == 0 && c != EOF) {
        line.clear();
        while (line.size() < static_cast<size_t>(kTextMax) && (c = std::fgetc(f)) != EOF) {
            line += static_cast<char>(c);
            if (c == '\n') break;
        }
        if (line.empty()) break;
        gui_begin(71);
        gui_put_string(line);
        gui_end();
        status = gui_status();
    }
    std::fclose(f);
    if (status != 0) return status;
    gui_begin(72);
    gui_end();
    return gui_status();
}

}  // namespace

int gui_file_transfer(const char* client_name, const char* local_path, int flags) {
    return transfer(client_name, local_path, flags, false);
}

int gui_program_file_transfer(const char* client_name, const char* local_path, int flags) {
    return transfer(client_name, local_path, flags, true);
}

int gui_command(int op, const char* text, int length) {
    if (!gui_session()) return GUI_NO_CLIENT;
    uNT_flush_terminal();
    if (length < 0 || length > kTextMax) return GUI_MALFORMED;
    const std::string t(text ? text : "", text ? static_cast<size_t>(length) : 0);
    if (!t.empty() && t.back() != ';') return GUI_MALFORMED;
    const std::vector<std::string> f = fields_of(t);
    switch (op) {
    case 70:
        if (f.size() != 2) return GUI_MALFORMED;
        return text_file_into_window(f[0], f[1]);
    case 75: return length;
    case 90:
        if (f.size() < 2) return GUI_MALFORMED;
        return gui_program_file_transfer(f[1].c_str(), f[0].c_str(),
                                         f.size() > 2 && (std::atoi(f[2].c_str()) & 1) ? 4 : 0);
    case 91:
        if (f.empty() || f.size() > 3) return GUI_MALFORMED;
        return gui_program_file_transfer(f[0].c_str(), (f.size() > 1 ? f[1] : f[0]).c_str(), 1);
    case 140:
    case 141:
        if (g.version < 305) return GUI_NO_CLIENT;
        break;
    default: break;
    }
    gui_begin(op);
    gui_put(t);
    gui_end();
    if (op == kRunOnClient1 || op == kRunOnClient2 || op == kWaitingCommand) return gui_wait_status();
    return gui_status();
}

