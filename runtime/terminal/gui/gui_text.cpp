// Text preparation for the graphical client's controls: owns no state. Offers
// the mapped and format-kept translations, the option preparation and the
// option-51 parser. Calls the terminal definition's translation tables.
#include "gui_text.h"

#include <cstring>

#include "tdf.h"
#include "textutil.h"

namespace {

// The length of the format specifier at text[i] (0 when none).
size_t specifier_at(const std::string& text, size_t i) {
    if (text[i] != '%' || i + 1 >= text.size()) return 0;
    const char c = text[i + 1];
    if (std::strchr("%bcdiptu", c) && c != 0) return 2;
    if (c == 'j' && i + 2 < text.size() && std::strchr("clr", text[i + 2]) && text[i + 2] != 0) return 3;
    return 0;
}

template <class Map>
std::string map_text(const std::string& text, bool format_kept, Map map) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t keep = format_kept ? specifier_at(text, i) : 0;
        if (keep) {
            out.append(text, i, keep);
            i += keep;
            continue;
        }
        out += map(static_cast<unsigned char>(text[i]));
        ++i;
    }
    return out;
}

}  // namespace

std::string gui_map_out(const std::string& text, bool format_kept, bool keep_bar) {
    return map_text(text, format_kept, [keep_bar](unsigned char c) {
        if (keep_bar && c == '|') return '|';
        int v = c;
        tdf_translate_out(&v);
        return static_cast<char>(v);
    });
}

std::string gui_map_in(const std::string& text, bool format_kept) {
    return map_text(text, format_kept, [](unsigned char c) { return static_cast<char>(tdf_translate_in(c)); });
}

int gui_translation_option(const std::string& value, GuiTranslation& flags) {
    std::string t;
    for (char c : value)
        if (c != ' ') t += c;
    t = upper_case(t);
    size_t at = 0;
    for (;;) {
        const size_t comma = t.find(',', at);
        const std::string part = t.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const bool in = part.rfind("TDFIN", 0) == 0, out = part.rfind("TDFOUT", 0) == 0;
        const size_t eq = part.find('=');
        if ((!in && !out) || eq == std::string::npos || eq + 1 >= part.size() ||
            (part[eq + 1] != 'Y' && part[eq + 1] != 'N'))
            return -1;
        (in ? flags.input : flags.output) = part[eq + 1] == 'Y';
        if (comma == std::string::npos) return 0;
        at = comma + 1;
    }
}

std::string gui_prepare_option(int option, const std::string& value, bool output_translation) {
    switch (option) {
    case 7:
    case 9:
    case 35:
    case 38:
    case 50:
    case 52: return output_translation ? gui_map_out(value) : value;
    case 24:
    case 25: return upper_case(value);
    case 39:
    case 40: return output_translation ? gui_map_out(value, true) : value;
    default: return value;
    }
}
