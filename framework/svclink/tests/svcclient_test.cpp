// svclink's client calls on connection slots against the stand-in server.
#include <cstring>
#include <string>

#include "svclink.h"
#include "svclink_fixture.h"

namespace fwtest {
namespace {

class ClientSlotsTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        tcp_.add_service("ADD", "ADD;3;A;2;9;0;1;B;2;9;0;1;SUM;2;10;0;2;0;0;0");
        tcp_.add_service("Add", "Add;3;A;2;9;0;1;B;2;9;0;1;SUM;2;10;0;2;0;0;0");
    }
    void TearDown() override {
        SVCEXIT();
        ComponentTest::TearDown();
    }
    plx::Server tcp_;
    char err_[8192] = {};
};

TEST_F(ClientSlotsTest, SlotsAndConnect) {
    EXPECT_EQ(SVCSETCONN(0), 0);
    EXPECT_EQ(SVCSETCONN(99), 0);
    EXPECT_EQ(SVCSETCONN(100), -1);
    EXPECT_EQ(SVCSETCONN(-1), -1);
    ASSERT_EQ(SVCSETCONN(0), 0);
    EXPECT_EQ(SVCGETFREECONN(), 0);
    ASSERT_EQ(SVCCONNECT("127.0.0.1", tcp_.port(), 5, err_), 0) << err_;
    EXPECT_EQ(SVCGETFREECONN(), 1);
    const size_t before = tcp_.requests().size();
    EXPECT_EQ(SVCCONNECT("127.0.0.1", tcp_.port(), 5, err_), -1);
    EXPECT_STREQ(err_, "Already connected.");
    EXPECT_EQ(tcp_.requests().size(), before);
    EXPECT_EQ(tcp_.requests("connect")[0].field(6), "8");
    // One "service" exchange for both spellings; the handle is the same.
    EXPECT_EQ(SVCSERVICE("Add", err_), 1);
    EXPECT_EQ(SVCSERVICE("ADD", err_), 1);
    EXPECT_EQ(tcp_.requests("service").size(), 1u);
    EXPECT_EQ(SVCEXEC(7, err_), -1);
    EXPECT_STREQ(err_, "cannot find service handle 7");
    const DataItemDescriptor* items[8];
    EXPECT_EQ(SVCDATAS(7, items, 0), 0);
    EXPECT_EQ(SVCDATAS(1, items, 0), 3);
    EXPECT_EQ(SVCSETPARAM(7, 0, "1"), -1);
    // A dropped handle is gone; the name is requested anew.
    tcp_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::ok({"9"});
        return std::nullopt;
    });
    EXPECT_EQ(SVCDROP(1, err_), 0);
    EXPECT_EQ(SVCEXEC(1, err_), -1);
    EXPECT_STREQ(err_, "cannot find service handle 1");
    EXPECT_EQ(SVCSERVICE("ADD", err_), 2);
    EXPECT_EQ(tcp_.requests("service").size(), 2u);
    EXPECT_EQ(SVCSETPARAM(2, 0, "4"), 0);
    EXPECT_EQ(SVCSETPARAMEx(2, 1, "5xyz", 1), 0);
    EXPECT_EQ(SVCEXEC(2, err_), 0) << err_;
    EXPECT_EQ(tcp_.requests("execute")[0].field(3), "5");
    char buf[64];
    EXPECT_EQ(SVCGETPARAM(2, 2, buf), 0);
    EXPECT_STREQ(buf, "9");
    EXPECT_EQ(SVCEXIT(), 0);
    EXPECT_EQ(SVCGETFREECONN(), 0);
    EXPECT_EQ(tcp_.requests("disconnect").size(), 1u);
}

TEST_F(ClientSlotsTest, AutoConnectThroughTheProjectsServerType) {
    client_setting("T1", "hostname", "127.0.0.1");
    client_setting("T1", "port", std::to_string(tcp_.port()));
    client_setting("PLX", "hostname", "127.0.0.1");
    client_setting("PLX", "port", std::to_string(tcp_.port()));
    project("SERVER", "T1");
    ASSERT_EQ(SVCSERVICE("ADD", err_), 1) << err_;
    SVCDISCONNECT();
    ASSERT_EQ(SVCSERVICE_C("ADD", err_), 1) << err_;
    SVCDISCONNECT();
    project("SERVER", "");
    ASSERT_EQ(SVCSERVICE("ADD", err_), 1) << err_;
    const auto connects = tcp_.requests("connect");
    ASSERT_EQ(connects.size(), 3u);
    EXPECT_EQ(connects[0].field(1), "T1");
    EXPECT_EQ(connects[0].field(6), "8");
    EXPECT_EQ(connects[1].field(6), "3");
    EXPECT_EQ(connects[2].field(1), "PLX");
    // The default type set by SVCSETSVR comes first.
    client_setting("T2", "hostname", "127.0.0.1");
    client_setting("T2", "port", std::to_string(tcp_.port()));
    EXPECT_EQ(SVCSETSVR("T2"), 0);
    ASSERT_EQ(SVCSERVICE("ADD", err_), 1) << err_;
    EXPECT_EQ(tcp_.requests("connect").back().field(1), "T2");
}

TEST_F(ClientSlotsTest, PollPassesStillRunningThroughAndErrorsAreCut) {
    int polls = 0;
    tcp_.script([&](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execasync") return plx::Reply::ok({});
        if (r.word() == "poll") return ++polls == 1 ? plx::Reply::ok({"2"}) : plx::Reply::ok({"0", "12"});
        if (r.word() == "execute") return plx::Reply::error(std::string(9000, 'e'));
        return std::nullopt;
    });
    ASSERT_EQ(SVCCONNECT("127.0.0.1", tcp_.port(), 5, err_), 0);
    const int h = SVCSERVICE("ADD", err_);
    ASSERT_EQ(h, 1);
    EXPECT_EQ(SVCEXECASYNC(h, err_), 0);
    EXPECT_EQ(SVCPOLL(h, err_), 2);
    EXPECT_EQ(SVCPOLL(h, err_), 0);
    char buf[64];
    EXPECT_EQ(SVCGETPARAM(h, 2, buf), 0);
    EXPECT_STREQ(buf, "12");
    std::memset(err_, 'q', sizeof err_);
    EXPECT_EQ(SVCEXEC(h, err_), -1);
    EXPECT_EQ(std::strlen(err_), 8191u);
    EXPECT_EQ(SVCFETCH(h, err_), 1);
}

}  // namespace
}  // namespace fwtest
