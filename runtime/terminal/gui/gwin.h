// Named windows: the window-name table that every back end of the WINDOWS
// package shares, and the window operations of a GUI-client session (requests
// 21 to 39, 50, 51 and 77) that keep the virtual screens in step with the
// client's windows and count the shown windows for the back-panel copy.
#pragma once
#include <cstdint>
#include <string>

constexpr int GWIN_TABLE_SIZE = 120;
constexpr int GWIN_NAME_SIZE = 10;
constexpr int GWIN_TABLE_FULL = 9;

// ---- The table ----

void gwin_reset_table();                    // every entry free, the count and the next id 0
// The entry index of a name (first 10 characters, upper-cased), or -1.
int gwin_find(const std::string& name);
// The window id of a name ("$BASE": the base window id), or -1.
int gwin_id(const std::string& name);
int gwin_slot_of_id(int id);
// Enters a name with an id in the first free entry below the count, else the
// next one: the entry index, or -1 when all 120 are in use.
int gwin_enter(const std::string& name, int id);
void gwin_free(int slot);
uint32_t gwin_entry_flags(int slot);
void gwin_set_entry_flags(int slot, uint32_t flags);
std::string gwin_entry_name(int slot);      // the stored name without its padding
int gwin_entry_id(int slot);                // -1 free
int gwin_count();                           // the high-water mark
void gwin_set_base_id(int id);
int gwin_base_id();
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
