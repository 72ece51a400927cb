// The "Kelm Control Panel" widgets on the offscreen platform (and, for the
// screenshots, under Xvfb): fields found by their labels' names, the Serial page's
// range dialog refusing an overlap and leaving nothing on Cancel, the Obituary page's
// period, the Environment page writing when a field is left, and each page drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "appletsheet.h"
#include "qt_test_main.h"
#include "platreg.h"
#include "platsettings.h"

namespace {

class NoService : public applet::ServiceControl {
public:
    int QueryServiceState() override { return applet::kStopped; }
    bool StartServerService() override { return false; }
    bool StopServerService() override { return false; }
    bool PauseServerService() override { return false; }
    bool ContinueServerService() override { return false; }
    bool SendServiceControl(int) override { return false; }
    bool IsNtPlatform() override { return false; }
};

template <typename W>
W* named(QWidget* root, const QString& name) {
    for (W* w : root->findChildren<W*>())
        if (w->accessibleName() == name) return w;
    return nullptr;
}

class Sheet : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-sheet-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        ::setenv("KELMREGISTRY", root_.c_str(), 1);
        plat::WriteSettingYesNo("ShowSerial", true);
        ctx.prompter = &prompter;
    }
    void TearDown() override {
        ::unsetenv("KELMREGISTRY");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::string root_;
    admin::RecordingPrompter prompter;
    applet::AppletContext ctx;
    NoService service;
};

TEST_F(Sheet, PagesInOrderWithTheirLabels) {
    applet::KelmSheet sheet(ctx, service);
    EXPECT_EQ(sheet.windowTitle(), "Kelm Control Panel");
    ASSERT_EQ(sheet.tabs->count(), 4);
    EXPECT_EQ(sheet.tabs->tabText(0), "Server");
    EXPECT_EQ(sheet.tabs->tabText(1), "Environment");
    EXPECT_EQ(sheet.tabs->tabText(2), "Serial");
    EXPECT_EQ(sheet.tabs->tabText(3), "Obituary and Logging");
    for (const char* name : {"Port number", "Script", "BBENV", "Allow users to override these settings", "Variable",
                             "Value", "Check every", "Unit", "Start with runtime", "Log obituary to",
                             "Log Kelm Server to", "Log Kelm to", "Log system calls", "Verbose logging",
                             "Allow serial logon"})
        EXPECT_NE(named<QWidget>(&sheet, name), nullptr) << name;
    // Without a service layer Start and Pause are disabled.
    EXPECT_FALSE(sheet.server->start->isEnabled());
    EXPECT_FALSE(sheet.server->pause->isEnabled());
    plat::WriteSettingYesNo("ShowSerial", false);
    applet::KelmSheet without(ctx, service);
    EXPECT_EQ(without.tabs->count(), 3) << "no Serial page unless ShowSerial";
}

TEST_F(Sheet, SerialRangeDialogRefusesAnOverlapAndCancelLeavesNothing) {
    applet::SerialPageWidget page(ctx);
    page.allow->click();
    EXPECT_TRUE(page.add->isEnabled());
    // The first range, 5-6, through the real dialog.
    page.run_dialog = [](applet::PortsDialog& d) {
        applet::PortsDialogWidget w(d);
        w.low->setValue(5);
        w.high->setValue(6);
        w.done(QDialog::Accepted);
        return w.result() == QDialog::Accepted;
    };
    page.add->click();
    ASSERT_EQ(page.ranges->count(), 1);
    EXPECT_EQ(page.ranges->item(0)->text(), "New serial range");
    // 3-10 overlaps: the dialog stays open with string 116; then Cancel.
    bool stayed = false;
    page.run_dialog = [&](applet::PortsDialog& d) {
        applet::PortsDialogWidget w(d);
        w.show();
        w.low->setValue(3);
        w.high->setValue(10);
        w.done(QDialog::Accepted);
        stayed = w.isVisible();
        w.done(QDialog::Rejected);
        return false;
    };
    const auto keys_before = plat::reg_subkeys(applet::kSerialKey);
    page.add->click();
    EXPECT_TRUE(stayed);
    EXPECT_EQ(prompter.shown.back().text, applet::Text(116));
    EXPECT_EQ(plat::reg_subkeys(applet::kSerialKey), keys_before) << "Cancel leaves no new range";
    EXPECT_EQ(page.ranges->count(), 1);
}

TEST_F(Sheet, ObituaryPeriodStoredInMilliseconds) {
    applet::ObitPageWidget page(ctx);
    page.period->clear();
    QTest::keyClicks(page.period, "90");
    page.unit->setCurrentIndex(applet::kMinutes);
    EXPECT_TRUE(ctx.restartNotice);
    EXPECT_FALSE(page.kelm_log->isEnabled()) << "Log Kelm to follows Log system calls";
    page.system_calls->click();
    EXPECT_TRUE(page.kelm_log->isEnabled());
    EXPECT_FALSE(page.kelm_file->isEnabled());
    page.kelm_log->click();
    EXPECT_TRUE(page.kelm_file->isEnabled());
    page.ApplyPage();
    EXPECT_EQ(plat::reg_read_dword(plat::kSettingsKey, "ObitPeriod"), std::optional<uint32_t>(5400000));
    EXPECT_EQ(plat::reg_read_sz(plat::kSettingsKey, "LogSystemCalls"), std::optional<std::string>("Y"));
    applet::ObitPageWidget again(ctx);
    EXPECT_EQ(again.period->text(), "90");
    EXPECT_EQ(again.unit->currentText(), "minute(s)");
}

TEST_F(Sheet, EnvironmentVariableWrittenWhenTheFieldIsLeft) {
    plat::reg_create_key(applet::kEnvironmentKey);
    applet::EnvPageWidget page(ctx, service);
    page.show();
    page.add->click();
    QTest::keyClicks(page.variable, "KELMTEST");
    QTest::keyClicks(page.value, "yes");
    emit page.value->editingFinished();
    EXPECT_EQ(plat::reg_read_sz(applet::kEnvironmentKey, "KELMTEST"), std::optional<std::string>("yes"));
    ASSERT_EQ(page.list->count(), 1);
    EXPECT_EQ(page.list->item(0)->text(), "KELMTEST=yes");
    page.list->setCurrentRow(0);
    page.del->click();
    EXPECT_EQ(plat::reg_read_sz(applet::kEnvironmentKey, "KELMTEST"), std::nullopt);
    EXPECT_EQ(page.list->count(), 0);
}

// Each page drawn to a PNG in the build tree (run under Xvfb too).
TEST_F(Sheet, Screenshots) {
    applet::KelmSheet sheet(ctx, service);
    sheet.resize(520, 420);
    sheet.show();
    const char* build = std::getenv("KELM_BUILD_DIR");
    const std::string dir = std::string(build ? build : "/tmp") + "/screenshots";
    std::filesystem::create_directories(dir);
    const QString platform = QGuiApplication::platformName();
    for (int i = 0; i < sheet.tabs->count(); ++i) {
        sheet.tabs->setCurrentIndex(i);
        QApplication::processEvents();
        const std::string file = dir + "/settingsapplet-" + platform.toStdString() + "-" + std::to_string(i) + ".png";
        ASSERT_TRUE(sheet.grab().save(QString::fromStdString(file))) << file;
        EXPECT_GT(std::filesystem::file_size(file), 1000u) << file;
    }
}

}  // namespace

