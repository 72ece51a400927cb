// Screen-output router, the part built so far. The character windows and the
// graphical client are not in use, so every operation is the direct mode's:
// cursor positioning and the one-step moves with wrap-around, and the screen
// put aside and taken back around an outside action (an operating-system
// command run for a function key, the external editor). Positions given to and
// returned by the router are 1-based.
#pragma once

// Reads BBLIMITNROW (exactly "Y": positions are held to the screen's rows).
void scr_read_limitnrow();
void scr_goto(int row, int column);
// One step from the cursor; past an edge of the screen onto the opposite one.
void scr_cursor_left();
void scr_cursor_right();
void scr_cursor_up();
void scr_cursor_down();

// Keeps the cursor position, tells a graphical client (operation 141), and
// clears the terminal without touching the screen image.
void scr_save_screen();
// Repaints the terminal from the screen image, tells a graphical client
// (operation 140) and puts the cursor back where it was kept.
void scr_restore_screen();
