// usock_pkg: the socket table, the package's registration and dispatcher and
// its nine functions. Each function's signature follows its argument count;
// the result code goes to the status argument, and a failure without one is an
// argument error. A number stays taken by a failed SOCKSERV until SOCKCLOSE, so
// the table keeps an in-use flag beside the descriptor. SOCKSEND never sends
// more than the string holds; a SOCKRECV maximum of zero or less receives
// nothing. Waits for data, a connection or readiness are taken in slices, so
// that the interrupt key ends them (as a time-out; the escape is then acted on
// between lines). Calls the argument interface, the settings, the interrupt
// key scan and plat's sockets.
#include "usock_pkg.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_hooks.h"
#include "platsock.h"
#include "ubuiltin.h"
#include "ucallnew.h"
#include "uexcep.h"
#include "ugenv_ov.h"
#include "untinput.h"
#include "uprint.h"

namespace {

const char* const kNames[] = {"SOCKCONN", "SOCKRECV", "SOCKSEND",   "SOCKCLOSE", "SOCKWAIT",
                              "SOCKOPT",  "SOCKSERV", "SOCKACCEPT", "SOCKFREE"};
constexpr int kFunctionCount = sizeof kNames / sizeof kNames[0];
static_assert(kFunctionCount == 9);

enum SockFunction : int { S_CONN, S_RECV, S_SEND, S_CLOSE, S_WAIT, S_OPT, S_SERV, S_ACCEPT, S_FREE };

enum SockStatus : int {
    ST_OK = 0,
    ST_IN_USE = 1,
    ST_NO_PORT = 2,
    ST_TIMED_OUT = 3,
    ST_NOT_OPEN = 4,
    ST_CLOSED = 5,
    ST_FAILED = 6,
    ST_WRONG_TYPE = 7,
    ST_UNKNOWN_HOST = 8,
    ST_PORT_IN_USE = 9,
    ST_REFUSED = 11,
    ST_CONNECT_FAILED = 12,
    ST_BAD_NUMBER = 13,
};

constexpr int kAddressMax = 255;
constexpr int kListenBacklog = 1;
constexpr int kWaitSliceMs = 100;

struct Socket {
    bool in_use = false;
    int fd = -1;
};

struct SockState {
    Socket table[USOCK_SOCKETS];
    int last_ready = USOCK_SOCKETS - 1;   // SOCKWAIT's round-robin position
};
SockState g;

// Ends the call with a result: into the status argument at `position` when the
// call has one there that can hold a number; a non-zero result without it is an
// argument error.
[[noreturn]] void finish(int status, int position) {
    const bool has_status = position > 0 && uCALLnew_arg_count() >= position &&
                            uCALLnew_arg_type(position) >= CALL_ARG_NUMERIC_VARIABLE &&
                            uCALLnew_arg_type(position) <= CALL_ARG_ELEMENT2;
    if (has_status) uCALLnew_set_number(position, status);
    else if (status != ST_OK) uCALLnew_bad_function();
    uCALLnew_return();
}

// The signature for the argument count, from a table of {count, letters}; any
// other count is BASIC error 63.
struct Shape {
    int count;
    const char* letters;   // slot 1 (the function code) first
};
int pick_shape(std::initializer_list<Shape> shapes) {
    const int n = uCALLnew_arg_count();
    for (const Shape& s : shapes)
        if (s.count == n) {
            uCALLnew_check_args(s.letters);
            return n;
        }
    uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
}

// Number checks: outside 0-19 is 13; `open` wants the number open (else 4),
// otherwise free (else 1). 0 when it passes.
int check_number(int32_t number, bool open) {
    if (number < 0 || number >= USOCK_SOCKETS) return ST_BAD_NUMBER;
    const bool in_use = g.table[number].in_use;
    if (open) return in_use ? ST_OK : ST_NOT_OPEN;
    return in_use ? ST_IN_USE : ST_OK;
}

// Argument i as a socket number; beyond 32 bits it is no number (13), never its low word.
int32_t socket_number(int i) { return uCALLnew_arg_int32(i, -1); }

void release(int number) {
    Socket& s = g.table[number];
    if (s.fd >= 0) plat::tcp_close(s.fd);
    s = Socket{};
}

bool interrupted() {
    uNT_scan_interrupt_keys();
    return engine_hooks().escape_pending() != 0;
}

// Waits up to timeout_ms (-1: without limit) until one of fds is readable, in
// slices between which an escape ends the wait. The number ready, 0 when the
// time ran out or an escape came, -1 on failure.
int wait_readable(const int* fds, int n, int64_t timeout_ms, bool* ready) {
    for (;;) {
        const int slice = timeout_ms < 0 || timeout_ms > kWaitSliceMs ? kWaitSliceMs : static_cast<int>(timeout_ms);
        const int r = plat::tcp_wait_readable(fds, n, slice, ready);
        if (r != 0) return r;
        if (timeout_ms >= 0 && (timeout_ms -= slice) <= 0) return 0;
        if (interrupted()) return 0;
    }
}

int transfer_failure(int error) {
    if (error == ECONNRESET || error == EPIPE) return ST_CLOSED;
    if (error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT) return ST_TIMED_OUT;
    return ST_FAILED;
}

bool string_argument(int i) { return uCALLnew_is_string_type(uCALLnew_arg_type(i)); }

// A connection made without blocking, waited for in slices between which the
// interrupt key ends it (as a time-out, like the other waits); the system
// giving up is a time-out too.
int connect_in_slices(int fd, uint32_t ip, int port) {
    int r = plat::tcp_connect_start(fd, ip, port);
    while (r == 1) {
        r = plat::tcp_connect_wait(fd, kWaitSliceMs);
        if (r == 1 && interrupted()) return ST_TIMED_OUT;
    }
    if (r == 0) return ST_OK;
    if (errno == ECONNREFUSED) return ST_REFUSED;
    return errno == ETIMEDOUT ? ST_TIMED_OUT : ST_CONNECT_FAILED;
}

void sock_connect() {
    const int n = pick_shape({{2, "EEX"}, {3, "EEXN"}});
    const int status_at = n == 3 ? 3 : 0;
    const int32_t number = socket_number(1);
    if (const int st = check_number(number, false)) finish(st, status_at);
    std::string address = uCALLnew_arg_text(2);
    address = address.c_str();   // a NUL ends the text
    if (address.size() > static_cast<size_t>(kAddressMax)) address.resize(kAddressMax);
    const size_t colon = address.find(':');
    if (colon == std::string::npos) finish(ST_NO_PORT, status_at);
    const std::string host = address.substr(0, colon), port_text = address.substr(colon + 1);
    char* end = nullptr;
    const long port = std::strtol(port_text.c_str(), &end, 10);
    const bool port_ok = !port_text.empty() && end && *end == '\0' && port >= 0 && port <= 65535;
    const int fd = plat::tcp_socket();
    if (fd < 0) finish(ST_FAILED, status_at);
    g.table[number] = Socket{true, fd};
    int status = ST_OK;
    uint32_t ip = 0;
    if (plat::tcp_bind_any(fd, 0) != 0) status = ST_FAILED;
    else if (plat::tcp_resolve(host.c_str(), &ip) != 0) status = ST_UNKNOWN_HOST;
    else if (!port_ok) status = ST_CONNECT_FAILED;
    else status = connect_in_slices(fd, ip, static_cast<int>(port));
    if (status != ST_OK) release(number);
    finish(status, status_at);
}

void sock_receive() {
    const int n = pick_shape({{4, "EEXEN"}, {5, "EEXENN"}});
    const int status_at = n == 5 ? 5 : 0;
    const int32_t number = socket_number(1);
    if (const int st = check_number(number, true)) finish(st, status_at);
    if (uCALLnew_arg_type(2) != CALL_ARG_STRING_VARIABLE || uCALLnew_argument_row(3).kind != STR_WHOLE)
        finish(ST_WRONG_TYPE, status_at);
    const int32_t capacity = uCALLnew_arg_string_var(2);
    int32_t maximum = uCALLnew_arg_held32(3);
    if (maximum < 0) maximum = 0;
    const int32_t want = maximum < capacity ? maximum : capacity;
    if (want <= 0) {
        // Nothing may be received: no receive call, so no closed connection is reported.
        uCALLnew_write_string(2, "", 0);
        uCALLnew_set_number(4, 0);
        finish(ST_OK, status_at);
    }
    std::vector<char> buffer(static_cast<size_t>(want));
    bool readable = false;
    const int fd = g.table[number].fd;
    const int w = wait_readable(&fd, 1, -1, &readable);
    if (w <= 0) {
        uCALLnew_set_number(4, 0);
        finish(w == 0 ? ST_TIMED_OUT : ST_FAILED, status_at);
    }
    const long got = plat::tcp_recv(fd, buffer.data(), buffer.size());
    if (got > 0) {
        uCALLnew_write_string(2, buffer.data(), static_cast<int32_t>(got));
        uCALLnew_set_number(4, static_cast<int32_t>(got));
        finish(ST_OK, status_at);
    }
    const int status = got == 0 ? ST_CLOSED : transfer_failure(errno);
    uCALLnew_set_number(4, 0);
    finish(status, status_at);
}

void sock_send() {
    const int n = pick_shape({{3, "EEXE"}, {4, "EEXEN"}});
    const int status_at = n == 4 ? 4 : 0;
    const int32_t number = socket_number(1);
    if (const int st = check_number(number, true)) finish(st, status_at);
    if (!string_argument(2)) finish(ST_WRONG_TYPE, status_at);
    const std::string data = uCALLnew_arg_text(2);
    int32_t count = uCALLnew_arg_held32(3);
    // Never more than the string holds: bytes beyond it are other variables'.
    const int32_t length = static_cast<int32_t>(data.size());
    if (count == -1 || count > length) count = length;
    if (count < 0) count = 0;
    size_t sent = 0;
    while (sent < static_cast<size_t>(count)) {
        const long r = plat::tcp_send(g.table[number].fd, data.data() + sent, static_cast<size_t>(count) - sent);
        if (r == 0) finish(ST_CLOSED, status_at);
        if (r < 0) finish(transfer_failure(errno), status_at);
        sent += static_cast<size_t>(r);
    }
    finish(ST_OK, status_at);
}

void sock_close() {
    const int n = pick_shape({{0, "E"}, {1, "EE"}, {2, "EEN"}});
    if (n == 0) {
        usock_pkg_close_all();
        uCALLnew_return();
    }
    const int status_at = n == 2 ? 2 : 0;
    const int32_t number = socket_number(1);
    if (const int st = check_number(number, true)) finish(st, status_at);
    release(number);
    finish(ST_OK, status_at);
}

void sock_wait() {
    const int n = uCALLnew_arg_count();
    if (n < 4) uEXCEP_raise_error(CALL_ERROR_BAD_PARAMETER);
    std::string letters(static_cast<size_t>(n - 1), 'E');
    letters += "NN";
    uCALLnew_check_args(letters.c_str());
    const int status_at = n, ready_at = n - 1;
    const int32_t tenths = uCALLnew_arg_held32(n - 2);
    std::vector<int> numbers;
    const bool all = uCALLnew_arg_number64(1) == -1;
    if (all) {
        for (int k = 0; k < USOCK_SOCKETS; ++k)
            if (g.table[k].in_use && g.table[k].fd >= 0) numbers.push_back(k);
    } else {
        for (int i = 1; i <= n - 3; ++i) {
            const int32_t number = socket_number(i);
            if (const int st = check_number(number, true)) finish(st, status_at);
            numbers.push_back(number);
        }
    }
    if (tenths < 0) finish(ST_FAILED, status_at);
    std::vector<int> fds;
    for (int k : numbers) fds.push_back(g.table[k].fd);
    std::unique_ptr<bool[]> flags(new bool[numbers.size() + 1]());
    if (wait_readable(fds.data(), static_cast<int>(fds.size()), static_cast<int64_t>(tenths) * 100, flags.get()) < 0)
        finish(ST_FAILED, status_at);
    int32_t answer = -1;
    if (all) {
        // Round robin over 0-19, starting after the number returned last time.
        for (int step = 1; step <= USOCK_SOCKETS && answer < 0; ++step) {
            const int k = (g.last_ready + step) % USOCK_SOCKETS;
            for (size_t j = 0; j < numbers.size(); ++j)
                if (numbers[j] == k && flags[j]) answer = k;
        }
        if (answer >= 0) g.last_ready = answer;
    } else {
        for (size_t j = 0; j < numbers.size() && answer < 0; ++j)
            if (flags[j]) answer = numbers[j];
    }
    uCALLnew_set_number(ready_at, answer);
    finish(ST_OK, status_at);
}

void sock_option() {
    pick_shape({{4, "EEEEN"}});
    const int32_t number = socket_number(1);
    if (const int st = check_number(number, true)) finish(st, 4);
    uCALLnew_arg_number(2);   // the option is read; none can be set
    finish(ST_WRONG_TYPE, 4);
}

void sock_serve() {
    const int n = pick_shape({{2, "EEE"}, {3, "EEEN"}, {4, "EEEEN"}});
    const int status_at = n >= 3 ? n : 0;
    const int32_t number = socket_number(1);
    const int32_t port = uCALLnew_arg_int32(2, -1);   // beyond 32 bits: no port
    bool reuse = n == 4 && uCALLnew_arg_number64(3) != 0;
    if (const char* setting = uGENV_ov_getenv("BBSOCKREUSE")) reuse = std::string(setting) == "Y";
    if (const int st = check_number(number, false)) finish(st, status_at);
    const int fd = plat::tcp_socket();
    if (fd < 0) finish(ST_FAILED, status_at);
    // From here the number stays taken until SOCKCLOSE, whatever follows.
    g.table[number] = Socket{true, fd};
    if (reuse) plat::tcp_allow_reuse(fd);
    if (plat::tcp_bind_any(fd, port) != 0) finish(errno == EADDRINUSE ? ST_PORT_IN_USE : ST_FAILED, status_at);
    if (plat::tcp_listen(fd, kListenBacklog) != 0) finish(ST_FAILED, status_at);
    finish(ST_OK, status_at);
}

void sock_accept() {
    const int n = pick_shape({{2, "EEE"}, {3, "EEEN"}});
    const int status_at = n == 3 ? 3 : 0;
    const int32_t listening = socket_number(1), number = socket_number(2);
    if (const int st = check_number(listening, true)) finish(st, status_at);
    if (const int st = check_number(number, false)) finish(st, status_at);
    g.table[number].in_use = true;
    const int lfd = g.table[listening].fd;
    bool pending = false;
    const int w = lfd >= 0 ? wait_readable(&lfd, 1, -1, &pending) : -1;
    if (w == 0) {
        release(number);
        finish(ST_TIMED_OUT, status_at);
    }
    const int fd = w > 0 ? plat::tcp_accept(lfd) : -1;
    if (fd < 0) {
        release(number);
        finish(ST_FAILED, status_at);
    }
    g.table[number].fd = fd;
    finish(ST_OK, status_at);
}

void sock_free() {
    pick_shape({{1, "EE"}, {2, "EEN"}});
    int32_t lowest = -1;
    for (int k = 0; k < USOCK_SOCKETS && lowest < 0; ++k)
        if (!g.table[k].in_use) lowest = k;
    uCALLnew_set_number(1, lowest);
    uCALLnew_return();
}

}  // namespace

void usock_pkg_register() {
    for (int k = 0; k < USOCK_SOCKETS; ++k) g.table[k] = Socket{};
    g.last_ready = USOCK_SOCKETS - 1;
    if (uCALLnew_register_package("KelmSock", usock_pkg_dispatch, kFunctionCount, kNames) != 0)
        uCALLnew_init_failure("\nError in initialisation of the socket CALL package. Inform Tech. Support\n");
}

void usock_pkg_dispatch() {
    // What the program printed is shown before a call that can wait.
    uPRINT_flush_terminal();
    switch (uCALLnew_function_code()) {
    case S_CONN: sock_connect(); break;
    case S_RECV: sock_receive(); break;
    case S_SEND: sock_send(); break;
    case S_CLOSE: sock_close(); break;
    case S_WAIT: sock_wait(); break;
    case S_OPT: sock_option(); break;
    case S_SERV: sock_serve(); break;
    case S_ACCEPT: sock_accept(); break;
    case S_FREE: sock_free(); break;
    default: uCALLnew_bad_function();
    }
    uCALLnew_return();
}

void usock_pkg_close_all() {
    for (int k = 0; k < USOCK_SOCKETS; ++k)
        if (g.table[k].in_use) release(k);
}
