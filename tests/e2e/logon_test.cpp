// The logon of a session on a line with several sessions: a throw-away Unix
// account logged on through PAM (service "kelm"), the process running as that
// account afterwards, one reply for every refusal and the attempt limit. Needs
// root (it makes and removes the account); skipped otherwise.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "kelm_session.h"
#include "platproc.h"

namespace {

// A local account with a password, removed again at the end.
class TestAccount {
public:
    TestAccount(const std::string& name, const std::string& password) : name_(name) {
        if (::getpwnam(name_.c_str())) plat::spawn({"/usr/sbin/userdel", name_});   // left by an interrupted run
        if (plat::spawn({"/usr/sbin/useradd", "-M", "-d", "/nonexistent", "-s", "/bin/sh", name_}) != 0) return;
        made_ = true;
        if (FILE* p = ::popen("/usr/sbin/chpasswd", "w")) {
            std::fprintf(p, "%s:%s\n", name_.c_str(), password.c_str());
            ok_ = ::pclose(p) == 0;
        }
    }
    ~TestAccount() {
        if (made_) plat::spawn({"/usr/sbin/userdel", name_});
    }
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool made_ = false;
    bool ok_ = false;
};

bool can_make_accounts() { return ::geteuid() == 0 && ::access("/usr/sbin/useradd", X_OK) == 0; }

// A session 0 of a two-session line on a pseudo-terminal, in a directory the
// logged-on account can use.
// registry: files of the settings store (path under its root -> lines).
struct LogonSession {
    std::string dir = e2e::make_temp_dir("kelm-logon");
    std::unique_ptr<e2e::PtySession> s;
    explicit LogonSession(uid_t owner, const std::map<std::string, std::string>& registry = {}) {
        ::chmod(dir.c_str(), 0755);
        const std::string work = dir + "/work";
        ::mkdir(work.c_str(), 0700);
        if (::chown(work.c_str(), owner, static_cast<gid_t>(-1)) != 0) ADD_FAILURE() << "chown";
        for (const auto& [key, lines] : registry) {
            std::filesystem::create_directories(dir + "/reg/" + key);
            std::ofstream(dir + "/reg/" + key + "/values") << lines;
        }
        e2e::Options o = e2e::kelm_options({{"KELMNTMAXSESSIONS", "2"}, {"KELMREGISTRY", dir + "/reg"}}, dir);
        o.cwd = work;
        s = std::make_unique<e2e::PtySession>(o);
    }
    ~LogonSession() {
        s.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

uid_t uid_of(const std::string& name) {
    std::string out;
    if (FILE* p = ::popen(("/usr/bin/id -u " + name).c_str(), "r")) {
        char buf[32] = {};
        if (std::fgets(buf, sizeof buf, p)) out = buf;
        ::pclose(p);
    }
    return out.empty() ? 0 : static_cast<uid_t>(std::stoul(out));
}

// Answers both prompts; false when one did not come.
bool answer_prompts(e2e::PtySession& s, const std::string& name, const std::string& password) {
    if (!s.wait_for("login:")) return false;
    s.type_line(name);
    if (!s.wait_for("password:")) return false;
    s.type_line(password);
    return true;
}

}  // namespace

// The right password: the session runs as the account, with the user's
// settings from the store (or those of the ENVSAMEAS user, when it has a key).
TEST(Logon, RightPasswordRunsTheSessionAsTheAccount) {
    if (!can_make_accounts()) GTEST_SKIP() << "needs root to make a throw-away account";
    const TestAccount account("kelmt" + std::to_string(::getpid()), "pw1-good");
    ASSERT_TRUE(account.ok());
    const std::string users = "Software/Morvath/KELM/2.0/USERS/";
    struct Case {
        std::string same_as;     // ENVSAMEAS
        std::string expected;    // echo of $FOO and $KELM_ENV_ENV_HOMEDIR
        const char* why;
    } cases[] = {
        {"", "bar /home/kt", "the user's own Environment and home directory"},
        {"nosuch", "/home/kt", "ENVSAMEAS without a key: the home directory only"},
    };
    for (const Case& c : cases) {
        std::string own = "sz HOMEDIR=/home/kt\n";
        if (!c.same_as.empty()) own += "sz ENVSAMEAS=" + c.same_as + "\n";
        LogonSession l(uid_of(account.name()),
                       {{"Software/Morvath/KELM/2.0/Settings", "sz FSLogon=User\\\\x3A\n"},
                        {users + account.name(), own},
                        {users + account.name() + "/Environment", "sz FOO=bar\n"}});
        e2e::PtySession& s = *l.s;
        ASSERT_TRUE(s.wait_for("User:")) << "the FSLogon prompt with its escape\n" << s.screen_text();
        s.type_line(account.name());
        ASSERT_TRUE(s.wait_for("password:")) << s.screen_text();
        s.type_line("pw1-good");
        ASSERT_TRUE(s.wait_for("* ")) << s.screen_text();
        EXPECT_EQ(s.screen_text().find("pw1-good"), std::string::npos) << "the password is not echoed";
        s.take_text();
        s.type_line("^id -un");
        EXPECT_TRUE(s.wait_for(account.name() + "\n")) << "the session runs as the account\n" << s.screen_text();
        s.type_line("^echo $FOO $KELM_ENV_ENV_HOMEDIR");
        EXPECT_TRUE(s.wait_for("\n" + c.expected + "\n")) << c.why << "\n" << s.screen_text();
        s.type_line("BYE");
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

// Every refusal gets one reply; the fourth ends the process. BS and DEL erase
// what was typed, so a corrected name logs on.
TEST(Logon, RefusalsGetOneReplyAndTheFourthEndsTheAttempt) {
    if (!can_make_accounts()) GTEST_SKIP() << "needs root to make a throw-away account";
    const TestAccount account("kelmr" + std::to_string(::getpid()), "pw2-good");
    ASSERT_TRUE(account.ok());
    LogonSession l(uid_of(account.name()));
    e2e::PtySession& s = *l.s;
    struct Try {
        std::string name, password;
        const char* why;
    } tries[] = {
        {account.name(), "wrong", "a wrong password"},
        {"nosuchkelmuser", "wrong", "an unknown account: the same reply"},
        {account.name(), "pw2-goo", "a password short of one byte"},
        {"../../etc", "wrong", "a name that cannot be an account"},
    };
    const std::string reply = "Invalid login - logon failure\n";
    for (const Try& t : tries) {
        ASSERT_TRUE(answer_prompts(s, t.name, t.password)) << t.why << "\n" << s.screen_text();
        EXPECT_TRUE(s.wait_for(reply)) << t.why << "\n" << s.screen_text();
    }
    EXPECT_EQ(s.wait_exit(), 10) << "the fourth refusal ends the attempt\n" << s.screen_text();
    EXPECT_EQ(s.screen_text().find("wrong"), std::string::npos) << "no password is echoed";
}

// BS corrects the name; the corrected account logs on.
TEST(Logon, ErasedBytesAreNotPartOfTheName) {
    if (!can_make_accounts()) GTEST_SKIP() << "needs root to make a throw-away account";
    const TestAccount account("kelme" + std::to_string(::getpid()), "pw3-good");
    ASSERT_TRUE(account.ok());
    LogonSession l(uid_of(account.name()));
    e2e::PtySession& s = *l.s;
    ASSERT_TRUE(answer_prompts(s, account.name() + "zz\b\x7f", "pw3-goodq\b")) << s.screen_text();
    EXPECT_TRUE(s.wait_for("* ")) << s.screen_text();
}
