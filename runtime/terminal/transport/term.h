// Terminal output layer: writes terminal bytes to standard output (with the
// BBSCROUT capture copy and the optional standard-error echo), switches between
// 80 and 132 columns, raw mode and pass-through printing, reports the screen size
// and turns the terminal definition's "type" into the terminal kind.
#pragma once

int term_write_stdout(const void* bytes, int n);
void term_open_capture();
int term_rows();
int term_cols();
int term_set_80_columns();
int term_set_132_columns();
int term_raw_mode(int op);            // 1 enter, 2 leave; returns whether raw mode is held
void term_pass_through(int start);    // 1 start, 0 end
void term_set_type(const char* name);
void term_leave();

// Standard-error echo flag (set by the terminal definition's apply step).
void term_set_stderr_echo(int on);
// Session kind noted by term_set_type("gui").
int term_is_gui_session();
void term_set_gui_session(int on);
