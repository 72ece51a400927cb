// Serial-port helpers in the system's own codes (stop bits 1/2, parity 0 none 1 even
// 2 odd, flow bits 0x3 XON/XOFF, 0x8/0x10 hardware handshake, -1 keeps a value),
// over plat's termios layer and device-name table.
#include "pxserial.h"

#include "pxbase.h"
#include "platfile.h"
#include "platserial.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace px {

int posix_serial_open_test_port(int* handle) {
  std::string path;
  if (!handle || !plat::device_path("COM2", path)) return 0;
  int fd = plat::serial_open(path.c_str());
  if (fd < 0) return 0;
  // "24,n,8,1,p": 2400 baud, no parity, 8 data bits, 1 stop bit, hardware handshake.
  if (posix_serial_set_params(fd, 2400, 1, 8, 0, PX_FLOW_CTS | PX_FLOW_RTS) != 0) {
    plat::serial_close(fd);
    return 0;
  }
  *handle = fd;
  return 1;
}

int posix_serial_close(int handle) { return plat::serial_close(handle) == 0 ? 1 : 0; }

int posix_serial_write_string(int handle, const char* text) {
  if (!text) return 0;
  return plat::serial_write_all(handle, text, std::strlen(text)) == 0 ? 1 : 0;
}

int posix_serial_read(int handle, void* buf, int* len) {
  if (!buf || !len || *len < 0) return 0;
  std::size_t got = 0;
  int rc = plat::serial_read_exact(handle, buf, static_cast<std::size_t>(*len), &got);
  *len = static_cast<int>(got);
  return rc == 0 ? 1 : 0;
}

int posix_serial_input_count(int handle, int* count) {
  int n = plat::serial_input_count(handle);
  if (count) *count = n < 0 ? 0 : n;
  return n < 0 ? 0 : 1;
}

int posix_serial_get_params(int handle, int* baud, int* stop, int* data, int* parity,
                            int* flow, int* spare) {
  plat::SerialParams p;
  if (plat::serial_get(handle, p) != 0) {
    posix_logf("GetCommState returned error %d", errno);
    return 0;
  }
  if (baud) *baud = p.baud;
  if (stop) *stop = p.stop_bits;
  if (data) *data = p.data_bits;
  if (parity && p.parity <= 2) *parity = p.parity;  // mark or space: left as it was
  if (flow) *flow = (p.xon_xoff ? PX_FLOW_XONXOFF : 0) | (p.rts_cts ? PX_FLOW_CTS | PX_FLOW_RTS : 0);
  if (spare) *spare = -1;
  return 1;
}

int posix_serial_set_params(int handle, int baud, int stop, int data, int parity, int flow) {
  plat::SerialParams p;
  if (plat::serial_get(handle, p) != 0) return 1;
  if (baud != -1) p.baud = baud;
  if (stop == 1 || stop == 2) p.stop_bits = stop;
  if (data != -1) p.data_bits = data;
  if (parity >= 0 && parity <= 2) p.parity = parity;
  if (flow != -1) {
    p.xon_xoff = (flow & 0x3) != 0;
    p.rts_cts = (flow & (PX_FLOW_CTS | PX_FLOW_RTS)) != 0;
  }
  if (plat::serial_set(handle, p) != 0) return 1;
  if (flow != -1 && plat::serial_raise_rts(handle) != 0) return 1;
  return 0;
}

}  // namespace px
