// uUNIX's terminal input: owns the escape buffer, the raw-read flag and the
// end-of-input mark. Offers uunix_input.h; calls the input services (ring,
// transport buffer, waits), the start-up settings and the message texts.
#include "uunix_input.h"

#include <cstring>
#include <string>

#include "uconfig.h"
#include "uexcep2_text.h"
#include "ukbd.h"
#include "untinput.h"

namespace {

struct UnixInputState {
    std::string escape_buffer;   // bytes read ahead, delivered before new input
    size_t escape_at = 0;
    bool raw_read = false;
    bool end_of_input = false;
};
UnixInputState g;

// Trace texts of the outcomes (message numbers 9794 to 9806).
enum Outcome : int {
    OUT_BUFFERED = 9794,   // a byte from the escape buffer
    OUT_PLAIN = 9795,      // a plain read
    OUT_PLAIN_NONE = 9796, // a plain read found the end of input
    OUT_KEY = 9797,        // mode 0: a key came in time
    OUT_NO_KEY = 9798,     // mode 0: no key in time
};

void trace(int message, bool with_byte, int byte) {
    if (!(uCONFIG_settings().trace & 0x40)) return;
    char text[256];
    uexcep2_error_text(message, text, sizeof text, true);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = 0;
    if (with_byte) uNT_printf("\r\n%s %02x", text, byte & 0xff);
    else uNT_printf("\r\n%s", text);
}

int plain_read(int* out) {
    int b = 255;
    if (uNT_read_byte(&b, 1)) {
        *out = b & 0xff;
        trace(OUT_PLAIN, true, *out);
        return 1;
    }
    g.end_of_input = true;
    trace(OUT_PLAIN_NONE, false, 0);
    return 0;
}

// The read-ahead of a key sequence is at most this long.
constexpr size_t kEscapeBufferBytes = 16;

// Mode 1 in the studio key mode: ESC "%" runs the studio's command and reading
// goes on; a lead byte of the key-sequence table has the bytes that follow it
// within the wait read ahead into the escape buffer (delivered next, shown by
// GET27BUF); other bytes are returned.
int studio_read(int* out, int wait) {
    for (;;) {
        int b = 255;
        if (!uNT_read_byte(&b, 1)) {
            g.end_of_input = true;
            trace(OUT_PLAIN_NONE, false, 0);
            return 0;
        }
        b &= 0xff;
        int next = -1;
        if (b == 27 && uUNIX_check_remote_escape_from(b, false, &next)) continue;
        if (next >= 0) g.escape_buffer.push_back(static_cast<char>(next));
        if (uKBD_is_lead_byte(b)) {
            int c = 255;
            while (g.escape_buffer.size() < kEscapeBufferBytes && uNT_input_ready(wait > 0 ? wait : 1) &&
                   uNT_read_byte(&c, 1))
                g.escape_buffer.push_back(static_cast<char>(c & 0xff));
        }
        g.escape_at = 0;
        *out = b;
        trace(OUT_PLAIN, true, *out);
        return 1;
    }
}

}  // namespace

int uUNIX_read_byte(int* out, int mode) {
    *out = 255;
    const int wait = uCONFIG_settings().ikey_wait;
    if (wait == 0 && mode == 1) return plain_read(out);
    if (g.escape_at < g.escape_buffer.size()) {
        *out = static_cast<unsigned char>(g.escape_buffer[g.escape_at++]);
        if (g.escape_at >= g.escape_buffer.size()) {
            g.escape_buffer.clear();
            g.escape_at = 0;
        }
        trace(OUT_BUFFERED, true, *out);
        return 1;
    }
    if (mode == 1 && !g.raw_read && uNT_studio_key_mode()) return studio_read(out, wait);
    // Without the development studio attached mode 1 is always a plain read.
    if (mode == 1 || g.raw_read) return plain_read(out);
    if (uNT_lookahead_count() > 0 || uNT_input_ready(wait > 0 ? wait : 0)) {
        for (;;) {
            const int k = uNT_read_key();
            if (k == 255) {
                if (!uNT_input_ready(wait > 0 ? wait : 0)) break;
                continue;
            }
            *out = k & 0xff;
            trace(OUT_KEY, true, *out);
            return 1;
        }
    }
    trace(OUT_NO_KEY, false, 0);
    return 0;
}

int uUNIX_read_byte_flushed(int* out) {
    uNT_flush_terminal();
    return uUNIX_read_byte(out, 0);
}

void uUNIX_flush_input() {
    g.escape_buffer.clear();
    g.escape_at = 0;
    uNT_flush_input();
}

void uUNIX_raw_read_on() { g.raw_read = true; }
void uUNIX_raw_read_off() { g.raw_read = false; }
int uUNIX_end_of_input() { return g.end_of_input ? 1 : 0; }
std::string uUNIX_escape_buffer() { return g.escape_buffer; }
