// Screen-output router: every screen action that is not plain text streaming
// (clear, erase, cursor movement and position, attributes, box characters,
// insert and delete line, the screen put aside around an outside action) goes
// to the current character window (window mode) or to the screen manager
// (direct mode). Holds the output state that the WINDOWS package changes.
// Positions given to and returned by the router are 1-based.
#pragma once

// ---- Output state ----------------------------------------------------------------
// Start-up: windows inactive from BBWINDOWS "N..." or a session that is not
// interactive (the settings' windows_off), BBGUICURSORUPDATE, and the observer
// that keeps the current window in step with text written past the windows.
void scr_init_output_state();
bool scr_windows_inactive();
void scr_set_windows_inactive(bool on);
bool scr_switched_off();
void scr_set_switched_off(bool on);
bool scr_gui_mode();
void scr_set_gui_mode(bool on);
bool scr_service_mode();   // the framework client's mode (QuiveLaunch)
int scr_base_window();
void scr_set_base_window(int slot);
// Window mode: windows active, neither GUI nor service mode.
bool scr_window_mode();

// Reads BBLIMITNROW (exactly "Y": positions are held to the screen's rows).
void scr_read_limitnrow();

// ---- Operations ------------------------------------------------------------------
void scr_clear();
void scr_erase_eol();
void scr_erase_eos();
// Window mode: the current window's cursor to column 0, true. Direct mode:
// false (the caller does its own carriage return).
bool scr_carriage_return();
void scr_goto(int row, int column);
void scr_goto_direct(int row, int column);   // 0-based, the screen manager in all modes
// One step from the cursor; past an edge onto the opposite one.
void scr_cursor_left();
void scr_cursor_right();
void scr_cursor_up();
void scr_cursor_down();
void scr_put_char(int c);
void scr_newline();
void scr_box_char(int code_plus_one);
void scr_get_cursor(int* row, int* column);
void scr_note_cursor_moved();
void scr_cursor_on();
void scr_cursor_off();
void scr_set_attribute(int bits);
int scr_get_attribute();
void scr_set_attribute_bits(int bits);
void scr_attribute_on(int bit);
void scr_attribute_off(int bit);
void scr_reverse_on();
void scr_reverse_off();
void scr_underscore_on();
void scr_underscore_off();
void scr_blink_on();
void scr_blink_off();
void scr_dim_on();
void scr_dim_off();
// The attribute a terminal-definition entry names ("REVERSE", "BLINK", "DIM",
// "UNDERSCORE", "NORMAL"; anything else counts as REVERSE).
int scr_attribute_of_name(const char* text);
void scr_attribute_on_by_name(const char* entry);
void scr_attribute_off_by_name(const char* entry);
void scr_insert_line();
void scr_delete_line();
// Keeps the cursor position, tells a graphical client (operation 141), and
// clears the terminal without touching the screen image.
void scr_save_screen();
// Repaints the terminal (from the image, or every window), tells a graphical
// client (operation 140) and puts the cursor back where it was kept.
void scr_restore_screen();
// After the session got the terminal back from another one on its line: the
// Wyse model's repaint (BBWYSESAVE), else the whole screen drawn again with the
// cursor where it was.
void scr_repaint_after_resume();
void scr_scroll_on();
void scr_scroll_off();
int scr_scroll_at_bottom();
void scr_repaint_current();
void scr_clear_current_silent();
void scr_place_cursor();
void scr_save_base();
void scr_restore_base();
// The 80/132-column switch: the base window made again in the new size
// (with or without its contents). The terminal has already changed width.
void scr_change_width(int new_width);
void scr_change_width_blank(int new_width);
