// Terminal output layer: owns the capture file (BBSCROUT), the standard-error
// echo flag, the raw-mode and pass-through states and the width-switch option.
// Offers term_write_stdout (the console transport's writer), the screen size,
// 80/132 columns and the terminal type. Calls the screen manager, the terminal
// definition and the variable lookup.
#include "term.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "sm.h"
#include "tdf.h"
#include "uconfig.h"
#include "uexcep.h"
#include "ugenv_ov.h"
#include "untinput.h"

namespace {

struct TermState {
    int capture_fd = -1;
    int stderr_echo = 0;
    int gui_session = 0;
    // Raw mode.
    bool raw_held = false;
    int saved_raw = 0;
    int saved_pass = 0;
    bool repaint_was_set = false;
    // Pass-through printing.
    int print_pass_through = 0;
    int pass_saved = 0;
    bool pass_repaint_was_set = false;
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

int width_switch(int index) {
    bool cls132 = uCONFIG_settings().cls132;
    int keep = !cls132;
    if (sm_select_page(index, keep) < 0) uEXCEP_raise_error(ERR_9871_SCREEN_WIDTH);
    if (!cls132) return 1;
    int result;
    if (tdf_send_mnemonic(index == 0 ? 80 : 132)) result = 1;
    else result = tdf_entry_length(index == 0 ? TDF_NORMAL : TDF_COMPRESSED) > 0;
    tdf_send_entry(TDF_INIT);
    sm_clear_screen();
    return result;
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
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) uEXCEP_raise_error(ERR_NEG1_FILE_FAILURE);
    g.capture_fd = fd;
}

int term_rows() {
    int r, c;
    sm_get_size(&r, &c);
    return r;
}

int term_cols() {
    int r, c;
    sm_get_size(&r, &c);
    return c;
}

int term_set_80_columns() { return width_switch(0); }
int term_set_132_columns() { return width_switch(1); }

int term_raw_mode(int op) {
    if (op == 1) {
        if (g.raw_held || (g.print_pass_through && sm_get_raw())) return g.raw_held;
        g.repaint_was_set = sm_set_repaint() != 0;
        uNT_flush_terminal();
        g.saved_raw = sm_get_raw();
        g.saved_pass = g.print_pass_through;
        g.print_pass_through = 1;
        sm_set_raw(1);
        g.raw_held = true;
        return 1;
    }
    if (op == 2 && g.raw_held) {
        if (!g.repaint_was_set) sm_clear_repaint();
        sm_set_raw(g.saved_raw);
        g.print_pass_through = g.saved_pass;
        g.raw_held = false;
    }
    return g.raw_held;
}

void term_pass_through(int start) {
    if (start) {
        uNT_flush_terminal();
        term_raw_mode(2);
        g.pass_saved = g.print_pass_through;
        g.print_pass_through = 1;
        g.pass_repaint_was_set = sm_set_repaint() != 0;
        return;
    }
    if (!g.pass_repaint_was_set) sm_clear_repaint();
    g.print_pass_through = g.pass_saved;
}

void term_set_type(const char* name) {
    if (!name) return;
    if (strcasecmp(name, "gui") == 0) g.gui_session = 1;
    else if (strcasecmp(name, "dg") == 0) sm_set_kind(4);
    else if (strcasecmp(name, "ibm3151") == 0) sm_set_kind(5);
    else if (strcasecmp(name, "wyse50") == 0) sm_set_kind(3);
    else if (strcasecmp(name, "vt") == 0) sm_set_kind(6);
}

void term_leave() { sm_leave_screen_mode(); }

void term_set_stderr_echo(int on) { g.stderr_echo = on != 0; }
int term_is_gui_session() { return g.gui_session; }
void term_set_gui_session(int on) { g.gui_session = on != 0; }
