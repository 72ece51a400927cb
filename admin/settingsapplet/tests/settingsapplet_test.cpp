// The Control Panel's logic without widgets: the settings' kinds, the period shown,
// the serial ranges (overlap, damaged keys, the environment), PortSettings, the
// Server page's state table and buttons against a fake service, the Environment
// page's writes and its Apply.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "envpage.h"
#include "obitpage.h"
#include "platreg.h"
#include "platsettings.h"
#include "serialpage.h"
#include "serverprop.h"

namespace {

class FakeService : public applet::ServiceControl {
public:
    int state = applet::kStopped;
    bool platform = true, fail = false;
    std::vector<std::string> calls;
    int QueryServiceState() override { return state; }
    bool StartServerService() override { return step("start", applet::kRunning); }
    bool StopServerService() override { return step("stop", applet::kStopped); }
    bool PauseServerService() override { return step("pause", applet::kPaused); }
    bool ContinueServerService() override { return step("continue", applet::kRunning); }
    bool SendServiceControl(int code) override {
        calls.push_back("control " + std::to_string(code));
        return !fail;
    }
    bool IsNtPlatform() override { return platform; }

private:
    bool step(const char* what, int to) {
        calls.push_back(what);
        if (fail) return false;
        state = to;
        return true;
    }
};

class Applet : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelm-applet-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        ::setenv("KELMREGISTRY", root_.c_str(), 1);
        ctx.prompter = &prompter;
    }
    void TearDown() override {
        ::unsetenv("KELMREGISTRY");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : prompter.shown) out.push_back(s.text);
        return out;
    }
    std::string root_;
    admin::RecordingPrompter prompter;
    applet::AppletContext ctx;
    FakeService service;
};

TEST_F(Applet, SettingsKeepTheirKinds) {
    const std::string key = plat::kSettingsKey;
    ASSERT_EQ(plat::reg_write_sz(key, "TCPPort", "2323"), 0);
    plat::RegValue one;
    one.type = plat::RegType::dword;
    one.dword = 1;
    ASSERT_EQ(plat::reg_write(key, "ObitAutoStart", one), 0);
    applet::ServerPage server(ctx, service);
    server.Load();
    EXPECT_EQ(server.port(), 23u) << "TCPPort as REG_SZ reads as missing";
    applet::ObitPage obit(ctx);
    obit.Load();
    EXPECT_FALSE(obit.auto_start) << "ObitAutoStart as a DWORD reads as off";
    applet::EnvPage env(ctx, service);
    env.Load();
    EXPECT_TRUE(env.allow()) << "KELMNTALLOWUSERENV missing is on";
    // Written back, each with its own kind.
    server.SetPort(2323);
    ASSERT_TRUE(server.Apply());
    EXPECT_EQ(plat::reg_read_dword(key, "TCPPort"), std::optional<uint32_t>(2323));
    obit.auto_start = true;
    ASSERT_TRUE(obit.Apply());
    EXPECT_EQ(plat::reg_read_sz(key, "ObitAutoStart"), std::optional<std::string>("Y"));
    EXPECT_EQ(plat::reg_read_dword(key, "ObitLog"), std::optional<uint32_t>(0));
}

TEST_F(Applet, PeriodShownAndStored) {
    struct Case {
        uint32_t ms;
        uint32_t number;
        applet::PeriodUnit unit;
    } cases[] = {{7200000, 2, applet::kHours},   {90000, 90, applet::kSeconds}, {120000, 2, applet::kMinutes},
                 {60000, 1, applet::kMinutes},   {3600000, 1, applet::kHours},  {5400000, 90, applet::kMinutes},
                 {1500, 1, applet::kSeconds}};
    for (const Case& c : cases) {
        uint32_t n = 0;
        applet::PeriodUnit u = applet::kSeconds;
        applet::PeriodOfMilliseconds(c.ms, n, u);
        EXPECT_EQ(n, c.number) << c.ms;
        EXPECT_EQ(u, c.unit) << c.ms;
    }
    uint32_t ms = 0;
    EXPECT_TRUE(applet::MillisecondsOfPeriod(90, applet::kMinutes, ms));
    EXPECT_EQ(ms, 5400000u);
    EXPECT_FALSE(applet::MillisecondsOfPeriod(1200, applet::kHours, ms)) << "past 4294967295 ms";
    applet::ObitPage obit(ctx);
    obit.Load();
    obit.period = 1200;
    obit.unit = applet::kHours;
    EXPECT_FALSE(obit.Apply());
    EXPECT_EQ(plat::reg_read_dword(plat::kSettingsKey, "ObitPeriod"), std::nullopt) << "nothing written";
}

TEST_F(Applet, RangesOverlapDamagedKeysAndDeletion) {
    applet::SerialParams params(ctx);
    ASSERT_TRUE(params.Open());
    auto range = [&](uint32_t lo, uint32_t hi) {
        const int n = params.NewRangeKey("New serial range");
        plat::reg_write_dword(applet::SerialParams::RangeKey(n), "SerialLow", lo);
        plat::reg_write_dword(applet::SerialParams::RangeKey(n), "SerialHigh", hi);
        return n;
    };
    const int a = range(5, 6);
    EXPECT_EQ(a, 1);
    EXPECT_TRUE(params.RangesOverlap(10, 3, 0)) << "3-10 shares 5-6";
    EXPECT_FALSE(params.RangesOverlap(10, 7, 0)) << "7-10 beside 5-6";
    EXPECT_FALSE(params.RangesOverlap(6, 5, a)) << "its own range does not count";
    const int damaged = params.NewRangeKey("");
    plat::reg_write_sz(applet::SerialParams::RangeKey(damaged), "SerialLow", "1");  // not a DWORD
    prompter.shown.clear();
    const std::vector<applet::RangeEntry> listed = params.FillRangeList();
    ASSERT_EQ(listed.size(), 1u) << "the damaged range is not listed";
    EXPECT_EQ(listed[0].text, "New serial range");
    EXPECT_EQ(params.highest(), damaged);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], "FillListBoxWithComPorts::Key 2 is damaged 0,0");
    // A description missing: "COM<low>-<high>".
    plat::reg_delete_value(applet::SerialParams::RangeKey(a), "Description");
    EXPECT_EQ(params.FillRangeList()[0].text, "COM5-6");
    // A range whose Environment holds a subkey is not deleted.
    ASSERT_EQ(plat::reg_create_key(applet::SerialParams::RangeKey(a) + "\\Environment\\Deeper"), 0);
    EXPECT_FALSE(params.DeleteRangeKey(a));
    EXPECT_TRUE(plat::reg_key_exists(applet::SerialParams::RangeKey(a)));
    EXPECT_TRUE(params.DeleteRangeKey(damaged));
    EXPECT_FALSE(plat::reg_key_exists(applet::SerialParams::RangeKey(damaged)));
}

TEST_F(Applet, PortsDialogValidatesAndWritesTheEnvironment) {
    applet::SerialParams params(ctx);
    params.Open();
    params.FillRangeList();
    const int first = params.NewRangeKey("one");
    applet::PortsDialog d1(ctx, params, first);
    ASSERT_TRUE(d1.Open());
    d1.Load();
    d1.low = 1;
    d1.high = 6;
    d1.LeaveField("TERM", "vt100");
    d1.LeaveField("", "ignored");
    d1.LeaveField("A=B", "x");
    ASSERT_TRUE(d1.Ok());
    const int second = params.NewRangeKey("two");
    applet::PortsDialog d2(ctx, params, second);
    d2.Open();
    d2.Load();
    prompter.shown.clear();
    d2.low = 3;
    d2.high = 10;
    EXPECT_FALSE(d2.Ok());
    d2.low = 9;
    d2.high = 8;
    EXPECT_FALSE(d2.Ok());
    d2.low = 0;
    EXPECT_FALSE(d2.Ok());
    ASSERT_GE(texts().size(), 2u);
    EXPECT_EQ(texts()[0], applet::Text(116));
    EXPECT_EQ(texts()[1], applet::Text(118));
    d2.low = 7;
    d2.high = 10;
    EXPECT_TRUE(d2.Ok());
    std::map<std::string, std::string> env;
    ASSERT_TRUE(applet::ReadRangeEnvironment(applet::SerialParams::RangeKey(first), env));
    EXPECT_EQ(env, (std::map<std::string, std::string>{{"TERM", "vt100"}})) << "no empty or '=' names";
    d1.DeleteEntry("TERM=vt100");
    ASSERT_TRUE(d1.Ok());
    ASSERT_TRUE(applet::ReadRangeEnvironment(applet::SerialParams::RangeKey(first), env));
    EXPECT_TRUE(env.empty()) << "a removed entry leaves the store";
}

TEST_F(Applet, PortSettingsParsedChosenAndFormatted) {
    applet::PortSettings s;
    EXPECT_TRUE(applet::ParsePortSettings("9600,8,n,1,x", s));
    EXPECT_FALSE(applet::ParsePortSettings("9600,8,N,1", s)) << "four fields";
    EXPECT_FALSE(applet::ParsePortSettings("fast", s));
    const std::string key = applet::SerialParams::RangeKey(4);
    plat::reg_write_sz(key, "PortSettings", "9600,8,n,1,x");
    applet::SerialSettingsDialog d(key);
    d.Load();
    EXPECT_STREQ(applet::BaudChoices()[d.choice[0]].text, "9600");
    EXPECT_STREQ(applet::DataBitChoices()[d.choice[1]].text, "8");
    EXPECT_STREQ(applet::ParityChoices()[d.choice[2]].text, "None");
    EXPECT_STREQ(applet::StopBitChoices()[d.choice[3]].text, "1");
    EXPECT_STREQ(applet::HandshakeChoices()[d.choice[4]].text, "XON/XOFF (Software)");
    d.choice[3] = 1;  // 1.5
    ASSERT_TRUE(d.Ok());
    EXPECT_EQ(plat::reg_read_sz(key, "PortSettings"), std::optional<std::string>("9600,8,N,15,X"));
    plat::reg_write_sz(key, "PortSettings", "9601,8,N,1,X");
    d.Load();
    EXPECT_EQ(d.choice[0], -1) << "no such baud rate: no choice";
    EXPECT_FALSE(d.CanOk()) << "OK waits for every list";
    EXPECT_FALSE(d.Ok());
}

TEST_F(Applet, ServerPageStatesAndButtons) {
    struct Row {
        int state;
        const char* text;
        const char* start;
        bool start_on;
        const char* pause;
        bool pause_on;
    } rows[] = {{1, "Stopped", "Start", true, "Pause", false}, {2, "Changing", "", false, "", false},
                {4, "Running", "Stop", true, "Pause", true},   {7, "Paused", "Stop", true, "Resume", true},
                {6, "Changing", "", false, "", false},         {0, "", "", false, "", false}};
    for (const Row& r : rows) {
        const applet::StateView v = applet::ViewOfState(r.state);
        EXPECT_STREQ(v.text, r.text) << r.state;
        EXPECT_STREQ(v.start_label, r.start) << r.state;
        EXPECT_EQ(v.start_enabled, r.start_on) << r.state;
        EXPECT_STREQ(v.pause_label, r.pause) << r.state;
        EXPECT_EQ(v.pause_enabled, r.pause_on) << r.state;
    }
    applet::ServerPage page(ctx, service);
    page.Load();
    page.SetPort(2323);
    EXPECT_TRUE(ctx.restartNotice);
    page.StartButton();
    EXPECT_EQ(service.state, applet::kRunning);
    EXPECT_FALSE(ctx.restartNotice) << "a start clears the notice";
    page.PauseButton();
    EXPECT_STREQ(page.view().text, "Paused");
    EXPECT_STREQ(page.view().pause_label, "Resume");
    page.PauseButton();
    EXPECT_STREQ(page.view().text, "Running");
    service.state = applet::kStartPending;
    service.calls.clear();
    page.StartButton();
    EXPECT_TRUE(service.calls.empty()) << "nothing asked while changing";
    service.state = applet::kStopped;
    service.fail = true;
    page.StartButton();
    EXPECT_EQ(texts().back(), applet::Text(103));
    service.platform = false;
    service.calls.clear();
    EXPECT_EQ(page.ShowServiceState(), 0);
    EXPECT_FALSE(page.view().start_enabled);
    EXPECT_TRUE(service.calls.empty());
}

TEST_F(Applet, EnvironmentWrittenAtOnceAndApplied) {
    ASSERT_EQ(plat::reg_create_key(applet::kEnvironmentKey), 0);
    applet::EnvPage env(ctx, service);
    env.Load();
    EXPECT_TRUE(env.LeaveField("TERM", "vt220"));
    EXPECT_EQ(plat::reg_read_sz(applet::kEnvironmentKey, "TERM"), std::optional<std::string>("vt220"));
    EXPECT_EQ(env.entries(), (std::vector<std::string>{"TERM=vt220"}));
    EXPECT_FALSE(env.LeaveField("A=B", "1")) << "a name with '='";
    EXPECT_EQ(texts().back(), applet::Text(901));
    std::string var, val;
    EXPECT_FALSE(env.Choose("broken", var, val));
    EXPECT_EQ(texts().back(), applet::Text(112));
    env.Delete("");
    EXPECT_EQ(texts().back(), applet::Text(110));
    env.Delete("TERM=vt220");
    EXPECT_EQ(plat::reg_read_sz(applet::kEnvironmentKey, "TERM"), std::nullopt);

    service.state = applet::kRunning;
    env.Apply();
    EXPECT_EQ(service.calls.back(), "control 128");
    EXPECT_EQ(texts().back(), applet::Text(114));
    EXPECT_FALSE(ctx.restartNotice);
    service.fail = true;
    env.Apply();
    EXPECT_EQ(texts().back(), applet::Text(109));
    EXPECT_TRUE(ctx.restartNotice);
    EXPECT_EQ(plat::reg_read_sz(plat::kSettingsKey, "KELMNTALLOWUSERENV"), std::optional<std::string>("Y"));
}

}  // namespace
