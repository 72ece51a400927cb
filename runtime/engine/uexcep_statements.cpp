// uEXCEP, its statements: ON ERR, ON IKEY, their INT forms and ONRET record the
// handler lines in the error handler state and return from a branch. Calls the
// error state, the line store, the line manager and the program-level end.
#include "uexcep_statements.h"

#include "kelm_control.h"
#include "engine.h"
#include "uengine.h"
#include "uexcep.h"
#include "ulman.h"
#include "ulsimple.h"
#include "uswap.h"

namespace {
// A typed ON ERR or ON IKEY has no program line of its own: recording the
// program's current line would later enter that line as if it held the
// handler, and running on would start the stored program. The typed line
// ends here, with nothing recorded.
void end_typed_handler_line() {
    if (uENGINE_immediate()) UNITRAN_resume_execution(RESUME_COMMAND_MODE);
}
}  // namespace

int uOP_ERR() {
    end_typed_handler_line();
    ErrorHandlerState& h = uEXCEP_state();
    h.on_err_line = uLSIMPLE_current_line();
    h.on_err_set = true;
    uLMAN_run_next_line();
    return 0;
}

int uOP_IKEY() {
    end_typed_handler_line();
    ErrorHandlerState& h = uEXCEP_state();
    h.on_ikey_line = uLSIMPLE_current_line();
    h.on_ikey_set = true;
    uLMAN_run_next_line();
    return 0;
}

int uOP_ERRINT() {
    uEXCEP_clear_on_err();
    return 0;
}

int uOP_IKEYINT() {
    uEXCEP_clear_on_ikey();
    return 0;
}

int uOP_ONRET() {
    ErrorHandlerState& h = uEXCEP_state();
    h.branch_state = 0;
    if (h.return_point < 0) uSWAP_end_program();
    int32_t target = h.return_point;
    h.return_point = -1;
    h.one_step = false;
    uENGINE_enter_line(target, 0);
    return 0;
}

void uEXCEPst_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(ERR), ENGINE_HANDLER(IKEY), ENGINE_HANDLER(ERRINT), ENGINE_HANDLER(IKEYINT),
                          ENGINE_HANDLER(ONRET)});
}
