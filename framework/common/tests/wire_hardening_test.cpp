// The reply parser against broken and hostile replies, built under
// AddressSanitizer: bad headers, an inflating reply larger than the buffer,
// a last field without its NUL, row blocks and blob replies that do not fit,
// and a bounded run of mutated replies. Each answers -1 (or reads correctly)
// and nothing touches memory it does not own.
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "framework_fixture.h"

namespace fwtest {
namespace {

std::string deflated(const std::string& in) {
    uLongf n = compressBound(in.size());
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size(), -1);
    out.resize(n);
    return out;
}

class HardeningTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        server_.add_service("ADD", "ADD;3;A;2;9;0;1;B;2;9;0;1;SUM;2;10;0;2;0;0;0");
        server_.add_service("LIST", "LIST;0;0;2;K;1;5;0;V;1;5;0;0");
        server_.add_service("GET", "GET;1;D;5;0;0;2;0;0;0");
    }
    // Connects, requests the service, answers the word with the reply.
    int run(const char* service, const char* word, const plx::Reply& reply, int timeout = 2) {
        server_.script([=](const plx::Request& r) -> std::optional<plx::Reply> {
            if (r.word() == word) return reply;
            if (r.word() == "execute") return plx::Reply::ok({});
            return std::nullopt;
        });
        KzgConnection* c = connect(server_, timeout);
        if (!c) return -2;
        KzgService* s = nullptr;
        int r = KZG_Service(c, &s, service, 0);
        if (r == 0) r = KZG_Execute(s);
        if (r == 0 && KZG_NumCols(s) > 0) r = KZG_Fetch(s);
        error_ = error_of(c);
        KZG_Disconnect(c);
        return r;
    }
    plx::Server server_;
    std::string error_;
};

TEST_F(HardeningTest, BadHeadersBreakThePipe) {
    const std::string headers[] = {std::string("0abcd\0", 6), "0-0001", std::string("x0004\0", 6),
                                   std::string("00a0\0\0", 6), std::string(":0004\0", 6), "00004x"};
    for (const std::string& h : headers) {
        SCOPED_TRACE(h);
        const std::string wire = h + std::string(16, 'p');
        EXPECT_EQ(run("ADD", "execute", plx::Reply::bytes(wire)), -1);
    }
    EXPECT_TRUE(logged("QXNetReadHeader"));
}

TEST_F(HardeningTest, LastFieldWithoutItsNulReadsCorrectly) {
    server_.script([](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::bytes(plx::frame('0', "12345"));
        return std::nullopt;
    });
    KzgConnection* c = connect(server_);
    KzgService* s = nullptr;
    ASSERT_EQ(KZG_Service(c, &s, "ADD", 0), 0);
    ASSERT_EQ(KZG_Execute(s), 0);
    EXPECT_EQ(get(s, 2), "12345");
    KZG_Disconnect(c);
}

TEST_F(HardeningTest, CompressedReplyLargerThanTheBuffer) {
    server_.connect_reply("6", "1");
    const std::string big = std::string(8300, '7') + '\0';
    const std::string packed = deflated(big);
    ASSERT_LT(packed.size(), 100u);
    server_.add_service("WIDE", "WIDE;1;R;1;9000;0;2;0;0;0");
    server_.script([&](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::bytes(plx::frame('0', packed));
        return std::nullopt;
    });
    KzgConnection* c = connect(server_);
    KzgService* s = nullptr;
    ASSERT_EQ(KZG_Service(c, &s, "WIDE", 0), 0);
    ASSERT_EQ(KZG_Execute(s), 0) << error_of(s);
    EXPECT_EQ(get(s, 0), std::string(8300, '7'));
    // A compressed reply that is no zlib data breaks the pipe.
    server_.script([&](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::bytes(plx::frame('0', "not zlib at all"));
        return std::nullopt;
    });
    EXPECT_EQ(KZG_Execute(s), -1);
    EXPECT_EQ(KZG_Execute(s), -1);
    KZG_Disconnect(c);
}

TEST_F(HardeningTest, RowBlocksThatDoNotFit) {
    struct Case {
        const char* why;
        std::string block;
    };
    const Case cases[] = {
        {"fetch body over 8192 bytes", std::string(9000, 'r')},
        {"a row longer than the block", std::string("\x00\x40" "ab\0", 5)},
        {"a row with fewer values than columns", std::string("\x00\x02" "a\0\xff\xff", 6)},
        {"a block of one byte", std::string("\x00", 1)},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.why);
        EXPECT_EQ(run("LIST", "fetch", plx::Reply::bytes(plx::frame('0', t.block))), -1);
        EXPECT_EQ(error_, "invalid row block from server");
    }
    // An empty fetch body: the execute's own fetch fails.
    EXPECT_EQ(run("LIST", "fetch", plx::Reply::bytes(plx::frame('0', ""))), -1);
}

TEST_F(HardeningTest, BlobRepliesThatDoNotFit) {
    const std::vector<plx::Reply> replies = {
        plx::Reply::ok({"-1", "0"}),
        plx::Reply::ok({"2147483647", "4"}, "abcd"),
        plx::Reply::ok({"10", "20"}, std::string(20, 'x')),   // chunk over the total
        plx::Reply::ok({"10", "8"}, "abc"),                   // chunk over the bytes present
        plx::Reply::ok({"10", "0"}),                          // no progress
        plx::Reply::ok({"x", "1"}, "a"),
    };
    for (const plx::Reply& r : replies) {
        EXPECT_EQ(run("GET", "blob", r), -1);
        EXPECT_EQ(error_, "invalid blob reply from server");
    }
    // A total that changes between chunks.
    int n = 0;
    server_.script([&](const plx::Request& r) -> std::optional<plx::Reply> {
        if (r.word() == "execute") return plx::Reply::ok({});
        if (r.word() == "blob") return ++n == 1 ? plx::Reply::ok({"16", "8"}, "12345678") : plx::Reply::ok({"9", "1"}, "x");
        return std::nullopt;
    });
    KzgConnection* c = connect(server_);
    KzgService* s = nullptr;
    ASSERT_EQ(KZG_Service(c, &s, "GET", 0), 0);
    EXPECT_EQ(KZG_Execute(s), -1);
    KZG_Disconnect(c);
}

TEST_F(HardeningTest, ServerDescriptionsThatDoNotFit) {
    server_.add_service("B1", "B1;9;A;1;5;0;1");
    server_.add_service("B2", "B2;1;A;1;-5;0;1;0;0;0");
    server_.add_service("B3", "B3;0;0;2147483647;0");
    for (const char* name : {"B1", "B2", "B3"}) {
        EXPECT_EQ(run(name, "none", plx::Reply::ok({})), -1);
        EXPECT_EQ(error_, "invalid service description");
    }
}

TEST_F(HardeningTest, ConnectRepliesThatDoNotFit) {
    const std::vector<plx::Reply> replies = {
        plx::Reply::ok({"12x", "s", "", "5", "0"}),
        plx::Reply::ok({"1", "s", "", "six", "0"}),
        plx::Reply::bytes(plx::frame('0', std::string(40, 'c'))),
        plx::Reply::error(std::string(20000, 'e')),
    };
    for (const plx::Reply& reply : replies) {
        server_.script([&](const plx::Request& r) -> std::optional<plx::Reply> {
            if (r.word() == "connect") return reply;
            return std::nullopt;
        });
        KzgConnection* c = nullptr;
        EXPECT_EQ(KZG_ConnectHost(&c, "127.0.0.1", server_.port(), 2, 0), -1);
        EXPECT_LE(error_of(c).size(), 8191u);
        KZG_Disconnect(c);
    }
}

// Mutations of valid replies to every request of an ADD and a LIST run; the
// server sends the mutated reply and closes, so nothing waits.
TEST_F(HardeningTest, MutatedRepliesNeverCrash) {
    std::mt19937 random(4242);
    const std::vector<std::pair<std::string, std::string>> valid = {
        {"connect", body({"1", "s", "", "6", "0"})},
        {"service", body({"100", "LIST;1;A;5;9;0;3;0;2;K;1;5;0;V;5;4;2;0"})},
        {"execute", body({std::string("\x41\x01\x04\x01\x01\x42", 6)})},
        {"fetch", plx::rows({{"a", "b"}, {"c", std::string("\x01\x05", 2)}})},
    };
    int executed = 0, fetched = 0;
    for (int round = 0; round < 400; ++round) {
        const auto& target = valid[static_cast<size_t>(round) % valid.size()];
        std::string b = target.second;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !b.empty(); ++e) {
            const size_t at = random() % b.size();
            switch (random() % 4) {
                case 0: b[at] = static_cast<char>(random()); break;
                case 1: b.erase(at, 1 + random() % 3); break;
                case 2: b.insert(at, 1, static_cast<char>(random() % 3 == 0 ? 0 : random())); break;
                default: b.resize(at); break;
            }
        }
        std::string wire = plx::frame('0', b);
        if (random() % 8 == 0) wire[static_cast<size_t>(random() % 6)] = static_cast<char>(random());
        if (random() % 8 == 0) wire.resize(random() % wire.size());
        server_.script([&](const plx::Request& r) -> std::optional<plx::Reply> {
            if (r.word() == target.first) return plx::Reply::bytes(wire, true);
            if (r.word() == "connect") return plx::Reply::ok({"1", "s", "", "5", "0"});
            if (r.word() == "service") return plx::Reply::ok({"100", "LIST;1;A;5;9;0;3;0;2;K;1;5;0;V;5;4;2;0"});
            if (r.word() == "execute") return plx::Reply::ok({"x"});
            if (r.word() == "fetch") return plx::Reply::ok({}, plx::rows({{"a", "b"}}));
            return std::nullopt;
        });
        KzgConnection* c = nullptr;
        if (KZG_ConnectHost(&c, "127.0.0.1", server_.port(), 2, 0) == 0) {
            KzgService* s = nullptr;
            if (KZG_Service(c, &s, "LIST", 0) == 0 && KZG_Execute(s) == 0) {
                ++executed;
                // Big enough for any declared length a mutation can make.
                static char buf[70000];
                int len;
                KZG_Get(s, 0, buf, &len);
                for (int i = 0; i < 4 && KZG_Fetch(s) == 0; ++i) {
                    ++fetched;
                    KZG_GetCol(s, 0, buf, &len);
                    KZG_GetCol(s, 1, buf, &len);
                }
            }
        }
        KZG_Disconnect(c);
    }
    // The mutations reach every stage: some runs get as far as rows.
    EXPECT_GT(executed, 20);
    EXPECT_GT(fetched, 20);
}

}  // namespace
}  // namespace fwtest
