// accountdesk's start, settings, log, display names, options and texts.
#include "accountdesk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platreg.h"
#include "platsettings.h"
#include "useraccounts.h"

#ifndef KELM_VERSION_MAJOR
#define KELM_VERSION_MAJOR 5
#define KELM_VERSION_MINOR 30
#define KELM_VERSION_BUILD 0
#endif

namespace desk {

const char* Text(int id) {
    switch (id) {
        case 101: return "&About Kelm Administrator 2000";
        case 102: return "A Kelm user with this user name has existed in the past. The former user details will be re-used.";
        case 103: return "The operation was unsuccessful";
        case 105: return "The user's details were not completely deleted.";
        case 106: return "Kelm has not been configured on this machine.\nWould you like to do this now?";
        case 107: return "Kelm configuration was not successful";
        case 110: return "Users of Kelm for Windows NT/95";
        case 111: return "The group %s must be created. Is this OK?";
        case 115: return "Please select a home path for the user";
        case 116: return "User name must have at least two characters\nPlease try again";
        case 117: return "Password does not match with confirmation\nPlease try again";
        case 119: return "The user's directory does not exist\nWould you like to create it?";
        case 120: return "ERROR %d: The directory could not be created";
        case 121: return "The user could not be added to the Kelm security system.";
        case 122: return "Are you sure you want to delete user %s?";
        case 123: return "An attempt to store the user environment variable failed.";
        case 124: return "An attempt to delete the user environment variable failed.";
        case 125: return "The home folder was not stored because of an error.";
        case 126: return "Add an environment variable";
        case 127: return "Kelm user details for: %s";
        case 128: return "The Kelm section of the registry is corrupt, and some information is incomplete.";
        case 129: return "Failed to store or delete Administrator key.";
        case 130: return "Edit details for user %s";
        case 131: return "An error occurred, and Kelm Administrator 2000 could not modify the user's details";
        case 135: return "You have changed the Authenticator. This could prevent all existing Kelm accounts from working. Are you sure you want to do this?";
        case 136: return "You must stop and restart the Kelm service for this Authenticator change to take effect.";
        case 139: return "You do not have permission to add members to the Kelm users group.";
        case 140: return "Could not add a member to the Kelm users group.  Error code: ";
        case 141: return "You do not have permission to delete members from the Kelm users group.";
        case 142: return "Could not delete a member from the Kelm users group - reason was not lack of permission.";
        case 143: return "Internal Error!\nnull m_pigroupKELM";
        case 144: return "Internal Error!\nKELM_USERS does not exist";
        case 145: return "The user %s cannot be deleted as it is used as a template for the following users:\n%s";
        case 146: return "Internal Error!\nProblem reading KELM_USERS.";
        case 147: return "The template user information was not saved because of an error.";
        case 148: return "The template user information was not deleted because of an error.";
        case 149: return "Kelm Administrator 2000 Version %s";
        case 150: return "Warning: User %s is named as a template, but does not exist.";
        case 151: return "Cannot connect to new Authenticator; Authenticator not changed.";
        case 152: return "No Authenticator is specified.";
        case 154: return "You do not have permission to create the Kelm users group.";
        case 155: return "User name must be given.";
        case 156: return "User %s does not exist.";
        case 157: return "Cannot access details for user %s.";
        case 158: return "%s is already a Kelm user.";
        case 159: return "User already exists";
        // Texts of our own.
        case 903: return "The account could not be created.  Error code: ";
        case 904: return "You do not have permission to create accounts.";
        case 905: return "A user name has at most 20 characters, and no \":\", \",\", \"/\" or \"\\\", and does not begin with \"-\".\nPlease try again";
        case 906: return "Names and descriptions cannot hold \":\" or line breaks, and a full name no \",\".\nPlease try again";
        case 907: return "A new user needs a password: the server would admit an empty one.\nPlease try again";
        default: return "";
    }
}

void DeskState::LogLine(const std::string& text) const {
    if (!log) return;
    std::fprintf(log, "%s\n", text.c_str());
    std::fflush(log);
}

bool DeskState::Ask(const std::string& text, admin::Icon icon, admin::Buttons buttons) const {
    if (prompter) return prompter->Show(kTitle, text, icon, buttons);
    admin::ErrorLine(kTitle, text);
    return buttons == admin::Buttons::ok;
}

uint32_t ReadSettingDword(const char* name, uint32_t fallback) {
    return plat::ReadSettingDword(name, fallback);
}

bool ReadSettingString(const char* name, std::string& out, size_t size) {
    std::optional<std::string> v = plat::ReadSettingString(name, size);
    if (!v) return false;
    out = *v;
    return true;
}

int ReadSettingYesNo(const char* name, int fallback) {
    return plat::ReadSettingYesNo(name, fallback);
}

bool WriteSettingDword(const char* name, uint32_t value) {
    return plat::WriteSettingDword(name, value) == 0;
}

bool WriteSettingString(const char* name, const std::string& text) {
    return plat::WriteSettingString(name, text) == 0;
}

bool DeleteSetting(const char* name) {
    return plat::reg_delete_value(plat::kSettingsKey, name) == 0;
}

std::string FormatUserDisplayName(int style, const std::string& user, const std::string& full) {
    if (full.empty()) return user;
    switch (style) {
        case 0: return user;
        case 1: return full;
        case 3: return full + " (" + user + ")";
        default: return user + " (" + full + ")";
    }
}

void Construct(DeskState& s) {
    char v[32];
    std::snprintf(v, sizeof v, "%d.%02d.%02d", KELM_VERSION_MAJOR, KELM_VERSION_MINOR, KELM_VERSION_BUILD);
    s.version = v;
    // The server's switch for the stored way also chooses the tool's mode.
    std::optional<std::string> reg = plat::reg_read_sz(kEnvironmentKey, "KELMNTREGPASSWORD");
    s.registry_mode = reg && !reg->empty() && (reg->front() == 'y' || reg->front() == 'Y');
    s.name_display = static_cast<int>(ReadSettingDword("NameDisplay", 2));
    if (s.name_display < 0 || s.name_display > 3) s.name_display = 2;
}

bool CreateConfigurationKeys() {
    return plat::reg_create_key(kUsersKey) == 0 && plat::reg_key_exists(kUsersKey);
}

// The administrator log: created afresh, 0600, never through a link, each line flushed.
std::FILE* open_log(const std::string& path) {
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd == -1) return nullptr;
    std::FILE* f = ::fdopen(fd, "w");
    if (!f) ::close(fd);
    return f;
}

bool StartUp(DeskState& s, AccountBackend& accounts) {
    std::string path;
    if (ReadSettingDword("AdminLog", 0) != 0 && ReadSettingString("AdminLogFile", path, 260)) {
        s.log = open_log(path);
        s.LogLine("start log");
        s.LogLine("<<InitInstance>> [entry]");
    }
    if (!s.registry_mode) {
        s.LogLine("OS has logon security - put up Splash Screeen");
        std::string auth;
        if (ReadSettingString("Authenticator", auth, 256)) {
            s.LogLine("Authenticator Path = '" + auth + "'");
            SetAuthenticatorPath(s, accounts, auth, true);
        } else {
            s.Say(Text(152), admin::Icon::warning);
        }
    }
    if (!plat::reg_key_exists(kKelmKey)) {
        if (!s.Ask(Text(106), admin::Icon::question, admin::Buttons::ok_cancel)) return false;
        if (!CreateConfigurationKeys()) {
            s.Say(Text(107), admin::Icon::stop);
            return false;
        }
    }
    if (!s.registry_mode) s.LogLine("Hide Splash Screen");
    s.LogLine("Put up Main Dialog");
    return true;
}

void Finish(DeskState& s) {
    s.LogLine("<<InitInstance>> [exit normal]");
    if (s.log) std::fclose(s.log);
    s.log = nullptr;
}

OptionsChoice CurrentOptions(const DeskState& s) {
    OptionsChoice c;
    c.name_display = static_cast<int>(ReadSettingDword("NameDisplay", 2));
    c.add_directly = ReadSettingYesNo("AvoidUserList", 0) != 0;
    c.provider = ProviderOf(s.authenticator);
    if (c.provider == Provider::winnt) c.server = s.authenticator.size() > 8 ? s.authenticator.substr(8) : "";
    else if (c.provider == Provider::ldap) c.server = s.authenticator.size() > 7 ? s.authenticator.substr(7) : "";
    return c;
}

bool ApplyOptions(DeskState& s, AccountBackend& accounts, const OptionsChoice& c, bool& leave_open) {
    leave_open = false;
    WriteSettingDword("NameDisplay", static_cast<uint32_t>(c.name_display));
    WriteSettingString("AvoidUserList", c.add_directly ? "Y" : "N");
    const std::string path = std::string(c.provider == Provider::winnt ? "WinNT" : c.provider == Provider::ldap ? "LDAP" : "") +
                             "://" + c.server;
    if (s.registry_mode || path == s.authenticator) return false;
    if (!s.Ask(Text(135), admin::Icon::question, admin::Buttons::yes_no)) {
        leave_open = true;
        return false;
    }
    if (SetAuthenticatorPath(s, accounts, path, false)) {
        s.Say(Text(136), admin::Icon::information);
        WriteSettingString("Authenticator", path);
        return true;
    }
    s.Say(Text(151), admin::Icon::warning);
    return false;
}

}  // namespace desk
