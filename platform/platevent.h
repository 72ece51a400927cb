// The event-log stand-in: one event (source, error or information, two strings)
// goes to syslog, or, when KELMEVENTLOG names a file, as one line to that file.
// Calls return 0 or -1 with a Linux errno.
#pragma once

#include <string>

namespace plat {

// Writes one event. In the file form the line is
//   source TAB ERROR|INFORMATION TAB string1 TAB string2 LF
// with backslash, TAB and line feed inside the strings written \\, \t and \n;
// the file is appended to (created 0600, never through a symbolic link).
int event_report(const std::string& source, bool error, const std::string& string1,
                 const std::string& string2);

}  // namespace plat
