// The channel table and the channel set-up of start-up: every channel closed,
// channel 16 on standard output, the channel cache, the terminal definition
// (fatal 9131), the printer definition (fatal 9087), the input defaults; the
// input time-out, the printer open/close strings and closing channels.
#pragma once
#include <cstdint>
#include <string>

#include "channel.h"

void uIO_init_channels();
void uIO_init_timeout();
void uIO_load_printer_strings();
// Closes one channel or all (all = true); release_locks also drops record locks.
void uIO_close(int channel, bool all, bool release_locks);

int uIO_channel_count();
ChannelRecord* uIO_channel(int channel);        // nullptr outside the table
// The descriptor of an open channel for outside code (user libraries, the
// serial calls): -1 for a number outside the table or a channel without a
// descriptor. A channel's pending output is written out first, and a parked
// channel is made current in the channel cache, once those exist.
int uIO_channel_descriptor(int channel);
int uIO_terminal_input_channel();
int32_t uIO_timeout_seconds();
const std::string& uIO_printer_open_string();
const std::string& uIO_printer_close_string();
