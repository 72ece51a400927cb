// The monitor's command interface: the reply ring of 32 lines that every caller
// fetches from, the monitor and obituary output functions, and the dispatcher
// behind gatehostSendLine (which knows no command yet).
#pragma once
#include <string>

#include "gatehost.h"

namespace gh {

// Queues one reply line (a line feed added when it holds none; cut to fit a slot).
void QueueReplyLine(const std::string& text);
void QueueReplyNumber(int n);
// Formats a message and hands it to the monitor output function (severity 4).
void MonitorMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The current monitor output function (never null).
HostOutputFunction MonitorOutput();

// Runs a command line; 0 when no command matched. A remote caller may not start
// or stop the server. The caller holds the reply lock until it has fetched the
// command's lines (ReplyLock below).
char DispatchCommand(const char* line, bool remote);

// The reply isolation: taken before a command is sent, given back once its lines
// are fetched, so that no caller gets another's lines. gatehostSendLine takes it
// for a caller that does not hold it and gives it back when the ring empties.
void LockReplies();
void UnlockReplies();

// Open remote monitor sessions (OKToQuit refuses while there are any).
int RemoteMonitorSessions();
void CountRemoteMonitorSession(int delta);

}  // namespace gh
