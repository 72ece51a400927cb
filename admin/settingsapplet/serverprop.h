// The "Server" page: the port, the start script and the BBENV file, and the state of
// the service with the Start/Stop and Pause/Resume buttons.
#pragma once

#include <cstdint>
#include <string>

#include "settingsapplet.h"

namespace applet {

// What the page shows of a service state.
struct StateView {
    const char* text;
    const char* start_label;
    bool start_enabled;
    const char* pause_label;
    bool pause_enabled;
    int icon;
};
StateView ViewOfState(int state);

class ServerPage {
public:
    ServerPage(AppletContext& ctx, ServiceControl& service);
    // Reads the settings (construction).
    void Load();
    // Writes the settings (Apply); false when a write failed (reported once).
    bool Apply();
    // The state now, shown through view (none on a system without the service layer:
    // the buttons and the icon are then disabled).
    int ShowServiceState();
    const StateView& view() const { return view_; }
    bool platform() const { return platform_; }

    void StartButton();
    void PauseButton();

    // Edits: the port and the BBENV file raise the restart notice, the script does not.
    // (Apply writes every page that has been shown, so no page keeps a modified mark.)
    void SetPort(uint32_t port);
    void SetScript(const std::string& script) { script_ = script; }
    void SetEnvFile(const std::string& file);
    uint32_t port() const { return port_; }
    const std::string& script() const { return script_; }
    const std::string& env_file() const { return env_file_; }

private:
    AppletContext& ctx_;
    ServiceControl& service_;
    uint32_t port_ = 23;
    std::string script_, env_file_;
    bool platform_ = true;
    StateView view_;
};

}  // namespace applet
