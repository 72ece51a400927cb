// The telnet input parser (see plattelnet.h). The state word holds the parser's
// position in its low byte and a pending option command in the next.
#include "plattelnet.h"

namespace plat {

namespace {

enum Position { kData = 0, kAfterCr = 1, kAfterIac = 2, kOption = 3, kSub = 4, kSubIac = 5 };

}  // namespace

TelnetInput telnet_feed(int* state, unsigned char b, TelnetEvent* event) {
    const int pos = *state & 0xff;
    const unsigned char pending = static_cast<unsigned char>((*state >> 8) & 0xff);
    switch (pos) {
    case kAfterCr:
        *state = kData;
        if (b == 0) return TelnetInput::nothing;
        [[fallthrough]];
    case kData:
        if (b == kTelnetIac) {
            *state = kAfterIac;
            return TelnetInput::nothing;
        }
        *state = b == '\r' ? kAfterCr : kData;
        event->byte = b;
        return TelnetInput::data;
    case kAfterIac:
        if (b == kTelnetIac) {
            *state = kData;
            event->byte = b;
            return TelnetInput::data;
        }
        if (b == kTelnetSb) {
            *state = kSub;
            return TelnetInput::nothing;
        }
        if (b >= kTelnetWill) {
            *state = kOption | (b << 8);
            return TelnetInput::nothing;
        }
        // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, a stray SE, or an undefined byte:
        // a command of its own, without an option byte.
        *state = kData;
        event->command = b;
        return TelnetInput::command;
    case kOption:
        *state = kData;
        event->command = pending;
        event->option = b;
        return TelnetInput::option;
    case kSub:
        if (b == kTelnetIac) *state = kSubIac;
        return TelnetInput::nothing;
    default:   // IAC inside a sub-negotiation: SE ends it, IAC IAC is a data byte of it
        *state = b == kTelnetSe ? kData : kSub;
        return TelnetInput::nothing;
    }
}

}  // namespace plat
