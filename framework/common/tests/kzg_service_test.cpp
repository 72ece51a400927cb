// The driver's services against the stand-in: the ADD service, rows, blobs
// both ways, binary values, the asynchronous execute, error replies, test-data
// rows, message framing at the 10000-byte step, and compression.
#include <zlib.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework_fixture.h"

namespace fwtest {
namespace {

const char kAdd[] = "ADD;3;A;2;9;0;1;B;2;9;0;1;SUM;2;10;0;2;0;0;0";
const char kList[] = "LIST;0;0;2;K;1;5;0;V;1;5;0;0";

class ServiceTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        server_.add_service("ADD", kAdd);
        server_.add_service("LIST", kList);
        server_.add_service("PUT", "PUT;1;D;5;0;0;1;0;0;0");
        server_.add_service("GET", "GET;1;D;5;0;0;2;0;0;0");
        server_.add_service("BIN", "BIN;2;I;5;300;0;1;O;5;6;0;2;0;0;0");
        server_.add_service("ECHO", "ECHO;2;I;1;20000;0;1;O;1;20000;0;2;0;0;0");
        server_.add_service("HUGE", "HUGE;4;A;1;30000;0;1;B;1;30000;0;1;C;1;30000;0;1;D;1;30000;0;1;0;0;0");
    }
    void TearDown() override {
        if (c_) KZG_Disconnect(c_);
        FrameworkTest::TearDown();
    }
    KzgService* service(const char* name) {
        if (!c_) c_ = connect(server_);
        KzgService* s = nullptr;
        EXPECT_EQ(KZG_Service(c_, &s, name, 0), 0) << error_of(c_);
        return s;
    }
    plx::Server server_;
    KzgConnection* c_ = nullptr;
};

TEST_F(ServiceTest, AddSetsExecutesAndGets) {
    server_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::ok({"5"});
        return std::nullopt;
    });
    KzgService* s = service("ADD");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KZG_NumParam(s), 3);
    EXPECT_EQ(KZG_NumCols(s), 0);
    EXPECT_STREQ(KZG_Name(s), "ADD");
    int direction = 0;
    const DataItemDescriptor* d = KZG_DescribeParam(s, 2, &direction);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(direction, 2);
    EXPECT_EQ(d->type, 2);
    EXPECT_EQ(d->length, 10);
    // The 12-byte layout: type, scale and length at 8, 9 and 10.
    static_assert(sizeof(DataItemDescriptor) == 12);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(d)[10], 10);
    const DataItemDescriptor* items[3];
    EXPECT_EQ(KZG_GetDataItems(s, items, 0), 3);
    EXPECT_EQ(items[2], nullptr);
    EXPECT_EQ(KZG_GetDataItems(s, items, 1), 3);
    EXPECT_EQ(items[0], nullptr);
    EXPECT_EQ(items[2], d);
    EXPECT_EQ(KZG_GetParamNum(s, "sum"), 2);
    EXPECT_EQ(KZG_ParamNum(s, 0, 2), 2);
    EXPECT_EQ(KZG_ParamNum(s, 1, 1), 1);

    EXPECT_EQ(KZG_Set(s, 0, "2", 0), 0);
    EXPECT_EQ(KZG_SetByName(s, "b", "3"), 0);
    EXPECT_EQ(KZG_Execute(s), 0) << error_of(s);
    auto ex = server_.requests("execute");
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].body, body({"execute", ex[0].field(1), "2", "3"}));
    EXPECT_EQ(server_.requests("service")[0].field(2), "ADD");
    EXPECT_EQ(ex[0].field(1), "100");
    EXPECT_EQ(get(s, 2), "5");
    EXPECT_STREQ(KZG_GetByName(s, "SUM"), "5");
    // Errors found by the driver send nothing.
    const size_t before = server_.requests().size();
    EXPECT_EQ(KZG_Set(s, 2, "9", 0), -1);
    EXPECT_EQ(error_of(s), "cannot set a read-only parameter");
    EXPECT_EQ(get(s, 7), "<error>");
    EXPECT_EQ(error_of(s), "invalid parameter number accessed");
    EXPECT_EQ(KZG_Fetch(s), 1);
    EXPECT_EQ(server_.requests().size(), before);
    EXPECT_EQ(KZG_Release(s), 0);
    EXPECT_EQ(server_.requests("drop").size(), 1u);
}

TEST_F(ServiceTest, ErrorRepliesLeaveTheConnectionUsable) {
    KzgConnection* c = connect(server_);
    c_ = c;
    KzgService* s = nullptr;
    EXPECT_EQ(KZG_Service(c, &s, "NOPE", 0), -1);
    EXPECT_EQ(error_of(c), "no such service");
    EXPECT_EQ(KZG_Service(c, &s, "ADD", 0), 0);
    server_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::error("division by zero", '3');
        return std::nullopt;
    });
    EXPECT_EQ(KZG_Execute(s), -1);
    EXPECT_EQ(error_of(s), "division by zero");
    server_.script(nullptr);
    server_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::ok({"7"});
        return std::nullopt;
    });
    EXPECT_EQ(KZG_Execute(s), 0);
    EXPECT_EQ(get(s, 2), "7");
}

TEST_F(ServiceTest, RowsComeBlockByBlock) {
    struct Case {
        const char* why;
        std::vector<std::string> blocks;
        size_t fetches_after_first_row;  // "fetch" requests once the first row was read
    };
    const Case cases[] = {
        {"one block with its end marker", {plx::rows({{"a", "b"}})}, 1},
        {"rows, then the end in a second block", {plx::rows({{"a", "b"}}, false), plx::rows({})}, 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.why);
        plx::Server server;
        server.add_service("LIST", kList);
        size_t next = 0;
        server.script([&](const plx::Request& r) -> std::optional<plx::Reply> {
            if (r.word() == "execute") return plx::Reply::ok({});
            if (r.word() == "fetch") return plx::Reply::ok({}, t.blocks[next++]);
            return std::nullopt;
        });
        KzgConnection* c = connect(server);
        KzgService* s = nullptr;
        ASSERT_EQ(KZG_Service(c, &s, "LIST", 0), 0);
        ASSERT_EQ(KZG_Execute(s), 0) << error_of(s);
        EXPECT_EQ(server.requests("fetch").size(), 1u);  // the execute fetches the first block
        EXPECT_EQ(KZG_Fetch(s), 0);
        EXPECT_EQ(col(s, 0), "a");
        EXPECT_EQ(col(s, 1), "b");
        EXPECT_STREQ(KZG_GetColByName(s, "v"), "b");
        EXPECT_EQ(col(s, 2), "<error>");
        EXPECT_EQ(error_of(s), "invalid column number accessed");
        EXPECT_EQ(server.requests("fetch").size(), t.fetches_after_first_row);
        EXPECT_EQ(KZG_Fetch(s), 1);
        EXPECT_EQ(KZG_Fetch(s), 1);
        EXPECT_EQ(server.requests("fetch").size(), t.blocks.size());
        KZG_Disconnect(c);
    }
}

TEST_F(ServiceTest, InputBlobTravelsInChunks) {
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 1);
    server_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute" || r.word() == "blob") return plx::Reply::ok({});
        return std::nullopt;
    });
    KzgService* s = service("PUT");
    ASSERT_EQ(KZG_Set(s, 0, data.data(), 20000), 0);
    ASSERT_EQ(KZG_Execute(s), 0) << error_of(s);
    auto ex = server_.requests("execute");
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].fields.size(), 3u);
    EXPECT_EQ(ex[0].field(2), "");
    auto chunks = server_.requests("blob");
    ASSERT_EQ(chunks.size(), 3u);
    std::string joined;
    const char* sizes[] = {"8000", "8000", "4000"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(chunks[i].field(2), "20000");
        EXPECT_EQ(chunks[i].field(3), sizes[i]);
        // The raw bytes follow the fourth field.
        size_t at = 0;
        for (int f = 0; f < 4; ++f) at = chunks[i].body.find('\0', at) + 1;
        joined += chunks[i].body.substr(at);
    }
    EXPECT_EQ(joined, data);
    // An empty blob still sends one chunk.
    ASSERT_EQ(KZG_Set(s, 0, "", 0), 0);
    ASSERT_EQ(KZG_Execute(s), 0);
    chunks = server_.requests("blob");
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[3].field(2), "0");
    EXPECT_EQ(chunks[3].field(3), "0");
}

TEST_F(ServiceTest, OutputBlobIsPulledInChunks) {
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    size_t sent = 0;
    server_.script([&](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::ok({});
        if (r.word() == "blob") {
            const size_t n = std::min<size_t>(8000, data.size() - sent);
            plx::Reply rep = plx::Reply::ok({"20000", std::to_string(n)}, data.substr(sent, n));
            sent += n;
            return rep;
        }
        return std::nullopt;
    });
    KzgService* s = service("GET");
    ASSERT_EQ(KZG_Execute(s), 0) << error_of(s);
    EXPECT_EQ(server_.requests("blob").size(), 3u);
    EXPECT_EQ(get(s, 0), data);
}

TEST_F(ServiceTest, BinaryValuesUseTheZeroRunForm) {
    server_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::ok({std::string("\x41\x01\x04\x01\x01\x42", 6)});
        return std::nullopt;
    });
    KzgService* s = service("BIN");
    const std::string zeros(300, '\0');
    ASSERT_EQ(KZG_Set(s, 0, zeros.data(), 300), 0);
    ASSERT_EQ(KZG_Execute(s), 0) << error_of(s);
    EXPECT_EQ(server_.requests("execute")[0].field(2), std::string("\x01\xff\x01\x2f", 4));
    EXPECT_EQ(get(s, 1), std::string("\x41\x00\x00\x00\x01\x42", 6));
}

TEST_F(ServiceTest, AsynchronousExecuteIsPolled) {
    int polls = 0;
    server_.script([&](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execasync") return plx::Reply::ok({});
        if (r.word() == "poll") return ++polls == 1 ? plx::Reply::ok({"1"}) : plx::Reply::ok({"0", "5"});
        return std::nullopt;
    });
    KzgService* s = service("ADD");
    KZG_Set(s, 0, "2", 0);
    KZG_Set(s, 1, "3", 0);
    ASSERT_EQ(KZG_ExecAsync(s), 0);
    EXPECT_EQ(server_.requests("execasync").size(), 1u);
    EXPECT_EQ(KZG_Poll(s), 1);
    EXPECT_EQ(get(s, 2), "");
    EXPECT_EQ(KZG_Poll(s), 0);
    EXPECT_EQ(get(s, 2), "5");
    server_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "cancel") return plx::Reply::error("not running");
        return std::nullopt;
    });
    EXPECT_EQ(KZG_Cancel(s), -1);
    EXPECT_EQ(error_of(s), "not running");
}

TEST_F(ServiceTest, TestDataRowsAnswerWithoutAServer) {
    KzgConnection* c = nullptr;
    ASSERT_EQ(KZG_Connect(&c, "$$TEST", 0), 0);
    KzgService* s = nullptr;
    ASSERT_EQ(KZG_Service(c, &s, "T;1;K;1;5;0;1;1;abc;1;V;1;5;0;2;x;y", 0), 0);
    KZG_Set(s, 0, "ABC", 0);
    EXPECT_EQ(KZG_Execute(s), 0);
    EXPECT_EQ(KZG_Fetch(s), 0);
    EXPECT_EQ(col(s, 0), "x");
    EXPECT_EQ(KZG_Fetch(s), 0);
    EXPECT_EQ(col(s, 0), "y");
    EXPECT_EQ(KZG_Fetch(s), 1);
    KZG_Set(s, 0, "zzz", 0);
    EXPECT_EQ(KZG_Execute(s), -1);
    EXPECT_EQ(error_of(s), "No Test Data");
    EXPECT_EQ(KZG_Release(s), 0);
    EXPECT_EQ(KZG_Disconnect(c), 0);
}

// Bodies just below and at the step to five length digits, both ways.
TEST_F(ServiceTest, FramingAroundTenThousandBytes) {
    struct Case {
        size_t value_length;
        std::string header;
    };
    // "execute" NUL id("100") NUL value NUL = 13 bytes plus the value.
    const Case cases[] = {{9986, std::string("09999\0", 6)}, {9987, "010000"}};
    server_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::ok({r.field(2)});
        return std::nullopt;
    });
    KzgService* s = service("ECHO");
    for (const Case& t : cases) {
        SCOPED_TRACE(t.value_length);
        const std::string value(t.value_length, 'v');
        ASSERT_EQ(KZG_Set(s, 0, value.c_str(), 0), 0);
        ASSERT_EQ(KZG_Execute(s), 0) << error_of(s);
        EXPECT_EQ(server_.requests("execute").back().header, t.header);
        EXPECT_EQ(get(s, 1), value);
    }
    // A reply body of exactly 9999 and of 10000 bytes reads back whole.
    for (size_t n : {9998u, 9999u}) {
        server_.script([n](const plx::Request& r) -> std::optional<plx::Reply> {
            if (r.word() == "execute") return plx::Reply::ok({std::string(n, 'r')});
            return std::nullopt;
        });
        ASSERT_EQ(KZG_Execute(s), 0);
        EXPECT_EQ(get(s, 1), std::string(n, 'r'));
    }
    // A request body over 99999 bytes is refused unsent; the connection stays.
    KzgService* h = service("HUGE");
    const size_t before = server_.requests().size();
    const std::string huge(25000, 'h');
    for (int i = 0; i < 4; ++i) KZG_Set(h, i, huge.c_str(), 0);
    EXPECT_EQ(KZG_Execute(h), -1);
    EXPECT_NE(error_of(h).find("too long"), std::string::npos) << error_of(h);
    EXPECT_EQ(server_.requests().size(), before);
    KZG_Set(s, 0, "ok", 0);
    EXPECT_EQ(KZG_Execute(s), 0);
}

TEST_F(ServiceTest, EmptyReplyBodyIsNoError) {
    server_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::bytes(std::string("00000\0", 6));
        return std::nullopt;
    });
    KzgService* s = service("ADD");
    EXPECT_EQ(KZG_Execute(s), 0) << error_of(s);
    EXPECT_EQ(get(s, 2), "");
}

TEST_F(ServiceTest, RevisionSixWithFlagCompressesEveryLaterBody) {
    server_.connect_reply("6", "1");
    server_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::ok({std::string(30000, 's')});
        if (r.word() == "poll") return plx::Reply::error("clear error text");
        return std::nullopt;
    });
    server_.add_service("BIG", "BIG;2;A;1;10;0;1;R;1;30000;0;2;0;0;0");
    KzgService* s = service("BIG");
    ASSERT_NE(s, nullptr);
    const auto svc = server_.requests("service");
    ASSERT_EQ(svc.size(), 1u);
    EXPECT_TRUE(svc[0].compressed);
    EXPECT_EQ(svc[0].body, body({"service", "1", "BIG"}));
    EXPECT_NE(svc[0].wire_body, svc[0].body);
    KZG_Set(s, 0, "x", 0);
    // A reply that inflates past the pipe's first buffer reads whole.
    ASSERT_EQ(KZG_Execute(s), 0) << error_of(s);
    EXPECT_EQ(get(s, 1), std::string(30000, 's'));
    // An error reply travels in clear.
    EXPECT_EQ(KZG_Poll(s), -1);
    EXPECT_EQ(error_of(s), "clear error text");
    // Revision 5 is never compressed, whatever the flag.
    plx::Server old;
    old.connect_reply("5", "1");
    old.add_service("ADD", kAdd);
    KzgConnection* c = connect(old);
    KzgService* a = nullptr;
    ASSERT_EQ(KZG_Service(c, &a, "ADD", 0), 0);
    EXPECT_FALSE(old.requests("service")[0].compressed);
    KZG_Disconnect(c);
}

TEST_F(ServiceTest, CallerDescriptionIsKeptAndBadOnesRefused) {
    KzgConnection* c = connect(server_);
    c_ = c;
    KzgService* s = nullptr;
    // The caller's description wins over the server's.
    ASSERT_EQ(KZG_Service(c, &s, "ADD;1;X;1;4;0;1;0;0;0", 0), 0);
    EXPECT_EQ(KZG_NumParam(s), 1);
    EXPECT_EQ(KZG_Facilities(c), s);
    EXPECT_EQ(KZG_FacilityNext(s), nullptr);
    const char* bad[] = {
        "ADD;5;A;1;4;0;1;0;0;0",        // more parameters than items
        "ADD;1;A;7;4;0;1;0;0;0",        // type 7
        "ADD;1;A;1;40000;0;1;0;0;0",    // length over 32767
        "ADD;1;A;1;-1;0;1;0;0;0",       // negative length
        "ADD;1;A;1;4;0;4;0;0;0",        // direction 4
        "ADD;1;A;1;4;0;1;x;0;0",        // a count that is no number
        "ADD;0;0;3;K;1;5;0;0",          // columns missing
    };
    for (const char* d : bad) {
        SCOPED_TRACE(d);
        KzgService* b = nullptr;
        EXPECT_EQ(KZG_Service(c, &b, d, 0), -1);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(error_of(c), "invalid service description");
    }
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

// A user locale with a decimal comma (generated into the test's directory):
// numbers with a scale travel with "." and read back with ",", while the
// process's own locale stays "C".
TEST_F(ServiceTest, DecimalCommaOfTheUserLocale) {
    const std::string where = dir_ + "/locales";
    ::mkdir(where.c_str(), 0700);
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + where + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "no de_DE locale can be made here";
    ::setenv("LOCPATH", where.c_str(), 1);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    server_.add_service("NUM", "NUM;3;A;2;9;1;1;R;2;9;2;2;T;1;9;0;1;0;0;0");
    server_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::ok({"3.75"});
        return std::nullopt;
    });
    KzgService* s = service("NUM");
    ASSERT_NE(s, nullptr);
    KZG_Set(s, 0, "12,5", 0);
    KZG_Set(s, 2, "1,5", 0);  // a text keeps its comma
    ASSERT_EQ(KZG_Execute(s), 0);
    const auto ex = server_.requests("execute");
    EXPECT_EQ(ex[0].field(2), "12.5");
    EXPECT_EQ(ex[0].field(3), "1,5");
    EXPECT_EQ(get(s, 1), "3,75");
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 3.75);
    EXPECT_STREQ(text, "3.75");
}

}  // namespace
}  // namespace fwtest
