// The component side's operating-system layer over plat's named objects and
// posixlayer's segments. The key file is created exclusively and never
// followed through a link; the item-name file is only read, and only inside
// the project's temporary directory.
#include "svcobjects.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platreg.h"
#include "pxbase.h"
#include "pxipc.h"
#include "svclog.h"
#include "svcplat.h"

namespace {

bool proj_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

bool key_exists(const std::string& key) {
    std::string dir = plat::reg_root();
    for (char c : key) dir.push_back(c == '\\' ? '/' : c);
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::once_flag g_posix_once;

// posixlayer's start: once per process, unless the host started it already.
// Its log is off unless LOGLEVEL has bit 0x1; then it is ntunix_qtv.log in
// the temporary directory.
void start_posixlayer() {
    std::call_once(g_posix_once, [] {
        if (px::posix_config().major_version != 0) return;
        px::PosixLayerConfig block;
        std::memset(&block, 0, sizeof block);
        const unsigned level = static_cast<unsigned>(std::strtoul(svc_project_text("LOGLEVEL").c_str(), nullptr, 10));
        if (level & 0x1) {
            std::snprintf(block.log_file, sizeof block.log_file, "%sntunix_qtv.log", svc_temp_dir().c_str());
            block.flags = px::PX_FLAG_LOG;
        }
        px::posix_init(&block);
    });
}

}  // namespace

bool svc_proj(std::string& proj) {
    proj = svc_project_text("Proj");
    for (char c : proj) {
        if (!proj_char(c)) {
            svc_log_info(6, 1102, "Proj holds a character other than letters, digits, '_', '.' and '-'", 0);
            proj.clear();
            return false;
        }
    }
    return true;
}

int svc_is_terminal_server() {
    static const int answer = key_exists("SYSTEM\\CurrentControlSet\\Control\\Citrix") ||
                              key_exists("SOFTWARE\\Morvath\\PLX_Server\\ForceCitrix");
    return answer;
}

std::string svc_object_name(const std::string& name) {
    std::string proj, out = name;
    if (svc_proj(proj) && !proj.empty()) out += "_" + proj;
    if (svc_is_terminal_server()) out = "Global\\" + out;
    return out;
}

std::string svc_temp_dir() {
    std::string dir = svc_project_text("TMPDIR");
    if (dir.empty()) {
        const char* t = std::getenv("TMPDIR");
        dir = t && *t ? t : "/tmp";
    }
    if (dir.back() != '/') dir.push_back('/');
    return dir;
}

int svc_open_in_temp_dir(const std::string& path) {
    const std::string dir = svc_temp_dir();
    if (path.compare(0, dir.size(), dir) != 0 || path.find("/../") != std::string::npos ||
        path.find('/', dir.size()) != std::string::npos || path.size() == dir.size()) {
        errno = EACCES;
        return -1;
    }
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

int svc_shm_key() {
    std::string proj;
    if (!svc_proj(proj) || proj.empty()) return 696969;
    const std::string path = svc_temp_dir() + proj + ".lck";
    uint32_t key = 0, power = 1;
    for (char c : path) {
        key += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))) * power;
        power *= 37u;
    }
    key += 67u;
    // The key file: made when missing, never truncated, never through a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    const int k = static_cast<int>(key);
    return k == -1 ? 696969 : k;
}

int svc_shmget(int key, int size, int flags) {
    start_posixlayer();
    const int id = px::shmget(key, static_cast<size_t>(size), flags);
    if (id == -1) svc_log_info(0, 1023, "shmget", key);
    return id;
}

void* svc_shmat(int id, const void* address, int flags) {
    start_posixlayer();
    void* at = px::shmat(id, address, flags);
    if (at == reinterpret_cast<void*>(-1) || !at) svc_log_info(0, 1023, "shmat", id);
    return at;
}

int svc_mutex_wait(const std::string& name, plat::Handle* slot, std::string& message) {
    if (*slot == 0) {
        *slot = plat::mutex_open(name.c_str());
        if (*slot <= 0) {
            *slot = 0;
            message = "OpenMutex " + name + " " + std::to_string(errno);
            svc_log_info(6, 1009, "OpenMutex", 0);
            return 1;
        }
    }
    const plat::Wait w = plat::wait_one(*slot, -1);
    if (w == plat::Wait::Signalled || w == plat::Wait::Abandoned) return 0;
    message = "WaitForSingleObject " + std::to_string(errno) + " " + name;
    svc_log_info(6, 1009, "WaitForSingleObject", 0);
    return 1;
}

int svc_mutex_release(const std::string& name, plat::Handle* slot, std::string& message) {
    if (*slot == 0) {
        *slot = plat::mutex_open(name.c_str());
        if (*slot <= 0) {
            *slot = 0;
            message = "OpenMutex " + name + " " + std::to_string(errno);
            svc_log_info(6, 1009, "OpenMutex", 0);
            return 1;
        }
    }
    // A release of a mutex this thread does not own is no failure.
    if (plat::mutex_release(*slot) == 0 || errno == EPERM) return 0;
    message = "ReleaseMutex (" + name + ")";
    svc_log_info(6, 1010, "ReleaseMutex", 0);
    return 1;
}

int svc_wait_wakeup(int instance_offset) {
    const std::string slice_text = svc_project_text("LanguageServerTimeOut");
    long long slice_ms = 10000;
    if (!slice_text.empty()) {
        const long s = std::strtol(slice_text.c_str(), nullptr, 10);
        slice_ms = s > 0 ? static_cast<long long>(s) * 1000 : 4294966296LL;
    }
    char base[64];
    std::snprintf(base, sizeof base, "KZA_WakeUpSlave_%x", static_cast<unsigned>(instance_offset));
    const std::string name = svc_object_name(base);
    // The handle of a wait that was woken is kept for the next wait; after a
    // slice that timed out the event is opened afresh, so a server that went
    // away ends the wait at the next slice.
    static std::string kept_name;
    static plat::Handle kept = 0;
    if (kept && kept_name != name) {
        plat::close_handle(kept);
        kept = 0;
    }
    for (;;) {
        if (!kept) {
            kept = plat::event_open(name.c_str());
            kept_name = name;
        }
        if (kept <= 0) {
            kept = 0;
            char text[200];
            std::snprintf(text, sizeof text, "OpenEvent(...%s) Create=%d ", name.c_str(), 0);
            svc_log_info(6, 1040, text, 0);
            return 1;
        }
        const plat::Wait w = plat::wait_one(kept, slice_ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(slice_ms));
        if (w == plat::Wait::Signalled) return 0;
        plat::close_handle(kept);
        kept = 0;
        if (w == plat::Wait::Timeout) continue;
        svc_log_info(0, 1023, "WaitForSingleObject", instance_offset);
        return 1;
    }
}

int svc_signal_finished(int number) {
    if (number == 0) return 0;
    char base[64];
    std::snprintf(base, sizeof base, "KZA_Slave_%x", static_cast<unsigned>(number));
    const std::string name = svc_object_name(base);
    // The event of the last number is kept open; it is opened by name again
    // when the number or the name changes or a set fails.
    static std::string kept_name;
    static plat::Handle kept = 0;
    if (kept && kept_name != name) {
        plat::close_handle(kept);
        kept = 0;
    }
    if (kept && plat::event_set(kept) == 0) return 1;
    if (kept) plat::close_handle(kept);
    kept = plat::event_open(name.c_str());
    kept_name = name;
    if (kept <= 0) {
        kept = 0;
        const std::string text = "OpenEvent(..." + name + ")";
        svc_log_info(6, 1011, text.c_str(), 0);
        return 0;
    }
    plat::event_set(kept);
    return 1;
}

int svc_process_dead(int pid) {
    if (pid <= 0) return 1;
    if (::kill(pid, 0) == 0 || errno == EPERM) return 0;
    return 1;
}
