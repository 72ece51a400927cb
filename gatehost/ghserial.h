// The serial line service: the port ranges of Settings\Serial\<n>, one thread
// per port that serves one caller after the other with the plain login and a
// runtime session, and the SerialMessage text with its escapes. Calls the
// settings store, the serial handler and the session.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gatehost.h"

namespace gh {

constexpr size_t kMaxSerialPorts = 128;

// The ports of every range, at most 128; false (and no port) when a range is
// damaged.
bool ListSerialPorts(std::vector<int>* ports);
// Backslash escapes: \\ \b \n \r and \x with two hex digits; any other pair,
// and a \x without two hex digits, drops the backslash and that character.
std::string DecodeEscapes(const std::string& text);
// Opens the port and starts its thread into the listener table; false with the
// open's errno (0 when the thread did not start) in *error.
bool StartSerialPort(int port, uint32_t* error, HostOutputFunction out);

}  // namespace gh
