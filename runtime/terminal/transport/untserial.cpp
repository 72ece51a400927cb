// The serial-port services of untserial.h: the take-over of a published port
// (pidfd_getfd), the device opened through plat, the environment of a
// publication and the mapping of the read time-outs to the line's VMIN/VTIME.
// Calls plat's serial lines and device names, uNT_set_env and the abort log.
#include "untserial.h"

#include <strings.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platfile.h"
#include "platserial.h"
#include "ugenv_ov.h"
#include "untsetup.h"

namespace {

bool hex_value(const char* name, long* out) {
    const char* v = uGENV_ov_getenv(name);
    if (!v || !*v) return false;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v, &end, 16);
    if (errno != 0 || end == v || n < 0) return false;
    *out = n;
    return true;
}

// The descriptor fd of process pid as a descriptor of this process, -1 when
// the system refuses it.
int take_over(long pid, long fd) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_getfd)
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (pidfd < 0) {
        uNT_abort_log("Could not open process for com port duplication");
        return -1;
    }
    const int got = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, static_cast<int>(fd), 0));
    ::close(pidfd);
    if (got < 0) uNT_abort_log("Could not duplicate handle");
    return got;   // pidfd_getfd gives it close-on-exec
#else
    (void)pid;
    (void)fd;
    errno = ENOSYS;
    uNT_abort_log("Could not duplicate handle");
    return -1;
#endif
}

}  // namespace

int uNT_open_serial_port(int* fd, const char* port_name) {
    *fd = -1;
    if (!port_name || !*port_name) return 0;
    const char* published = uGENV_ov_getenv("KELMNTSDPORTNAME");
    if (published && strcasecmp(published, port_name) == 0) {
        long handle = 0, pid = 0;
        if (!hex_value("KELMNTSDPORTOSFH", &handle) || !hex_value("KELMNTSDPROC", &pid)) return 0;
        *fd = take_over(pid, handle);
        return *fd >= 0 ? 1 : 0;
    }
    std::string name(port_name, std::min<size_t>(std::strlen(port_name), 10));
    std::string path;
    if (!plat::device_path(name, path)) path = name;
    *fd = plat::serial_open(path.c_str());
    return *fd >= 0 ? 1 : 0;
}

void uNT_publish_shared_port(int port_number, int fd, int source_fd) {
    char text[32];
    std::snprintf(text, sizeof text, "COM%d", port_number);
    uNT_set_env("KELMNTSDPORTNAME", text);
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(fd));
    uNT_set_env("KELMNTSDPORTOSFH", text);
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(::getpid()));
    uNT_set_env("KELMNTSDPROC", text);
    termios t{};
    if (source_fd < 0 || ::tcgetattr(source_fd, &t) != 0) return;
    termios mine{};
    if (::tcgetattr(fd, &mine) != 0) return;
    mine.c_cc[VMIN] = t.c_cc[VMIN];
    mine.c_cc[VTIME] = t.c_cc[VTIME];
    ::tcsetattr(fd, TCSANOW, &mine);
}

bool uNT_set_serial_timeouts(int fd, int n, int t) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    auto capped = [](long v) { return static_cast<cc_t>(std::clamp<long>(v, 0, 255)); };
    if (n <= 0 && t <= 0) {
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
    } else if (t <= 0) {
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
    } else if (n > 0) {
        tio.c_cc[VMIN] = capped(n);
        tio.c_cc[VTIME] = capped(static_cast<long>(n) * t);
    } else {
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = capped(t);
    }
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}
