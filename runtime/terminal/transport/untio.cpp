// Terminal transport: owns the session's TermIOContext (input buffer, read-ahead
// thread, suspend/reply events, watch strings, transport lock), the console's
// saved terminal modes and the output collection. Offers uNTInitializeIO, the
// read-ahead thread, uNT_write, suspend/resume, the lost-connection path and the
// terminal restore used by every way out; holds the screen manager's hooks (its
// unsent output, the interrupt key). Calls the terminal output layer, the
// engine's hang-up notice (engine_hooks), posixlayer's kill and log, the
// start-up and abort logs, uMAIN_exit and fatal termination.
#include "untio.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "engine_hooks.h"
#include "kelm_control.h"
#include "platproc.h"
#include "pxbase.h"
#include "plathandover.h"
#include "plattelnet.h"
#include "pxsignal.h"
#include "term.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "untserial.h"
#include "untsetup.h"

struct TermInputBuffer {
    std::mutex lock;
    unsigned char data[4096];
    int capacity = 4096;
    int count = 0;
    int event_fd = -1;        // readable while count > 0
    bool event_set = false;
};

namespace {

struct WatchString {
    WatchString* next = nullptr;
    TermWatchCallback callback = nullptr;
    unsigned char bytes[10] = {};
    int matched = 0;
    int length = 0;
};

enum : int { CTL_QUIT = 1, CTL_SELF_SUSPENDED = 2 };
enum : int { READER_WAITING = 0, READER_READING = 1, READER_ENDED = 2 };

}  // namespace

struct TermIOContext {
    int handle = -1;                      // port or socket descriptor; -1 the console
    int socket_event = -1;
    int event_select = 0;
    int serial = 0;
    std::atomic<int> input_pending{0};
    TermInputBuffer input;
    int telnet_state = 0;
    std::atomic<int> control{0};
    WatchString* watch = nullptr;
    int suspend_event = -1;               // carries suspend and resume requests
    int reply_event = -1;
    TermSuspendCallback suspend_callback = nullptr;
    std::thread::id reader_id;
    std::recursive_mutex lock;            // output, the suspend callback, self-suspension
    int write_event = -1;
    std::atomic<bool> connection_lost{false};
    std::atomic<int> reader_state{READER_WAITING};
    std::atomic<bool> want_reading{false}; // resumed and not suspended since
    bool console_reader = false;          // the thread reads standard input
    int keepalive_s = 0;                  // KELMNTKEEPALIVE
    bool (*inactive_hook)() = nullptr;    // true while another session owns the terminal
};

namespace {

struct IoState {
    TermIOContext* session = nullptr;
    char peer[64] = {};
    unsigned char collect[1024] = {};
    int collect_fill = 0;
    bool collecting = false;
    bool translate = false;
    bool no_translate = false;
    int logon_abort_fd = -1;
    int losses = 0;
};
IoState g;

bool nothing_held() { return false; }
void nothing_to_flush() {}
int escape_key() { return 27; }
int default_key(int which) {
    switch (which) {
    case TERM_KEY_TERMINATOR1: return 10;
    case TERM_KEY_TERMINATOR2: return 13;
    case TERM_KEY_CURSOR_LEFT: return 25;
    case TERM_KEY_CURSOR_RIGHT: return 24;
    default: return 0;
    }
}
int default_columns() { return 80; }
int default_rows() { return 24; }
bool backspace_only(int move) {
    if (move != TERM_MOVE_LEFT) return false;
    uNT_write("\b", 1);
    return true;
}
void screen_as_it_is() {}
void nothing_follows(const void*, int) {}
constinit TransportScreenHooks g_screen{nothing_held,     nothing_to_flush, escape_key,       default_key,
                                        default_columns,  backspace_only,   screen_as_it_is,  screen_as_it_is,
                                        nothing_follows,  default_rows};

// Console modes found at start, put back on every way out.
struct ConsoleState {
    std::atomic<bool> saved{false};
    std::atomic<bool> raw{false};
    plat::TerminalModes orig;
    bool handlers = false;
};
ConsoleState con;

void set_event(int fd) {
    if (fd < 0) return;
    uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void drain_event(int fd) {
    if (fd < 0) return;
    uint64_t v;
    while (::read(fd, &v, sizeof v) < 0 && errno == EINTR) {
    }
}

int make_event() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
// Each set is one request, taken by one read (a resume followed at once by a
// suspend must not merge into one).
int make_request_event() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE); }

// Waits until fd is readable; ms -1 without limit. True when readable.
bool wait_readable(int fd, int ms) {
    struct pollfd p{fd, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

void sleep_ms(int ms) {
    struct timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void log_line(const char* text) { uNT_startup_log(text); }

// Signal handlers of the ways out that end the process: put the terminal back,
// then let the signal do what it would have done.
void restore_and_reraise(int sig) {
    uNT_restore_terminal();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// A hang-up of the controlling terminal is noticed by the read-ahead thread
// (end of input), which takes the lost-connection path; the signal itself must
// not end the process first.
void on_hangup(int) {}

void restore_at_exit() { uNT_restore_terminal(); }

void install_handlers() {
    if (con.handlers) return;
    con.handlers = true;
    std::atexit(restore_at_exit);
    static const int fatal[] = {SIGTERM, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
    for (int sig : fatal) {
        struct sigaction old{};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
            struct sigaction sa{};
            sa.sa_handler = restore_and_reraise;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESETHAND;
            ::sigaction(sig, &sa, nullptr);
        }
    }
    struct sigaction old{};
    if (::sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
        struct sigaction sa{};
        sa.sa_handler = on_hangup;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGHUP, &sa, nullptr);
    }
}

// Runs the watch strings over a block; matches that lie wholly inside the block
// are removed. Returns the new length.
int run_watch_strings(TermIOContext* ctx, unsigned char* block, int n) {
    for (WatchString* w = ctx->watch; w; w = w->next) {
        int out = 0;
        int start_in_block = w->matched > 0 ? -1 : 0;   // -1: the match began in an earlier block
        for (int i = 0; i < n; ++i) {
            unsigned char b = block[i];
            block[out++] = b;
            if (w->matched < w->length && b == w->bytes[w->matched]) {
                if (w->matched == 0) start_in_block = out - 1;
                ++w->matched;
            } else {
                w->matched = 0;
                if (b == w->bytes[0]) {
                    w->matched = 1;
                    start_in_block = out - 1;
                }
            }
            if (w->matched == w->length) {
                w->callback(w->bytes, w->length);
                if (start_in_block >= 0) out = start_in_block;
                w->matched = 0;
                start_in_block = 0;
            }
        }
        n = out;
    }
    return n;
}

// Hands one received block to the input buffer: telnet filter (sockets), watch
// strings, then the buffer; a full buffer is retried every 50 ms until all is in.
void deliver(TermIOContext* ctx, unsigned char* block, int n) {
    if (ctx->handle >= 0 && !ctx->serial) n = uNT_telnet_filter(&ctx->telnet_state, block, n);
    if (ctx->watch) n = run_watch_strings(ctx, block, n);
    int off = 0;
    while (off < n) {
        off += uNT_input_buffer_put(&ctx->input, block + off, n - off);
        if (off < n) {
            if (ctx->control.load() & CTL_QUIT) return;
            sleep_ms(50);
        }
    }
}

// Serial output: all bytes, each part once the port takes it; a logon-abort
// event set meanwhile ends the write with -1. A port that fails is a lost line
// (its read side ends the session); the output is dropped.
int serial_write(TermIOContext* ctx, const unsigned char* b, int length) {
    int off = 0;
    while (off < length) {
        struct pollfd p[2] = {{ctx->handle, POLLOUT, 0}, {g.logon_abort_fd, POLLIN, 0}};
        int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r > 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) return -1;
        ssize_t k = ::write(ctx->handle, b + off, static_cast<size_t>(length - off));
        if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (k <= 0) {
            uNT_mark_connection_lost(ctx);
            return length;
        }
        off += static_cast<int>(k);
    }
    return length;
}

// The read side found the connection gone: mark it and ask the own process to end.
void read_side_lost(TermIOContext* ctx) {
    uNT_mark_connection_lost(ctx);
    if (px::kill(static_cast<int>(::getpid()), 15) != 0) {
        // No signal thread: wake a waiting interpreter, which then sees the flag.
        std::lock_guard<std::mutex> lk(ctx->input.lock);
        if (!ctx->input.event_set) {
            set_event(ctx->input.event_fd);
            ctx->input.event_set = true;
        }
    }
}

// Keep-alive of an idle socket: IAC NOP, and once more when that went out. A
// send that fails other than by would-block is a lost connection.
void keep_alive(TermIOContext* ctx) {
    static const unsigned char nop[2] = {255, 241};
    for (int i = 0; i < 2; ++i) {
        ssize_t k;
        do {
            k = ::send(ctx->handle, nop, sizeof nop, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (k < 0 && errno == EINTR);
        if (k < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) read_side_lost(ctx);
            return;
        }
    }
}

// One pass of reading the transport (the console's standard input, the serial
// port or the socket) until a suspend or quit request. Returns false when the
// thread is to end. keepalive_ms > 0: an idle socket gets a keep-alive that often.
bool transport_reading(TermIOContext* ctx, int fd, bool* open, int keepalive_ms) {
    for (;;) {
        struct pollfd p[2] = {{ctx->suspend_event, POLLIN, 0}, {*open ? fd : -1, POLLIN, 0}};
        int r = ::poll(p, 2, keepalive_ms > 0 && *open ? keepalive_ms : -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            sleep_ms(100);
            continue;
        }
        if (r == 0) {
            keep_alive(ctx);
            continue;
        }
        if (p[0].revents & POLLIN) {
            drain_event(ctx->suspend_event);
            if (ctx->control.load() & CTL_QUIT) {
                log_line("uNTReadaheadThread::Got quit message\n");
                return false;
            }
            log_line("uNTReadaheadThread::Got suspend message\n");
            {
                std::lock_guard<std::recursive_mutex> lk(ctx->lock);
                if (ctx->suspend_callback) ctx->suspend_callback(1);
            }
            ctx->reader_state = READER_WAITING;
            set_event(ctx->reply_event);
            std::this_thread::yield();
            return true;
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            unsigned char block[255];
            ssize_t k = ::read(fd, block, sizeof block);
            if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (k <= 0) {
                // Not polled again: a hung-up descriptor stays readable.
                *open = false;
                read_side_lost(ctx);
                continue;
            }
            deliver(ctx, block, static_cast<int>(k));
            explicit_bzero(block, sizeof block);
            if (ctx->control.load() & CTL_SELF_SUSPENDED) {
                ctx->control.fetch_and(~CTL_SELF_SUSPENDED);
                ctx->reader_state = READER_WAITING;
                ctx->lock.unlock();   // taken by the self-suspension
                return true;
            }
        }
    }
}

// A serial port inherited from the process that started this one, named by its
// descriptor number in GUISOCKET: it must be an open terminal line. It is not
// handed on to this process's own children.
int inherited_port(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || n < 0 || n > 65535) return -1;
    const int fd = static_cast<int>(n);
    if (::fcntl(fd, F_GETFD) < 0 || !::isatty(fd)) return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    uNT_serial_raw(fd);
    return fd;
}

// Defined below uNTInitializeIO, which ends with it.
TermIOContext* start_context(TermIOContext* ctx, bool ok, bool replace = false);

}  // namespace

// ---- Opening and closing ----

TermIOContext* uNTInitializeIO(const char* port_name, int serial_request) {
    auto* ctx = new (std::nothrow) TermIOContext;
    if (!ctx) return nullptr;
    g.peer[0] = 0;
    log_line("uNTInitializeIO Startup\n");
    if (serial_request) {
        ctx->serial = 1;
        if (port_name) {
            int h = -1;
            if (!uNT_open_serial_port(&h, port_name)) {
                std::printf("Could not open port %s", port_name);
                std::fflush(stdout);
                uNT_restore_terminal();
                ::_exit(10);
            }
            ctx->handle = h;
        }
    }
    const char* comms = uGENV_ov_getenv("KELMNTCOMMS");
    if (comms && comms[0] == 'Y') ctx->serial = 1;

    log_line("uNTInitializeIO Doing socket business\n");
    const char* guisocket = uGENV_ov_getenv("GUISOCKET");
    bool ok = true;
    if (guisocket && *guisocket) {
        if (ctx->serial) {
            if (ctx->handle < 0) {
                ctx->handle = inherited_port(guisocket);
                if (ctx->handle < 0) ok = false;
            }
        } else if (!uNT_load_winsock()) {
            uNT_abort_log("Could not open Winsock");
            uEXCEP_fatal(ERR_1_CONNECTION_ENDED);
        } else {
            ctx->event_select = 1;
            if (uGENV_ov_getenv("KELMNTWSEVENT")) ctx->event_select = uGENV_ov_yes("KELMNTWSEVENT");
            int s = uNT_gui_server_connect();
            log_line("uNTInitializeIO Got socket\n");
            if (s < 0) {
                ok = false;
            } else {
                ctx->handle = s;
                uNT_set_peer_address(plat::peer_ipv4(s).c_str());
                if (const char* ka = uGENV_ov_getenv("KELMNTKEEPALIVE")) ctx->keepalive_s = std::atoi(ka);
            }
        }
    }
    g.no_translate = uGENV_ov_yes("KELMNTNOTRANSLATE");
    return start_context(ctx, ok);
}

namespace {

// The context's events and its read-ahead thread; the context becomes the
// session's when there is none yet (or `replace`). nullptr (everything closed)
// when something could not be made.
TermIOContext* start_context(TermIOContext* ctx, bool ok, bool replace) {
    ctx->suspend_event = make_request_event();
    ctx->reply_event = make_request_event();
    ctx->input.event_fd = make_event();
    if (ctx->suspend_event < 0 || ctx->reply_event < 0 || ctx->input.event_fd < 0) {
        log_line("Event creation failed\n");
        ok = false;
    }
    if (ctx->serial && ctx->handle >= 0) {
        ctx->write_event = make_event();
        if (ctx->write_event < 0) ok = false;
    }
    if (!ok) {
        for (int fd : {ctx->suspend_event, ctx->reply_event, ctx->input.event_fd, ctx->write_event, ctx->handle})
            if (fd >= 0) ::close(fd);
        delete ctx;
        return nullptr;
    }
    if (ctx->handle < 0 && ::isatty(0)) {
        ctx->console_reader = true;
        uNT_console_raw_enter();
    }
    TermIOContext* const before = g.session;
    if (!g.session || replace) g.session = ctx;
    log_line("Starting readahead thread\n");
    try {
        std::thread(uNTReadaheadThread, ctx).detach();
    } catch (...) {
        if (g.session == ctx) g.session = before;
        return nullptr;
    }
    return ctx;
}

}  // namespace

int uNT_attach_port(const char* port_name) {
    int h = -1;
    if (!uNT_open_serial_port(&h, port_name)) return -1;
    auto* ctx = new (std::nothrow) TermIOContext;
    if (!ctx) {
        ::close(h);
        return -1;
    }
    ctx->serial = 1;
    ctx->handle = h;
    log_line("Attaching a port\n");
    if (!start_context(ctx, true, true)) return -1;
    uNTTermIOResume(ctx);
    return 0;
}

void uNTReadaheadThread(TermIOContext* ctx) {
    ctx->reader_id = std::this_thread::get_id();
    log_line("-->In background thread\n");
    const int fd = ctx->handle >= 0 ? ctx->handle : 0;
    bool open = ctx->handle >= 0 || ctx->console_reader;
    int keepalive_ms = 0;
    if (ctx->handle >= 0 && !ctx->serial && ctx->event_select) {
        log_line("Using event. About to WSAEventSelect");
        keepalive_ms = ctx->keepalive_s > 0 && ctx->keepalive_s < 2000000 ? ctx->keepalive_s * 1000 : 0;
    }
    if (ctx->serial) log_line("-->Serial\n");
    for (;;) {
        log_line("uNTReadaheadThread::Initial wait for resume\n");
        ctx->reader_state = READER_WAITING;
        wait_readable(ctx->suspend_event, -1);
        drain_event(ctx->suspend_event);
        if (ctx->control.load() & CTL_QUIT) break;
        ctx->reader_state = READER_READING;
        {
            std::lock_guard<std::recursive_mutex> lk(ctx->lock);
            if (ctx->suspend_callback) ctx->suspend_callback(0);
        }
        log_line("-->Done\n");
        if (!transport_reading(ctx, fd, &open, keepalive_ms)) break;
    }
    ctx->reader_state = READER_ENDED;
    set_event(ctx->reply_event);
}

void uNT_close_io(TermIOContext* ctx) {
    if (!ctx) return;
    if (ctx->handle >= 0) sleep_ms(1000);
    ctx->control.fetch_or(CTL_QUIT);
    set_event(ctx->suspend_event);
    if (ctx->reader_state.load() != READER_ENDED) wait_readable(ctx->reply_event, 1000);
    bool ended = ctx->reader_state.load() == READER_ENDED;
    if (ctx->console_reader) uNT_restore_terminal();
    if (ctx->handle >= 0) {
        ::close(ctx->handle);
        ctx->handle = -1;
    }
    if (!ended) return;   // the thread still holds its events and the buffer
    for (WatchString* w = ctx->watch; w;) {
        WatchString* n = w->next;
        delete w;
        w = n;
    }
    ctx->watch = nullptr;
    for (int* fd : {&ctx->suspend_event, &ctx->reply_event, &ctx->write_event, &ctx->socket_event}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void uNT_release_terminal() {
    TermIOContext* ctx = g.session;
    if (!ctx) return;
    std::lock_guard<std::recursive_mutex> lk(ctx->lock);
    if (ctx->handle >= 0) {
        ::close(ctx->handle);
        ctx->handle = -1;
    }
    uNT_mark_connection_lost(ctx);
}


void uNT_install_screen_hooks(const TransportScreenHooks& hooks) { g_screen = hooks; }
const TransportScreenHooks& uNT_screen_hooks() { return g_screen; }

TermIOContext* uNT_session_context() { return g.session; }
void uNT_set_session_context(TermIOContext* ctx) { g.session = ctx; }

// ---- Output ----

namespace {
bool g_output_in_image = true;
}

void uNT_keep_output_in_image(bool on) { g_output_in_image = on; }

int uNT_write(const void* bytes, int length) {
    // Bytes written past the screen manager must not overtake what it holds.
    if (g_screen.output_pending()) g_screen.flush_output();
    const int r = !g.session ? term_write_stdout(bytes, length) : uNT_transport_write(g.session, bytes, length);
    if (r > 0 && g_output_in_image) g_screen.output_written(bytes, r);
    return r;
}

int uNT_transport_write(TermIOContext* ctx, const void* bytes, int length) {
    if (length <= 0) return 0;
    if (ctx->connection_lost.load()) return length;
    std::lock_guard<std::recursive_mutex> lk(ctx->lock);
    auto* b = static_cast<const unsigned char*>(bytes);
    if (g.collecting) {
        int off = 0;
        while (off < length) {
            int room = static_cast<int>(sizeof g.collect) - g.collect_fill;
            int k = length - off < room ? length - off : room;
            std::memcpy(g.collect + g.collect_fill, b + off, static_cast<size_t>(k));
            g.collect_fill += k;
            off += k;
            if (g.collect_fill == static_cast<int>(sizeof g.collect)) {
                uNT_collect_end();
                uNT_collect_begin();
            }
        }
        return length;
    }
    if (ctx->inactive_hook && ctx->inactive_hook()) return length;   // another session owns the terminal
    if (ctx->handle < 0) return term_write_stdout(b, length);
    if (ctx->serial) return serial_write(ctx, b, length);
    // Socket: send until all is out.
    int off = 0;
    while (off < length) {
        unsigned char tbuf[2048];
        const unsigned char* src = b + off;
        int piece = length - off > 1024 ? 1024 : length - off;
        int n = piece;
        if (!g.no_translate) {
            // A character session's 255 goes out as IAC IAC, so that a telnet
            // client shows it instead of taking it for a command.
            n = g.translate ? uNT_translate_out(src, piece, tbuf) : uNT_escape_iac(src, piece, tbuf);
            src = tbuf;
        }
        int sent = 0;
        while (sent < n) {
            ssize_t k = ::send(ctx->handle, src + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
            if (k < 0 && (errno == EINTR)) continue;
            if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                sleep_ms(100);
                continue;
            }
            if (k <= 0) {
                px::posix_logf("Kelm Socket error:%d\n", errno);
                ::close(ctx->handle);
                ctx->handle = -1;
                uNT_lost_connection();
            }
            sent += static_cast<int>(k);
        }
        off += piece;
    }
    return length;
}

void uNT_collect_begin() {
    g.translate = true;
    g.collecting = true;
}

void uNT_collect_end() {
    g.collecting = false;
    if (g.collect_fill > 0) {
        int n = g.collect_fill;
        g.collect_fill = 0;
        uNT_write(g.collect, n);
    }
    g.translate = false;
}

int uNT_escape_iac(const unsigned char* in, int length, unsigned char* out) {
    int o = 0;
    for (int i = 0; i < length; ++i) {
        out[o++] = in[i];
        if (in[i] == 255) out[o++] = 255;
    }
    return o;
}

int uNT_translate_out(const unsigned char* in, int length, unsigned char* out) {
    int o = 0;
    for (int i = 0; i < length; ++i) {
        out[o++] = in[i];
        if (in[i] == 255) out[o++] = 255;
        else if (in[i] == '\r' && !(i + 1 < length && in[i + 1] == '\n')) out[o++] = 0;
    }
    return o;
}

// ---- Input buffer ----

int uNT_input_buffer_put(TermInputBuffer* buf, const void* bytes, int n) {
    std::lock_guard<std::mutex> lk(buf->lock);
    int room = buf->capacity - buf->count;
    int k = n < room ? n : room;
    if (k > 0) {
        std::memcpy(buf->data + buf->count, bytes, static_cast<size_t>(k));
        buf->count += k;
    }
    if (buf->count > 0 && !buf->event_set) {
        set_event(buf->event_fd);
        buf->event_set = true;
    }
    return k < 0 ? 0 : k;
}

int uNT_input_buffer_get(TermInputBuffer* buf, void* dest, int n) {
    std::lock_guard<std::mutex> lk(buf->lock);
    int k = n < buf->count ? n : buf->count;
    if (k > 0) {
        std::memcpy(dest, buf->data, static_cast<size_t>(k));
        std::memmove(buf->data, buf->data + k, static_cast<size_t>(buf->count - k));
        buf->count -= k;
        // Typed bytes (a password among them) do not stay behind in the buffer.
        std::memset(buf->data + buf->count, 0, static_cast<size_t>(k));
    }
    if (buf->count == 0 && buf->event_set) {
        drain_event(buf->event_fd);
        buf->event_set = false;
    }
    return k < 0 ? 0 : k;
}

int uNT_take_input(TermIOContext* ctx, void* dest, int n) {
    int k = uNT_input_buffer_get(&ctx->input, dest, n);
    if (k > 0) ctx->input_pending = 0;
    return k;
}

void uNT_discard_input(TermIOContext* ctx) {
    ctx->input_pending = 0;
    std::lock_guard<std::mutex> lk(ctx->input.lock);
    ctx->input.count = 0;
    if (ctx->input.event_set) {
        drain_event(ctx->input.event_fd);
        ctx->input.event_set = false;
    }
}

int uNT_input_event(TermIOContext* ctx) { return ctx ? ctx->input.event_fd : -1; }

bool uNT_wait_input_event(TermIOContext* ctx, int hundredths) {
    if (!ctx) return false;
    if (!wait_readable(ctx->input.event_fd, hundredths < 0 ? -1 : hundredths * 10)) return false;
    ctx->input_pending = 1;
    return true;
}

TermInputBuffer* uNT_input_buffer(TermIOContext* ctx) { return ctx ? &ctx->input : nullptr; }
int uNT_input_pending(TermIOContext* ctx) { return ctx ? ctx->input_pending.load() : 0; }
void uNT_set_input_pending(TermIOContext* ctx, int on) {
    if (ctx) ctx->input_pending = on ? 1 : 0;
}

int uNT_add_watch_string(TermIOContext* ctx, const void* bytes, int length, TermWatchCallback cb) {
    auto* w = new (std::nothrow) WatchString;
    if (!w) return 0;
    if (length > 10) length = 10;
    if (length < 1) {
        delete w;
        return 0;
    }
    std::memcpy(w->bytes, bytes, static_cast<size_t>(length));
    w->length = length;
    w->callback = cb;
    w->next = ctx->watch;
    ctx->watch = w;
    return 1;
}

// ---- Suspend and resume ----

void uNTTermIOSuspend(TermIOContext* ctx) {
    if (!ctx) return;
    if (std::this_thread::get_id() == ctx->reader_id) {
        ctx->lock.lock();   // held until the thread has stopped reading
        ctx->want_reading = false;
        ctx->control.fetch_or(CTL_SELF_SUSPENDED);
        return;
    }
    if (!ctx->want_reading.exchange(false)) return;
    set_event(ctx->suspend_event);
    log_line("uNTTermIOSuspend::Done waiting for reply\n");
    wait_readable(ctx->reply_event, -1);
    drain_event(ctx->reply_event);
    log_line("uNTTermIOSuspend:: got reply\n");
}

void uNTTermIOResume(TermIOContext* ctx) {
    if (!ctx) return;
    if (!ctx->want_reading.exchange(true)) set_event(ctx->suspend_event);
    log_line("uNTTermIOResume\n");
}

void uNT_set_suspend_callback(TermIOContext* ctx, TermSuspendCallback cb) {
    if (!ctx) return;
    std::lock_guard<std::recursive_mutex> lk(ctx->lock);
    ctx->suspend_callback = cb;
}

void uNT_set_logon_abort_event(int fd) { g.logon_abort_fd = fd; }

void uNT_set_inactive_test(TermIOContext* ctx, bool (*inactive)()) {
    if (!ctx) return;
    std::lock_guard<std::recursive_mutex> lk(ctx->lock);
    ctx->inactive_hook = inactive;
}

// ---- Connection state ----

void uNT_mark_connection_lost(TermIOContext* ctx) {
    if (ctx) ctx->connection_lost = true;
}

bool uNT_connection_lost(TermIOContext* ctx) { return ctx && ctx->connection_lost.load(); }

void uNT_lost_connection() {
    if (g.session) uNT_mark_connection_lost(g.session);
    if (uCONFIG_settings().hangup) {
        if (++g.losses == 1) engine_hooks().hangup_pending();
        uMAIN_exit(10);
    }
    uEXCEP_fatal(ERR_1_CONNECTION_ENDED);
}

bool uNT_session_lost() { return g.session && uNT_connection_lost(g.session); }

void uNT_close_transport() {
    if (g.session) uNT_close_io(g.session);
    uNT_restore_terminal();
}

bool uNT_is_interactive() {
    TermIOContext* ctx = g.session;
    return (ctx && ctx->handle >= 0) || ::isatty(0);
}

const char* uNT_peer_address() { return g.peer[0] ? g.peer : nullptr; }

void uNT_set_peer_address(const char* text) {
    std::snprintf(g.peer, sizeof g.peer, "%s", text ? text : "");
}

// ---- Socket hand-over ----

// Sockets are always there on this system.
int uNT_load_winsock() { return 1; }

int uNT_gui_server_connect() {
    const char* id = uGENV_ov_getenv("GUISERVER");
    if (!id || !*id) return -1;
    char msg[96];
    const std::string path = plat::handover_path(id);
    if (path.empty()) {
        std::snprintf(msg, sizeof msg, "Could not open file mapping - code %d", errno);
        uNT_abort_log(msg);
        return -1;
    }
    int stage = 0;
    const int s = plat::handover_take(path, 5000, &stage);
    if (s < 0) {
        if (stage == 1) std::snprintf(msg, sizeof msg, "Could not open file mapping - code %d", errno);
        else if (stage == 2 && errno == EPERM) std::snprintf(msg, sizeof msg, "Could not open event - code %d", errno);
        else if (stage == 3) std::snprintf(msg, sizeof msg, "Returned socket is NULL");
        else msg[0] = 0;   // the server did not answer in time
        if (msg[0]) uNT_abort_log(msg);
        return -1;
    }
    log_line("Event created\n");
    return s;
}

// The handle-duplication hand-over does not exist here: the session server
// always passes the socket over the hand-over socket.
int uNT_gui_socket_duplicate() { return -1; }

// The runtime answers no option request: every command is taken out of the input.
int uNT_telnet_filter(int* state, unsigned char* block, int length) {
    int out = 0;
    for (int i = 0; i < length; ++i) {
        plat::TelnetEvent ev;
        if (plat::telnet_feed(state, block[i], &ev) == plat::TelnetInput::data) block[out++] = ev.byte;
    }
    return out;
}

// ---- Console modes ----

void uNT_console_raw_enter() {
    if (!::isatty(0)) return;
    if (!con.saved.load()) {
        if (plat::terminal_modes_get(0, &con.orig) != 0) return;
        con.saved = true;
    }
    const plat::TerminalModes raw = plat::terminal_modes_raw(con.orig);
    install_handlers();
    if (plat::terminal_modes_set(0, raw) == 0) con.raw = true;
}

void uNT_restore_terminal() {
    // Only async-signal-safe calls: this runs from signal handlers too.
    if (con.saved.load() && con.raw.exchange(false)) plat::terminal_modes_set(0, con.orig);
}
