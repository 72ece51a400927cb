// The TCP listeners of the session server and the listener table that the
// server's stop ends together: one accept thread per port, one session thread
// per accepted connection. Calls plat's sockets, events and threads.
#pragma once
#include <string>

#include "gatehost.h"

namespace gh {

struct ListenerRecord {
    int thread = 0;       // plat thread handle
    int stopEvent = 0;    // plat local event, set to stop
    int socket = -1;
    bool secondPort = false;
    HostOutputFunction out = nullptr;
};

// Sizes the listener table for count listeners; false when that fails.
bool SizeListenerTable(int count);
// Starts a listener on the port into the next record of the table: 1 when it
// listens and its thread runs, else 0 with the reason in message.
int StartTcpListener(int port, std::string& message, bool secondPort, HostOutputFunction out);
// Ends every listener of the table and empties it; session threads go on.
void StopServerThreads(HostOutputFunction out);

}  // namespace gh
