// The socket CALL package on loopback: result codes of each function, an echo
// server written in BASIC serving a client in a second runtime, and a peer that
// resets the connection (the runtime reports it and lives on; a send count
// beyond the string sends only the string).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "case_table.h"
#include "kelm_session.h"

namespace {

using e2e::Case;
using e2e::Kelm;

// A listening loopback socket on a port the system chose.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~Listener() {
        if (fd >= 0) ::close(fd);
    }
};

// A port nothing listens on at the moment.
int unused_port() {
    Listener l;
    return l.port;
}

std::string p(int port) { return std::to_string(port); }

}  // namespace

TEST(Sockets, ResultCodes) {
    const std::string port = p(unused_port());
    e2e::run_cases_fresh({
        {{"10 SOCKCONN 0,\"localhost\",S", "20 PRINT \"S=\";S", "RUN"}, "S= 2 \n", "no port separator"},
        {{"10 SOCKCONN 0,\"127.0.0.1:" + port + "\",S", "20 SOCKFREE F", "30 PRINT S;F", "RUN"}, " 11  0 \n",
         "refused, and the number is free again"},
        {{"10 SOCKCONN 0,\"no-such-host.invalid:80\",S", "20 PRINT S", "RUN"}, " 8 \n", "an unknown host"},
        {{"10 SOCKSERV 0," + port + ",S1", "20 SOCKSERV 0," + port + ",S2", "30 SOCKSERV 1," + port + ",S3",
          "40 SOCKFREE F", "50 PRINT S1;S2;S3;F", "RUN"},
         " 0  1  9  2 \n", "listening; the number in use; the port in use (the failed number stays taken)"},
        {{"10 SOCKCLOSE 7,S", "20 SOCKCONN 20,\"127.0.0.1:1\",T", "30 PRINT S;T", "RUN"}, " 4  13 \n",
         "closing a number that is not open; a number outside 0-19"},
        {{"10 SOCKSERV 3," + port + ",S", "20 SOCKOPT 3,1,1,T", "30 SOCKWAIT 3,1,R,W", "40 PRINT S;T;R;W", "RUN"},
         " 0  7 -1  0 \n", "no option can be set; an idle wait ends with nothing ready"},
        {{"10 SOCKSERV 2," + port + ",S", "20 SOCKCLOSE", "30 SOCKFREE F", "40 SOCKCLOSE 2,T", "50 PRINT F;T", "RUN"},
         " 0  4 \n", "SOCKCLOSE alone closes all"},
        {{"10 SOCKCLOSE 7", "RUN"}, "ERROR 37 - ", "a failure without a status argument"},
        {{"10 SOCKCONN 0", "RUN"}, "ERROR 63 - ", "a wrong argument count"},
        {{"10 SOCKSERV 0," + port + ",T", "20 SOCKSEND 0,5,1,S", "RUN"}, "ERROR 37 - ", "the data must be a string"},
        {{"10 DIM R$(10)", "20 SOCKSERV 0," + port + ",T", "30 SOCKRECV 0,R$,-5,N,S", "40 PRINT S;N;LEN(R$)", "RUN"},
         " 0  0  0 \n", "a maximum below zero receives nothing and waits for nothing"},
        // Numbers beyond 32 bits are never read as their low word.
        {{"10 SOCKCLOSE 4294967303,S", "20 SOCKWAIT 4294967295,1,R,W", "30 PRINT S;W", "RUN"}, " 13  13 \n",
         "socket 2^32 + 7 is outside 0-19; 2^32 - 1 is no number, not -1 (all of them)"},
        {{"10 SOCKSERV 0," + std::to_string(4294967296LL + std::stoi(port)) + ",S", "20 PRINT S", "RUN"}, " 6 \n",
         "port 2^32 + p is no port, not port p"},
        {{"10 SOCKSERV 3," + port + ",S", "20 SOCKWAIT 3,-4294967295,R,W", "30 PRINT S;W", "RUN"}, " 0  6 \n",
         "a time below -2^32 fails, not a wait of its low word's tenth"},
    });
}

// The server and the client are BASIC programs in two runtimes; the client
// sends each message and reads its echo back (gathering the pieces the stream
// may deliver) before the next.
TEST(Sockets, EchoServerAndClientInTwoRuntimes) {
    const std::string port = p(unused_port());
    Kelm server;
    ASSERT_TRUE(server.ready());
    server.lines({"10 DIM R$(200)", "20 SOCKSERV 0," + port + ",S", "30 PRINT \"LISTEN\";S",
                  "40 SOCKACCEPT 0,1,S", "50 SOCKRECV 1,R$,200,N,S", "60 IF S<>0 THEN 90",
                  "70 SOCKSEND 1,R$,N,S", "80 GOTO 50", "90 PRINT \"SERVED\";S;N", "100 SOCKCLOSE"});
    server.s().type_line("RUN");
    ASSERT_TRUE(server.s().wait_for("LISTEN 0")) << server.s().screen_text();

    Kelm client;
    ASSERT_TRUE(client.ready());
    client.lines({"10 DIM R$(100),A$(100),D$(40),K$(40)", "20 SOCKCONN 0,\"127.0.0.1:" + port + "\",S",
                  "30 IF S<>0 THEN 200", "35 K$=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\"", "40 B=0", "45 J=0", "47 C=0",
                  "50 FOR I=1 TO 10000", "55 J=J+1", "57 IF J>30 THEN J=1", "60 D$=K$(J)",
                  "70 SOCKSEND 0,D$,-1,S", "75 IF S<>0 THEN 200", "80 A$=\"\"", "90 SOCKRECV 0,R$,100,N,S",
                  "100 IF S<>0 THEN 200", "110 A$=A$,R$", "120 IF LEN(A$)<LEN(D$) THEN 90",
                  "130 IF A$<>D$ THEN B=B+1", "135 C=C+1", "140 NEXT I", "150 PRINT \"DONE\";C;B", "160 SOCKCLOSE 0,S",
                  "170 END", "200 PRINT \"FAIL\";I;S"});
    client.s().take_text();
    client.s().type_line("RUN");
    ASSERT_TRUE(client.s().wait_for("\n" + client.prompt(), 240000)) << client.s().screen_text();
    EXPECT_NE(client.s().screen_text().find("DONE 10000  0 \n"), std::string::npos)
        << "every message came back unchanged\n" << client.s().screen_text();
    EXPECT_TRUE(server.s().wait_for("SERVED 5  0 \n")) << "the client's close is status 5\n"
                                                        << server.s().screen_text();
}

// The peer takes what the client sends, then resets the connection.
TEST(Sockets, PeerThatResetsTheConnection) {
    Listener peer;
    ASSERT_GT(peer.port, 0);
    std::string received;
    std::thread t([&] {
        const int c = ::accept(peer.fd, nullptr, nullptr);
        if (c < 0) return;
        char buf[2048];
        // Everything the client sends arrives before its receive; a short
        // quiet spell after the first bytes ends the gathering.
        for (int quiet_ms = 5000;; quiet_ms = 300) {
            pollfd pf{c, POLLIN, 0};
            if (::poll(&pf, 1, quiet_ms) <= 0) break;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            received.append(buf, static_cast<size_t>(n));
        }
        linger hard{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(c);
    });
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 DIM R$(100),D$(10),X$(300)", "15 X$=\"SECRET\"", "20 D$=\"HELLO\"",
             "30 SOCKCONN 0,\"127.0.0.1:" + p(peer.port) + "\",S", "40 SOCKSEND 0,D$,1000,S",
             "45 SOCKSEND 0,D$,4294967298,S", "50 PRINT \"SENT\";S", "60 SOCKRECV 0,R$,100,N,S", "70 PRINT \"RECV\";S;N", "80 SOCKSEND 0,D$,-1,S",
             "90 PRINT \"SEND\";S", "100 PRINT \"ALIVE\""});
    const std::string out = k.line("RUN");
    t.join();
    EXPECT_EQ(received, "HELLOHELLO") << "a count beyond the string (also beyond 32 bits, never its low word) "
                                         "sends the string only";
    EXPECT_NE(out.find("SENT 0 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("RECV 5  0 \n"), std::string::npos) << "a reset is status 5\n" << out;
    EXPECT_NE(out.find("SEND 5 \n"), std::string::npos) << "a send after the reset (no SIGPIPE)\n" << out;
    EXPECT_NE(out.find("ALIVE"), std::string::npos) << out;
}

// A maximum beyond 32 bits receives what the variable holds, never as many
// bytes as its low word says (2 here).
TEST(Sockets, ReceiveMaximumBeyond32Bits) {
    Listener peer;
    ASSERT_GT(peer.port, 0);
    std::thread t([&] {
        pollfd lf{peer.fd, POLLIN, 0};
        if (::poll(&lf, 1, 10000) <= 0) return;
        const int c = ::accept(peer.fd, nullptr, nullptr);
        if (c < 0) return;
        ::send(c, "HELLO", 5, MSG_NOSIGNAL);
        pollfd pf{c, POLLIN, 0};
        ::poll(&pf, 1, 10000);   // until the client closes
        ::close(c);
    });
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 DIM R$(100)", "20 SOCKCONN 0,\"127.0.0.1:" + p(peer.port) + "\",S",
             "30 SOCKRECV 0,R$,4294967298,N,S", "40 PRINT \"GOT\";N;R$", "50 SOCKCLOSE 0,S"});
    const std::string out = k.line("RUN");
    t.join();
    EXPECT_NE(out.find("GOT 5 HELLO"), std::string::npos) << out;
}

// A wait for a connection that never comes ends with the interrupt key.
TEST(Sockets, InterruptKeyEndsAWait) {
    const std::string port = p(unused_port());
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 SOCKSERV 0," + port + ",S", "20 PRINT \"WAITING\"", "30 SOCKACCEPT 0,1,S", "40 PRINT \"AFTER\";S"});
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("WAITING")) << k.s().screen_text();
    k.s().settle(300, 1000);
    k.s().write("\x1b");   // the terminal definition's interrupt key
    EXPECT_TRUE(k.s().wait_for("IKEY at 40")) << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
}

// A connection the peer never takes (its accept queue is full, so the kernel
// drops the SYN and tries again for minutes): the interrupt key ends the wait.
TEST(Sockets, InterruptKeyEndsAConnectThatHangs) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(server, 0), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len), 0);
    // Fill the queue with connections nobody accepts.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Kelm k;
    ASSERT_TRUE(k.ready());
    k.lines({"10 PRINT \"CONNECTING\"", "20 SOCKCONN 0,\"127.0.0.1:" + p(ntohs(a.sin_port)) + "\",S",
             "30 PRINT \"AFTER\";S"});
    k.s().type_line("RUN");
    ASSERT_TRUE(k.s().wait_for("CONNECTING")) << k.s().screen_text();
    k.s().settle(500, 1500);
    k.s().write("\x1b");   // the terminal definition's interrupt key
    EXPECT_TRUE(k.s().wait_for("IKEY at 30", 5000)) << k.s().screen_text();
    EXPECT_TRUE(k.s().wait_for("* ")) << k.s().screen_text();
    for (int c : fillers) ::close(c);
    ::close(server);
}
