// The dialogs' logic of accountdesk.
#include "deskdialogs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platreg.h"
#include "storedpw.h"

namespace desk {

bool DeleteUser(DeskState& s, AccountBackend& a, const UserEntry& e, bool& line_goes) {
    line_goes = false;
    std::string list;
    if (FindTemplateUsers(s, e.user, list) > 0) {
        char msg[1024];
        std::snprintf(msg, sizeof msg, Text(145), e.display.c_str(), list.c_str());
        s.Say(msg, admin::Icon::warning);
        return false;
    }
    const RemoveResult r = RemoveMember(s, a, e);
    if (r == RemoveResult::record_failed) s.Say(Text(105), admin::Icon::warning);
    line_goes = !RecordExists(e.user);
    return line_goes;
}

bool LoadDetails(DeskState& s, const std::string& user, const std::vector<UserEntry>& main_list, DetailsState& d) {
    d = DetailsState{};
    std::optional<UserRecord> r = ReadUserKey(user);
    if (!r) {
        s.Say(Text(128), admin::Icon::warning);
        return false;
    }
    d.home = r->home;
    d.admin = r->admin;
    if (r->env_same_as) {
        d.same_as = true;
        d.same_as_name = *r->env_same_as;
    }
    d.variables = UserEnvironment(user);
    for (const UserEntry& e : main_list) {
        if (e.user == user) continue;
        std::optional<UserRecord> t = ReadUserKey(e.user);
        if (!t || t->env_same_as) continue;  // templates are never chained
        if (d.same_as && e.user == d.same_as_name) d.selected = static_cast<int>(d.templates.size());
        d.templates.push_back(e);
    }
    if (d.same_as && d.selected < 0) {
        char msg[256];
        std::snprintf(msg, sizeof msg, Text(150), d.same_as_name.c_str());
        s.Say(msg, admin::Icon::information);
    }
    return true;
}

void SaveDetails(DeskState& s, const std::string& user, const DetailsState& d) {
    if (SetUserValue(user, "HOMEDIR", d.home) != 0) s.Say(Text(125), admin::Icon::warning);
    if (d.same_as) {
        if (d.selected >= 0 && d.selected < static_cast<int>(d.templates.size()) &&
            SetUserValue(user, "ENVSAMEAS", d.templates[d.selected].user) != 0)
            s.Say(Text(147), admin::Icon::warning);
    } else {
        const int r = DeleteUserValue(user, "ENVSAMEAS");
        if (r != 0 && r != 2) s.Say(Text(148), admin::Icon::warning);
    }
    const int r = d.admin ? SetUserValue(user, "ADMINKEY", "") : DeleteUserValue(user, "ADMINKEY");
    if (r != 0 && !(r == 2 && !d.admin)) s.Say(Text(129), admin::Icon::warning);
}

std::string TrimBlanks(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool VariableOkAllowed(const std::string& name) {
    return !TrimBlanks(name).empty();
}

void SaveVariable(DeskState& s, const std::string& user, const std::string& name, const std::string& value) {
    if (SetUserEnvironmentValue(user, TrimBlanks(name), value.substr(0, 255)) != 0) s.Say(Text(123), admin::Icon::warning);
}

int MakeHomeDirectory(const DeskState& s, const std::string& path, const std::string& owner) {
    if (::mkdir(path.c_str(), 0700) != 0) return errno;
    const struct passwd* p = ::getpwnam(s.registry_mode ? kUsersGroup : owner.c_str());
    if (p && ::geteuid() == 0 && ::chown(path.c_str(), p->pw_uid, p->pw_gid) != 0) return errno;
    return 0;
}

bool CheckLogonForm(DeskState& s, LogonForm& f, const std::function<int(const std::string&)>& make_dir) {
    if (f.password != f.confirm) {
        s.Say(Text(117), admin::Icon::information);
        return false;
    }
    if (f.home.empty()) {
        s.Say(Text(115), admin::Icon::information);
        return false;
    }
    std::optional<std::string> name = CheckedUserName(f.user);
    if (!name) {
        std::string trimmed = f.user;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        s.Say(trimmed.size() < 2 ? Text(116) : Text(905), admin::Icon::information);
        return false;
    }
    f.user = *name;
    // Texts that would break the account files or the record.
    for (const std::string* t : {&f.full_name, &f.description})
        if (t->find_first_of(":\n\r") != std::string::npos || (t == &f.full_name && t->find(',') != std::string::npos)) {
            s.Say(Text(906), admin::Icon::information);
            return false;
        }
    // A user of the stored way without a password would be let in without one.
    if (s.registry_mode && !f.details_form && f.password.empty()) {
        s.Say(Text(907), admin::Icon::information);
        return false;
    }
    struct stat st;
    if (::stat(f.home.c_str(), &st) != 0) {
        if (s.Ask(Text(119), admin::Icon::question, admin::Buttons::yes_no)) {
            const int e = make_dir(f.home);
            if (e != 0) {
                char msg[96];
                std::snprintf(msg, sizeof msg, Text(120), e);
                s.Say(msg, admin::Icon::information);
                return false;
            }
        }
    }
    return true;
}

bool SaveLogonForm(DeskState& s, AccountBackend& a, LogonForm& f) {
    bool ok;
    if (s.registry_mode) {
        const std::string password = !f.details_form || f.password_changed ? f.password : std::string();
        ok = WriteUserKey(s, f.user, f.home, password, f.full_name, f.description, true);
        if (!ok) s.Say(Text(f.details_form ? 131 : 121), admin::Icon::information);
    } else {
        ok = CreateAccount(s, a, f.user, f.full_name, f.description, f.home, f.password);
    }
    kc::wipe_bytes(f.password.data(), f.password.size());
    kc::wipe_bytes(f.confirm.data(), f.confirm.size());
    return ok;
}

}  // namespace desk
