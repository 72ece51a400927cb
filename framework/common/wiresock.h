// The socket layer of the framework's wire: connect with paced retries, send
// everything in chunks, receive exactly n bytes until a deadline, close.
// Errors are Winsock numbers (the texts quote them). Calls plat's sockets.
#pragma once

#include <cstddef>
#include <cstdint>

// Nearly nothing to start on Linux: seeds the private generator of the pauses.
int wire_startup();
int wire_cleanup();
// 0 and the socket, or the negated Winsock error of the last attempt.
int wire_connect(const char* host, int port, int* socket_out, int retries, bool nodelay);
// 0 or a Winsock error.
int wire_send_all(int socket, const void* data, size_t length);
// 0; -1 when the peer closed the connection; 10060 when the deadline (monotonic
// milliseconds, 0 = none) passed; or another Winsock error.
int wire_recv_exact(int socket, void* data, size_t length, uint64_t deadline_ms);
void wire_close_socket(int socket);
// The routine that receives the short texts of socket-level failures.
using WireErrorCallback = void (*)(const char* text, int code);
void wire_set_error_callback(WireErrorCallback routine);
