// Program levels: owns the level count; END of a level. Only level 0 exists
// until SWAP brings the level stack: END there resets the level state and
// returns to the command loop. Calls FOR/FN state, the line store and the resume.
#include "uswap.h"

#include "kelm_control.h"
#include "ufor.h"
#include "ulsimple.h"
#include "unitran.h"

namespace {
struct SwapState {
    int level = 0;
};
SwapState g;
}  // namespace

void uSWAP_end_program() {
    uFOR_clear_fn();
    uLSIMPLE_set_current_line(-1);
    UNITRAN_resume_execution(RESUME_COMMAND_MODE);
}

int uSWAP_level() { return g.level; }

int uSWAP_h_end() { uSWAP_end_program(); }
