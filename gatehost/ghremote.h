// The remote monitor session: a monitor on another machine, admitted on a login
// connection after "~PTRMONSTART", sends command lines and reads their replies.
// Calls the validation, the administrator test and the command interface.
#pragma once
#include <string>

#include "ghhandler.h"

namespace gh {

// validate: false only when the switch KELMNTVALIDATEMONITOR asked for no
// validation; it is honoured for a loopback peer only.
void MonitorSession(QXIOHandler& handler, bool validate, bool regPassword, const std::string& peer);

}  // namespace gh
