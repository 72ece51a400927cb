// The component's request cycle against the stand-in's component half: the
// test is the component (it calls the SVC exports); the stand-in drives the
// instance from its own thread. The heap oracle runs after every cycle.
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <cstring>
#include <string>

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
const plx::AreaService kList{"LIST", {}, {item("K", 1, 5, 0), item("V", 1, 200, 0)}};
const plx::AreaService kPut{"PUT", {item("D", 5, 0, 1)}, {}};
const plx::AreaService kGet{"GET", {item("D", 5, 0, 2)}, {}};

TEST_F(ComponentTest, AddRequestAndStop) {
    plx::ComponentServer& srv = server({kAdd});
    const int32_t in = srv.add_instance(::getpid());
    Handover out, stopped;
    std::string problem = "not run";
    srv.run(in, [&](InstanceDriver& d) {
        d.publish("ADD", fields({"2", "3"}), 7);
        if (!d.next(out)) return;
        problem = srv.heap_problem();
        d.idle();
        d.stop();
        if (d.next(stopped)) d.idle();
    });
    char name[80];
    EXPECT_EQ(SVCNEXT(name, nullptr), 7);
    EXPECT_STREQ(name, "ADD");
    EXPECT_EQ(SVCCLIENTID(), 7);
    EXPECT_EQ(SVCPARAMLEN(), 4);
    const DataItemDescriptor* items[1024];
    ASSERT_EQ(SVCDITEM(items, 0), 2);
    EXPECT_STREQ(SVCDNAME(items[1]), "B");
    int length = 0, scale = -1;
    EXPECT_EQ(SVCDINFO(items[0], &length, &scale), 1);
    EXPECT_EQ(length, 9);
    ASSERT_EQ(SVCDITEM(items, 1), 1);
    EXPECT_STREQ(SVCDNAME(items[0]), "SUM");
    char buf[64];
    ASSERT_EQ(SVCGETLEN(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf, 4), fields({"2", "3"}));
    EXPECT_EQ(SVCRTN("5", 2, 0), 0);
    EXPECT_EQ(SVCNEXT(name, nullptr), -4);
    srv.join();
    EXPECT_EQ(out.block, std::string("5\0", 2));
    EXPECT_EQ(out.state, 4);
    EXPECT_EQ(out.continuation, 0);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(stopped.status, 5);
    EXPECT_EQ(srv.heap_problem(), "");
    EXPECT_EQ(srv.field_problems(), "");
    EXPECT_EQ(srv.blocks_in_use(), 0);
}

TEST_F(ComponentTest, InputTooLongAndErrors) {
    plx::ComponentServer& srv = server({kAdd});
    const int32_t in = srv.add_instance(::getpid());
    Handover err, err2;
    srv.run(in, [&](InstanceDriver& d) {
        d.publish("ADD", fields({"12345", "67890"}), 1);
        if (d.next(err)) d.idle();
        d.publish("ADD", fields({"1", "2"}), 2);
        if (d.next(err2)) d.idle();
        d.stop();
        Handover h;
        if (d.next(h)) d.idle();
    });
    char name[80], buf[8];
    EXPECT_EQ(SVCNEXT(name, nullptr), 1);
    EXPECT_EQ(SVCGETLEN(buf, 8), -7);
    EXPECT_TRUE(logged("SVCGET buffer overflow (12 into 8 buffer)"));
    EXPECT_EQ(SVCERR(1, "bad input"), 0);
    EXPECT_EQ(SVCNEXT(name, nullptr), 2);
    EXPECT_EQ(SVCERR(0, "soft"), 0);
    EXPECT_EQ(SVCNEXT(name, nullptr), -4);
    srv.join();
    EXPECT_EQ(err.status, 7);
    EXPECT_EQ(err.block, "bad input");
    EXPECT_EQ(err2.status, 6);
    EXPECT_EQ(srv.blocks_in_use(), 0);
    EXPECT_EQ(srv.heap_problem(), "");
    EXPECT_EQ(srv.field_problems(), "");
}

TEST_F(ComponentTest, EarlyErrorGoesToTheFirstClient) {
    plx::ComponentServer& srv = server({kAdd});
    const int32_t in = srv.add_instance(::getpid());
    Handover err;
    srv.run(in, [&](InstanceDriver& d) {
        d.publish("ADD", fields({"1", "2"}), 3);
        if (d.next(err)) d.idle();
    });
    EXPECT_EQ(SVCERR(0, "cannot start"), 0);
    char name[80];
    EXPECT_EQ(SVCNEXT(name, nullptr), -5);
    srv.join();
    EXPECT_EQ(err.status, 7);
    EXPECT_EQ(err.block, "cannot start");
}

TEST_F(ComponentTest, RowsAreHandedOverAt4096BytesAndEnded) {
    plx::ComponentServer& srv = server({kList});
    const int32_t in = srv.add_instance(::getpid());
    std::vector<Handover> blocks;
    std::string problem;
    srv.run(in, [&](InstanceDriver& d) {
        d.publish("LIST", "", 4);
        Handover h;
        if (!d.next(h)) return;  // the output block
        blocks.push_back(h);
        d.go();  // the client fetches
        for (;;) {
            if (!d.next(h)) return;
            blocks.push_back(h);
            if (problem.empty()) problem = srv.heap_problem();
            if (h.block.size() >= 2 && h.block.substr(h.block.size() - 2) == "\xff\xff") {
                d.idle();
                break;
            }
            d.go();
        }
        d.stop();
        if (d.next(h)) d.idle();
    });
    char name[80], buf[16];
    ASSERT_EQ(SVCNEXT(name, nullptr), 4);
    EXPECT_EQ(SVCGETLEN(buf, sizeof buf), 0);
    EXPECT_EQ(SVCRTN(nullptr, 0, 0), 0);
    const std::string row = fields({"k", std::string(96, 'v')});  // 99 bytes, 101 with its length
    int rows = 0;
    for (; rows < 100; ++rows) {
        ASSERT_EQ(SVCRTN(row.data(), static_cast<int>(row.size()), 0), 0);
        ASSERT_EQ(SVCWAIT(), 0);
    }
    EXPECT_EQ(SVCRTN(std::string(8191, 'x').data(), 8191, 0), -1);
    EXPECT_TRUE(logged("overflow : fetchbuf 8191"));
    EXPECT_EQ(SVCEND(0), 0);
    EXPECT_EQ(SVCNEXT(name, nullptr), -4);
    srv.join();
    ASSERT_GE(blocks.size(), 4u);
    EXPECT_FALSE(blocks[0].has_block);
    // 40 rows of 101 bytes fill 4040 bytes; the 41st would pass 4096.
    EXPECT_EQ(blocks[1].block.size(), 4040u);
    EXPECT_EQ(blocks[1].block.substr(0, 2), std::string("\x00\x63", 2));
    EXPECT_EQ(blocks.back().status, 3);
    EXPECT_EQ(blocks.back().block.size(), 20u * 101 + 2);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(srv.blocks_in_use(), 0);
}

TEST_F(ComponentTest, BlobsBothWaysInChunks) {
    plx::ComponentServer& srv = server({kPut, kGet});
    const int32_t in = srv.add_instance(::getpid());
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
    std::vector<Handover> pulls, chunks;
    srv.run(in, [&](InstanceDriver& d) {
        d.publish("PUT", "", 1);
        Handover h;
        for (size_t sent = 0; sent < data.size();) {
            if (!d.next(h)) return;
            pulls.push_back(h);
            const size_t n = std::min<size_t>(8000, data.size() - sent);
            const std::string chunk = fields({"20000", std::to_string(n)}) + data.substr(sent, n);
            sent += n;
            d.go(&chunk);
        }
        if (!d.next(h)) return;  // the output block
        d.idle();
        d.publish("GET", "", 2);
        if (!d.next(h)) return;  // the output block, continuation 100
        chunks.push_back(h);
        do {
            d.go();
            if (!d.next(h)) return;
            chunks.push_back(h);
        } while (h.continuation != 0);
        d.idle();
        d.stop();
        if (d.next(h)) d.idle();
    });
    char name[80], buf[16];
    ASSERT_EQ(SVCNEXT(name, nullptr), 1);
    ASSERT_EQ(SVCGETLEN(buf, sizeof buf), 0);
    int length = 0;
    const char* got = static_cast<const char*>(SVCGETBLOB(0, &length));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got, static_cast<size_t>(length)), data);
    EXPECT_EQ(SVCGETBLOB(1, &length), nullptr);
    EXPECT_EQ(SVCRTN(nullptr, 0, 0), 0);
    ASSERT_EQ(SVCNEXT(name, nullptr), 2);
    ASSERT_EQ(SVCGETLEN(buf, sizeof buf), 0);
    EXPECT_EQ(SVCSETBLOB(0, data.data(), 20000), 0);
    EXPECT_EQ(SVCRTN(nullptr, 0, 0), 0);
    EXPECT_EQ(SVCNEXT(name, nullptr), -4);
    srv.join();
    ASSERT_EQ(pulls.size(), 3u);
    EXPECT_EQ(pulls[0].continuation, 100);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].continuation, 100);
    std::string joined;
    for (size_t i = 1; i < chunks.size(); ++i) {
        const std::string& b = chunks[i].block;
        const size_t f1 = b.find('\0'), f2 = b.find('\0', f1 + 1);
        EXPECT_EQ(b.substr(0, f1), "20000");
        joined += b.substr(f2 + 1);
    }
    EXPECT_EQ(joined, data);
    EXPECT_EQ(chunks.back().continuation, 0);
    EXPECT_EQ(srv.blocks_in_use(), 0);
    EXPECT_EQ(srv.heap_problem(), "");
    EXPECT_EQ(srv.field_problems(), "");
}

TEST_F(ComponentTest, NoSegmentAndNoInstance) {
    char name[80];
    EXPECT_EQ(SVCNEXT(name, nullptr), -1002);
    plx::ComponentServer& srv = server({kAdd});
    srv.add_instance(::getpid() + 100000);
    EXPECT_EQ(SVCNEXT(name, nullptr), -1003);
}

TEST_F(ComponentTest, WithoutTheInstancesLockTheComponentEnds) {
    EXPECT_EXIT(
        {
            plx::ComponentServer srv("P1", temp_, {kAdd});
            srv.add_instance(::getpid());
            srv.remove_lock("lck_instances");
            char name[80];
            SVCNEXT(name, nullptr);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(logged("System error (OpenMutex lck_instances_P1"));
}

TEST_F(ComponentTest, KeyFilePlantedAsALinkKeepsItsContent) {
    const std::string target = dir_ + "/precious";
    std::ofstream(target) << "keep";
    ASSERT_EQ(::symlink(target.c_str(), (temp_ + "P1.lck").c_str()), 0);
    char name[80];
    SVCNEXT(name, nullptr);
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

const plx::AreaService kCtx{"CTX", {item("A", 1, 5, 1), item("R", 1, 5, 2)}, {}};

TEST_F(ComponentTest, ContextsStoredAtTheReturnRewrittenAndRemoved) {
    server_ = std::make_unique<plx::ComponentServer>(
        "P1", temp_, std::vector<plx::AreaService>{kCtx}, 1 << 20,
        std::vector<plx::AreaContext>{{"C1", {item("X", 1, 5, 0), item("Y", 1, 5, 0)}}});
    plx::ComponentServer& srv = *server_;
    const int32_t in = srv.add_instance(::getpid());
    std::vector<int32_t> records, values;
    srv.run(in, [&](InstanceDriver& d) {
        for (int i = 0; i < 4; ++i) {
            d.publish("CTX", fields({"a"}), 9);
            Handover h;
            if (!d.next(h)) return;
            const int32_t r = srv.first_context();
            records.push_back(r);
            values.push_back(r ? srv.get(r + 16) : 0);
            d.idle();
        }
        d.stop();
        Handover h;
        if (d.next(h)) d.idle();
    });
    ASSERT_EQ(SVCSETVER(1), 0);
    EXPECT_EQ(SVCSETVER(2), 1);
    char name[80], buf[16];
    std::vector<char> ctx(8192, 'q');
    const std::string seen[] = {std::string("\0\0", 2), fields({"x1", "y1"}), fields({"x2", "y2"}),
                                std::string("\0\0", 2)};
    const std::string put[] = {fields({"x1", "y1"}), fields({"x2", "y2"}), std::string("\0\0", 2),
                               std::string("\0\0", 2)};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(SVCNEXT(name, ctx.data()), 9);
        EXPECT_EQ(std::string(ctx.data(), seen[i].size()), seen[i]);
        const DataItemDescriptor* items[1024];
        EXPECT_EQ(SVCCONTEXTDATA(items), 2);
        ASSERT_EQ(SVCGETLEN(buf, sizeof buf), 0);
        std::memcpy(ctx.data(), put[i].data(), put[i].size());
        ASSERT_EQ(SVCRTN("r", 2, 0), 0);
    }
    EXPECT_EQ(SVCNEXT(name, nullptr), -4);
    srv.join();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_NE(records[0], 0);
    // The same length rewrites the value in place; empty values remove it.
    EXPECT_EQ(records[1], records[0]);
    EXPECT_EQ(values[1], values[0]);
    EXPECT_EQ(records[2], 0);
    EXPECT_EQ(srv.blocks_in_use(), 0);
    EXPECT_EQ(srv.heap_problem(), "");
    EXPECT_EQ(srv.field_problems(), "");
}

TEST_F(ComponentTest, CancelDuringRows) {
    plx::ComponentServer& srv = server({kList});
    const int32_t in = srv.add_instance(::getpid());
    Handover last;
    srv.run(in, [&](InstanceDriver& d) {
        d.publish("LIST", "", 4);
        Handover h;
        if (!d.next(h)) return;
        d.go();
        if (!d.next(h)) return;  // a first row block
        d.put(36, 4);
        d.go(nullptr, 6);        // the client cancelled
        if (!d.next(last)) return;
        d.idle();
        d.stop();
        if (d.next(h)) d.idle();
    });
    char name[80], buf[8];
    ASSERT_EQ(SVCNEXT(name, nullptr), 4);
    ASSERT_EQ(SVCGETLEN(buf, sizeof buf), 0);
    ASSERT_EQ(SVCRTN(nullptr, 0, 0), 0);
    ASSERT_EQ(SVCWAIT(), 0);
    const std::string row(3000, 'r');
    ASSERT_EQ(SVCRTN(row.data(), 3000, 0), 0);
    ASSERT_EQ(SVCRTN(row.data(), 3000, 0), 0);  // hands the first over
    EXPECT_EQ(SVCWAIT(), -1);
    EXPECT_EQ(SVCCANCELLED(), 1);
    EXPECT_EQ(SVCEND(0), 0);
    EXPECT_EQ(SVCNEXT(name, nullptr), -4);
    srv.join();
    EXPECT_EQ(last.status, 4);
}

TEST_F(ComponentTest, ServerGoneEndsTheWait) {
    plx::ComponentServer& srv = server({kAdd});
    const int32_t in = srv.add_instance(::getpid());
    std::thread away([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        srv.remove_events(in);
    });
    char name[80];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SVCNEXT(name, nullptr), -2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    away.join();
    EXPECT_TRUE(logged("Problem with slave start event (OpenEvent(...KZA_WakeUpSlave_"));
}

TEST_F(ComponentTest, DeadServerProcess) {
    plx::ComponentServer& srv = server({kAdd});
    const int32_t in = srv.add_instance(::getpid());
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    srv.put(in + 12, child);
    srv.run(in, [&](InstanceDriver& d) { d.publish("ADD", fields({"1", "2"}), 1); });
    char name[80];
    EXPECT_EQ(SVCNEXT(name, nullptr), -3);
    srv.join();
}

TEST_F(ComponentTest, HostileAreasGiveErrors) {
    struct Case {
        const char* why;
        int field;  // of the server record: its instance list
        int32_t value;
    };
    plx::ComponentServer& srv = server({kAdd});
    const int32_t in = srv.add_instance(::getpid() + 100000);
    const int32_t server_rec = srv.get(4);
    const Case cases[] = {
        {"an instance past the segment", 28, static_cast<int32_t>(srv.size()) + 64},
        {"an unaligned instance", 28, in + 2},
        {"an instance list that loops", -1, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.why);
        if (t.field >= 0) {
            srv.put(server_rec + t.field, t.value);
        } else {
            srv.put(server_rec + 28, in);
            srv.put(in, in);
        }
        char name[80];
        EXPECT_EQ(SVCNEXT(name, nullptr), -1003);
    }
}

TEST_F(ComponentTest, InputBlobChunkLongerThanItsBlock) {
    plx::ComponentServer& srv = server({kPut});
    const int32_t in = srv.add_instance(::getpid());
    srv.run(in, [&](InstanceDriver& d) {
        d.publish("PUT", "", 1);
        Handover h;
        if (!d.next(h)) return;
        const std::string chunk = fields({"20000", "8000"}) + std::string(100, 'c');
        d.go(&chunk);
        if (d.next(h)) d.idle();
        d.stop();
        if (d.next(h)) d.idle();
    });
    char name[80], buf[8];
    ASSERT_EQ(SVCNEXT(name, nullptr), 1);
    EXPECT_EQ(SVCGETLEN(buf, sizeof buf), -1);
    EXPECT_EQ(SVCERR(0, "no blob"), 0);
    EXPECT_EQ(SVCNEXT(name, nullptr), -4);
    srv.join();
    EXPECT_EQ(srv.blocks_in_use(), 0);
}

TEST_F(ComponentTest, LockTraceLines) {
    plx::ComponentServer& srv = server({kAdd});
    srv.put(148, 1);
    const int32_t in = srv.add_instance(::getpid());
    srv.run(in, [&](InstanceDriver& d) {
        d.publish("ADD", fields({"1", "2"}), 1);
        Handover h;
        if (d.next(h)) d.idle();
    });
    char name[80], buf[16];
    ASSERT_EQ(SVCNEXT(name, nullptr), 1);
    SVCGETLEN(buf, sizeof buf);
    SVCRTN("3", 2, 0);
    srv.join();
    std::ifstream trace(temp_ + "vkzlock.log");
    std::string line;
    int apply = 0, got = 0, removed = 0;
    while (std::getline(trace, line)) {
        if (line.find("APPLY") != std::string::npos) ++apply;
        if (line.find("GOT") != std::string::npos) ++got;
        if (line.find("REMOVE") != std::string::npos) ++removed;
        EXPECT_NE(line.find("handle="), std::string::npos) << line;
    }
    EXPECT_GT(apply, 3);
    EXPECT_EQ(apply, got);
    EXPECT_EQ(got, removed);
}

}  // namespace
}  // namespace fwtest

#include "kzg.h"
#include "plx_bridge.h"

namespace fwtest {
namespace {

// A KZG_ client reaches this component through the stand-in: its TCP half
// bridges the requests into the control area.
TEST_F(ComponentTest, KzgClientThroughTheStandIn) {
    const std::vector<plx::AreaService> services = {kAdd, kList};
    plx::ComponentServer& srv = server(services);
    const int32_t in = srv.add_instance(::getpid());
    plx::Server tcp;
    plx::Bridge bridge(tcp, srv, in, services);
    std::string sum, rows;
    int fetch_end = -9;
    std::thread client([&] {
        KzgConnection* c = nullptr;
        if (KZG_ConnectHost(&c, "127.0.0.1", tcp.port(), 5, 0) == 0) {
            KzgService* add = nullptr;
            KzgService* list = nullptr;
            if (KZG_Service(c, &add, "ADD", 0) == 0) {
                KZG_Set(add, 0, "2", 0);
                KZG_Set(add, 1, "3", 0);
                if (KZG_Execute(add) == 0) sum = get(add, 2);
            }
            if (KZG_Service(c, &list, "LIST", 0) == 0 && KZG_Execute(list) == 0) {
                while (KZG_Fetch(list) == 0) rows += col(list, 0) + "/" + col(list, 1) + " ";
                fetch_end = KZG_Fetch(list);
            }
        }
        KZG_Disconnect(c);
        bridge.stop();
    });
    char name[80], buf[256];
    for (;;) {
        const int r = SVCNEXT(name, nullptr);
        if (r < 0) {
            EXPECT_EQ(r, -4);
            break;
        }
        ASSERT_EQ(SVCGETLEN(buf, sizeof buf), 0);
        if (std::string(name) == "ADD") {
            const int a = std::atoi(buf), b = std::atoi(buf + std::strlen(buf) + 1);
            const std::string out = std::to_string(a + b);
            SVCRTN(out.c_str(), static_cast<int>(out.size()) + 1, 0);
        } else {
            SVCRTN(nullptr, 0, 0);
            SVCRTN("a\0b", 4, 0);
            SVCWAIT();
            SVCRTN("c\0d", 4, 0);
            SVCWAIT();
            SVCEND(0);
        }
    }
    client.join();
    EXPECT_EQ(sum, "5");
    EXPECT_EQ(rows, "a/b c/d ");
    EXPECT_EQ(fetch_end, 1);
    EXPECT_EQ(srv.blocks_in_use(), 0);
    EXPECT_EQ(srv.heap_problem(), "");
    EXPECT_EQ(srv.field_problems(), "");
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

TEST_F(ComponentTest, LongServiceNameIsCutToTheBuffer) {
    const std::string long_name(100, 'N');
    plx::ComponentServer& srv = server({{long_name, {}, {}}});
    const int32_t in = srv.add_instance(::getpid());
    srv.run(in, [&](InstanceDriver& d) {
        d.publish(long_name, "", 1);
        Handover h;
        if (d.next(h)) d.idle();
    });
    char name[84];
    std::memset(name, 'q', sizeof name);
    ASSERT_EQ(SVCNEXT(name, nullptr), 1);
    EXPECT_EQ(std::string(name), std::string(79, 'N'));
    EXPECT_EQ(name[80], 'q');
    SVCRTN(nullptr, 0, 0);
    srv.join();
}

TEST_F(ComponentTest, ItemNameFileOutsideTheTempDirectoryIsRefused) {
    plx::ComponentServer& srv = server({kAdd});
    srv.add_instance(::getpid());
    std::snprintf(reinterpret_cast<char*>(srv.base() + 20), 128, "%s", "/etc/passwd");
    char name[80];
    EXPECT_EQ(SVCNEXT(name, nullptr), -1002);
    EXPECT_TRUE(logged("Failed to open lock file : /etc/passwd"));
}

TEST_F(ComponentTest, ProjWithOtherCharactersIsRefused) {
    project("Proj", "../x");
    char name[80];
    EXPECT_EQ(SVCNEXT(name, nullptr), -1002);
    EXPECT_TRUE(logged("Proj holds a character other than"));
    struct stat st;
    EXPECT_NE(::stat((temp_ + "../x.lck").c_str(), &st), 0);
}

}  // namespace
}  // namespace fwtest

#include <spawn.h>

extern char** environ;

namespace fwtest {
namespace {

// A component in a process of its own, started while lck_instances is held.
TEST_F(ComponentTest, SeparateComponentProcess) {
    plx::ComponentServer& srv = server({kAdd});
    const char* build = std::getenv("KELM_BUILD_DIR");
    const std::string child = std::string(build && *build ? build : KELM_BUILD_DIR_DEFAULT) +
                              "/framework/svclink/tests/framework_component_child";
    pid_t pid = -1;
    const int32_t in = srv.start_component([&] {
        char* argv[] = {const_cast<char*>(child.c_str()), nullptr};
        return posix_spawn(&pid, child.c_str(), nullptr, nullptr, argv, environ) == 0 ? static_cast<int>(pid) : -1;
    });
    ASSERT_NE(in, 0);
    std::vector<Handover> outs;
    srv.run(in, [&](InstanceDriver& d) {
        for (const char* pair : {"2\0" "3", "40\0" "2"}) {
            std::string inputs(pair, std::strlen(pair) + 1);
            inputs += std::string(pair + std::strlen(pair) + 1) + '\0';
            d.publish("ADD", inputs, 3);
            Handover h;
            if (!d.next(h)) return;
            outs.push_back(h);
            d.idle();
        }
        d.stop();
        Handover h;
        if (d.next(h)) d.idle();
    });
    srv.join();
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].block, std::string("5\0", 2));
    EXPECT_EQ(outs[1].block, std::string("42\0", 3));
    EXPECT_EQ(srv.heap_problem(), "");
    EXPECT_EQ(srv.field_problems(), "");
    EXPECT_EQ(srv.blocks_in_use(), 0);
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

// The field oracle sees a component that writes one of the server's fields.
TEST_F(ComponentTest, FieldOracleCatchesAWriteToTheServersFields) {
    plx::ComponentServer& srv = server({kAdd});
    const int32_t in = srv.add_instance(::getpid());
    srv.run(in, [&](InstanceDriver& d) {
        d.publish("ADD", fields({"1", "2"}), 1);
        Handover h;
        if (d.next(h)) d.idle();
    });
    char name[80], buf[16];
    ASSERT_EQ(SVCNEXT(name, nullptr), 1);
    SVCGETLEN(buf, sizeof buf);
    srv.put(in + 116, 99);  // as a faulty component would
    SVCRTN("3", 2, 0);
    srv.join();
    EXPECT_NE(srv.field_problems().find("field 116 changed to 99"), std::string::npos) << srv.field_problems();
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

// One component start told to stop at once; true when posixlayer's own log was
// made in the temp directory. Each case needs a process of its own: the library
// keeps what it read of the project's settings.
class PosixlayerLog : public ComponentTest {
protected:
    bool log_after_a_stop() {
        plx::ComponentServer& srv = server({kAdd});
        const int32_t in = srv.add_instance(::getpid());
        srv.run(in, [&](InstanceDriver& d) {
            d.stop();
            Handover h;
            if (d.next(h)) d.idle();
        });
        char name[80];
        EXPECT_EQ(SVCNEXT(name, nullptr), -4);
        srv.join();
        struct stat st;
        return ::stat((temp_ + "ntunix_qtv.log").c_str(), &st) == 0;
    }
};

// posixlayer's own log: only with LOGLEVEL bit 0x1, in the temp directory.
TEST_F(PosixlayerLog, OnlyWithLogLevelBitOne) {
    project("LOGLEVEL", "1");
    EXPECT_TRUE(log_after_a_stop());
}

TEST_F(PosixlayerLog, NoneWithoutLogLevel) {
    EXPECT_FALSE(log_after_a_stop());
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

TEST_F(ComponentTest, CompletionStatusNineIsAcknowledgedWithTen) {
    plx::ComponentServer& srv = server({kAdd});
    const int32_t in = srv.add_instance(::getpid());
    srv.put(in + 36, 9);
    int32_t seen = -1;
    srv.run(in, [&](InstanceDriver& d) {
        for (int i = 0; i < 200 && d.get(36) != 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = d.get(36);
        d.stop();
        Handover h;
        if (d.next(h)) d.idle();
    });
    char name[80];
    EXPECT_EQ(SVCNEXT(name, nullptr), -4);
    srv.join();
    EXPECT_EQ(seen, 10);
}

// A large row after a small pending one hands the pending one over first.
TEST_F(ComponentTest, LargeRowAfterPendingBytesHandsThemOverFirst) {
    plx::ComponentServer& srv = server({{"BIG", {}, {item("T", 1, 5000, 0)}}});
    const int32_t in = srv.add_instance(::getpid());
    std::vector<size_t> sizes;
    srv.run(in, [&](InstanceDriver& d) {
        d.publish("BIG", "", 1);
        Handover h;
        if (!d.next(h)) return;  // outputs
        d.go();
        for (;;) {
            if (!d.next(h)) return;
            sizes.push_back(h.block.size());
            if (h.status == 3) {
                d.idle();
                break;
            }
            d.go();
        }
        d.stop();
        if (d.next(h)) d.idle();
    });
    char name[80], buf[8];
    ASSERT_EQ(SVCNEXT(name, nullptr), 1);
    ASSERT_EQ(SVCGETLEN(buf, sizeof buf), 0);
    ASSERT_EQ(SVCRTN(nullptr, 0, 0), 0);
    ASSERT_EQ(SVCWAIT(), 0);
    const std::string small(98, 's'), large(4000, 'l');
    ASSERT_EQ(SVCRTN(small.data(), 98, 0), 0);
    ASSERT_EQ(SVCRTN(large.data(), 4000, 0), 0);
    ASSERT_EQ(SVCWAIT(), 0);
    ASSERT_EQ(SVCEND(0), 0);
    EXPECT_EQ(SVCNEXT(name, nullptr), -4);
    srv.join();
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], 100u);       // the pending row alone
    EXPECT_EQ(sizes[1], 4002u + 2);  // the large row and the end marker
}

}  // namespace
}  // namespace fwtest
