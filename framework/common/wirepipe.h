// WirePipe: one connection's framing of wire messages. A message is a status
// digit, a five-byte decimal body length ("0%04d": four digits and a NUL below
// 10000, five digits up to 99999) and a body of NUL-terminated fields, the body
// optionally zlib-compressed. The pipe builds requests and parses replies in
// one growable buffer; status 99 marks a broken connection and sticks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kWireBroken = 99;
constexpr int kWireMaxBody = 99999;
// A compressed reply inflates to at most this many bytes.
constexpr int kWireMaxInflated = 1 << 20;
// A request being built stops growing here (it is refused at send).
constexpr int kWireMaxBuilt = 1 << 24;

struct WirePipe {
    int socket = -1;
    std::vector<char> buffer;    // 6 header bytes, then capacity + 1 body bytes
    int body_length = 0;
    int position = 0;
    int capacity = 8192;
    int status = 0;
    int timeout_ms = 0;
    bool compression = false;
    bool overflow = false;       // the request outgrew kWireMaxBuilt
    std::vector<unsigned char> zbuffer;
    char* body() { return buffer.data() + 6; }
    const char* body() const { return buffer.data() + 6; }
};

WirePipe* svc_pipe_create(int socket);
void svc_pipe_set_timeout(WirePipe* pipe, int milliseconds);
void svc_pipe_set_compression(WirePipe* pipe, bool on);
void svc_pipe_reset(WirePipe* pipe);
// Grows the buffer so that n more bytes fit after the position.
void svc_pipe_reserve(WirePipe* pipe, int n);
void svc_pipe_add_string(WirePipe* pipe, const char* text);
void svc_pipe_add_int(WirePipe* pipe, long value);
void svc_pipe_add_bytes(WirePipe* pipe, const void* data, int length);
// 0 sent; otherwise the failure (the pipe's status says which).
int QXNetSendMessage(WirePipe* pipe);
// The reply's status (0 = ordinary reply), or 1 when the connection failed.
int QXNetRead(WirePipe* pipe);
// Send, then read; the pipe's status afterwards.
int PIPE_Xchng(WirePipe* pipe);
// Field n (from 0) of the received body; "" past the last field.
const char* svc_pipe_field(const WirePipe* pipe, int n);
// The offset just past field n's NUL, -1 when field n does not end in the body.
int svc_pipe_field_end(const WirePipe* pipe, int n);
const char* svc_pipe_next_field(WirePipe* pipe);
long svc_pipe_next_int(WirePipe* pipe);
const char* svc_pipe_buffer(const WirePipe* pipe);
int svc_pipe_body_length(const WirePipe* pipe);
int svc_pipe_capacity(const WirePipe* pipe);
int svc_pipe_status(const WirePipe* pipe);
// Logs the failed step, marks the pipe broken; answers 1.
int svc_pipe_fail(WirePipe* pipe, const char* step, int code);
// Closes the connection and frees the pipe; with wait_for_peer, waits (at most
// 5 s) for the server to close its side first.
void svc_pipe_free(WirePipe* pipe, bool wait_for_peer);

// A decimal field read strictly: optional "-", digits only, in int range.
bool svc_parse_int(const char* text, long* value);
