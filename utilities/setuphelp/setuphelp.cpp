// setuphelp's services, groups, keys, files and last error text. Services go through
// plat's service layer, groups through groupadd and groupdel started without a shell.
// There are no domains on Linux: no backup domain controller, no domain name.
#include "setuphelp.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platproc.h"
#include "platreg.h"
#include "platservice.h"
#include "setuphelp_internal.h"

namespace setuphelp {

namespace {

std::string& error_text() {
    static std::string text;
    return text;
}

std::string code_text(const char* head, int code) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s - Code %lu\n%s\n", head, static_cast<unsigned long>(code), system_text(code).c_str());
    return buf;
}

std::string plain_text(const char* head, int code) {
    return std::string(head) + " - " + system_text(code) + "\n";
}

// Up to five polls a second apart for the wanted state.
bool wait_for_state(plat::ServiceManager& sm, const std::string& name, plat::ServiceState wanted) {
    for (int i = 0; i < 5; ++i) {
        if (sm.state(name) == wanted) return true;
        ::sleep(1);
    }
    return false;
}

// The text of a group command's exit status.
std::string command_status_text(const char* command, int status) {
    const char* what = nullptr;
    switch (status) {
        case 2: what = "invalid command syntax"; break;
        case 3: what = "invalid argument"; break;
        case 4: what = "group id already in use"; break;
        case 6: what = "the group does not exist"; break;
        case 8: what = "the group is the primary group of a user"; break;
        case 9: what = "the group name is already in use"; break;
        case 10: what = "the group file cannot be changed"; break;
        default: what = "failed"; break;
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s: %s (0x%x)", command, what, static_cast<unsigned>(status));
    return buf;
}

// Runs groupadd or groupdel on a name: 0, or the exit status (or errno) and its text.
int group_command(const char* command, const std::string& name, std::string& why) {
    const int status = plat::spawn({command, name});
    if (status == -1) {
        const int e = errno;
        why = system_text(e);
        return e;
    }
    if (status != 0) why = command_status_text(command, status);
    return status;
}

std::vector<std::string> zero_list(const char* list) {
    std::vector<std::string> out;
    if (!list) return out;
    while (*list) {
        out.emplace_back(list);
        list += out.back().size() + 1;
    }
    return out;
}

// Creation as QXInstallService and QXInstallFDepService share it: 1 done (also when
// the service was there and strict is 0, which logs it for removal), 0 failed.
int install(plat::ServiceManager& sm, const char* service, const char* program, const char* display,
            const std::vector<std::string>& dependencies, int strict, bool replace_dependencies) {
    const std::string name = service ? service : "";
    plat::ServiceConfig c;
    c.name = name;
    c.display_name = display ? display : "";
    if (program && *program) c.command = {program};
    c.dependencies = dependencies;
    if (sm.install(c) == 0) return 1;
    const int e = errno;
    if (e == EEXIST && strict == 0) {
        LogServiceToRemove(name.c_str());
        if (replace_dependencies && sm.set_dependencies(name, dependencies) == -1) {
            set_error(code_text("Could not set dependencies for service", errno));
            return 0;
        }
        return 1;
    }
    set_error(code_text(e == EACCES && sm.ready() == -1 ? "Could not open service manager" : "Could not create service", e));
    return 0;
}

// Opens the manager and the service as start, stop and removal begin: false (with
// the last error text in the form that operation uses) when either cannot be had.
bool open_service(plat::ServiceManager& sm, const std::string& name, bool with_code) {
    auto text = [with_code](const char* head, int code) { return with_code ? code_text(head, code) : plain_text(head, code); };
    if (sm.ready() == -1) {
        set_error(text("Could not open service manager", errno));
        return false;
    }
    if (!sm.exists(name)) {
        set_error(text("Could not open service", plat::service_name_valid(name) ? ENOENT : EINVAL));
        return false;
    }
    return true;
}

}  // namespace

void set_error(const std::string& text) {
    error_text() = text;
}

const std::string& last_error() {
    return error_text();
}

void message(const std::string& caption, const std::string& text) {
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), line.c_str());
    std::fflush(stderr);
}

std::string system_text(int code) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s (0x%x)", std::strerror(code), static_cast<unsigned>(code));
    return buf;
}

bool group_name_valid(const std::string& name) {
    if (name.empty() || name.size() > 32 || name[0] == '-') return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '.' && c != '-') return false;
    return true;
}

}  // namespace setuphelp

using setuphelp::code_text;
using setuphelp::plain_text;
using setuphelp::set_error;

int AddUserGroup(const char* group, const char* comment) {
    // The comment has no place in /etc/group; it is checked and dropped.
    const std::string name = group ? group : "";
    if (name.size() > 39 || (comment && std::strlen(comment) > 255)) return 0;
    std::string why;
    int code = setuphelp::group_name_valid(name) ? setuphelp::group_command("groupadd", name, why) : EINVAL;
    if (code == EINVAL && why.empty()) why = setuphelp::system_text(EINVAL);
    if (code != 0) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "Could not add the user group %s\nCode %lu (%s)\n", name.c_str(),
                      static_cast<unsigned long>(code), why.c_str());
        set_error(buf);
        return 0;
    }
    LogGroupToUninstall(name.c_str());
    return 1;
}

int RemoveUserGroup(const char* group) {
    const std::string name = group ? group : "";
    if (name.size() > 39) return 0;
    std::string why;
    int code = setuphelp::group_name_valid(name) ? setuphelp::group_command("groupdel", name, why) : EINVAL;
    if (code == EINVAL && why.empty()) why = setuphelp::system_text(EINVAL);
    if (code != 0) {
        set_error("Could not delete the user group " + name + "- " + why + "\n");
        return 0;
    }
    return 1;
}

int CloseControlPanel() {
    return 1;  // the settings program is closed by its own user; nothing to send it
}

int QXIsBDC() {
    return 0;
}

int QXGetDomain(char*, int) {
    return 0;
}

char* QXGetError(char* buffer, int size) {
    if (!buffer || size <= 0) return buffer;
    const std::string& t = setuphelp::last_error();
    const size_t n = std::min(t.size() + 1, static_cast<size_t>(size));
    std::memcpy(buffer, t.c_str(), n);
    return buffer;
}

int RemoveKeysBeneath(const char* key) {
    if (!key || !*key || !plat::reg_key_exists(key)) return 0;
    return plat::reg_delete_tree(key) == 0 ? 1 : 0;
}

int QXRemoveFile(const char* path) {
    return path && ::unlink(path) == 0 ? 0 : -1;
}

int QXInstallService(const char* service, const char* program, const char* display, const char* dependencies,
                     int /*interactive: no desktop to interact with*/, int strict) {
    plat::ServiceManager sm;
    if (sm.ready() == -1) {
        set_error(code_text("Could not open service manager", errno));
        return 0;
    }
    return setuphelp::install(sm, service, program, display, setuphelp::zero_list(dependencies), strict, false);
}

int QXInstallFDepService(const char* service, const char* program, const char* display, const char* dependencies,
                         int, int strict) {
    plat::ServiceManager sm;
    if (sm.ready() == -1) {
        set_error(code_text("Could not open service manager", errno));
        return 0;
    }
    if (sm.lock_database() == -1) {
        set_error(code_text("Could not lock service manager", errno));
        return 0;
    }
    // "a|b|c": names of at most 31 characters; only those installed, within 1024 bytes.
    std::vector<std::string> deps;
    size_t bytes = 1;
    const std::string list = dependencies ? dependencies : "";
    size_t at = 0;
    while (at <= list.size()) {
        size_t bar = list.find('|', at);
        if (bar == std::string::npos) bar = list.size();
        const std::string n = list.substr(at, bar - at);
        at = bar + 1;
        if (n.empty() || n.size() > 31 || !sm.exists(n)) continue;
        if (bytes + n.size() + 1 > 1024) break;
        bytes += n.size() + 1;
        deps.push_back(n);
    }
    const int r = setuphelp::install(sm, service, program, display, deps, strict, true);
    sm.unlock_database();
    return r;
}

int QXStartService(const char* service) {
    plat::ServiceManager sm;
    const std::string name = service ? service : "";
    if (!setuphelp::open_service(sm, name, true)) return 0;
    if (sm.start(name) == -1) {
        set_error(code_text("Could not start service", errno));
        return 0;
    }
    if (!setuphelp::wait_for_state(sm, name, plat::ServiceState::running)) {
        set_error("Service did not start - check Event Log for details\n");
        return 0;
    }
    return 1;
}

int QXStopService(const char* service) {
    plat::ServiceManager sm;
    const std::string name = service ? service : "";
    if (!setuphelp::open_service(sm, name, false)) return 0;
    if (sm.control(name, plat::SERVICE_CONTROL_STOP) == -1) {
        set_error(plain_text("Could not stop service", errno));
        return 0;
    }
    if (!setuphelp::wait_for_state(sm, name, plat::ServiceState::stopped)) {
        set_error("Service did not stop - check Event Log for details\n");
        return 0;
    }
    return 1;
}

int QXRemoveService(const char* service) {
    plat::ServiceManager sm;
    const std::string name = service ? service : "";
    if (!setuphelp::open_service(sm, name, false)) return 0;
    if (sm.control(name, plat::SERVICE_CONTROL_STOP) == 0) {
        // A host that never stops is not waited for without end.
        for (int i = 0; i < 60 && sm.state(name) == plat::ServiceState::stop_pending; ++i) ::sleep(1);
    }
    if (sm.remove(name) == -1) {
        set_error(plain_text("Service could not be removed", errno));
        return 0;
    }
    return 1;
}

int QXIsServiceRunning(const char* service) {
    plat::ServiceManager sm;
    return service && sm.state(service) == plat::ServiceState::running ? 1 : 0;
}

int UninstUnInitialize() {
    return 0;
}
