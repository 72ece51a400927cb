// Operating-system commands: runs a command line through the command interpreter
// with the terminal handed to it for the time it runs, under the OSCALLS rules.
#pragma once

// The command's exit status (or 9873 when the command rules refuse it; -1 when
// it could not be started).
int uDOLLAR_run_os_command(const char* command);

// The OSCALLS restriction file (BBOSCALLS). Reading its rules is not built yet:
// a load is not available (non-zero, as for an invalid file) and, as after any
// failed load, every command is then refused with 9873. oscalls_free forgets
// the rules and the refusal.
int oscalls_load(const char* path);
void oscalls_free();
