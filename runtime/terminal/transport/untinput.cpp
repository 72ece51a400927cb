// Terminal input services: owns the lookahead ring, the one-shot timer and the
// line-hook throttle. Offers key and byte reading (ring first, then the
// transport's input buffer), the input waits, the signal poll, the interrupt-key
// scan between lines and the formatted-output and flush helpers. Calls the
// transport, posixlayer's signal event, the key table, the screen manager's
// hold on the transport, the message texts and the engine's escape entries
// (engine_hooks), the error raise and exit.
#include "untinput.h"
#include "untinput_settings.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basic_errors.h"
#include "debug_hooks.h"
#include "engine_hooks.h"
#include "kelm_control.h"
#include "procstate.h"
#include "pxbase.h"
#include "pxsignal.h"
#include "uexcep2_text.h"
#include "ugenv_ov.h"
#include "uinpnew.h"
#include "ukbd.h"
#include "uconfig.h"
#include "untio.h"
#include "untsession.h"
#include "untsetup.h"
#include "service_hooks.h"

namespace {

constexpr int kRingStart = 128;
constexpr int kRingLimit = 1 << 20;   // the ring never grows past this

enum TimerKind { TIMER_NONE = 0, TIMER_PROGRAM = 1, TIMER_INPUT = 2 };

struct InputState {
    std::vector<int16_t> ring;   // signed bytes, and KEY_TYPED_FF
    uint32_t head = 0, tail = 0, occupancy = 0;
    // Timer.
    long long start_ms = 0;
    int duration = 0;
    int kind = TIMER_NONE;
    int cleared_by_zero = 0;
    int running = 0;
    int seconds_set = 0;
    long long held_at_ms = 0;   // the clock stopped here by uNT_timer_hold (0: running)
    // Throttle.
    TermInputSettings_NT settings;
    bool settings_read = false;
    long lines_since_input = 0;
    long lines_since_yield = 0;
    int saved_nice = 0;
    bool dropped = false;
    int yield_time = 1;
    bool lost_handled = false;
    // The studio key mode, the byte read behind an ESC that began no studio
    // command (delivered next), and where a studio command's bytes are read
    // from (the ring first, or the transport only while its scan runs).
    bool studio = false;
    int held = -1;
    bool command_from_transport = false;
};
InputState g;

long long now_ms() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The console abort key: Ctrl-C with BBABORT=Y, else none.
int console_abort_key() { return uCONFIG_settings().abort_setting == 3 ? 3 : -1; }

bool keyboard_trace() { return (uCONFIG_settings().trace & CONFIG_TRACE_KEYBOARD) != 0; }

bool no_terminal() { return uMAIN_terminal_number() == -1; }

// Poll interval of the signal checks (tenths of a second) in milliseconds.
int signal_check_ms() {
    int t = uNT_setup_options().signal_check;
    return t > 0 ? t * 100 : 300;
}

void trace_byte(int message, int byte) {
    char text[256];
    uexcep2_error_text(message, text, sizeof text, true);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = 0;
    uNT_printf("\r\n%s %02x", text, byte & 0xff);
}

void ring_reset(int size) {
    g.ring.assign(static_cast<size_t>(size), 0);
    g.head = g.tail = g.occupancy = 0;
}

int take_transport_byte(int* out) {
    TermIOContext* ctx = uNT_session_context();
    unsigned char c;
    if (!ctx) return 0;
    if (uNT_take_input(ctx, &c, 1) != 1) {
        uNT_set_input_pending(ctx, 0);   // what the wait saw is gone (discarded or scanned)
        return 0;
    }
    *out = c == 0xFF ? KEY_TYPED_FF : static_cast<signed char>(c);
    return 1;
}

bool transport_has_input() {
    TermIOContext* ctx = uNT_session_context();
    if (!ctx) return false;
    struct pollfd p{uNT_input_event(ctx), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Whether the timer has run out (ms precision of the monotonic clock).
long long timer_left_ms() { return g.start_ms + static_cast<long long>(g.duration) * 1000 - now_ms(); }

int to_seconds(long long ms) { return static_cast<int>(ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000)); }

void timer_start(int seconds, int kind) {
    g.kind = kind;
    if (seconds == 0) {
        g.cleared_by_zero = 1;
        return;
    }
    g.cleared_by_zero = 0;
    g.running = 1;
    g.seconds_set = seconds;
    g.duration = seconds;
    g.start_ms = now_ms();
}

int nice_of_thread() {
    errno = 0;
    int n = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    return errno ? 0 : n;
}

bool set_nice_of_thread(int nice) {
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice) == 0;
}

}  // namespace

// ---- Lookahead ring ----

void uIPCinit() {
    ring_reset(kRingStart);
    px::posix_logf("uIPCinit called");
}

int uNT_lookahead_put(int byte) {
    if (g.ring.empty()) ring_reset(kRingStart);
    uint32_t size = static_cast<uint32_t>(g.ring.size());
    if (g.occupancy >= size - 1 && size < kRingLimit) {
        std::vector<int16_t> bigger(size * 2);
        if (g.head < g.tail) {
            std::copy_n(g.ring.data() + g.head, g.occupancy, bigger.data());
            px::posix_logf("input lookahead buffer enlarged: new size %d contiguous", static_cast<int>(size * 2));
        } else {
            uint32_t first = size - g.head;
            if (first > g.occupancy) first = g.occupancy;
            std::copy_n(g.ring.data() + g.head, first, bigger.data());
            std::copy_n(g.ring.data(), g.occupancy - first, bigger.data() + first);
            px::posix_logf("input lookahead buffer enlarged: new size %d wraparound", static_cast<int>(size * 2));
        }
        g.ring.swap(bigger);
        g.head = 0;
        g.tail = g.occupancy;
        size *= 2;
    }
    if (g.occupancy >= size) {
        px::posix_logf("!!!! input lookahead buffer bomb out: occu %d; size %d", static_cast<int>(g.occupancy),
                       static_cast<int>(size));
        return 0;
    }
    // A byte 0xFF (as given by a message's text, or taken before) stays apart
    // from the "no key" value.
    g.ring[g.tail] = (byte == 0xFF || byte == KEY_TYPED_FF) ? static_cast<int16_t>(KEY_TYPED_FF)
                                                            : static_cast<int16_t>(static_cast<signed char>(byte));
    g.tail = (g.tail + 1) & (size - 1);
    ++g.occupancy;
    return 1;
}

int uNT_push_input(const void* bytes, int n) {
    auto* b = static_cast<const unsigned char*>(bytes);
    int r = 1;
    for (int i = 0; i < n; ++i) {
        r = uNT_lookahead_put(b[i]);
        if (!r) break;
    }
    return r;
}

int uNT_lookahead_get(int* out) {
    if (g.occupancy > 0) {
        uint32_t size = static_cast<uint32_t>(g.ring.size());
        *out = g.ring[g.head];
        g.head = (g.head + 1) & (size - 1);
        --g.occupancy;
        return 1;
    }
    if (g.ring.size() > static_cast<size_t>(kRingStart)) {
        ring_reset(kRingStart);
        px::posix_logf("input lookahead buffer minimised: new size %d", kRingStart);
    }
    return 0;
}

int uNT_lookahead_count() { return static_cast<int>(g.occupancy); }
int uNT_lookahead_size() { return static_cast<int>(g.ring.size()); }

void uNT_free_lookahead() {
    g.ring.clear();
    g.ring.shrink_to_fit();
    g.head = g.tail = g.occupancy = 0;
}

// ---- Waiting and reading ----

int uNT_wait_fds(int input_fd, int extra_fd, int ms) {
    int signal_fd = px::posix_signal_event_fd();
    struct pollfd p[3] = {{input_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}, {extra_fd, POLLIN, 0}};
    long long deadline = ms >= 0 ? now_ms() + ms : 0;
    for (;;) {
        int wait = ms < 0 ? -1 : static_cast<int>(deadline - now_ms() > 0 ? deadline - now_ms() : 0);
        int r = ::poll(p, 3, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return 0;
        if (p[0].revents) return 1;
        if (p[1].revents) return 2;
        if (p[2].revents) return 3;
        return 0;
    }
}

bool uNT_wait_input(int milliseconds) {
    TermIOContext* ctx = uNT_session_context();
    if (!ctx) return false;
    if (uNT_input_pending(ctx)) return true;
    const long long deadline = milliseconds >= 0 ? now_ms() + milliseconds : 0;
    for (;;) {
        const long long left = milliseconds < 0 ? -1 : std::max(0LL, deadline - now_ms());
        switch (uNT_wait_fds(uNT_input_event(ctx), uNT_repaint_event(), static_cast<int>(left))) {
        case 1:
            uNT_set_input_pending(ctx, 1);
            return true;
        case 2:
            // Acting on the signal collects it. One that arrives while it is acted on
            // (a second message, say) stays pending for the next wait: clearing it
            // here would lose it unseen.
            uNT_poll_signal();
            return g.occupancy > 0;
        case 3:
            // The terminal came back from another session: repainted here, on
            // the interpreter thread; then the wait goes on.
            uNT_repaint_if_asked();
            continue;
        default:
            uNT_startup_log("Returned timeout");
            return false;
        }
    }
}

int uNT_read_byte(int* dest, int ring_first) {
    if (ring_first && uNT_lookahead_get(dest)) return 1;
    uNT_wait_input(-1);
    if (ring_first && uNT_lookahead_get(dest)) return 1;
    return take_transport_byte(dest);
}

int uNT_read_byte_polled() {
    int b;
    if (uNT_lookahead_get(&b)) return b;
    uNT_poll_signal();
    if (uNT_lookahead_get(&b)) return b;
    if (uNT_read_byte(&b, 0)) return b;
    return -1;
}

int uNT_input_ready(int tenths) {
    if (g.occupancy > 0) return static_cast<int>(g.occupancy);
    return uNT_wait_input(tenths * 100) ? 1 : 0;
}

namespace {

int read_key_once() {
    if (no_terminal()) {
        unsigned char c;
        for (;;) {
            ssize_t n = ::read(0, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) uMAIN_exit(0);
            break;
        }
        if (keyboard_trace()) trace_byte(ERR_9817_TRACE_INPUT_BYTE, c);
        // Sign-extended like terminal bytes; 0xFF apart from the 255 of an
        // expired key-sequence wait and the -1 of no key.
        return c == 0xFF ? KEY_TYPED_FF : static_cast<signed char>(c);
    }
    int key;
    if (g.held >= 0) {
        key = g.held;
        g.held = -1;
        return key;
    }
    if (uNT_lookahead_get(&key)) {
        if (keyboard_trace()) trace_byte(ERR_9818_TRACE_RING_BYTE, key);
        return key;
    }
    for (;;) {
        if (uKBD_partial()) {
            uNT_poll_signal();
            if (!uNT_wait_input(signal_check_ms())) {
                uNT_timer_check();
                return 255;
            }
            key = uNT_read_byte_polled();
            break;
        }
        long ms = uNT_timer_ms();
        if (!uNT_wait_input(static_cast<int>(ms))) uNT_timer_check();
        if (uNT_lookahead_get(&key) || take_transport_byte(&key)) break;
        // Nothing came: a signal, a lost connection or a time-out short of
        // expiry. An escape ends the wait so that its caller can act on it.
        uNT_poll_signal();
        if (engine_hooks().escape_pending()) {
            key = -1;
            break;
        }
        TermIOContext* ctx = uNT_session_context();
        if (!ctx) {
            key = -1;
            break;
        }
        // A message acted on just now is typed input: taken before waiting
        // again, which nothing else would end.
        if (uNT_lookahead_get(&key)) break;
    }
    if (key == -1 && keyboard_trace()) trace_byte(ERR_9819_TRACE_NO_KEY, key);
    return key;
}

// The next byte within ms milliseconds from where a studio command is read.
int command_byte(int ms) {
    int b;
    if (!g.command_from_transport && uNT_lookahead_get(&b)) return b & 0xff;
    if (!uNT_wait_input(ms)) return -1;
    if (!g.command_from_transport && uNT_lookahead_get(&b)) return b & 0xff;
    return take_transport_byte(&b) ? b & 0xff : -1;
}

// After an ESC in the studio key mode: a "%" within BBIKEYWAIT begins a studio
// command, which is read and run (true). Otherwise the byte that came, if any,
// is kept in *next.
bool studio_command_follows(int* next) {
    *next = -1;
    const int wait = uCONFIG_settings().ikey_wait * 100;
    const int b = command_byte(wait > 0 ? wait : 100);
    if (b != '%') {
        *next = b;
        return false;
    }
    debug_hooks().remote_command();
    return true;
}

}  // namespace

int uNT_read_key() {
    uNT_flush_terminal();
    // Service mode: the keys are the requests' input text.
    if (uMAIN_service_mode()) return service_hooks().next_key();
    for (;;) {
        const int key = read_key_once();
        if (!g.studio || (key & 0xff) != 27 || no_terminal()) return key;
        int next;
        if (uUNIX_check_remote_escape_from(key, false, &next)) continue;
        g.held = next;
        return key;
    }
}

void uNT_set_studio_key_mode(bool on) { g.studio = on; }
bool uNT_studio_key_mode() { return g.studio; }

int uNT_read_command_byte(int ms) { return command_byte(ms); }

bool uUNIX_check_remote_escape_from(int key, bool from_transport, int* next) {
    *next = -1;
    if (!g.studio || (key & 0xff) != 27) return false;
    const bool keep = g.command_from_transport;
    g.command_from_transport = from_transport;
    bool ran;
    try {
        ran = studio_command_follows(next);
    } catch (...) {
        g.command_from_transport = keep;
        throw;
    }
    g.command_from_transport = keep;
    return ran;
}

int uNT_read_key_blocking() {
    int k;
    do {
        k = uNT_read_key();
    } while (k == 255);
    return k;
}

int uNT_read_bytes(void* dest, int n) {
    auto* d = static_cast<unsigned char*>(dest);
    int got = 0;
    TermIOContext* ctx = uNT_session_context();
    while (ctx && got < n && uNT_wait_input(10000)) {
        int k = uNT_take_input(ctx, d + got, n - got);
        if (k <= 0) break;
        got += k;
    }
    return got;
}

// ---- Timers ----

void uNT_timer_start(int seconds) { timer_start(seconds, TIMER_PROGRAM); }

void uNT_timer_hold(int hold) {
    if (hold) {
        if (g.duration != 0 && g.held_at_ms == 0) g.held_at_ms = now_ms();
    } else if (g.held_at_ms != 0) {
        if (g.duration != 0) g.start_ms += now_ms() - g.held_at_ms;
        g.held_at_ms = 0;
    }
}
void uNT_input_timer_start(int seconds) { timer_start(seconds, TIMER_INPUT); }

long uNT_timer_ms() {
    if (g.duration == 0) return -1;
    long long left = timer_left_ms();
    return static_cast<long>(left > 0 ? left : 0);
}

void uNT_timer_check() {
    if (g.duration == 0 || timer_left_ms() > 0) return;
    int kind = g.kind;
    g.duration = 0;
    g.running = 0;
    g.seconds_set = 0;
    if (kind == TIMER_INPUT) uEXCEP_raise_error(ERR_9185_INPUT_TIMEOUT);
    UNITRAN_resume_execution(RESUME_NEXT_LINE);
}

int uNT_timer_stop() {
    long long left = g.duration ? timer_left_ms() : 0;
    g.running = 0;
    g.seconds_set = 0;
    g.kind = TIMER_NONE;
    g.duration = 0;
    int s = to_seconds(left);
    return s > 0 ? s : 0;
}

int uNT_timer_take() {
    long long left = g.duration ? timer_left_ms() : 0;
    g.running = 0;
    g.seconds_set = 0;
    g.duration = 0;
    return to_seconds(left);
}

int uNT_timer_running() { return g.running; }
int uNT_timer_seconds_set() { return g.seconds_set; }
int uNT_timer_cleared_by_zero() { return g.cleared_by_zero; }
void uNT_timer_clear_zero() { g.cleared_by_zero = 0; }

void uNT_timer_renew() {
    if (!g.running || g.seconds_set <= 0) return;
    g.duration = g.seconds_set;
    g.start_ms = now_ms();
}

// ---- Signals and interrupts ----

int uNT_interrupt_key() { return uNT_input_setting(INPSET_INTERRUPT_KEY); }
int uNT_break_key() { return uNT_input_setting(INPSET_BREAK_KEY); }

void uNT_poll_signal() {
    int s = px::posix_peek_signal();
    switch (s) {
    case 0: {
        // Without a signal thread the read side's loss cannot arrive as signal
        // 15; the flag it set ends the session the same way.
        TermIOContext* ctx = uNT_session_context();
        if (ctx && uNT_connection_lost(ctx) && px::posix_signal_event_fd() < 0 && !g.lost_handled) {
            g.lost_handled = true;
            uNT_lost_connection();
        }
        return;
    }
    case 2:
        px::posix_collect_signal();
        engine_hooks().on_sigint(2);
        return;
    case 15:
        px::posix_collect_signal();
        // The read side's own terminate request after a hang-up: the hang-up
        // handling, not an orderly end.
        if (uNT_session_lost()) uNT_lost_connection();
        engine_bye();
    case 51:
        px::posix_collect_signal();
        engine_hooks().raise_escape();
        return;
    case 52:
        px::posix_collect_signal();
        engine_hooks().receive_message();
        return;
    case 53:
        px::posix_collect_signal();
        engine_hooks().console_interrupt();
        return;
    case 999:
        px::posix_collect_signal();
        uNT_lost_connection();
    default:
        px::posix_collect_signal();
        if (s > 0 && s < 32) std::raise(s);
        return;
    }
}

void uNT_scan_interrupt_keys() {
    uNT_poll_signal();
    TermIOContext* ctx = uNT_session_context();
    if (!ctx || no_terminal()) return;
    int ikey = uNT_interrupt_key();
    int brk = uNT_break_key();
    int conkey = console_abort_key();
    int held = -1;
    while (g.occupancy < static_cast<uint32_t>(kRingLimit) - 1) {
        if (held >= 0) {
            struct pollfd p{uNT_input_event(ctx), POLLIN, 0};
            int wait = uCONFIG_settings().ikey_wait * 100;
            int r;
            do {
                r = ::poll(&p, 1, wait < 0 ? 0 : wait);
            } while (r < 0 && errno == EINTR);
            if (r <= 0) {
                if (held == ikey) engine_hooks().on_sigint(2);
                else engine_hooks().on_sigbreak();
                return;
            }
            uNT_lookahead_put(held);
            held = -1;
        } else if (!transport_has_input()) {
            return;
        }
        int b;
        if (!take_transport_byte(&b)) return;
        int u = b & 0xff;
        if (g.studio && u == 27) {
            // The studio's ESC "%" never interrupts: its command runs here.
            int next;
            if (uUNIX_check_remote_escape_from(u, true, &next)) continue;
            uNT_lookahead_put(b);
            if (next >= 0) uNT_lookahead_put(next);
            continue;
        }
        // A typed 0xFF is text: 255 as the break key means "none".
        if (b == KEY_TYPED_FF) {
            uNT_lookahead_put(b);
        } else if (u == conkey) {
            engine_hooks().console_interrupt();
        } else if ((u == brk && brk != 255) || u == ikey) {
            if (uKBD_is_lead_byte(u)) {
                held = u;
                continue;
            }
            if (u == brk) engine_hooks().on_sigbreak();
            else engine_hooks().on_sigint(2);
        } else {
            uNT_lookahead_put(b);
        }
    }
}

void uNT_read_input_settings() {
    auto read = [](const char* name, int* field) {
        const char* v = uGENV_ov_getenv(name);
        if (v && *v) *field = std::atoi(v);
    };
    TermInputSettings_NT s;
    read("KELMNTBKTHRESHOLD", &s.bk_threshold);
    read("KELMNTBKDROP", &s.bk_drop);
    read("KELMNTYIELDAT", &s.yield_at);
    read("KELMNTYIELDTIME", &s.yield_time);
    read("KELMNTIKEYCHECK", &s.ikey_check);
    uNT_set_input_settings(s);
}

void uNT_set_input_settings(const TermInputSettings_NT& s) {
    g.settings = s;
    g.yield_time = s.yield_time;
    g.settings_read = true;
}

TermInputSettings_NT uNT_input_settings() { return g.settings; }

void uNT_line_hook() {
    if (!g.settings_read) uNT_read_input_settings();
    const TermInputSettings_NT& s = g.settings;
    ++g.lines_since_input;
    if (g.lines_since_input == s.bk_threshold) {
        int nice = nice_of_thread();
        g.saved_nice = nice;
        // Windows-style priority steps (0 normal, -2 lowest) of five nice levels.
        int prio = -nice / 5;
        int lowered = prio - s.bk_drop < -2 ? -2 : prio - s.bk_drop;
        if (lowered != prio && set_nice_of_thread(-lowered * 5)) {
            g.dropped = true;
            g.yield_time *= 2;
        }
    }
    if (++g.lines_since_yield >= s.yield_at && s.yield_at > 0) {
        if (g.dropped && g.yield_time > 0) {
            struct timespec ts{g.yield_time / 1000, (g.yield_time % 1000) * 1000000L};
            ::nanosleep(&ts, nullptr);
        }
        g.lines_since_yield = 0;
    }
    int n = s.ikey_check;
    if (n <= 0 || g.lines_since_input <= n || g.lines_since_input % n == 0) engine_hooks().check_interrupt(n);
}

void uNT_input_activity() {
    if (g.dropped) {
        g.dropped = false;
        g.yield_time /= 2;
        if (!set_nice_of_thread(g.saved_nice))
            px::posix_logf("Could not restore thread priority code %d", errno);
    }
    g.lines_since_input = 0;
}

// ---- Output routines ----

int uNT_printf(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return -1;
    if (n >= static_cast<int>(sizeof buf)) n = sizeof buf - 1;
    return uNT_write(buf, n);
}

int uNT_printf_crlf(const char* format, ...) {
    std::string f;
    for (const char* p = format; *p; ++p) {
        if (*p == '\n') f += '\r';
        f += *p;
    }
    char buf[512];
    va_list ap;
    va_start(ap, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(buf, sizeof buf, f.c_str(), ap);
#pragma GCC diagnostic pop
    va_end(ap);
    if (n < 0) return -1;
    if (n >= static_cast<int>(sizeof buf)) n = sizeof buf - 1;
    return uNT_write(buf, n);
}

int uNT_write_line(const char* text) {
    int n = uNT_write(text, static_cast<int>(std::strlen(text)));
    uNT_write("\r\n", 2);
    return n;
}

void uNT_flush_terminal() {
    std::fflush(stdout);
    uNT_screen_hooks().flush_output();
    std::fflush(stdout);
}

void uNT_flush_input() {
    uIPCinit();
    if (TermIOContext* ctx = uNT_session_context()) uNT_discard_input(ctx);
}
