// The channel operations that INPUT uses on channels other than the terminal
// (16), installed by the channel layer at start-up. Until then INPUT from a
// channel is not available (error 9054).
#pragma once
#include <cstdint>

#include "channel.h"

struct ChannelInputOps {
    // The channel checked (errors 27 and 44 raised) and its file made current:
    // its record.
    ChannelRecord* (*select)(int channel);
    // Up to n bytes from the channel's position: the count, 0 at its end, -1 on
    // a read error.
    int (*read)(int channel, void* buffer, int n);
    // Moves the channel's position back by n bytes; the new position.
    int64_t (*seek_back)(int channel, int64_t n);
};

const ChannelInputOps& channel_input_ops();
// Every field set.
void channel_input_install(const ChannelInputOps& ops);
