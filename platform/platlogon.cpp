// The PAM password check and the identity change of a logged-on session (see
// platlogon.h). Calls libpam (service "kelm") and the account database.
#include "platlogon.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sys/time.h>
#include <unistd.h>
#include <utmpx.h>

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

LogonResult logon_check(const std::string& user, const char* password, const std::string& rhost) {
  if (user.empty() || !password) return LogonResult::auth_failed;
  Answers a{user.c_str(), password};
  const pam_conv conv{converse, &a};
  pam_handle_t* h = nullptr;
  int rc = ::pam_start("kelm", user.c_str(), &conv, &h);
  if (rc != PAM_SUCCESS) return LogonResult::error;
  ::pam_fail_delay(h, 2000000);
  if (!rhost.empty()) ::pam_set_item(h, PAM_RHOST, rhost.c_str());
  rc = ::pam_authenticate(h, PAM_DISALLOW_NULL_AUTHTOK);
  if (rc == PAM_SUCCESS) rc = ::pam_acct_mgmt(h, PAM_DISALLOW_NULL_AUTHTOK);
  ::pam_end(h, rc);
  return result_of(rc);
}

bool account_in_group(const std::string& user, const std::string& group_name) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
  std::vector<char> gbuf(65536);
  struct group gr {};
  struct group* g = nullptr;
  if (::getgrnam_r(group_name.c_str(), &gr, gbuf.data(), gbuf.size(), &g) != 0 || !g) return false;
  if (pw.pw_gid == g->gr_gid) return true;
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  while (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
    if (n <= static_cast<int>(groups.size())) return false;
    groups.resize(static_cast<std::size_t>(n));
  }
  for (int i = 0; i < n; ++i)
    if (groups[static_cast<std::size_t>(i)] == g->gr_gid) return true;
  return false;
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

int account_identity(const std::string& user, AccountIdentity* out) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd pw{};
  passwd* found = nullptr;
  const int rc = ::getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found);
  if (rc != 0 || !found) {
    errno = rc ? rc : ENOENT;
    return -1;
  }
  out->uid = pw.pw_uid;
  out->gid = pw.pw_gid;
  out->home = pw.pw_dir ? pw.pw_dir : "";
  out->shell = pw.pw_shell ? pw.pw_shell : "";
  out->name = pw.pw_name;
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  while (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
    if (n <= static_cast<int>(groups.size())) {
      errno = EINVAL;
      return -1;
    }
    groups.resize(static_cast<std::size_t>(n));
  }
  out->groups.assign(groups.begin(), groups.begin() + n);
  return 0;
}

namespace {

// No questions are answered in a session's conversation.
int silent(int n, const pam_message**, pam_response** resp, void*) {
  if (n <= 0 || n > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  *resp = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(n), sizeof(pam_response)));
  return *resp ? PAM_SUCCESS : PAM_BUF_ERR;
}

const pam_conv kSilent{silent, nullptr};

}  // namespace

PamSession::~PamSession() { close(); }

int PamSession::open(const std::string& user, const std::string& rhost, const std::string& tty, std::string* why) {
  pam_handle_t* h = nullptr;
  int rc = ::pam_start("kelm", user.c_str(), &kSilent, &h);
  if (rc != PAM_SUCCESS) {
    *why = "pam_start failed";
    return -1;
  }
  handle_ = h;
  if (!rhost.empty()) ::pam_set_item(h, PAM_RHOST, rhost.c_str());
  if (!tty.empty()) ::pam_set_item(h, PAM_TTY, tty.c_str());
  rc = ::pam_setcred(h, PAM_ESTABLISH_CRED);
  if (rc == PAM_SUCCESS) {
    cred_ = true;
    rc = ::pam_open_session(h, 0);
  }
  if (rc != PAM_SUCCESS) {
    *why = ::pam_strerror(h, rc);
    close();
    return -1;
  }
  opened_ = true;
  return 0;
}

std::vector<std::string> PamSession::environment() const {
  std::vector<std::string> out;
  if (!handle_) return out;
  char** list = ::pam_getenvlist(static_cast<pam_handle_t*>(handle_));
  if (!list) return out;
  for (char** e = list; *e; ++e) {
    out.emplace_back(*e);
    std::free(*e);
  }
  std::free(list);
  return out;
}

void PamSession::close() {
  auto* h = static_cast<pam_handle_t*>(handle_);
  if (!h) return;
  int rc = PAM_SUCCESS;
  if (opened_) rc = ::pam_close_session(h, 0);
  if (cred_) ::pam_setcred(h, PAM_DELETE_CRED);
  ::pam_end(h, rc);
  handle_ = nullptr;
  opened_ = cred_ = false;
}

namespace {

void fill_record(utmpx* u, const std::string& line, int pid) {
  std::memset(u, 0, sizeof *u);
  std::strncpy(u->ut_line, line.c_str(), sizeof u->ut_line - 1);
  const std::string id = line.size() > 4 ? line.substr(line.size() - 4) : line;
  std::strncpy(u->ut_id, id.c_str(), sizeof u->ut_id);
  u->ut_pid = pid;
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  u->ut_tv.tv_sec = static_cast<decltype(u->ut_tv.tv_sec)>(tv.tv_sec);
  u->ut_tv.tv_usec = static_cast<decltype(u->ut_tv.tv_usec)>(tv.tv_usec);
}

}  // namespace

void login_record_open(const std::string& line, const std::string& user, const std::string& host, int pid) {
  utmpx u;
  fill_record(&u, line, pid);
  u.ut_type = USER_PROCESS;
  std::strncpy(u.ut_user, user.c_str(), sizeof u.ut_user - 1);
  std::strncpy(u.ut_host, host.c_str(), sizeof u.ut_host - 1);
  ::setutxent();
  ::pututxline(&u);
  ::endutxent();
  ::updwtmpx("/var/log/wtmp", &u);
}

void login_record_close(const std::string& line, int pid) {
  utmpx u;
  fill_record(&u, line, pid);
  u.ut_type = DEAD_PROCESS;
  ::setutxent();
  ::pututxline(&u);
  ::endutxent();
  ::updwtmpx("/var/log/wtmp", &u);
}

}  // namespace plat
