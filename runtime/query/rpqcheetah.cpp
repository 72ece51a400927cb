// rpqcheetah: the CHEETAH stand-in package (see rpqcheetah.h).
#include "rpqcheetah.h"

#include "ucallnew.h"

namespace {

const char* const kNames[] = {"CHINIT", "CHOPEN", "CHCLOSE", "CHGET", "CHSTART", "CHNEXT", "CHREAD"};

enum CheetahFunction : int { CH_INIT, CH_OPEN, CH_CLOSE, CH_GET, CH_START, CH_NEXT, CH_READ };

// The last numeric variable among the arguments gets the answer.
void answer(int32_t value) {
    for (int i = uCALLnew_arg_count(); i >= 1; --i) {
        if (uCALLnew_arg_type(i) == CALL_ARG_NUMERIC_VARIABLE) {
            uCALLnew_set_number(i, value);
            return;
        }
    }
}

void dispatch() {
    switch (uCALLnew_function_code()) {
        case CH_INIT:
        case CH_CLOSE: answer(0); break;
        case CH_OPEN: answer(-1); break;   // not available: no such file can be opened
        default: answer(-4); break;        // no record
    }
}

}  // namespace

void RPQcheetah_register_package() {
    if (uCALLnew_register_package("CHEETAH", dispatch, 7, kNames) != 0)
        uCALLnew_init_failure("\nFailed to initialise CHEETAH package\n");
}
