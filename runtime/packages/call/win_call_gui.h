// The WINDOWS functions for the graphical client's controls (numbers 28, 29
// and 33 to 75): arguments read, texts prepared, the client's operation run.
#pragma once

// The result of function n (12 without a client), or 1000 when n is not one
// of these functions.
constexpr int WIN_GUI_NOT_MINE = 1000;
int win_call_gui(int n);
