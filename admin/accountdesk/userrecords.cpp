// User records over the settings store; QXNTPW is the stored password form, and the
// record that holds it is readable by root only.
#include "userrecords.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <strings.h>

#include "platreg.h"
#include "storedpw.h"

namespace desk {

namespace {

int code_of(int e) {
    return e == ENOENT ? 2 : e == EACCES || e == EPERM ? 5 : e == EINVAL ? 1010 : (e ? e : 1);
}

// The environment key of a record, which must exist.
std::string env_key(const std::string& user) {
    return RecordKey(user) + "\\Environment";
}

}  // namespace

std::optional<std::string> CheckedUserName(const std::string& typed) {
    std::string n = typed;
    while (!n.empty() && n.back() == ' ') n.pop_back();
    if (n.size() < 2 || n.size() > 20 || !kc::SafeUserName(n)) return std::nullopt;
    if (n.find_first_of(":,") != std::string::npos || n[0] == '-') return std::nullopt;
    return n;
}

std::string RecordKey(const std::string& user) {
    return std::string(kUsersKey) + "\\" + user;
}

bool RecordExists(const std::string& user) {
    return kc::SafeUserName(user) && plat::reg_key_exists(RecordKey(user));
}

std::optional<UserRecord> ReadUserKey(const std::string& user) {
    if (!RecordExists(user)) return std::nullopt;
    const std::string key = RecordKey(user);
    UserRecord r;
    r.full_name = plat::reg_read_sz(key, "FULLNAME").value_or("");
    r.description = plat::reg_read_sz(key, "DESCRIPTION").value_or("");
    r.home = plat::reg_read_sz(key, "HOMEDIR").value_or("");
    r.env_same_as = plat::reg_read_sz(key, "ENVSAMEAS");
    r.admin = plat::reg_read(key, "ADMINKEY").has_value();
    r.has_password = plat::reg_read_sz(key, "QXNTPW").has_value();
    return r;
}

bool WriteUserKey(const DeskState& s, const std::string& user, const std::string& home, const std::string& password,
                  const std::string& full, const std::string& description, bool always) {
    if (!kc::SafeUserName(user)) return false;
    const std::string key = RecordKey(user);
    if (!always && plat::reg_key_exists(key)) {
        s.Say(Text(102), admin::Icon::information);
        return false;
    }
    if (plat::reg_create_key(kUsersKey) != 0 || plat::reg_create_key(key) != 0) return false;
    bool ok = true;
    if (!full.empty()) ok = plat::reg_write_sz(key, "FULLNAME", full) == 0 && ok;
    if (s.registry_mode) {
        if (!password.empty()) {
            // The stored form is readable by root only (the server reads it as root);
            // the runtime reads the rest of the record as the user.
            plat::RegValue form;
            form.text = kc::MakeStoredPassword(password.c_str());
            ok = !form.text.empty() && plat::reg_write_private(key, "QXNTPW", form) == 0 && ok;
        }
        if (!description.empty()) ok = plat::reg_write_sz(key, "DESCRIPTION", description) == 0 && ok;
    }
    if (plat::reg_create_key(env_key(user)) == 0 && !home.empty())
        ok = plat::reg_write_sz(key, "HOMEDIR", home) == 0 && ok;
    return ok;
}

int DeleteKeyTree(const std::string& parent, const std::string& name) {
    if (name.empty() || !kc::SafeUserName(name)) return 1010;
    const std::string key = parent + "\\" + name;
    if (!plat::reg_key_exists(key)) return 1010;
    return plat::reg_delete_tree(key) == 0 ? 0 : code_of(errno);
}

bool DeleteUserKey(const DeskState& s, const std::string& user) {
    if (DeleteKeyTree(kUsersKey, user) == 0) return true;
    s.Say(Text(103), admin::Icon::information);
    return false;
}

int FindTemplateUsers(const DeskState&, const std::string& user, std::string& list) {
    // Asked in both modes: a template deleted in either would leave users pointing
    // at nobody.
    list.clear();
    int count = 0;
    for (const std::string& other : RecordUsers()) {
        std::optional<std::string> t = plat::reg_read_sz(RecordKey(other), "ENVSAMEAS");
        if (t && ::strcasecmp(t->c_str(), user.c_str()) == 0) {
            if (count++) list += ",";
            list += other;
        }
    }
    return count;
}

int SetUserValue(const std::string& user, const std::string& name, const std::string& text) {
    if (!RecordExists(user)) return 2;
    return plat::reg_write_sz(RecordKey(user), name, text) == 0 ? 0 : code_of(errno);
}

int DeleteUserValue(const std::string& user, const std::string& name) {
    if (!RecordExists(user)) return 2;
    if (!plat::reg_read(RecordKey(user), name)) return 2;
    return plat::reg_delete_value(RecordKey(user), name) == 0 ? 0 : code_of(errno);
}

int SetUserEnvironmentValue(const std::string& user, const std::string& name, const std::string& value) {
    if (!kc::SafeUserName(user) || !plat::reg_key_exists(env_key(user))) return 2;
    if (name.empty() || name.find('=') != std::string::npos) return 1010;
    return plat::reg_write_sz(env_key(user), name, value) == 0 ? 0 : code_of(errno);
}

int DeleteUserEnvironmentValue(const std::string& user, const std::string& name) {
    if (!kc::SafeUserName(user) || !plat::reg_key_exists(env_key(user))) return 2;
    if (!plat::reg_read(env_key(user), name)) return 2;
    return plat::reg_delete_value(env_key(user), name) == 0 ? 0 : code_of(errno);
}

std::vector<std::string> UserEnvironment(const std::string& user) {
    std::vector<std::string> out;
    if (!kc::SafeUserName(user)) return out;
    for (const auto& [n, v] : plat::reg_values(env_key(user)))
        if (v.type == plat::RegType::sz && n.size() <= 255 && v.text.size() <= 255) out.push_back(n + "=" + v.text);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> RecordUsers() {
    std::vector<std::string> out;
    for (const std::string& n : plat::reg_subkeys(kUsersKey))
        if (n.size() <= 255 && kc::SafeUserName(n)) out.push_back(n);
    return out;
}

}  // namespace desk
