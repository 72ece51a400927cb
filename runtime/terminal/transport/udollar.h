// Operating-system commands: runs a command line through the command interpreter
// with the terminal handed to it for the time it runs.
#pragma once

// The command's exit status (or 9873 when the command rules refuse it; -1 when
// it could not be started).
int uDOLLAR_run_os_command(const char* command);
