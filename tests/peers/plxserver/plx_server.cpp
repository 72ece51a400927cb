// The stand-in application server: one thread accepts, one thread per
// connection reads requests and sends the scripted replies.
#include "plx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace plx {

namespace {

// Reads exactly n bytes; false when the peer closed or the server stops.
bool read_exact(int fd, char* p, size_t n, const std::atomic<bool>& stop) {
    while (n > 0) {
        pollfd pf{fd, POLLIN, 0};
        const int r = ::poll(&pf, 1, 100);
        if (stop.load()) return false;
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

void write_all(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

std::string deflate_text(const std::string& in) {
    uLongf n = compressBound(in.size());
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size(), -1);
    out.resize(n);
    return out;
}

bool inflate_text(const std::string& in, std::string& out) {
    for (uLongf size = 65536; size <= (64u << 20); size *= 4) {
        out.assign(size, '\0');
        uLongf n = size;
        const int r = uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
                                 in.size());
        if (r == Z_OK) {
            out.resize(n);
            return true;
        }
        if (r != Z_BUF_ERROR) return false;
    }
    return false;
}

void split_fields(Request& r) {
    size_t start = 0;
    for (;;) {
        const size_t nul = r.body.find('\0', start);
        if (nul == std::string::npos) break;
        r.fields.push_back(r.body.substr(start, nul - start));
        start = nul + 1;
    }
    r.tail = r.body.substr(start);
}

}  // namespace

Reply Reply::ok(const std::vector<std::string>& fields, const std::string& raw) {
    Reply r;
    for (const std::string& f : fields) {
        r.body += f;
        r.body.push_back('\0');
    }
    r.body += raw;
    return r;
}

Reply Reply::error(const std::string& text, char status) {
    Reply r;
    r.status = status;
    r.body = text;
    r.body.push_back('\0');
    return r;
}

Reply Reply::bytes(const std::string& wire, bool close_after) {
    Reply r;
    r.kind = Kind::raw;
    r.body = wire;
    r.close_after = close_after;
    return r;
}

Reply Reply::silent() {
    Reply r;
    r.kind = Kind::silence;
    return r;
}

Reply Reply::hang_up() {
    Reply r;
    r.kind = Kind::hang_up;
    return r;
}

std::string frame(char status, const std::string& body) {
    char header[16];
    std::snprintf(header, sizeof header, "%c%04zu", status, body.size());
    return std::string(header, 6) + body;
}

std::string rows(const std::vector<std::vector<std::string>>& values, bool end) {
    std::string out;
    for (const auto& row : values) {
        std::string r;
        for (const std::string& v : row) {
            r += v;
            r.push_back('\0');
        }
        out.push_back(static_cast<char>(r.size() >> 8));
        out.push_back(static_cast<char>(r.size() & 0xff));
        out += r;
    }
    if (end) out += "\xff\xff";
    return out;
}

Server::Server() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 16) != 0)
        throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

Server::~Server() {
    stop_.store(true);
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> hold(lock_);
        workers.swap(workers_);
    }
    for (std::thread& t : workers) t.join();
    ::close(listen_fd_);
}

void Server::script(Script s) {
    std::lock_guard<std::mutex> hold(lock_);
    script_ = std::move(s);
}

void Server::add_service(const std::string& name, const std::string& description) {
    std::lock_guard<std::mutex> hold(lock_);
    services_[name] = description;
}

void Server::connect_reply(const std::string& revision, const std::string& flag, const std::string& refusal) {
    std::lock_guard<std::mutex> hold(lock_);
    revision_ = revision;
    flag_ = flag;
    refusal_ = refusal;
}

std::vector<Request> Server::requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return log_;
}

std::vector<Request> Server::requests(const std::string& word) const {
    std::vector<Request> out;
    for (const Request& r : requests())
        if (r.word() == word) out.push_back(r);
    return out;
}

bool Server::wait_closed(int n, int ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] {
        for (int c : closed_)
            if (c == n) return true;
        return false;
    });
}

bool Server::wait_requests(size_t count, int ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return log_.size() >= count; });
}

void Server::accept_loop() {
    while (!stop_.load()) {
        pollfd pf{listen_fd_, POLLIN, 0};
        if (::poll(&pf, 1, 100) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const int serial = ++accepted_;
        std::lock_guard<std::mutex> hold(lock_);
        workers_.emplace_back([this, fd, serial] { serve(fd, serial); });
    }
}

std::optional<Reply> Server::default_reply(const Request& r, bool& compress_on) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::string w = r.word();
    if (w == "connect") {
        long rev = std::strtol(revision_.c_str(), nullptr, 10);
        if (refusal_.empty() && rev > 5 && flag_ != "0" && !flag_.empty()) compress_on = true;
        return Reply::ok({std::to_string(r.connection), "services", refusal_, revision_, flag_});
    }
    if (w == "service") {
        auto it = services_.find(r.field(2));
        if (it == services_.end()) return Reply::error("no such service");
        return Reply::ok({std::to_string(next_service_id_++), it->second});
    }
    if (w == "drop") return Reply::ok({});
    if (w == "disconnect") {
        Reply rep = Reply::ok({});
        rep.close_after = true;
        return rep;
    }
    return Reply::error("unexpected request " + w);
}

void Server::serve(int fd, int serial) {
    bool compress_on = false;
    for (;;) {
        char header[6];
        if (!read_exact(fd, header, 6, stop_)) break;
        size_t length = 0;
        const int digits = header[5] == '\0' ? 4 : 5;
        for (int i = 1; i <= digits; ++i) length = length * 10 + static_cast<size_t>(header[i] - '0');
        Request r;
        r.connection = serial;
        r.header.assign(header, 6);
        r.wire_body.assign(length, '\0');
        if (length > 0 && !read_exact(fd, r.wire_body.data(), length, stop_)) break;
        r.compressed = compress_on;
        if (compress_on) {
            if (!inflate_text(r.wire_body, r.body)) r.body = std::string();
        } else {
            r.body = r.wire_body;
        }
        split_fields(r);
        Script script;
        {
            std::lock_guard<std::mutex> hold(lock_);
            log_.push_back(r);
            script = script_;
        }
        changed_.notify_all();
        std::optional<Reply> reply;
        if (script) reply = script(r);
        // A scripted connect reply switches compression as a default one does.
        bool next_compress = compress_on;
        if (!reply) {
            reply = default_reply(r, next_compress);
        } else if (r.word() == "connect" && reply->kind == Reply::Kind::message && reply->status == '0') {
            Request seen;
            seen.body = reply->body;
            split_fields(seen);
            if (seen.field(2).empty() && std::strtol(seen.field(3).c_str(), nullptr, 10) > 5 &&
                !seen.field(4).empty() && seen.field(4) != "0")
                next_compress = true;
        }
        if (reply->kind == Reply::Kind::hang_up) break;
        if (reply->kind == Reply::Kind::silence) continue;
        if (reply->kind == Reply::Kind::raw) {
            write_all(fd, reply->body);
        } else {
            const bool deflate = compress_on && reply->status == '0';
            write_all(fd, frame(reply->status, deflate ? deflate_text(reply->body) : reply->body));
        }
        compress_on = next_compress;
        if (reply->close_after) {
            // Wait for the client to close its side (or a short while).
            ::shutdown(fd, SHUT_WR);
            char byte;
            pollfd pf{fd, POLLIN, 0};
            if (::poll(&pf, 1, 2000) > 0 && ::recv(fd, &byte, 1, 0) == 0) {
            }
            break;
        }
    }
    ::close(fd);
    {
        std::lock_guard<std::mutex> hold(lock_);
        closed_.push_back(serial);
    }
    changed_.notify_all();
}

}  // namespace plx
