// Operating-system commands: runs a command line through the command interpreter,
// or a program with an argument vector, with the terminal handed to it for the
// time it runs, under the OSCALLS rules.
#pragma once
#include <string>
#include <vector>

// The command's exit status (or 9873 when the command rules refuse it; -1 when
// it could not be started).
int uDOLLAR_run_os_command(const char* command);
// The program args[0] (looked up along PATH when it holds no "/") with the
// further words as its arguments, no command interpreter between; its exit
// status (9873 when the command rules refuse it), -1 when it could not be started.
int uDOLLAR_run_program(const std::vector<std::string>& args);

// An event key (codes 201 to 215) from the key reader (from_editor: read by the
// line editor): 1 when it ran something for the key, 0 when it is an ordinary
// key. No event routines or commands can be set in this build: always 0.
int uDOLLAR_function_key(int code, int from_editor);

// The OSCALLS restriction file (BBOSCALLS). Reading its rules is not built yet:
// a load is not available (non-zero, as for an invalid file) and, as after any
// failed load, every command is then refused with 9873. oscalls_free forgets
// the rules and the refusal.
int oscalls_load(const char* path);
void oscalls_free();
