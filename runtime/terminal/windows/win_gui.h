// The WINDOWS package's graphical-client branches: one function per operation,
// called when the session is in GUI mode (12 when no client is connected).
#pragma once
#include <cstdint>
#include <string>

int wingui_init();                       // the GUI start of WINIT
int wingui_on();                         // GON: the GUI back end taken into use
int wingui_create(const std::string& name, int row, int column, int rows, int columns, int flags,
                  const int colours[16]);
int wingui_delete(const std::string& name);
int wingui_hide(const std::string& name);
int wingui_show(const std::string& name);
int wingui_move(const std::string& name, int row, int column);
int wingui_top(const std::string& name);
int wingui_bottom(const std::string& name);
int wingui_stat(const std::string& name, std::string* name_out, int* row, int* column);
int wingui_erase();
int wingui_won();
int wingui_woff();
int wingui_title(const std::string& name, const std::string& title, int attribute);
int wingui_clear(const std::string& name);
int wingui_box(int top, int left, int bottom, int right, int fill);
int wingui_info(const std::string& name, uint8_t out[4]);
int wingui_scroll_region(int top, int bottom);
int wingui_scroll(int count, bool up);
int wingui_atsay(const std::string& name, int row, int column, const std::string& text, int attribute);
int wingui_resize(const std::string& name, bool restore, int row, int column, int rows, int columns);
int wingui_message_box(const std::string& title, const std::string& text, int* button);
int wingui_file_transfer(const std::string& from, const std::string& to, int flags);
int wingui_clear_hotspots();
int wingui_status_message(const std::string& text);
// The package's translation flags (BBGUIMAP at WINIT, SETGUIOPT option 51).
bool wingui_output_translation();
bool wingui_input_translation();
void wingui_set_translation(bool input, bool output);
