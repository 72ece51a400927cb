// The framework's operating-system layer, client half: the project and
// connection-type settings (current user's store first, then the machine's),
// error texts with the Winsock numbers the texts quote, the user name, the
// local address, the clock. Calls plat (through posixlayer).
#pragma once

#include <cstdint>
#include <string>

// Selects the current project: PLX_PROJ, else "PLXAS_Default".
void svc_select_project();
const std::string& svc_current_project();

// Reads a value of the current project (Software\Morvath\PLX_Server\<project>)
// into buffer (capacity *length bytes); *length becomes the bytes read, without
// the NUL, 0 when missing. A value longer than the buffer but of at most 2048
// bytes is cut to it; a longer one counts as missing.
void svc_project_setting(const char* name, char* buffer, int* length);
// The same under Software\Morvath\PLX_Client\<type>.
void svc_get_client_setting(const char* type, const char* name, char* buffer, int* length);

// Convenience forms over a 256-byte buffer: the text, "" when missing. The
// project's values are read again when a selection of the project finds its
// settings files changed (or the project is another).
std::string svc_project_text(const char* name);
std::string svc_client_text(const char* type, const char* name);

// The Winsock number of a Linux errno (socket errors), or the errno itself.
int svc_winsock_code(int linux_errno);
// The system text of an error number (Winsock numbers through the table).
void svc_error_text(int code, char* buffer, int size);
std::string svc_error_text(int code);
// The number the logger reports for "the last error": the calling thread's
// errno, mapped to its Winsock number.
int svc_last_error();
// Makes a Winsock number (or an errno) the calling thread's last error again,
// for a report logged after other calls ran.
void svc_set_last_error(int code);

// The process's user name, "Unknown" when it cannot be had.
std::string svc_user_name();
// The first IPv4 address of the host name (the part before the first "."),
// dotted; "" when none.
std::string svc_local_address();

struct SvcTime {
    uint32_t seconds;
    int milliseconds;
};
SvcTime svc_now();
void svc_sleep(int seconds);
