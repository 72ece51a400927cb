// uIO's native writes and record fields: the one write-error rule that every
// write of the channel code follows (PRINT's channel output included), writes
// to a channel's file, and the number and string fields that READ FILE and
// WRITE move on the selected channels. Calls the channel cache, the channel
// output buffer, the bridge, the error log and the error raise.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data_bridges.h"
#include "kelm_control.h"
#include "platproc.h"
#include "ucc.h"
#include "uio.h"
#include "untchan.h"
#include "uunix.h"

void uIO_native_write(int fd, const void* data, size_t length, bool pipe) {
    const char* p = static_cast<const char*>(data);
    size_t rest = length;
    while (rest > 0) {
        const ssize_t k = pipe ? plat::write_pipe(fd, p, rest) : ::write(fd, p, rest);
        if (k > 0) {
            p += k;
            rest -= static_cast<size_t>(k);
            continue;
        }
        const int err = k < 0 ? errno : 0;
        if (err == EINTR || err == ENOTTY) continue;
        if (err == EBADF) uEXCEP_raise_error(ERR_47_CHANNEL_NOT_WRITABLE);
        // A write that stops short: the file-size limit, a full disk.
        if (k == 0 || err == EFBIG || err == ENOSPC || err == EDQUOT) uEXCEP_raise_error(ERR_NEG152_SHORT_WRITE);
        if (err == EIO) {
            int failing = fd;
            uCCreopen(k, &failing, p, rest);
            return;
        }
        std::perror("write");
        errno = err;
        uUNIX_log_error(nullptr, static_cast<long>(k), static_cast<long>(rest));
        uEXCEP_raise_error(ERR_9138_CHANNEL_WRITE);
    }
}

void uIO_channel_write(int channel, const void* data, size_t length) {
    uIO_check_channel(channel);
    uNT_flush_channel(channel);
    const int fd = uCC_channel_fd(channel);
    uIO_native_write(fd, data, length, uIO_is_pipe(channel));
}

int32_t uIO_read_field(uint8_t* buffer, int32_t length) {
    const int channel = uIO_input_channel();
    uIO_check_channel(channel);
    ChannelRecord* c = uIO_channel(channel);
    if (length <= 0) return 0;
    int32_t got = 0;
    const int r = channel_bridge().stream_read(channel, buffer, length);
    if (r == 0) {
        got = length;
    } else if (r == BRIDGE_NOT_HANDLED) {
        uNT_flush_channel(channel);
        const int fd = uCC_channel_fd(channel);
        while (got < length) {
            const ssize_t k = ::read(fd, buffer + got, static_cast<size_t>(length - got));
            if (k > 0) {
                got += static_cast<int32_t>(k);
                continue;
            }
            if (k < 0 && errno == EINTR) continue;
            break;
        }
    }
    if (got < length) c->eof = 1;
    return got;
}

void uIO_write_field(const uint8_t* data, int32_t length, int32_t field_length) {
    const int channel = uIO_output_channel();
    length = std::max<int32_t>(length, 0);
    const int r = channel_bridge().stream_write(channel, data, length, std::max(field_length, length));
    if (r == 0) return;
    if (r != BRIDGE_NOT_HANDLED) uEXCEP_raise_error(r);
    uIO_channel_write(channel, data, static_cast<size_t>(length));
    static const uint8_t zeros[512] = {};
    for (int32_t rest = field_length - length; rest > 0;) {
        const int32_t piece = std::min<int32_t>(rest, sizeof zeros);
        uIO_channel_write(channel, zeros, static_cast<size_t>(piece));
        rest -= piece;
    }
    // The database-integration layer is told of the whole field.
    if (field_length <= length) {
        data_sync_hooks().forward_block_write(channel, data, length);
    } else {
        std::vector<uint8_t> field(static_cast<size_t>(field_length), 0);
        if (length > 0) std::memcpy(field.data(), data, static_cast<size_t>(length));
        data_sync_hooks().forward_block_write(channel, field.data(), field_length);
    }
}
