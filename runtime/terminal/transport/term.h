// Terminal output layer, transport side: writes terminal bytes to standard
// output (with the BBSCROUT capture copy and the optional standard-error echo)
// and keeps the session kind. The screen side (columns, raw mode, pass-through,
// terminal type) is term_screen.h.
#pragma once

int term_write_stdout(const void* bytes, int n);
void term_open_capture();

// Standard-error echo flag (set by the terminal definition's apply step).
void term_set_stderr_echo(int on);
// Session kind noted by term_set_type("gui").
int term_is_gui_session();
void term_set_gui_session(int on);
