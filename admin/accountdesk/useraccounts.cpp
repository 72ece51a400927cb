// Accounts and the users' group over the Unix account files and commands.
#include "useraccounts.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>

#include "platproc.h"
#include "platreg.h"
#include "storedpw.h"
#include "userrecords.h"

namespace desk {

namespace {

std::string full_name_of(const char* gecos) {
    std::string g = gecos ? gecos : "";
    return g.substr(0, g.find(','));
}

// A command's exit status as a change result.
int status_result(int status) {
    if (status == -1) return errno == EACCES || errno == EPERM ? EACCES : ENOENT;
    if (status == 0) return 0;
    return ::geteuid() != 0 ? EACCES : 1000 + status;
}

// Runs a command with its standard input fed from text (wiped afterwards).
int run_with_input(const std::vector<std::string>& argv, std::string& text) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) == -1) return -1;
    plat::ChildSetup setup;
    setup.fds = {{p[0], 0}, {-1, 1}, {2, 2}};
    const int pid = plat::spawn_child(argv, setup);
    ::close(p[0]);
    if (pid == -1) {
        ::close(p[1]);
        kc::wipe_bytes(text.data(), text.size());
        return -1;
    }
    plat::write_pipe(p[1], text.data(), text.size());
    kc::wipe_bytes(text.data(), text.size());
    ::close(p[1]);
    return plat::wait_child(pid);
}

std::string code_text(int r) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(r));
    return buf;
}

UserEntry member_entry(const DeskState& s, const Account& acc, const std::string& path) {
    UserEntry e{acc.name, acc.name, acc.full_name, acc.home, path, ""};
    e.display = FormatUserDisplayName(s.name_display, acc.name, acc.full_name);
    return e;
}

}  // namespace

void UidRange(const std::string& text, unsigned& low, unsigned& high) {
    low = 1000;
    high = 60000;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string key;
        unsigned long v = 0;
        if (!(w >> key) || key[0] == '#' || !(w >> v)) continue;
        if (key == "UID_MIN") low = static_cast<unsigned>(v);
        if (key == "UID_MAX") high = static_cast<unsigned>(v);
    }
}

std::string UnixAccounts::HostName() {
    char h[256] = {};
    ::gethostname(h, sizeof h - 1);
    return h;
}

bool UnixAccounts::GroupExists(const std::string& group) {
    return ::getgrnam(group.c_str()) != nullptr;
}

int UnixAccounts::CreateGroup(const std::string& group) {
    return status_result(plat::spawn({"groupadd", group}));
}

std::vector<std::string> UnixAccounts::GroupMembers(const std::string& group) {
    std::vector<std::string> out;
    struct group* g = ::getgrnam(group.c_str());
    if (!g) return out;
    const gid_t gid = g->gr_gid;
    for (char** m = g->gr_mem; m && *m; ++m) out.emplace_back(*m);
    ::setpwent();
    while (struct passwd* p = ::getpwent())
        if (p->pw_gid == gid && std::find(out.begin(), out.end(), p->pw_name) == out.end()) out.emplace_back(p->pw_name);
    ::endpwent();
    return out;
}

std::vector<Account> UnixAccounts::Accounts() {
    std::ifstream in("/etc/login.defs");
    std::stringstream text;
    text << in.rdbuf();
    unsigned low, high;
    UidRange(text.str(), low, high);
    std::vector<Account> out;
    ::setpwent();
    while (struct passwd* p = ::getpwent())
        if (p->pw_uid >= low && p->pw_uid <= high) out.push_back({p->pw_name, full_name_of(p->pw_gecos), p->pw_dir, p->pw_uid});
    ::endpwent();
    return out;
}

std::optional<Account> UnixAccounts::FindAccount(const std::string& name) {
    struct passwd* p = ::getpwnam(name.c_str());
    if (!p) return std::nullopt;
    return Account{p->pw_name, full_name_of(p->pw_gecos), p->pw_dir, p->pw_uid};
}

int UnixAccounts::AddToGroup(const std::string& user, const std::string& group) {
    return status_result(plat::spawn({"gpasswd", "-a", user, group}));
}

int UnixAccounts::RemoveFromGroup(const std::string& user, const std::string& group) {
    return status_result(plat::spawn({"gpasswd", "-d", user, group}));
}

int UnixAccounts::CreateAccount(const std::string& name, const std::string& full, const std::string& description,
                                const std::string& home, std::string& password) {
    if (::getpwnam(name.c_str())) return EEXIST;
    int r = status_result(plat::spawn({"useradd", "-m", "-d", home, "-c", full + ",,,," + description, name}));
    if (r == 0 && !password.empty()) {
        std::string line = name + ":" + password;
        r = status_result(run_with_input({"chpasswd"}, line));
    }
    kc::wipe_bytes(password.data(), password.size());
    return r;
}

Provider ProviderOf(const std::string& path) {
    if (path.compare(0, 6, "WinNT:") == 0) return Provider::winnt;
    if (path.compare(0, 5, "LDAP:") == 0) return Provider::ldap;
    return Provider::none;
}

const char* UsersGroupName(Provider p) {
    return p == Provider::winnt ? "KELM_USERS" : p == Provider::ldap ? "CN=KELM_USERS" : "???";
}

bool SetAuthenticatorPath(DeskState& s, AccountBackend& a, const std::string& path, bool force) {
    s.LogLine("<<SetAuthenticatorPath>> [entry]");
    s.connected = false;
    const Provider p = ProviderOf(path);
    s.LogLine(std::string("Provider Type is ") +
              (p == Provider::winnt ? "'WinNT'" : p == Provider::ldap ? "'LDAP'" : "'Invalid'"));
    bool ok = false;
    std::string group_path;
    if (p == Provider::winnt) {
        // "WinNT://<host>": this machine, by its name or as localhost.
        const std::string host = path.size() > 8 ? path.substr(8) : "";
        if (::strcasecmp(host.c_str(), a.HostName().c_str()) != 0 && ::strcasecmp(host.c_str(), "localhost") != 0) {
            s.LogLine("Problem: Cannot bind to Authenticator; result code 0x80070035");
        } else {
            s.LogLine("Apparently bound to Authenticator");
            s.LogLine("Enumerate contents of Authenticator");
            int counted = 0;
            for (const Account& acc : a.Accounts()) {
                s.LogLine(" User: " + acc.name);
                ++counted;
            }
            if (a.GroupExists(kUsersGroup)) {
                s.LogLine(std::string(" Group: ") + kUsersGroup);
                ++counted;
            }
            if (counted == 0) {
                s.LogLine("Authenticator is effectively empty");
            } else {
                s.LogLine("Authenticator looks OK");
                const Provider was = s.provider;
                s.provider = p;
                const int group = EnsureUsersGroup(s, a, p);
                s.provider = was;
                // Declined (2) still takes the path; the dialogs then miss the group.
                ok = group != 0;
                if (group == 1) group_path = path + "/" + kUsersGroup;
            }
        }
    } else if (p == Provider::ldap) {
        // Directory services are read-only here: nothing to bind to.
        s.LogLine("Problem: Cannot bind to Authenticator; result code 0x80070035");
    }
    s.connected = ok;
    if (!ok && force) s.LogLine("Disregarding failure to connect to Authenticator");
    if (ok || force) {
        s.authenticator = path;
        s.provider = p;
        s.group_path = ok ? group_path : std::string();
        s.LogLine("<<SetAuthenticatorPath>> [exit OK]");
        return true;
    }
    s.LogLine("<<SetAuthenticatorPath>> [exit NOT OK]");
    return false;
}

int EnsureUsersGroup(DeskState& s, AccountBackend& a, Provider p) {
    if (p != Provider::winnt) return 0;
    if (a.GroupExists(kUsersGroup)) return 1;
    char q[128];
    std::snprintf(q, sizeof q, Text(111), "KELM_USERS");
    if (!s.Ask(q, admin::Icon::question, admin::Buttons::ok_cancel)) return 2;
    if (a.CreateGroup(kUsersGroup) != 0) {
        s.Say(Text(154), admin::Icon::information);
        return 0;
    }
    return a.GroupExists(kUsersGroup) ? 1 : 0;
}

std::vector<UserEntry> ListGroupMembers(DeskState& s, AccountBackend& a) {
    std::vector<UserEntry> out;
    if (!a.GroupExists(kUsersGroup)) {
        s.Say(Text(144), admin::Icon::stop);
        return out;
    }
    for (const std::string& m : a.GroupMembers(kUsersGroup)) {
        std::optional<Account> acc = a.FindAccount(m);
        if (!acc) {
            s.Say(Text(146), admin::Icon::stop);
            break;
        }
        if (!RecordExists(m)) continue;
        out.push_back(member_entry(s, *acc, s.authenticator + "/" + m));
    }
    return out;
}

std::vector<UserEntry> ListRegistryUsers(DeskState& s) {
    std::vector<UserEntry> out;
    for (const std::string& u : RecordUsers()) {
        const std::string full = plat::reg_read_sz(RecordKey(u), "FULLNAME").value_or("");
        UserEntry e{u, u, full, "", "NO LOGON SECURITY", FormatUserDisplayName(s.name_display, u, full)};
        out.push_back(e);
    }
    return out;
}

std::vector<UserEntry> ListNonMembers(DeskState& s, AccountBackend& a) {
    std::vector<UserEntry> out;
    const std::vector<std::string> members = a.GroupMembers(kUsersGroup);
    for (const Account& acc : a.Accounts()) {
        if (std::find(members.begin(), members.end(), acc.name) != members.end()) continue;
        UserEntry e{acc.name, acc.name, acc.full_name, acc.home, s.authenticator + "/" + acc.name, ""};
        e.display = FormatUserDisplayName(s.name_display, acc.name, acc.full_name);
        out.push_back(e);
    }
    return out;
}

bool AddMember(DeskState& s, AccountBackend& a, const UserEntry& e) {
    if (!CheckedUserName(e.user)) return false;
    const int r = a.AddToGroup(e.user, kUsersGroup);
    if (r == 0) return WriteUserKey(s, e.user, e.home, "", "", "", false) || RecordExists(e.user);
    if (r == EACCES) s.Say(Text(139), admin::Icon::warning);
    else s.Say(std::string(Text(140)) + code_text(r), admin::Icon::warning);
    return false;
}

bool AddByName(DeskState& s, AccountBackend& a, const std::string& typed, bool& closes) {
    closes = false;
    char msg[256];
    std::optional<std::string> name = CheckedUserName(typed);
    std::optional<Account> acc = name ? a.FindAccount(*name) : std::nullopt;
    if (!acc) {
        std::snprintf(msg, sizeof msg, Text(156), typed.c_str());
        s.Say(msg, admin::Icon::warning);
        return false;
    }
    if (RecordExists(acc->name)) {
        std::snprintf(msg, sizeof msg, Text(158), FormatUserDisplayName(s.name_display, acc->name, acc->full_name).c_str());
        s.Say(msg, admin::Icon::warning);
        return false;
    }
    closes = true;
    return AddMember(s, a, member_entry(s, *acc, s.authenticator + "/" + acc->name));
}

RemoveResult RemoveMember(DeskState& s, AccountBackend& a, const UserEntry& e) {
    if (!s.registry_mode) {
        const int r = a.RemoveFromGroup(e.user, kUsersGroup);
        if (r != 0) {
            s.Say(Text(r == EACCES ? 141 : 142), admin::Icon::warning);
            return RemoveResult::group_failed;
        }
    }
    return DeleteUserKey(s, e.user) ? RemoveResult::removed : RemoveResult::record_failed;
}

bool CreateAccount(DeskState& s, AccountBackend& a, const std::string& user, const std::string& full,
                   const std::string& description, const std::string& home, std::string& password) {
    const int r = a.CreateAccount(user, full, description, home, password);
    if (r == EEXIST) {
        s.Say(Text(159), admin::Icon::information);
        return false;
    }
    if (r != 0) {
        s.Say(r == EACCES ? std::string(Text(904)) : std::string(Text(903)) + code_text(r), admin::Icon::warning);
        return false;
    }
    return true;
}

}  // namespace desk
