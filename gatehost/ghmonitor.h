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

}  // namespace gh
