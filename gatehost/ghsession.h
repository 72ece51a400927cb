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

// Several runtimes on one serial line (KELMNTMAXSESSIONS = n > 1): started
// without the server's login (each runs its own logon), numbered 0 to n-1, each
// that ends started again with its number, until the port's abort descriptor
// fires; the read end of a pipe named by KELMNTLOGINABORT ends their logons when
// the server closes its write end.
void SerialMultiSession(QXSerialHandler& handler, const std::vector<std::string>& range_environment, int n);

// Adds USERNAME, the user's home directory and the Environment values of the
// user (or of the user ENVSAMEAS names); 1 when HOMEDIR was found.
int LoadUserEnvironment(const std::string& user, StringList& environment, bool override);

}  // namespace gh
