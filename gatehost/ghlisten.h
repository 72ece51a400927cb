// The TCP listeners of the session server and the listener table that the
// server's stop ends together: one accept thread per port, one session thread
// per accepted connection. Calls plat's sockets, events and threads.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "ghhandler.h"

#include "gatehost.h"

namespace gh {

struct ListenerRecord {
    int thread = 0;       // plat thread handle
    int stopEvent = 0;    // plat local event, set to stop
    int socket = -1;
    bool secondPort = false;
    HostOutputFunction out = nullptr;
    std::unique_ptr<QXIOHandler> port;   // a serial port's handler
    std::function<void()> body;          // a serial port's thread
};

// Sizes the listener table for count listeners; false when that fails.
bool SizeListenerTable(int count);
// Starts a listener on the port into the next record of the table: 1 when it
// listens and its thread runs, else 0 with the reason in message.
int StartTcpListener(int port, std::string& message, bool secondPort, HostOutputFunction out);
// Starts a serial port's thread into the next record of the table: the handler
// is the record's, its abort descriptor the record's stop event. False when the
// thread did not start.
bool StartPortListener(std::function<void()> body, std::unique_ptr<QXIOHandler> handler, HostOutputFunction out);

// Ends every listener of the table and empties it; session threads go on.
void StopServerThreads(HostOutputFunction out);

}  // namespace gh
