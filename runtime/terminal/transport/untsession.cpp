// Multiple sessions on one line, the flip between them, the logon dialogue and
// the user's settings (see untsession.h). The table is a posixlayer shared
// segment; a session hands the terminal over by a datagram to the next one's
// resume socket "QXIDH<pid>" in the namespace directory, whose sender must be a
// session of the table. Calls the transport (watch strings, suspend/resume,
// input and output), plat's logon and settings store, and posixlayer.
#include "untsession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "bytes.h"
#include "platipc.h"
#include "platlogon.h"
#include "platmisc.h"
#include "platreg.h"
#include "pxbase.h"
#include "pxipc.h"
#include "pxsignal.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "untio.h"
#include "untsetup.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Morvath\\KELM\\2.0\\Settings";
constexpr const char* kUsersKey = "Software\\Morvath\\KELM\\2.0\\USERS\\";
constexpr int kMaxSessions = 256;

struct SessionState {
    int count = 1;
    int number = 0;
    std::atomic<bool> inactive{false};
    std::atomic<bool> logon_running{false};
    int restart_fd = -1;
    int repaint_fd = -1;               // a repaint after a resume is asked for
    unsigned char* table = nullptr;    // count process ids, then the owner's number (32-bit LE each)
    TermIOContext* ctx = nullptr;
    int resume_socket = -1;
    std::string resume_path;
};
SessionState g;

uint32_t table_word(int i) { return load_le32(g.table + 4 * i); }
void set_table_word(int i, uint32_t v) { store_le32(g.table + 4 * i, v); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string resume_socket_path(int pid) {
    const std::string dir = plat::ipc_dir();
    if (dir.empty()) return {};
    char name[32];
    std::snprintf(name, sizeof name, "/QXIDH%08X", static_cast<unsigned>(pid));
    return dir + name;
}

bool in_table(int pid) {
    if (!g.table || pid <= 0) return false;
    for (int i = 0; i < g.count; ++i)
        if (i != g.number && static_cast<int>(table_word(i)) == pid) return true;
    return false;
}

// Receives the hand-over datagrams of the other sessions; one from any other
// process is ignored.
void resume_relay(int s) {
    for (;;) {
        unsigned char byte;
        struct iovec iov{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        struct msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t k = ::recvmsg(s, &m, 0);
        if (k < 0) {
            if (errno == EINTR) continue;
            return;
        }
        int sender = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred cred;
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                sender = cred.pid;
            }
        }
        if (in_table(sender) && g.ctx) uNTTermIOResume(g.ctx);
    }
}

void remove_resume_socket() {
    if (!g.resume_path.empty()) ::unlink(g.resume_path.c_str());
}

// The own resume socket: any account may send (the sessions of a line may run as
// different users after their logons); only a session of the table is obeyed.
bool open_resume_socket() {
    g.resume_path = resume_socket_path(::getpid());
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (g.resume_path.empty() || g.resume_path.size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, g.resume_path.c_str(), g.resume_path.size());
    struct stat st;
    if (::lstat(g.resume_path.c_str(), &st) == 0) {
        // Left by an earlier process of the same id: only an own socket is replaced.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
        ::unlink(g.resume_path.c_str());
    }
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const int on = 1;
    if (::setsockopt(s, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::chmod(g.resume_path.c_str(), 0666) != 0) {
        ::close(s);
        return false;
    }
    g.resume_socket = s;
    std::atexit(remove_resume_socket);
    try {
        std::thread(resume_relay, s).detach();
    } catch (...) {
        return false;
    }
    return true;
}

bool send_resume(int pid) {
    const std::string path = resume_socket_path(pid);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, path.c_str(), path.size());
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const unsigned char one = 1;
    const bool ok = ::sendto(s, &one, 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 1;
    ::close(s);
    return ok;
}

void flip_callback(const unsigned char*, int) { uNT_flip_session(); }

bool inactive_test() { return g.inactive.load(); }

bool registry_key_exists(const std::string& key) {
    std::string path = plat::reg_root() + "/";
    for (char c : key) path += c == '\\' ? '/' : c;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name typed at the prompt that can only name an account: no path separators,
// no leading dot, no control characters.
bool plausible_user(const std::string& user) {
    if (user.empty() || user.size() > 64 || user[0] == '.' || user[0] == '-') return false;
    for (unsigned char c : user)
        if (c < 0x21 || c == '/' || c == '\\' || c == 0x7f) return false;
    return true;
}

std::string prompt_text(const char* name, const char* dflt) {
    std::optional<std::string> v = plat::reg_read_sz(kSettingsKey, name);
    std::string text = v ? uNT_decode_prompt(*v) : std::string(dflt);
    if (text.size() > 253) text.resize(253);
    return "\r\n" + text;
}

enum : int { READ_DONE = 0, READ_ABORT = -1, READ_RESTART = -2 };

// One line typed at a logon prompt: echoed or not, BS and DEL erase, CR or LF
// ends it (ignored while nothing was typed), at most 255 bytes kept.
int read_logon_line(char* buf, int size, bool echo, int abort_fd) {
    int n = 0;
    for (;;) {
        unsigned char b;
        if (uNT_take_input(g.ctx, &b, 1) != 1) {
            if (uNT_connection_lost(g.ctx)) return READ_ABORT;
            struct pollfd p[3] = {{uNT_input_event(g.ctx), POLLIN, 0}, {abort_fd, POLLIN, 0}, {g.restart_fd, POLLIN, 0}};
            // The lost-connection flag is looked at now and then.
            const int r = ::poll(p, 3, 500);
            if (r > 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) return READ_ABORT;
            if (r > 0 && (p[2].revents & POLLIN)) {
                uint64_t v;
                while (::read(g.restart_fd, &v, sizeof v) < 0 && errno == EINTR) {
                }
                return READ_RESTART;
            }
            continue;
        }
        if (b == '\r' || b == '\n') {
            if (n == 0) continue;
            buf[n] = 0;
            return READ_DONE;
        }
        if (b == 8 || b == 127) {
            if (n > 0) {
                --n;
                if (echo) uNT_write("\b \b", 3);
            }
            continue;
        }
        if (n >= size - 1) continue;
        buf[n++] = static_cast<char>(b);
        if (echo) uNT_write(&b, 1);
    }
}

const char* reason_text(plat::LogonResult r) {
    switch (r) {
    // An unknown name and a wrong password get the same reply, so that the
    // reply does not tell which accounts exist.
    case plat::LogonResult::user_unknown:
    case plat::LogonResult::auth_failed: return "logon failure";
    case plat::LogonResult::expired: return "password has expired";
    case plat::LogonResult::denied: return "account restriction";
    default: return "unknown login message";
    }
}

void say(const std::string& text) { uNT_write(text.data(), static_cast<int>(text.size())); }

}  // namespace

std::string uNT_decode_prompt(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) break;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'b': out += '\b'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'x':
            if (i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
                out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
                i += 2;
            }
            break;
        default: break;   // the backslash and the character are dropped
        }
    }
    return out;
}

std::string uNT_decode_flip_key(const std::string& text) {
    std::string out;
    const std::string t = text.substr(0, 49);
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (t[i] == '\\' && i + 2 < t.size() && hex_digit(t[i + 1]) >= 0 && hex_digit(t[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(t[i + 1]) * 16 + hex_digit(t[i + 2]));
            i += 2;
        } else {
            out += t[i];
        }
    }
    return out;
}

void uNT_read_session_settings() {
    const char* max = std::getenv("KELMNTMAXSESSIONS");
    g.count = max && *max ? uCONFIG_atoi(max) : 1;
    if (g.count < 1) g.count = 1;
    if (g.count > kMaxSessions) g.count = kMaxSessions;
    const char* cur = std::getenv("KELMNTCURSESSION");
    if (!cur || !*cur) {
        uNT_set_env("KELMNTCURSESSION", "0");
        g.number = 0;
    } else {
        g.number = uCONFIG_atoi(cur);
    }
}

int uNT_join_sessions(TermIOContext* ctx) {
    g.ctx = ctx;
    uNT_set_env("KELMNTMAXSESSIONS", "");
    if (g.count <= 1) {
        g.inactive = false;
        return 1;
    }
    auto single = [] {
        g.count = 1;
        g.inactive = false;
        return 0;
    };
    if (g.number < 0 || g.number >= g.count) return single();
    g.inactive = g.number != 0;
    if (g.repaint_fd < 0) g.repaint_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (const char* key = std::getenv("KELMNTFLIPKEY")) {
        const std::string flip = uNT_decode_flip_key(key);
        if (!flip.empty() && ctx) uNT_add_watch_string(ctx, flip.data(), static_cast<int>(flip.size()), flip_callback);
    }
    uint32_t id = 0;
    if (const char* sid = std::getenv("KELMNTSESSIONID"); sid && *sid) {
        char* end = nullptr;
        id = static_cast<uint32_t>(std::strtoul(sid, &end, 16));
        if (*end != 0 || id == 0) return single();
    } else if (g.number == 0) {
        // An id another account cannot guess (a process id it could): the
        // table is named by it.
        if (::getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) id = 0;
        id &= 0x7FFFFFFFu;   // a positive key
        if (id == 0) id = static_cast<uint32_t>(::getpid());
        char text[16];
        std::snprintf(text, sizeof text, "%x", id);
        uNT_set_env("KELMNTSESSIONID", text);
    } else {
        return single();
    }
    // The table is this account's alone: the sessions of a line all join it
    // before their logons, while they still run as the account that started them.
    const int shmid = px::shmget(static_cast<int>(id), static_cast<size_t>(4 * g.count + 4),
                                 px::PX_IPC_CREAT | px::PX_IPC_OWNER);
    void* at = shmid < 0 ? reinterpret_cast<void*>(-1) : px::shmat(shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1) || !at) return single();
    g.table = static_cast<unsigned char*>(at);
    set_table_word(g.number, static_cast<uint32_t>(::getpid()));
    g.inactive = static_cast<int>(table_word(g.count)) != g.number;
    if (!open_resume_socket()) px::posix_log("Could not create the session resume socket");
    if (ctx) uNT_set_inactive_test(ctx, inactive_test);
    return 1;
}

int uNT_session_count() { return g.count; }
int uNT_session_number() { return g.number; }
bool uNT_is_inactive() { return g.inactive.load(); }
int uNT_shown_session() { return g.table ? static_cast<int>(table_word(g.count)) : -1; }

int uNT_live_sessions() {
    if (!g.table) return 1;
    int n = 0;
    for (int i = 0; i < g.count; ++i) {
        const int pid = static_cast<int>(table_word(i));
        if (pid > 0 && (pid == ::getpid() || px::posix_process_has_signal_event(pid) == 1)) ++n;
    }
    return n;
}

bool uNT_flip_session() {
    if (!g.table || !g.ctx) return false;
    for (int i = (g.number + 1) % g.count; i != g.number; i = (i + 1) % g.count) {
        const int pid = static_cast<int>(table_word(i));
        if (pid <= 0 || pid == ::getpid() || px::posix_process_has_signal_event(pid) != 1) continue;
        g.inactive = true;
        uNTTermIOSuspend(g.ctx);
        if (!send_resume(pid)) {
            // The other session cannot be reached: this one keeps the terminal.
            g.inactive = false;
            uNTTermIOResume(g.ctx);
            return false;
        }
        return true;
    }
    return false;
}

void uNT_resume_callback(int flag) {
    if (flag == 1) {
        g.inactive = true;
        return;
    }
    // Only a terminal given back after another session had it shows the prompt
    // again (not the first resume of the owner at start-up).
    const bool was_inactive = g.inactive.exchange(false);
    if (g.table) set_table_word(g.count, static_cast<uint32_t>(g.number));
    if (!was_inactive) return;
    // While the logon runs its prompt is shown again; once logged on the screen
    // is repainted, by the interpreter thread (the screen's state is its own).
    const int fd = g.logon_running.load() ? g.restart_fd : g.repaint_fd;
    if (fd < 0) return;
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

int uNT_repaint_event() { return g.repaint_fd; }

void uNT_repaint_if_asked() {
    if (g.repaint_fd < 0) return;
    uint64_t v = 0;
    if (::read(g.repaint_fd, &v, sizeof v) != static_cast<ssize_t>(sizeof v) || v == 0) return;
    if (void (*repaint)() = uNT_screen_hooks().repaint_after_resume) repaint();
}

bool uNT_logon() {
    if (!g.ctx) g.ctx = uNT_session_context();
    if (!g.ctx) return false;
    g.restart_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    g.logon_running = true;
    // KELMNTLOGINABORT: the descriptor of a pipe whose other end the session
    // server closes to abort every logon of the line.
    int abort_fd = -1;
    if (const char* ab = std::getenv("KELMNTLOGINABORT"); ab && *ab) {
        char* end = nullptr;
        const long fd = std::strtol(ab, &end, 10);
        if (*end == 0 && fd >= 0 && fd < 65536 && ::fcntl(static_cast<int>(fd), F_GETFD) >= 0) {
            abort_fd = static_cast<int>(fd);
            ::fcntl(abort_fd, F_SETFD, FD_CLOEXEC);
            uNT_set_logon_abort_event(abort_fd);
        }
    }
    const std::string login = prompt_text("FSLogon", "login:");
    const std::string password_prompt = prompt_text("FSPassword", "password:");
    char user[256];
    char password[256];
    int r;
    for (;;) {
        say(login);
        r = read_logon_line(user, sizeof user, true, abort_fd);
        if (r == READ_RESTART) continue;
        if (r == READ_ABORT) break;
        say(password_prompt);
        r = read_logon_line(password, sizeof password, false, abort_fd);
        if (r == READ_RESTART) {
            explicit_bzero(password, sizeof password);
            continue;
        }
        break;
    }
    if (r == READ_ABORT) {
        explicit_bzero(password, sizeof password);
        plat::sleep_ms(50);
        uNT_restore_terminal();
        ::_exit(10);
    }
    uNT_set_logon_abort_event(-1);
    if (g.restart_fd >= 0) ::close(g.restart_fd);
    g.restart_fd = -1;
    const std::string name = user;
    plat::LogonResult result = plat::LogonResult::user_unknown;
    if (plausible_user(name)) result = plat::logon_check(name, password);
    else plat::sleep_ms(2000);   // as long as PAM's refusal takes
    explicit_bzero(password, sizeof password);
    bool ok = false;
    if (result == plat::LogonResult::ok) {
        if (plat::become_user(name) == 0) {
            ok = true;
            uNT_load_user_settings(name);
        } else {
            say(std::string("\r\nImpersonation failed - ") +
                (errno == EPERM ? "required rights have not yet been enabled" : "unknown login message") + "\r\n");
        }
    } else {
        say(std::string("\r\nInvalid login - ") + reason_text(result) + "\r\n");
    }
    g.logon_running = false;
    return ok;
}

void uNT_logon_refused() {
    if (TermIOContext* ctx = uNT_session_context()) uNT_close_io(ctx);
    uNT_restore_terminal();
    ::_exit(10);
}

int uNT_load_user_settings(const std::string& user) {
    uNT_set_env("USERNAME", user.c_str());
    std::string key = kUsersKey + user;
    if (!registry_key_exists(key)) return 1;
    if (std::optional<std::string> home = plat::reg_read_sz(key, "HOMEDIR")) {
        uNT_set_env("KELM_ENV_ENV_HOMEDIR", home->c_str());
    } else {
        std::printf("Could not get path: %ld\n", 2L);
        std::fflush(stdout);
    }
    if (std::optional<std::string> same = plat::reg_read_sz(key, "ENVSAMEAS"); same && !same->empty()) {
        key = kUsersKey + *same;
        if (!plausible_user(*same) || !registry_key_exists(key)) return 0;
    }
    for (const auto& [name, value] : plat::reg_values(key + "\\Environment")) {
        if (value.type != plat::RegType::sz || name.empty() || name.size() > 511 || value.text.size() > 511) continue;
        uNT_set_env(name.c_str(), value.text.c_str());
    }
    return 1;
}
