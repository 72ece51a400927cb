// Menus shown in named windows: the menu table (at most 40, in creation order),
// creating, deleting and running a menu with the cursor keys, typed prefixes
// and assigned function keys. Character mode draws through the window manager;
// the graphical client's branches are in umenu_gui.h.
#pragma once
#include <cstdint>
#include <string>

constexpr int UMENU_MAX_MENUS = 40;
constexpr int UMENU_KEY_COUNT = 39;
constexpr int32_t UMENU_NO_VALUE = -12345;

// Results (the WINDOWS package maps them to its statuses).
enum : int {
    UMENU_OK = 0,
    UMENU_UNKNOWN = 1,
    UMENU_EXISTS_OR_NO_WINDOW = 2,
    UMENU_BAD_KEY = 5,
    UMENU_NO_ROOM = 6,
    UMENU_FULL = 9,
    UMENU_WINDOW_GONE = 10,
};

// items / descriptions: length byte n, n bytes, ... ended by a length byte 0
// (or by the end of the text). orientation 0 vertical, otherwise horizontal.
int uMENU_create(const std::string& name, const std::string& window, const std::string& heading,
                 const std::string& items, const std::string& descriptions, int orientation);
int uMENU_delete(const std::string& name);
int uMENU_fkey(const std::string& name, int key, int32_t value);

struct MenuAnswer {
    int32_t result = 0;        // key value, 0 (cancelled) or the chosen item's ordinal
    std::string text;          // ending key as one character, or the highlighted item's text
    int highlighted = 0;       // ordinal of the highlighted item
};
// *item: the item to start on (ordinal among the choosable items, 0 none).
int uMENU_action(const std::string& name, int item, MenuAnswer* answer);

// WINIT: every menu forgotten (the window area starts again).
void uMENU_forget_all();
int uMENU_count();

// For help: a vertical menu named like its window, without heading or
// descriptions; 0, or -1 when 40 menus exist, the window is unknown or the area is full.
int uMENU_create_from_text(const std::string& window, const std::string& items);
// The chosen item's ordinal, 0 when cancelled or unknown.
int uMENU_run_by_name(const std::string& name);
void uMENU_delete_by_name(const std::string& name);
