// The source debugger's engine side: owns the suppression switches and the
// watching flag. Offers the watch check, the trace actions and the hook flags.
// Calls the trace hook's state (ovfixes), the engine's flags, the name tables,
// the line texts, the GUI message box, the studio notices (debug_hooks) and the
// CON position of the stop.
#include "udbg_engine.h"

#include <cstdio>

#include "debug_hooks.h"
#include "gui.h"
#include "kelm_control.h"
#include "output_sink.h"
#include "ovfixes.h"
#include "u64inc.h"
#include "uengine.h"
#include "ulsimple.h"
#include "unst.h"
#include "uprint.h"
#include "untinput.h"
#include "usvld.h"
#include "uvman.h"

namespace {

struct DbgEngineState {
    bool on_err_suppressed = false;
    bool on_ikey_suppressed = false;
    bool watching = false;
    bool debug_active = false;
};
DbgEngineState g;

}  // namespace

void uDBG_update_hooks() {
    bool watching = false;
    for (int i = 0; i < OVFIXES_WATCH_ENTRIES; ++i) watching = watching || ovfixes_watch_entry(i).variable >= 0;
    g.watching = watching;
    // Break marks kept in a loaded program stop it only while debugging is on.
    const bool marks = (ovfixes_bbdebug_enabled() || ovfixes_debug_access() || gui_studio_attached()) &&
                       uLSIMPLE_next_marked_line(0) >= 0;
    const bool needed = ovfixes_trace_level() != 0 || ovfixes_stop_line() >= 0 || ovfixes_steps() > 0 || marks;
    uENGINE_set_trace(needed);
    uENGINE_set_watch(watching);
}

bool uDBG_watching() { return g.watching; }

void uDBG_watch_check(int32_t variable) {
    int found = -1;
    for (int i = 0; i < OVFIXES_WATCH_ENTRIES && found < 0; ++i)
        if (ovfixes_watch_entry(i).variable == variable) found = i;
    if (found < 0) return;
    const WatchEntry& w = ovfixes_watch_entry(found);
    const NumericValue now = uVMAN_get(uNST_value_index(variable));
    // The whole value is compared (a change in the high word counts too).
    if (w.has_value && now != w.value) return;
    const std::string name = uNST_name(variable);
    const int32_t line = uLSIMPLE_current_line();
    char text[256];
    std::snprintf(text, sizeof text, "\nWatch Point on variable %s at line %s", name.c_str(),
                  uESCOP_line_label(line).c_str());
    sink_write_crlf(text);
    char value[U64_TEXT_SIZE];
    u64inC_to_text(&now, value);
    std::snprintf(text, sizeof text, ". Value of %s is %s\n", name.c_str(), value);
    sink_write_crlf(text);
    uNT_flush_terminal();
    uPRINT_set_terminal_column(1);
    // CON goes on right after the store (a typed line is not continued).
    const int at = uENGINE_position_in_line(line);
    if (at > 0) uSVLD_set_continue_position(line, at);
    UNITRAN_resume_execution(RESUME_COMMAND_MODE);
}

void uDBG_trace_action(const std::string& text) {
    if (gui_studio_attached()) {
        int button = 64;
        gui_message_box("Trace Action", text, &button);
        debug_hooks().notify_state(1, debug_hooks().line_ordinal(uLSIMPLE_current_line()), -1);
    } else {
        sink_write_crlf(text.c_str());
        uNT_flush_terminal();
        uPRINT_set_terminal_column(1);
    }
    UNITRAN_resume_execution(RESUME_COMMAND_MODE);
}

void uDBG_trace_chain(const std::string& program) {
    if (ovfixes_trace_level() >= 1) uDBG_trace_action("\nCHAIN to prog: " + program + "\n");
}
void uDBG_trace_swap(const std::string& program) {
    if (ovfixes_trace_level() >= 1) uDBG_trace_action("\nSWAP to prog: " + program + "\n");
}
void uDBG_trace_return(const std::string& program) {
    if (ovfixes_trace_level() >= 1) uDBG_trace_action("\nRETURN to prog: " + program + "\n");
}

bool uDBG_debug_active() { return g.debug_active; }
void uDBG_set_debug_active(bool on) { g.debug_active = on; }

bool uDBG_on_err_suppressed() { return g.on_err_suppressed; }
bool uDBG_on_ikey_suppressed() { return g.on_ikey_suppressed; }
bool uDBG_toggle_on_err() { return g.on_err_suppressed = !g.on_err_suppressed; }
bool uDBG_toggle_on_ikey() { return g.on_ikey_suppressed = !g.on_ikey_suppressed; }

int uDBG_get_trace_level() { return ovfixes_trace_level(); }

void uDBG_set_trace_level(int level) {
    ovfixes_set_trace_level(level);
    uDBG_update_hooks();
}

void uDBG_off() {
    ovfixes_set_trace_level(0);
    g.debug_active = false;
    for (int i = 0; i < OVFIXES_WATCH_ENTRIES; ++i) ovfixes_watch_entry(i) = WatchEntry{};
    uDBG_clear_break_state();
}

void uDBG_clear_break_state() {
    ovfixes_set_steps(0);
    ovfixes_set_stop_line(-1);
    ovfixes_forget_last_stopped();
    uSVLD_set_continue_position(-1, 0);
    uDBG_update_hooks();
}

void uDBG_start_trace() { uDBG_update_hooks(); }
