// Handing a connected socket from the session server to a runtime over a
// per-session UNIX socket: the server listens, the runtime connects and sends its
// process id, the server passes the descriptor (SCM_RIGHTS), the runtime
// acknowledges. Each side checks the other with SO_PEERCRED. Also the dotted
// IPv4 text of a socket's peer. Calls return a value or -1 with a Linux errno.
#pragma once

#include <string>

namespace plat {

// The hand-over socket of a session id in the namespace directory (ipc_dir()):
// "<dir>/QXWSSM<id>". "" with EINVAL for an empty id, one longer than 49
// characters or one holding anything but letters, digits, '.', '_' and '-'.
std::string handover_path(const std::string& id);

// Server side: a listening socket at path, mode 0600 (given to client_uid when
// that is >= 0 and not the caller, so that a runtime started as another account
// can connect). An existing socket of the caller at path is replaced; anything
// else there is refused (EEXIST).
int handover_listen(const std::string& path, int client_uid);

// Server side: waits at most timeout_ms for the runtime whose process id is
// expected_pid (a connection from any other process is closed and the wait goes
// on), checks the process id it sends, passes fd and waits at most timeout_ms for
// the acknowledgement. 0, or -1 (ETIMEDOUT, EPROTO); *stage (may be null) tells
// what failed: 1 waiting for the runtime, 2 its process id, 3 its acknowledgement
// (the descriptor was passed).
int handover_give(int listen_fd, int expected_pid, int fd, int timeout_ms, int* stage = nullptr);

// Server side: closes the listening socket and removes its path.
void handover_end(int listen_fd, const std::string& path);

// Runtime side: connects to path, refuses a server that is neither root nor the
// caller's own account (EPERM), sends the own process id, waits at most
// timeout_ms for the descriptor and acknowledges it. Returns the descriptor
// (close-on-exec) or -1; *stage (may be null) tells what failed: 1 connecting,
// 2 the server refused or did not answer in time, 3 no descriptor in the answer.
int handover_take(const std::string& path, int timeout_ms, int* stage);

// "%u.%u.%u.%u" of the peer of a connected socket (also from an IPv4-mapped IPv6
// address); "" for any other peer.
std::string peer_ipv4(int fd);

}  // namespace plat
