// The kzac client calls against the stand-in server's TCP half.
#include <cstring>
#include <string>

#include "svckit.h"
#include "svclink_fixture.h"

namespace fwtest {
namespace {

class KzacTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        tcp_.add_service("ADD", "ADD;3;A;2;9;0;1;B;2;9;0;1;SUM;2;10;0;2;0;0;0");
        tcp_.add_service("NUM", "NUM;3;OUT;1;5;0;2;I;2;4;0;1;D;2;10;2;1;0;0;0");
        tcp_.add_service("LIST", "LIST;0;0;2;K;1;5;0;V;1;5;0;0");
        client_setting("T1", "hostname", "127.0.0.1");
        client_setting("T1", "port", std::to_string(tcp_.port()));
        client_setting("PLX", "hostname", "127.0.0.1");
        client_setting("PLX", "port", std::to_string(tcp_.port()));
    }
    plx::Server tcp_;
    char err_[600] = {};
};

TEST_F(KzacTest, HandleTableAndTexts) {
    EXPECT_EQ(kzacSetMaxHandles(2), 2);
    const int c = kzacConnect("T1", err_);
    ASSERT_EQ(c, 0) << err_;
    const int s = kzacService(c, "ADD", err_);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(kzacService(c, "LIST", err_), -12);
    EXPECT_TRUE(logged("Too many handles allocated : 2"));
    EXPECT_EQ(tcp_.requests("service").size(), 1u);  // nothing was requested for the full table
    EXPECT_EQ(kzacService(s, "ADD", err_), -14);      // a service handle is no connection
    EXPECT_EQ(kzacFindService(c, "add"), 1);
    tcp_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::ok({"AB"});
        return std::nullopt;
    });
    EXPECT_EQ(kzacSet(s, 0, "2", 0), 0);
    EXPECT_EQ(kzacSet(s, 1, "3         ", 0), 0);  // a padded field
    EXPECT_EQ(kzacExecute(s), 0);
    EXPECT_EQ(tcp_.requests("execute")[0].field(3), "3");
    char field[6] = "qqqqq";
    EXPECT_EQ(kzacGet(s, 2, field, 5), 2);
    EXPECT_EQ(std::string(field, 5), "AB   ");
    kzacNullTerm();
    EXPECT_EQ(kzacGet(s, 2, field, 5), 2);
    EXPECT_STREQ(field, "AB");
    EXPECT_EQ(kzacDisconnect(c), 0);
    EXPECT_EQ(kzacNumParam(s), -14);  // the service went with its connection
}

TEST_F(KzacTest, BinaryValuesAndTheByNameFix) {
    kzacNullTerm();
    const int c = kzacConnect(" ", err_);  // a blank type: the project's SERVER, else PLX
    ASSERT_GE(c, 0) << err_;
    EXPECT_EQ(tcp_.requests("connect")[0].field(1), "PLX");
    const int s = kzacService(c, "NUM", err_);
    ASSERT_GE(s, 0);
    const int16_t minus5 = -5;
    const double d = 12.5;
    EXPECT_EQ(kzacSetBin(s, 0, &minus5), 0);
    EXPECT_EQ(kzacSetByNameBin(s, "D", &d), 0);
    tcp_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::ok({"hello"});
        return std::nullopt;
    });
    EXPECT_EQ(kzacExecute(s), 0);
    const auto ex = tcp_.requests("execute");
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].field(2), "-5");
    EXPECT_EQ(ex[0].field(3), "12.50");
    // The output stands first: by name, the input I is still what is set.
    EXPECT_EQ(kzacSetByName(s, "I", "7", 0), 0);
    EXPECT_EQ(kzacSetByName(s, "NOPE", "7", 0), -9);
    EXPECT_EQ(kzacExecute(s), 0);
    EXPECT_EQ(tcp_.requests("execute")[1].field(2), "7");
    char out[16];
    EXPECT_EQ(kzacGetByName(s, "OUT", out, 15), 5);
    EXPECT_STREQ(out, "hello");
    unsigned char info[12];
    EXPECT_EQ(kzacGetParamInfo(s, info, 0), 3);
    EXPECT_EQ(kzacParamType(info, 0), 0);  // the output is left out of the inputs
    EXPECT_EQ(kzacParamType(info, 2), 2);
    EXPECT_EQ(kzacParamScale(info, 2), 2);
    EXPECT_EQ(kzacParamPrecision(info, 2), 10);
    EXPECT_EQ(kzacParamInfoSize(3), 12);
    kzacDisconnect(c);
}

TEST_F(KzacTest, PollFetchAndErrorCollection) {
    kzacNullTerm();
    int polls = 0;
    tcp_.script([&](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execasync") return plx::Reply::ok({});
        if (r.word() == "poll") {
            ++polls;
            if (polls == 1) return plx::Reply::ok({"1"});
            if (polls == 2) return plx::Reply::ok({"0", "5"});
            return plx::Reply::error("poll failed");
        }
        if (r.word() == "execute") return plx::Reply::ok({});
        if (r.word() == "fetch") return plx::Reply::ok({}, plx::rows({{"a", "b"}}));
        return std::nullopt;
    });
    const int c = kzacConnect("T1", err_);
    const int a = kzacService(c, "ADD", err_);
    const int l = kzacService(c, "LIST", err_);
    ASSERT_GE(a, 0);
    ASSERT_GE(l, 0);
    EXPECT_EQ(kzacExecAsync(a), 0);
    EXPECT_EQ(kzacPoll(a), -16);
    EXPECT_EQ(kzacPoll(a), -17);
    EXPECT_EQ(kzacPoll(a), -1);
    EXPECT_EQ(kzacServiceError(a, err_), 0);
    EXPECT_STREQ(err_, "poll failed");
    EXPECT_EQ(kzacServiceError(99, err_), -14);
    EXPECT_STREQ(err_, "invalid handle");
    EXPECT_EQ(kzacExecute(l), 0);
    EXPECT_EQ(kzacFetch(l), 0);
    char k[8];
    EXPECT_EQ(kzacGetColByName(l, "V", k, 5), 1);
    EXPECT_STREQ(k, "b");
    EXPECT_EQ(kzacGetColByName(l, "Z", k, 5), -15);
    EXPECT_EQ(kzacFetch(l), -13);
    EXPECT_EQ(kzacFetch(l), -13);
    // A failing set while collecting: the next set sends nothing.
    EXPECT_EQ(kzacStartGetSetError(a), 0);
    EXPECT_EQ(kzacSet(a, 9, "1", 0), -1);
    EXPECT_EQ(kzacSet(a, 0, "1", 0), -1);
    EXPECT_EQ(kzacCheckGetSetError(a), -1);
    EXPECT_EQ(kzacCheckGetSetError(a), 0);
    EXPECT_EQ(kzacSet(a, 0, "1", 0), 0);
    kzacDisconnect(c);
}

TEST_F(KzacTest, TestDataConnect) {
    kzacNullTerm();
    const int c = kzacConnectTestData("T1", err_);
    ASSERT_GE(c, 0) << err_;
    const int s = kzacService(c, "T;1;K;1;5;0;1;1;abc;1;V;1;5;0;1;x", err_);
    ASSERT_GE(s, 0) << err_;
    EXPECT_EQ(kzacSet(s, 0, "ABC", 0), 0);
    EXPECT_EQ(kzacExecute(s), 0);
    EXPECT_EQ(kzacFetch(s), 0);
    EXPECT_EQ(tcp_.connections(), 0);
    kzacDisconnect(c);
}

}  // namespace
}  // namespace fwtest
