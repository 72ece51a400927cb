// The built-in GUIX of uBUILTIN: reads the operation and its parameter text
// and hands them to the graphical client's raw command entry. Calls the
// argument interface and the GUI protocol.
#include "ubuiltin_gui.h"

#include <string>

#include "gui.h"
#include "ucallnew.h"

void uBUILTIN_guix() {
    if (uCALLnew_arg_count() >= 3) uCALLnew_check_args("eexn");
    else uCALLnew_check_args("eex");
    const int op = uCALLnew_arg_number(1);
    const std::string text = uCALLnew_arg_text(2);
    const int result = gui_command(op, text.data(), static_cast<int>(text.size()));
    if (uCALLnew_arg_count() >= 3) uCALLnew_set_number(3, result);
    uCALLnew_return();
}
