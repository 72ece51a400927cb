// uBUILTIN's ISAM functions: RDXGETREC and RDXDELREC (the current record number
// and a delete by record number), RDXSETFLOPT (a file option of two characters),
// RDXUSEAQ and RDXDISUSEAQ (an alternative query used or no longer used), each
// asked of the ISAM layer for the file on a channel. While no ISAM layer is
// started it answers "not handled": record numbers are then -1 and the others
// do nothing. Calls the argument interface, the channel table and the bridge.
#include <cstdint>
#include <string>

#include "basic_errors.h"
#include "channel.h"
#include "ubuiltin.h"
#include "ucallnew.h"
#include "uexcep.h"
#include "uio.h"

namespace {

constexpr size_t kOptionMax = 2;
constexpr size_t kQueryMax = 64;

bool channel_usable(int32_t channel) {
    return channel >= 0 && channel < uIO_channel_count() && uIO_channel_open(channel);
}

// channel, text: the text at most `limit` characters (else BASIC error 36); a
// bad channel is left alone as the layer leaves what it does not handle; the
// layer's answer other than done or not handled is raised.
void text_operation(size_t limit, int (*operation)(int, const char*)) {
    uCALLnew_check_args("EEX");
    const std::string text = uCALLnew_arg_text(2);
    if (text.size() > limit) uEXCEP_raise_error(ERR_36_STRING_TOO_SHORT);
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    const int r = channel_usable(channel) ? operation(channel, text.c_str()) : BRIDGE_NOT_HANDLED;
    if (r != 0 && r != BRIDGE_NOT_HANDLED) uEXCEP_raise_error(r);
    uCALLnew_return();
}

}  // namespace

// channel, numeric variable: the record number, -1 for a bad or closed channel
// or when the layer does not give one.
void uBUILTIN_rdxgetrec() {
    uCALLnew_check_args("EEN");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    int64_t record = -1;
    if (!channel_usable(channel) || isam_file_bridge().file_recnum(channel, &record) != 0) record = -1;
    uCALLnew_set_number64(2, record);
    uCALLnew_return();
}

// channel, record number: a numeric variable given as the number receives -1
// when the channel is bad or closed or the layer did not delete the record.
void uBUILTIN_rdxdelrec() {
    uCALLnew_check_args("EEE");
    const int32_t channel = uCALLnew_arg_int32(1, -1);
    const bool deleted = channel_usable(channel) && isam_file_bridge().file_delrec(channel, uCALLnew_arg_number64(2)) == 0;
    if (!deleted && uCALLnew_arg_type(2) <= CALL_ARG_ELEMENT2) uCALLnew_set_number(2, -1);
    uCALLnew_return();
}

void uBUILTIN_rdxsetflopt() { text_operation(kOptionMax, isam_file_bridge().set_file_option); }
void uBUILTIN_rdxuseaq() { text_operation(kQueryMax, isam_file_bridge().use_altquery); }
void uBUILTIN_rdxdisuseaq() { text_operation(kQueryMax, isam_file_bridge().disuse_altquery); }
