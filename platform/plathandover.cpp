// The socket hand-over between the session server and a runtime (see
// plathandover.h): UNIX stream sockets, SCM_RIGHTS and SO_PEERCRED checks, and
// the peer address text. Calls the namespace directory of platipc and libc.
#include "plathandover.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "platipc.h"
#include "platmisc.h"
#include "platretry.h"

namespace plat {

namespace {

bool valid_id(const std::string& id) {
  if (id.empty() || id.size() > 49) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool fill_address(const std::string& path, sockaddr_un* a) {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof a->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(a->sun_path, path.data(), path.size());
  return true;
}

// Waits until fd is readable, at most until the deadline. False (ETIMEDOUT) when not.
bool wait_readable(int fd, std::uint64_t deadline) {
  for (;;) {
    const std::uint64_t now = monotonic_ms();
    if (now >= deadline) {
      errno = ETIMEDOUT;
      return false;
    }
    struct pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(deadline - now));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r > 0) return true;
  }
}

bool peer_credentials(int fd, ucred* cred) {
  socklen_t len = sizeof *cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) == 0 && len == sizeof *cred;
}

// Reads exactly n bytes before the deadline.
bool read_exact(int fd, unsigned char* buf, std::size_t n, std::uint64_t deadline) {
  std::size_t got = 0;
  while (got < n) {
    if (!wait_readable(fd, deadline)) return false;
    const ssize_t k = retry_eintr([&] { return ::recv(fd, buf + got, n - got, 0); });
    if (k <= 0) {
      if (k == 0) errno = EPROTO;
      return false;
    }
    got += static_cast<std::size_t>(k);
  }
  return true;
}

bool send_all(int fd, const unsigned char* buf, std::size_t n) {
  std::size_t sent = 0;
  while (sent < n) {
    const ssize_t k = retry_eintr([&] { return ::send(fd, buf + sent, n - sent, MSG_NOSIGNAL); });
    if (k <= 0) return false;
    sent += static_cast<std::size_t>(k);
  }
  return true;
}

// A one-byte message with room for one descriptor (not to be copied: it points
// into itself).
struct FdMessage {
  unsigned char byte = 0;
  struct iovec iov{};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  struct msghdr m{};
  FdMessage() {
    iov = {&byte, 1};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
  }
  FdMessage(const FdMessage&) = delete;
  FdMessage& operator=(const FdMessage&) = delete;
};

// Serves one accepted connection of the expected runtime: 0, or -1.
int serve(int c, int expected_pid, int fd, std::uint64_t deadline, int* stage) {
  *stage = 2;
  unsigned char pid_bytes[4];
  if (!read_exact(c, pid_bytes, sizeof pid_bytes, deadline)) return -1;
  if (static_cast<int>(load_le32(pid_bytes)) != expected_pid) {
    errno = EPROTO;
    return -1;
  }
  FdMessage msg;
  msg.byte = 1;
  cmsghdr* cm = CMSG_FIRSTHDR(&msg.m);
  cm->cmsg_level = SOL_SOCKET;
  cm->cmsg_type = SCM_RIGHTS;
  cm->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(cm), &fd, sizeof fd);
  if (retry_eintr([&] { return ::sendmsg(c, &msg.m, MSG_NOSIGNAL); }) != 1) return -1;
  *stage = 3;
  unsigned char ack = 0;
  if (!read_exact(c, &ack, 1, deadline)) return -1;
  return 0;
}

}  // namespace

std::string handover_path(const std::string& id) {
  if (!valid_id(id)) {
    errno = EINVAL;
    return {};
  }
  const std::string dir = ipc_dir();
  if (dir.empty()) return {};
  return dir + "/QXWSSM" + id;
}

int handover_listen(const std::string& path, int client_uid) {
  sockaddr_un a;
  if (!fill_address(path, &a)) return -1;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    // Only an own socket left behind by an earlier session is replaced.
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
      errno = EEXIST;
      return -1;
    }
    ::unlink(path.c_str());
  }
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const mode_t old = ::umask(0177);
  const int b = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  ::umask(old);
  if (b != 0 || ::listen(s, 4) != 0 ||
      (client_uid >= 0 && static_cast<uid_t>(client_uid) != ::geteuid() &&
       ::lchown(path.c_str(), static_cast<uid_t>(client_uid), static_cast<gid_t>(-1)) != 0)) {
    const int e = errno;
    if (b == 0) ::unlink(path.c_str());
    ::close(s);
    errno = e;
    return -1;
  }
  return s;
}

int handover_give(int listen_fd, int expected_pid, int fd, int timeout_ms, int* stage) {
  int dummy = 0;
  int& st = stage ? *stage : dummy;
  st = 1;
  const std::uint64_t deadline = monotonic_ms() + static_cast<std::uint64_t>(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    if (!wait_readable(listen_fd, deadline)) return -1;
    const int c = retry_eintr([&] { return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC); });
    if (c < 0) return -1;
    ucred cred{};
    if (!peer_credentials(c, &cred) || cred.pid != expected_pid) {
      ::close(c);   // not the runtime this session started
      continue;
    }
    const int r = serve(c, expected_pid, fd, deadline, &st);
    const int e = errno;
    ::close(c);
    errno = e;
    return r;
  }
}

void handover_end(int listen_fd, const std::string& path) {
  if (listen_fd >= 0) ::close(listen_fd);
  struct stat st;
  if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
}

int handover_take(const std::string& path, int timeout_ms, int* stage) {
  int dummy = 0;
  int& st = stage ? *stage : dummy;
  st = 1;
  sockaddr_un a;
  if (!fill_address(path, &a)) return -1;
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  auto fail = [s](int e) {
    ::close(s);
    errno = e;
    return -1;
  };
  if (retry_eintr([&] { return ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a); }) != 0)
    return fail(errno);
  st = 2;
  ucred cred{};
  if (!peer_credentials(s, &cred)) return fail(errno);
  if (cred.uid != 0 && cred.uid != ::geteuid()) return fail(EPERM);
  unsigned char pid_bytes[4];
  store_le32(pid_bytes, static_cast<std::uint32_t>(::getpid()));
  if (!send_all(s, pid_bytes, sizeof pid_bytes)) return fail(errno);
  const std::uint64_t deadline = monotonic_ms() + static_cast<std::uint64_t>(timeout_ms < 0 ? 0 : timeout_ms);
  if (!wait_readable(s, deadline)) return fail(errno);
  FdMessage msg;
  msghdr& m = msg.m;
  const ssize_t k = retry_eintr([&] { return ::recvmsg(s, &m, MSG_CMSG_CLOEXEC); });
  if (k != 1) return fail(k == 0 ? EPROTO : errno);
  st = 3;
  int fd = -1;
  for (cmsghdr* cm = CMSG_FIRSTHDR(&m); cm; cm = CMSG_NXTHDR(&m, cm)) {
    if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_RIGHTS && cm->cmsg_len >= CMSG_LEN(sizeof(int))) {
      // Every descriptor passed is taken; only the first is kept.
      const std::size_t n = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < n; ++i) {
        int d;
        std::memcpy(&d, CMSG_DATA(cm) + i * sizeof(int), sizeof d);
        if (fd < 0) fd = d;
        else ::close(d);
      }
    }
  }
  if (fd < 0 || (m.msg_flags & MSG_CTRUNC)) {
    if (fd >= 0) ::close(fd);
    return fail(EPROTO);
  }
  const unsigned char ack = 1;
  send_all(s, &ack, 1);
  ::close(s);
  return fd;
}

std::string peer_ipv4(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
  const unsigned char* b = nullptr;
  if (ss.ss_family == AF_INET) {
    b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr);
  } else if (ss.ss_family == AF_INET6) {
    const auto* a6 = &reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(a6)) b = reinterpret_cast<const unsigned char*>(a6) + 12;
  }
  if (!b) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

}  // namespace plat
