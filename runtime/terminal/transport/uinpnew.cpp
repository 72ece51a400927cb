// Terminal line input: owns the input line buffer, the preset default text and
// the field length. Offers uinpnew.h; calls the key decoder and the transport's
// output (echo).
#include "uinpnew.h"

#include <cstring>
#include <string>

#include "uconfig.h"
#include "ukbd.h"
#include "untinput.h"
#include "untio.h"
#include "use.h"

namespace {

struct LineInputState {
    char line[INPNEW_LINE_MAX + 2] = {};
    std::string preset;
    int field = INPNEW_LINE_MAX;
};
LineInputState g_in;

void echo(const std::string& s) {
    if (!s.empty()) uNT_write(s.data(), static_cast<int>(s.size()));
}

std::string backs(size_t n) { return std::string(n, '\b'); }

}  // namespace

void uINPNEW_edit_line() {
    std::string text = g_in.preset;
    g_in.preset.clear();
    size_t cursor = 0;
    // ".M": the line starts with the recall line, the cursor at its end.
    const bool recalled = uSE_take_recall_into_editor();
    if (recalled) text = uSE_recall_buffer();
    if (static_cast<int>(text.size()) > g_in.field) text.resize(static_cast<size_t>(g_in.field));
    if (recalled) {
        cursor = text.size();
        echo(text);
    } else if (!text.empty()) {
        echo(text + backs(text.size()));
    }
    uNT_flush_terminal();
    for (;;) {
        int key = uKBD_decode_key() & 0xff;
        if (key == '\r' || key == '\n') {
            // Return ends the line at the cursor.
            size_t rest = text.size() - cursor;
            if (rest) echo(std::string(rest, ' ') + backs(rest));
            text.resize(cursor);
            echo("\r\n");
            break;
        }
        if (key == 8 || key == 127) {
            if (cursor == 0) continue;
            cursor--;
            text.erase(cursor, 1);
            std::string tail = text.substr(cursor);
            echo("\b" + tail + " " + backs(tail.size() + 1));
        } else if (key == 21) {   // Ctrl-U clears the line
            echo(backs(cursor) + std::string(text.size(), ' ') + backs(text.size()));
            text.clear();
            cursor = 0;
        } else if (key >= ' ' && key != 255) {
            if (cursor >= static_cast<size_t>(g_in.field)) continue;
            if (cursor < text.size()) text[cursor] = static_cast<char>(key);
            else text += static_cast<char>(key);
            cursor++;
            echo(std::string(1, static_cast<char>(key)));
        }
        uNT_flush_terminal();
    }
    uNT_flush_terminal();
    std::memcpy(g_in.line, text.data(), text.size());
    g_in.line[text.size()] = '\n';
    g_in.line[text.size() + 1] = 0;
    g_in.field = INPNEW_LINE_MAX;
}

const char* uINPNEW_line_buffer() { return g_in.line; }

// Characters that could not have been typed (below a blank) are left out of the
// text shown for editing.
void uINPNEW_set_default_text(const char* text) {
    g_in.preset.clear();
    for (const char* p = text; p && *p; ++p)
        if (static_cast<unsigned char>(*p) >= ' ' && *p != 127) g_in.preset += *p;
    // Outside the B32 dialect a default text is also the recall line.
    if (!g_in.preset.empty() && !uCONFIG_dialect_b32()) uSE_set_recall(g_in.preset.c_str());
}

void uINPNEW_reset_limits() { g_in.field = INPNEW_LINE_MAX; }

void uINPNEW_init() {}
void uINPNEW_read_bbchar() {}
