// Serial helpers on one end of a pseudo-terminal pair: line parameters in the
// system's codes, flow bits, "keep" values, bytes across the pair, bad handles.
#include "pxserial.h"
#include "platserial.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

class PxSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    port_ = plat::serial_open(ptsname(master_));
    ASSERT_GE(port_, 0);
  }
  void TearDown() override {
    px::posix_serial_close(port_);
    close(master_);
  }
  struct Params {
    int baud = 0, stop = 0, data = 0, parity = 0, flow = 0, spare = 0;
  };
  Params get() {
    Params p;
    EXPECT_EQ(px::posix_serial_get_params(port_, &p.baud, &p.stop, &p.data, &p.parity, &p.flow, &p.spare), 1);
    return p;
  }
  int master_ = -1, port_ = -1;
};

// A pty keeps speed, stop bits and flow control; it forces 8 data bits and no parity
// (those are checked on the termios translation in the platform's tests).
TEST_F(PxSerial, SetThenGetGivesTheSameParameters) {
  struct Case {
    int baud, stop, flow;
    int want_baud, want_stop, want_flow;
    const char* why;
  } cases[] = {
      {9600, 2, 0, 9600, 2, 0, "9600, 2 stop bits, no flow"},
      {19200, 1, 0x3, 19200, 1, 0x3, "XON/XOFF"},
      {2400, 1, 0x18, 2400, 1, 0x18, "hardware handshake"},
      {-1, 1, 0x8, 2400, 1, 0x18, "baud kept; 0x8 switches on RTS handshake too"},
      {115200, 2, 0x1B, 115200, 2, 0x1B, "both kinds of flow"},
      {-1, 3, -1, 115200, 2, 0x1B, "another stop code and -1 keep"},
      {300, 1, 0, 300, 1, 0, "flow 0 turns every kind off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(px::posix_serial_set_params(port_, c.baud, c.stop, -1, 9, c.flow), 0);
    Params p = get();
    EXPECT_EQ(p.baud, c.want_baud);
    EXPECT_EQ(p.stop, c.want_stop);
    EXPECT_EQ(p.data, 8);
    EXPECT_EQ(p.parity, 0);
    EXPECT_EQ(p.flow, c.want_flow);
    EXPECT_EQ(p.spare, -1);
  }
  EXPECT_EQ(px::posix_serial_set_params(port_, 1200, 1, 7, 1, 0), 0) << "size and parity are accepted";
}

TEST_F(PxSerial, RefusedSettingsReportFailure) {
  struct Case {
    int baud, data;
    const char* why;
  } cases[] = {{12345, -1, "a rate termios does not know"}, {-1, 9, "nine data bits"}, {-1, 4, "four data bits"}};
  ASSERT_EQ(px::posix_serial_set_params(port_, 4800, 1, 8, 0, 0), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(px::posix_serial_set_params(port_, c.baud, -1, c.data, -1, -1), 1);
    EXPECT_EQ(get().baud, 4800) << "nothing changed";
  }
  EXPECT_EQ(px::posix_serial_set_params(-1, 9600, 1, 8, 0, 0), 1) << "invalid handle";
  int b = 7;
  EXPECT_EQ(px::posix_serial_get_params(-1, &b, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(b, 7) << "outputs untouched on failure";
  int count = 9;
  EXPECT_EQ(px::posix_serial_input_count(-1, &count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(PxSerial, BytesCrossThePair) {
  ASSERT_EQ(write(master_, "hello", 5), 5);
  int count = 0;
  for (int i = 0; i < 100 && count < 5; ++i) {
    ASSERT_EQ(px::posix_serial_input_count(port_, &count), 1);
    if (count < 5) usleep(5000);
  }
  EXPECT_EQ(count, 5);
  char buf[16] = {};
  int len = 5;
  EXPECT_EQ(px::posix_serial_read(port_, buf, &len), 1);
  EXPECT_EQ(len, 5);
  EXPECT_STREQ(buf, "hello");

  EXPECT_EQ(px::posix_serial_write_string(port_, "world\r\n"), 1);
  char back[16] = {};
  std::size_t got = 0;
  while (got < 7) {
    ssize_t n = read(master_, back + got, sizeof back - 1 - got);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  EXPECT_STREQ(back, "world\r\n") << "raw line: bytes pass unchanged";
  EXPECT_EQ(px::posix_serial_write_string(-1, "x"), 0);
}

}  // namespace
