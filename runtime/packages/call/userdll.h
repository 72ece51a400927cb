// UserDll: user libraries. Loads the shared objects a file pattern names (an
// absolute pattern only, files and directories owned by root or the user and
// writable by nobody else, never with changed privileges), hands each the
// callback table of kelm_userdll.h, and is the C boundary every call into a
// library's code crosses: non-local exits of the callbacks and processor
// faults come back to it. Calls the registry, the argument interface, the
// channel table, the terminal writer and the start-up log.
#pragma once
#include <string>

#include "kelm_userdll.h"
#include "ucallnew.h"

constexpr int USERDLL_MAX_LIBRARIES = 20;

// Loads the libraries matching the pattern, in sorted order, until 20 are kept;
// the number kept.
int UserDll_load(const char* pattern);
// Unloads every kept library.
void UserDll_unload();
// Start-up (slot 11 of the package table): KELMNTUSERDLL, or kelm*.so in the
// directory of the running program.
void UserDll_init();
// The pattern UserDll_init uses.
std::string UserDll_pattern();

// Runs a library's dispatcher across the C boundary under the fault guard: the
// resumption (CallResumption), or -1 after a processor fault in the library.
// A BASIC error raised inside a callback is raised again here, on this side.
int UserDll_call(CallDispatcher dispatcher);

// Why a file may not be loaded ("" when it may): not absolute, not a regular
// file, owned by another user, or writable by others (the file or a directory
// on its real path; a sticky directory owned by root is allowed).
std::string UserDll_refusal(const std::string& path);
// True when the process runs with changed privileges (set-id, capabilities).
bool UserDll_privileged();

// An outside library of a bridge: the variable's value when set, else the file
// of that name in the directory of the running kelm.
std::string UserDll_library_path(const char* variable, const char* file);
// Loads an outside library by absolute path with the checks above; the file is
// opened without following a link and loaded through its descriptor (kept open
// for the life of the process). nullptr with the reason when refused or not
// loadable, and always with changed privileges.
void* UserDll_open_library(const std::string& path, std::string* reason);

const UserDllCallbackTable& UserDll_callback_table();
// The real paths of the kept libraries, in load order.
std::vector<std::string> UserDll_loaded();
