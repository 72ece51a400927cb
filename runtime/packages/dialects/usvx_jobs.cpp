// uSVX's job calls: the user name of a job slot from the job table, and the
// ring read of a serial port, which answers "not available" while the package's
// port table is not part of this build. Calls the job table and the error raiser.
#include <cctype>

#include "basic_errors.h"
#include "kelm_control.h"
#include "ujobs.h"
#include "usvx.h"

namespace {
constexpr int32_t kJobRecordMode = 2;
}  // namespace

std::string uSVX_job_user(int32_t slot, int32_t mode) {
    if (mode != kJobRecordMode) uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED);
    if (slot < 1 || slot > uJOBS_slot_count()) uEXCEP_raise_error(ERR_54_BAD_JOB_SLOT);
    std::string user = uJOBS_slot_user(slot);
    for (char& c : user) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return user;
}

void uSVX_read_ring(int32_t) { uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED); }
