// The Unix-style terminal services of the older code paths: strings to the
// terminal through whichever screen back end is active, and the drop of the
// screen manager's unsent output when an interrupt abandons it.
#pragma once

// Writes the text to the terminal ("\n" as "\r\n"); plainly while the screen
// router is not built.
void uUNIX_put_string(const char* text);
// Discards what the screen manager has not sent. Not available yet: the output
// is sent as it stands.
void uUNIX_drop_output();
