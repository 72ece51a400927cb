// The sheet's string table, its messages and the control of the server's service.
#include "settingsapplet.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platservice.h"

namespace applet {

const char* Text(int id) {
    switch (id) {
        case 103: return "The service failed to start; see the Event Log for more details.";
        case 104: return "The service failed to stop; see the Event Log for more details";
        case 107: return "Failed to delete the environment variable. You may not have the correct permissions.";
        case 108: return "The changes will take place when the server restarts.";
        case 109: return "Failed to communicate with the Kelm Server.  ";
        case 110: return "No environment variable was selected.";
        case 112: return "Invalid entry.";
        case 113: return "Failed to add variable; registry may be full or rights may be invalid";
        case 114: return "The changes will be applied to the next user to log on.";
        case 115: return "The serial settings could not be deleted";
        case 116: return "Part of the range of ports is in use; please change to an unused range, or select cancel";
        case 117: return "Failed to set variable; registry may be full or rights may be invalid";
        case 118: return "The serial port range is invalid";
        case 119: return "The service failed to pause; see the Event Log for more details.";
        case 120: return "The service failed to resume; see the Event Log for more details.";
        // Messages of our own: a failed store write, and names the store cannot take.
        case 900: return "The setting could not be stored; you may not have the correct permissions.";
        case 901: return "A variable name cannot hold \"=\".";
        case 902: return "The period is too long: at most 4294967 seconds.";
        default: return "";
    }
}

void AppletContext::Message(int id, admin::Icon icon) const {
    Message(std::string(Text(id)), icon);
}

void AppletContext::Message(const std::string& text, admin::Icon icon) const {
    if (prompter) prompter->Show(kTitle, text, icon, admin::Buttons::ok);
    else admin::ErrorLine(kTitle, text);
}

bool SplitEntry(const AppletContext& ctx, const std::string& entry, std::string& variable, std::string& value) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) {
        ctx.Message(112, admin::Icon::stop);
        return false;
    }
    variable = entry.substr(0, eq);
    value = entry.substr(eq + 1);
    return true;
}

int SystemServiceControl::QueryServiceState() {
    plat::ServiceManager sm;
    return static_cast<int>(sm.state(kServiceName));
}

bool SystemServiceControl::WaitForServiceState(int wanted) {
    for (int i = 0; i < 5; ++i) {
        if (QueryServiceState() == wanted) return true;
        if (sleep_) sleep_(1000);
    }
    return false;
}

bool SystemServiceControl::StartServerService() {
    plat::ServiceManager sm;
    return sm.start(kServiceName) == 0 && WaitForServiceState(kRunning);
}

bool SystemServiceControl::StopServerService() {
    plat::ServiceManager sm;
    return sm.control(kServiceName, plat::SERVICE_CONTROL_STOP) == 0 && WaitForServiceState(kStopped);
}

bool SystemServiceControl::PauseServerService() {
    plat::ServiceManager sm;
    return sm.control(kServiceName, plat::SERVICE_CONTROL_PAUSE) == 0 && WaitForServiceState(kPaused);
}

bool SystemServiceControl::ContinueServerService() {
    plat::ServiceManager sm;
    return sm.control(kServiceName, plat::SERVICE_CONTROL_CONTINUE) == 0 && WaitForServiceState(kRunning);
}

bool SystemServiceControl::SendServiceControl(int code) {
    plat::ServiceManager sm;
    return sm.control(kServiceName, code) == 0;
}

bool SystemServiceControl::IsNtPlatform() {
    plat::ServiceManager sm;
    if (!sm.direct()) return true;  // systemd runs
    struct stat st;
    return ::stat(sm.unit_path(kServiceName).c_str(), &st) == 0;
}

}  // namespace applet
