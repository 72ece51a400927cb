// Test support: run a piece of code and report the BASIC error it raised
// (0 when it returned normally). Errors leave through the command loop's
// resume path, so the test stands in for the loop's restart point.
#pragma once
#include "kelm_control.h"
#include "uexcep.h"
#include "umain.h"

template <class F>
int basic_error_of(F&& body) {
    uMAIN_startup_finished();  // raise errors to the loop, not as fatal terminations
    ErrorHandlerState& h = uEXCEP_state();
    h.on_err_set = false;
    h.branch_state = 0;
    h.err_value = 0;
    try {
        body();
    } catch (const ResumeExecution&) {
        return h.err_value;
    }
    return 0;
}
