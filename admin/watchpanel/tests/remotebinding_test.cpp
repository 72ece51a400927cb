// The remote binding against a scripted server on 127.0.0.1: the dialogue's
// answers, the logon attempts and their titles, and the read time-out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "remotebinding.h"

using namespace watch;

namespace {

// Accepts one client, then for each step: sends its text, and when read is set
// reads one line and keeps it.
struct Step {
    std::string send;
    bool read;
};

class FakeServer {
public:
    explicit FakeServer(std::vector<Step> steps) : steps_(std::move(steps)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeServer() {
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    std::vector<std::string> received;

private:
    void serve() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return;
        const int c = ::accept(fd_, nullptr, nullptr);
        std::string got;
        for (const Step& s : steps_) {
            if (!s.send.empty()) (void)::send(c, s.send.data(), s.send.size(), MSG_NOSIGNAL);
            if (!s.read) continue;
            size_t nl;
            while ((nl = got.find('\n')) == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                char buf[512];
                if (::poll(&q, 1, 5000) <= 0) break;
                const ssize_t k = ::recv(c, buf, sizeof buf, 0);
                if (k <= 0) break;
                got.append(buf, static_cast<size_t>(k));
            }
            if (nl == std::string::npos) break;
            received.push_back(got.substr(0, nl + 1));
            got.erase(0, nl + 1);
        }
        // Hold the connection until the client is done.
        pollfd q{c, POLLIN, 0};
        char buf[64];
        while (::poll(&q, 1, 2000) > 0 && ::recv(c, buf, sizeof buf, 0) > 0) {
        }
        ::close(c);
    }
    int fd_ = -1;
    int port_ = 0;
    std::vector<Step> steps_;
    std::thread thread_;
};

class ScriptedLogon : public LogonAsker {
public:
    bool Ask(const std::string& title, std::string& name, std::string& password) override {
        titles.push_back(title);
        if (cancel) return false;
        name = "ka";
        password = titles.size() == 1 ? "wrong" : "pw1";
        return true;
    }
    std::vector<std::string> titles;
    bool cancel = false;
};

}  // namespace

TEST(Remote, WithoutLogonThenCommands) {
    FakeServer s({{"~PTRLOGONSTART\n", true}, {"~PTRNOVALIDATE\n", true}, {"2\r\n", false}});
    RemoteBinding b(2000);
    ScriptedLogon logon;
    admin::RecordingPrompter p;
    ASSERT_TRUE(ConnectRemote(b, "127.0.0.1", s.port(), logon, p));
    MonitorClient c(&b);
    EXPECT_EQ(c.QueryRuntime(), 2);
    b.Close();
    EXPECT_EQ(c.AnyActiveJobs(), 1) << "a closed connection: jobs are taken as running";
    EXPECT_TRUE(logon.titles.empty());
    EXPECT_TRUE(p.shown.empty());
}

TEST(Remote, LogonAttemptsAndTheirTitles) {
    {
        FakeServer s({{"~PTRLOGONSTART\n", true},
                      {"~PTRVALIDATE\n", true},
                      {"", true},
                      {"Error - Password or user name incorrect\n", true},
                      {"", true},
                      {"OK\n", false}});
        RemoteBinding b(2000);
        ScriptedLogon logon;
        admin::RecordingPrompter p;
        EXPECT_TRUE(ConnectRemote(b, "127.0.0.1", s.port(), logon, p));
        b.Close();
        EXPECT_EQ(logon.titles,
                  (std::vector<std::string>{"Kelm Monitor Logon", "Error - Password or user name incorrect"}));
        EXPECT_EQ(s.received.size(), 5u);
        if (s.received.size() == 5u) {
            EXPECT_EQ(s.received[0], "~PTRMONSTART\n");
            EXPECT_EQ(s.received[1], "ka\n");
            EXPECT_EQ(s.received[2], "wrong\n");
            EXPECT_EQ(s.received[4], "pw1\n");
        }
    }
    {
        FakeServer s({{"~PTRLOGONSTART\n", true},
                      {"~PTRVALIDATE\n", true},
                      {"", true},
                      {"Fatal Error - You are not a Kelm Administrator\n", false}});
        RemoteBinding b(2000);
        ScriptedLogon logon;
        admin::RecordingPrompter p;
        EXPECT_FALSE(ConnectRemote(b, "127.0.0.1", s.port(), logon, p));
        ASSERT_EQ(p.shown.size(), 1u);
        EXPECT_EQ(p.shown[0].title, "Kelm Monitor");
        EXPECT_EQ(p.shown[0].text, "Fatal Error - You are not a Kelm Administrator");
    }
}

TEST(Remote, BadAndSilentServers) {
    struct Case {
        std::vector<Step> steps;
        const char* message;
    };
    const Case cases[] = {
        {{{"Welcome\n", false}}, "Invalid response from monitor"},
        {{{"", false}},
         "The server failed to respond; ensure the correct server is running on the machine, and check the network "
         "connections."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        FakeServer s(k.steps);
        RemoteBinding b(300);
        ScriptedLogon logon;
        admin::RecordingPrompter p;
        EXPECT_FALSE(ConnectRemote(b, "127.0.0.1", s.port(), logon, p));
        ASSERT_EQ(p.shown.size(), 1u);
        EXPECT_EQ(p.shown[0].text, k.message);
    }
    // Nothing listening.
    int port = 0;
    {
        FakeServer gone({});
        port = gone.port();
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        (void)::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(c);
    }
    RemoteBinding b(300);
    ScriptedLogon logon;
    admin::RecordingPrompter p;
    EXPECT_FALSE(ConnectRemote(b, "127.0.0.1", port, logon, p));
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(p.shown[0].text, "Failed to connect to 127.0.0.1 (port " + std::to_string(port) + ")");
}
