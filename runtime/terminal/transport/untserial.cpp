// Serial ports of the terminal layer (see untserial.h): the transport's port, a
// port published between runtimes, read time-outs. Calls plat's serial layer,
// the variable lookup and uNT_set_env.
#include "untserial.h"

#include <fcntl.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platserial.h"
#include "ugenv_ov.h"
#include "untsetup.h"

namespace {

long hex_value(const char* text, bool* ok) {
    *ok = false;
    if (!text || !*text) return 0;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 16);
    *ok = errno == 0 && end != text && *end == 0 && v >= 0;
    return v;
}

// The port a parent runtime published for this process: inherited under the
// descriptor number it named, and only from the parent itself.
int published_port(const char* port_name) {
    const char* name = uGENV_ov_getenv("KELMNTSDPORTNAME");
    if (!name || strcasecmp(name, port_name) != 0) return -2;
    bool ok_fd = false, ok_pid = false;
    const long fd = hex_value(uGENV_ov_getenv("KELMNTSDPORTOSFH"), &ok_fd);
    const long pid = hex_value(uGENV_ov_getenv("KELMNTSDPROC"), &ok_pid);
    if (!ok_fd || !ok_pid || fd > 65535) return -1;
    if (pid != static_cast<long>(::getppid())) {
        uNT_abort_log("Could not open process for com port duplication - code 1");
        return -1;
    }
    const int h = static_cast<int>(fd);
    if (::fcntl(h, F_GETFD) < 0 || !::isatty(h)) {
        uNT_abort_log("Could not duplicate handle");
        return -1;
    }
    const int d = ::fcntl(h, F_DUPFD_CLOEXEC, 3);
    if (d < 0) {
        uNT_abort_log("Could not duplicate handle");
        return -1;
    }
    ::close(h);
    return d;
}

}  // namespace

int uNT_open_serial_port(int* handle, const char* port_name) {
    *handle = -1;
    if (!port_name || !*port_name) return 0;
    const int shared = published_port(port_name);
    if (shared >= 0) {
        *handle = shared;
        return 1;
    }
    if (shared == -1) return 0;
    std::string path = port_name;
    if (path.find('/') == std::string::npos) path = "/dev/" + path.substr(0, 10);
    const int fd = plat::serial_open(path.c_str());
    if (fd < 0) return 0;
    *handle = fd;
    return 1;
}

void uNT_publish_shared_port(const char* port_name, int fd, int source) {
    char text[32];
    uNT_set_env("KELMNTSDPORTNAME", port_name);
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(fd));
    uNT_set_env("KELMNTSDPORTOSFH", text);
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(::getpid()));
    uNT_set_env("KELMNTSDPROC", text);
    // The one descriptor a child runtime inherits on purpose.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    termios from{}, to{};
    if (source >= 0 && ::tcgetattr(source, &from) == 0 && ::tcgetattr(fd, &to) == 0) {
        to.c_cc[VMIN] = from.c_cc[VMIN];
        to.c_cc[VTIME] = from.c_cc[VTIME];
        ::tcsetattr(fd, TCSANOW, &to);
    }
}

int uNT_published_port() {
    const char* fd = uGENV_ov_getenv("KELMNTSDPORTOSFH");
    const char* proc = uGENV_ov_getenv("KELMNTSDPROC");
    if (!fd || !proc || !*fd || !*proc) return -1;
    char* end = nullptr;
    const long pid = std::strtol(proc, &end, 16);
    if (*end || pid != static_cast<long>(::getpid())) return -1;
    const long n = std::strtol(fd, &end, 16);
    if (*end || n < 3 || n > 65535 || ::fcntl(static_cast<int>(n), F_GETFD) < 0) return -1;
    return static_cast<int>(n);
}

bool uNT_set_serial_timeouts(int fd, int n, int t) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    auto tenths = [](long v) { return static_cast<cc_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    if (n <= 0 && t <= 0) {
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
    } else if (t <= 0) {
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
    } else if (n > 0) {
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = tenths(static_cast<long>(n) * t);
    } else {
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = tenths(t);
    }
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool uNT_serial_raw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}
