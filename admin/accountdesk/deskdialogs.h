// The logic of accountdesk's dialogs: the main list and its DEL, the user-details
// dialog (load and OK), the variable dialog, and the logon-user dialog's checks and
// save. The widgets call these and show what they return.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "useraccounts.h"
#include "userrecords.h"

namespace desk {

// Main dialog: DEL of a line (after message 122 was answered OK); true when the
// record is gone and the line goes.
bool DeleteUser(DeskState& s, AccountBackend& a, const UserEntry& e, bool& line_goes);

// User-details dialog.
struct DetailsState {
    std::string home;
    bool admin = false;
    bool same_as = false;
    std::string same_as_name;                // ENVSAMEAS as stored
    std::vector<UserEntry> templates;        // offered, in the main list's order
    int selected = -1;                       // the template chosen
    std::vector<std::string> variables;      // "NAME=VALUE"
};
// Opening: false when the record is missing (message 128 shown).
bool LoadDetails(DeskState& s, const std::string& user, const std::vector<UserEntry>& main_list, DetailsState& d);
// OK: every store step with its message; the dialog closes afterwards.
void SaveDetails(DeskState& s, const std::string& user, const DetailsState& d);

// Variable dialog: OK allowed while the trimmed name is not empty.
std::string TrimBlanks(const std::string& s);
bool VariableOkAllowed(const std::string& name);
void SaveVariable(DeskState& s, const std::string& user, const std::string& name, const std::string& value);

// Logon-user dialog.
struct LogonForm {
    bool details_form = false;       // editing an existing user's details
    bool password_changed = false;
    std::string user, full_name, description, password, confirm, home;
};
// The checks of OK, in order; false returns to the dialog. make_dir creates the
// home directory (question 119 answered Yes): 0 or an errno.
bool CheckLogonForm(DeskState& s, LogonForm& f, const std::function<int(const std::string&)>& make_dir);
// The save after the checks (registry-password mode: the record; account mode: the
// account). The password is wiped.
bool SaveLogonForm(DeskState& s, AccountBackend& a, LogonForm& f);
// Makes a home directory for a user: owned by the account (by kelm in the
// registry-password mode, whose sessions run as that account), mode 0700.
int MakeHomeDirectory(const DeskState& s, const std::string& path, const std::string& owner);

}  // namespace desk
