// The termios translation of serial line parameters: sizes, parity, stop bits,
// flow and speeds both ways, and the values termios cannot take.
#include "platserial.h"

#include <termios.h>

#include <gtest/gtest.h>

namespace {

TEST(PlatSerial, ParametersSurviveTheTermiosRecord) {
  struct Case {
    plat::SerialParams p;
    const char* why;
  } cases[] = {
      {{9600, 2, 7, 1, false, false}, "7 bits, even parity, 2 stop bits"},
      {{2400, 1, 8, 2, true, false}, "odd parity, XON/XOFF"},
      {{115200, 1, 5, 0, false, true}, "5 bits, RTS/CTS"},
      {{300, 2, 6, 0, true, true}, "6 bits, both flows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    termios t{};
    ASSERT_TRUE(plat::serial_to_termios(c.p, t));
    plat::SerialParams back;
    plat::serial_from_termios(t, back);
    EXPECT_EQ(back.baud, c.p.baud);
    EXPECT_EQ(back.stop_bits, c.p.stop_bits);
    EXPECT_EQ(back.data_bits, c.p.data_bits);
    EXPECT_EQ(back.parity, c.p.parity);
    EXPECT_EQ(back.xon_xoff, c.p.xon_xoff);
    EXPECT_EQ(back.rts_cts, c.p.rts_cts);
  }
}

TEST(PlatSerial, MarkOrSpaceParityIsKeptAndBadValuesRefused) {
  termios t{};
  t.c_cflag = PARENB | CMSPAR | CS8;
  plat::SerialParams p;
  plat::serial_from_termios(t, p);
  EXPECT_EQ(p.parity, 3);
  p.baud = 9600;
  ASSERT_TRUE(plat::serial_to_termios(p, t));
  EXPECT_TRUE(t.c_cflag & CMSPAR) << "parity 3 leaves the line's own parity";

  struct Bad {
    plat::SerialParams p;
    const char* why;
  } bad[] = {
      {{12345, 1, 8, 0, false, false}, "unknown rate"},
      {{9600, 1, 9, 0, false, false}, "nine data bits"},
      {{9600, 3, 8, 0, false, false}, "three stop bits"},
      {{9600, 1, 8, 4, false, false}, "parity code 4"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.why);
    termios u{};
    errno = 0;
    EXPECT_FALSE(plat::serial_to_termios(b.p, u));
    EXPECT_EQ(errno, EINVAL);
  }
}

}  // namespace
