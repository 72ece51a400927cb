// The framework logger: a category and a message number pick a format from the
// built-in table, formatted with one text and one number, the process and
// thread ids added, written to the event log. Also the user texts that
// connection errors quote. Each framework library carries its own copy.
#pragma once

#include <string>

// Logs one message; answers the category when the log level dropped it, else 0.
// Category 8 ends the process with exit code 1 after the event is written.
int svc_log_info(int category, int message, const char* text, int number);
// The format of a message number (the fallback for a number without text).
std::string svc_message_text(int message);
void svc_set_log_level(unsigned bits);
unsigned svc_get_log_level();
// The user text of an index; "UserText: message not found" for an unknown one.
const char* UserText(int index);
// 1 and the dotted local IPv4 address, or 0 with the text untouched.
int svc_local_ipv4(std::string& text);
// Writes one text to the event log: error type for categories 6 to 8.
void svc_event_report(const std::string& text, int category, int last_error);

// A formatted message longer than this is cut.
constexpr size_t kSvcLogTextMax = 8000;
