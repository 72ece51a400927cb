// The stand-in session server side of the socket hand-over (see
// handover_peer.h). Calls plat's hand-over, spawn and wait, and BSD sockets.
#include "handover_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>

#include "plathandover.h"
#include "platmisc.h"
#include "platproc.h"

namespace peers {

namespace {

// The session server's opening: DONT LINEMODE, DO SUPPRESS-GO-AHEAD, DONT
// TERMINAL-TYPE, DONT ECHO, WILL ECHO.
const unsigned char kNegotiation[] = {255, 254, 34, 255, 253, 3, 255, 254, 24, 255, 254, 1, 255, 251, 1};

}  // namespace

HandoverPeer::HandoverPeer(const Options& options) : o_(options) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ >= 0 && ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(listen_, 1) == 0 && ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    } else {
        done_ = true;
    }
}

HandoverPeer::~HandoverPeer() {
    if (thread_.joinable()) thread_.join();
    if (pid_ > 0 && status_ == -2) {
        ::kill(pid_, SIGKILL);
        plat::wait_child(pid_);
    }
    if (listen_ >= 0) ::close(listen_);
}

void HandoverPeer::serve() {
    struct pollfd p{listen_, POLLIN, 0};
    int c = -1;
    if (::poll(&p, 1, 20000) == 1) c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
        done_ = true;
        return;
    }
    if (o_.negotiate) ::send(c, kNegotiation, sizeof kNegotiation, MSG_NOSIGNAL);
    auto dir = o_.env.find("KELMIPCDIR");
    const std::string path = (dir != o_.env.end() ? dir->second : std::string(".")) + "/QXWSSM" + o_.id;
    const int ul = plat::handover_listen(path, -1);
    if (ul < 0) {
        ::close(c);
        done_ = true;
        return;
    }
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "-C", o_.cwd};
    for (const auto& [k, v] : o_.env) argv.push_back(k + "=" + v);
    argv.push_back("GUISOCKET=1");
    argv.push_back("GUISERVER=" + o_.id);
    argv.insert(argv.end(), o_.argv.begin(), o_.argv.end());
    plat::ChildSetup setup;
    setup.fds = {{-1, 0}, {-1, 1}, {-1, 2}};
    setup.new_session = true;
    pid_ = plat::spawn_child(argv, setup);
    if (pid_ > 0) handed_ = plat::handover_give(ul, pid_, c, 15000) == 0;
    ::close(ul);
    ::unlink(path.c_str());
    ::close(c);   // the runtime holds the connection now
    done_ = true;
}

pid_t HandoverPeer::runtime(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done_ && std::chrono::steady_clock::now() < end) plat::sleep_ms(20);
    if (!done_) return -1;
    if (thread_.joinable()) thread_.join();
    return handed_ ? pid_ : -1;
}

int HandoverPeer::wait_exit(int timeout_ms) {
    if (runtime(timeout_ms) < 0 && pid_ <= 0) return -1;
    if (status_ != -2) return status_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        const int r = plat::try_wait_child(pid_);
        if (r != -2) {
            status_ = r;
            return r;
        }
        plat::sleep_ms(20);
    }
    return -1;
}

int HandoverPeer::connect_client(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    if (s >= 0) ::close(s);
    return -1;
}

}  // namespace peers
