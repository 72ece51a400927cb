// One connection's session: its environment, the login dialogue and, once the
// runtime can be started for it, the start. Calls the login dialogue.
#pragma once
#include <memory>
#include <string>

#include "ghhandler.h"
#include "ghstrings.h"

namespace gh {

struct SessionRecord {
    std::unique_ptr<QXIOHandler> handler;
    bool secondPort = false;
};

// The session of one TCP connection; the record is the thread's own.
void SessionThread(std::unique_ptr<SessionRecord> record);

// Adds USERNAME, the user's home directory and the Environment values of the
// user (or of the user ENVSAMEAS names); 1 when HOMEDIR was found.
int LoadUserEnvironment(const std::string& user, StringList& environment, bool override);

}  // namespace gh
