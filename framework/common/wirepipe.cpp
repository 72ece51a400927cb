// The wire pipe: framing, sending, reading and field access of wire messages.
// Everything read from the network is checked before use: the header's digits,
// the body's bounds (a NUL is kept after every body), the inflated size.
#include "wirepipe.h"

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platmisc.h"
#include "svclog.h"
#include "svcplat.h"
#include "wiresock.h"

namespace {

constexpr int kStep = 8192;
constexpr int kFinalWaitMs = 5000;

int round_capacity(int n) {
    return (n / kStep + 1) * kStep;
}

// Keeps room for capacity body bytes and the NUL after them.
void grow_to(WirePipe* p, int capacity) {
    if (capacity <= p->capacity) return;
    p->capacity = capacity;
    p->buffer.resize(static_cast<size_t>(6 + capacity + 1), 0);
}

void set_error_body(WirePipe* p, int status, const std::string& text) {
    const int n = static_cast<int>(text.size());
    grow_to(p, round_capacity(n));
    std::memcpy(p->body(), text.data(), static_cast<size_t>(n));
    p->body()[n] = '\0';
    p->body_length = n + 1;
    p->body()[p->body_length] = '\0';
    p->position = 0;
    p->status = status;
}

uint64_t deadline_of(const WirePipe* p) {
    return p->timeout_ms > 0 ? plat::monotonic_ms() + static_cast<uint64_t>(p->timeout_ms) : 0;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

void log_read_failure(const WirePipe* p, const char* what, int n, int code) {
    char text[160];
    std::snprintf(text, sizeof text, "%s of %d bytes timeout =%d err=%d LastError=%d", what, n, p->timeout_ms, code,
                  code);
    svc_set_last_error(code);
    svc_log_info(6, 1023, text, code);
}

// Inflates the body into a growable area, then copies it back.
bool inflate_body(WirePipe* p) {
    uLongf size = static_cast<uLongf>(p->capacity) * 2;
    if (size < 16384) size = 16384;
    for (;;) {
        if (size > static_cast<uLongf>(kWireMaxInflated)) size = kWireMaxInflated;
        p->zbuffer.resize(size);
        uLongf got = size;
        const int r = uncompress(p->zbuffer.data(), &got, reinterpret_cast<const Bytef*>(p->body()),
                                 static_cast<uLong>(p->body_length));
        if (r == Z_OK) {
            const int n = static_cast<int>(got);
            if (n >= p->capacity) grow_to(p, round_capacity(n));
            std::memcpy(p->body(), p->zbuffer.data(), got);
            p->body_length = n;
            p->body()[n] = '\0';
            return true;
        }
        if (r != Z_BUF_ERROR || size >= static_cast<uLongf>(kWireMaxInflated)) return false;
        size *= 2;
    }
}

}  // namespace

bool svc_parse_int(const char* text, long* value) {
    if (!text || !*text) return false;
    const char* s = text;
    bool negative = false;
    if (*s == '-') {
        negative = true;
        ++s;
    }
    if (!*s) return false;
    long long v = 0;
    for (; *s; ++s) {
        if (!digit(*s)) return false;
        v = v * 10 + (*s - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    *value = static_cast<long>(v);
    return true;
}

WirePipe* svc_pipe_create(int socket) {
    WirePipe* p = new WirePipe;
    p->socket = socket;
    p->buffer.assign(static_cast<size_t>(6 + p->capacity + 1), 0);
    return p;
}

void svc_pipe_set_timeout(WirePipe* p, int milliseconds) { p->timeout_ms = milliseconds > 0 ? milliseconds : 0; }

void svc_pipe_set_compression(WirePipe* p, bool on) {
    p->compression = on;
    if (!on) p->zbuffer.clear();
}

void svc_pipe_reset(WirePipe* p) {
    p->position = 0;
    p->body_length = 0;
    p->overflow = false;
    if (p->status != kWireBroken) p->status = 0;
}

void svc_pipe_reserve(WirePipe* p, int n) {
    if (n < 0) return;
    const long long need = static_cast<long long>(p->position) + n;
    if (need > kWireMaxBuilt) return;
    if (need >= p->capacity) grow_to(p, round_capacity(static_cast<int>(need)));
}

void svc_pipe_add_bytes(WirePipe* p, const void* data, int length) {
    if (length <= 0 || p->overflow) return;
    if (static_cast<long long>(p->position) + length > kWireMaxBuilt) {
        // Far past any framable size: the message is refused at send.
        p->overflow = true;
        return;
    }
    svc_pipe_reserve(p, length);
    std::memcpy(p->body() + p->position, data, static_cast<size_t>(length));
    p->position += length;
}

void svc_pipe_add_string(WirePipe* p, const char* text) {
    const char* t = text ? text : "";
    const size_t n = std::strlen(t);
    if (n > static_cast<size_t>(kWireMaxBuilt)) {
        p->overflow = true;
        return;
    }
    svc_pipe_add_bytes(p, t, static_cast<int>(n) + 1);
}

void svc_pipe_add_int(WirePipe* p, long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    svc_pipe_add_string(p, text);
}

int svc_pipe_fail(WirePipe* p, const char* step, int code) {
    char text[128];
    std::snprintf(text, sizeof text, "%s socket=%d", step, p->socket);
    if (code > 0) svc_set_last_error(code);
    svc_log_info(6, 1023, text, code);
    p->status = kWireBroken;
    return 1;
}

int QXNetSendMessage(WirePipe* p) {
    if (p->status != 0) return p->status;
    int length = p->position;
    const char* body = p->body();
    if (p->overflow) length = kWireMaxBuilt;
    if (p->compression && !p->overflow) {
        uLongf out = compressBound(static_cast<uLong>(length));
        p->zbuffer.resize(out + 6);
        if (compress2(p->zbuffer.data() + 6, &out, reinterpret_cast<const Bytef*>(body), static_cast<uLong>(length),
                      Z_DEFAULT_COMPRESSION) != Z_OK) {
            p->position = p->body_length = 0;
            return svc_pipe_fail(p, "compress", 0);
        }
        length = static_cast<int>(out);
    }
    if (length > kWireMaxBody) {
        p->overflow = false;
        // The header cannot carry the length: nothing is sent, the connection
        // stays usable, and the refusal reads like an error reply.
        char text[96];
        std::snprintf(text, sizeof text, "message too long to send (%d bytes, at most %d)", length, kWireMaxBody);
        set_error_body(p, 1, text);
        return 2;
    }
    char header[16];
    std::snprintf(header, sizeof header, "0%04d", length);
    char* frame;
    if (p->compression) {
        frame = reinterpret_cast<char*>(p->zbuffer.data());
    } else {
        frame = p->buffer.data();
    }
    std::memcpy(frame, header, 6);
    const int r = wire_send_all(p->socket, frame, static_cast<size_t>(length) + 6);
    p->position = 0;
    p->body_length = 0;
    if (r != 0) return svc_pipe_fail(p, "QXNetWriteTimeOut", r);
    return 0;
}

int QXNetRead(WirePipe* p) {
    if (p->status != 0) return p->status;
    const uint64_t deadline = deadline_of(p);
    char header[10] = {};
    int r = wire_recv_exact(p->socket, header, 6, deadline);
    if (r != 0) {
        log_read_failure(p, "QXNetReadTimeOut", 6, r);
        svc_pipe_fail(p, "QXNetReadTimeOut", r);
        return 1;
    }
    // Status: one digit. Length: four digits and a NUL, or five digits.
    const bool five = digit(header[5]);
    if (!digit(header[0]) || !digit(header[1]) || !digit(header[2]) || !digit(header[3]) || !digit(header[4]) ||
        (!five && header[5] != '\0')) {
        svc_pipe_fail(p, "QXNetReadHeader", 0);
        return 1;
    }
    const int status = header[0] - '0';
    int length = 0;
    for (int i = 1; i <= (five ? 5 : 4); ++i) length = length * 10 + (header[i] - '0');
    if (length >= p->capacity) grow_to(p, round_capacity(length));
    r = wire_recv_exact(p->socket, p->body(), static_cast<size_t>(length), deadline);
    if (r != 0) {
        svc_set_last_error(r);
        char text[160];
        std::snprintf(text, sizeof text, "QXNetReadTimeOutMustBlock of %d bytes timeout =%d err=%d LastError = %d",
                      length, p->timeout_ms, r, r);
        svc_log_info(6, 1023, text, r);
        svc_pipe_fail(p, "QXNetReadTimeOut", r);
        return 1;
    }
    p->body_length = length;
    p->body()[length] = '\0';
    if (p->compression && status == 0 && length > 0) {
        if (!inflate_body(p)) {
            p->body_length = 0;
            p->body()[0] = '\0';
            svc_pipe_fail(p, "uncompress", 0);
            return 1;
        }
    }
    p->position = 0;
    p->status = status;
    return status;
}

int PIPE_Xchng(WirePipe* p) {
    if (QXNetSendMessage(p) == 0) QXNetRead(p);
    return p->status;
}

int svc_pipe_field_end(const WirePipe* p, int n) {
    if (n < 0) return -1;
    int pos = 0;
    for (int k = 0;; ++k) {
        if (pos >= p->body_length) return -1;
        const void* nul = std::memchr(p->body() + pos, '\0', static_cast<size_t>(p->body_length - pos));
        // A last field without its NUL has no end inside the body.
        const int end = nul ? static_cast<int>(static_cast<const char*>(nul) - p->body()) + 1 : p->body_length + 1;
        if (k == n) return end > p->body_length ? -1 : end;
        pos = end;
    }
}

const char* svc_pipe_field(const WirePipe* p, int n) {
    if (n < 0) return "";
    int pos = 0;
    for (int k = 0; k < n; ++k) {
        if (pos >= p->body_length) return "";
        const void* nul = std::memchr(p->body() + pos, '\0', static_cast<size_t>(p->body_length - pos));
        if (!nul) return "";
        pos = static_cast<int>(static_cast<const char*>(nul) - p->body()) + 1;
    }
    if (pos >= p->body_length) return "";
    return p->body() + pos;
}

const char* svc_pipe_next_field(WirePipe* p) {
    if (p->position >= p->body_length) return "";
    const char* f = p->body() + p->position;
    const void* nul = std::memchr(f, '\0', static_cast<size_t>(p->body_length - p->position));
    p->position = nul ? static_cast<int>(static_cast<const char*>(nul) - p->body()) + 1 : p->body_length;
    return f;
}

long svc_pipe_next_int(WirePipe* p) {
    long v = 0;
    if (!svc_parse_int(svc_pipe_next_field(p), &v)) return 0;
    return v;
}

const char* svc_pipe_buffer(const WirePipe* p) { return p->body(); }
int svc_pipe_body_length(const WirePipe* p) { return p->body_length; }
int svc_pipe_capacity(const WirePipe* p) { return p->capacity; }
int svc_pipe_status(const WirePipe* p) { return p->status; }

void svc_pipe_free(WirePipe* p, bool wait_for_peer) {
    if (!p) return;
    if (wait_for_peer && p->status == 0) {
        char byte;
        const int r = wire_recv_exact(p->socket, &byte, 1, plat::monotonic_ms() + kFinalWaitMs);
        if (r == 0) svc_log_info(6, 1023, "Final QXNetRead() - got data where none expected\n", 0);
    }
    wire_close_socket(p->socket);
    delete p;
}
