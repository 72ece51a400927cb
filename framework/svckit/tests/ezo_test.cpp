// The ezo calls of a component served by the stand-in's component half.
#include <cstring>
#include <string>

#include "svckit.h"
#include "svclink.h"
#include "svclink_fixture.h"

namespace fwtest {
namespace {

using plx::Handover;
using plx::InstanceDriver;

std::string fields(std::initializer_list<std::string> f) {
    std::string b;
    for (const std::string& s : f) b += s + '\0';
    return b;
}

const plx::AreaService kAdd{"ADD", {item("A", 1, 9, 1), item("B", 1, 9, 1), item("SUM", 1, 10, 2)}, {}};
const plx::AreaService kOut{"OUT",
                            {item("I", 2, 4, 1), item("X", 1, 3, 2), item("N", 2, 5, 2, 2), item("S", 2, 4, 2),
                             item("D", 2, 10, 2, 2), item("BIN", 5, 4, 2)},
                            {}};
const plx::AreaService kList{"LIST", {}, {item("K", 1, 5, 0), item("V", 1, 5, 0)}};

// Serves one request per script entry, then a stop.
void serve(plx::ComponentServer& srv, int32_t in, const std::vector<std::pair<std::string, std::string>>& requests,
           std::vector<Handover>& seen) {
    srv.run(in, [&srv, requests, &seen](InstanceDriver& d) {
        (void)srv;
        for (const auto& [service, inputs] : requests) {
            d.publish(service, inputs, 5);
            Handover h;
            for (;;) {
                if (!d.next(h)) return;
                seen.push_back(h);
                const bool rows_go_on = service == "LIST" && !(h.block.size() >= 2 &&
                                                               h.block.compare(h.block.size() - 2, 2, "\xff\xff") == 0);
                if (!rows_go_on) {
                    d.idle();
                    break;
                }
                d.go();
            }
        }
        d.stop();
        Handover h;
        if (d.next(h)) d.idle();
    });
}

TEST_F(ComponentTest, EzoAddAndParameterErrors) {
    plx::ComponentServer& srv = server({kAdd, kOut});
    const int32_t in = srv.add_instance(::getpid());
    std::vector<Handover> seen;
    serve(srv, in, {{"ADD", fields({"2", "3"})}, {"OUT", fields({"-12"})}}, seen);
    ezoInit("C", 0);
    ezoSetNullTerm();
    char name[81], a[16], b[16], c[16];
    ASSERT_EQ(ezoNextService(name), 5);
    EXPECT_STREQ(name, "ADD");
    EXPECT_EQ(ezoGetParam(a), 0);
    EXPECT_EQ(ezoGetParam(b), 0);
    EXPECT_STREQ(a, "2");
    EXPECT_STREQ(b, "3");
    EXPECT_EQ(ezoGetParam(c), -2);
    EXPECT_TRUE(logged("EZO buffer overflow on parameter ''. Buffer size 2"));
    EXPECT_EQ(ezoGetParam(c), -2);
    EXPECT_EQ(ezoLastParamError(), -2);
    EXPECT_EQ(ezoStoreParam("5"), 0);
    EXPECT_EQ(ezoReturnParams(0), 0);

    ASSERT_EQ(ezoNextService(name), 5);
    int16_t i = 0;
    EXPECT_EQ(ezoGetBinParam(&i), 0);
    EXPECT_EQ(i, -12);
    EXPECT_EQ(ezoStoreParamLen("ABCDE", 5), -3);
    EXPECT_TRUE(logged("EZO parameter length too large for parameter 'X' size 5"));
    EXPECT_EQ(ezoLastParamNumber(), 0);  // X is the first output
    EXPECT_EQ(ezoStoreParam("more"), -3);
    ezoReturnError("bad X", 0);
    EXPECT_EQ(ezoNextService(name), -6);
    srv.join();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].block, std::string("5\0", 2));
    EXPECT_EQ(seen[1].status, 6);
}

TEST_F(ComponentTest, EzoOutputsInEveryForm) {
    plx::ComponentServer& srv = server({kOut});
    const int32_t in = srv.add_instance(::getpid());
    std::vector<Handover> seen;
    serve(srv, in, {{"OUT", fields({"7"})}}, seen);
    ezoSetNullTerm();
    char name[81];
    ASSERT_EQ(ezoNextService(name), 5);
    char text[16];
    ASSERT_EQ(ezoGetParam(text), 0);
    EXPECT_EQ(ezoStoreParam("abc"), 0);
    EXPECT_EQ(ezoStoreParam("-123.45"), 0);    // length 5 scale 2: a field of 7
    const int16_t s = -5;
    EXPECT_EQ(ezoStoreBinParam(&s), 0);
    const double d = 12.5;
    EXPECT_EQ(ezoStoreBinParam(&d), 0);
    const unsigned char bin[4] = {0x41, 0, 0, 0x01};
    EXPECT_EQ(ezoStoreBinParam(bin), 0);
    EXPECT_EQ(ezoCType(1, 2), 2);
    EXPECT_EQ(ezoCType(1, 3), 4);
    EXPECT_EQ(ezoParamLength(1, 1), 5);
    EXPECT_EQ(ezoParamType(1, 9), -9);
    EXPECT_EQ(ezoReturnParams(0), 0);
    EXPECT_EQ(ezoNextService(name), -6);
    srv.join();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].block, fields({"abc", "-123.45", "-5", "12.50", std::string("\x41\x01\x03\x01\x01", 5)}));
}

TEST_F(ComponentTest, EzoPaddedNamesAndRows) {
    plx::ComponentServer& srv = server({kList});
    const int32_t in = srv.add_instance(::getpid());
    std::vector<Handover> seen;
    serve(srv, in, {{"LIST", ""}}, seen);
    char name[81];
    std::memset(name, 'q', sizeof name);
    ASSERT_EQ(ezoNextService(name), 5);
    EXPECT_EQ(std::string(name, 80), "LIST" + std::string(76, ' '));
    EXPECT_EQ(name[80], 'q');
    EXPECT_EQ(ezoReturnParams(0), 0);
    // Padded fields: trailing blanks dropped.
    EXPECT_EQ(ezoStoreParam("a    "), 0);
    EXPECT_EQ(ezoStoreParam("b    "), 0);
    EXPECT_EQ(ezoReturnRset(), 0);
    EXPECT_EQ(ezoWait(), 0);
    EXPECT_EQ(ezoEndFetch(0), 0);
    EXPECT_EQ(ezoNextService(name), -6);
    srv.join();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back().block, std::string("\x00\x04" "a\0b\0\xff\xff", 8));
    EXPECT_EQ(seen.back().status, 3);
}

}  // namespace
}  // namespace fwtest
