// Serial-port services on a pseudo-terminal standing in for the port: the read
// time-outs as the line's settings, and a published port's settings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platserial.h"
#include "untserial.h"

namespace {

struct PtyPort {
    int master = -1, port = -1;
    PtyPort() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        port = plat::serial_open(::ptsname(master));
    }
    ~PtyPort() {
        if (port >= 0) ::close(port);
        if (master >= 0) ::close(master);
    }
};

TEST(SerialPort, TimeoutsBecomeTheLineSettings) {
    PtyPort p;
    ASSERT_GE(p.port, 0);
    struct Case {
        int n, t;
        int vmin, vtime;
        const char* why;
    } cases[] = {
        {0, 0, 0, 0, "return at once with what is there"},
        {5, 0, 1, 0, "no read time-out"},
        {2, 3, 1, 6, "a pause of n x t tenths between bytes"},
        {0, 20, 0, 20, "at most 2 seconds in all"},
        {0, 1000, 0, 255, "kept at 25.5 seconds"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(uNT_set_serial_timeouts(p.port, c.n, c.t)) << c.why;
        termios t{};
        ASSERT_EQ(::tcgetattr(p.port, &t), 0);
        EXPECT_EQ(t.c_cc[VMIN], c.vmin) << c.why;
        EXPECT_EQ(t.c_cc[VTIME], c.vtime) << c.why;
    }
    EXPECT_FALSE(uNT_set_serial_timeouts(-1, 0, 0));
}

TEST(SerialPort, APublishedPortCarriesTheSourceTimeouts) {
    PtyPort p;
    ASSERT_GE(p.port, 0);
    ASSERT_TRUE(uNT_set_serial_timeouts(p.port, 0, 7));
    PtyPort other;
    ASSERT_GE(other.port, 0);
    uNT_publish_shared_port("COM3", other.port, p.port);
    termios t{};
    ASSERT_EQ(::tcgetattr(other.port, &t), 0);
    EXPECT_EQ(t.c_cc[VTIME], 7) << "the source's time-outs";
    EXPECT_STREQ(::getenv("KELMNTSDPORTNAME"), "COM3");
    EXPECT_EQ(std::strtol(::getenv("KELMNTSDPROC"), nullptr, 16), ::getpid());
    for (const char* v : {"KELMNTSDPORTNAME", "KELMNTSDPORTOSFH", "KELMNTSDPROC"}) ::unsetenv(v);
    int fd = -1;
    EXPECT_EQ(uNT_open_serial_port(&fd, ""), 0);
    EXPECT_EQ(fd, -1);
}

}  // namespace
