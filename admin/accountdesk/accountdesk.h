// accountdesk, the user administrator: its mode, settings, administrator log and the
// display names of users (the start-up and the options dialog's logic). Qt-free; the
// user records (userrecords), the accounts and the group (useraccounts) and the
// dialogs' logic (deskdialogs) build on it, the Qt layer (deskui) on them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "adminprompt.h"

namespace desk {

inline constexpr const char* kTitle = "Kelm Administrator 2000";
inline constexpr const char* kKelmKey = "Software\\Morvath\\KELM\\2.0";
inline constexpr const char* kUsersKey = "Software\\Morvath\\KELM\\2.0\\USERS";
inline constexpr const char* kEnvironmentKey = "Software\\Morvath\\KELM\\2.0\\Environment";
// The Unix group of the users ("KELM_USERS" in every text).
inline constexpr const char* kUsersGroup = "kelm";

// The tool's string table.
const char* Text(int id);

enum class Provider { none, winnt, ldap };

struct DeskState {
    bool registry_mode = false;  // users are store records with stored passwords
    int name_display = 2;
    std::string version;
    // The administrator log.
    std::FILE* log = nullptr;
    // The Authenticator in use.
    std::string authenticator;
    Provider provider = Provider::none;
    std::string group_path;
    bool connected = false;
    admin::Prompter* prompter = nullptr;

    void LogLine(const std::string& text) const;
    // A message with the tool's title; true for OK or Yes.
    bool Ask(const std::string& text, admin::Icon icon, admin::Buttons buttons) const;
    void Say(const std::string& text, admin::Icon icon) const { Ask(text, icon, admin::Buttons::ok); }
};

// Settings of the tool under Settings, with their kinds.
uint32_t ReadSettingDword(const char* name, uint32_t fallback);
bool ReadSettingString(const char* name, std::string& out, size_t size);
int ReadSettingYesNo(const char* name, int fallback);
bool WriteSettingDword(const char* name, uint32_t value);
bool WriteSettingString(const char* name, const std::string& text);
bool DeleteSetting(const char* name);

// "user", "full", "user (full)" or "full (user)" by the style; the user name alone
// when the full name is empty.
std::string FormatUserDisplayName(int style, const std::string& user, const std::string& full);

// Construction: version, mode (KELMNTREGPASSWORD of the global Environment, first
// letter y/Y) and the display style.
void Construct(DeskState& s);
// The start: the log opened (created 0600, never through a link, emptied), the
// Authenticator taken, the configuration keys made when asked. False: end the program.
class AccountBackend;
bool StartUp(DeskState& s, AccountBackend& accounts);
// The keys SOFTWARE\Morvath, KELM, 2.0 and USERS; true when all exist afterwards.
bool CreateConfigurationKeys();
// The end of a normal run's log.
void Finish(DeskState& s);

// The options dialog's OK: the values written, and for a changed Authenticator the
// question, the check and its message. True when the Authenticator was changed.
struct OptionsChoice {
    int name_display = 2;
    bool add_directly = false;
    Provider provider = Provider::none;
    std::string server;
};
OptionsChoice CurrentOptions(const DeskState& s);
// leave_open: the administrator answered No (the dialog stays).
bool ApplyOptions(DeskState& s, AccountBackend& accounts, const OptionsChoice& c, bool& leave_open);

}  // namespace desk
