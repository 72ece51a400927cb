// uSVX, common area and jobs: owns the common area that #COMM$ is carried in
// across program changes (COMMON, the save and restore around CHAIN, SWAP and
// LOAD, its length for SYS 46), the user name of a job slot from the job
// table, and the ring read of a serial port, which answers "not available"
// while the package's port table is not part of this build. Calls the string
// table, the CALL arguments, the job table and the error raiser.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "basic_errors.h"
#include "kelm_control.h"
#include "ucallnew.h"
#include "ujobs.h"
#include "usst.h"
#include "ustring.h"
#include "usvx.h"

namespace {

constexpr int32_t kJobRecordMode = 2;

struct CommonArea {
    bool exists = false;
    std::vector<uint8_t> data;     // the size of the first COMMON
    int32_t length = 0;            // current length
    int32_t saved_length = 0;      // #COMM$'s length when it was saved
};
CommonArea common;

// #COMM$'s entry, -1 when the program has none.
int comm_variable() { return uSST_find_var("#COMM$"); }

bool has_storage(int v) { return uSST_var_dim(v) > 0 || uSST_var_capacity(v) > 0; }

}  // namespace

void uSVX_common() {
    uCALLnew_check_args("EE");
    const NumericValue size = uCALLnew_arg_number64(1);
    if (size <= 0) uSVX_fail(36);
    if (common.exists) {
        if (size > static_cast<NumericValue>(common.data.size())) uSVX_fail(28);
        common.length = static_cast<int32_t>(size);
    } else {
        if (size > INT32_MAX) uSVX_fail(23);
        common.data.assign(static_cast<size_t>(size), 0);
        common.exists = true;
        common.length = static_cast<int32_t>(size);
    }
    const int v = comm_variable();
    if (v >= 0 && !has_storage(v)) uSTRING_dim(v, static_cast<int32_t>(common.data.size()));
}

void uSVX_save_common() {
    if (!uSVX_mode() || !common.exists) return;
    const int v = comm_variable();
    if (v < 0 || !has_storage(v)) return;
    const int32_t n = std::clamp<int32_t>(uSST_var_length(v), 0, static_cast<int32_t>(common.data.size()));
    std::memcpy(common.data.data(), uSTRING_data(v), static_cast<size_t>(n));
    common.saved_length = n;
}

void uSVX_restore_common() {
    if (!uSVX_mode() || !common.exists) return;
    const int v = comm_variable();
    if (v < 0) return;
    if (!has_storage(v)) uSTRING_dim(v, static_cast<int32_t>(common.data.size()));
    const int32_t n = std::min({common.saved_length, uSST_var_dim(v), static_cast<int32_t>(common.data.size())});
    std::memcpy(uSTRING_data(v), common.data.data(), static_cast<size_t>(std::max(n, 0)));
    uSST_set_var_length(v, std::max(n, 0));
}

int64_t uSVX_common_size() { return common.exists ? common.length : 0; }

std::string uSVX_job_user(int32_t slot, int32_t mode) {
    if (mode != kJobRecordMode) uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED);
    if (slot < 1 || slot > uJOBS_slot_count()) uEXCEP_raise_error(ERR_54_BAD_JOB_SLOT);
    std::string user = uJOBS_slot_user(slot);
    for (char& c : user) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return user;
}

void uSVX_read_ring(int32_t) { uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED); }
