// The channel table's record, shared by channel statements, record I/O, the
// channel cache, PRINT and the terminal layer. Channel 16 is the terminal.
#pragma once
#include <cstdint>

constexpr int CHANNEL_TERMINAL = 16;

struct ChannelRecord {
    int32_t kind = 0;            // 0 closed; mode digit (+10 spooled, +20 direct printer, ...)
    int32_t fd = -1;             // descriptor, -1 closed
    int32_t column = 0;          // output column kept by PRINT
    int32_t input_started = 0;
    int32_t eof = 0;
    int32_t reserved = 0;
    int64_t saved_position = -1; // -1 while held in a physical slot
    char name[257] = {};
    uint8_t flags = 0;           // bit 0 terminal, bit 1 pipe, bits 2-7 printer type
};

constexpr uint8_t CHANNEL_FLAG_TERMINAL = 0x1;
constexpr uint8_t CHANNEL_FLAG_PIPE = 0x2;
