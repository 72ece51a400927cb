// Characters and strings to the terminal through the screen router: into the
// current character window when windows are in use, else to the screen
// manager at its cursor (the graphical client's terminal included).
#pragma once

// One character: LF is the router's new line, BEL rings the bell, CR is left
// out (the new line returns the cursor).
void uUNIX_put_char(int c);
// Each character of the text up to its NUL; the terminal is flushed.
void uUNIX_put_string(const char* text);
// At most n characters, stopping at a NUL.
void uUNIX_put_chars(const char* text, int n);
