// The telnet input parser shared by the runtime's socket filter and the session
// server's connection handler: one received byte at a time, it tells data bytes
// from option requests (WILL, WONT, DO, DONT and their option), two-byte commands
// (NOP, DM, BRK, IP, AO, AYT, EC, EL, GA) and sub-negotiations (IAC SB ... IAC SE,
// dropped whole). IAC IAC is the data byte 255; a NUL after a carriage return is
// dropped. The caller decides what to answer. No system calls.
#pragma once

namespace plat {

constexpr unsigned char kTelnetIac = 255;
constexpr unsigned char kTelnetDont = 254;
constexpr unsigned char kTelnetDo = 253;
constexpr unsigned char kTelnetWont = 252;
constexpr unsigned char kTelnetWill = 251;
constexpr unsigned char kTelnetSb = 250;
constexpr unsigned char kTelnetNop = 241;
constexpr unsigned char kTelnetSe = 240;

enum class TelnetInput {
    nothing,   // the byte belongs to a command that is not complete yet, or is dropped
    data,      // byte: a data byte
    option,    // command (WILL, WONT, DO or DONT) and option
    command,   // command: a two-byte command
};

struct TelnetEvent {
    unsigned char byte = 0;
    unsigned char command = 0;
    unsigned char option = 0;
};

// Feeds one received byte. state (0 at the start of a connection) carries the
// parser between bytes and blocks.
TelnetInput telnet_feed(int* state, unsigned char b, TelnetEvent* event);

}  // namespace plat
