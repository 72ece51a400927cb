// The session server's start, stop and state (the exports of gatehost.h): the
// host's output function every part reports through, the paused flag, the
// global environment and the login trace level.
#pragma once
#include <string>

#include "gatehost.h"
#include "ghstrings.h"

namespace gh {

// A message to the host's output function (nothing before the first start).
void HostMessage(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
HostOutputFunction HostOutput();
bool IsServerPaused();
// A copy of the global environment, taken under its lock.
StringList GlobalEnvironmentCopy();
// The server-wide login trace level (KELMNTLOGINDEBUG), rewritten by each session.
int LoginTraceLevel();
void SetLoginTraceLevel(int level);

}  // namespace gh
