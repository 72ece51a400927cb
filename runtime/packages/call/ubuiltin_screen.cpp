// uBUILTIN's SSTORE and SLOAD: the screen or a rectangle of it saved into a
// string (8 header bytes, then two bytes per cell, attribute first unless
// BBATTRIBORDER begins with "C") and written back with the cursor; with a
// graphical client its screen is saved and restored by number as well. Calls
// the argument interface, the screen manager and the graphical client.
#include <string>
#include <vector>

#include "gui.h"
#include "sm.h"
#include "ubuiltin.h"
#include "ucallnew.h"
#include "ugenv_ov.h"
#include "uprint.h"

namespace {

constexpr int kHeader = 8;
constexpr int kGuiSave = 141;
constexpr int kGuiRestore = 140;
constexpr int kMessageOutsideScreen = 9841;

struct ScreenState {
    int gui_number = 0;   // the graphical client's next saved screen
};
ScreenState g;

bool character_first() {
    const char* order = uGENV_ov_getenv("BBATTRIBORDER");
    return order && order[0] == 'C';
}

[[noreturn]] void refuse(int message) {
    uCALLnew_trace_message(message);
    uCALLnew_bad_function();
}

}  // namespace

void uBUILTIN_sstore() {
    const int n = uCALLnew_arg_count();
    if (n != 1 && n != 5) uCALLnew_too_few_arguments();
    uCALLnew_check_args(n == 1 ? "ES" : "ESEEEE");
    uPRINT_flush_terminal();
    int cursor_row = 0, cursor_column = 0, rows = 0, columns = 0;
    sm_get_cursor_and_size(&cursor_row, &cursor_column, &rows, &columns);
    // The rectangle in 64 bits: a row or size beyond 32 bits is outside the
    // screen, never its low word.
    NumericValue row = 1, column = 1, tall = rows, wide = columns;
    if (n == 5) {
        row = uCALLnew_arg_number64(2);
        column = uCALLnew_arg_number64(3);
        tall = uCALLnew_arg_number64(4);
        wide = uCALLnew_arg_number64(5);
    }
    if (row < 1 || column < 1 || tall < 1 || wide < 1 || tall > 255 || wide > 255 || row - 1 > rows - tall ||
        column - 1 > columns - wide)
        refuse(kMessageOutsideScreen);
    const int top = static_cast<int>(row - 1), left = static_cast<int>(column - 1);
    const int height = static_cast<int>(tall), width = static_cast<int>(wide);
    const int64_t needed = kHeader + int64_t{2} * height * width;
    if (uCALLnew_arg_string_var(1) < needed) refuse(ERR_9849_CALL_ARGUMENT_TOO_SHORT);
    std::vector<uint8_t> out(static_cast<size_t>(needed), 0);
    out[0] = static_cast<uint8_t>(top);
    out[1] = static_cast<uint8_t>(left);
    out[2] = static_cast<uint8_t>(height);
    out[3] = static_cast<uint8_t>(width);
    out[4] = static_cast<uint8_t>(cursor_row);
    out[5] = static_cast<uint8_t>(cursor_column);
    const bool gui = gui_front_end();
    out[6] = static_cast<uint8_t>(gui ? g.gui_number : 0);
    const bool char_first = character_first();
    size_t at = kHeader;
    for (int r = top; r < top + height; ++r)
        for (int c = left; c < left + width; ++c) {
            const uint8_t ch = static_cast<uint8_t>(sm_char_at(r, c)), attr = static_cast<uint8_t>(sm_attr_at(r, c));
            out[at++] = char_first ? ch : attr;
            out[at++] = char_first ? attr : ch;
        }
    uCALLnew_write_string(1, out.data(), static_cast<int32_t>(out.size()));
    if (gui) {
        const std::string text = std::to_string(g.gui_number) + ";";
        gui_command(kGuiSave, text.c_str(), static_cast<int>(text.size()));
        ++g.gui_number;
    }
    uCALLnew_return();
}

void uBUILTIN_sload() {
    uCALLnew_check_args("EX");
    const std::string saved = uCALLnew_arg_text(1);
    if (saved.size() < static_cast<size_t>(kHeader)) refuse(ERR_9849_CALL_ARGUMENT_TOO_SHORT);
    const auto* p = reinterpret_cast<const uint8_t*>(saved.data());
    const int top = p[0], left = p[1], height = p[2], width = p[3], cursor_row = p[4], cursor_column = p[5];
    if (saved.size() < static_cast<size_t>(kHeader + 2 * height * width)) refuse(ERR_9849_CALL_ARGUMENT_TOO_SHORT);
    uPRINT_flush_terminal();
    int row_now = 0, column_now = 0, rows = 0, columns = 0;
    sm_get_cursor_and_size(&row_now, &column_now, &rows, &columns);
    if (top + height > rows || left + width > columns || cursor_row >= rows || cursor_column >= columns)
        refuse(kMessageOutsideScreen);
    const bool char_first = character_first();
    size_t at = kHeader;
    for (int r = top; r < top + height; ++r)
        for (int c = left; c < left + width; ++c) {
            const uint8_t a = p[at], b = p[at + 1];
            at += 2;
            sm_put_cell(r, c, char_first ? a : b, char_first ? b : a);
        }
    sm_set_cursor(cursor_row, cursor_column);
    sm_flush();
    if (gui_front_end()) {
        const std::string text = std::to_string(p[6]) + ";";
        gui_command(kGuiRestore, text.c_str(), static_cast<int>(text.size()));
    }
    uCALLnew_return();
}
