// The Server page's logic.
#include "serverprop.h"

#include "platsettings.h"

namespace applet {

StateView ViewOfState(int state) {
    switch (state) {
        case kStopped: return {"Stopped", "Start", true, "Pause", false, 146};
        case kStartPending:
        case kStopPending:
        case kContinuePending:
        case kPausePending: return {"Changing", "", false, "", false, 144};
        case kRunning: return {"Running", "Stop", true, "Pause", true, 137};
        case kPaused: return {"Paused", "Stop", true, "Resume", true, 136};
        default: return {"", "", false, "", false, 144};
    }
}

ServerPage::ServerPage(AppletContext& ctx, ServiceControl& service)
    : ctx_(ctx), service_(service), view_(ViewOfState(kUnknown)) {}

void ServerPage::Load() {
    port_ = plat::ReadSettingDword("TCPPort", 23);
    script_ = plat::ReadSettingString("Script", 256).value_or("");
    env_file_ = plat::ReadSettingString("EnvFile", 256).value_or("");
}

bool ServerPage::Apply() {
    const bool ok = plat::WriteSettingDword("TCPPort", port_) == 0 && plat::WriteSettingString("Script", script_) == 0 &&
                    plat::WriteSettingString("EnvFile", env_file_) == 0;
    if (!ok) ctx_.Message(900, admin::Icon::stop);
    return ok;
}

void ServerPage::SetPort(uint32_t port) {
    port_ = port;
    ctx_.restartNotice = true;
}

void ServerPage::SetEnvFile(const std::string& file) {
    env_file_ = file;
    ctx_.restartNotice = true;
}

int ServerPage::ShowServiceState() {
    platform_ = service_.IsNtPlatform();
    if (!platform_) {
        view_ = ViewOfState(kUnknown);
        return 0;
    }
    const int s = service_.QueryServiceState();
    view_ = ViewOfState(s);
    return s;
}

void ServerPage::StartButton() {
    const int s = ShowServiceState();
    view_.icon = 136;
    view_.text = "";
    ctx_.Wait(500);
    if (s == kStopped) {
        if (service_.StartServerService()) ctx_.restartNotice = false;
        else ctx_.Message(103, admin::Icon::stop);
    } else if (s == kRunning || s == kPaused) {
        if (!service_.StopServerService()) ctx_.Message(104, admin::Icon::stop);
    }
    ctx_.Wait(1000);
    ShowServiceState();
}

void ServerPage::PauseButton() {
    const int s = ShowServiceState();
    view_.icon = 136;
    view_.text = "";
    ctx_.Wait(500);
    if (s == kRunning) {
        if (!service_.PauseServerService()) ctx_.Message(119, admin::Icon::stop);
    } else if (s == kPaused) {
        if (!service_.ContinueServerService()) ctx_.Message(120, admin::Icon::stop);
    }
    ctx_.Wait(500);
    ShowServiceState();
}

}  // namespace applet
