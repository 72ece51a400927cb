// The terminal input settings by selector (untinput_settings.h) over the input
// layer's own settings (uINPNEW), which the line editor and INPUT use: STMA 3's
// read, STMA 4's store and @(-19)'s reset; and the line editor's key table.
// Calls uinpnew.
#include "untinput_settings.h"

#include <cstring>

#include "uinpnew.h"

namespace {

unsigned char g_editor_keys[LINE_EDITOR_KEYS] = {};

}  // namespace

bool uNT_input_setting_known(int selector) {
    switch (selector) {
    case INSEL_CLEAR_LINE: case INSEL_ERASE: case INSEL_TERMINATOR1: case INSEL_TERMINATOR2:
    case INSEL_INTERRUPT: case INSEL_BREAK: case INSEL_FIELD: case INSEL_CLEAR_ECHO1: case INSEL_CLEAR_ECHO2:
    case INSEL_DEFAULT_TERMINATOR1: case INSEL_DEFAULT_TERMINATOR2:
        return true;
    default:
        return false;
    }
}

int uNT_input_setting(int selector) { return uINPNEW_setting(selector); }

void uNT_set_input_setting(int selector, int value) { uINPNEW_set_setting(selector, value); }

void uNT_reset_input_settings() { uINPNEW_reset_settings(); }

void uNT_line_editor_keys(unsigned char out[LINE_EDITOR_KEYS]) { std::memcpy(out, g_editor_keys, LINE_EDITOR_KEYS); }

void uNT_set_line_editor_keys(const unsigned char* keys, int n) {
    if (!keys || n <= 0) return;
    std::memcpy(g_editor_keys, keys, static_cast<size_t>(n < LINE_EDITOR_KEYS ? n : LINE_EDITOR_KEYS));
}
