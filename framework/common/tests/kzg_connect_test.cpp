// The driver's connections against the stand-in server: the "connect" fields
// by host and by type, the settings (user store over machine store, empty and
// over-long values), test-data mode, refusal, pooling, time-out and the
// paced retries against a port where nothing listens.
#include <chrono>
#include <string>
#include <thread>

#include "framework_fixture.h"

namespace fwtest {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

TEST_F(FrameworkTest, ConnectByHostAndByTypeSendTheNineFields) {
    plx::Server server;
    KzgConnection* c = connect(server);
    ASSERT_NE(c, nullptr);
    server_type("T1", server);
    client_setting("T1", "NetCompression", "N");
    KzgConnection* t = nullptr;
    ASSERT_EQ(KZG_CT_ConnectType(&t, "T1", 0, 8, 42), 0) << error_of(t);
    EXPECT_STREQ(KZG_Services(t), "services");
    EXPECT_EQ(KZG_Disconnect(c), 0);
    EXPECT_EQ(KZG_Disconnect(t), 0);

    auto connects = server.requests("connect");
    ASSERT_EQ(connects.size(), 2u);
    // by host: type "notused", kind 1, compression text "S", client id 0
    const auto& h = connects[0].fields;
    ASSERT_EQ(h.size(), 9u);
    EXPECT_EQ(h[1], "notused");
    EXPECT_EQ(h[2], "7");
    EXPECT_FALSE(h[3].empty());
    EXPECT_EQ(h[5], std::to_string(::getpid()));
    EXPECT_EQ(h[6], "1");
    EXPECT_EQ(h[7], "S");
    EXPECT_EQ(h[8], "0");
    const auto& ty = connects[1].fields;
    ASSERT_EQ(ty.size(), 9u);
    EXPECT_EQ(ty[1], "T1");
    EXPECT_EQ(ty[6], "8");
    EXPECT_EQ(ty[7], "N");
    EXPECT_EQ(ty[8], "42");
    // "disconnect" names the connection id, and the client closes after it.
    auto bye = server.requests("disconnect");
    ASSERT_EQ(bye.size(), 2u);
    EXPECT_EQ(bye[0].field(1), "1");
    EXPECT_TRUE(server.wait_closed(1, 3000));
    EXPECT_TRUE(server.wait_closed(2, 3000));
}

// Which store a value comes from, case by case.
TEST_F(FrameworkTest, SettingsUserStoreFirstThenMachine) {
    plx::Server server;
    plx::Server other;
    struct Case {
        const char* why;
        std::string user_host, machine_host;
        int expect_port;
    };
    // A type only in the machine store; an empty user value falls through.
    client_setting("M", "hostname", "127.0.0.1");
    client_setting("M", "port", std::to_string(server.port()));
    client_setting("E", "hostname", "", "user");
    client_setting("E", "port", "", "user");
    client_setting("E", "hostname", "127.0.0.1");
    client_setting("E", "port", std::to_string(server.port()));
    // The user store wins where it has a value.
    client_setting("U", "hostname", "127.0.0.1", "user");
    client_setting("U", "port", std::to_string(other.port()), "user");
    client_setting("U", "hostname", "127.0.0.1");
    client_setting("U", "port", std::to_string(server.port()));
    for (const char* type : {"M", "E", "U"}) {
        KzgConnection* c = nullptr;
        EXPECT_EQ(KZG_Connect(&c, type, 0), 0) << type << ": " << error_of(c);
        KZG_Disconnect(c);
    }
    EXPECT_EQ(server.requests("connect").size(), 2u);
    ASSERT_EQ(other.requests("connect").size(), 1u);
    EXPECT_EQ(other.requests("connect")[0].field(1), "U");
}

TEST_F(FrameworkTest, OverlongValueCountsAsMissing) {
    plx::Server server;
    server_type("L", server);
    // 3000 bytes: more than 2048, so the value is missing and "S" is sent;
    // 300 bytes: cut to the 256-byte buffer.
    client_setting("L", "NetCompression", std::string(3000, 'x'));
    client_setting("C", "hostname", "127.0.0.1");
    client_setting("C", "port", std::to_string(server.port()));
    client_setting("C", "NetCompression", std::string(300, 'y'));
    KzgConnection* a = nullptr;
    KzgConnection* b = nullptr;
    ASSERT_EQ(KZG_Connect(&a, "L", 0), 0) << error_of(a);
    ASSERT_EQ(KZG_Connect(&b, "C", 0), 0) << error_of(b);
    auto connects = server.requests("connect");
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[0].field(7), "S");
    EXPECT_EQ(connects[1].field(7), std::string(255, 'y'));
    KZG_Disconnect(a);
    KZG_Disconnect(b);
}

TEST_F(FrameworkTest, TestDataModeMakesNoTraffic) {
    plx::Server server;
    client_setting("H", "hostname", "$$test");
    client_setting("H", "port", std::to_string(server.port()));
    for (const char* type : {"$$TEST", "H"}) {
        KzgConnection* c = nullptr;
        EXPECT_EQ(KZG_Connect(&c, type, 0), 0) << type;
        KzgService* s = nullptr;
        EXPECT_EQ(KZG_Service(c, &s, "T;0;0;0;0", 0), 0);
        EXPECT_EQ(KZG_Poll(s), -1);
        EXPECT_EQ(error_of(s), "no port to server");
        EXPECT_EQ(KZG_Cancel(s), -1);
        EXPECT_EQ(KZG_Disconnect(c), 0);
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(FrameworkTest, RefusalGivesMinusOneAndTheReason) {
    plx::Server server;
    server.connect_reply("5", "0", "too many users");
    KzgConnection* c = nullptr;
    EXPECT_EQ(KZG_ConnectHost(&c, "127.0.0.1", server.port(), 0, 0), -1);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(error_of(c).find("too many users"), std::string::npos) << error_of(c);
    // The socket is closed at once: the stand-in sees the close.
    EXPECT_TRUE(server.wait_closed(1, 3000));
    KzgService* s = nullptr;
    EXPECT_EQ(KZG_Service(c, &s, "ADD", 0), -1);
    EXPECT_EQ(error_of(c), "no port to server");
    EXPECT_EQ(KZG_Disconnect(c), 0);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(logged("Connect failed : "));
}

TEST_F(FrameworkTest, PooledConnectsShareOneConnectionPerThread) {
    plx::Server server;
    server_type("P", server);
    client_setting("P", "ConnectionPooling", "yes");
    KzgConnection* a = nullptr;
    KzgConnection* b = nullptr;
    ASSERT_EQ(KZG_Connect(&a, "P", 0), 0);
    ASSERT_EQ(KZG_Connect(&b, "P", 0), 0);
    EXPECT_EQ(a, b);
    KzgConnection* other = nullptr;
    std::thread([&] { EXPECT_EQ(KZG_Connect(&other, "P", 0), 0); }).join();
    EXPECT_NE(other, a);
    EXPECT_EQ(server.connections(), 2);
    // The first disconnect only lowers the count.
    EXPECT_EQ(KZG_Disconnect(a), 0);
    EXPECT_TRUE(server.requests("disconnect").empty());
    EXPECT_EQ(KZG_Disconnect(b), 0);
    EXPECT_EQ(server.requests("disconnect").size(), 1u);
    EXPECT_EQ(KZG_Disconnect(other), 0);
}

TEST_F(FrameworkTest, TimeOutAgainstASilentServer) {
    plx::Server server;
    server.add_service("ADD", "ADD;3;A;2;9;0;1;B;2;9;0;1;SUM;2;10;0;2;0;0;0");
    server.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::silent();
        return std::nullopt;
    });
    server_type("SLOW", server);
    client_setting("SLOW", "TimeOut", "2");
    KzgConnection* c = nullptr;
    ASSERT_EQ(KZG_Connect(&c, "SLOW", 0), 0);
    KzgService* s = nullptr;
    ASSERT_EQ(KZG_Service(c, &s, "ADD", 0), 0);
    auto start = Clock::now();
    EXPECT_EQ(KZG_Execute(s), -1);
    const double took = seconds_since(start);
    EXPECT_GE(took, 1.9);
    EXPECT_LE(took, 3.5);
    EXPECT_TRUE(logged("QXNetReadTimeOut of 6 bytes timeout =2000 err=10060"));
    // The pipe is broken: the next execute fails at once, sending nothing.
    const size_t before = server.requests().size();
    start = Clock::now();
    EXPECT_EQ(KZG_Execute(s), -1);
    EXPECT_LT(seconds_since(start), 0.5);
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_EQ(KZG_Disconnect(c), 0);
}

TEST_F(FrameworkTest, NoListenerFailsAfterThePacedRetries) {
    int port;
    {
        plx::Server gone;  // a port that was free a moment ago
        port = gone.port();
    }
    KzgConnection* c = nullptr;
    const auto start = Clock::now();
    EXPECT_EQ(KZG_ConnectHost(&c, "127.0.0.1", port, 0, 0), -1);
    EXPECT_GE(seconds_since(start), 6.5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(error_of(c), "Failed to connect to server (127.0.0.1 " + std::to_string(port) + "). Error 10061");
    EXPECT_EQ(KZG_Disconnect(c), 0);
    // The failure is an error event whose first string names the error.
    bool found = false;
    for (const Event& e : events())
        if (e.text.find("Connect failed") != std::string::npos) {
            found = true;
            EXPECT_EQ(e.type, "ERROR");
            EXPECT_EQ(e.first, "GetLastError: 10061");
            EXPECT_EQ(e.source, "Morvath.PLXAS_Unknown");
        }
    EXPECT_TRUE(found);
}

TEST_F(FrameworkTest, NullConnectionsAndTheirTexts) {
    EXPECT_EQ(KZG_Disconnect(nullptr), -1);
    EXPECT_EQ(error_of(static_cast<KzgConnection*>(nullptr)), "NULL object pointer used");
    EXPECT_EQ(error_of(static_cast<KzgService*>(nullptr)), "NULL object pointer used");
    EXPECT_EQ(KZG_CheckCompleted(nullptr), 1);
}

}  // namespace
}  // namespace fwtest
