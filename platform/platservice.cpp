// The service layer over systemd (systemctl, fixed argument vectors, no shell) or, in
// direct mode, over a directory of unit files and the hosts this layer starts itself.
#include "platservice.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platfile.h"
#include "platproc.h"
#include "platretry.h"

extern char** environ;

namespace plat {

namespace {

constexpr const char* kSystemdDir = "/etc/systemd/system";
constexpr const char* kSystemdLock = "/run/lock/kelm-services.lock";

bool systemd_runs() {
    struct stat st;
    return ::lstat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

bool one_line(const std::string& s) {
    return s.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
}

// The directory of a direct-mode manager must be this account's (or root's) and
// writable by nobody else: its unit files say what runs and its pid files whom the
// controls signal.
int check_dir(const std::string& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == -1) return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    if ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & 022) != 0) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

std::string read_small(const std::string& path) {
    const int fd = retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK); });
    if (fd == -1) return std::string();
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = retry_eintr([&] { return ::read(fd, buf, sizeof buf); });
        if (n <= 0 || out.size() > (1u << 20)) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// Writes a file whole through a temporary file and a rename, never through a link.
int write_replace(const std::string& path, const std::string& text, unsigned mode) {
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    const int fd = retry_eintr(
        [&] { return ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); });
    if (fd == -1) return -1;
    const bool ok = write_all(fd, text.data(), text.size()) == 0 && ::fsync(fd) == 0;
    const int e = errno;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) == -1) {
        const int e2 = ok ? errno : e;
        ::unlink(tmp.c_str());
        errno = e2;
        return -1;
    }
    return 0;
}

// Runs systemctl with the arguments; its standard output in *out when asked.
int systemctl(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv{"systemctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    int pipefd[2] = {-1, -1};
    if (out && ::pipe2(pipefd, O_CLOEXEC) == -1) return -1;
    ChildSetup setup;
    setup.fds = {{-1, 0}, {out ? pipefd[1] : -1, 1}, {-1, 2}};
    const int pid = spawn_child(argv, setup);
    if (out) ::close(pipefd[1]);
    if (pid == -1) {
        if (out) ::close(pipefd[0]);
        return -1;
    }
    if (out) {
        char buf[4096];
        ssize_t n;
        while ((n = retry_eintr([&] { return ::read(pipefd[0], buf, sizeof buf); })) > 0) out->append(buf, static_cast<size_t>(n));
        ::close(pipefd[0]);
    }
    return wait_child(pid);
}

std::string show_property(const std::string& text, const char* name) {
    const std::string key = std::string(name) + "=";
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        if (text.compare(at, key.size(), key) == 0) return text.substr(at + key.size(), nl - at - key.size());
        at = nl + 1;
    }
    return std::string();
}

std::string quote_word(const std::string& w) {
    std::string out = "\"";
    for (char c : w) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '%': out += "%%"; break;
            case '$': out += "$$"; break;
            default: out.push_back(c);
        }
    }
    return out + "\"";
}

// This process's environment with the entries of extra added (an entry replaces the
// variable of its name).
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const size_t len = eq ? static_cast<size_t>(eq - *e) : std::strlen(*e);
        bool replaced = false;
        for (const std::string& x : extra)
            if (x.size() > len && x[len] == '=' && x.compare(0, len, *e, len) == 0) replaced = true;
        if (!replaced) out.emplace_back(*e);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// The process of a pid file, when it still runs: the pid, or 0.
int live_pid(const std::string& pid_file) {
    const std::string text = read_small(pid_file);
    int pid = 0;
    unsigned long long stamp = 0;
    if (std::sscanf(text.c_str(), "%d %llu", &pid, &stamp) != 2 || pid <= 0) return 0;
    // A host this process started and that has ended is collected here, so that it
    // does not live on as a zombie with its stamp.
    try_wait_child(pid);
    if (process_start_stamp(pid) != stamp) return 0;
    const std::string stat = read_small("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') return 0;
    return pid;
}

}  // namespace

bool service_name_valid(const std::string& name) {
    if (name.empty() || name.size() > 200 || name[0] == '.' || name[0] == '-') return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '.' && c != '@' && c != '-') return false;
    return true;
}

std::string service_unit_text(const ServiceConfig& c, const std::vector<std::string>& existing_dependencies) {
    std::string t = "[Unit]\n";
    t += "Description=" + (c.display_name.empty() ? c.name : c.display_name) + "\n";
    for (const std::string& d : existing_dependencies) t += "Requires=" + d + ".service\n";
    for (const std::string& d : existing_dependencies) t += "After=" + d + ".service\n";
    t += "\n[Service]\nType=simple\nExecStart=";
    for (size_t i = 0; i < c.command.size(); ++i) t += (i ? " " : "") + quote_word(c.command[i]);
    t += "\n";
    for (const std::string& e : c.environment) t += "Environment=" + quote_word(e) + "\n";
    // Sessions the host started are not part of its stop.
    t += "KillMode=process\n\n[Install]\nWantedBy=multi-user.target\n";
    return t;
}

bool service_exec_words(const std::string& value, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        if (i >= value.size()) break;
        std::string w;
        char quote = 0;
        if (value[i] == '"' || value[i] == '\'') quote = value[i++];
        bool closed = quote == 0;
        while (i < value.size()) {
            const char c = value[i];
            if (quote ? c == quote : (c == ' ' || c == '\t')) {
                if (quote) {
                    closed = true;
                    ++i;
                }
                break;
            }
            if (c == '\\') {
                if (++i >= value.size()) return false;
                const char e = value[i];
                w.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
                ++i;
                continue;
            }
            if ((c == '%' || c == '$') && i + 1 < value.size() && value[i + 1] == c) ++i;
            w.push_back(c);
            ++i;
        }
        if (!closed) return false;
        words.push_back(w);
    }
    return true;
}

ServiceManager::ServiceManager() {
    const char* d = std::getenv("KELMSERVICEDIR");
    if (d && *d) {
        direct_ = true;
        dir_ = d;
    } else if (systemd_runs()) {
        dir_ = kSystemdDir;
    } else {
        direct_ = true;
        dir_ = "/etc/kelm/services";
    }
}

std::string ServiceManager::unit_path(const std::string& name) const {
    return dir_ + "/" + name + ".service";
}

int ServiceManager::ready() const {
    return direct_ ? check_dir(dir_) : 0;
}

bool ServiceManager::exists(const std::string& name) const {
    if (!service_name_valid(name)) return false;
    if (direct_) {
        struct stat st;
        return ::lstat(unit_path(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    std::string out;
    if (systemctl({"show", "--property=LoadState", name + ".service"}, &out) != 0) return false;
    const std::string load = show_property(out, "LoadState");
    return !load.empty() && load != "not-found";
}

int ServiceManager::install(const ServiceConfig& c) {
    if (!service_name_valid(c.name) || c.command.empty() || c.command[0].empty() || !one_line(c.display_name)) {
        errno = EINVAL;
        return -1;
    }
    for (const std::string& w : c.command)
        if (!one_line(w)) {
            errno = EINVAL;
            return -1;
        }
    for (const std::string& e : c.environment)
        if (!one_line(e) || e.find('=') == std::string::npos) {
            errno = EINVAL;
            return -1;
        }
    if (direct_ && check_dir(dir_) == -1) return -1;
    if (exists(c.name)) {
        errno = EEXIST;
        return -1;
    }
    std::vector<std::string> deps;
    for (const std::string& d : c.dependencies)
        if (service_name_valid(d) && exists(d)) deps.push_back(d);
    if (write_replace(unit_path(c.name), service_unit_text(c, deps), 0644) == -1) return -1;
    if (!direct_) {
        if (systemctl({"daemon-reload"}) != 0 || systemctl({"enable", c.name + ".service"}) != 0) {
            ::unlink(unit_path(c.name).c_str());
            systemctl({"daemon-reload"});
            errno = EIO;
            return -1;
        }
    }
    return 0;
}

int ServiceManager::read_unit(const std::string& name, ServiceConfig& out) const {
    if (!service_name_valid(name)) {
        errno = EINVAL;
        return -1;
    }
    const std::string text = read_small(unit_path(name));
    if (text.empty()) {
        errno = ENOENT;
        return -1;
    }
    out = ServiceConfig{};
    out.name = name;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        std::vector<std::string> words;
        if (line.rfind("ExecStart=", 0) == 0) {
            if (!service_exec_words(line.substr(10), out.command)) {
                errno = EINVAL;
                return -1;
            }
        } else if (line.rfind("Environment=", 0) == 0) {
            if (service_exec_words(line.substr(12), words))
                for (const std::string& w : words)
                    if (w.find('=') != std::string::npos) out.environment.push_back(w);
        } else if (line.rfind("Description=", 0) == 0) {
            out.display_name = line.substr(12);
        } else if (line.rfind("Requires=", 0) == 0) {
            std::string d = line.substr(9);
            if (d.size() > 8 && d.compare(d.size() - 8, 8, ".service") == 0) d.resize(d.size() - 8);
            out.dependencies.push_back(d);
        }
    }
    return 0;
}

int ServiceManager::set_dependencies(const std::string& name, const std::vector<std::string>& dependencies) {
    if (direct_ && check_dir(dir_) == -1) return -1;
    ServiceConfig c;
    if (read_unit(name, c) == -1) return -1;
    std::vector<std::string> deps;
    for (const std::string& d : dependencies)
        if (service_name_valid(d) && exists(d)) deps.push_back(d);
    if (write_replace(unit_path(name), service_unit_text(c, deps), 0644) == -1) return -1;
    if (!direct_ && systemctl({"daemon-reload"}) != 0) {
        errno = EIO;
        return -1;
    }
    return 0;
}

int ServiceManager::remove(const std::string& name) {
    if (!service_name_valid(name)) {
        errno = EINVAL;
        return -1;
    }
    if (direct_ && check_dir(dir_) == -1) return -1;
    if (!exists(name)) {
        errno = ENOENT;
        return -1;
    }
    if (!direct_) systemctl({"disable", name + ".service"});
    if (::unlink(unit_path(name).c_str()) == -1) return -1;
    if (direct_) {
        for (const char* ext : {".pid", ".state", ".stopping"}) ::unlink((dir_ + "/" + name + ext).c_str());
    } else {
        systemctl({"daemon-reload"});
    }
    return 0;
}

int ServiceManager::start(const std::string& name) {
    if (!service_name_valid(name)) {
        errno = EINVAL;
        return -1;
    }
    if (!direct_) {
        if (!exists(name)) {
            errno = ENOENT;
            return -1;
        }
        if (systemctl({"start", "--no-block", name + ".service"}) != 0) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    if (check_dir(dir_) == -1) return -1;
    ServiceConfig c;
    if (read_unit(name, c) == -1) return -1;
    if (c.command.empty()) {
        errno = ENOEXEC;
        return -1;
    }
    const std::string base = dir_ + "/" + name;
    if (live_pid(base + ".pid") != 0) {
        errno = EALREADY;
        return -1;
    }
    ::unlink((base + ".state").c_str());
    ::unlink((base + ".stopping").c_str());
    const int log = open_own_append((base + ".log").c_str());
    if (log == -1) return -1;
    ChildSetup setup;
    setup.fds = {{-1, 0}, {log, 1}, {log, 2}};
    setup.new_session = true;
    setup.close_others = true;
    setup.unblock_signals = true;
    setup.default_signals = {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGINT, SIGPIPE};
    std::vector<std::string> extra = c.environment;
    extra.push_back("KELMSERVICESTATE=" + base + ".state");
    const std::vector<std::string> env = environment_with(extra);
    setup.environment = &env;
    const int pid = spawn_child(c.command, setup);
    const int e = errno;
    close_fd(log);
    if (pid == -1) {
        errno = e;
        return -1;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d %llu\n", pid, process_start_stamp(pid));
    if (write_replace(base + ".pid", text, 0644) == -1) {
        const int e2 = errno;
        ::kill(pid, SIGTERM);
        errno = e2;
        return -1;
    }
    return 0;
}

int ServiceManager::control(const std::string& name, int code) {
    if (!service_name_valid(name)) {
        errno = EINVAL;
        return -1;
    }
    if (!direct_) {
        std::vector<std::string> args;
        const std::string unit = name + ".service";
        switch (code) {
            case SERVICE_CONTROL_STOP: args = {"stop", unit}; break;
            case SERVICE_CONTROL_PAUSE: args = {"kill", "-s", "SIGUSR1", "--kill-whom=main", unit}; break;
            case SERVICE_CONTROL_CONTINUE: args = {"kill", "-s", "SIGUSR2", "--kill-whom=main", unit}; break;
            case SERVICE_CONTROL_PARAMCHANGE: args = {"reload", unit}; break;
            default: errno = EINVAL; return -1;
        }
        if (systemctl(args) != 0) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    if (check_dir(dir_) == -1) return -1;
    const int sig = code == SERVICE_CONTROL_STOP       ? SIGTERM
                    : code == SERVICE_CONTROL_PAUSE    ? SIGUSR1
                    : code == SERVICE_CONTROL_CONTINUE ? SIGUSR2
                    : code == SERVICE_CONTROL_PARAMCHANGE ? SIGHUP
                                                       : 0;
    if (sig == 0) {
        errno = EINVAL;
        return -1;
    }
    const std::string base = dir_ + "/" + name;
    const int pid = live_pid(base + ".pid");
    if (pid == 0) {
        errno = ESRCH;
        return -1;
    }
    if (code == SERVICE_CONTROL_STOP) write_replace(base + ".stopping", "", 0644);
    return ::kill(pid, sig);
}

ServiceState ServiceManager::state(const std::string& name) const {
    if (!service_name_valid(name)) return ServiceState::unknown;
    if (!direct_) {
        // One query: whether systemd knows the unit, and its state.
        std::string out;
        if (systemctl({"show", "--property=LoadState,ActiveState,StatusText", name + ".service"}, &out) != 0)
            return ServiceState::unknown;
        const std::string load = show_property(out, "LoadState");
        if (load.empty() || load == "not-found") return ServiceState::unknown;
        const std::string active = show_property(out, "ActiveState");
        const std::string status = show_property(out, "StatusText");
        if (active == "active") {
            if (status == "Paused") return ServiceState::paused;
            return ServiceState::running;
        }
        if (active == "activating" || active == "reloading") return ServiceState::start_pending;
        if (active == "deactivating") return ServiceState::stop_pending;
        return ServiceState::stopped;
    }
    if (!exists(name)) return ServiceState::unknown;
    const std::string base = dir_ + "/" + name;
    if (live_pid(base + ".pid") == 0) return ServiceState::stopped;
    struct stat st;
    if (::lstat((base + ".stopping").c_str(), &st) == 0) return ServiceState::stop_pending;
    std::string report = read_small(base + ".state");
    while (!report.empty() && (report.back() == '\n' || report.back() == '\r' || report.back() == ' ')) report.pop_back();
    if (report == "Running") return ServiceState::running;
    if (report == "Paused") return ServiceState::paused;
    return ServiceState::start_pending;
}

int ServiceManager::lock_database() {
    if (lock_fd_ != -1) return 0;
    const std::string path = direct_ ? dir_ + "/.lock" : kSystemdLock;
    if (direct_ && check_dir(dir_) == -1) return -1;
    const int fd = retry_eintr(
        [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); });
    if (fd == -1) return -1;
    if (retry_eintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == -1) {
        const int e = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    lock_fd_ = fd;
    return 0;
}

void ServiceManager::unlock_database() {
    if (lock_fd_ != -1) ::close(lock_fd_);
    lock_fd_ = -1;
}

}  // namespace plat
