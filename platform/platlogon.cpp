// The PAM password check and the identity change of a logged-on session (see
// platlogon.h). Calls libpam (service "kelm") and the account database.
#include "platlogon.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat {

namespace {

struct Answers {
  const char* user;
  const char* password;
};

char* copy_text(const char* s) {
  const std::size_t n = std::strlen(s);
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (p) std::memcpy(p, s, n + 1);
  return p;
}

// Answers the stack's questions: the name for an echoed prompt, the password for a
// hidden one; messages are not shown (a refusal has one reply for every reason).
int converse(int n, const pam_message** msg, pam_response** resp, void* data) {
  const auto* a = static_cast<const Answers*>(data);
  if (n <= 0 || n > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* r = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(n), sizeof(pam_response)));
  if (!r) return PAM_BUF_ERR;
  for (int i = 0; i < n; ++i) {
    const char* answer = nullptr;
    if (msg[i]->msg_style == PAM_PROMPT_ECHO_OFF) answer = a->password;
    else if (msg[i]->msg_style == PAM_PROMPT_ECHO_ON) answer = a->user;
    if (answer) {
      r[i].resp = copy_text(answer);
      if (!r[i].resp) {
        for (int j = 0; j < i; ++j) {
          if (r[j].resp) {
            explicit_bzero(r[j].resp, std::strlen(r[j].resp));
            std::free(r[j].resp);
          }
        }
        std::free(r);
        return PAM_BUF_ERR;
      }
    }
  }
  *resp = r;
  return PAM_SUCCESS;
}

LogonResult result_of(int rc) {
  switch (rc) {
  case PAM_SUCCESS: return LogonResult::ok;
  case PAM_USER_UNKNOWN: return LogonResult::user_unknown;
  case PAM_AUTH_ERR:
  case PAM_MAXTRIES:
  case PAM_CRED_INSUFFICIENT:
  case PAM_AUTHINFO_UNAVAIL: return LogonResult::auth_failed;
  case PAM_ACCT_EXPIRED:
  case PAM_NEW_AUTHTOK_REQD:
  case PAM_AUTHTOK_EXPIRED: return LogonResult::expired;
  case PAM_PERM_DENIED: return LogonResult::denied;
  default: return LogonResult::error;
  }
}

}  // namespace

LogonResult logon_check(const std::string& user, const char* password) {
  if (user.empty() || !password) return LogonResult::auth_failed;
  Answers a{user.c_str(), password};
  const pam_conv conv{converse, &a};
  pam_handle_t* h = nullptr;
  int rc = ::pam_start("kelm", user.c_str(), &conv, &h);
  if (rc != PAM_SUCCESS) return LogonResult::error;
  ::pam_fail_delay(h, 2000000);
  rc = ::pam_authenticate(h, PAM_DISALLOW_NULL_AUTHTOK);
  if (rc == PAM_SUCCESS) rc = ::pam_acct_mgmt(h, PAM_DISALLOW_NULL_AUTHTOK);
  ::pam_end(h, rc);
  return result_of(rc);
}

int become_user(const std::string& user) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd pw{};
  passwd* found = nullptr;
  int rc = ::getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found);
  if (rc != 0 || !found) {
    errno = rc ? rc : ENOENT;
    return -1;
  }
  if (::geteuid() != pw.pw_uid || ::getuid() != pw.pw_uid) {
    if (::initgroups(pw.pw_name, pw.pw_gid) != 0) return -1;
    if (::setgid(pw.pw_gid) != 0) return -1;
    if (::setuid(pw.pw_uid) != 0) return -1;
    // No way back to the earlier account.
    if (pw.pw_uid != 0 && ::setuid(0) == 0) {
      errno = EPERM;
      return -1;
    }
  }
  ::setenv("HOME", pw.pw_dir, 1);
  ::setenv("USER", pw.pw_name, 1);
  ::setenv("LOGNAME", pw.pw_name, 1);
  return 0;
}

}  // namespace plat
