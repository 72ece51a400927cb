// Child processes and terminal modes: a program started with posix_spawn (an
// argument vector that no shell sees, or a command line through /bin/sh -c),
// waited for or left running with descriptors of its own; the modes of a
// terminal read, set and turned into the console's raw form. Calls return a
// value or -1 with a Linux errno.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// What a child started by spawn_child gets besides the caller's environment.
struct ChildSetup {
    // Descriptors set up in this order: {the caller's descriptor, the child's
    // number}; a caller's descriptor of -1 is /dev/null (for reading as the
    // child's 0, for writing otherwise). Every other descriptor is closed on exec.
    std::vector<std::pair<int, int>> fds;
    bool new_session = false;  // the child leads a session of its own, without a terminal
    bool new_process_group = false;  // the child leads a process group of its own (in this session)
    // Every descriptor from 3 up that fds does not set up is closed in the child,
    // even without close-on-exec (nothing of this process leaks into it).
    bool close_others = false;
    // Signals the child starts with their default handling, even where this
    // process ignores them.
    std::vector<int> default_signals;
    bool unblock_signals = false;  // the child starts with no signal blocked
    // The child's environment, NAME=VALUE texts; null: the caller's.
    const std::vector<std::string>* environment = nullptr;
};
// Starts the program argv[0] (looked up along PATH when it holds no '/') and
// does not wait: the child's process id, or -1 (errno).
int spawn_child(const std::vector<std::string>& argv, const ChildSetup& setup = {});
// Starts a command line through the command interpreter (/bin/sh -c) and does
// not wait: the child's process id, or -1 (errno).
int spawn_shell_child(const std::string& command, const ChildSetup& setup = {});
// A program started as another account (by root): the identity, the directory
// entered as that account, the descriptors and the environment of the child.
struct UserChildSetup {
    unsigned uid = 0, gid = 0;
    std::vector<unsigned> groups;          // the supplementary groups
    std::string dir;                       // entered after the identity change; empty: none
    std::vector<std::string> env;          // the whole environment, NAME=VALUE
    // {the caller's descriptor, the child's number}; a caller's -1 is /dev/null.
    // Every other descriptor is closed in the child.
    std::vector<std::pair<int, int>> fds;
};
// The step of spawn_as_user that failed.
enum class UserChildStep { none = 0, start, groups, gid, uid, descriptors, dir, exec };
// Forks and, in the child, only: signal mask and dispositions back to their
// defaults, a session of its own, setgroups, setgid, setuid (each checked; the
// account root is refused), the descriptors, chdir, execve of argv[0] (an
// absolute path) with argv. The child's pid, or -1 with the errno of the failed
// step (reported back through a close-on-exec pipe) and *step telling which.
int spawn_as_user(const std::vector<std::string>& argv, const UserChildSetup& setup, UserChildStep* step);

// Waits for a child: its exit status (0..255), 128 + the number of the signal
// that ended it, or -1 (errno).
int wait_child(int pid);
// Collects a child that has ended, without waiting: its status as for
// wait_child, -2 while it still runs, or -1 (errno).
int try_wait_child(int pid);
// Collects a child nobody waits for when it ends, by its pid only: one thread of
// the process watches every such child (a thread each would cost a stack each).
void reap_in_background(int pid);
// A stamp of a running process's identity: its start time (clock ticks since
// boot), which a later process with the same id does not share; 0 when no such
// process runs or its start time cannot be read.
unsigned long long process_start_stamp(int pid);
// True only when no process with this id exists (kill(pid, 0) gives ESRCH); a
// process of another account counts as existing.
bool process_gone(int pid);
// Whether a process holds a descriptor on the file with this device and inode:
// 1 yes, 0 no, -1 its descriptors cannot be read (gone, or another account's).
int process_has_file_open(int pid, std::uint64_t device, std::uint64_t inode);

// Runs the program argv[0] (looked up along PATH when it holds no '/') with the
// arguments as they stand and the caller's environment, and waits for it. The
// child's exit status (0..255), 128 + the number of the signal that ended it, or
// -1 (errno) when it could not be started or waited for.
int spawn(const std::vector<std::string>& argv);
// Runs a command line through the command interpreter (/bin/sh -c) and waits
// for it; the result as for spawn.
int spawn_shell(const std::string& command);

// A pipe, both ends close-on-exec: fds[0] reads, fds[1] writes. 0 or -1.
int make_pipe(int fds[2]);

// A write to a pipe or socket whose reader has gone fails with EPIPE, without
// the signal that would end the process. As write(2) otherwise.
ssize_t write_pipe(int fd, const void* bytes, size_t n);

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
