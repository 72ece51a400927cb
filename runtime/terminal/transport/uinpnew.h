// Terminal line input: reads one line from the keyboard through a small line
// editor (echo, erase left, clear the line, the preset default text that typing
// overwrites and Return cuts at the cursor) into the input layer's line buffer.
// The INPUT statements and the full console editor build on the same names.
#pragma once

constexpr int INPNEW_LINE_MAX = 256;

// Reads one line; the line then ends with a line feed and a NUL.
void uINPNEW_edit_line();
// The line read by uINPNEW_edit_line.
const char* uINPNEW_line_buffer();
// Presets the next input line (shown, with the cursor at its start); nullptr or
// "" for none. The text is forgotten once a line has been read.
void uINPNEW_set_default_text(const char* text);
// Restores the default input limits (the field length) for the next line.
void uINPNEW_reset_limits();
// The input defaults at start-up and BBCHAR ("/"-separated FKT and 8BT). Not
// built yet: the defaults of the line editor above stay as they are.
void uINPNEW_init();
void uINPNEW_read_bbchar();
