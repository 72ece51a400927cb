// The menus' graphical-client branches as they stand without a GUI-client
// session: each answers 12 (no client connected). Offers umenu_gui.h. Calls
// the client protocol's status constant only.
#include "umenu_gui.h"

#include "gui.h"

int umenu_gui_create(const std::string&, const std::string&, const std::string&, const std::string&,
                     const std::string&, int) {
    return GUI_NO_CLIENT;
}
int umenu_gui_delete(const std::string&) { return GUI_NO_CLIENT; }
int umenu_gui_fkey(const std::string&, int, int32_t) { return GUI_NO_CLIENT; }
int umenu_gui_action(const std::string&, int, int32_t*, std::string*, int*) { return GUI_NO_CLIENT; }
