// uSVX's file calls: the record-count change of a Sorvex file. Its file view
// is not part of this build, so in the Sorvex mode the call answers "not
// available"; outside the mode it does nothing. Calls the error raiser.
#include "basic_errors.h"
#include "kelm_control.h"
#include "usvx.h"

void uSVX_set_max_records(int64_t, int32_t) {
    if (!uSVX_mode()) return;
    uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED);
}
