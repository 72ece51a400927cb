// uIO, the channel side of INPUT: the channel checked and its file made
// current, reads of the input blocks and the seek back of unread read-ahead,
// offered to the input layer through channel_input.h. Calls the channel table,
// the channel cache and the large-file seek.
#include "uio_input.h"

#include <unistd.h>

#include <cerrno>

#include "channel_input.h"
#include "kelm_control.h"
#include "lfs.h"
#include "ucc.h"
#include "uio.h"

namespace {

ChannelRecord* select_channel(int channel) {
    uIO_check_channel(channel);
    ChannelRecord* c = uIO_channel(channel);
    // The file of a channel the ISAM layer holds gives no text.
    if (c->bridge) uEXCEP_raise_error(ERR_47_CHANNEL_NOT_WRITABLE);
    uCC_channel_fd(channel);
    return c;
}

int read_channel(int channel, void* buffer, int n) {
    const int fd = uCC_channel_fd(channel);
    if (fd < 0) return -1;
    for (;;) {
        const ssize_t k = ::read(fd, buffer, static_cast<size_t>(n));
        if (k < 0 && errno == EINTR) continue;
        return static_cast<int>(k);
    }
}

// Also run while the channel cache parks the channel: a file still held in a
// slot is sought through its own descriptor, leaving the cache as it is.
int64_t seek_back(int channel, int64_t n) {
    const ChannelRecord* c = uIO_channel(channel);
    const int fd = c && c->fd >= 0 && c->saved_position < 0 ? c->fd : uCC_channel_fd(channel);
    if (fd < 0) return 0;
    const int64_t at = LFS_lseek(fd, -n, SEEK_CUR);
    return at < 0 ? 0 : at;
}

}  // namespace

void uIO_install_input_channels() { channel_input_install({select_channel, read_channel, seek_back}); }
