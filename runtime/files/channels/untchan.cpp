// The channel output buffer: owns the 128 pending bytes, their channel and the
// channel of the last short write. Writing out resolves the channel's file
// through the channel cache and writes under the channel code's write-error
// rule. Calls the channel cache, the native write and the settings.
#include "untchan.h"

#include <unistd.h>

#include <cstring>

#include "channel.h"
#include "kelm_control.h"
#include "ucc.h"
#include "uconfig.h"
#include "uinpnew.h"
#include "uio.h"
#include "untsetup.h"

namespace {

constexpr int kBufferSize = 128;

struct ChanOutState {
    uint8_t bytes[kBufferSize] = {};
    int count = 0;
    int owner = -1;
    int short_write = -1;
};
ChanOutState g;

// Writes out the pending bytes (taken out of the buffer first, so that a failed
// write does not leave them to be written again).
void write_out() {
    if (g.owner < 0 || g.count == 0) {
        g.owner = -1;
        g.count = 0;
        return;
    }
    uint8_t copy[kBufferSize];
    const int n = g.count;
    const int channel = g.owner;
    std::memcpy(copy, g.bytes, static_cast<size_t>(n));
    g.count = 0;
    g.owner = -1;
    const int fd = uCC_channel_fd(channel);
    if (fd < 0) uEXCEP_raise_error(ERR_47_CHANNEL_NOT_WRITABLE);
    g.short_write = channel;
    uIO_native_write(fd, copy, static_cast<size_t>(n), uIO_is_pipe(channel));
    g.short_write = -1;
    if (uNT_setup_options().flush_prt) ::fsync(fd);
}

void append(int c) {
    if (g.count >= kBufferSize) write_out();
    g.bytes[g.count++] = static_cast<uint8_t>(c);
}

}  // namespace

void uNT_channel_putc(int channel, int c) {
    // The file of a channel the ISAM layer holds takes no text.
    if (const ChannelRecord* r = uIO_channel(channel); r && r->bridge) uEXCEP_raise_error(ERR_47_CHANNEL_NOT_WRITABLE);
    if (g.owner >= 0 && g.owner != channel) write_out();
    g.owner = channel;
    if (c == '\n' && !uCONFIG_settings().unix_text) append('\r');
    append(c);
    if (g.count >= kBufferSize) write_out();
}

void uNT_flush_channel(int channel) {
    // INPUT's read-ahead goes back to the file before the file is used otherwise.
    uINPNEW_discard_readahead_of(channel);
    if (g.owner == channel) write_out();
}

int uNT_flush_pending_channel() {
    const int channel = g.owner;
    write_out();
    return channel;
}

void uNT_drop_channel_output(int channel) {
    if (g.owner != channel) return;
    g.owner = -1;
    g.count = 0;
}

int uNT_short_write_channel() { return g.short_write; }
