// Terminal output layer, transport side: owns the capture file (BBSCROUT), the
// standard-error echo flag and the GUI-session flag. Offers term_write_stdout
// (the console transport's writer). Calls the variable lookup, the terminal
// flush and the error raise. The screen side is term_screen.cpp.
#include "term.h"

#include "platfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kelm_control.h"
#include "ugenv_ov.h"
#include "untinput.h"

namespace {

struct TermState {
    int capture_fd = -1;
    int stderr_echo = 0;
    int gui_session = 0;
};
TermState g;

// Writes all n bytes to fd; interrupted writes are retried at most 10 times.
int write_all(int fd, const unsigned char* b, int n) {
    int done = 0, interrupts = 0;
    while (done < n) {
        ssize_t w = ::write(fd, b + done, static_cast<size_t>(n - done));
        if (w < 0) {
            if (errno == EINTR && ++interrupts < 10) continue;
            return done > 0 ? done : -1;
        }
        done += static_cast<int>(w);
    }
    return done;
}

}  // namespace

int term_write_stdout(const void* bytes, int n) {
    if (n <= 0) return 0;
    auto* b = static_cast<const unsigned char*>(bytes);
    int r = write_all(STDOUT_FILENO, b, n);
    if (g.stderr_echo) write_all(STDERR_FILENO, b, n);
    if (g.capture_fd >= 0) write_all(g.capture_fd, b, n);
    return r;
}

void term_open_capture() {
    uNT_flush_terminal();
    const char* name = uGENV_ov_getenv("BBSCROUT");
    if (g.capture_fd >= 0) {
        ::close(g.capture_fd);
        g.capture_fd = -1;
    }
    if (!name || !*name) return;
    // Only this account's own file, emptied; never one planted under the name
    // (a link, a FIFO, another account's file).
    int fd = plat::open_own_rewrite(name);
    if (fd < 0) uEXCEP_raise_error(ERR_NEG1_FILE_FAILURE);
    g.capture_fd = fd;
}

void term_set_stderr_echo(int on) { g.stderr_echo = on != 0; }
int term_is_gui_session() { return g.gui_session; }
void term_set_gui_session(int on) { g.gui_session = on != 0; }
