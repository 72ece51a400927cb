// Named windows on the graphical client: the window operations of a
// GUI-client session (requests 21 to 39, 50, 51 and 77), which enter and free
// the named-window table's entries, keep the virtual screens in step with the
// client's windows and count the shown windows for the back-panel copy.
#pragma once
#include <cstdint>
#include <string>

#include "winnames.h"

constexpr int GWIN_TABLE_SIZE = WINNAMES_ENTRIES;
constexpr int GWIN_TABLE_FULL = 9;

// ---- Bookkeeping (the names are in the named-window table, winnames.h) ----

// The table emptied, the next GUI window id 0, no window shown.
void gwin_reset_table();
int gwin_next_id();
int gwin_shown_count();
// "DEBUG" in the first free entry with id 0, and the next id advanced.
void gwin_register_debug();
// The router's cursor mark (its cursor-moved flag and the screen manager's
// cursor forgotten); until installed only the screen manager forgets it.
void gwin_set_cursor_marker(void (*mark)());

// ---- Operations of a GUI-client session ----
// 0 on success, the client's status otherwise, 101 for a wrong field count.

int gwin_create(const std::string& name, int row, int column, int rows, int columns, int flags);
int gwin_set_flags(const std::string& name, int flags);
int gwin_delete(const std::string& name);
int gwin_show(const std::string& name);
int gwin_hide(const std::string& name);
int gwin_top(const std::string& name);
int gwin_bottom(const std::string& name);
int gwin_move(const std::string& name, int row, int column);
int gwin_title(const std::string& name, const std::string& text, int attribute);
int gwin_say(const std::string& name, int row, int column, const std::string& text, int attribute);
int gwin_resize(const std::string& name, int row, int column, int rows, int columns);
int gwin_fit(const std::string& name);
int gwin_clear(const std::string& name);
int gwin_stat(const std::string& name, int* rows, int* columns);
int gwin_info(const std::string& name, uint8_t out[4]);
int gwin_erase_all();
int gwin_scroll_region(int top, int bottom);
int gwin_scroll_up(int n);
int gwin_scroll_down(int n);
int gwin_windows_off();
int gwin_windows_on();
// -8 outside a GUI-client session (nothing sent); no reply is read.
int gwin_box(int top, int left, int bottom, int right, int fill);
int gwin_size_by_slot(int slot, int* rows, int* columns);
