// The HTTP calls against a scripted one-connection server on 127.0.0.1: the
// request bytes, the URL failure table, responses, and hostile responses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <atomic>
#include <chrono>
#include <thread>

#include "svclink.h"
#include "svclink_fixture.h"

namespace fwtest {
namespace {

// Accepts one connection, reads the request (headers and a declared body),
// sends the response (unless silent) and closes.
class OneShot {
public:
    explicit OneShot(std::string response, bool silent = false) : response_(std::move(response)), silent_(silent) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~OneShot() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    std::string request() {
        thread_.join();
        thread_ = std::thread([] {});
        return request_;
    }

private:
    void serve() {
        pollfd p{fd_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 100) == 0) {
        }
        if (stop_) return;
        const int c = ::accept(fd_, nullptr, nullptr);
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request_.append(buf, static_cast<size_t>(n));
            const size_t end = request_.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            const size_t cl = request_.find("Content-Length: ");
            const size_t body = cl == std::string::npos ? 0 : std::stoul(request_.substr(cl + 16)) + 4;
            if (request_.size() >= end + 4 + body) break;
        }
        if (silent_) {
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            ::send(c, response_.data(), response_.size(), MSG_NOSIGNAL);
        }
        ::close(c);
    }
    int fd_ = -1, port_ = 0;
    std::string response_, request_;
    bool silent_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Result {
    int answer;
    std::string status, type, body;
    int length;
};

Result http_get(const std::string& url, int capacity = 100) {
    Result r;
    char status[4] = "xxx", type[256] = "zz";
    std::string body(static_cast<size_t>(capacity), 'q');
    int length = capacity;
    r.answer = SVCHTTPGET(url.c_str(), status, type, &length, body.data());
    r.status = status;
    r.type = type;
    r.length = length;
    r.body = body.substr(0, static_cast<size_t>(length));
    return r;
}

TEST_F(ComponentTest, HttpUrlFailures) {
    int closed;
    {
        OneShot gone("");
        closed = gone.port();
    }
    struct Case {
        std::string url, status, text;
    };
    const Case cases[] = {
        {"ftp://h/x", "501", "Unsupported protocol"},
        {"abc", "400", "Bad Request"},
        {"http:abc", "500", "Bad hostname"},
        {"HTTP://127.0.0.1/", "501", "Unsupported protocol"},
        {"http://127.0.0.1:" + std::to_string(closed) + "/", "500", "Connect fail"},
        {"http://127.0.0.1:99999/", "400", "Bad port"},
        {"http://127.0.0.1:1/a b", "400", "Bad Request"},
        {"http://127.0.0.1:1/a\r\nX: y", "400", "Bad Request"},
        {"http://" + std::string(300, 'h') + "/", "500", "Bad hostname"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.url);
        const Result r = http_get(t.url);
        EXPECT_EQ(r.answer, 1);
        EXPECT_EQ(r.status, t.status);
        EXPECT_EQ(r.type, "text/plain");
        EXPECT_EQ(r.body, "Error " + t.status + " : " + t.text);
    }
}

TEST_F(ComponentTest, HttpGetAndPost) {
    {
        OneShot s("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\n0123456789");
        char status[4], type[256];
        char body[100];
        std::memset(body, 'q', sizeof body);
        int length = 100;
        EXPECT_EQ(SVCHTTPGET(("http://127.0.0.1:" + std::to_string(s.port())).c_str(), status, type, &length, body), 0);
        EXPECT_STREQ(status, "200");
        EXPECT_STREQ(type, "text/plain");
        EXPECT_EQ(length, 10);
        EXPECT_EQ(std::string(body, 10), "0123456789");
        EXPECT_EQ(body[99], '\0');
        EXPECT_EQ(s.request(), "GET / HTTP/1.0\r\n\r\n");
    }
    {
        OneShot s("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop");
        const Result r = http_get("http://127.0.0.1:" + std::to_string(s.port()) + "/a:b/c");
        EXPECT_EQ(r.answer, 0);
        EXPECT_EQ(r.status, "404");
        EXPECT_EQ(r.body, "nop");
        EXPECT_EQ(s.request(), "GET /a:b/c HTTP/1.0\r\n\r\n");
    }
    {
        OneShot s("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
        char status[4], type[256], body[16];
        int length = 16;
        EXPECT_EQ(SVCHTTPPOST(("http://127.0.0.1:" + std::to_string(s.port()) + "/p").c_str(), status,
                              "application/x-www-form-urlencoded", "a=b&c", type, &length, body),
                  0);
        EXPECT_EQ(s.request(),
                  "POST /p HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n\r\n"
                  "a=b&c\r\n\r\n");
        char status2[4];
        EXPECT_EQ(SVCHTTPPOST("http://127.0.0.1:1/p", status2, "text/plain\r\nX-Evil: 1", "x", type, &length, body),
                  1);
        EXPECT_STREQ(status2, "400");
    }
}

TEST_F(ComponentTest, HttpHostileResponses) {
    struct Case {
        const char* why;
        std::string response;
        int answer;
        std::string status;
        int length;
    };
    const Case cases[] = {
        {"a 5000-byte header line", "HTTP/1.0 200 OK\r\nX: " + std::string(5000, 'x') + "\r\n\r\nabc", 1, "502", 0},
        {"a negative Content-Length", "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n" + std::string(100, 'b'), 0,
         "200", 100},
        {"no HTTP/ status line", "SMTP ready\r\n\r\n", 1, "502", 0},
        {"closed before the buffer is full", "HTTP/1.0 200 OK\r\n\r\nshort", 1, "502", 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.why);
        OneShot s(t.response);
        const Result r = http_get("http://127.0.0.1:" + std::to_string(s.port()) + "/");
        EXPECT_EQ(r.answer, t.answer);
        EXPECT_EQ(r.status, t.status);
        if (t.answer == 0) {
            EXPECT_EQ(r.length, t.length);
        }
    }
    // A long content type is cut to 255 characters.
    OneShot s("HTTP/1.0 200 OK\r\nContent-Type: " + std::string(400, 't') + "\r\nContent-Length: 0\r\n\r\n");
    const Result r = http_get("http://127.0.0.1:" + std::to_string(s.port()) + "/");
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.type, std::string(255, 't'));
}

}  // namespace
}  // namespace fwtest

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

extern char** environ;

namespace fwtest {
namespace {

// Against python3's own HTTP server on 127.0.0.1.
TEST_F(ComponentTest, HttpGetFromPythonsServer) {
    const std::string root = dir_ + "/www";
    ::mkdir(root.c_str(), 0700);
    std::ofstream(root + "/hello.txt") << "hello from python";
    int port;
    {
        OneShot probe("");  // a port that was free a moment ago
        port = probe.port();
    }
    const std::string port_text = std::to_string(port);
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-m"), const_cast<char*>("http.server"),
                    const_cast<char*>(port_text.c_str()), const_cast<char*>("--bind"),
                    const_cast<char*>("127.0.0.1"), const_cast<char*>("--directory"),
                    const_cast<char*>(root.c_str()), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawnp(&pid, "python3", &quiet, nullptr, argv, environ) != 0) GTEST_SKIP() << "no python3";
    posix_spawn_file_actions_destroy(&quiet);
    Result r{};
    for (int tries = 0; tries < 50; ++tries) {
        r = http_get("http://127.0.0.1:" + port_text + "/hello.txt");
        if (r.answer == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const Result missing = http_get("http://127.0.0.1:" + port_text + "/none.txt");
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.status, "200");
    EXPECT_EQ(r.type, "text/plain");
    EXPECT_EQ(r.body, "hello from python");
    EXPECT_EQ(missing.answer, 0);
    EXPECT_EQ(missing.status, "404");
}

}  // namespace
}  // namespace fwtest
