// Local accounts for the logon of a terminal session: the password checked
// through PAM (service "kelm": authentication, then account management), and the
// change of the whole process to the account (groups, group id, user id).
// Calls libpam and libc.
#pragma once

#include <string>
#include <vector>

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

// An account's identity as a started process takes it.
struct AccountIdentity {
  unsigned uid = 0, gid = 0;
  std::vector<unsigned> groups;   // every group of the account, the primary one too
  std::string home, shell, name;
};
// 0, or -1 with errno (ENOENT: no such account).
int account_identity(const std::string& user, AccountIdentity* out);

// A PAM session of the service "kelm" for a logged-in account (credentials
// established, session opened: limits and the session modules apply), in a
// process of its own (the modules act on the calling process). Closed by close()
// or the destructor.
class PamSession {
public:
  PamSession() = default;
  ~PamSession();
  PamSession(const PamSession&) = delete;
  PamSession& operator=(const PamSession&) = delete;
  // 0, or the PAM error text in *why.
  int open(const std::string& user, const std::string& rhost, const std::string& tty, std::string* why);
  // NAME=VALUE texts the session modules set.
  std::vector<std::string> environment() const;
  void close();

private:
  void* handle_ = nullptr;
  bool opened_ = false, cred_ = false;
};

// The login records of a session (utmp for who, wtmp for last): opened with the
// line (at most 31 characters), the account, the peer and the process, closed
// again when the session ends.
void login_record_open(const std::string& line, const std::string& user, const std::string& host, int pid);
void login_record_close(const std::string& line, int pid);

// Supplementary groups, group id and user id of the account, in that order (the
// process must be root unless it already is that account), then HOME, USER and
// LOGNAME. 0, or -1 with errno (ENOENT: no such account).
int become_user(const std::string& user);

}  // namespace plat
