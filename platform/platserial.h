// Serial lines over termios: open a port exclusively, read and set its line
// parameters, count waiting input, read an exact count, write everything.
// Calls return a value or -1 with a Linux errno.
#pragma once

#include <cstddef>

struct termios;

namespace plat {

struct SerialParams {
  int baud = 0;          // bits per second
  int stop_bits = 1;     // 1 or 2
  int data_bits = 8;     // 5 to 8
  int parity = 0;        // 0 none, 1 even, 2 odd, 3 mark or space (kept as it is)
  bool xon_xoff = false; // software flow in both directions
  bool rts_cts = false;  // hardware handshake (request-to-send / clear-to-send)
};

// Opens a serial device for reading and writing, not as controlling terminal, marks
// it exclusive (no further opens) and puts the line in raw mode.
int serial_open(const char* path);
int serial_close(int fd);
int serial_get(int fd, SerialParams& p);
// Applies every field; EINVAL for a rate or size termios does not know.
int serial_set(int fd, const SerialParams& p);
// The translation between the parameters and a termios record (serial_get and
// serial_set use it). serial_to_termios: false with EINVAL for a rate or size
// termios does not know, or a stop-bit or parity code outside the above.
void serial_from_termios(const termios& t, SerialParams& p);
bool serial_to_termios(const SerialParams& p, termios& t);
// Raises request-to-send (where the device has modem lines; a pty has none: 0).
int serial_raise_rts(int fd);
// Bytes waiting to be read.
int serial_input_count(int fd);
// Reads until len bytes came, the line's read time-out ends a read with nothing, or
// an error; *got gets the count. 0 when all came, else -1.
int serial_read_exact(int fd, void* buf, std::size_t len, std::size_t* got);
// The read timing of a line: at least `minimum` bytes (0-255) per read, and
// `tenths` (0-255) tenths of a second as the termios VMIN/VTIME pair.
int serial_set_read_timing(int fd, int minimum, int tenths);
// Writes all bytes: 0, or -1.
int serial_write_all(int fd, const void* buf, std::size_t len);

}  // namespace plat
