// The remote binding over plat's TCP sockets.
#include "remotebinding.h"

#include <strings.h>

#include <chrono>
#include <cstdio>

#include "platsock.h"

namespace watch {

void WipeText(std::string& text) {
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

bool RemoteBinding::Connect(const std::string& host, int port) {
    Close();
    uint32_t address = 0;
    if (host.empty() || port <= 0 || port > 65535 || plat::tcp_resolve(host.c_str(), &address) != 0) return false;
    const int fd = plat::tcp_socket();
    if (fd < 0) return false;
    int r = plat::tcp_connect_start(fd, address, port);
    if (r == 1) r = plat::tcp_connect_wait(fd, timeoutMs_);
    if (r != 0) {
        plat::tcp_close(fd);
        return false;
    }
    fd_ = fd;
    pending_.clear();
    return true;
}

void RemoteBinding::Close() {
    if (fd_ >= 0) plat::tcp_close(fd_);
    fd_ = -1;
    pending_.clear();
}

bool RemoteBinding::SendLine(const std::string& line) {
    if (fd_ < 0) return false;
    size_t done = 0;
    while (done < line.size()) {
        const long n = plat::tcp_send(fd_, line.data() + done, line.size() - done);
        if (n <= 0) {
            Close();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A line up to its line feed (kept), cut to maximum characters; the rest of a
// longer line is dropped. A silent server ends the wait after the time-out and
// the connection is closed, as the replies could no longer be matched to commands.
bool RemoteBinding::GetLine(std::string& line, size_t maximum) {
    if (fd_ < 0) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    size_t nl;
    while ((nl = pending_.find('\n')) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        bool ready = false;
        if (left <= 0 || plat::tcp_wait_readable(&fd_, 1, static_cast<int>(left), &ready) <= 0 || !ready) {
            Close();
            return false;
        }
        char buf[4096];
        const long n = plat::tcp_recv(fd_, buf, sizeof buf);
        if (n <= 0) {
            Close();
            return false;
        }
        pending_.append(buf, static_cast<size_t>(n));
    }
    line = pending_.substr(0, nl + 1);
    pending_.erase(0, nl + 1);
    if (line.size() > maximum) line.resize(maximum);
    return true;
}

static bool begins(const std::string& text, const char* word) {
    const size_t n = std::char_traits<char>::length(word);
    return text.size() >= n && ::strncasecmp(text.c_str(), word, n) == 0;
}

bool ConnectRemote(RemoteBinding& b, const std::string& host, int port, LogonAsker& logon, admin::Prompter& prompter) {
    auto stop = [&](const std::string& text) {
        prompter.Show(kTitle, text, admin::Icon::stop, admin::Buttons::ok);
        return false;
    };
    if (!b.Connect(host, port)) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "Failed to connect to %s (port %d)", host.c_str(), port);
        return stop(buf);
    }
    std::string line;
    if (!b.GetLine(line, 255))
        return stop("The server failed to respond; ensure the correct server is running on the machine, and check "
                    "the network connections.");
    if (!begins(line, "~PTRLOGONSTART")) {
        b.Close();
        return stop("Invalid response from monitor");
    }
    if (!b.SendLine("~PTRMONSTART\n") || !b.GetLine(line, 255)) return false;
    if (!begins(line, "~PTRVALIDATE")) return true;
    std::string title = "Kelm Monitor Logon";
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string name, password;
        if (!logon.Ask(title, name, password)) {
            WipeText(password);
            b.Close();
            return false;
        }
        std::string pw_line = password + "\n";
        WipeText(password);
        const bool sent = b.SendLine(name + "\n") && b.SendLine(pw_line);
        WipeText(pw_line);
        std::string reply;
        if (!sent || !b.GetLine(reply, 255)) {
            prompter.Show(kTitle, "A communication error occurred logging onto the monitor.", admin::Icon::stop,
                          admin::Buttons::ok);
            if (!b.Connected()) return false;
            continue;
        }
        if (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
        if (!reply.empty() && reply.back() == '\r') reply.pop_back();
        if (begins(reply, "FATAL")) {
            b.Close();
            return stop(reply);
        }
        if (begins(reply, "OK")) return true;
        title = reply;
    }
    b.Close();
    return false;
}

}  // namespace watch
