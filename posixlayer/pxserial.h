// Serial-port helpers: open, close, write, exact read, input count, and the line
// parameters in the system's own codes, over plat's termios layer. A handle is a
// descriptor.
#pragma once

namespace px {

// Flow-control bits.
inline constexpr int PX_FLOW_XONXOFF = 0x3;
inline constexpr int PX_FLOW_CTS = 0x8;
inline constexpr int PX_FLOW_RTS = 0x10;

// Opens the second COM port with "24,n,8,1,p"; 1, or 0 when it cannot be opened.
int posix_serial_open_test_port(int* handle);
int posix_serial_close(int handle);
// 1 only when every byte was written.
int posix_serial_write_string(int handle, const char* text);
// Reads *len bytes, writes back the count read; 1 only when all were read.
int posix_serial_read(int handle, void* buf, int* len);
// 1 with the count of bytes waiting, or 0 (count 0) on failure.
int posix_serial_input_count(int handle, int* count);
// 1, or 0 after logging "GetCommState returned error %d". stop: 1, 2 (-1 one and a
// half); parity 0 none, 1 even, 2 odd; spare is always -1.
int posix_serial_get_params(int handle, int* baud, int* stop, int* data, int* parity,
                            int* flow, int* spare);
// -1 keeps baud, data bits or flow; returns 0 on success and 1 on failure.
int posix_serial_set_params(int handle, int baud, int stop, int data, int parity,
                            int flow);

}  // namespace px
