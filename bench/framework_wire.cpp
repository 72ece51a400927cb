// The framework driver against a plain client on the same stand-in server:
// 10^4 synchronous ADD executes through the KZG_ calls beside a small client
// that sends the same framed bytes on one socket, and a 1 MiB output blob
// pulled by both. Prints both figures and their ratio (anchors: 1.3 and 1.5).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "kzg.h"
#include "plx_server.h"

namespace {

constexpr int kExecutes = 10000;
constexpr size_t kBlob = 1 << 20;

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The plain client: framed requests and replies read by their header.
struct Plain {
    int fd = -1;
    std::string body;
    explicit Plain(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::perror("connect");
    }
    ~Plain() { ::close(fd); }
    bool read_n(char* p, size_t n) {
        while (n > 0) {
            const ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    bool exchange(const std::string& frame) {
        if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) return false;
        char h[7] = {};
        if (!read_n(h, 6)) return false;
        body.resize(static_cast<size_t>(std::atoi(h + 1)));
        return read_n(body.data(), body.size());
    }
};

std::string fields(std::initializer_list<std::string> f) {
    std::string b;
    for (const std::string& s : f) b += s + '\0';
    return b;
}

void report(const char* what, double ours, double theirs, double anchor) {
    std::printf("%-34s KZG_ %8.3f s   plain client %8.3f s   ratio %.2f (anchor %.1f)\n", what, ours, theirs,
                ours / theirs, anchor);
}

}  // namespace

int main() {
    plx::Server server;
    server.add_service("ADD", "ADD;3;A;2;9;0;1;B;2;9;0;1;SUM;2;10;0;2;0;0;0");
    server.add_service("GET", "GET;1;D;5;0;0;2;0;0;0");
    std::string blob(kBlob, 'b');
    server.script([&](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute" && r.field(1) == "100") return plx::Reply::ok({"5"});
        if (r.word() == "execute") return plx::Reply::ok({});
        if (r.word() == "blob") {
            static thread_local size_t sent = 0;
            const size_t n = std::min<size_t>(8000, kBlob - sent);
            plx::Reply rep = plx::Reply::ok({std::to_string(kBlob), std::to_string(n)}, blob.substr(sent, n));
            sent = (sent + n) % kBlob;
            return rep;
        }
        return std::nullopt;
    });

    KzgConnection* c = nullptr;
    KzgService* add = nullptr;
    KzgService* get = nullptr;
    if (KZG_ConnectHost(&c, "127.0.0.1", server.port(), 0, 0) != 0 || KZG_Service(c, &add, "ADD", 0) != 0 ||
        KZG_Service(c, &get, "GET", 0) != 0) {
        std::fprintf(stderr, "the driver could not reach the stand-in\n");
        return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kExecutes; ++i) {
        KZG_Set(add, 0, "2", 0);
        KZG_Set(add, 1, "3", 0);
        if (KZG_Execute(add) != 0) return 1;
    }
    const double ours_add = seconds(t0);
    t0 = std::chrono::steady_clock::now();
    if (KZG_Execute(get) != 0) return 1;
    const double ours_blob = seconds(t0);
    KZG_Disconnect(c);

    Plain p(server.port());
    p.exchange(plx::frame('0', fields({"connect", "notused", "7", "u", "", "1", "1", "S", "0"})));
    p.exchange(plx::frame('0', fields({"service", "2", "ADD"})));
    const std::string execute = plx::frame('0', fields({"execute", "100", "2", "3"}));
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kExecutes; ++i)
        if (!p.exchange(execute)) return 1;
    const double theirs_add = seconds(t0);
    p.exchange(plx::frame('0', fields({"service", "2", "GET"})));
    const std::string pull = plx::frame('0', fields({"blob", "101"}));
    t0 = std::chrono::steady_clock::now();
    p.exchange(plx::frame('0', fields({"execute", "101", ""})));
    std::string got;
    while (got.size() < kBlob) {
        if (!p.exchange(pull)) return 1;
        const size_t f0 = p.body.find('\0'), f1 = p.body.find('\0', f0 + 1);
        got.append(p.body, f1 + 1, std::string::npos);
    }
    const double theirs_blob = seconds(t0);

    std::printf("framework driver against a plain client on the stand-in server\n");
    report("10^4 synchronous ADD executes", ours_add, theirs_add, 1.3);
    report("1 MiB output blob", ours_blob, theirs_blob, 1.5);
    return 0;
}
