// uCOMM: COMMREAD and COMMWRITE. Both take a channel number (BASIC error 27
// outside the table, 44 for a channel without a descriptor, 9404 when the
// descriptor is no terminal line); COMMREAD on channel 16 reads standard input.
// A failed read or write writes "commread" or "commwrite" to the error stream
// and gives the count -1. Calls the argument interface, the channel table and
// the serial helpers of posixlayer and plat.
#include "ucomm.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "channel.h"
#include "platserial.h"
#include "pxserial.h"
#include "ubuiltin.h"
#include "ucallnew.h"
#include "uexcep.h"
#include "uio.h"

namespace {

// The descriptor of the call's channel argument, after the channel checks.
int line_descriptor(bool read) {
    const int channel = uCALLnew_arg_int32(1, -1);   // beyond 32 bits: no channel
    if (channel < 0 || channel >= uIO_channel_count()) uEXCEP_raise_error(CALL_ERROR_BAD_CHANNEL);
    int fd = read && channel == CHANNEL_TERMINAL ? STDIN_FILENO : uIO_channel_descriptor(channel);
    if (fd < 0) uEXCEP_raise_error(CALL_ERROR_CHANNEL_CLOSED);
    if (!::isatty(fd)) uEXCEP_raise_error(CALL_ERROR_NOT_TERMINAL);
    return fd;
}

}  // namespace

void uCOMM_read() {
    uCALLnew_check_args("eesn");
    const int fd = line_descriptor(true);
    const int capacity = uCALLnew_arg_string_var(2);
    std::vector<char> buf(static_cast<size_t>(capacity > 0 ? capacity : 0));
    int got = capacity;
    errno = 0;
    const int all = capacity > 0 ? px::posix_serial_read(fd, buf.data(), &got) : 1;
    if (!all && got == 0 && errno != 0) {
        std::fputs("commread\n", stderr);
        uCALLnew_set_number(3, -1);
        uCALLnew_return();
    }
    uCALLnew_write_string(2, buf.data(), got);
    uCALLnew_set_number(3, got);
    uCALLnew_return();
}

void uCOMM_get() {
    const int n = uCALLnew_arg_count();
    if (n == 7) uCALLnew_check_args("EENNNNNN");
    else if (n == 9) uCALLnew_check_args("EENNNNNNNN");
    else uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    const int fd = line_descriptor(false);
    int baud = 0, stop = 0, data = 0, parity = 0, flow = 0, spare = 0;
    if (!px::posix_serial_get_params(fd, &baud, &stop, &data, &parity, &flow, &spare))
        uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    const int32_t values[] = {baud, parity, data, stop, flow};
    for (int i = 0; i < 5; ++i) uCALLnew_set_number(2 + i, values[i]);
    for (int i = 7; i <= n; ++i) uCALLnew_set_number(i, -1);
    uCALLnew_return();
}

void uCOMM_set() {
    const int n = uCALLnew_arg_count();
    if (n == 7) uCALLnew_check_args("EEEEEEEE");
    else if (n == 9) uCALLnew_check_args("EEEEEEEEEE");
    else uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    const int fd = line_descriptor(false);
    int baud = 0, stop = 0, data = 0, parity = 0, flow = 0, spare = 0;
    if (!px::posix_serial_get_params(fd, &baud, &stop, &data, &parity, &flow, &spare))
        uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    // A setting beyond 32 bits is -2, which the line refuses (speed, data bits)
    // or leaves (stop bits, parity); the flow value is read as its bits.
    auto keep = [](int i, int current) {
        const int32_t given = uCALLnew_arg_int32(i, -2);
        return given == -1 ? current : given;
    };
    // The extra value (argument 7) has no counterpart on a Linux line.
    if (px::posix_serial_set_params(fd, keep(2, baud), keep(5, stop), keep(4, data), keep(3, parity),
                                    uCALLnew_arg_number(6) == -1 ? flow : uCALLnew_arg_number(6)) != 0)
        uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    int32_t minimum = 1, tenths = 0;
    if (n == 9) {
        minimum = uCALLnew_arg_held32(8);
        tenths = uCALLnew_arg_held32(9);
        if (minimum == -1 || tenths == -1) uCALLnew_return();
    }
    if (plat::serial_set_read_timing(fd, std::clamp(minimum, 0, 255), std::clamp(tenths, 0, 255)) != 0)
        uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    uCALLnew_return();
}

void uCOMM_write() {
    uCALLnew_check_args("eexn");
    const int fd = line_descriptor(false);
    const std::string text = uCALLnew_arg_text(2);
    if (plat::serial_write_all(fd, text.data(), text.size()) != 0) {
        std::fputs("commwrite\n", stderr);
        uCALLnew_set_number(3, -1);
        uCALLnew_return();
    }
    uCALLnew_set_number(3, static_cast<int32_t>(text.size()));
    uCALLnew_return();
}
