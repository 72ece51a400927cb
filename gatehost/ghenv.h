// The session server's runtime variable block: the BBENV file loaded into the
// server's own block, and the lookup every variable of the server goes through
// (the process environment first, then the block). Calls the C library and plat.
#pragma once
#include <string>

namespace gh {

// Clears the block and loads the file named by the process environment's BBENV
// (default "BBENV"): lines of at most 256 characters, blanks trimmed; each line
// that begins with a letter, a digit or "_" and holds "=" is set as NAME=VALUE.
// A rejected line is reported to `warn` (may be null) with its line number; a
// missing file leaves the block empty, and so does a file that is not a plain
// file, belongs to another account than this one or root, or others may write
// (reported to `warn`).
void uGENV_load_bbenv(void (*warn)(const std::string& text) = nullptr);
// The variable's value: the process environment's when set and not empty, else
// the block's when not empty; nullptr otherwise.
const char* uGENV_ov_getenv(const char* name);
// True when the variable is there and its value starts with Y or y.
bool uGENV_ov_yes(const char* name);
// Empties the block (tests).
void uGENV_clear();

}  // namespace gh
