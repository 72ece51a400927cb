// The "Kelm Control Panel": its texts, the restart notice the pages raise, and the
// control of the service "KelmService5" that runs the session server. Qt-free: the
// pages' logic (serverprop, envpage, serialpage, obitpage) builds on this, the Qt
// sheet on them.
#pragma once

#include <functional>
#include <string>

#include "adminprompt.h"

namespace applet {

inline constexpr const char* kTitle = "Kelm Control Panel";
inline constexpr const char* kServiceName = "KelmService5";
inline constexpr const char* kEnvironmentKey = "Software\\Morvath\\KELM\\2.0\\Environment";
inline constexpr const char* kSerialKey = "Software\\Morvath\\KELM\\2.0\\Settings\\Serial";

// The program's string table.
const char* Text(int id);

// What the pages share: the restart notice, the message boxes and the waits (the
// tests wait for nothing).
struct AppletContext {
    bool restartNotice = false;
    admin::Prompter* prompter = nullptr;
    std::function<void(int ms)> sleep;
    void Message(int id, admin::Icon icon) const;
    void Message(const std::string& text, admin::Icon icon) const;
    void Wait(int ms) const {
        if (sleep) sleep(ms);
    }
};

// A list entry "NAME=VALUE" split at its first "="; false (string 112 shown) when
// it has none.
bool SplitEntry(const AppletContext& ctx, const std::string& entry, std::string& variable, std::string& value);

// The service states with the system's numbers; 0 when the service cannot be queried.
enum ServiceStateNumber { kUnknown = 0, kStopped = 1, kStartPending = 2, kStopPending = 3, kRunning = 4,
                          kContinuePending = 5, kPausePending = 6, kPaused = 7 };

// The service routines of the sheet.
class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    virtual int QueryServiceState() = 0;
    // Each control is sent, then WaitForServiceState for the state it leads to.
    virtual bool StartServerService() = 0;
    virtual bool StopServerService() = 0;
    virtual bool PauseServerService() = 0;
    virtual bool ContinueServerService() = 0;
    virtual bool SendServiceControl(int code) = 0;
    // A service layer is there: systemd runs, or the unit file is in the direct directory.
    virtual bool IsNtPlatform() = 0;
    bool IsServiceInState(bool running) {
        return QueryServiceState() == (running ? kRunning : kStopped);
    }
};

// The service layer of the platform on "KelmService5", with five polls a second
// apart for each wanted state.
class SystemServiceControl : public ServiceControl {
public:
    explicit SystemServiceControl(std::function<void(int ms)> sleep) : sleep_(std::move(sleep)) {}
    int QueryServiceState() override;
    bool StartServerService() override;
    bool StopServerService() override;
    bool PauseServerService() override;
    bool ContinueServerService() override;
    bool SendServiceControl(int code) override;
    bool IsNtPlatform() override;

private:
    bool WaitForServiceState(int wanted);
    std::function<void(int ms)> sleep_;
};

}  // namespace applet
