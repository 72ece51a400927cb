// Child processes through pipes: an operating-system command line run with its
// standard input, output and error on pipes owned by this process, the user's
// keystrokes forwarded into it, its output copied to the terminal, paged with
// "MORE (Y/N) ?" or captured for the program; input and output redirected to
// files; commands left running in the background; the process's CPU time.
#pragma once
#include <string>

// The longest command line handed to a child (after the KELMNTCOMSPEC prefix):
// the longest that follows "^" on a line of the command loop. A longer one is
// refused, never cut.
constexpr int NT_COMMAND_LINE_MAX = 255;

// Runs the command line. With capture, the output goes into *capture (at most
// capacity - 1 bytes; the rest is read and dropped) and no keystrokes are
// forwarded. The child's exit status (exit code x 256; a child ended by a
// signal gives (128 + signal) x 256), 0 for a background command, -1 when it
// could not be started or the line is too long.
int uNT_run_command(const char* line, std::string* capture, int capacity);

// The command line as it will run (forwarding digits, KELMNTCOMSPEC and
// KELMNTCOMSPEC2, redirections, pager and background marks taken apart); for
// the tests of the line forms.
struct NTCommandPlan {
    int flags = 0;              // forwarding flags
    bool forward = false;       // keystrokes go to the child
    bool shell = true;          // run through /bin/sh -c
    bool background = false;
    bool pager = false;
    bool redirected = false;    // both files given
    std::string in_file, out_file;
    std::string command;        // what runs (through the shell, or split at blanks)
};
// False when the line is too long.
bool uNT_plan_command(const char* line, bool capture, NTCommandPlan* plan);

// Line-end completion of forwarded output (forwarding flag 4): a lone LF
// becomes LF CR, a lone CR becomes CR LF. State is kept between blocks; a
// final call with length 0 and end set completes a CR left open.
struct NTLineEnds {
    bool open_cr = false;
};
std::string uNT_complete_line_ends(NTLineEnds* state, const char* bytes, int length, bool end);

// Collects background children that have ended (called before each command).
void uNT_reap_background();

// Starts a program in the background with no descriptor of the session: its
// input an empty temporary file, its output and error the file of
// KELMNTFORCEDEBUG when set, else a temporary file (both deleted when closed).
// The line is split at blanks into the program and its arguments; no command
// interpreter reads it. True when the process started.
bool uNT_spawn_redirected(const char* line);

// The process's CPU time: the baseline taken at start-up, then the system time
// used since, plus the user time unless system_only, in tenths of a second (1
// when no baseline was taken or the times cannot be read).
void uNT_cpu_times_start();
long uNT_cpu_time(bool system_only);
