// Child processes through pipes (see untpipe.h): the line forms (forwarding
// digits, the KELMNTCOMSPEC prefix, file redirection, "| more", background
// "&"), the start with posix_spawn, and one poll loop that forwards keystrokes,
// copies, pages or captures the output and copies the error output. Calls
// plat's spawn, the transport's input buffer and writer, the input layer's
// keys and the settings.
#include "untpipe.h"
#include "untserial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platproc.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "untinput.h"
#include "untio.h"

namespace {

struct PipeState {
    std::vector<int> background;   // children not waited for
    bool cpu_baseline = false;
    long long cpu_user_us = 0, cpu_system_us = 0;   // at start-up
};
PipeState g;

bool blank(char c) { return c == ' ' || c == '\t'; }

// "<name" and ">name" (blanks after the sign skipped, the name ending at a
// blank): both taken out of the line when both are there.
bool take_redirections(std::string& line, std::string& in, std::string& out) {
    const size_t lt = line.find('<');
    const size_t gt = line.find('>');
    if (lt == std::string::npos || gt == std::string::npos) return false;
    auto name_at = [&](size_t sign, size_t* end) {
        size_t b = sign + 1;
        while (b < line.size() && blank(line[b])) ++b;
        size_t e = b;
        while (e < line.size() && !blank(line[e])) ++e;
        *end = e;
        return line.substr(b, e - b);
    };
    size_t lt_end = 0, gt_end = 0;
    in = name_at(lt, &lt_end);
    out = name_at(gt, &gt_end);
    if (in.empty() || out.empty()) return false;
    // The later one first, so that the earlier position stays right.
    if (lt > gt) {
        line.erase(lt, lt_end - lt);
        line.erase(gt, gt_end - gt);
    } else {
        line.erase(gt, gt_end - gt);
        line.erase(lt, lt_end - lt);
    }
    return true;
}

// An "&" that ends the first word or is the last non-blank character becomes a
// blank: the command runs in the background.
bool take_background(std::string& line) {
    size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    while (i < line.size() && !blank(line[i]) && line[i] != '&') ++i;
    if (i < line.size() && line[i] == '&' && (i + 1 == line.size() || line[i + 1] != '&')) {
        line[i] = ' ';
        return true;
    }
    size_t last = line.find_last_not_of(" \t");
    if (last != std::string::npos && line[last] == '&' && (last == 0 || line[last - 1] != '&')) {
        line[last] = ' ';
        return true;
    }
    return false;
}

// A bar followed by the word "more": the line is cut at the bar.
bool take_pager(std::string& line) {
    for (size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', bar + 1)) {
        size_t w = bar + 1;
        while (w < line.size() && blank(line[w])) ++w;
        if (line.size() - w < 4 || strncasecmp(line.c_str() + w, "more", 4) != 0) continue;
        if (w + 4 < line.size() && !blank(line[w + 4])) continue;
        line.erase(bar);
        return true;
    }
    return false;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string w;
    for (char c : line) {
        if (blank(c)) {
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

int status_of(int wait_result) { return wait_result < 0 ? -1 : wait_result * 256; }

// The child and the descriptors of one command; whatever path leaves the run
// (an exception from a key read included), the pipes are closed and a child
// still running is ended and collected.
struct RunningChild {
    int pid = -1;
    int group = 0;                 // its process group (0: shares ours)
    int in_w = -1, out_r = -1, err_r = -1;
    int in_r = -1;                 // our copy of the input's read end: what the child left unread
    int status = -1;               // its wait result once collected
    bool collected = false;
    bool interrupted = false;      // the interrupt key was sent to its group

    ~RunningChild() {
        close_fd(in_w);
        close_fd(in_r);
        close_fd(out_r);
        close_fd(err_r);
        if (pid > 0 && !collected) {
            signal_child(SIGTERM);
            signal_child(SIGCONT);
            plat::wait_child(pid);
        }
    }
    static void close_fd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    void signal_child(int sig) const {
        if (group > 0) ::killpg(group, sig);
        else if (pid > 0) ::kill(pid, sig);
    }
    // A child stopped by a read or write of a terminal it does not own would
    // wait for ever: it is ended. Collects it when it has ended.
    void watch() {
        if (pid <= 0 || collected) return;
        // After the interrupt key, whatever of the child's group outlives it
        // (and would hold the pipes) is ended while the group's id is still
        // the child's: before the child is collected.
        siginfo_t info{};
        if (interrupted && ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            signal_child(SIGKILL);
        int st = 0;
        const int r = ::waitpid(pid, &st, WNOHANG | WUNTRACED);
        if (r != pid) return;
        if (WIFSTOPPED(st)) {
            signal_child(SIGTERM);
            signal_child(SIGCONT);
            return;
        }
        collected = true;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    }
    std::string unread_input() {
        std::string bytes;
        int n = 0;
        if (in_r >= 0 && ::ioctl(in_r, FIONREAD, &n) == 0 && n > 0) {
            bytes.resize(static_cast<size_t>(n));
            const ssize_t k = ::read(in_r, bytes.data(), bytes.size());
            bytes.resize(k > 0 ? static_cast<size_t>(k) : 0);
        }
        close_fd(in_r);
        return bytes;
    }
    int finish() {
        close_fd(in_w);
        while (!collected) {
            const int r = plat::wait_child(pid);
            if (r == -1 && errno == EINTR) continue;
            collected = true;
            status = r;
        }
        return status;
    }
};

int make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC); }

void write_terminal(const std::string& bytes) {
    if (!bytes.empty()) uNT_write(bytes.data(), static_cast<int>(bytes.size()));
}

// The next forwarded byte: the lookahead ring first, then the transport's buffer.
bool next_input_byte(TermIOContext* ctx, int* out) {
    if (uNT_lookahead_get(out)) return true;
    unsigned char c;
    if (ctx && uNT_take_input(ctx, &c, 1) == 1) {
        *out = c;
        return true;
    }
    return false;
}

// Takes the waiting input aside and gives it back, in front of anything typed
// later, whatever path leaves the command.
struct TypeAhead {
    std::string bytes;
    explicit TypeAhead(TermIOContext* ctx) {
        if (!ctx) return;
        int b;
        while (next_input_byte(ctx, &b)) bytes += static_cast<char>(b);
    }
    ~TypeAhead() {
        if (!bytes.empty()) uNT_push_input(bytes.data(), static_cast<int>(bytes.size()));
    }
};

struct Forwarder {
    RunningChild* child;
    int flags;
    std::string* late;             // typed after the child's input ended: the runtime's
    int last = -1;                 // the last byte taken from the keyboard

    // Into the child's input: never blocks (a child that reads nothing while its
    // pipe is full loses the keystrokes) and never raises SIGPIPE here (a child
    // that has gone ends the forwarding).
    void send(const std::string& bytes) {
        if (child->in_w < 0) return;
        if (plat::write_pipe(child->in_w, bytes.data(), bytes.size()) < 0 && errno != EAGAIN)
            RunningChild::close_fd(child->in_w);
    }

    void line_feed() {
        send("\n");
        if (flags & 1) uNT_write((flags & 2) ? "\r\n" : "\r\0", 2);
    }
    void byte(int b) {
        b &= 0xff;
        const int interrupt = uNT_interrupt_key();
        if (interrupt > 0 && b == interrupt) {
            // A command interpreter may hold the first one back until its next
            // command has started: the key again ends the whole group.
            child->signal_child(child->interrupted ? SIGKILL : SIGINT);
            child->interrupted = true;
        } else if (child->in_w < 0) {
            // The child's input has ended: what is typed now is the runtime's.
            *late += static_cast<char>(b);
        } else if (b == 4) {
            // Ctrl-D: end of input for the child.
            RunningChild::close_fd(child->in_w);
        } else if (b == '\n') {
            if (last != '\r') line_feed();
        } else if (b == '\r') {
            if (last != '\n') line_feed();
        } else if (b != 0) {
            const char c = static_cast<char>(b);
            send(std::string(1, c));
            if (flags & 1) uNT_write(&c, 1);
        }
        last = b;
    }
};

// Pages the output: counts lines and asks after each screen.
struct Pager {
    int shown = 0;
    // False when the user answered N.
    bool write(const char* bytes, int n) {
        const int page = std::max(1, uNT_screen_hooks().rows() - 4);
        int from = 0;
        for (int i = 0; i < n; ++i) {
            if (bytes[i] != '\n') continue;
            uNT_write(bytes + from, i + 1 - from);
            from = i + 1;
            if (++shown <= page) continue;
            uNT_write("\nMORE (Y/N) ?", 13);
            uNT_flush_terminal();
            uNT_flush_input();
            const int key = uNT_read_key_blocking();
            uNT_write("\n", 1);
            uNT_flush_terminal();
            if (key == 'N' || key == 'n') return false;
            shown = 0;
        }
        if (from < n) uNT_write(bytes + from, n - from);
        return true;
    }
};

int run_redirected(const NTCommandPlan& plan, const std::vector<std::string>& argv) {
    const int in = ::open(plan.in_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0) return -1;
    const int out = ::open(plan.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (out < 0) {
        ::close(in);
        return -1;
    }
    // The error output comes to the terminal (through a pipe, so that it goes
    // the transport's way); a background child's goes nowhere.
    int err[2] = {-1, -1};
    if (!plan.background && make_pipe(err) != 0) err[0] = err[1] = -1;
    RunningChild child;
    child.err_r = err[0];
    plat::ChildSetup setup;
    setup.fds = {{in, 0}, {out, 1}, {err[1], 2}};
    setup.close_others = true;
    setup.unblock_signals = true;
    setup.default_signals = {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGHUP, SIGCHLD};
    setup.new_session = plan.background;
    setup.new_process_group = !plan.background;
    child.pid = plat::spawn_child(argv, setup);
    ::close(in);
    ::close(out);
    if (err[1] >= 0) ::close(err[1]);
    if (child.pid < 0) return -1;
    if (plan.background) {
        g.background.push_back(child.pid);
        child.collected = true;   // collected later, never ended here
        return 0;
    }
    child.group = child.pid;
    char block[256];
    while (child.err_r >= 0) {
        const ssize_t k = ::read(child.err_r, block, 255);
        if (k > 0) uNT_write(block, static_cast<int>(k));
        else if (k == 0 || errno != EINTR) RunningChild::close_fd(child.err_r);
    }
    return status_of(child.finish());
}

int run_background(const std::vector<std::string>& argv) {
    // No descriptor of the session (terminal, socket, pipes) goes with it.
    plat::ChildSetup setup;
    setup.fds = {{-1, 0}, {-1, 1}, {-1, 2}};
    setup.close_others = true;
    setup.unblock_signals = true;
    setup.default_signals = {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGHUP, SIGCHLD};
    setup.new_session = true;
    const int pid = plat::spawn_child(argv, setup);
    if (pid < 0) return -1;
    g.background.push_back(pid);
    return 0;
}

int run_piped(const NTCommandPlan& plan, const std::vector<std::string>& argv, std::string* capture, int capacity) {
    TermIOContext* ctx = plan.forward ? uNT_session_context() : nullptr;
    // Type-ahead that came before the command (the next lines of a command
    // file, lines typed ahead) stays the runtime's: only what is typed once the
    // child has started goes to it.
    TypeAhead kept(ctx);
    int in[2], out[2], err[2];
    bool have_err = make_pipe(err) == 0;
    if (!have_err) uNT_write_line("Failed to create pipe!");
    if (make_pipe(out) != 0) {
        if (have_err) ::close(err[0]), ::close(err[1]);
        return -1;
    }
    if (make_pipe(in) != 0) {
        if (have_err) ::close(err[0]), ::close(err[1]);
        ::close(out[0]);
        ::close(out[1]);
        return -1;
    }
    RunningChild child;
    ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
    child.in_w = in[1];
    child.out_r = out[0];
    child.err_r = have_err ? err[0] : -1;
    plat::ChildSetup setup;
    setup.fds = {{in[0], 0}, {out[1], 1}, {have_err ? err[1] : out[1], 2}};
    setup.close_others = true;
    setup.unblock_signals = true;
    setup.default_signals = {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGHUP, SIGCHLD};
    setup.new_process_group = true;
    child.pid = plat::spawn_child(argv, setup);
    child.in_r = in[0];
    ::close(out[1]);
    if (have_err) ::close(err[1]);
    if (child.pid < 0) return -1;
    child.group = child.pid;

    // Without a terminal to forward from, the child's input ends at once.
    if (!ctx) RunningChild::close_fd(child.in_w);
    std::string late;
    Forwarder forwarder{&child, plan.flags, &late};
    NTLineEnds ends;
    Pager pager;
    const bool complete = plan.forward && (plan.flags & 4);
    bool dropping = false;   // the capture is full: the rest is read and dropped
    if (capture) capture->clear();
    char block[256];
    while (child.out_r >= 0 || child.err_r >= 0) {
        // Keystrokes already waiting are forwarded first.
        int b;
        while (ctx && next_input_byte(ctx, &b)) forwarder.byte(b);
        pollfd fds[3];
        int n = 0;
        int out_at = -1, err_at = -1;
        if (child.out_r >= 0) out_at = n, fds[n++] = {child.out_r, POLLIN, 0};
        if (child.err_r >= 0) err_at = n, fds[n++] = {child.err_r, POLLIN, 0};
        const int key_fd = ctx ? uNT_input_event(ctx) : -1;
        if (key_fd >= 0) fds[n++] = {key_fd, POLLIN, 0};   // wakes the loop; the bytes are taken above
        const int r = ::poll(fds, static_cast<nfds_t>(n), 200);
        if (r < 0 && errno != EINTR) {
            uNT_printf("Wait failed code %d", errno);
            break;
        }
        child.watch();
        if (child.collected && child.interrupted) break;   // the rest of its group was ended
        if (r <= 0) continue;
        if (err_at >= 0 && fds[err_at].revents) {
            const ssize_t k = ::read(child.err_r, block, 255);
            if (k > 0) uNT_write(block, static_cast<int>(k));
            else if (k == 0 || errno != EINTR) RunningChild::close_fd(child.err_r);
        }
        if (out_at >= 0 && fds[out_at].revents) {
            const ssize_t k = ::read(child.out_r, block, plan.forward ? 254 : 255);
            if (k <= 0) {
                if (k == 0 || errno != EINTR) RunningChild::close_fd(child.out_r);
            } else if (capture) {
                const size_t room = capacity > 0 ? static_cast<size_t>(capacity - 1) : 0;
                if (!dropping && capture->size() < room)
                    capture->append(block, std::min(static_cast<size_t>(k), room - capture->size()));
                if (capture->size() >= room) dropping = true;
            } else if (complete) {
                write_terminal(uNT_complete_line_ends(&ends, block, static_cast<int>(k), false));
            } else if (plan.pager) {
                // N ends the paging: the child's output pipe is closed, so a
                // command that writes for ever ends too.
                if (!pager.write(block, static_cast<int>(k))) RunningChild::close_fd(child.out_r);
            } else {
                uNT_write(block, static_cast<int>(k));
            }
        }
    }
    if (complete) write_terminal(uNT_complete_line_ends(&ends, nullptr, 0, true));
    const int status = child.finish();
    // Keystrokes the child never read (typed while it was ending) are the
    // runtime's again.
    kept.bytes += child.unread_input() + late;
    return status_of(status);
}

}  // namespace

std::string uNT_complete_line_ends(NTLineEnds* s, const char* bytes, int length, bool end) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            if (s->open_cr) out += '\n';
            out += '\r';
            s->open_cr = true;
        } else if (c == '\n') {
            out += s->open_cr ? "\n" : "\n\r";
            s->open_cr = false;
        } else {
            if (s->open_cr) out += '\n';
            s->open_cr = false;
            out += c;
        }
    }
    if (end && s->open_cr) {
        out += '\n';
        s->open_cr = false;
    }
    return out;
}

bool uNT_plan_command(const char* line, bool capture, NTCommandPlan* plan) {
    *plan = NTCommandPlan{};
    std::string command = line ? line : "";
    if (!command.empty() && std::isdigit(static_cast<unsigned char>(command[0]))) {
        size_t i = 0;
        int flags = 0;
        while (i < command.size() && std::isdigit(static_cast<unsigned char>(command[i]))) {
            flags = std::min(flags * 10 + (command[i] - '0'), 1 << 20);
            ++i;
        }
        command.erase(0, i);
        plan->flags = flags;
        plan->shell = false;
        plan->forward = true;
    } else {
        plan->flags = static_cast<int>(uCONFIG_number("KELMNTCPDIGIT", 0));
        plan->shell = plan->flags <= 0;
        plan->forward = true;
        if (capture) {
            plan->flags = 0;
            plan->forward = false;
        }
    }
    if (const char* spec = uGENV_ov_getenv("KELMNTCOMSPEC")) {
        std::string prefix = spec;
        if (prefix.size() > 259) prefix.resize(259);
        if (!prefix.empty() && !blank(prefix.back())) prefix += ' ';
        const char* spec2 = uGENV_ov_getenv("KELMNTCOMSPEC2");
        command = prefix + command + (spec2 ? spec2 : "");
    }
    if (command.size() > static_cast<size_t>(NT_COMMAND_LINE_MAX)) return false;
    plan->redirected = take_redirections(command, plan->in_file, plan->out_file);
    if (!plan->redirected && !uGENV_ov_yes("KELMNTEXTERNALMORE") && !capture && take_pager(command)) {
        plan->pager = true;
        plan->forward = false;
    }
    plan->background = take_background(command);
    plan->command = command;
    return true;
}

void uNT_reap_background() {
    auto& list = g.background;
    list.erase(std::remove_if(list.begin(), list.end(), [](int pid) { return plat::try_wait_child(pid) != -2; }),
               list.end());
}

int uNT_run_command(const char* line, std::string* capture, int capacity) {
    uNT_reap_background();
    NTCommandPlan plan;
    if (!line || !uNT_plan_command(line, capture != nullptr, &plan)) return -1;
    std::vector<std::string> argv;
    if (plan.shell) argv = {"/bin/sh", "-c", plan.command};
    else argv = words(plan.command);
    if (argv.empty()) return -1;
    if (plan.redirected) return run_redirected(plan, argv);
    if (plan.background) {
        if (capture) capture->clear();
        return run_background(argv);
    }
    return run_piped(plan, argv, capture, capacity);
}

namespace {

// An unnamed temporary file (gone when its last descriptor closes), 0600.
int anonymous_temp(const char* prefix) {
    const char* dir = std::getenv("TMPDIR");
    std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + "XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(tmpl.c_str());
    return fd;
}

long long micros(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

}  // namespace

bool uNT_spawn_redirected(const char* line) {
    uNT_reap_background();
    const std::vector<std::string> argv = words(line ? line : "");
    if (argv.empty()) return false;
    const int in = anonymous_temp("in.");
    int out = -1;
    if (const char* forced = uGENV_ov_getenv("KELMNTFORCEDEBUG"); forced && *forced)
        out = ::open(forced, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    else
        out = anonymous_temp("out.");
    plat::ChildSetup setup;
    setup.fds = {{in, 0}, {out, 1}, {out, 2}};
    // A serial port this process published goes with it under its own number.
    const int port = uNT_published_port();
    if (port >= 0) setup.fds.push_back({port, port});
    setup.close_others = true;
    setup.unblock_signals = true;
    setup.default_signals = {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGHUP, SIGCHLD};
    setup.new_session = true;
    const int pid = plat::spawn_child(argv, setup);
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (pid < 0) return false;
    g.background.push_back(pid);
    return true;
}

void uNT_cpu_times_start() {
    rusage u{};
    if (::getrusage(RUSAGE_SELF, &u) != 0) return;
    g.cpu_user_us = micros(u.ru_utime);
    g.cpu_system_us = micros(u.ru_stime);
    g.cpu_baseline = true;
}

long uNT_cpu_time(bool system_only) {
    rusage u{};
    if (!g.cpu_baseline || ::getrusage(RUSAGE_SELF, &u) != 0) return 1;
    long long used = micros(u.ru_stime) - g.cpu_system_us;
    if (!system_only) used += micros(u.ru_utime) - g.cpu_user_us;
    return static_cast<long>(used / 100000);
}
