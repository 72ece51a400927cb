// The wire's socket layer over plat's TCP calls. Time-outs are deadlines
// waited for with poll (a receive time-out option would report would-block,
// which the loop retries). The pauses between connect attempts use a private
// generator, so the host program's rand() is never reseeded.
#include "wiresock.h"

#include <cerrno>
#include <cstdio>

#include <atomic>
#include <mutex>

#include "platmisc.h"
#include "platsock.h"
#include "svcplat.h"

namespace {

std::atomic<WireErrorCallback> g_callback{nullptr};

std::mutex g_random_lock;
uint64_t g_random = 0;

int pause_jitter() {
    std::lock_guard<std::mutex> hold(g_random_lock);
    if (g_random == 0) g_random = (static_cast<uint64_t>(plat::process_id()) << 32) ^ plat::monotonic_ms() ^ 0x9e3779b97f4a7c15ull;
    // xorshift64
    g_random ^= g_random << 13;
    g_random ^= g_random >> 7;
    g_random ^= g_random << 17;
    return static_cast<int>(g_random % 100);
}

void report(const char* text, int code) {
    WireErrorCallback cb = g_callback.load();
    if (cb) cb(text, code);
}

int last_code() {
    return svc_winsock_code(errno);
}

// One fresh socket with the wire's options, bound to any local address.
int make_socket(bool nodelay, int* code) {
    int fd = plat::tcp_socket();
    if (fd < 0) {
        *code = last_code();
        report("socket", *code);
        return -1;
    }
    if (nodelay) plat::tcp_set_nodelay(fd, true);
    plat::tcp_set_no_linger(fd);
    if (plat::tcp_bind_any(fd, 0) != 0) {
        *code = last_code();
        report("bind", *code);
        plat::tcp_close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int wire_startup() {
    pause_jitter();
    return 0;
}

int wire_cleanup() {
    return 0;
}

void wire_set_error_callback(WireErrorCallback routine) {
    g_callback.store(routine);
}

int wire_connect(const char* host, int port, int* socket_out, int retries, bool nodelay) {
    uint32_t address = 0;
    if (plat::tcp_resolve(host, &address) != 0) return -11001;
    int code = 0;
    for (int k = 0;; ++k) {
        int fd = make_socket(nodelay, &code);
        if (fd < 0) return -code;
        if (plat::tcp_connect(fd, address, port) == 0) {
            *socket_out = fd;
            return 0;
        }
        code = last_code();
        // The pause follows every failed attempt, the last one included.
        plat::sleep_ms(100 + 100 * k + pause_jitter());
        if (k >= retries) {
            char text[64];
            std::snprintf(text, sizeof text, "connect (local port %d)", plat::tcp_local_port(fd));
            report(text, code);
            plat::tcp_close(fd);
            return -code;
        }
        // A socket whose connect failed is not used again.
        plat::tcp_close(fd);
    }
}

int wire_send_all(int socket, const void* data, size_t length) {
    // Chunks of the send buffer's size, at least 4096 bytes (a short message
    // needs no query).
    int chunk = length > 4096 ? plat::tcp_send_buffer(socket) : 4096;
    if (chunk < 4096) chunk = 4096;
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const size_t n = length < static_cast<size_t>(chunk) ? length : static_cast<size_t>(chunk);
        const long sent = plat::tcp_send(socket, p, n);
        if (sent < 0) {
            const int code = last_code();
            if (code == 10055 || code == 10035) {
                plat::sleep_ms(500);
                continue;
            }
            return code;
        }
        p += sent;
        length -= static_cast<size_t>(sent);
    }
    return 0;
}

int wire_recv_exact(int socket, void* data, size_t length, uint64_t deadline_ms) {
    char* p = static_cast<char*>(data);
    while (length > 0) {
        // What has arrived already is taken without a wait.
        const long now_ready = plat::tcp_recv_ready(socket, p, length);
        if (now_ready > 0) {
            p += now_ready;
            length -= static_cast<size_t>(now_ready);
            continue;
        }
        if (now_ready == 0) return -1;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return last_code();
        int wait = -1;
        if (deadline_ms != 0) {
            const uint64_t now = plat::monotonic_ms();
            if (now >= deadline_ms) return 10060;
            wait = static_cast<int>(deadline_ms - now);
        }
        bool ready = false;
        const int r = plat::tcp_wait_readable(&socket, 1, wait, &ready);
        if (r < 0) return last_code();
        if (r == 0) return 10060;
        const long got = plat::tcp_recv(socket, p, length);
        if (got == 0) return -1;
        if (got < 0) {
            const int code = last_code();
            if (code == 10035) continue;
            return code;
        }
        p += got;
        length -= static_cast<size_t>(got);
    }
    return 0;
}

void wire_close_socket(int socket) {
    if (socket < 0) return;
    plat::tcp_shutdown(socket);
    plat::tcp_close(socket);
}
