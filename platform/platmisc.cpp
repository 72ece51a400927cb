// Owns plat's small facilities: user and host names, clocks, time text, sleep and
// single-write line appends. Calls only libc and the kernel.
#include "platmisc.h"
#include "platfile.h"
#include "platfile.h"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace plat {

std::string user_name() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    int r;
    while ((r = ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE)
        buf.resize(buf.size() * 2);
    if (r != 0 || found == nullptr) {
        errno = r != 0 ? r : ENOENT;
        return "";
    }
    return found->pw_name;
}

bool account_exists(const std::string& name) {
    if (name.empty()) return false;
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) return true;
    struct group gr;
    struct group* gfound = nullptr;
    return ::getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &gfound) == 0 && gfound != nullptr;
}

std::string host_name() {
    char buf[256];
    if (::gethostname(buf, sizeof buf) == -1) return "";
    buf[sizeof buf - 1] = '\0';
    return buf;
}

std::uint64_t monotonic_ms() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint32_t tick_ms() {
    return static_cast<std::uint32_t>(monotonic_ms());
}

std::string asctime_now() {
    time_t now = ::time(nullptr);
    struct tm tm;
    char buf[64];
    if (::localtime_r(&now, &tm) == nullptr || ::asctime_r(&tm, buf) == nullptr) return "";
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

void sleep_ms(std::int64_t ms) {
    if (ms <= 0) return;
    struct timespec until;
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ms / 1000);
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

int append_line(const char* path, const char* data, std::size_t len) {
    // Only this account's own regular file, never another's planted under the name.
    const int fd = open_own_append(path);
    if (fd == -1) return -1;
    const int result = write_all(fd, data, len);
    const int e = errno;
    ::close(fd);
    errno = e;
    return result;
}

void write_stderr_line(const std::string& text) {
    const std::string line = text + "\n";
    write_all(2, line.data(), line.size());
}

namespace {

// The process id, read once and renewed in the child of every fork.
std::atomic<int> g_pid{0};

void renew_pid() {
    g_pid.store(static_cast<int>(::getpid()), std::memory_order_relaxed);
}

}  // namespace

int process_id() {
    int p = g_pid.load(std::memory_order_relaxed);
    if (p == 0) {
        static std::once_flag once;
        std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, renew_pid); });
        renew_pid();
        p = g_pid.load(std::memory_order_relaxed);
    }
    return p;
}

int thread_id() {
    return static_cast<int>(::syscall(SYS_gettid));
}

}  // namespace plat
