// The Server and Environment pages against the real service host: gatehostd behind
// the unit file KelmService5.service in a private KELMSERVICEDIR, with its own
// settings store and namespace. Start, pause and resume from the page, a new port
// applied and taken up after Stop and Start, and control 128 after an Environment
// Apply.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "appletsheet.h"
#include "qt_test_main.h"
#include "platreg.h"
#include "platservice.h"
#include "platsettings.h"

namespace fs = std::filesystem;

namespace {

int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

bool answers(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

std::string program(const char* name) {
    const char* bin = std::getenv("KELM_BIN");
    if (bin && *bin) return std::string(bin) + "/" + name;
    const char* build = std::getenv("KELM_BUILD_DIR");
    return std::string(build ? build : ".") + "/bin/" + name;
}

class WithHost : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-applet-host-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        fs::create_directories(dir_ + "/ipc");
        fs::create_directories(dir_ + "/services");
        ::chmod((dir_ + "/services").c_str(), 0700);
        ::setenv("KELMREGISTRY", (dir_ + "/reg").c_str(), 1);
        ::setenv("KELMSERVICEDIR", (dir_ + "/services").c_str(), 1);
        ASSERT_EQ(plat::reg_create_key(applet::kEnvironmentKey), 0);
        port_ = free_port();
        ASSERT_EQ(plat::WriteSettingDword("TCPPort", static_cast<uint32_t>(port_)), 0);
        plat::ServiceConfig c;
        c.name = applet::kServiceName;
        c.display_name = "Kelm session server";
        c.command = {program("gatehostd")};
        c.environment = {"KELMREGISTRY=" + dir_ + "/reg", "KELMIPCDIR=" + dir_ + "/ipc",
                         "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
        plat::ServiceManager sm;
        ASSERT_EQ(sm.install(c), 0);
        ctx.prompter = &prompter;
        ctx.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    }
    void TearDown() override {
        plat::ServiceManager sm;
        if (sm.control(applet::kServiceName, plat::SERVICE_CONTROL_STOP) == 0)
            for (int i = 0; i < 50 && sm.state(applet::kServiceName) != plat::ServiceState::stopped; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::unsetenv("KELMREGISTRY");
        ::unsetenv("KELMSERVICEDIR");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string dir_;
    int port_ = 0;
    admin::RecordingPrompter prompter;
    applet::AppletContext ctx;
};

TEST_F(WithHost, ServerPageDrivesTheServiceHost) {
    applet::SystemServiceControl service(ctx.sleep);
    applet::KelmSheet sheet(ctx, service);
    sheet.show();  // Apply writes the pages that have been shown
    applet::ServerPageWidget* page = sheet.server;
    EXPECT_EQ(page->state->text(), "Stopped");
    ASSERT_TRUE(page->start->isEnabled());
    page->start->click();
    ASSERT_EQ(page->state->text(), "Running") << (prompter.shown.empty() ? "" : prompter.shown.back().text);
    EXPECT_EQ(page->start->text(), "Stop");
    EXPECT_TRUE(answers(port_)) << "the server listens on TCPPort";

    page->pause->click();
    EXPECT_EQ(page->state->text(), "Paused");
    EXPECT_EQ(page->pause->text(), "Resume");
    page->pause->click();
    EXPECT_EQ(page->state->text(), "Running");

    // A new port, applied: a DWORD in the store, taken up after Stop and Start.
    const int other = free_port();
    page->port->clear();
    QTest::keyClicks(page->port, QString::number(other));
    EXPECT_TRUE(ctx.restartNotice);
    sheet.ApplyAll();
    EXPECT_EQ(plat::reg_read_dword(plat::kSettingsKey, "TCPPort"), std::optional<uint32_t>(other));
    page->start->click();  // Stop
    EXPECT_EQ(page->state->text(), "Stopped");
    page->start->click();  // Start
    ASSERT_EQ(page->state->text(), "Running");
    EXPECT_TRUE(answers(other));
    EXPECT_FALSE(answers(port_)) << "only the new port";
    EXPECT_FALSE(ctx.restartNotice) << "OK now shows no restart notice";

    // The Environment page's Apply reaches the running host as control 128.
    sheet.environment->show();
    sheet.environment->add->click();
    QTest::keyClicks(sheet.environment->variable, "KELMGREETING");
    QTest::keyClicks(sheet.environment->value, "hello");
    emit sheet.environment->value->editingFinished();
    EXPECT_EQ(plat::reg_read_sz(applet::kEnvironmentKey, "KELMGREETING"), std::optional<std::string>("hello"));
    sheet.environment->ApplyPage();
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_EQ(prompter.shown.back().text, applet::Text(114));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(service.QueryServiceState(), applet::kRunning) << "the host lives on after the reload";

    // Changed while running and closed with OK: the notice is due.
    page->port->clear();
    QTest::keyClicks(page->port, QString::number(port_));
    EXPECT_TRUE(ctx.restartNotice);
}

TEST_F(WithHost, AHostThatNeedsEightSecondsFailsToStart) {
    const std::string slow = dir_ + "/slow.sh";
    {
        std::FILE* f = std::fopen(slow.c_str(), "w");
        std::fputs("#!/bin/sh\ntrap 'exit 0' TERM\nsleep 8\necho Running > \"$KELMSERVICESTATE\"\nwhile :; do sleep 0.1; done\n", f);
        std::fclose(f);
        ::chmod(slow.c_str(), 0755);
    }
    plat::ServiceManager sm;
    ASSERT_EQ(sm.remove(applet::kServiceName), 0);
    plat::ServiceConfig c;
    c.name = applet::kServiceName;
    c.command = {slow};
    ASSERT_EQ(sm.install(c), 0);
    applet::SystemServiceControl service(ctx.sleep);
    applet::ServerPage page(ctx, service);
    page.Load();
    page.StartButton();
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_EQ(prompter.shown.back().text, applet::Text(103));
    EXPECT_STREQ(page.view().text, "Changing");
}

}  // namespace

