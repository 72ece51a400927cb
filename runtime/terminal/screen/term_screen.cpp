// Terminal output layer, screen side (part of term): owns the raw-mode and
// pass-through states. Offers the screen size, 80/132 columns, raw mode,
// pass-through printing and the terminal type. Calls the screen manager, the
// terminal definition, the start-up settings, the terminal flush and the
// service-mode width note.
#include "term_screen.h"

#include <strings.h>

#include "kelm_control.h"
#include "procstate.h"
#include "service_hooks.h"
#include "sm.h"
#include "tdf.h"
#include "term.h"
#include "uconfig.h"
#include "untinput.h"

namespace {

struct TermScreenState {
    // Raw mode.
    bool raw_held = false;
    int saved_raw = 0;
    int saved_pass = 0;
    bool repaint_was_set = false;
    // Pass-through printing.
    int print_pass_through = 0;
    int pass_saved = 0;
    bool pass_repaint_was_set = false;
    bool redirected = false;          // PRINT redirection to the printer is on
    // Around an operating-system command.
    bool command_cursor_visible = true;
    bool command_put_aside = false;
};
TermScreenState g;

int width_switch(int index) {
    bool cls132 = uCONFIG_settings().cls132;
    int keep = !cls132;
    if (sm_select_page(index, keep) < 0) uEXCEP_raise_error(ERR_9871_SCREEN_WIDTH);
    const bool service = uMAIN_service_mode();
    if (service) service_hooks().note_width(index);
    if (!cls132) return 1;
    int result;
    if (tdf_send_mnemonic(index == 0 ? 80 : 132)) result = 1;
    else result = tdf_entry_length(index == 0 ? TDF_NORMAL : TDF_COMPRESSED) > 0;
    if (!service) tdf_send_entry(TDF_INIT);
    sm_clear_screen();
    return result;
}

}  // namespace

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
        g.redirected = true;
        return;
    }
    if (!g.pass_repaint_was_set) sm_clear_repaint();
    g.print_pass_through = g.pass_saved;
    g.redirected = false;
}

bool term_redirected() { return g.redirected; }

void term_command_begin() {
    g.command_put_aside = !g.redirected;
    if (!g.command_put_aside) return;
    g.command_cursor_visible = sm_cursor_visible() != 0;
    sm_cursor_off();
    sm_leave_screen_mode();
}

void term_command_end() {
    if (!g.command_put_aside) return;
    g.command_put_aside = false;
    sm_enter_screen_mode();
    sm_set_cursor_visible(g.command_cursor_visible ? 1 : 0);
    // The command may have moved the cursor: the next move addresses it.
    sm_invalidate_cursor();
}

void term_set_type(const char* name) {
    if (!name) return;
    if (strcasecmp(name, "gui") == 0) term_set_gui_session(1);
    else if (strcasecmp(name, "dg") == 0) sm_set_kind(4);
    else if (strcasecmp(name, "ibm3151") == 0) sm_set_kind(5);
    else if (strcasecmp(name, "wyse50") == 0) sm_set_kind(3);
    else if (strcasecmp(name, "vt") == 0) sm_set_kind(6);
}

void term_leave() { sm_leave_screen_mode(); }
