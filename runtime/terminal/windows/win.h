// The WINDOWS package's operations (below its CALL dispatcher): windows start
// (WINIT), on and off, the named windows and what programs do with them. Each
// operation picks its back end from the router's output state: the graphical
// client's branch (win_gui.h) in GUI mode, the character window manager
// otherwise. Results are the package's: 0 success, 1 unknown window name,
// 2 name exists, 5 bad size or parameters, 8 parameter text too short,
// 9 named-window table full, 12 no graphical client, -1 not available, and
// the window manager's codes.
#pragma once
#include <cstdint>
#include <string>

enum : int {
    WIN_UNKNOWN_NAME = 1,
    WIN_NAME_EXISTS = 2,
    WIN_BAD_PARAMETERS = 5,
    WIN_TEXT_TOO_SHORT = 8,
    WIN_TABLE_FULL = 9,
    WIN_NOT_AVAILABLE = -1,
};

// Creation flags.
enum : int {
    WIN_FLAG_BORDER = 1, WIN_FLAG_TITLE = 2, WIN_FLAG_SHADOW = 4, WIN_FLAG_MENU_KEEP = 8,
    WIN_FLAG_SWAP_COLOURS = 16, WIN_FLAG_MENU_NO_CLEAR = 64,
};

// The CALL status a result maps to.
int win_status_of(int result);

// WINIT in the current mode (the terminal-definition reload in progress: nothing).
int win_init(int mode = 0);
// Start-up: the output state read, then WINIT (character windows when active).
void win_start_up();
void win_set_reloading(bool on);
// Shut-down, before the memory pool goes: windows inactive, the manager forgotten.
void win_shut_down();
int win_on();
int win_off();
int win_gon();
int win_goff();

// Print redirection: characters written to a character window go straight to
// their screen cells, without the ownership checks (nothing in GUI mode).
void win_set_passthrough(int on);

int win_find(const std::string& name);
// colours: 16 colour map values (a value outside 0-15 is refused, result -1).
int win_create(const std::string& name, int row, int column, int rows, int columns, int flags, const int colours[16]);
// WCREATE's parameter text: row, column, rows, columns, flags, n, n colour values.
int win_create_from_text(const std::string& name, const std::string& parameters);
int win_make(const std::string& name, int row, int column, int rows, int columns, int flags);
int win_delete(const std::string& name);
int win_show(const std::string& name);
int win_hide(const std::string& name);
int win_top(const std::string& name);
int win_bottom(const std::string& name);
int win_move(const std::string& name, int row, int column);
// Cursor of a window (0-based); an empty name: the top window made current and its name in *name_out.
int win_stat(const std::string& name, std::string* name_out, int* row, int* column);
int win_erase();
int win_title(const std::string& name, const std::string& title, int attribute);
int win_clear_named(const std::string& name);
void win_clear(int index);
int win_flags(int index);
int win_info(int index, int* rows, int* columns);
// Outer top row, left column, height and width of a named window.
int win_outer(const std::string& name, uint8_t out[4]);
int win_count_named();
// A line box in the current window at 1-based corners; fill: blank the inside afterwards.
int win_box(int top, int left, int bottom, int right, int fill);
int win_scroll_region(int top, int bottom);
int win_scroll(int count, bool up);
// Text at (row, column) of a window (empty name: the base window) in an attribute.
int win_atsay(const std::string& name, int row, int column, const std::string& text, int attribute);
// restore: the kept size and place back; else the outer size and place given.
int win_resize(const std::string& name, bool restore, int row, int column, int rows, int columns);
int win_message_box(const std::string& title, const std::string& text, int* button);
int win_file_transfer(const std::string& from, const std::string& to, int flags);
int win_clear_hotspots();
int win_status_message(const std::string& text);
