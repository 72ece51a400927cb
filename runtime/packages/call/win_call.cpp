// The WINDOWS CALL package: owns the function-name table and the status
// positions. Offers win_call.h. Calls the CALL argument interface, the
// windows operations (win.h), the router's output state and the BASIC error raise.
#include "win_call.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "basic_errors.h"
#include "kelm_control.h"
#include "scr.h"
#include "sm.h"
#include "ucallnew.h"
#include "umenu.h"
#include "win.h"
#include "win_call_gui.h"

namespace {

const char* const kNames[WIN_FUNCTION_COUNT] = {
    "WINIT", "WCREATE", "WDELETE", "WHIDE", "WSHOW", "WMOVE", "WTOP", "WBOTTOM", "WSTAT", "MCREATE",
    "MDELETE", "MACTION", "WERASE", "MFKEY", "WMAKE", "WON", "WOFF", "WTITLE", "WCLEAR", "BOX",
    "WINFO", "WSREGION", "WSCROLLUP", "WSCROLLDOWN", "WMINIMISENOTSUPPORTED", "WATSAY", "WRESIZE",
    "MESSAGEBOX", "HOTSPOT", "FILEBROWSE", "FILETRANSFER", "CLEARHOTSPOTS", "STATUSMESSAGE",
    "SETGUIOPT", "TEXTBOX", "BUTTON", "CHECKBOX", "LISTBOX", "DELETEWO", "EDITBOX", "GETTEXT",
    "GETNUMBER", "DDEMESSAGE", "SETHELP", "ENABLEWO", "SETFOCUS", "ADDMENU", "SETTEXT", "SETNUMBER",
    "COMBOBOX", "RADIOBUTTON", "ADDITEM", "DELITEM", "SHOWWO", "GETGUIOPT", "AXCREATE", "AXCALL",
    "AXSET", "AXGET", "AXEVENT", "SETXTRAINF", "GETXTRAINF", "GETCOLOUR", "SETCOLOUR", "GETCOLOR",
    "SETCOLOR", "SETLEN", "HOTSPOTATTR", "GETWOTYPE", "LISTVIEW", "ADDCOLUMN", "ADDLVITEM",
    "ADDLVSUBITEM", "BEGINUPDATE", "ENDUPDATE", "RICHEDITBOX", "GON", "GOFF",
};

// Status argument position of each function (0: none); WRESIZE (26) is 2 or 6.
constexpr int kStatusPosition[WIN_FUNCTION_COUNT] = {
    1, 3, 2, 2, 2, 4, 2, 2, 4, 7,      // 0-9
    2, 3, 1, 4, 7, 1, 1, 4, 2, 5,      // 10-19
    3, 3, 2, 2, 0, 6, 2, 4, 9, 4,      // 20-29
    4, 1, 2, 3, 9, 8, 8, 8, 2, 8,      // 30-39
    3, 3, 3, 3, 3, 2, 6, 3, 3, 8,      // 40-49
    8, 4, 3, 3, 3, 10, 4, 4, 4, 5,     // 50-59
    4, 4, 4, 4, 4, 4, 3, 5, 3, 8,      // 60-69
    6, 6, 5, 2, 2, 8, 1, 1,            // 70-77
};

// Signatures checked before anything else (nullptr: none).
const char* signature_of(int n) {
    switch (n) {
    case 27: return "exxe";
    case 28: return "eeeeeexex";
    case 29: return "esxn";
    case 30: return "exxe";
    case 32: return "ex";
    case 33: return "eex";
    case 34: return "eeeeeexxe";
    case 35: case 36: case 37: case 39: case 49: case 50: case 69: case 75: return "eeeeeexe";
    case 38: case 45: case 73: case 74: return "ee";
    case 40: case 54: return "ees";
    case 41: case 68: return "een";
    case 42: return "ese";
    case 43: return "exe";
    case 44: case 48: case 52: case 53: case 66: return "eee";
    case 46: return "exxeee";
    case 47: return "eex";
    case 51: case 60: return "eeex";
    case 55: return "eeeeeexxxe";
    case 61: return "eees";
    case 62: case 64: return "eeen";
    case 63: case 65: return "eeee";
    case 67: return "exxxx";
    case 70: return "eeexee";
    case 71: return "eeexex";
    case 72: return "eeeex";
    default: return nullptr;
    }
}

constexpr int kWinit = 0, kWon = 15, kWoff = 16, kSetGuiOpt = 33, kMinimise = 24, kResize = 26;

int args() { return uCALLnew_arg_count(); }
std::string text(int i) { return i <= args() ? uCALLnew_arg_text(i) : std::string(); }
// Numbers held far from the int limits: positions and sizes are added to.
int number(int i) {
    return i <= args() ? static_cast<int>(std::clamp<NumericValue>(uCALLnew_arg_number64(i), -100000, 100000)) : 0;
}

// The menu functions: MCREATE (9), MDELETE (10), MACTION (11), MFKEY (13).
int menu_function(int n) {
    switch (n) {
    case 9: return uMENU_create(text(1), text(2), text(3), text(4), text(5), number(6));
    case 10: return uMENU_delete(text(1));
    // A key's value is returned as given: not held like a position.
    case 13: return uMENU_fkey(text(1), number(2), args() >= 3 ? uCALLnew_arg_number(3) : 0);
    default: break;
    }
    MenuAnswer answer;
    const int r = uMENU_action(text(1), number(2), &answer);
    if (r != UMENU_OK) return r;
    uCALLnew_set_number(2, answer.result);
    if (args() >= 4 && uCALLnew_is_string_type(uCALLnew_arg_type(4)) && uCALLnew_arg_type(4) != CALL_ARG_STRING &&
        !answer.text.empty())
        uCALLnew_write_string(4, answer.text.data(), static_cast<int32_t>(answer.text.size()));
    if (args() >= 5) uCALLnew_set_number(5, answer.highlighted);
    return UMENU_OK;
}

int run(int n) {
    switch (n) {
    case 0:
        uMENU_forget_all();
        return win_init();
    case 1: return win_create_from_text(text(1), text(2));
    case 2: return win_delete(text(1));
    case 3: return win_hide(text(1));
    case 4: return win_show(text(1));
    case 5: return win_move(text(1), number(2), number(3));
    case 6: return win_top(text(1));
    case 7: return win_bottom(text(1));
    case 8: {
        std::string name_out;
        int row = 0, column = 0;
        const int r = win_stat(text(1), &name_out, &row, &column);
        if (r == 0 || r == WIN_UNKNOWN_NAME) {
            if (!name_out.empty() && uCALLnew_is_string_type(uCALLnew_arg_type(1)) &&
                uCALLnew_arg_type(1) != CALL_ARG_STRING)
                uCALLnew_write_string(1, name_out.data(), static_cast<int32_t>(name_out.size()));
            if (r == 0 && args() >= 3) {
                uCALLnew_set_number(2, row);
                uCALLnew_set_number(3, column);
            }
        }
        return r;
    }
    case 9: case 10: case 11: case 13: return menu_function(n);
    case 12: return win_erase();
    case 14: return win_make(text(1), number(2), number(3), number(4), number(5), number(6));
    case 15: return win_on();
    case 16: return win_off();
    case 17: return win_title(text(1), text(2).substr(0, 255), number(3));
    case 18: return win_clear_named(text(1));
    case 19: return win_box(number(1), number(2), number(3), number(4), args() >= 6 ? number(6) : 0);
    case 20: {
        if (args() < 2 || (uCALLnew_arg_type(2) != CALL_ARG_STRING_VARIABLE && uCALLnew_arg_type(2) != CALL_ARG_STRING_PART) ||
            uCALLnew_arg_string_var(2) < 4)
            return WIN_NOT_AVAILABLE;
        uint8_t out[4];
        const int r = win_outer(text(1), out);
        if (r == 0) uCALLnew_write_string(2, out, 4);
        return r;
    }
    case 21: return win_scroll_region(number(1), number(2));
    case 22: return win_scroll(number(1), true);
    case 23: return win_scroll(number(1), false);
    case 24: return WIN_NOT_AVAILABLE;
    case 25: return win_atsay(text(1), number(2), number(3), text(4), number(5));
    case 26:
        if (args() < 4) return win_resize(text(1), true, 0, 0, 0, 0);
        return win_resize(text(1), false, number(2), number(3), number(4), number(5));
    case 27: {
        int button = number(3);
        const int r = win_message_box(text(1), text(2), &button);
        if (r == 0) uCALLnew_set_number(3, button);
        return r;
    }
    case 28: return scr_gui_mode() || scr_service_mode() ? win_call_gui(n) : 12;
    case 29: return scr_gui_mode() ? win_call_gui(n) : scr_service_mode() ? -1 : 12;
    case 30: return win_file_transfer(text(1), text(2), number(3));
    case 31: return win_clear_hotspots();
    case 32: return win_status_message(text(1));
    case 33: return win_call_gui(n);
    case 76: return win_gon();
    case 77: return win_goff();
    default: {
        // The graphical client's controls (12 when no client is connected).
        const int r = win_call_gui(n);
        return r == WIN_GUI_NOT_MINE ? 12 : r;
    }
    }
}

}  // namespace

int win_call_status_position(int n, int arguments) {
    if (n < 0 || n >= WIN_FUNCTION_COUNT) return -1;
    if (n == kResize) return arguments < 3 ? 2 : 6;
    return kStatusPosition[n];
}

void win_call_register() {
    if (uCALLnew_register_package("WINDOWS", win_call, WIN_FUNCTION_COUNT, kNames) != 0) {
        std::fputs("FAILURE IN WINDOWS INITIALISE\n", stderr);
        std::exit(1);
    }
}

void win_call() {
    const int n = uCALLnew_function_code();
    if (n < 0 || n >= WIN_FUNCTION_COUNT) uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED);
    if (scr_windows_inactive() && n != kWinit && n != kWon && n != kWoff && n != kSetGuiOpt) {
        const int p = kStatusPosition[n];
        if (p == 0 || args() < p) uCALLnew_argument_error(CALL_ERR_BAD_FUNCTION);
        uCALLnew_set_number(p, -1);
        uCALLnew_return();
    }
    if (const char* s = signature_of(n)) uCALLnew_check_args(s);
    const int result = run(n);
    // What the session writes next lands on the current window's cursor.
    scr_place_cursor();
    sm_flush();
    const int p = win_call_status_position(n, args());
    if (n == kMinimise || p == 0) uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED);
    if (args() >= p) uCALLnew_set_number(p, win_status_of(result));
    else if (result != 0) uCALLnew_argument_error(CALL_ERR_BAD_FUNCTION);
    uCALLnew_return();
}
