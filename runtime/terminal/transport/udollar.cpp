// Operating-system commands and event keys (see udollar.h): the OSCALLS check
// of every command, the screen put aside around it, the event slots and the
// packed table of their command texts, the dispatch of an event key. Calls the
// child-process layer (untpipe), plat's spawn for a program given the terminal,
// the transport (suspend, terminal modes, the screen hooks) and the hooks the
// layers above install for routines and event programs.
#include "udollar.h"

#include <signal.h>

#include <cstring>
#include <utility>

#include "basic_errors.h"
#include "platproc.h"
#include "untinput.h"
#include "untio.h"
#include "untpipe.h"

namespace {

struct EventSlot {
    int routine = 0;           // 0 none, a line number, or -label id
    std::string label_name;    // the label's name for a -label id
};

struct DollarState {
    EventSlot slots[DOLLAR_EVENT_SLOTS + 1];
    // The command texts in the order they were set (the packed table's order).
    std::vector<std::pair<int, std::string>> texts;
    bool command_running = false;   // an event key's command runs: no nesting
    bool event_program = false;     // a program started from an event key runs
    DollarEventHooks hooks{};
};
DollarState g;

// Bytes the packed table holds: a slot byte, the text and its NUL per entry.
size_t table_length() {
    size_t n = 0;
    for (const auto& [slot, text] : g.texts) n += text.size() + 2;
    return n;
}

// The screen put aside (unless output is redirected) around a command: the
// terminal-end string and the cursor shown; afterwards the terminal-start
// string, the cursor as it was and its position to be addressed afresh. Also on
// the way out of an exception.
struct ScreenAside {
    ScreenAside() {
        uNT_screen_hooks().command_begin();
        uNT_flush_terminal();
    }
    ~ScreenAside() {
        uNT_screen_hooks().command_end();
        uNT_flush_terminal();
    }
};

// Runs argv[0] with the terminal handed over (its modes as found at start, the
// read-ahead thread suspended); the child starts with the default handling of
// SIGINT and SIGTERM even while this process ignores them. Its exit status,
// 128 + signal, or -1 when it could not be started.
int run_child(const std::vector<std::string>& argv) {
    ScreenAside aside;
    TermIOContext* ctx = uNT_session_context();
    struct Handover {
        TermIOContext* ctx;
        explicit Handover(TermIOContext* c) : ctx(c) {
            if (ctx) uNTTermIOSuspend(ctx);
            uNT_restore_terminal();
        }
        ~Handover() {
            uNT_console_raw_enter();
            if (ctx) uNTTermIOResume(ctx);
        }
    } handover(ctx);
    plat::ChildSetup setup;
    setup.default_signals = {SIGINT, SIGTERM, SIGQUIT, SIGPIPE};
    setup.unblock_signals = true;
    const int pid = plat::spawn_child(argv, setup);
    return pid < 0 ? -1 : plat::wait_child(pid);
}

int exit_code_of(int status) { return status < 0 ? -1 : (status / 256) & 0xff; }

// The rules judge the line that will run: with the KELMNTCOMSPEC prefix, the
// KELMNTCOMSPEC2 suffix and the forwarding digits as the plan applies them.
bool command_allowed(const char* command, bool capture) {
    NTCommandPlan plan;
    if (!uNT_plan_command(command, capture, &plan)) return oscalls_check_line(command) == OSCALLS_ALLOWED;
    return oscalls_check_line(plan.command.c_str()) == OSCALLS_ALLOWED;
}

}  // namespace

int uDOLLAR_run_os_command(const char* command) {
    if (!command) return -1;
    if (!command_allowed(command, false)) return ERR_9873_OSCALLS_REFUSED;
    if (g.hooks.before_command) g.hooks.before_command();
    ScreenAside aside;
    // A child that could not be started is -1, never the exit code 0.
    return exit_code_of(uNT_run_command(command, nullptr, 0));
}

int uDOLLAR_run_capture(const char* command, std::string* out, int capacity) {
    if (out) out->clear();
    if (!command || !out) return -1;
    if (!command_allowed(command, true)) return ERR_9873_OSCALLS_REFUSED;
    if (g.hooks.before_command) g.hooks.before_command();
    uNT_flush_terminal();
    return uNT_run_command(command, out, capacity);
}

int uDOLLAR_run_program(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) return -1;
    if (oscalls_check(args[0].c_str()) != OSCALLS_ALLOWED) return ERR_9873_OSCALLS_REFUSED;
    return run_child(args);
}

void uDOLLAR_set_event_text(int slot, const std::string& given) {
    if (slot < 1 || slot > DOLLAR_EVENT_SLOTS) return;
    g.slots[slot].routine = 0;
    g.slots[slot].label_name.clear();
    std::string text = given.substr(0, DOLLAR_EVENT_TEXT_MAX);
    if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    auto& t = g.texts;
    for (auto it = t.begin(); it != t.end(); ++it) {
        if (it->first != slot) continue;
        t.erase(it);
        break;
    }
    if (text.empty()) return;
    // The entry and the table's closing slot byte 0 must fit.
    if (table_length() + text.size() + 2 + 1 > static_cast<size_t>(DOLLAR_EVENT_TABLE_SIZE)) return;
    t.emplace_back(slot, text);
}

std::string uDOLLAR_event_text(int slot) {
    for (const auto& [s, text] : g.texts)
        if (s == slot) return text;
    return "";
}

int uDOLLAR_set_event_routine(int slot, int reference, const char* label_name) {
    if (slot < 1 || slot > DOLLAR_EVENT_SLOTS) return -1;
    EventSlot& e = g.slots[slot];
    const int previous = e.routine;
    e.routine = reference;
    e.label_name = reference < 0 && label_name ? label_name : "";
    return previous;
}

int uDOLLAR_event_routine(int slot) {
    return slot < 1 || slot > DOLLAR_EVENT_SLOTS ? 0 : g.slots[slot].routine;
}

void uDOLLAR_clear_events() {
    for (EventSlot& e : g.slots) e = EventSlot{};
    g.texts.clear();
    g.event_program = false;
}

void uDOLLAR_install_event_hooks(const DollarEventHooks& hooks) { g.hooks = hooks; }

int uDOLLAR_function_key(int code, int from_editor) {
    if (code < 201 || code > 200 + DOLLAR_EVENT_SLOTS) return 0;
    const int slot = code - 200;
    EventSlot& e = g.slots[slot];
    if (e.routine != 0) {
        if (!g.hooks.run_routine) return 0;
        int target = e.routine;
        if (target < 0 && g.hooks.resolve_label) target = g.hooks.resolve_label(target, e.label_name.c_str());
        g.hooks.run_routine(target, from_editor);
        return 1;
    }
    const std::string text = uDOLLAR_event_text(slot);
    if (text.empty() || g.command_running) return 0;
    if (text[0] == '!') {
        // An event program starts only from an input, and never while one runs.
        if (!g.hooks.run_program || !g.hooks.in_input) return 0;   // event programs cannot start here
        if (g.event_program || !g.hooks.in_input()) return 1;
        const std::string rest = text.substr(1);
        const size_t cut = rest.find(' ');
        const std::string name = rest.substr(0, cut);
        const std::string args = cut == std::string::npos ? "" : rest.substr(cut + 1);
        if (name.empty()) return 1;
        g.event_program = true;
        g.hooks.run_program(name, args);   // does not return when the program starts
        g.event_program = false;   // it could not be found: the key is used up
        return 1;
    }
    // The screen is put aside while the command has the terminal and painted
    // again from its image afterwards; the timer does not run down meanwhile.
    if (g.hooks.save_screen) g.hooks.save_screen();
    uNT_flush_terminal();
    uDOLLAR_hold_alarm(1);
    g.command_running = true;
    uNT_keep_output_in_image(false);
    struct Clear {
        ~Clear() {
            uNT_keep_output_in_image(true);
            g.command_running = false;
            if (g.hooks.restore_screen) g.hooks.restore_screen();
            uNT_flush_terminal();
            uDOLLAR_hold_alarm(0);
        }
    } clear;
    uDOLLAR_run_os_command(text.c_str());
    return 1;
}

void uDOLLAR_end_event_program() { g.event_program = false; }

void uDOLLAR_hold_alarm(int hold) { uNT_timer_hold(hold); }

bool uDOLLAR_event_program_running() { return g.event_program; }
