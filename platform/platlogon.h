// Local accounts for the logon of a terminal session: the password checked
// through PAM (service "kelm": authentication, then account management), and the
// change of the whole process to the account (groups, group id, user id).
// Calls libpam and libc.
#pragma once

#include <string>

namespace plat {

enum class LogonResult {
  ok,
  user_unknown,     // no such account
  auth_failed,      // wrong password (or the stack's own refusal)
  expired,          // account or password expired, a new password is needed
  denied,           // account management refused the account
  error,            // PAM could not be started or failed otherwise
};

// Checks name and password with the PAM service "kelm". The password is handed to
// the PAM conversation only; copies made here are wiped before returning. A failed
// check is delayed by the PAM stack (at least 2 seconds are asked for).
// rhost (may be empty) names the peer's address for the stack (PAM_RHOST).
LogonResult logon_check(const std::string& user, const char* password, const std::string& rhost = "");

// True when the account exists and the group is its primary group or one of its
// supplementary groups (asked of the account database each time).
bool account_in_group(const std::string& user, const std::string& group);

// Supplementary groups, group id and user id of the account, in that order (the
// process must be root unless it already is that account), then HOME, USER and
// LOGNAME. 0, or -1 with errno (ENOENT: no such account).
int become_user(const std::string& user);

}  // namespace plat
