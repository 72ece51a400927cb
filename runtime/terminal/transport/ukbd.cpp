// Key-sequence table: owns the kbf/kbt pairs handed over by the terminal
// definition loader, the lead-byte table, the matching state, the switches of
// the key reader and the keystroke journal. Offers the decoding of raw terminal
// bytes (from uNT_read_key, or the older byte reader) into key codes and the key
// reader of INPUT, the line editor and the menus. Calls the input services, the
// event keys, the user key hook (package_hooks), the engine's escape entries
// (engine_hooks), the message texts, the error raise and fatal termination.
#include "ukbd.h"

#include <cstring>
#include <string>

#include "engine_hooks.h"
#include "kelm_control.h"
#include "package_hooks.h"
#include "uconfig.h"
#include "udollar.h"
#include "uexcep2_text.h"
#include "untinput.h"
#include "untio.h"
#include "uunix_input.h"

namespace {

constexpr int kMaxEntries = 100;
constexpr int kPoolSize = 1000;
constexpr int kMaxLeadBytes = 10;

struct KeyEntry {
    int in_off = 0;     // pool offset of the input string's length byte
    int out_off = 0;    // pool offset of the output string's length byte
    int next = -1;      // next entry index (list newest first)
};

struct KbdState {
    unsigned char pool[kPoolSize] = {};
    int pool_used = 0;
    KeyEntry entries[kMaxEntries];
    int count = 0;
    int head = -1;
    unsigned char lead[kMaxLeadBytes] = {};
    int lead_count = 0;
    // Matching state.
    int pending[64] = {};
    int pending_count = 0;
    int result = 0;       // 0 none, 1 complete, 2 partial
    int matched = -1;
    int deliver = 0;
    bool raw = false;
    // Switches.
    bool special_off = false;
    void (*help_handler)() = nullptr;   // the help display, set at start-up
    bool raw_function_keys = false;
    bool command_file_input = false;
    // Journal.
    int journal_mode = 0;
    std::string journal;
    size_t playback_at = 0;
};
KbdState g;

const unsigned char* str_at(int off, int* len) {
    *len = g.pool[off];
    return g.pool + off + 1;
}

int pool_add(const unsigned char* s, int n) {
    int off = g.pool_used;
    g.pool[off] = static_cast<unsigned char>(n);
    if (n > 0) std::memcpy(g.pool + off + 1, s, static_cast<size_t>(n));
    g.pool_used += n + 1;
    return off;
}

// Matches the pending bytes against the table from the head on.
void match_pending() {
    g.result = 0;
    g.matched = -1;
    for (int e = g.head; e >= 0; e = g.entries[e].next) {
        int len = 0;
        const unsigned char* in = str_at(g.entries[e].in_off, &len);
        if (g.pending_count > len) continue;
        bool prefix = true;
        for (int i = 0; i < g.pending_count; ++i)
            if (in[i] != static_cast<unsigned char>(g.pending[i])) { prefix = false; break; }
        if (!prefix) continue;
        g.matched = e;
        g.result = (g.pending_count == len) ? 1 : 2;
        return;
    }
}

bool is_interrupt_key(int key) {
    return key == uNT_interrupt_key() || (key == uNT_break_key() && key != 255);
}

// Runs the interrupt handling; when it does not return (back to command level)
// nothing stays pending here.
void interrupt(int key) {
    try {
        if (key == uNT_interrupt_key()) engine_hooks().on_sigint(2);
        else engine_hooks().on_sigbreak();
    } catch (...) {
        uKBD_reset_match();
        throw;
    }
}

bool keyboard_trace() { return (uCONFIG_settings().trace & 0x40) != 0; }

// "<text of message> <input byte> to <output byte>" on a new line.
void trace_match(int message, int in, int out) {
    char text[256];
    uexcep2_error_text(message, text, sizeof text, true);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = 0;
    uNT_printf("\r\n%s %02x to %02x", text, in & 0xff, out & 0xff);
}

void start_delivery() {
    g.deliver = 0;
    if (g.result == 1) {
        int len = 0;
        str_at(g.entries[g.matched].out_off, &len);
        g.pending_count = len;
    }
}

// The next byte of what the last match decided: the entry's output after a
// complete match, else the pending input bytes in the order read.
int deliver_next(int trace_message) {
    int out;
    if (g.result == 1) {
        int len = 0;
        const unsigned char* o = str_at(g.entries[g.matched].out_off, &len);
        out = static_cast<signed char>(o[g.deliver]);
        if (keyboard_trace()) {
            int in_len = 0;
            const unsigned char* in = str_at(g.entries[g.matched].in_off, &in_len);
            trace_match(trace_message, in_len > 0 ? in[in_len - 1] : 0, out);
        }
    } else {
        out = static_cast<signed char>(g.pending[g.deliver]);
    }
    ++g.deliver;
    if (g.deliver >= g.pending_count) uKBD_reset_match();
    return out;
}

bool pending_full() {
    return g.pending_count >= static_cast<int>(sizeof g.pending / sizeof g.pending[0]);
}

// The user key hook with the terminal output flushed around it and the
// program timer held.
void run_user_key_hook() {
    uNT_flush_terminal();
    const int left = uNT_timer_running() ? uNT_timer_stop() : 0;
    package_hooks().key_hook();
    if (left > 0) uNT_timer_start(left);
    uNT_flush_terminal();
}

// The help key: the timer is held while help shows; the key is used up.
void help_key() {
    const int left = uNT_timer_running() ? uNT_timer_stop() : 0;
    if (g.help_handler) g.help_handler();
    if (left > 0) uNT_timer_start(left);
}

// Step 1 of the key reader: the next key, from the journal or decoded.
int next_key() {
    if (g.journal_mode == 2) {
        if (g.playback_at < g.journal.size()) return static_cast<unsigned char>(g.journal[g.playback_at++]);
        g.journal_mode = 0;
        if (g.command_file_input) return '\n';
    }
    const int key = uKBD_decode_key() & 0xff;
    if (g.journal_mode == 1) g.journal += static_cast<char>(key);
    if (uCONFIG_settings().dgt_input) uNT_timer_renew();
    return key;
}

// Steps 2 to 4: true when the key was used up here and another is to be read.
bool handled_here(int key) {
    if (g.special_off) return false;
    const int base = uNT_screen_hooks().key_setting(TERM_KEY_TEN_KEY_BASE) & 0xff;
    if (base != 0 && key >= base && key < (base + 10) % 256) {
        run_user_key_hook();
        return true;
    }
    if (key > 200) {
        if (g.raw_function_keys) return false;
        return uDOLLAR_function_key(key, 0) != 0;
    }
    if (key == 200) {
        help_key();
        return true;
    }
    return false;
}

}  // namespace

void uKBD_add_sequence(const unsigned char* input, int input_len, const unsigned char* output,
                       int output_len) {
    if (input_len < 0) input_len = 0;
    if (output_len < 0) output_len = 0;
    if (input_len > 255) input_len = 255;
    if (output_len > 255) output_len = 255;
    if (g.count >= kMaxEntries || g.pool_used + input_len + output_len + 2 >= kPoolSize)
        uEXCEP_fatal(ERR_9085_KEY_MAP_FULL);
    KeyEntry& e = g.entries[g.count];
    e.in_off = pool_add(input, input_len);
    e.out_off = pool_add(output, output_len);
    e.next = g.head;
    g.head = g.count++;
}

void uKBD_build_lead_bytes() {
    g.lead_count = 0;
    for (int e = g.head; e >= 0; e = g.entries[e].next) {
        int len = 0;
        const unsigned char* in = str_at(g.entries[e].in_off, &len);
        if (len < 2) continue;
        bool have = false;
        for (int i = 0; i < g.lead_count; ++i) have = have || g.lead[i] == in[0];
        if (have) continue;
        if (g.lead_count == kMaxLeadBytes) uEXCEP_raise_error(ERR_9179_TOO_MANY_LEAD_CHARACTERS);
        g.lead[g.lead_count++] = in[0];
    }
}

void uKBD_clear_table() {
    g.pool_used = 0;
    g.count = 0;
    g.head = -1;
    g.lead_count = 0;
    uKBD_reset_match();
}

int uKBD_is_lead_byte(int byte) {
    for (int i = 0; i < g.lead_count; ++i)
        if (g.lead[i] == static_cast<unsigned char>(byte)) return 1;
    return 0;
}

int uKBD_lead_byte_count() { return g.lead_count; }
int uKBD_table_count() { return g.count; }

bool uKBD_partial() { return g.pending_count > 0 && g.result == 2; }

void uKBD_reset_match() {
    g.pending_count = 0;
    g.result = 0;
    g.matched = -1;
    g.deliver = 0;
}

void uKBD_set_raw(int flag) { g.raw = flag != 0; }

// The pending bytes begin an escape sequence of the ANSI forms (CSI: ESC "["
// parameters and intermediates, then a final byte; SS3: ESC "O" and one byte).
bool pending_is_ansi_sequence() {
    return g.pending_count >= 2 && g.pending[0] == 27 && (g.pending[1] == '[' || g.pending[1] == 'O');
}
bool ansi_sequence_complete() {
    if (g.pending[1] == 'O') return g.pending_count >= 3;
    const int last = g.pending[g.pending_count - 1];
    return g.pending_count >= 3 && last >= 0x40 && last <= 0x7E;
}

// A whole sequence that the definition does not name is read to its end and
// dropped: neither its ESC (the interrupt key) nor its rest (typed text) is
// delivered. True when it was dropped.
bool drop_unnamed_sequence() {
    if (g.result != 0 || !pending_is_ansi_sequence()) return false;
    // A byte that belongs to no sequence (a Return typed after a lone ESC "[")
    // leaves the bytes as they came.
    const int last = g.pending[g.pending_count - 1];
    if (g.pending_count >= 3 && (last < 0x20 || last > 0x7E)) return false;
    while (!ansi_sequence_complete() && !pending_full()) {
        const int b = uNT_read_key();
        if (b == 255) break;   // the rest did not come: what came is dropped all the same
        g.pending[g.pending_count++] = b & 0xff;
        const int c = b & 0xff;
        if (g.pending[1] == '[' && (c < 0x20 || c > 0x7E)) break;   // no sequence byte: stop there
    }
    g.pending_count = 0;
    g.result = 0;
    return true;
}

int uKBD_decode_key() {
    if (g.pending_count <= 0 || g.result == 2) {
        if (g.pending_count < 0) g.pending_count = 0;
        int deferred = -1;   // an interrupt key that also leads a key sequence
        do {
            int b = uNT_read_key();
            if (g.raw) return b;
            int key = b & 0xff;
            if (b != 255 && g.pending_count == 0 && !uNT_studio_key_mode() && is_interrupt_key(key)) {
                // Decided at once, unless the key may begin a sequence (ESC on
                // ANSI terminals): then only when it stays alone.
                if (uKBD_is_lead_byte(key)) deferred = key;
                else interrupt(key);
            }
            if (b == 255) {
                // The short wait for the rest of a sequence expired: decide with
                // what is pending; with nothing pending read on.
                if (g.pending_count == 0) continue;
                if (deferred >= 0 && g.pending_count == 1) interrupt(deferred);
                g.result = 0;
                break;
            }
            if (pending_full()) {
                g.result = 0;
                break;
            }
            g.pending[g.pending_count++] = key;
            match_pending();
            if (drop_unnamed_sequence()) deferred = -1;
        } while (g.result == 2 || g.pending_count == 0);
        start_delivery();
    }
    return deliver_next(9793);
}

int uKBD_decode_key_status(int* out) {
    if (g.pending_count <= 0 || g.result == 2) {
        if (g.pending_count < 0) g.pending_count = 0;
        do {
            int b = 255;
            if (!uUNIX_read_byte_flushed(&b)) {
                // Nothing came: what is pending is decided as it stands.
                if (g.pending_count == 0) return 0;
                g.result = 0;
                break;
            }
            if (g.raw) {
                *out = b;
                return 1;
            }
            if (pending_full()) {
                g.result = 0;
                break;
            }
            g.pending[g.pending_count++] = b & 0xff;
            match_pending();
        } while (g.result == 2);
        start_delivery();
    }
    *out = deliver_next(9792);
    return 1;
}

int uKBD_read_key() {
    for (;;) {
        const int key = next_key();
        if (!handled_here(key)) return key;
    }
}

int uKBD_read_key_status(int* key) {
    for (;;) {
        int k = 0;
        if (!uKBD_decode_key_status(&k)) return 0;
        k &= 0xff;
        if (g.journal_mode == 1) g.journal += static_cast<char>(k);
        if (!handled_here(k)) {
            *key = k;
            return 1;
        }
    }
}

const unsigned char* uKBD_find_input(int code, int* length) {
    for (int e = g.head; e >= 0; e = g.entries[e].next) {
        int olen = 0;
        const unsigned char* o = str_at(g.entries[e].out_off, &olen);
        if (olen == 1 && o[0] == static_cast<unsigned char>(code)) return str_at(g.entries[e].in_off, length);
    }
    if (length) *length = 0;
    return nullptr;
}

void uKBD_set_special_keys_off(int off) { g.special_off = off != 0; }

void uKBD_set_help_handler(void (*handler)()) { g.help_handler = handler; }
void uKBD_set_raw_function_keys(int on) { g.raw_function_keys = on != 0; }
int uKBD_raw_function_keys() { return g.raw_function_keys ? 1 : 0; }
void uKBD_set_command_file_input(int on) { g.command_file_input = on != 0; }
int uKBD_command_file_input() { return g.command_file_input ? 1 : 0; }

void uKBD_set_journal(int mode) {
    g.journal_mode = mode;
    if (mode == 1) g.journal.clear();
    if (mode == 2) g.playback_at = 0;
}
int uKBD_journal_mode() { return g.journal_mode; }
const unsigned char* uKBD_journal(int* length) {
    *length = static_cast<int>(g.journal.size());
    return reinterpret_cast<const unsigned char*>(g.journal.data());
}
void uKBD_set_playback(const unsigned char* keys, int length) {
    g.journal.assign(reinterpret_cast<const char*>(keys), length > 0 ? static_cast<size_t>(length) : 0);
    g.playback_at = 0;
    g.journal_mode = 2;
}
