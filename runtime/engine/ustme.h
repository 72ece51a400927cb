// uSTME, the STME system statement: directory scans, the user name, process id
// and command line, full path names, file-information records, the channel's
// file name, a console message to another terminal line, the line editor's key
// table, an operating-system command and a preset INPUT text; the message-port
// subcodes go to uSTMEipc. Calls the path layer, the channel table, uSTMC's
// records, the job table's BBTTYS lookup and the input layer.
#pragma once
#include <cstdint>
#include <string>

int uOP_STME();
void uSTME_register_handlers();

// STME 16: "From Pid %5d : " and the text to the device of terminal line n of
// BBTTYS; -1, or 21 when the device name, the line or the open fails.
int64_t uSTME_console_message(const std::string& device, const std::string& text);
// STME 1: the user name (at most 32 characters).
std::string uSTME_user_name();
// The directory scan state (STME 0) is forgotten (tests and a new program).
void uSTME_reset_scan();
