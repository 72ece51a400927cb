// The menus' graphical-client and service-mode branches: one function per
// branch point. Until a GUI-client session exists each answers 12 (no
// graphical client connected) and changes nothing.
#pragma once
#include <cstdint>
#include <string>

int umenu_gui_create(const std::string& name, const std::string& window, const std::string& heading,
                     const std::string& items, const std::string& descriptions, int orientation);
int umenu_gui_delete(const std::string& name);
int umenu_gui_fkey(const std::string& name, int key, int32_t value);
// answer: the client's value; text and second value from the client.
int umenu_gui_action(const std::string& name, int item, int32_t* answer, std::string* text, int* second);
