// kzweb_request: what service mode takes from a ProcessScreen request before it
// runs anything, and the binding of the 14 svckit calls it uses. The program
// name is checked and run by a load-and-run call (never a built typed line);
// the user name is a label for USERNAME and the USERS\<user> environment only.
#pragma once
#include <string>

// The framework libraries, loaded by absolute path: the variable's value when
// set, else lib/<file> beside the installation's bin/ (build/lib for
// build/bin/kelm). Refused (nullptr) when the path is not absolute, the file or
// a directory on its path is writable by others or owned by another user, or
// the process runs with changed privileges.
std::string kzlib_path(const char* variable, const char* file);
void* kzlib_open(const std::string& path);

struct KzProgramRequest {
    std::string name;        // the program to load and run
    std::string arguments;   // the rest of the program text
    std::string refusal;     // why the name is refused ("" when it is not)
};
// Splits the program text at its first blank and checks the name: no '"', '\',
// control character, absolute path, or ".." component; empty is refused too.
KzProgramRequest kzweb_program_request(const std::string& program_text);

struct KzRequestUser {
    std::string address;   // the client's address (first item), "" when not acceptable
    std::string user;      // the user label, "" when absent or not acceptable
};
// The input text of the first request: "address;user". The user is kept only
// when it is 1-64 characters of [A-Za-z0-9._-] and not "." or ".."; the address
// only as 1-64 characters of [A-Za-z0-9._:-].
KzRequestUser kzweb_request_user(const std::string& input_text);

// The 14 svckit calls of service mode, bound by name; false when the library
// or one of the names is missing.
struct EzoCalls {
    void (*set_null_term)();
    void (*init)(const char*, int);
    int (*debug_file)(const char*);
    int (*next_service)(char*);
    void (*lock_service)();
    int (*get_bin_param)(void*);
    int (*store_bin_param)(const void*);
    int (*last_param_error)();
    int (*last_param_number)();
    int (*return_params)(int);
    int (*return_rset)();
    int (*return_error)(const char*, int);
    int (*wait)();
    int (*end_fetch)(int);
};
bool kzweb_bind_ezo(EzoCalls& calls);
