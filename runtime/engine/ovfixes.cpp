// Program keys, the debug permission, the per-line trace hook, GETENV and
// PUTENV and the string operand readers: owns the program key, the trace level
// and the debug-access flag. Calls the variable block, the engine's registers,
// the line texts, the output sink and the terminal.
#include "ovfixes.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "bytes.h"
#include "debug_hooks.h"
#include "engine.h"
#include "gui.h"
#include "kelm_control.h"
#include "library_hooks.h"
#include "opcodes.h"
#include "output_sink.h"
#include "uconfig.h"
#include "uengine.h"
#include "uexcep.h"
#include "ugenv_ov.h"
#include "ujobs.h"
#include "ulib.h"
#include "ulock.h"
#include "ulsimple.h"
#include "untinput.h"
#include "upath.h"
#include "ushm.h"
#include "scr.h"
#include "sm.h"
#include "uunix_out.h"
#include "win.h"
#include "uprint.h"

namespace {

constexpr const char* kDebugWindow = "DEBUG";

struct OvState {
    char key[21] = {};
    bool debug_access = false;
    int trace_level = 0;
    int32_t stop_line = -1;
    int steps = 0;
    int32_t last_stopped = -1;
    int32_t last_sent = -1;        // the line last sent to the studio while stepping
    WatchEntry watch[OVFIXES_WATCH_ENTRIES];
    bool window_wanted = false;
    bool window_shown = false;   // the "DEBUG" window is shown for a stop
    int saved_autowrap = 0;
};
OvState g;

bool studio_attached() { return gui_studio_attached(); }

std::string number_text(int32_t index) {
    std::string text = uLSIMPLE_line_number_text(uLSIMPLE_line_number(index));
    size_t first = text.find_first_not_of('0');
    if (first != std::string::npos && first > 0 && text[0] == '0') text = text.substr(first);
    return text;
}

// The line as the lister shows it; only its number for a protected program
// whose key BBKEY does not match.
std::string shown_line(int32_t index) {
    if (ovfixes_program_key_matches() == 0) return number_text(index);
    return debug_hooks().line_text(index);
}

// Execution stops at the line: the studio hears of it (state 1 and the text),
// the terminal shows the text; back to command mode.
[[noreturn]] void stop_at(int32_t index, const std::string& text) {
    g.last_stopped = index;
    if (studio_attached()) {
        debug_hooks().notify_break(text.c_str());
        debug_hooks().notify_state(1, debug_hooks().line_ordinal(index), -1);
    } else {
        uUNIX_put_string(text.c_str());   // through the router: into the DEBUG window when shown
        uNT_flush_terminal();
        uPRINT_set_terminal_column(1);
    }
    UNITRAN_resume_execution(RESUME_COMMAND_MODE);
}

// The scrambling text of program keys in save files (BBKEYSCRAMBLE, 24
// printable characters, replaces it). It only keeps keys out of plain sight in
// a file: anyone with the runtime and the setting can reverse it.
constexpr char kScrambleDefault[] = "Kq3#vT8mZ!pR2@xL7&nW5$cY";
static_assert(sizeof kScrambleDefault - 1 == 24);

const char* scramble_text() {
    const char* s = uGENV_ov_getenv("BBKEYSCRAMBLE");
    if (!s || std::strlen(s) != 24) return kScrambleDefault;
    for (const char* p = s; *p; ++p)
        if (*p < 32 || *p > 126) return kScrambleDefault;
    return s;
}

EngineRegisters& R = uENGINE_regs;

uint8_t* operand(const StringOperand& s, int32_t* length) {
    if (length) *length = s.length;
    return s.data;
}

int copy_cstr(const StringOperand& s, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    size_t n = s.length > 0 ? static_cast<size_t>(s.length) : 0;
    if (n > size - 1) n = size - 1;
    if (n && s.data) std::memcpy(buf, s.data, n);
    buf[n] = 0;
    return static_cast<int>(n);
}

}  // namespace

int ovfixes_program_key_matches() {
    if (!g.key[0]) return 2;
    const char* k = uGENV_ov_getenv("BBKEY");
    if (!k) return 0;
    return std::strncmp(k, g.key, 20) == 0 && std::strlen(k) == std::strlen(g.key) ? 1 : 0;
}

void ovfixes_set_program_key(const char* text) {
    if (!text || !*text) {
        g.key[0] = 0;
        return;
    }
    if (ovfixes_program_key_matches() == 0) return;
    std::snprintf(g.key, sizeof g.key, "%.20s", text);
}

const char* ovfixes_program_key() { return g.key; }

void ovfixes_scramble_key_text(char* text, int mode) {
    const char* kScramble = scramble_text();
    size_t k = 0;
    for (char* p = text; p && *p; ++p, k = (k + 1) % 24) {
        int c = static_cast<unsigned char>(*p);
        int kk = static_cast<unsigned char>(kScramble[k]);
        int r = mode == 1 ? (kk + c - 64) % 95 : (c - kk) % 95;
        if (r < 0) r += 95;
        *p = static_cast<char>(r + 32);
    }
}

int ovfixes_bbdebug_enabled() { return uGENV_ov_yes("BBDEBUG") ? 1 : 0; }

int ovfixes_check_debug_allowed() {
    int m = ovfixes_program_key_matches();
    bool enabled = ovfixes_bbdebug_enabled() != 0;
    if ((enabled && m == 1) || (m == 2 && (enabled || g.debug_access))) return 0;
    sink_write_crlf("\awhat?\n");
    uNT_flush_terminal();
    UNITRAN_resume_execution(RESUME_COMMAND_MODE);
}

void ovfixes_set_debug_access(bool on) { g.debug_access = on; }
bool ovfixes_debug_access() { return g.debug_access; }

void ovfixes_set_trace_level(int level) { g.trace_level = level; }
int ovfixes_trace_level() { return g.trace_level; }

void ovfixes_set_stop_line(int32_t index) { g.stop_line = index; }
int32_t ovfixes_stop_line() { return g.stop_line; }
void ovfixes_set_steps(int count) { g.steps = count > 0 ? count : 0; }
int ovfixes_steps() { return g.steps; }
int32_t ovfixes_last_stopped() { return g.last_stopped; }
void ovfixes_forget_last_stopped() {
    g.last_stopped = -1;
    g.last_sent = -1;
}

int ovfixes_break_test(int32_t index) {
    if (index <= 0) return 0;
    return (index == g.stop_line || uLSIMPLE_is_marked(index)) ? 1 : 0;
}

WatchEntry& ovfixes_watch_entry(int i) { return g.watch[i >= 0 && i < OVFIXES_WATCH_ENTRIES ? i : 0]; }

void ovfixes_watch_save(uint8_t out[OVFIXES_WATCH_IMAGE_BYTES]) {
    for (int i = 0; i < OVFIXES_WATCH_ENTRIES; ++i) {
        uint8_t* p = out + 16 * i;
        store_be32(p, static_cast<uint32_t>(g.watch[i].variable));
        store_be32(p + 4, static_cast<uint32_t>(g.watch[i].has_value));
        store_be64(p + 8, static_cast<uint64_t>(g.watch[i].value));
        g.watch[i] = WatchEntry{};
    }
}

void ovfixes_watch_restore(const uint8_t in[OVFIXES_WATCH_IMAGE_BYTES]) {
    for (int i = 0; i < OVFIXES_WATCH_ENTRIES; ++i) {
        const uint8_t* p = in + 16 * i;
        g.watch[i].variable = static_cast<int32_t>(load_be32(p));
        g.watch[i].has_value = static_cast<int32_t>(load_be32(p + 4));
        g.watch[i].value = static_cast<int64_t>(load_be64(p + 8));
    }
}

void ovfixes_line_trace_hook(int at_line_start, int32_t line_index, int caller) {
    const bool studio = studio_attached();
    if (studio && g.trace_level >= 2 && caller == -1 && debug_hooks().notify_seven() == 0) return;
    if (line_index <= 0 || !at_line_start) return;
    if (g.trace_level >= 2) {
        if (!studio) {
            const std::string number = "[" + number_text(line_index) + "] ";
            uNT_printf("%s", number.c_str());
            uPRINT_set_terminal_column(uPRINT_terminal_column() + static_cast<int>(number.size()));
            if (g.trace_level >= 3 && ovfixes_program_key_matches() != 0) {
                sink_write_crlf((debug_hooks().line_text(line_index) + "\n").c_str());
                uPRINT_set_terminal_column(1);
            }
            uNT_flush_terminal();
        } else if (!(g.steps > 0 && line_index == g.last_sent)) {
            debug_hooks().notify_line(line_index, 0);
            g.last_sent = line_index;
        }
    }
    if (caller == -1) return;
    const bool stepping = g.steps > 0 && !uLSIMPLE_is_unnumbered(line_index);
    if (line_index == g.last_stopped) return;
    // Execution has moved on: the line last stopped at may stop again later.
    g.last_stopped = -1;
    if (!stepping && !ovfixes_break_test(line_index)) return;
    if (g.steps < 2) ovfixes_debug_window_show();
    if (g.steps > 0 && --g.steps > 0) {
        if (studio) {
            debug_hooks().notify_state(1, debug_hooks().line_ordinal(line_index), -1);
        } else {
            uUNIX_put_string((shown_line(line_index) + "\n").c_str());
            uNT_flush_terminal();
            uPRINT_set_terminal_column(1);
        }
        return;
    }
    std::string text;
    if (!library_hooks().stop_report(LIBRARY_STOP_BREAK, line_index, &text))
        text = "Break Point at " + uESCOP_line_label(line_index) + "\n";
    stop_at(line_index, text);
}

// The engine's call at a line start (the code pointer at the line's LBEG).
void ovfixes_line_trace_hook_engine() {
    if (uENGINE_immediate()) return;
    ovfixes_line_trace_hook(1, uLSIMPLE_current_line(), 0);
}

namespace {

// Whether the window layer can show the window named "DEBUG": the client's
// windows in GUI mode; else a character window of that name, not the studio's
// own client window (entered at its sign-on, also in a character session).
bool debug_window_usable() {
    if (win_find(kDebugWindow) < 0) return false;
    if (scr_gui_mode()) return true;
    return scr_window_mode() && !studio_attached();
}

}  // namespace

// A program that made a window named "DEBUG" gets its stops shown there: the
// window cleared, shown and current, with auto-wrap on while it is.
void ovfixes_debug_window_show() {
    g.window_wanted = true;
    if (g.window_shown || !debug_window_usable()) return;
    win_clear_named(kDebugWindow);
    if (win_show(kDebugWindow) != 0) return;
    g.window_shown = true;
    g.saved_autowrap = sm_get_autowrap();
    sm_set_autowrap(1);
}

void ovfixes_debug_program_end() {
    g.window_wanted = false;
    if (!g.window_shown) return;
    g.window_shown = false;
    scr_clear();
    win_hide(kDebugWindow);
    sm_set_autowrap(g.saved_autowrap);
    uNT_flush_terminal();
}

int ovfixes_is_program_file_name(const char* name) {
    if (!name) return 0;
    const std::string& ext = uCONFIG_settings().extn;
    for (size_t i = std::strlen(name); i-- > 0;) {
        char c = name[i];
        if (c == ':' || c == '\\' || c == '/') return 0;
        if (c == '.') {
            if (ext.empty()) return 0;
            const char* e = ext.c_str();
            const char* p = name + i;
            while (*p && *e && std::toupper(static_cast<unsigned char>(*p)) == std::toupper(static_cast<unsigned char>(*e))) {
                ++p;
                ++e;
            }
            return (*p == 0 && *e == 0) ? 1 : 0;
        }
    }
    return 0;
}

const char* uDATAMAN_build_date() { return "15-Nov-2012"; }

uint8_t* ovfixes_str_operand1(int32_t* length) { return operand(R.s1, length); }
uint8_t* ovfixes_str_operand2(int32_t* length) { return operand(R.sarg[2], length); }
uint8_t* ovfixes_str_operand3(int32_t* length) { return operand(R.sarg[3], length); }
uint8_t* ovfixes_str_operand4(int32_t* length) { return operand(R.sarg[4], length); }
int ovfixes_str_operand1_cstr(char* buf, size_t size) { return copy_cstr(R.s1, buf, size); }
int ovfixes_str_operand2_cstr(char* buf, size_t size) { return copy_cstr(R.sarg[2], buf, size); }

int uOP_GETENV() {
    char name[100];
    copy_cstr(R.s1, name, sizeof name);
    const char* v = uGENV_ov_getenv(name);
    StringOperand& out = R.sarg[2];
    int32_t n = v ? static_cast<int32_t>(std::strlen(v)) : 0;
    if (n > out.length) n = out.length;
    if (n > 0 && out.data) std::memcpy(out.data, v, static_cast<size_t>(n));
    uENGINE_set_string_target2_length(n);
    return 0;
}

int uOP_PUTENV() {
    char name[100];
    copy_cstr(R.s1, name, sizeof name);
    const StringOperand& val = R.sarg[2];
    int32_t vlen = val.length > 0 ? val.length : 0;
    if (std::strlen(name) + 1 + static_cast<size_t>(vlen) > kRuntimeEnvEntryMax) uEXCEP_raise_error(ERR_9168_SETENV_TOO_LONG);
    std::string entry = std::string(name) + "=" + std::string(reinterpret_cast<const char*>(val.data), static_cast<size_t>(vlen));
    int rc = uGENV_ov_setenv(entry.c_str(), 0);
    if (rc == GENV_STORED) {
        if (std::strncmp(name, "BBPRECISION", 11) == 0 || std::strncmp(name, "BBASCPRECISION", 14) == 0 ||
            std::strncmp(name, "BBOVERFLOW", 10) == 0)
            uENGINE_setup_precision();
        if (std::strcmp(name, "BBRAWOUT") == 0 || std::strcmp(name, "BBLINE") == 0 || std::strcmp(name, "BBTABWIDTH") == 0)
            uPRINT_read_settings();
        if (std::strcmp(name, "BBKEY") == 0) ovfixes_set_program_key(uGENV_ov_getenv("BBKEY"));
        // The program libraries and the link table are taken again from their new value.
        if (std::strcmp(name, "BBLIB") == 0) {
            const char* lib = uGENV_ov_getenv("BBLIB");
            uLIB_add_library(lib ? lib : "", true);
        }
        if (std::strcmp(name, "BBLINK") == 0) {
            const char* link = uGENV_ov_getenv("BBLINK");
            uPATH_close_link_file();
            uCONFIG_settings().link_file = link ? link : "BBLINK";
        }
        if (std::strcmp(name, "BBUSER") == 0) {
            const char* user = uGENV_ov_getenv("BBUSER");
            uJOBS_set_bbuser(user ? user : "");
        }
        if (std::strcmp(name, "BBMIKEY") == 0 || std::strcmp(name, "BBPAGE") == 0) uCONFIG_read_mikey_page();
        if (std::strcmp(name, "BBPREFIX") == 0) uLOCK_read_prefix();
        if (std::strcmp(name, "BBSEMNO") == 0) uSHM_select_partition();
    }
    R.a = rc;
    if (rc != GENV_STORED) {
        int next = uENGINE_peek_byte(0);
        if (next != OPC_STORE && next != OPC_STOREX) uEXCEP_raise_error(ERR_9169_SETENV_FAILED);
    }
    return 0;
}

void ovfixes_register_handlers() { uENGINE_add_handlers({ENGINE_HANDLER(GETENV), ENGINE_HANDLER(PUTENV)}); }
