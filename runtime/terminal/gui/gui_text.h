// Preparation of the texts the graphical client's controls and options take:
// output and input translation through the terminal definition's tables (with
// format specifiers kept where asked), the option-dependent preparation of a
// GUI option value, and the local translation switch of option 51.
#pragma once
#include <string>

// Each character through the output translation table; with format_kept every
// format specifier of the untranslated text is put back unchanged ("%" and one
// of % b c d i p t u, or "%j" and one of c l r). keep_bar: "|" stays "|".
std::string gui_map_out(const std::string& text, bool format_kept = false, bool keep_bar = false);
// Each character through the inverse table; format_kept as above.
std::string gui_map_in(const std::string& text, bool format_kept = false);

struct GuiTranslation {
    bool input = false;
    bool output = false;
};
// Option 51: blanks removed, upper-cased, split at commas; each part begins
// with TDFIN or TDFOUT and holds "=" and Y or N. 0, or -1 at the first other
// part (the parts before it keep their effect).
int gui_translation_option(const std::string& value, GuiTranslation& flags);
// The value of option n as it goes to the client (output translation on or
// off); option 51 is not sent and is handled by gui_translation_option.
std::string gui_prepare_option(int option, const std::string& value, bool output_translation);
