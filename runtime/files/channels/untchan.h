// The channel output buffer of PRINT: 128 bytes that belong to one channel at
// a time, written out when full, when another channel prints, and whenever the
// channel code is about to use the channel's file; a line feed is written as
// CR LF unless BBUNIXTEXT=Y. Writing out follows the one write-error rule.
#pragma once
#include <cstdint>

// One character for a channel other than the terminal.
void uNT_channel_putc(int channel, int c);
// Writes out the pending bytes when they belong to the channel (with
// KELMNTFLUSHPRT=Y the file is then committed to disk).
void uNT_flush_channel(int channel);
// Writes out the pending bytes of whichever channel owns them; that channel, or -1.
int uNT_flush_pending_channel();
// Forgets the pending bytes of a channel that is closed without them.
void uNT_drop_channel_output(int channel);
// The channel whose last write out came up short, -1 none.
int uNT_short_write_channel();
