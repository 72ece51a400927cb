// The WINDOWS package's graphical-client branches as they stand without a
// GUI-client session: every operation answers 12 (no client connected).
// Offers win_gui.h. Calls the client protocol's status constant only.
#include "win_gui.h"

#include "gui.h"

int wingui_init() { return GUI_NO_CLIENT; }
int wingui_on() { return GUI_NO_CLIENT; }
int wingui_create(const std::string&, int, int, int, int, int, const int*) { return GUI_NO_CLIENT; }
int wingui_delete(const std::string&) { return GUI_NO_CLIENT; }
int wingui_hide(const std::string&) { return GUI_NO_CLIENT; }
int wingui_show(const std::string&) { return GUI_NO_CLIENT; }
int wingui_move(const std::string&, int, int) { return GUI_NO_CLIENT; }
int wingui_top(const std::string&) { return GUI_NO_CLIENT; }
int wingui_bottom(const std::string&) { return GUI_NO_CLIENT; }
int wingui_stat(const std::string&, std::string*, int*, int*) { return GUI_NO_CLIENT; }
int wingui_erase() { return GUI_NO_CLIENT; }
int wingui_won() { return GUI_NO_CLIENT; }
int wingui_woff() { return GUI_NO_CLIENT; }
int wingui_title(const std::string&, const std::string&, int) { return GUI_NO_CLIENT; }
int wingui_clear(const std::string&) { return GUI_NO_CLIENT; }
int wingui_box(int, int, int, int, int) { return GUI_NO_CLIENT; }
int wingui_info(const std::string&, uint8_t*) { return GUI_NO_CLIENT; }
int wingui_scroll_region(int, int) { return GUI_NO_CLIENT; }
int wingui_scroll(int, bool) { return GUI_NO_CLIENT; }
int wingui_atsay(const std::string&, int, int, const std::string&, int) { return GUI_NO_CLIENT; }
int wingui_resize(const std::string&, bool, int, int, int, int) { return GUI_NO_CLIENT; }
int wingui_message_box(const std::string&, const std::string&, int*) { return GUI_NO_CLIENT; }
int wingui_hotspot() { return GUI_NO_CLIENT; }
int wingui_file_browse() { return GUI_NO_CLIENT; }
int wingui_file_transfer(const std::string&, const std::string&, int) { return GUI_NO_CLIENT; }
int wingui_clear_hotspots() { return GUI_NO_CLIENT; }
int wingui_status_message(const std::string&) { return GUI_NO_CLIENT; }
