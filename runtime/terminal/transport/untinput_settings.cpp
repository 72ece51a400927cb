// Owns the terminal input settings of the input layer and the line editor's key
// table (untinput_settings.h): start values, STMA 3's read, STMA 4's store and
// @(-19)'s reset. The interrupt key falls back to the terminal definition's
// escape character (the screen hooks of untio) while none was set. Calls untio.
#include "untinput_settings.h"

#include <cstdlib>
#include <cstring>

#include "untio.h"

namespace {

struct InputSettingsState {
    int s1 = 24;
    int s3 = 127;
    int s4 = 255;
    int s5 = 255;
    bool interrupt_key_set = false;   // unset: the terminal definition's escape character
    int interrupt_key = 0;
    int break_key = 255;      // 255: none
    int input_length = 132;   // magnitude
    bool length_negative = false;
    int s12 = 92;
    int s13 = 10;
    int s18 = 255;
    int s19 = 255;
};
InputSettingsState g;
unsigned char g_editor_keys[LINE_EDITOR_KEYS] = {};

int* field(int selector) {
    switch (selector) {
    case 1: return &g.s1;
    case 3: return &g.s3;
    case 4: return &g.s4;
    case 5: return &g.s5;
    case 12: return &g.s12;
    case 13: return &g.s13;
    case 18: return &g.s18;
    case 19: return &g.s19;
    default: return nullptr;
    }
}

}  // namespace

bool uNT_input_setting_known(int selector) {
    return field(selector) || selector == INPSET_INTERRUPT_KEY || selector == INPSET_BREAK_KEY ||
           selector == INPSET_INPUT_LENGTH;
}

int uNT_input_setting(int selector) {
    switch (selector) {
    case INPSET_INTERRUPT_KEY: return g.interrupt_key_set ? g.interrupt_key : uNT_screen_hooks().escape_char();
    case INPSET_BREAK_KEY: return g.break_key;
    case INPSET_INPUT_LENGTH: return g.length_negative ? -g.input_length : g.input_length;
    default: {
        const int* f = field(selector);
        return f ? *f : 0;
    }
    }
}

void uNT_set_input_setting(int selector, int value) {
    switch (selector) {
    case INPSET_INTERRUPT_KEY:
        g.interrupt_key = value;
        g.interrupt_key_set = true;
        return;
    case INPSET_BREAK_KEY: g.break_key = value; return;
    case INPSET_INPUT_LENGTH:
        g.length_negative = value < 0;
        // The magnitude of the most negative int is kept as the largest int.
        g.input_length = value < 0 ? (value == -2147483647 - 1 ? 2147483647 : -value) : value;
        return;
    default:
        if (int* f = field(selector)) *f = value;
        return;
    }
}

void uNT_reset_input_settings() {
    const int s18 = g.s18, s19 = g.s19;
    g = InputSettingsState{};
    g.s18 = s18;
    g.s19 = s19;
    // Settings 4 and 5 start from 18 and 19 (both 255: the definition's defaults,
    // which this build's definitions do not carry, so 255 stays).
    g.s4 = s18;
    g.s5 = s19;
}

void uNT_line_editor_keys(unsigned char out[LINE_EDITOR_KEYS]) { std::memcpy(out, g_editor_keys, LINE_EDITOR_KEYS); }

void uNT_set_line_editor_keys(const unsigned char* keys, int n) {
    if (!keys || n <= 0) return;
    std::memcpy(g_editor_keys, keys, static_cast<size_t>(n < LINE_EDITOR_KEYS ? n : LINE_EDITOR_KEYS));
}
