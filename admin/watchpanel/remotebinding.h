// The remote binding: a TCP connection to a session server, its login dialogue as
// a monitor, and the monitor's logon. Every read waits a limited time, so that a
// stalled server counts as a failed exchange instead of freezing the window.
#pragma once

#include <string>

#include "adminprompt.h"
#include "watchcore.h"

namespace watch {

inline constexpr int kReadTimeoutMs = 15000;

class RemoteBinding : public MonitorBinding {
public:
    explicit RemoteBinding(int timeoutMs = kReadTimeoutMs) : timeoutMs_(timeoutMs) {}
    ~RemoteBinding() override { Close(); }
    RemoteBinding(const RemoteBinding&) = delete;
    RemoteBinding& operator=(const RemoteBinding&) = delete;

    bool Connect(const std::string& host, int port);
    bool SendLine(const std::string& line) override;
    bool GetLine(std::string& line, size_t maximum) override;
    void Close();
    bool Connected() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    int timeoutMs_;
    std::string pending_;
};

// The logon dialog: shown with its title; false on Cancel. The password is wiped
// by the caller after it was sent.
class LogonAsker {
public:
    virtual ~LogonAsker() = default;
    virtual bool Ask(const std::string& title, std::string& name, std::string& password) = 0;
};

// Connects and goes through the server's dialogue; messages go to the prompter
// (titled "Kelm Monitor"). True when connected.
bool ConnectRemote(RemoteBinding& binding, const std::string& host, int port, LogonAsker& logon,
                   admin::Prompter& prompter);

// Overwrites a text's bytes before it is dropped.
void WipeText(std::string& text);

}  // namespace watch
