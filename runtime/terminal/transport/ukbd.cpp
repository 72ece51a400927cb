// Key-sequence table: owns the kbf/kbt pairs handed over by the terminal
// definition loader, the lead-byte table and the matching state. Offers the
// decoding of raw terminal bytes (from uNT_read_key) into key codes. Calls the
// input services, the engine's escape entries (engine_hooks), the error raise
// and fatal termination.
#include "ukbd.h"

#include <cstring>

#include "engine_hooks.h"
#include "kelm_control.h"
#include "untinput.h"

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
            if (g.pending_count >= static_cast<int>(sizeof g.pending / sizeof g.pending[0])) {
                g.result = 0;
                break;
            }
            g.pending[g.pending_count++] = key;
            match_pending();
        } while (g.result == 2 || g.pending_count == 0);
        g.deliver = 0;
        if (g.result == 1) {
            int len = 0;
            str_at(g.entries[g.matched].out_off, &len);
            g.pending_count = len;
        }
    }
    int out;
    if (g.result == 1) {
        int len = 0;
        const unsigned char* o = str_at(g.entries[g.matched].out_off, &len);
        out = static_cast<signed char>(o[g.deliver]);
    } else {
        out = static_cast<signed char>(g.pending[g.deliver]);
    }
    ++g.deliver;
    if (g.deliver >= g.pending_count) uKBD_reset_match();
    return out;
}

int uKBD_read_key() {
    // Journals, the ten-key hook, event keys and the help key belong to the
    // keyboard layer's later parts; here the key is the decoded byte.
    return uKBD_decode_key() & 0xff;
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
