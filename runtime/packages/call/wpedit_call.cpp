// The $WPEDIT CALL package: owns the argument check and the write-back of the
// parameter block. Offers wpedit_call.h. Calls the CALL argument interface, the
// editor and the BASIC error raise.
#include "wpedit_call.h"

#include <cstdio>
#include <cstdlib>

#include "basic_errors.h"
#include "kelm_control.h"
#include "ucallnew.h"
#include "wpedit.h"

void wpedit_call() {
    if (uCALLnew_arg_count() != 3 || uCALLnew_arg_type(1) != CALL_ARG_NUMERIC_VARIABLE ||
        uCALLnew_arg_type(2) != CALL_ARG_STRING_VARIABLE || uCALLnew_arg_type(3) != CALL_ARG_STRING_VARIABLE)
        uEXCEP_raise_error(ERR_63_BAD_PARAMETER);
    const int32_t capacity = uCALLnew_arg_string_var(3);
    int result = WPEDIT_BAD_BLOCK;
    if (uCALLnew_arg_length(2) >= WPEDIT_BLOCK_BYTES) {
        int32_t entries[WPEDIT_ENTRIES];
        wpedit_decode(reinterpret_cast<const uint8_t*>(uCALLnew_arg_string(2)), entries);
        result = wpedit_run(entries, uCALLnew_arg_string(3), capacity, wpedit_terminal_io());
        entries[WP_STATUS] = capacity;
        // Written back in place over the first 56 bytes.
        wpedit_encode(entries, reinterpret_cast<uint8_t*>(uCALLnew_arg_string(2)));
    }
    uCALLnew_set_number(1, result);
}

void wpedit_register() {
    static const char* const names[] = {"$WPEDIT"};
    if (uCALLnew_register_package("$WPEDIT", wpedit_call, 1, names) != 0) {
        std::fputs("FAILURE IN WPEDIT INITIALISE\n", stderr);
        std::exit(1);
    }
}
