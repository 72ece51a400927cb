// The consolidated log of uMAIN, shared by all runtime processes (BBCONSOLIDATEDLOG):
// each writer opens, writes one whole line and closes. Kept with the settings
// because the job table writes to it as well as the life line.
#pragma once
#include <string>

bool uMAIN_log_open();
void uMAIN_log_write(const char* text);
void uMAIN_log_close();
// Opens, writes one text and closes (nothing when logging is off).
void uMAIN_log_line(const char* text);
// The local time as ctime text (24 characters and a newline).
std::string uMAIN_time_text();
