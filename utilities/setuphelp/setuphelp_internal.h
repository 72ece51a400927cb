// What the two halves of setuphelp share: the last error text and the message line.
#pragma once

#include <string>

namespace setuphelp {

void set_error(const std::string& text);
const std::string& last_error();
// A message box of the library: one line on standard error, the caption first.
void message(const std::string& caption, const std::string& text);
// The system's text for an errno: its message, then " (0x%x)" with the code.
std::string system_text(int code);
// A group name that groupadd takes and that cannot read as an option.
bool group_name_valid(const std::string& name);
// The directory of the program named after "-c" in a command line (elements each
// ended by a zero byte, as /proc/self/cmdline holds it), ending with "/"; empty
// without "-c" or without a "/".
std::string directory_after_c(const std::string& cmdline);

}  // namespace setuphelp
