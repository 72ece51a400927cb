// uBUILTIN's small functions: HANGUP (the action taken when the terminal
// connection ends), PREVPROG (the calling program's name), FCLEAR (the
// process's files out of the file control table), INTERRUPT (the interrupt
// key held back or acted on), RAWKBD (raw keys), SORVEX (the Sorvex dialect
// switched off and back), _LIST (a line's listed text, through the lister the
// session puts in), HOT (an event key's routine) and GET27BUF (the bytes the
// terminal input read ahead after an escape). Calls the argument interface,
// the error handler, the level stack, the line table, the file control table,
// the key reader and the terminal input.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine.h"
#include "ubuiltin.h"
#include "ucallnew.h"
#include "udollar.h"
#include "uexcep.h"
#include "ukbd.h"
#include "dialect_hooks.h"
#include "ufctl.h"
#include "ulsimple.h"
#include "ushm.h"
#include "uswap.h"
#include "uunix_input.h"

namespace {

constexpr int kHangupTextMax = 99;
constexpr int kProgramNameMax = 20;

struct MiscState {
    LineLister lister = nullptr;
    bool dialect_saved = false;   // SORVEX 0 saved the mode for the next non-zero call
    int dialect_mode = 0;
};
MiscState g;

bool all_digits(const std::string& t) {
    if (t.empty()) return false;
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

void uBUILTIN_hangup() {
    if (uCALLnew_arg_count() != 3) {
        uCALLnew_trace_message(ERR_9843_CALL_ARGUMENT_COUNT);
        uCALLnew_bad_function();
    }
    uCALLnew_check_args("EEXN");
    const int32_t action = uCALLnew_arg_int32(1, -1);   // beyond 32 bits: outside 0-7
    if (action < 0 || action > 7) {
        uCALLnew_set_number(3, -1);
        uCALLnew_return();
    }
    std::string text = uCALLnew_arg_text(2).c_str();
    if (static_cast<int>(text.size()) > kHangupTextMax) text.resize(kHangupTextMax);
    int32_t value = 0;
    if (action == 5) value = std::atoi(text.c_str());
    if (action == 6 || action == 7) {
        // A line number of the program: its line-table entry, made when the line is missing.
        if (!all_digits(text)) uCALLnew_bad_function();
        const int32_t number = std::atoi(text.c_str());
        value = uLSIMPLE_find_line(number);
        if (value < 0) value = uLSIMPLE_line_slot_for_number(number);
        if (value < 0) uEXCEP_raise_error(CALL_ERROR_NO_LINE);
    }
    uEXCEP_set_hangup_action(action, text.c_str(), value);
    uCALLnew_set_number(3, 0);
    uCALLnew_return();
}

void uBUILTIN_prevprog() {
    if (uCALLnew_arg_count() != 1 || uCALLnew_arg_type(1) != CALL_ARG_STRING_VARIABLE ||
        uCALLnew_argument_row(2).kind != STR_WHOLE)
        uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    std::string name = uSWAP_previous_program();
    if (static_cast<int>(name.size()) > kProgramNameMax) name.resize(kProgramNameMax);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    uCALLnew_write_string(1, name.data(), static_cast<int32_t>(name.size()));
    uCALLnew_return();
}

void uBUILTIN_hot() {
    const int n = uCALLnew_arg_count();
    if (n < 2) uCALLnew_too_few_arguments();
    if (n > 3) uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    uCALLnew_check_args(n == 3 ? "EEEN" : "EEE");
    const NumericValue slot = uCALLnew_arg_number64(1);
    const NumericValue line = uCALLnew_arg_number64(2);
    // A line number (0: no routine); the line is looked up when the key comes,
    // so that the program may change in between.
    if (line < 0 || line > INT32_MAX) uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    const int previous = slot < 1 || slot > DOLLAR_EVENT_SLOTS
                             ? -1
                             : uDOLLAR_set_event_routine(static_cast<int>(slot), static_cast<int>(line));
    if (n == 3) uCALLnew_set_number(3, previous);
    uCALLnew_return();
}

void uBUILTIN_fclear() {
    const SharedStorageMode m = uSHM_mode();
    if (m != SharedStorageMode::detached && m != SharedStorageMode::alone) uFCTL_release_all();
    uCALLnew_return();
}

void uBUILTIN_interrupt() {
    uCALLnew_check_args("EE");
    const int32_t on = uCALLnew_arg_number(1);
    // 0: the interrupt key is held back (kept pending); 1: acted on again.
    if (on == 0) uEXCEP_set_mask(true);
    if (on == 1) uEXCEP_set_mask(false);
    uCALLnew_return();
}

void uBUILTIN_rawkbd() {
    uCALLnew_check_args("EE");
    uKBD_set_raw(uCALLnew_arg_number(1) != 0 ? 1 : 0);
    uCALLnew_return();
}

void uBUILTIN_sorvex() {
    uCALLnew_check_args("EE");
    if (uCALLnew_arg_number(1) != 0) {
        if (g.dialect_saved) dialect_hooks().svx_set_mode(g.dialect_mode);
        g.dialect_saved = false;
    } else {
        g.dialect_mode = dialect_hooks().svx_mode();
        g.dialect_saved = true;
        dialect_hooks().svx_set_mode(0);
    }
    uCALLnew_return();
}

void uBUILTIN_set_line_lister(LineLister lister) { g.lister = lister; }

void uBUILTIN_list() {
    uCALLnew_check_args("EES");
    if (!g.lister) uEXCEP_raise_error(CALL_ERROR_NOT_AVAILABLE);
    // A number beyond 32 bits is no line (an empty text), never its low word.
    const std::string text = g.lister(uCALLnew_arg_int32(1, -1));
    uCALLnew_write_string(2, text.data(), static_cast<int32_t>(text.size()));
    uCALLnew_return();
}

void uBUILTIN_get27buf() {
    uCALLnew_check_args("ES");
    const std::string held = uUNIX_escape_buffer();
    uCALLnew_write_string(1, held.data(), static_cast<int32_t>(held.size()));
    uCALLnew_return();
}
