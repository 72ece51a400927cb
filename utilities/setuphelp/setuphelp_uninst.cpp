// The uninstall log "qxuninst.log": written while installing (one line per thing an
// uninstall must undo) and replayed at uninstall. Only root may have written a log
// that is replayed: a log others may write could name any group or service.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platfile.h"
#include "platservice.h"
#include "setuphelp.h"
#include "setuphelp_internal.h"

namespace {

constexpr const char* kLogName = "qxuninst.log";
constexpr size_t kMaxPath = 259;
constexpr size_t kLineBuffer = 1024;

int& log_fd() {
    static int fd = -1;
    return fd;
}

// The log's path in a directory: "/" between them where the directory has none.
// An empty directory gives the current directory's log.
std::string log_path(const std::string& directory) {
    if (directory.empty()) return kLogName;
    return directory + (directory.back() == '/' ? "" : "/") + kLogName;
}

int append(const std::string& line) {
    if (log_fd() == -1) return 0;
    const std::string text = line + "\n";
    return plat::write_all(log_fd(), text.data(), text.size()) == 0 ? 1 : 0;
}

// The name after a keyword: leading blanks skipped, to the end of the line.
std::string name_after(const std::string& line, size_t keyword) {
    size_t at = keyword;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    return line.substr(at);
}

bool is_administrator() {
    return ::geteuid() == 0;
}

void warn(const std::string& text) {
    setuphelp::message("Uninstall error", text);
}

}  // namespace

int BeginCustomLogging(const char* directory) {
    if (!directory || !*directory) {
        setuphelp::message("setuphelp.DLL", "No directory specified for setuphelp logging");
        return 0;
    }
    EndCustomLogging();
    const std::string path = log_path(directory);
    int fd = -1;
    if (path.size() <= kMaxPath) {
        // Made afresh: an old log (or whatever was planted under its name) goes
        // first, and the new file is created exclusively, never through a link.
        ::unlink(path.c_str());
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd != -1) ::fchmod(fd, 0644);
    }
    if (fd == -1) {
        setuphelp::message(path, "Log file failed to open");
        return 0;
    }
    log_fd() = fd;
    return 1;
}

int EndCustomLogging() {
    if (log_fd() != -1) ::close(log_fd());
    log_fd() = -1;
    return 0;
}

int LogGroupToUninstall(const char* group) {
    if (log_fd() == -1) {
        setuphelp::message(group ? group : "", "Log file not there!");
        return 0;
    }
    return append(std::string("UNGROUP ") + (group ? group : ""));
}

int LogServiceToRemove(const char* service) {
    return append(std::string("UNSERVICE ") + (service ? service : ""));
}

int LogKeysToDelete(const char* key) {
    return append(std::string("UNKEYS ") + (key ? key : ""));
}

int AllowAdminUninstallOnly() {
    return append("ADMINONLY");
}

int ParseUninstallFile(void*, const char* directory) {
    const std::string path = log_path(directory ? directory : "");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd == -1) {
        setuphelp::set_error("Could not open log file " + path + "\nSome manual uninstallation may be necessary");
        warn(setuphelp::last_error());
        return 1;
    }
    struct stat st;
    if (::fstat(fd, &st) == -1 || !S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0) {
        ::close(fd);
        warn("Uninstall log " + path + " refused: only a log of root's that no one else may write is replayed");
        return 0;
    }
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    ::close(fd);

    size_t at = 0;
    while (at < all.size()) {
        size_t nl = all.find('\n', at);
        if (nl == std::string::npos) nl = all.size();
        std::string line = all.substr(at, nl - at);
        at = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= kLineBuffer) continue;  // no entry is that long: not one of ours
        if (line.compare(0, 9, "ADMINONLY") == 0) {
            if (!is_administrator()) {
                setuphelp::message("Uninstall error", "Only Administrators can uninstall this product");
                return 0;
            }
        } else if (line.compare(0, 9, "UNSERVICE") == 0) {
            const std::string name = name_after(line, 9);
            if (name.empty()) continue;
            if (!plat::service_name_valid(name)) {
                warn("Service name refused: " + name);
                continue;
            }
            if (QXIsServiceRunning(name.c_str()) && !QXStopService(name.c_str())) warn(setuphelp::last_error());
            if (!QXRemoveService(name.c_str())) warn(setuphelp::last_error());
        } else if (line.compare(0, 7, "UNGROUP") == 0) {
            const std::string name = name_after(line, 7);
            if (name.empty()) continue;
            if (!RemoveUserGroup(name.c_str())) warn(setuphelp::last_error());
        } else if (line.compare(0, 6, "UNKEYS") == 0) {
            const std::string name = name_after(line, 6);
            if (name.empty()) continue;
            // RemoveKeysBeneath leaves the last error text alone: an older text
            // would name another failure, so this one has its own.
            if (!RemoveKeysBeneath(name.c_str())) warn("Could not delete the keys " + name + "\n");
        }
    }
    return 1;
}

std::string setuphelp::directory_after_c(const std::string& all) {
    std::string arg;
    bool found = false;
    size_t at = 0;
    while (at < all.size() && !found) {
        size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        const std::string element = all.substr(at, end - at);
        at = end + 1;
        if (element == "-c") {
            if (at < all.size()) {
                const size_t e2 = all.find('\0', at);
                arg = all.substr(at, (e2 == std::string::npos ? all.size() : e2) - at);
            }
            found = true;
        } else if (element.compare(0, 2, "-c") == 0) {
            arg = element.substr(2);
            found = true;
        }
    }
    if (!arg.empty() && arg.front() == '"') arg.erase(0, 1);
    if (!arg.empty() && arg.back() == '"') arg.pop_back();
    const size_t slash = arg.rfind('/');
    return slash == std::string::npos ? std::string() : arg.substr(0, slash + 1);
}

int UninstInitialize(void* owner) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string directory = setuphelp::directory_after_c(all);
    CloseControlPanel();
    return ParseUninstallFile(owner, directory.c_str()) ? 0 : -1;
}
