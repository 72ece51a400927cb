// accountdesk's logic without widgets, against a fake account table: display names,
// the logon-user dialog's checks in order, templates, the messages of failures, the
// stored password form (fixed vector and Python's hashlib), records and their
// private password, administrator rights as the server reads them, the start's log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "deskdialogs.h"
#include "ghstrings.h"
#include "ghvalidate.h"
#include "platreg.h"
#include "platsettings.h"
#include "storedpw.h"

namespace {

class FakeAccounts : public desk::AccountBackend {
public:
    std::map<std::string, desk::Account> accounts;
    std::vector<std::string> members;
    bool group = true;
    int add_result = 0, remove_result = 0;
    std::string HostName() override { return "deskhost"; }
    bool GroupExists(const std::string&) override { return group; }
    int CreateGroup(const std::string&) override {
        group = true;
        return 0;
    }
    std::vector<std::string> GroupMembers(const std::string&) override { return members; }
    std::vector<desk::Account> Accounts() override {
        std::vector<desk::Account> out;
        for (auto& [n, a] : accounts) out.push_back(a);
        return out;
    }
    std::optional<desk::Account> FindAccount(const std::string& name) override {
        auto it = accounts.find(name);
        if (it == accounts.end()) return std::nullopt;
        return it->second;
    }
    int AddToGroup(const std::string& user, const std::string&) override {
        if (add_result == 0) members.push_back(user);
        return add_result;
    }
    int RemoveFromGroup(const std::string& user, const std::string&) override {
        if (remove_result == 0) members.erase(std::remove(members.begin(), members.end(), user), members.end());
        return remove_result;
    }
    int CreateAccount(const std::string& name, const std::string& full, const std::string&, const std::string& home,
                      std::string& password) override {
        if (accounts.count(name)) return EEXIST;
        accounts[name] = {name, full, home, 1000};
        password.assign(password.size(), '\0');
        return 0;
    }
};

class Desk : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-desk-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        ::setenv("KELMREGISTRY", (root_ + "/reg").c_str(), 1);
        ASSERT_TRUE(desk::CreateConfigurationKeys());
        s.prompter = &prompter;
        s.authenticator = "WinNT://deskhost";
        s.provider = desk::Provider::winnt;
        s.connected = true;
        s.group_path = "WinNT://deskhost/kelm";
    }
    void TearDown() override {
        ::unsetenv("KELMREGISTRY");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::string last() const { return prompter.shown.empty() ? "" : prompter.shown.back().text; }
    std::string root_;
    admin::RecordingPrompter prompter;
    desk::DeskState s;
    FakeAccounts accounts;
};

TEST_F(Desk, DisplayNames) {
    struct Case {
        int style;
        const char* full;
        const char* shown;
    } cases[] = {{0, "Ann Example", "ann"},
                 {1, "Ann Example", "Ann Example"},
                 {2, "Ann Example", "ann (Ann Example)"},
                 {3, "Ann Example", "Ann Example (ann)"},
                 {3, "", "ann"}};
    for (const Case& c : cases) EXPECT_EQ(desk::FormatUserDisplayName(c.style, "ann", c.full), c.shown) << c.style;
    plat::reg_write_sz(plat::kSettingsKey, "NameDisplay", "1");
    desk::Construct(s);
    EXPECT_EQ(s.name_display, 2) << "NameDisplay as a string is ignored";
    for (const auto& [text, yes] : std::vector<std::pair<const char*, int>>{{"yes", 1}, {"No", 0}, {"", 0}}) {
        plat::WriteSettingString("AvoidUserList", text);
        EXPECT_EQ(desk::ReadSettingYesNo("AvoidUserList", 0), yes) << text;
    }
}

TEST_F(Desk, UserNamesAreCheckedFirst) {
    struct Case {
        const char* typed;
        const char* name;
    } cases[] = {{"ann", "ann"}, {"ann  ", "ann"}, {"A ", nullptr}, {"a", nullptr}, {"-rf", nullptr},
                 {"a:b", nullptr}, {"a,b", nullptr}, {"../x", nullptr}, {"abcdefghijklmnopqrstu", nullptr}};
    for (const Case& c : cases) {
        const std::optional<std::string> n = desk::CheckedUserName(c.typed);
        if (c.name) {
            EXPECT_EQ(n, std::optional<std::string>(c.name)) << c.typed;
        } else {
            EXPECT_EQ(n, std::nullopt) << c.typed;
        }
    }
}

TEST_F(Desk, LogonFormChecksInOrder) {
    const std::string home = root_ + "/home-ann";
    struct Case {
        desk::LogonForm form;
        int message;
        const char* why;
    };
    std::vector<Case> cases = {
        {{false, false, "ann", "", "", "pw1", "pw2", home}, 117, "the confirmation first"},
        {{false, false, "ann", "", "", "pw", "pw", ""}, 115, "then an empty home path"},
        {{false, false, "A ", "", "", "pw", "pw", home}, 116, "then a short name (trailing blank removed)"},
        {{false, false, "ann", "A:B", "", "pw", "pw", home}, 906, "a full name that would break /etc/passwd"},
    };
    for (Case& c : cases) {
        prompter.shown.clear();
        EXPECT_FALSE(desk::CheckLogonForm(s, c.form, [](const std::string&) { return 0; })) << c.why;
        EXPECT_EQ(last(), desk::Text(c.message)) << c.why;
    }
    // A missing home: question 119; Yes makes it, a failure is message 120.
    desk::LogonForm ok{false, false, "ann  ", "Ann", "", "pw", "pw", home};
    prompter.answer = true;
    EXPECT_FALSE(desk::CheckLogonForm(s, ok, [](const std::string&) { return EACCES; }));
    EXPECT_EQ(last(), "ERROR 13: The directory could not be created");
    EXPECT_TRUE(desk::CheckLogonForm(s, ok, [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0 ? 0 : errno; }));
    EXPECT_EQ(ok.user, "ann");
    // The stored way refuses a new user without a password.
    s.registry_mode = true;
    desk::LogonForm empty{false, false, "bob", "", "", "", "", home};
    EXPECT_FALSE(desk::CheckLogonForm(s, empty, [](const std::string&) { return 0; }));
    EXPECT_EQ(last(), desk::Text(907));
}

TEST_F(Desk, StoredPasswordForm) {
    const uint8_t salt[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::string form = kc::MakeStoredPassword("secret", salt, 10000);
    EXPECT_EQ(form.substr(0, 39), "10000$000102030405060708090a0b0c0d0e0f$");
    // The same digest from Python's hashlib.
    std::FILE* p = ::popen("python3 -c \"import hashlib;print(hashlib.pbkdf2_hmac('sha256',b'secret',"
                           "bytes(range(16)),10000).hex())\"",
                           "r");
    ASSERT_NE(p, nullptr);
    char buf[128] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
    ::pclose(p);
    EXPECT_EQ(form.substr(39), std::string(buf, 64));
    EXPECT_TRUE(gh::CheckStoredPassword(form, "secret")) << "the server validates it";
    EXPECT_FALSE(gh::CheckStoredPassword(form, "Secret"));
    const std::string a = kc::MakeStoredPassword("pw"), b = kc::MakeStoredPassword("pw");
    EXPECT_NE(a, b) << "a fresh salt each time";
    EXPECT_TRUE(kc::CheckStoredPassword(a, "pw"));
    EXPECT_TRUE(kc::CheckStoredPassword(b, "pw"));
}

TEST_F(Desk, RecordsTemplatesAndAdministratorRights) {
    s.registry_mode = true;
    ASSERT_TRUE(desk::WriteUserKey(s, "ann", "/home/ann", "pw", "Ann", "clerk", true));
    const std::string key = desk::RecordKey("ann");
    const std::optional<std::string> stored = plat::reg_read_sz(key, "QXNTPW");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(gh::CheckStoredPassword(*stored, "pw"));
    struct stat st;
    ASSERT_EQ(::stat((root_ + "/reg/Software/Morvath/KELM/2.0/USERS/ann/private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "QXNTPW readable by root only";
    // Only the full name edited (no password given): QXNTPW stays byte-identical.
    ASSERT_TRUE(desk::WriteUserKey(s, "ann", "/home/ann", "", "Ann Example", "clerk", true));
    EXPECT_EQ(plat::reg_read_sz(key, "QXNTPW"), stored);
    EXPECT_EQ(plat::reg_read_sz(key, "FULLNAME"), std::optional<std::string>("Ann Example"));
    // A record left behind: message 102, nothing written.
    EXPECT_FALSE(desk::WriteUserKey(s, "ann", "/elsewhere", "", "", "", false));
    EXPECT_EQ(last(), desk::Text(102));
    EXPECT_EQ(plat::reg_read_sz(key, "HOMEDIR"), std::optional<std::string>("/home/ann"));

    // Templates: ENVSAMEAS in another case still counts; deleting is refused.
    ASSERT_TRUE(desk::WriteUserKey(s, "bob", "/home/bob", "pw", "", "", true));
    ASSERT_TRUE(desk::WriteUserKey(s, "cy", "/home/cy", "pw", "", "", true));
    desk::SetUserValue("bob", "ENVSAMEAS", "ANN");
    desk::SetUserValue("cy", "ENVSAMEAS", "ann");
    std::string list;
    EXPECT_EQ(desk::FindTemplateUsers(s, "ann", list), 2);
    EXPECT_EQ(list, "bob,cy");
    bool goes = true;
    desk::UserEntry ann{"ann", "ann", "Ann Example", "", "NO LOGON SECURITY", "ann (Ann Example)"};
    EXPECT_FALSE(desk::DeleteUser(s, accounts, ann, goes));
    EXPECT_FALSE(goes);
    EXPECT_EQ(last(), "The user ann (Ann Example) cannot be deleted as it is used as a template for the following users:\nbob,cy");

    // The details dialog: a chained template is not offered (message 150); OK with
    // "Same as" still ticked keeps ENVSAMEAS; administrator rights as the server sees them.
    desk::SetUserValue("ann", "ENVSAMEAS", "bob");
    const std::vector<desk::UserEntry> main_list = desk::ListRegistryUsers(s);
    desk::DetailsState d;
    ASSERT_TRUE(desk::LoadDetails(s, "cy", main_list, d));
    EXPECT_EQ(d.selected, -1);
    EXPECT_EQ(last(), "Warning: User ann is named as a template, but does not exist.");
    d.admin = true;
    desk::SaveDetails(s, "cy", d);
    EXPECT_EQ(plat::reg_read_sz(desk::RecordKey("cy"), "ENVSAMEAS"), std::optional<std::string>("ann"));
    EXPECT_EQ(gh::IsAdministrator("cy"), 1);
    d.admin = false;
    desk::SaveDetails(s, "cy", d);
    EXPECT_EQ(gh::IsAdministrator("cy"), 0);
    // Variables: a line with two "=" keeps the second in the value.
    ASSERT_EQ(desk::SetUserEnvironmentValue("cy", "A", "b=c"), 0);
    EXPECT_EQ(desk::UserEnvironment("cy"), (std::vector<std::string>{"A=b=c"}));
    desk::SaveVariable(s, "cy", "  TERM  ", "vt100");
    EXPECT_EQ(plat::reg_read_sz(desk::RecordKey("cy") + "\\Environment", "TERM"), std::optional<std::string>("vt100"));
    EXPECT_FALSE(desk::VariableOkAllowed("   "));
    // Deleting a record with its Environment.
    desk::SetUserValue("bob", "ENVSAMEAS", "cy");
    desk::DeleteUserValue("bob", "ENVSAMEAS");
    desk::DeleteUserValue("ann", "ENVSAMEAS");
    desk::UserEntry cy{"cy", "cy", "", "", "NO LOGON SECURITY", "cy"};
    EXPECT_TRUE(desk::DeleteUser(s, accounts, cy, goes));
    EXPECT_FALSE(plat::reg_key_exists(desk::RecordKey("cy")));
}

TEST_F(Desk, GroupMembershipAndItsFailures) {
    accounts.accounts["dave"] = {"dave", "Dave D", "/home/dave", 1001};
    accounts.accounts["erin"] = {"erin", "", "/home/erin", 1002};
    accounts.members = {"erin"};
    ASSERT_TRUE(desk::WriteUserKey(s, "erin", "/home/erin", "", "", "", false));
    std::vector<desk::UserEntry> non = desk::ListNonMembers(s, accounts);
    ASSERT_EQ(non.size(), 1u);
    EXPECT_EQ(non[0].user, "dave");
    ASSERT_TRUE(desk::AddMember(s, accounts, non[0]));
    EXPECT_EQ(plat::reg_read_sz(desk::RecordKey("dave"), "HOMEDIR"), std::optional<std::string>("/home/dave"));
    const std::vector<desk::UserEntry> members = desk::ListGroupMembers(s, accounts);
    EXPECT_EQ(members.size(), 2u);
    bool closes = true;
    EXPECT_FALSE(desk::AddByName(s, accounts, "zed", closes));
    EXPECT_EQ(last(), "User zed does not exist.");
    EXPECT_FALSE(closes);
    EXPECT_FALSE(desk::AddByName(s, accounts, "dave", closes));
    EXPECT_EQ(last(), "dave (Dave D) is already a Kelm user.");
    accounts.accounts["fay"] = {"fay", "", "/home/fay", 1003};
    accounts.add_result = EACCES;
    EXPECT_FALSE(desk::AddByName(s, accounts, "fay", closes));
    EXPECT_TRUE(closes) << "after the group step the dialog closes";
    EXPECT_EQ(last(), desk::Text(139));
    accounts.add_result = 1009;
    EXPECT_FALSE(desk::AddMember(s, accounts, {"fay", "fay", "", "/home/fay", "x", "fay"}));
    EXPECT_EQ(last(), std::string(desk::Text(140)) + "0x3F1");
    accounts.remove_result = EACCES;
    bool goes = true;
    EXPECT_FALSE(desk::DeleteUser(s, accounts, members[0], goes));
    EXPECT_EQ(last(), desk::Text(141));
    EXPECT_TRUE(plat::reg_key_exists(desk::RecordKey(members[0].user))) << "the record stays";
    // The Authenticator: a lower-case provider word is invalid; this host's name or
    // localhost bind; with the group missing, the question.
    EXPECT_FALSE(desk::SetAuthenticatorPath(s, accounts, "winnt://deskhost", false));
    accounts.group = false;
    prompter.answer = false;
    EXPECT_TRUE(desk::SetAuthenticatorPath(s, accounts, "WinNT://localhost", true)) << "taken with force";
    EXPECT_TRUE(s.connected) << "declining the group still takes the path";
    EXPECT_TRUE(s.group_path.empty()) << "the membership dialogs then report 143";
    EXPECT_EQ(last(), "The group KELM_USERS must be created. Is this OK?");
    prompter.answer = true;
    EXPECT_TRUE(desk::SetAuthenticatorPath(s, accounts, "WinNT://DESKHOST", false));
    EXPECT_TRUE(accounts.group);
    EXPECT_TRUE(s.connected);
    bool leave = true;
    const desk::OptionsChoice same = desk::CurrentOptions(s);
    prompter.shown.clear();
    EXPECT_FALSE(desk::ApplyOptions(s, accounts, same, leave));
    EXPECT_TRUE(prompter.shown.empty()) << "an unchanged path asks nothing";
}

TEST_F(Desk, TheStartsLog) {
    const std::string log = root_ + "/admin.log";
    plat::WriteSettingDword("AdminLog", 1);
    plat::WriteSettingString("AdminLogFile", log);
    plat::WriteSettingString("Authenticator", "WinNT://deskhost");
    desk::DeskState run;
    run.prompter = &prompter;
    desk::Construct(run);
    ASSERT_TRUE(desk::StartUp(run, accounts));
    desk::Finish(run);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string t = text.str();
    EXPECT_EQ(t.rfind("start log\n<<InitInstance>> [entry]\n", 0), 0u) << t;
    EXPECT_NE(t.find("Provider Type is 'WinNT'"), std::string::npos) << t;
    EXPECT_NE(t.find("<<SetAuthenticatorPath>> [exit OK]"), std::string::npos) << t;
    EXPECT_EQ(t.substr(t.size() - 31), "<<InitInstance>> [exit normal]\n") << t;
    struct stat st;
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unsigned low = 0, high = 0;
    desk::UidRange("UID_MIN 2000\n#UID_MAX 1\nUID_MAX  3000\n", low, high);
    EXPECT_EQ(low, 2000u);
    EXPECT_EQ(high, 3000u);
}

}  // namespace
