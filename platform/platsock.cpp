// TCP over BSD sockets: the descriptors are close-on-exec, sends use
// MSG_NOSIGNAL, waits use poll (no descriptor limit); interrupted calls are
// retried. Calls the socket, resolver and poll interfaces of libc.
#include "platsock.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platretry.h"

namespace plat {

namespace {

sockaddr_in ipv4(uint32_t address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

}  // namespace

int tcp_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

int tcp_bind_any(int fd, int port) {
  if (port < 0 || port > 65535) {
    errno = EINVAL;
    return -1;
  }
  const sockaddr_in a = ipv4(htonl(INADDR_ANY), port);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

int tcp_allow_reuse(int fd) {
  int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int tcp_listen(int fd, int backlog) { return ::listen(fd, backlog); }

int tcp_accept(int fd) { return retry_eintr([&] { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }); }

int tcp_resolve(const char* host, uint32_t* address) {
  if (!host || !address) {
    errno = EINVAL;
    return -1;
  }
  in_addr a{};
  if (::inet_pton(AF_INET, host, &a) == 1) {
    *address = a.s_addr;
    return 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
    if (found) ::freeaddrinfo(found);
    errno = ENOENT;
    return -1;
  }
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return 0;
}

int tcp_connect(int fd, uint32_t address, int port) {
  if (port < 0 || port > 65535) {
    errno = EINVAL;
    return -1;
  }
  const sockaddr_in a = ipv4(address, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return 0;
  if (errno != EINTR) return -1;
  // The connection goes on in the background: wait for its outcome.
  pollfd p{fd, POLLOUT, 0};
  if (retry_eintr([&] { return ::poll(&p, 1, -1); }) < 0) return -1;
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return -1;
  if (error == 0) return 0;
  errno = error;
  return -1;
}

int tcp_connect_start(int fd, uint32_t address, int port) {
  if (port < 0 || port > 65535) {
    errno = EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  const sockaddr_in a = ipv4(address, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
    ::fcntl(fd, F_SETFL, flags);
    return 0;
  }
  if (errno == EINPROGRESS || errno == EINTR) return 1;
  const int e = errno;
  ::fcntl(fd, F_SETFL, flags);
  errno = e;
  return -1;
}

int tcp_connect_wait(int fd, int timeout_ms) {
  pollfd p{fd, POLLOUT, 0};
  const int r = retry_eintr([&] { return ::poll(&p, 1, timeout_ms); });
  if (r < 0) return -1;
  if (r == 0) return 1;
  int error = 0;
  socklen_t len = sizeof error;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return -1;
  if (error == 0) return 0;
  errno = error;
  return -1;
}

long tcp_send(int fd, const void* data, std::size_t n) {
  return retry_eintr([&] { return static_cast<long>(::send(fd, data, n, MSG_NOSIGNAL)); });
}

long tcp_recv(int fd, void* data, std::size_t n) {
  return retry_eintr([&] { return static_cast<long>(::recv(fd, data, n, 0)); });
}

int tcp_wait_readable(const int* fds, int n, int timeout_ms, bool* ready) {
  if (n < 0 || (n > 0 && (!fds || !ready))) {
    errno = EINVAL;
    return -1;
  }
  std::vector<pollfd> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = pollfd{fds[i], POLLIN, 0};
  const int r = retry_eintr([&] { return ::poll(p.data(), static_cast<nfds_t>(n), timeout_ms); });
  if (r < 0) return -1;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    // A closed or failed peer is readable too: the receive reports it.
    ready[i] = (p[static_cast<std::size_t>(i)].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    if (p[static_cast<std::size_t>(i)].revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    if (ready[i]) ++count;
  }
  return count;
}

int tcp_close(int fd) { return ::close(fd); }

int local_packet_pair(int fds[2]) { return ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds); }

int tcp_shutdown_send(int fd) { return ::shutdown(fd, SHUT_WR); }

int tcp_peek_byte(int fd, unsigned char* b) {
  const ssize_t n = retry_eintr([&] { return ::recv(fd, b, 1, MSG_PEEK | MSG_DONTWAIT); });
  if (n == 1) return 1;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return n == 0 ? 0 : -1;
}

int tcp_set_nodelay(int fd, bool on) {
  int v = on ? 1 : 0;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
}

int tcp_set_no_linger(int fd) {
  linger l{};
  l.l_onoff = 0;
  l.l_linger = 0;
  return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

int tcp_send_buffer(int fd) {
  int v = 0;
  socklen_t len = sizeof v;
  if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &v, &len) != 0) return -1;
  return v;
}

int tcp_local_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
  return ntohs(a.sin_port);
}

long tcp_recv_ready(int fd, void* data, std::size_t n) {
  return retry_eintr([&] { return static_cast<long>(::recv(fd, data, n, MSG_DONTWAIT)); });
}

int tcp_shutdown(int fd) { return ::shutdown(fd, SHUT_RDWR); }

namespace {

bool unix_address(const char* path, sockaddr_un* a) {
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    if (!path || std::strlen(path) >= sizeof a->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::strcpy(a->sun_path, path);
    return true;
}

}  // namespace

int dgram_bind(const char* path) {
    sockaddr_un a;
    if (!unix_address(path, &a)) return -1;
    // Only a socket of this account is replaced: a file planted under the name stays.
    struct stat st {};
    if (::lstat(path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
            errno = EEXIST;
            return -1;
        }
        ::unlink(path);
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (const struct group* g = ::getgrnam("kelm")) {
        if (::chown(path, static_cast<uid_t>(-1), g->gr_gid) == 0) ::chmod(path, 0660);
        else ::chmod(path, 0600);
    } else {
        ::chmod(path, 0600);
    }
    return fd;
}

int dgram_send(const char* path, const void* data, std::size_t n) {
    sockaddr_un a;
    if (!unix_address(path, &a)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const long r = retry_eintr([&] {
        return ::sendto(fd, data, n, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    });
    const int e = errno;
    ::close(fd);
    errno = e;
    return r == static_cast<long>(n) ? 0 : -1;
}

long dgram_receive(int fd, void* data, std::size_t cap, std::uint32_t* sender_uid) {
    iovec io{data, cap};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const long n = retry_eintr([&] { return ::recvmsg(fd, &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC); });
    if (n < 0) return -1;
    // Without the kernel's credentials the sender is unknown: no account is
    // taken for granted (-1 matches none).
    *sender_uid = 0xFFFFFFFFu;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred u;
            std::memcpy(&u, CMSG_DATA(c), sizeof u);
            *sender_uid = u.uid;
        }
    }
    return n;
}

}  // namespace plat
