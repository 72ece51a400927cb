// Line input: owns the input settings, the input state of the INPUT being read
// (channel, flags, the terminal line, the default text, TIM), the channel
// read-ahead and the saved state. Offers uinpnew.h; calls the line editor and
// the recall line (uSE), the key reader, the input services and timers, the
// channel operations of channel_input.h, the engine's escape entries and the
// terminal output.
#include "uinpnew.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "basic_errors.h"
#include "channel_input.h"
#include "debug_hooks.h"
#include "engine_hooks.h"
#include "kelm_control.h"
#include "pmap.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "ukbd.h"
#include "untinput.h"
#include "untio.h"
#include "use.h"

namespace {

constexpr int kBlock = 512;
constexpr int kPrefix = 30;
constexpr int kTimeLeftInInput = 65534;

struct ChannelLine {
    unsigned char data[kBlock] = {};
    int count = 0;       // bytes in data
    int pos = 0;         // next byte of the current line
    int end = 0;         // end of the current line; [end, count) is the read-ahead
};

struct InputState {
    InputSettings settings;
    int channel = CHANNEL_TERMINAL;
    bool terminal_input = false;
    int readahead_owner = -1;
    ChannelRecord* record = nullptr;   // the input channel's record (not the terminal)
    bool prompt_owed = false;
    bool event_returned = false;
    bool semicolon = false;
    InputItemFlags flags;
    char line[INPNEW_LINE_MAX + 2] = {};
    int line_len = -1;   // -1: no line yet
    int line_pos = 0;
    int scan = 0;
    int last_key = 0;
    std::string default_text;
    int default_column = -1;
    int64_t tim = -1;
    int64_t time_left = INPNEW_NO_TIME_OUT;
    ChannelLine chan;
};
// The module: the input state in force, one saved copy of it, and the readers
// the levels above install.
struct LineInputModule {
    InputState state;
    InputState saved;
    bool saved_held = false;
    bool saved_mask = false;
    bool (*get_mask)() = nullptr;
    void (*set_mask)(bool on) = nullptr;
    InputCommandLines command_lines = nullptr;
    void (*wait_notice)(bool waiting) = nullptr;
};
LineInputModule g_module;
InputState& g = g_module.state;

bool is_line_end(int c) { return c == '\r' || c == '\n' || c == 0 || c == '\f'; }

void write_text(const char* s) { uNT_write(s, static_cast<int>(std::strlen(s))); }

void advance_column(int n) { engine_hooks().set_terminal_column(engine_hooks().terminal_column() + n); }

// BBICHR: its first letter, C a carriage return, N a line feed, else none.
int read_ignore_char() {
    const char* v = uGENV_ov_getenv("BBICHR");
    if (!v || !*v) return -1;
    switch (std::toupper(static_cast<unsigned char>(*v))) {
    case 'C': return '\r';
    case 'N': return '\n';
    default: return -1;
    }
}

// --- Channel line source ---------------------------------------------------------------

// The first line end in data[from, count), -1 none.
int find_line_end(int from) {
    for (int i = from; i < g.chan.count; ++i)
        if (is_line_end(g.chan.data[i])) return i;
    return -1;
}

// Reads a fresh block from the channel into data; false at its end.
bool read_block() {
    int n = channel_input_ops().read(g.channel, g.chan.data, kBlock);
    if (n < 0) n = 0;
    g.chan.count = n;
    g.chan.pos = g.chan.end = 0;
    return n > 0;
}

// The next line of the channel: the read-ahead's next line, else a new block.
bool next_channel_line() {
    ChannelLine& c = g.chan;
    if (c.end < c.count) {
        const int at = find_line_end(c.end);
        if (at >= 0) {
            c.pos = c.end;
            c.end = at + 1;
            return true;
        }
        // A leftover without a line end is given back and read again with
        // what follows it.
        channel_input_ops().seek_back(g.channel, c.count - c.end);
        c.count = c.pos = c.end = 0;
    }
    if (!read_block()) return false;
    const int at = find_line_end(0);
    c.end = at >= 0 ? at + 1 : c.count;
    return true;
}

int channel_char() {
    ChannelLine& c = g.chan;
    if (c.pos >= c.end && !next_channel_line()) {
        if (g.record) g.record->eof = 1;
        return INPNEW_END_OF_FILE;
    }
    return c.data[c.pos++];
}

// --- Terminal line source --------------------------------------------------------------

// A new terminal line for the items: the continuation prompt when one is owed,
// the line itself, and an escape typed meanwhile acted on at once.
void read_terminal_line() {
    if (g.prompt_owed && !g.event_returned) {
        write_text(" ? ");
        advance_column(3);
    }
    g.prompt_owed = false;
    g.event_returned = false;
    uSE_set_keep_line(g.semicolon);
    g.semicolon = false;
    try {
        uINPNEW_edit_line();
    } catch (const ResumeExecution& r) {
        // The TIM time-out ran out: no time is left.
        if (r.reason == RESUME_NEXT_LINE && g.tim >= 0) g.time_left = 0;
        throw;
    }
    g.line_pos = 0;
    if (engine_hooks().escape_pending() && engine_hooks().check_interrupt(0))
        UNITRAN_resume_execution(RESUME_AT_BRANCH);
}

int terminal_char() {
    if (g.line_len < 0 || g.line_pos > g.line_len) read_terminal_line();
    const int c = static_cast<unsigned char>(g.line[g.line_pos++]);
    if (g.line_pos > g.line_len) g.prompt_owed = true;
    return c;
}

// A command-file line in place of a typed one: echoed as typed.
bool command_file_line() {
    if (!g_module.command_lines) return false;
    char text[INPNEW_LINE_MAX + 1] = {};
    if (!g_module.command_lines(text, sizeof text)) return false;
    text[INPNEW_LINE_MAX] = 0;
    const int n = static_cast<int>(std::strlen(text));
    std::memcpy(g.line, text, static_cast<size_t>(n));
    g.line[n] = '\n';
    g.line[n + 1] = 0;
    g.line_len = n;
    if (!g.settings.echo_off) {
        uNT_write(text, n);
        write_text("\r\n");
    }
    engine_hooks().set_terminal_column(1);
    g.last_key = '\r';
    uNT_flush_terminal();
    return true;
}

// The line editor on the line buffer: the field length as capacity, the default
// text (then forgotten); the key that ended the line kept, the limits reset.
void edit_terminal_line(bool prefix_allowed) {
    const int capacity = std::clamp(g.settings.field, 0, INPNEW_LINE_MAX);
    // The default text is offered for editing only on a terminal: input that
    // comes through a pipe would be appended to it (a failed line would swallow
    // the rest of a script).
    const size_t offered = uNT_is_interactive() ? g.default_text.size() : 0;
    const int preset = static_cast<int>(std::min(offered, static_cast<size_t>(capacity)));
    std::memcpy(g.line, g.default_text.data(), static_cast<size_t>(preset));
    const int column = g.default_column;
    g.default_text.clear();
    g.default_column = -1;
    const int n = uSE_edit_line(g.line, preset, capacity, column, prefix_allowed);
    if (uSE_result_code() == SE_TERMINATOR1) uSE_clear_terminator2();
    g.last_key = uSE_end_key();
    g.line[n] = '\n';
    g.line[n + 1] = 0;
    g.line_len = n;   // the line feed's place (a typed NUL is text)
    g.settings.auto_end = false;
    g.settings.field = INPNEW_LINE_MAX;
    uINPNEW_clear_pending();
}

}  // namespace

// --- Settings --------------------------------------------------------------------------

InputSettings& uINPNEW_settings() { return g.settings; }

int uINPNEW_interrupt_key() {
    return g.settings.interrupt >= 0 ? g.settings.interrupt : uNT_screen_hooks().escape_char();
}

int uINPNEW_setting(int selector) {
    const InputSettings& s = g.settings;
    switch (selector) {
    case INSEL_CLEAR_LINE: return s.clear_line;
    case INSEL_ERASE: return s.erase;
    case INSEL_TERMINATOR1: return s.terminator1;
    case INSEL_TERMINATOR2: return s.terminator2;
    case INSEL_INTERRUPT: return uINPNEW_interrupt_key();
    case INSEL_BREAK: return s.break_key;
    case INSEL_FIELD: return s.auto_end ? -s.field : s.field;
    case INSEL_CLEAR_ECHO1: return s.clear_echo1;
    case INSEL_CLEAR_ECHO2: return s.clear_echo2;
    case INSEL_DEFAULT_TERMINATOR1: return s.default_terminator1;
    case INSEL_DEFAULT_TERMINATOR2: return s.default_terminator2;
    default: return 0;
    }
}

void uINPNEW_set_setting(int selector, int value) {
    InputSettings& s = g.settings;
    const int byte = value & 0xff;
    switch (selector) {
    case INSEL_CLEAR_LINE: s.clear_line = byte; return;
    case INSEL_ERASE: s.erase = byte; return;
    case INSEL_TERMINATOR1: s.terminator1 = byte; return;
    case INSEL_TERMINATOR2: s.terminator2 = byte; return;
    case INSEL_INTERRUPT: s.interrupt = byte; return;
    case INSEL_BREAK: s.break_key = byte; return;
    case INSEL_FIELD:
        // The magnitude is the field length, the sign the auto-end flag.
        s.field = value < 0 ? (value == INT32_MIN ? INT32_MAX : -value) : value;
        s.auto_end = value < 0;
        return;
    case INSEL_CLEAR_ECHO1: s.clear_echo1 = byte; return;
    case INSEL_CLEAR_ECHO2: s.clear_echo2 = byte; return;
    case INSEL_DEFAULT_TERMINATOR1: s.default_terminator1 = byte; return;
    case INSEL_DEFAULT_TERMINATOR2: s.default_terminator2 = byte; return;
    default: return;
    }
}

void uINPNEW_reset_settings() {
    InputSettings& s = g.settings;
    s.clear_line = 24;
    s.erase = 127;
    s.terminator1 = s.default_terminator1;
    s.terminator2 = s.default_terminator2;
    s.interrupt = -1;
    s.break_key = 255;
    s.field = 132;
    s.auto_end = false;
    s.clear_echo1 = '\\';
    s.clear_echo2 = '\n';
}

void uINPNEW_init() {
    InputSettings& s = g.settings;
    const TransportScreenHooks& h = uNT_screen_hooks();
    s.interrupt = -1;
    s.erase = 127;
    s.clear_line = 24;
    s.keep_case = true;
    s.control_chars = false;
    s.echo_off = false;
    s.auto_end = false;
    const int t1 = h.key_setting(TERM_KEY_TERMINATOR1), t2 = h.key_setting(TERM_KEY_TERMINATOR2);
    s.default_terminator1 = t1 > 0 ? t1 & 0xff : '\n';
    s.default_terminator2 = t2 > 0 ? t2 & 0xff : '\r';
    s.break_key = 255;
    s.rows = 24;
    uINPNEW_reset_limits();
}

void uINPNEW_reset_limits() {
    g.settings.terminator1 = g.settings.default_terminator1;
    g.settings.terminator2 = g.settings.default_terminator2;
    g.settings.auto_end = false;
    g.settings.field = INPNEW_LINE_MAX;
}

void uINPNEW_read_bbchar() {
    g.settings.fkt = false;
    g.settings.eight_bit = false;
    const char* v = uGENV_ov_getenv("BBCHAR");
    if (!v) return;
    std::string list = v;
    size_t at = 0;
    while (at <= list.size()) {
        size_t slash = list.find('/', at);
        std::string word = list.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (word == "FKT") g.settings.fkt = true;
        if (word == "8BT") g.settings.eight_bit = true;
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
}

// --- Start of an INPUT -----------------------------------------------------------------

void uINPNEW_input_from_terminal(int timeout_seconds) {
    g.prompt_owed = false;
    g.semicolon = false;
    g.terminal_input = true;
    if (timeout_seconds > 0 && !uNT_timer_running()) uNT_input_timer_start(timeout_seconds);
    uINPNEW_start(CHANNEL_TERMINAL, false);
}

void uINPNEW_start(int channel, bool from_opcode) {
    if (from_opcode) g.terminal_input = false;
    ChannelRecord* rec = nullptr;
    if (channel == CHANNEL_TERMINAL) uNT_input_activity();
    else rec = channel_input_ops().select(channel);
    g.settings.ignore_char = read_ignore_char();
    g.time_left = kTimeLeftInInput;
    if (channel == CHANNEL_TERMINAL) {
        g.flags = InputItemFlags{};
        g.terminal_input = true;
        g.settings.ignore_char = -1;
        // The development studio hears that input starts.
        if (uNT_studio_key_mode()) debug_hooks().notify_state(3, -1, -1);
    } else if (!uCONFIG_dialect_b32()) {
        // Opened for output only.
        const int access = channel_access_class(rec->kind);
        if (access == 1 || access == 2) uEXCEP_raise_error(ERR_47_CHANNEL_NOT_WRITABLE);
    }
    if (channel != g.readahead_owner) {
        uINPNEW_discard_readahead();
        g.readahead_owner = channel;
    }
    g.channel = channel;
    g.record = rec;
    // No line yet: the terminal's is forgotten, a channel's current line dropped
    // (its read-ahead stays).
    g.line_len = -1;
    g.line_pos = 0;
    g.chan.pos = g.chan.end;
    g.scan = 0;
    if (rec && rec->eof) uEXCEP_raise_error(ERR_15_NO_MORE_DATA);
}

int uINPNEW_channel() { return g.channel; }
bool uINPNEW_terminal_input() { return g.terminal_input; }

// --- Line sources ----------------------------------------------------------------------

int uINPNEW_next_char() {
    ++g.scan;
    return g.channel == CHANNEL_TERMINAL ? terminal_char() : channel_char();
}

void uINPNEW_drop_line() {
    g.line_len = -1;
    g.line_pos = 0;
    g.chan.pos = g.chan.end;
}

int uINPNEW_scan_count() { return g.scan; }
void uINPNEW_reset_scan_count() { g.scan = 0; }

void uINPNEW_mark_in_progress() {
    if (g.record) g.record->input_started = 1;
}

void uINPNEW_clear_pending() {
    if (g.record) g.record->input_started = 0;
}

void uINPNEW_note_semicolon() {
    if (g.terminal_input) g.semicolon = true;
}

void uINPNEW_retry(bool bell) {
    if (bell) write_text("\a");
    write_text("?");
    advance_column(1);
    uINPNEW_drop_line();
    g.prompt_owed = false;
}

void uINPNEW_give_back() { uINPNEW_discard_readahead(); }

InputItemFlags& uINPNEW_item_flags() { return g.flags; }

int64_t uINPNEW_discard_readahead() {
    int64_t position = 0;
    const int owner = g.readahead_owner;
    const int held = g.chan.count - g.chan.end;
    if (owner >= 0 && owner != CHANNEL_TERMINAL && held > 0) position = channel_input_ops().seek_back(owner, held);
    g.chan = ChannelLine{};
    g.readahead_owner = -1;
    g.line_len = -1;
    g.line_pos = 0;
    return position;
}

void uINPNEW_discard_readahead_of(int channel) {
    if (channel == g.readahead_owner && channel != CHANNEL_TERMINAL) uINPNEW_discard_readahead();
}

void uINPNEW_reset_line() {
    uINPNEW_discard_readahead();
    g.scan = 0;
}

// --- Prompts ---------------------------------------------------------------------------

void uINPNEW_show_prompt() {
    if (g.event_returned) {
        g.event_returned = false;
        return;
    }
    if (g.channel == CHANNEL_TERMINAL) {
        write_text(" ? ");
        advance_column(3);
    }
    g.prompt_owed = false;
}

void uINPNEW_cancel_prompt() { g.prompt_owed = false; }
void uINPNEW_set_event_returned() { g.event_returned = true; }

// --- Terminal lines --------------------------------------------------------------------

void uINPNEW_edit_line() {
    if (command_file_line()) {
        g.settings.auto_end = false;
        g.settings.field = INPNEW_LINE_MAX;
        return;
    }
    edit_terminal_line(false);
}

int uINPNEW_function_key_line() {
    edit_terminal_line(true);
    if (g.last_key != kPrefix) return 0;
    const int k = uSE_function_key();
    if (k < 0) return 0;
    if (k == ' ') return 60;
    if (k >= '!' && k <= '.') return k + 13;
    if (k == '0') return 45;
    if (k >= '1' && k <= '>') return k - 18;
    if (k == '`') return 30;
    if (k >= 'a' && k <= 'n') return k - 81;
    if (k == 'p') return 15;
    if (k >= 'q' && k <= '~') return k - 112;
    return -1;
}

const char* uINPNEW_line_buffer() { return g.line; }
int uINPNEW_last_key() { return g.last_key; }
void uINPNEW_set_last_key(int key) { g.last_key = key; }

void uINPNEW_set_default_text(const char* text, int column) {
    g.default_text = text ? text : "";
    g.default_column = column;
    // Outside the B32 dialect a default text is also the recall line.
    if (!g.default_text.empty() && !uCONFIG_dialect_b32()) uSE_set_recall(g.default_text.c_str());
}

void uINPNEW_preset_text(const char* bytes, int length, int column) {
    std::string text;
    for (int i = 0; bytes && i < length && i < g.settings.field; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < ' ') break;
        text += static_cast<char>(c);
    }
    uINPNEW_set_default_text(text.c_str(), column);
}

void uINPNEW_clear_default() {
    g.default_text.clear();
    g.default_column = -1;
}

void uINPNEW_copy_preset(char* destination, int* length) {
    const int n = static_cast<int>(g.default_text.size()) < *length ? static_cast<int>(g.default_text.size()) : *length;
    if (n > 0) std::memcpy(destination, g.default_text.data(), static_cast<size_t>(n));
    *length = n;
}

void uINPNEW_echo_char(int c) {
    char b = static_cast<char>(c == kPrefix ? '^' : pmap_console_char(c & 0xff));
    uNT_write(&b, 1);
}

void uINPNEW_set_command_lines(InputCommandLines reader) { g_module.command_lines = reader; }

void uINPNEW_set_keyboard_wait_notice(void (*notice)(bool waiting)) { g_module.wait_notice = notice; }
void uINPNEW_notice_keyboard_wait(bool waiting) {
    if (g_module.wait_notice) g_module.wait_notice(waiting);
}

// --- TIM -------------------------------------------------------------------------------

void uINPNEW_set_time_out(int64_t tenths) { g.tim = tenths; }
int64_t uINPNEW_time_out() { return g.tim; }
int64_t uINPNEW_time_left_value() { return g.time_left; }
void uINPNEW_set_time_left_value(int64_t tenths) { g.time_left = tenths; }

// --- Saved state -----------------------------------------------------------------------

void uINPNEW_save_state() {
    g_module.saved = g;
    g_module.saved_mask = g_module.get_mask && g_module.get_mask();
    g_module.saved_held = true;
}

void uINPNEW_restore_state() {
    if (!g_module.saved_held) return;
    g = g_module.saved;
    if (g_module.set_mask) g_module.set_mask(g_module.saved_mask);
    g_module.saved_held = false;
}

void uINPNEW_set_escape_mask_hooks(bool (*get)(), void (*set)(bool on)) {
    g_module.get_mask = get;
    g_module.set_mask = set;
}
