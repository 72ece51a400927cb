// The menus' graphical-client and service-mode branches: the item lists split
// and translated for the client, the menu requests sent (GUI operations or
// service records) and the client's answer given back.
// Offers umenu_gui.h. Calls the client protocol (gui.h, gui_text.h), the
// named-window table, the package's translation switches and the screen
// manager's virtual screens.
#include "umenu_gui.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "gui.h"
#include "gui_text.h"
#include "scr.h"
#include "service_hooks.h"
#include "sm.h"
#include "win_gui.h"
#include "winnames.h"

namespace {

constexpr int kTextMax = 256;

// A text through the output (input) translation when the package has it on.
std::string out(const std::string& t) { return wingui_output_translation() ? gui_map_out(t) : t; }
std::string in(const std::string& t) { return wingui_input_translation() ? gui_map_in(t) : t; }

// The texts of a length-byte list (a length byte 0 or the end of the list
// ends it; a length running past the end is cut), each through the output
// translation (when on) with a separator's leading "!" kept as it is.
std::vector<std::string> translated_list(const std::string& list) {
    std::vector<std::string> texts;
    size_t i = 0;
    while (i < list.size()) {
        const size_t n = static_cast<unsigned char>(list[i++]);
        if (n == 0) break;
        const std::string t = list.substr(i, n);
        i += n;
        if (!t.empty() && t[0] == '!') texts.push_back("!" + out(t.substr(1)));
        else texts.push_back(out(t));
    }
    return texts;
}

std::string upper_case(const std::string& t) {
    std::string u = t;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Service mode: the menu as records 14, its text in pieces of at most 255 bytes.
int service_create(const std::string& name, const std::string& window, const std::string& heading,
                   const std::vector<std::string>& first, const std::vector<std::string>& second, int kind) {
    std::string items, descriptions;
    for (const std::string& t : first) items += "I" + t + ";";
    for (const std::string& t : second) descriptions += "D" + t + ";";
    const std::string text = std::to_string(first.size()) + ";" + std::to_string(items.size()) + ";" + items +
                             ";" + std::to_string(second.size()) + ";" + std::to_string(descriptions.size()) +
                             ";" + descriptions + ";";
    constexpr size_t kPiece = 255;
    for (size_t at = 0; at < text.size(); at += kPiece) {
        const std::string piece = text.substr(at, kPiece);
        const int more = text.size() - at > kPiece ? 1 : 0;
        const std::string head = upper_case(name) + ";" + upper_case(window) + ";" + std::to_string(kind) + ";" +
                                 heading + ";" + std::to_string(more) + ";";
        if (service_hooks().send_record(14, 0, 0, 0, 0, head.c_str(), piece.c_str())) return GUI_NO_CLIENT;
    }
    return GUI_OK;
}

}  // namespace

int umenu_gui_create(const std::string& name, const std::string& window, const std::string& heading,
                     const std::string& items, const std::string& descriptions, int orientation) {
    if (!gui_session() && !scr_service_mode()) return GUI_NO_CLIENT;
    const std::vector<std::string> first = translated_list(items), second = translated_list(descriptions);
    // A vertical menu with descriptions is the client's two-column kind.
    const int kind = orientation == 0 && !second.empty() ? 2 : orientation;
    if (scr_service_mode()) return service_create(name, window, out(heading), first, second, kind);
    return gui_menu_create(name, window, kind, out(heading), first, second);
}

int umenu_gui_delete(const std::string& name) {
    if (scr_service_mode())
        return service_hooks().send_record(16, 0, 0, 0, 0, upper_case(name).c_str(), "") ? GUI_NO_CLIENT : GUI_OK;
    return gui_menu_delete(name);
}

int umenu_gui_fkey(const std::string& name, int key, int32_t value) {
    return gui_menu_function_key(name, key, static_cast<int>(value));
}

int umenu_gui_action(const std::string& name, const std::string& window, int item, int32_t* answer,
                     std::string* text, int* second) {
    if (!gui_session() && !scr_service_mode()) return GUI_NO_CLIENT;
    const int entry = winnames_find(window);
    // A service-mode window's id only marks its entry as used: the entry is its slot.
    const int slot = entry < 0 ? -1 : scr_service_mode() ? entry : winnames_slot_of_id(winnames_id(entry));
    const int screen = slot < 0 ? -1 : slot + 1;
    if (screen > 0 && sm_current_screen() != screen) sm_select_screen(screen, 1);
    int value = item;
    std::string got;
    int r = GUI_OK;
    if (scr_service_mode()) {
        // The client runs the menu: its reply is "choice;text".
        char reply[kTextMax + 1] = {};
        r = service_hooks().send_record(15, 0, 0, 0, static_cast<int16_t>(item), upper_case(name).c_str(), "") ||
                    service_hooks().await_reply(1, reply, sizeof reply)
                ? GUI_NO_CLIENT
                : GUI_OK;
        const std::string answer = reply;
        const size_t semi = answer.find(';');
        value = std::atoi(answer.c_str());
        if (semi != std::string::npos) got = answer.substr(semi + 1, answer.find(';', semi + 1) - semi - 1);
        *second = 0;
    } else {
        r = gui_menu_action(name, &value, second, &got, kTextMax);
    }
    if (screen > 0 && !(winnames_flags(entry) & 8)) sm_close_screen(screen);
    if (r != GUI_OK) return r;
    *answer = value;
    *text = in(got);
    return GUI_OK;
}
