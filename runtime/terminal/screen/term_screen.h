// Terminal output layer, screen side (part of term): switches between 80 and
// 132 columns, raw mode and pass-through printing, reports the screen size and
// turns the terminal definition's "type" into the terminal kind.
#pragma once

#include "term.h"

int term_rows();
int term_cols();
int term_set_80_columns();
int term_set_132_columns();
int term_raw_mode(int op);            // 1 enter, 2 leave; returns whether raw mode is held
void term_pass_through(int start);    // 1 start, 0 end
bool term_redirected();               // PRINT output goes to the printer (pass-through on)
void term_set_type(const char* name);
void term_leave();
// The screen put aside around an operating-system command (unless PRINT output
// is redirected): the cursor hidden and screen mode left before; screen mode
// entered again, the cursor's visibility back and its position forgotten after.
void term_command_begin();
void term_command_end();
