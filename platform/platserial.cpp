// Serial lines over termios (see platserial.h): speed table, character size, parity,
// stop bits, XON/XOFF and RTS/CTS flow, input count, exact reads and full writes.
#include "platserial.h"
#include "platfile.h"
#include "platretry.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace plat {
namespace {

struct Speed {
  int baud;
  speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}};

}  // namespace

int serial_open(const char* path) {
  int fd = retry_eintr([&] { return open(path, O_RDWR | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return -1;
  termios t{};
  if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0 || tcgetattr(fd, &t) != 0) {
    int e = errno;
    close(fd);
    errno = e == 0 ? ENOTTY : e;
    return -1;
  }
  // A port carries bytes as they are: no line editing, echo or translation.
  cfmakeraw(&t);
  t.c_cflag |= CREAD | CLOCAL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (retry_eintr([&] { return tcsetattr(fd, TCSANOW, &t); }) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int serial_close(int fd) { return close(fd); }

int serial_set_read_timing(int fd, int minimum, int tenths) {
  if (minimum < 0 || minimum > 255 || tenths < 0 || tenths > 255) {
    errno = EINVAL;
    return -1;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) return -1;
  t.c_cc[VMIN] = static_cast<cc_t>(minimum);
  t.c_cc[VTIME] = static_cast<cc_t>(tenths);
  return retry_eintr([&] { return tcsetattr(fd, TCSANOW, &t); });
}

void serial_from_termios(const termios& t, SerialParams& p) {
  speed_t sp = cfgetospeed(&t);
  p.baud = 0;
  for (const Speed& s : kSpeeds)
    if (s.code == sp) p.baud = s.baud;
  p.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  switch (t.c_cflag & CSIZE) {
    case CS5: p.data_bits = 5; break;
    case CS6: p.data_bits = 6; break;
    case CS7: p.data_bits = 7; break;
    default: p.data_bits = 8; break;
  }
  if (!(t.c_cflag & PARENB)) p.parity = 0;
  else if (t.c_cflag & CMSPAR) p.parity = 3;
  else p.parity = (t.c_cflag & PARODD) ? 2 : 1;
  p.xon_xoff = (t.c_iflag & (IXON | IXOFF)) != 0;
  p.rts_cts = (t.c_cflag & CRTSCTS) != 0;
}

bool serial_to_termios(const SerialParams& p, termios& t) {
  speed_t sp = 0;
  bool found = false;
  for (const Speed& s : kSpeeds)
    if (s.baud == p.baud) {
      sp = s.code;
      found = true;
    }
  tcflag_t size;
  switch (p.data_bits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: found = false; size = CS8; break;
  }
  if (!found || (p.stop_bits != 1 && p.stop_bits != 2) || p.parity < 0 || p.parity > 3) {
    errno = EINVAL;
    return false;
  }
  cfsetispeed(&t, sp);
  cfsetospeed(&t, sp);
  t.c_cflag = (t.c_cflag & ~CSIZE) | size | CREAD | CLOCAL;
  if (p.stop_bits == 2) t.c_cflag |= CSTOPB;
  else t.c_cflag &= ~CSTOPB;
  if (p.parity != 3) {  // 3: mark or space as the line has it
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    if (p.parity == 1) t.c_cflag |= PARENB;
    if (p.parity == 2) t.c_cflag |= PARENB | PARODD;
  }
  if (p.xon_xoff) t.c_iflag |= IXON | IXOFF;
  else t.c_iflag &= ~(IXON | IXOFF);
  if (p.rts_cts) t.c_cflag |= CRTSCTS;
  else t.c_cflag &= ~CRTSCTS;
  return true;
}

int serial_get(int fd, SerialParams& p) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return -1;
  serial_from_termios(t, p);
  return 0;
}

int serial_set(int fd, const SerialParams& p) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return -1;
  if (!serial_to_termios(p, t)) return -1;
  return retry_eintr([&] { return tcsetattr(fd, TCSANOW, &t); }) == 0 ? 0 : -1;
}

int serial_raise_rts(int fd) {
  int bits = TIOCM_RTS;
  if (ioctl(fd, TIOCMBIS, &bits) == 0) return 0;
  return (errno == ENOTTY || errno == EINVAL) ? 0 : -1;
}

int serial_input_count(int fd) {
  int n = 0;
  if (ioctl(fd, TIOCINQ, &n) != 0) return -1;
  return n;
}

int serial_read_exact(int fd, void* buf, std::size_t len, std::size_t* got) {
  std::size_t done = 0;
  auto* p = static_cast<char*>(buf);
  int rc = 0;
  while (done < len) {
    ssize_t n = retry_eintr([&] { return read(fd, p + done, len - done); });
    if (n <= 0) {  // 0: the line's read time-out passed with nothing
      rc = -1;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (got) *got = done;
  return rc;
}

int serial_write_all(int fd, const void* buf, std::size_t len) { return write_all(fd, buf, len); }

}  // namespace plat
