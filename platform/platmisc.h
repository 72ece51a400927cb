// Small facilities for posixlayer: user and host names, tick counts, time text, sleep,
// and appending one line to a file in a single write (so lines of many processes never
// interleave). Calls return a value or -1 with a Linux errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Account name of the effective user; "" (errno set) when it cannot be found.
std::string user_name();
// True when a local account or group of that name exists.
bool account_exists(const std::string& name);
// Host name; "" when it cannot be read.
std::string host_name();
// Milliseconds of CLOCK_MONOTONIC, cut to 32 bits (wraps like a tick count).
std::uint32_t tick_ms();
// Milliseconds of CLOCK_MONOTONIC, full width.
std::uint64_t monotonic_ms();
// The local time in asctime form without its newline: 24 characters,
// "Sun Dec 27 15:40:17 2026".
std::string asctime_now();
// Sleeps ms milliseconds on CLOCK_MONOTONIC; a Unix signal does not shorten it.
void sleep_ms(std::int64_t ms);
// Appends the bytes to the file (created 0600 when missing; only a regular file of
// this account is taken) with one write on an O_APPEND descriptor opened and
// closed for this call. 0 or -1.
int append_line(const char* path, const char* data, std::size_t len);
// Writes one line (a newline is added) to standard error in a single write.
void write_stderr_line(const std::string& text);
// Process and thread ids. The process id is read once and renewed after fork.
int process_id();
int thread_id();

}  // namespace plat
