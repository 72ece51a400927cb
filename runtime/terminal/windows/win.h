// The character-mode window system: its start (window pool and base window, or
// in GUI mode the GUI client's windows).
#pragma once

// Starts the window system in the given mode. Not built yet: nothing is started
// and output stays on the base screen.
void win_init(int mode);
