// watchpanel's program: the command line, the binding it names (the server in
// this process, or a remote server through the server selection and logon
// dialogs), then the main window until it is closed. Needs a QApplication.
#pragma once

#include "adminprompt.h"

namespace watch {

// The exit status: 1 when the command line, the library or the logon fails.
int RunMonitor(int argc, char** argv, admin::Prompter& prompter);

}  // namespace watch
