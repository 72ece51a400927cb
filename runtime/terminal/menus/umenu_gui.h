// The menus' graphical-client branches: one function per branch point, each
// handing the whole menu (or the request) to the client and giving back its
// status. Outside a GUI-client session each answers 12 and changes nothing.
#pragma once
#include <cstdint>
#include <string>

// items / descriptions: the length-byte lists MCREATE takes.
int umenu_gui_create(const std::string& name, const std::string& window, const std::string& heading,
                     const std::string& items, const std::string& descriptions, int orientation);
int umenu_gui_delete(const std::string& name);
int umenu_gui_fkey(const std::string& name, int key, int32_t value);
// item: the item to start on. answer: the client's value; text (input
// translated, at most 256 bytes) and second value from the client. window:
// the menu's window, whose virtual screen is current during the call.
int umenu_gui_action(const std::string& name, const std::string& window, int item, int32_t* answer,
                     std::string* text, int* second);
