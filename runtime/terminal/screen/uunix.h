// The Unix-style runtime services of the older code paths (characters and
// strings to the terminal are uunix_out.h, above the screen router): the drop of the screen
// manager's unsent output when an interrupt abandons it, unique temporary file
// names, and the process error log KELMERROR.<pid>.
#pragma once
#include <cstddef>
#include <string>

// Discards what the screen manager has not sent. Not available yet: the output
// is sent as it stands.
void uUNIX_drop_output();

// A temporary file name not in use: three letters from a counter, "a" and the
// process id cut to 8 characters, the directory and "/" in front when given,
// "." and the extension behind when given. The name may be taken by someone
// else before it is created: callers create it exclusively.
std::string uUNIX_temp_name(const char* directory, const char* extension);

// Replaces the process error log KELMERROR.<pid> in the current directory with
// one report: the text (default "Write failed"), errno and its text, the two
// values, the program and its line. A log that cannot be written (a link
// planted under its name included) sends a short warning to standard error.
// Then, with BBERRLOGCMD set, its command runs with the text as its last
// argument, unless the same text was alerted less than 4 seconds before.
void uUNIX_log_error(const char* text, long value1, long value2);

// The emulated current directory: a record filled from the system on first
// use and updated by every successful change.
// Changes the directory: 0, or the system's error number. With validate, a new
// directory outside the runtime's root directory (BBROOT) is refused: the
// previous directory is entered again and -1 returned; when even that fails the
// root directory is entered and the command level resumes (fatal termination
// 9172 when the root cannot be entered either). The caller lets the
// logical-file layer forget its volume file after a change.
int uUNIX_chdir(const char* path, bool validate);
// At most length - 1 bytes of the current directory and a NUL.
void uUNIX_getcwd(char* destination, size_t length);
int uUNIX_mkdir(const char* path);   // 0, or the system's error number
void uUNIX_set_cwd_record(const char* path);
void uUNIX_clear_cwd_record();
