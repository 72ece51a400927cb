// gatehostd: the service host of the session server. Loads libgatehost.so by its
// absolute path, resolves every export, owns the signals (SIGTERM stop, SIGHUP
// environment reload, SIGUSR1 pause, SIGUSR2 resume) and, under systemd, tells the
// service manager its readiness and state. With --foreground (the tests' form)
// each message goes to standard error as "<severity> <text>" and control lines
// on standard input drive the exports, each answered on standard output.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "gatehost.h"

#ifndef GATEHOST_LIBRARY
#error "GATEHOST_LIBRARY: the absolute path of libgatehost.so"
#endif

namespace {

struct Exports {
    decltype(&InitializeServer) initialize;
    decltype(&DeinitializeServer) deinitialize;
    decltype(&PauseServer) pause;
    decltype(&ResumeServer) resume;
    decltype(&StartRuntime) start_runtime;
    decltype(&StopRuntime) stop_runtime;
    decltype(&OKToQuit) ok_to_quit;
    decltype(&GlobalEnvironmentChanged) env_changed;
    decltype(&SetMonitorOutputFunction) set_monitor_output;
    decltype(&SetObituaryOutputFunction) set_obituary_output;
    decltype(&gatehostSendLine) send_line;
    decltype(&gatehostGetLine) get_line;
    decltype(&gatehostCountLines) count_lines;
};
Exports x;

bool foreground = false;
bool under_systemd = false;

// One line on standard error, whole.
void put_stderr(const std::string& line) {
    std::string l = line + "\n";
    const char* p = l.data();
    size_t n = l.size();
    while (n > 0) {
        const ssize_t w = ::write(2, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// The output function: "<severity> <text>" in the foreground, a journal line with
// its priority (error, warning, information) otherwise.
void output(const char* text, int32_t severity, int32_t) {
    std::string t;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n') t += "\\n";
        else t += *p;
    }
    if (foreground) {
        put_stderr(std::to_string(severity) + " " + t);
    } else {
        const char* prio = severity == 1 ? "<3>" : severity == 2 ? "<4>" : "<6>";
        put_stderr(prio + t);
    }
}

// A datagram to the service manager's notification socket.
void notify(const std::string& message) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path || (path[0] != '/' && path[0] != '@')) return;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const size_t len = std::strlen(path);
    if (len >= sizeof a.sun_path) return;
    std::memcpy(a.sun_path, path, len);
    if (a.sun_path[0] == '@') a.sun_path[0] = 0;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len));
    ::close(fd);
}

// The state for the service manager and, when KELMSERVICESTATE names a file, in
// that file (written beside it and renamed over it).
void report_state(const char* state) {
    if (under_systemd) notify(std::string("STATUS=") + state);
    const char* file = std::getenv("KELMSERVICESTATE");
    if (!file || !*file) return;
    const std::string tmp = std::string(file) + ".new";
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = std::string(state) + "\n";
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), file) != 0) ::unlink(tmp.c_str());
}

bool load() {
    void* lib = ::dlopen(GATEHOST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        put_stderr(std::string("gatehostd: cannot load ") + GATEHOST_LIBRARY + ": " + ::dlerror());
        return false;
    }
    bool ok = true;
    auto bind = [&](auto& slot, const char* name) {
        void* p = ::dlsym(lib, name);
        if (!p) {
            put_stderr(std::string("gatehostd: ") + GATEHOST_LIBRARY + " has no " + name);
            ok = false;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
    };
    bind(x.initialize, "InitializeServer");
    bind(x.deinitialize, "DeinitializeServer");
    bind(x.pause, "PauseServer");
    bind(x.resume, "ResumeServer");
    bind(x.start_runtime, "StartRuntime");
    bind(x.stop_runtime, "StopRuntime");
    bind(x.ok_to_quit, "OKToQuit");
    bind(x.env_changed, "GlobalEnvironmentChanged");
    bind(x.set_monitor_output, "SetMonitorOutputFunction");
    bind(x.set_obituary_output, "SetObituaryOutputFunction");
    bind(x.send_line, "gatehostSendLine");
    bind(x.get_line, "gatehostGetLine");
    bind(x.count_lines, "gatehostCountLines");
    return ok;
}

void answer(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool paused = false;

void do_pause() {
    x.pause(output);
    paused = true;
    report_state("Paused");
}
void do_resume() {
    x.resume(output);
    paused = false;
    report_state("Running");
}

// Ends the host: nothing of the library runs any more at the exit.
[[noreturn]] void leave(int status) {
    std::fflush(stdout);
    ::_exit(status);
}

// The service stop: the server stops when it may; otherwise the host ends and
// leaves the sessions and the tables to the next start.
[[noreturn]] void service_stop() {
    if (under_systemd) notify("STOPPING=1");
    if (x.ok_to_quit()) x.deinitialize(output);
    else output("Stopping with active jobs: the sessions and the runtime tables are left running", 2, 0);
    leave(0);
}

// One control line of the foreground form.
void control(const std::string& line) {
    auto is = [&](const char* word) { return line == word; };
    if (is("pause")) {
        do_pause();
        answer("= 1");
    } else if (is("resume")) {
        do_resume();
        answer("= 1");
    } else if (is("start-runtime")) {
        answer("= " + std::to_string(x.start_runtime()));
    } else if (is("stop-runtime")) {
        answer("= " + std::to_string(x.stop_runtime()));
    } else if (is("ok-to-quit")) {
        answer("= " + std::to_string(x.ok_to_quit()));
    } else if (is("env-changed")) {
        answer("= " + std::to_string(x.env_changed()));
    } else if (line.compare(0, 5, "send ") == 0) {
        const int r = static_cast<unsigned char>(x.send_line(line.substr(5).c_str()));
        answer("= " + std::to_string(r != 0 ? 1 : 0));
        while (x.count_lines() > 0) {
            char buf[257];
            x.get_line(buf, sizeof buf);
            std::string l = buf;
            if (!l.empty() && l.back() == '\n') l.pop_back();
            answer("> " + l);
        }
        answer(".");
    } else if (is("stop")) {
        const int r = x.deinitialize(output);
        answer("= " + std::to_string(r));
        if (r) leave(0);
    } else {
        answer("= ? unknown control line");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Session threads share one allocator arena: an arena of each thread's own
    // would stay dirty, per session, for as long as the server runs.
    ::mallopt(M_ARENA_MAX, 1);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--foreground") == 0) {
            foreground = true;
        } else {
            std::fprintf(stderr, "usage: gatehostd [--foreground]\n");
            return 2;
        }
    }
    const char* ns = std::getenv("NOTIFY_SOCKET");
    under_systemd = !foreground && ns && *ns;
    if (!load()) return 1;
    // Every thread of the server inherits this mask; the host takes the signals.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    const int sfd = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (sfd < 0) {
        put_stderr("gatehostd: no signal descriptor");
        return 1;
    }
    const bool started = x.initialize(output) != 0;
    if (foreground) answer(started ? "= 1" : "= 0");
    if (!started) leave(1);
    if (under_systemd) notify("READY=1");
    report_state("Running");
    std::string pending;
    bool input_open = foreground;
    for (;;) {
        pollfd p[2] = {{sfd, POLLIN, 0}, {0, POLLIN, 0}};
        const int n = ::poll(p, input_open ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            leave(1);
        }
        if (p[0].revents & POLLIN) {
            signalfd_siginfo si{};
            if (::read(sfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
                switch (si.ssi_signo) {
                case SIGTERM:
                case SIGINT: service_stop();
                case SIGHUP:
                    if (under_systemd) notify("RELOADING=1");
                    x.env_changed();
                    if (under_systemd) notify("READY=1");
                    break;
                case SIGUSR1: do_pause(); break;
                case SIGUSR2: do_resume(); break;
                default: break;
                }
            }
        }
        if (input_open && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[4096];
            const ssize_t r = ::read(0, buf, sizeof buf);
            if (r <= 0) {
                if (r < 0 && errno == EINTR) continue;
                input_open = false;
                control("stop");   // the end of input is a stop
                continue;
            }
            pending.append(buf, static_cast<size_t>(r));
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                control(line);
            }
        }
    }
}
