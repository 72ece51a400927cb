// uBUILTIN's Sorvex calls: SETMREC (the record count of a Sorvex file; nothing
// outside the Sorvex mode), STMA9 (the user name of a job slot) and GETRINGBUF
// (a serial port's ring read). The arguments are checked here; the work is the
// Sorvex package's. Calls the argument interface and the dialect hooks.
#include <string>

#include "ubuiltin.h"
#include "ucallnew.h"
#include "dialect_hooks.h"

// record count, channel.
void uBUILTIN_setmrec() {
    uCALLnew_check_args("EEE");
    dialect_hooks().svx_set_max_records(uCALLnew_arg_number64(1), uCALLnew_arg_int32(2, -1));
    uCALLnew_return();
}

// mode, string variable, job slot: the slot's user name, cut to the variable.
void uBUILTIN_stma9() {
    uCALLnew_check_args("EESE");
    const std::string user = dialect_hooks().svx_job_user(uCALLnew_arg_int32(3, 0), uCALLnew_arg_int32(1, -1));
    uCALLnew_write_string(2, user.data(), static_cast<int32_t>(user.size()));
    uCALLnew_return();
}

// port.
void uBUILTIN_getringbuf() {
    uCALLnew_check_args("EE");
    dialect_hooks().svx_read_ring(uCALLnew_arg_int32(1, -1));
    uCALLnew_return();
}
