// uBUILTIN's MTDIO: reads, writes and block skips on a device channel (mode
// 7). No tape control is used: rewinding, skipping backwards and end-of-file
// marks are refused as the device cannot do them. The status word gets bits
// 0x840; a last system error 22 is BASIC error 63. Calls the argument
// interface, the channel table and the system's read and write.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "channel.h"
#include "ubuiltin.h"
#include "ucallnew.h"
#include "uexcep.h"
#include "uio.h"

namespace {

constexpr int kDeviceKind = 7;
constexpr int kBadMode = 30;
constexpr int kBlock = 512;
constexpr int kSkipAll = 4096;
constexpr uint32_t kOk = 1, kFailed = 0x8400, kEnd = 0x8101, kSkipFailed = 0x8100, kCannot = 0x9000;
constexpr uint32_t kStatusBits = 0x840;
constexpr int kMessageBadOperation = 9836;

enum MtdioOperation : int { MT_READ = 1, MT_REWIND = 2, MT_FORWARD = 4, MT_BACKWARD = 5, MT_WRITE = 6, MT_EOF = 7,
                            MT_NOTHING = 8 };

struct MtdioState {
    int last_error = 0;
    uint32_t status = kOk;
    int written_channel = -1;   // the channel written since it was opened, with its descriptor
    int written_fd = -1;
};
MtdioState g;

[[noreturn]] void finish(int status_at) {
    if (g.last_error == EINVAL) {
        g.last_error = 0;
        uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    }
    uCALLnew_set_number(status_at, static_cast<int32_t>(g.status | kStatusBits));
    uCALLnew_return();
}

void fail(uint32_t status, const char* message, int error) {
    g.status = status;
    g.last_error = error;
    if (message) std::fprintf(stderr, "%s\n", message);
}

}  // namespace

void uBUILTIN_mtdio() {
    const int n = uCALLnew_arg_count();
    if (n == 3) uCALLnew_check_args("EEEE");
    else if (n == 4) uCALLnew_check_args("EEESE");
    else if (n == 5) uCALLnew_check_args("EEEEEE");
    else uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    // Numbers beyond 32 bits are no channel and no operation, never their low word.
    const int32_t channel = uCALLnew_arg_int32(1, -1), operation = uCALLnew_arg_int32(2, 0);
    if (channel < 0 || channel >= uIO_channel_count()) uEXCEP_raise_error(CALL_ERROR_BAD_CHANNEL);
    if (!uIO_channel_open(channel)) uEXCEP_raise_error(CALL_ERROR_CHANNEL_CLOSED);
    if (uIO_channel(channel)->kind != kDeviceKind) uEXCEP_raise_error(kBadMode);
    const int fd = uIO_channel_descriptor(channel);
    const bool written = g.written_channel == channel && g.written_fd == fd;
    switch (operation) {
    case MT_READ: {
        if (n != 4) uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
        const int32_t capacity = uCALLnew_arg_string_var(3);
        std::vector<char> buf(static_cast<size_t>(capacity > 0 ? capacity : 0) + 1);
        const ssize_t got = ::read(fd, buf.data(), static_cast<size_t>(capacity > 0 ? capacity : 0));
        if (got > 0) {
            uCALLnew_write_string(3, buf.data(), static_cast<int32_t>(got));
            g.status = kOk;
        } else if (got == 0) {
            g.status = kEnd;
        } else {
            fail(kFailed, "mtdio read", errno);
        }
        break;
    }
    case MT_WRITE: {
        if (n != 4) uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
        const std::string data = uCALLnew_arg_text(3);
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        g.written_channel = channel;
        g.written_fd = fd;
        if (done < data.size()) fail(kFailed, "mtdio write", errno);
        else g.status = kOk;
        break;
    }
    case MT_REWIND: {
        if (written) {
            // Reopened for reading under the same descriptor.
            const int again = ::open(uIO_channel_path(channel).c_str(), O_RDONLY | O_CLOEXEC);
            if (again >= 0) {
                ::dup3(again, fd, O_CLOEXEC);
                ::close(again);
            }
            g.written_channel = -1;
        }
        fail(kCannot, "Can't rewind that device", EIO);
        break;
    }
    case MT_FORWARD: {
        if (n != 5) uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
        int32_t count = uCALLnew_arg_held32(3);
        if (count == 0) count = kSkipAll;
        int32_t blocks = 0;
        char buf[kBlock];
        g.status = kOk;
        while (blocks < count) {
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got <= 0) {
                g.status = kSkipFailed;
                if (got < 0) g.last_error = errno;
                break;
            }
            ++blocks;
        }
        uCALLnew_set_number(4, blocks);
        break;
    }
    case MT_BACKWARD:
        if (n != 5) uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
        fail(kCannot, "Can't move backwards on that device.", EIO);
        uCALLnew_set_number(4, 5);
        break;
    case MT_EOF:
        // Written end-of-file marks need the tape option, which this build does not offer.
        uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    case MT_NOTHING: break;
    default:
        uCALLnew_trace_message(kMessageBadOperation);
        uCALLnew_bad_function();
    }
    finish(n);
}
