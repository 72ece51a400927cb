// TCP over BSD sockets for the socket CALL package: IPv4 stream sockets made
// close-on-exec, bind, listen, accept, connect, send without SIGPIPE, receive
// and a readiness wait with poll. Calls return a value or -1 with a Linux errno.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// An IPv4 stream socket, close-on-exec.
int tcp_socket();
// Binds to any local address and the port (0: any port).
int tcp_bind_any(int fd, int port);
// Lets the socket rebind a local address still in TIME_WAIT.
int tcp_allow_reuse(int fd);
int tcp_listen(int fd, int backlog);
// The accepted connection's descriptor, close-on-exec.
int tcp_accept(int fd);
// The host as a dotted IPv4 address or else resolved by name (IPv4 only), in
// network byte order. -1 with ENOENT when the name is unknown.
int tcp_resolve(const char* host, uint32_t* address);
// Connects to address (network byte order) and port; an interrupted connect is
// waited for to its end.
int tcp_connect(int fd, uint32_t address, int port);
// The same without blocking: 0 connected, 1 under way (wait with
// tcp_connect_wait), -1 failed (errno).
int tcp_connect_start(int fd, uint32_t address, int port);
// Waits up to timeout_ms for a connection under way: 0 connected, 1 still under
// way, -1 failed (errno; ETIMEDOUT when the system gave up). The socket blocks
// again once the connection is made or has failed.
int tcp_connect_wait(int fd, int timeout_ms);
// One send (never raises SIGPIPE) and one receive; the byte count or -1.
long tcp_send(int fd, const void* data, std::size_t n);
long tcp_recv(int fd, void* data, std::size_t n);
// Waits until one of the descriptors is readable or timeout_ms passes (-1:
// without limit); ready[i] tells which. The number ready (0: timed out) or -1.
int tcp_wait_readable(const int* fds, int n, int timeout_ms, bool* ready);
int tcp_close(int fd);
// A connected pair of local packet sockets (message boundaries kept), close-on-exec.
int local_packet_pair(int fds[2]);
// Ends the sending direction (the peer reads the end of the stream).
int tcp_shutdown_send(int fd);
// One byte that is waiting, without taking it and without waiting: 1 with *b,
// 0 when nothing is waiting, -1 on failure.
int tcp_peek_byte(int fd, unsigned char* b);

// Options and facts of a connected socket for the framework's wire.
// TCP_NODELAY on or off.
int tcp_set_nodelay(int fd, bool on);
// Closing does not linger (SO_LINGER off).
int tcp_set_no_linger(int fd);
// The socket's send-buffer size (SO_SNDBUF), or -1.
int tcp_send_buffer(int fd);
// The local port the socket is bound to, or -1.
int tcp_local_port(int fd);
// A receive that does not wait: -1 with EAGAIN when nothing has arrived.
long tcp_recv_ready(int fd, void* data, std::size_t n);
// Shuts both directions of the connection down.
int tcp_shutdown(int fd);

// Local datagrams whose sender the kernel names (the job-to-job messages).
// A receiving socket bound at path (a name of at most 107 bytes): a socket this
// account left there before is replaced, anything else under the name refuses
// the bind (EEXIST); mode 0660 (group kelm when it exists), non-blocking,
// close-on-exec, with the sender's credentials passed on every datagram.
int dgram_bind(const char* path);
// One datagram to the socket at path; 0 or -1 (ECONNREFUSED, ENOENT: nobody
// receives there).
int dgram_send(const char* path, const void* data, std::size_t n);
// The next waiting datagram (its length, cut to cap) and the sending process's
// user id as the kernel gives it; -1 with EAGAIN when none waits.
long dgram_receive(int fd, void* data, std::size_t cap, std::uint32_t* sender_uid);

}  // namespace plat
