// Implements the pseudo-terminal session of the e2e harness with forkpty(3):
// the child execs the program at once, so nothing of the parent's state survives.
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

long ms_left(Clock::time_point end) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return d < 0 ? 0 : d;
}

pid_t start_on_pty(const Options& opts, const std::string& dir, int* master) {
    if (opts.argv.empty()) throw std::invalid_argument("start_on_pty: empty argv");
    std::vector<std::string> envs;
    for (auto& [k, v] : opts.env) envs.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = opts.argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    struct winsize ws {};
    ws.ws_row = static_cast<unsigned short>(opts.rows);
    ws.ws_col = static_cast<unsigned short>(opts.cols);
    const pid_t pid = forkpty(master, nullptr, nullptr, &ws);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        if (!opts.output_translation) {
            struct termios t;
            if (tcgetattr(0, &t) == 0) {
                t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
                tcsetattr(0, TCSANOW, &t);
            }
        }
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    fcntl(*master, F_SETFD, fcntl(*master, F_GETFD) | FD_CLOEXEC);
    fcntl(*master, F_SETFL, fcntl(*master, F_GETFL) | O_NONBLOCK);
    return pid;
}

std::string strip_controls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1b) {
            if (i + 1 >= s.size()) break;
            unsigned char n = static_cast<unsigned char>(s[i + 1]);
            if (n == '[') {  // CSI: parameters, intermediates, one final byte 0x40..0x7e
                i += 2;
                while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e)) ++i;
                ++i;
            } else if (n == ']' || n == 'P' || n == '_' || n == '^') {  // string until BEL or ST
                i += 2;
                while (i < s.size() && s[i] != '\a' && !(s[i] == 0x1b && i + 1 < s.size() && s[i + 1] == '\\')) ++i;
                i += (i < s.size() && s[i] == '\a') ? 1 : 2;
            } else if (n == '(' || n == ')' || n == '*' || n == '+' || n == '#') {  // charset: one more byte
                i += 3;
            } else {
                i += 2;
            }
            continue;
        }
        if (c == '\n' || c == '\t' || c >= 0x20) {
            if (c != 0x7f) out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    return out;
}

std::string make_temp_dir(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    return buf.data();
}

std::string program_path(const std::string& name) {
    if (const char* b = std::getenv("KELM_BIN"); b && *b) return std::string(b) + "/" + name;
    if (const char* b = std::getenv("KELM_BUILD_DIR"); b && *b) return std::string(b) + "/bin/" + name;
    return std::string(KELM_BUILD_DIR_DEFAULT) + "/bin/" + name;
}

std::string source_dir() {
    if (const char* s = std::getenv("KELM_SOURCE_DIR"); s && *s) return s;
    return KELM_SOURCE_DIR_DEFAULT;
}

std::string source_path(const std::string& relative) { return source_dir() + "/" + relative; }

PtyChild::~PtyChild() {
    if (pid_ > 0 && status_ == -2) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    if (master_ >= 0) ::close(master_);
}

void PtyChild::write_all(std::string_view bytes, const std::function<bool()>& stalled) {
    size_t off = 0;
    while (off < bytes.size() && master_ >= 0) {
        ssize_t n = ::write(master_, bytes.data() + off, bytes.size() - off);
        if (n > 0) {
            off += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!stalled()) return;
        } else {
            return;
        }
    }
}

long PtyChild::read_some(char* buf, size_t size, int timeout_ms) {
    if (master_ < 0) return -1;
    struct pollfd p { master_, POLLIN, 0 };
    int r = ::poll(&p, 1, timeout_ms);
    if (r <= 0) return r == 0 ? 0 : -1;
    ssize_t n = ::read(master_, buf, size);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return -1;  // EOF or EIO: the slave side is closed
}

bool PtyChild::ended() {
    if (status_ != -2) return true;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return true;
}

int PtyChild::wait_exit(int timeout_ms, const std::function<bool(int)>& pump) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ended()) {
        if (ms_left(end) == 0) return -1;
        if (!pump(20)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

void PtyChild::hang_up() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

PtySession::PtySession(const Options& opts) {
    if (opts.argv.empty()) throw std::invalid_argument("PtySession: empty argv");
    if (opts.cwd.empty()) {
        dir_ = make_temp_dir();
        own_dir_ = true;
    } else {
        dir_ = opts.cwd;
    }
    Options started = opts;
    if (!started.env.count("PATH")) started.env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
    if (!started.env.count("HOME")) started.env["HOME"] = dir_;
    if (!started.env.count("TERM")) started.env["TERM"] = "xterm";
    child_ = std::make_unique<PtyChild>(started, dir_);
}

PtySession::~PtySession() {
    child_.reset();
    if (own_dir_ && !dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

void PtySession::write(std::string_view bytes) {
    auto end = Clock::now() + std::chrono::seconds(10);
    child_->write_all(bytes, [&] {
        pump(10);  // let the child drain its output so it can read ours
        return Clock::now() <= end;
    });
}

bool PtySession::pump(int timeout_ms) {
    char buf[4096];
    long n = child_->read_some(buf, sizeof buf, timeout_ms);
    if (n <= 0) return n == 0;
    do {
        raw_.append(buf, static_cast<size_t>(n));
        n = child_->read_some(buf, sizeof buf, 0);
    } while (n > 0);
    return true;
}

bool PtySession::wait_for(std::string_view text, int timeout_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::string s = strip_controls(raw_);
        if (mark_ > s.size()) mark_ = s.size();
        size_t at = s.find(text, mark_);
        if (at != std::string::npos) {
            mark_ = at + text.size();
            return true;
        }
        long left = ms_left(end);
        if (left == 0) return false;
        if (!pump(static_cast<int>(left < 50 ? left : 50))) {
            // Nothing more can arrive once the child is gone and the pty is drained.
            if (!running()) {
                pump(0);
                s = strip_controls(raw_);
                if (s.find(text, mark_) != std::string::npos) continue;
                return false;
            }
        }
    }
}

void PtySession::settle(int quiet_ms, int max_ms) {
    auto end = Clock::now() + std::chrono::milliseconds(max_ms);
    for (;;) {
        size_t before = raw_.size();
        pump(quiet_ms);
        if (raw_.size() == before || ms_left(end) == 0) return;
    }
}

std::string PtySession::take_text() {
    std::string s = strip_controls(raw_);
    if (mark_ > s.size()) mark_ = s.size();
    std::string out = s.substr(mark_);
    mark_ = s.size();
    return out;
}

bool PtySession::running() { return !child_->ended(); }

int PtySession::wait_exit(int timeout_ms) {
    const int status = child_->wait_exit(timeout_ms, [this](int ms) { return pump(ms); });
    if (status != -1) pump(0);
    return status;
}

void PtySession::hang_up() { child_->hang_up(); }

void PtySession::kill_child(int sig) {
    if (running()) ::kill(child_->pid(), sig);
}

}  // namespace e2e
