// FIND through the program text, the plain printing of a range of lines, and
// the characters that string literals list as escapes (BBSLITLIST). Calls the
// lister driver, the line store and the terminal output.
#include "usmandri.h"

#include <bitset>
#include <cstdlib>

#include "output_sink.h"
#include "uconfig.h"
#include "ulsimple.h"
#include "untinput.h"
#include "usmfp.h"

namespace {

struct SmandriState {
    std::bitset<128> escaped;
    bool set = false;   // read from BBSLITLIST on first use unless set
};
SmandriState g;

}  // namespace

void uSMANdri_set_escaped_characters(const char* list) {
    g.set = true;
    g.escaped.reset();
    if (!list) return;
    const char* p = list;
    while (*p) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p) {
            ++p;
            continue;
        }
        if (v >= 0 && v <= 126) g.escaped.set(static_cast<size_t>(v));
        p = end;
    }
}

bool uSMANdri_is_escaped(int ch) {
    if (!g.set) uSMANdri_set_escaped_characters(uCONFIG_settings().slit_list.c_str());
    return ch >= 0 && ch < 128 && g.escaped.test(static_cast<size_t>(ch));
}

int uSMANdri_contains(const std::string& text, const std::string& pattern) {
    if (pattern.empty()) return 0;
    return text.find(pattern) != std::string::npos ? 1 : 0;
}

int32_t uSMANdri_find(int32_t from_index, int direction, const std::string& text) {
    int32_t index = from_index;
    for (;;) {
        index = direction >= 0 ? (index < 0 ? uLSIMPLE_first_line() : uLSIMPLE_next_line(index))
                               : uLSIMPLE_prev_line(index);
        if (index < 0) return -1;
        if (uLSIMPLE_line_code(index) < 0) continue;
        std::string line;
        int32_t at = index;
        uSMfp_line_text(0, &at, line, false);
        if (uSMANdri_contains(line, text)) {
            uLSIMPLE_set_current_line(index);
            at = index;
            uSMfp_print_line(0, nullptr, &at, 1000);
            return index;
        }
    }
}

void uSMANdri_list_from(int32_t from_index, int32_t to_index) {
    for (int32_t index = from_index; index >= 0; index = uLSIMPLE_next_line(index)) {
        int32_t at = index;
        std::string line;
        if (uSMfp_line_text(0, &at, line, true) > 0) {
            sink_write_crlf((line + "\n").c_str());
            uNT_flush_terminal();
        }
        if (index == to_index || at == to_index) break;
        index = at;
    }
}
