// One connection's session: its environment, the login dialogue and, once the
// runtime can be started for it, the start. Calls the login dialogue.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ghhandler.h"
#include "ghstrings.h"

namespace gh {

struct SessionRecord {
    std::unique_ptr<QXIOHandler> handler;
    bool secondPort = false;
};

// The session of one TCP connection; the record is the thread's own.
void SessionThread(std::unique_ptr<SessionRecord> record);

// The session of a serial line: the port's variables, the plain login, and one
// runtime on the port until it ends ("Process terminated" then).
void SerialSession(QXSerialHandler& handler, const std::vector<std::string>& range_environment,
                   unsigned char terminator);

// Adds USERNAME, the user's home directory and the Environment values of the
// user (or of the user ENVSAMEAS names); 1 when HOMEDIR was found.
int LoadUserEnvironment(const std::string& user, StringList& environment, bool override);

}  // namespace gh
