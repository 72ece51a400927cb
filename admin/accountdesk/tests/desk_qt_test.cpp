// accountdesk's dialogs on the offscreen platform: the registry-password mode's main
// list and a user made in the logon-user dialog whose stored form validates; and,
// as root, account mode end to end on real Unix accounts: the group made on the
// question, an account made with "Create new user" whose password logs in through
// PAM, added by name into the group kelm with its record.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "deskui.h"
#include "ghvalidate.h"
#include "platlogon.h"
#include "platproc.h"
#include "platreg.h"
#include "qt_test_main.h"

namespace {

class DeskUi : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-deskui-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        ::chmod(root_.c_str(), 0755);
        ::setenv("KELMREGISTRY", (root_ + "/reg").c_str(), 1);
        ASSERT_TRUE(desk::CreateConfigurationKeys());
        s.prompter = &prompter;
    }
    void TearDown() override {
        ::unsetenv("KELMREGISTRY");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::string root_;
    admin::RecordingPrompter prompter;
    desk::DeskState s;
    desk::UnixAccounts accounts;
};

TEST_F(DeskUi, RegistryModeUserMadeInTheLogonDialog) {
    s.registry_mode = true;
    desk::LogonDialog d(s, accounts, "", false);
    EXPECT_EQ(d.windowTitle(), "Add a new user to the system");
    QTest::keyClicks(d.user, "kelmdesk1");
    QTest::keyClicks(d.full_name, "Desk One");
    QTest::keyClicks(d.password, "pa55word");
    QTest::keyClicks(d.confirm, "pa55word");
    QTest::keyClicks(d.home, QString::fromStdString(root_ + "/home1"));
    prompter.answer = true;  // create the home directory
    d.done(QDialog::Accepted);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const std::optional<std::string> form = plat::reg_read_sz(desk::RecordKey("kelmdesk1"), "QXNTPW");
    ASSERT_TRUE(form);
    EXPECT_TRUE(gh::CheckStoredPassword(*form, "pa55word"));
    EXPECT_TRUE(std::filesystem::is_directory(root_ + "/home1"));
    desk::MainDialog main_dialog(s, accounts);
    ASSERT_EQ(main_dialog.list->count(), 1);
    EXPECT_EQ(main_dialog.list->item(0)->text(), "kelmdesk1 (Desk One)");
    EXPECT_FALSE(main_dialog.del->isEnabled());
    main_dialog.list->setCurrentRow(0);
    EXPECT_TRUE(main_dialog.del->isEnabled());
    main_dialog.del->click();  // the question is answered OK
    EXPECT_EQ(main_dialog.list->count(), 0);
    EXPECT_FALSE(plat::reg_key_exists(desk::RecordKey("kelmdesk1")));
}

TEST_F(DeskUi, UnconnectedAccountModeLeavesOnlyOptions) {
    desk::MainDialog main_dialog(s, accounts);
    EXPECT_FALSE(main_dialog.list->isEnabled());
    EXPECT_FALSE(main_dialog.add->isEnabled());
    EXPECT_FALSE(main_dialog.del->isEnabled());
    EXPECT_TRUE(main_dialog.options->isEnabled());
}

// As root: a throw-away account, removed afterwards; the group kelm made on the
// question when the machine has none (and then removed again).
class AccountMode : public DeskUi {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "accounts need root";
        DeskUi::SetUp();
        had_group_ = ::getgrnam(desk::kUsersGroup) != nullptr;
        ran_ = true;
    }
    void TearDown() override {
        if (ran_) {
            plat::spawn({"userdel", "-r", "kelmdesk2"});
            if (!had_group_) plat::spawn({"groupdel", desk::kUsersGroup});
        }
        DeskUi::TearDown();
    }
    bool had_group_ = true;
    bool ran_ = false;
};

TEST_F(AccountMode, GroupAccountAndMembershipOnRealAccounts) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    prompter.answer = true;
    ASSERT_TRUE(desk::SetAuthenticatorPath(s, accounts, std::string("WinNT://") + host, false));
    if (!had_group_) {
        ASSERT_FALSE(prompter.shown.empty());
        EXPECT_EQ(prompter.shown.back().text, "The group KELM_USERS must be created. Is this OK?");
    }
    ASSERT_NE(::getgrnam(desk::kUsersGroup), nullptr) << "OK made the group";
    desk::DirectInsertDialog direct(s, accounts);
    // "Create new user": the logon-user dialog makes the account.
    {
        desk::LogonDialog d(s, accounts, "", false);
        QTest::keyClicks(d.user, "kelmdesk2");
        QTest::keyClicks(d.full_name, "Desk Two");
        QTest::keyClicks(d.password, "Tw0-secret");
        QTest::keyClicks(d.confirm, "Tw0-secret");
        QTest::keyClicks(d.home, "/home/kelmdesk2");
        d.done(QDialog::Accepted);
    }
    ASSERT_NE(::getpwnam("kelmdesk2"), nullptr);
    EXPECT_EQ(plat::logon_check("kelmdesk2", "Tw0-secret"), plat::LogonResult::ok) << "the password logs in";
    // Added by name: in the group, with a record holding its home and Environment.
    QTest::keyClicks(direct.name, "kelmdesk2");
    direct.ok->click();
    EXPECT_TRUE(plat::account_in_group("kelmdesk2", desk::kUsersGroup));
    EXPECT_EQ(plat::reg_read_sz(desk::RecordKey("kelmdesk2"), "HOMEDIR"), std::optional<std::string>("/home/kelmdesk2"));
    EXPECT_TRUE(plat::reg_key_exists(desk::RecordKey("kelmdesk2") + "\\Environment"));
    const std::vector<desk::UserEntry> members = desk::ListGroupMembers(s, accounts);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].display, "kelmdesk2 (Desk Two)");
    bool goes = false;
    EXPECT_TRUE(desk::DeleteUser(s, accounts, members[0], goes));
    EXPECT_FALSE(plat::account_in_group("kelmdesk2", desk::kUsersGroup));
}

}  // namespace
