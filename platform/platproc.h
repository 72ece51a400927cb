// Child processes and terminal modes: a program started with posix_spawn (an
// argument vector that no shell sees, or a command line through /bin/sh -c) and
// waited for; the modes of a terminal read, set and turned into the console's
// raw form. Calls return a value or -1 with a Linux errno.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

namespace plat {

// Runs the program argv[0] (looked up along PATH when it holds no '/') with the
// arguments as they stand and the caller's environment, and waits for it. The
// child's exit status (0..255), 128 + the number of the signal that ended it, or
// -1 (errno) when it could not be started or waited for.
int spawn(const std::vector<std::string>& argv);
// Runs a command line through the command interpreter (/bin/sh -c) and waits
// for it; the result as for spawn.
int spawn_shell(const std::string& command);

// The modes of a terminal line.
struct TerminalModes {
    termios t{};
};
// The modes of the terminal on fd; -1 (ENOTTY) when fd is not a terminal.
int terminal_modes_get(int fd, TerminalModes* out);
// Sets the modes at once. Async-signal-safe: a signal handler may put a
// terminal back with it.
int terminal_modes_set(int fd, const TerminalModes& modes);
// The console's raw form of modes: each byte read as it comes (no line editing),
// no echo, no signal characters, no input translation of carriage return, line
// feed or XON/XOFF; output processing as it was.
TerminalModes terminal_modes_raw(const TerminalModes& modes);

}  // namespace plat
