// Debug mode: a description file drives the SVC calls; the listings, the
// variables, binary values, the row limit, contexts and the log file.
#include <fstream>
#include <sstream>
#include <string>

#include "svclink.h"
#include "svclink_fixture.h"

namespace fwtest {
namespace {

std::string g_out;
int g_waits = 0;
void capture(const char* text) { g_out += text; }
void key(char* buf) {
    ++g_waits;
    buf[0] = '\0';
}

class DebugTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        server_ = std::make_unique<plx::ComponentServer>(
            "P1", temp_,
            std::vector<plx::AreaService>{
                {"ADD", {item("A", 1, 9, 1), item("B", 1, 9, 1), item("SUM", 1, 10, 2)}, {}},
                {"BIN", {item("X", 5, 4, 1)}, {}},
                {"LIST", {}, {item("K", 1, 5, 0), item("V", 1, 5, 0)}}},
            1 << 20, std::vector<plx::AreaContext>{{"C1", {item("U", 1, 5, 0)}}});
        g_out.clear();
        g_waits = 0;
    }
    std::string file(const std::string& text) {
        const std::string path = dir_ + "/requests.txt";
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(DebugTest, RequestsFromTheFileWithVariables) {
    const std::string path = file(
        "# two requests\n"
        "*service = SRV.ADD\n"
        "  $SUM\n"
        "A = 2\n"
        "b=3   \n"
        "*end\n"
        "\n"
        "*service = add\n"
        "A = $SUM\n"
        "B = @" + dir_ + "/value\n"
        "*end\n");
    std::ofstream(dir_ + "/value") << "7";
    ASSERT_EQ(SVCDBG(path.c_str()), 0);
    SVCDBG_IO(reinterpret_cast<void*>(&capture), reinterpret_cast<void*>(&key));
    char name[80], buf[4096];
    ASSERT_EQ(SVCNEXT(name, nullptr), 0);
    EXPECT_STREQ(name, "ADD");
    EXPECT_EQ(SVCPARAMLEN(), 4096);
    ASSERT_EQ(SVCGET(buf), 0);
    EXPECT_EQ(std::string(buf, 4), std::string("2\0" "3\0", 4));
    EXPECT_EQ(SVCRTN("5", 2, 0), 0);
    EXPECT_EQ(g_out,
              "Service ADD\r\nInputs:\r\nA : 2\r\nB : 3\r\n"
              "Outputs:\r\nSUM : 5\r\nHit <return> or CTRL-J to continue ..");
    EXPECT_EQ(g_waits, 1);
    g_out.clear();
    ASSERT_EQ(SVCNEXT(name, nullptr), 0);
    ASSERT_EQ(SVCGET(buf), 0);
    EXPECT_EQ(std::string(buf, 4), std::string("5\0" "7\0", 4));
    SVCERR(1, "oops");
    EXPECT_NE(g_out.find("\r\nFATAL error condition from service ADD\r\nmessage is : oops\r\n"
                         "hit <return> or CTRL-J to continue .."),
              std::string::npos)
        << g_out;
    EXPECT_EQ(SVCNEXT(name, nullptr), -1);
}

TEST_F(DebugTest, BinaryValuesRowLimitAndUnknownService) {
    const std::string path = file(
        "*service = BIN\nX = 41000042\n*end\n"
        "*service = BIN\nX = 41420000\n*end\n"
        "*service = LIST\n*maxrow = 2\n*end\n"
        "*service = NOPE\n*end\n");
    ASSERT_EQ(SVCDBG(path.c_str()), 0);
    SVCDBG_IO(reinterpret_cast<void*>(&capture), reinterpret_cast<void*>(&key));
    char name[80], buf[4096];
    for (const char* listed : {"X : 41000042\r\n", "X : 4142\r\n"}) {
        g_out.clear();
        ASSERT_EQ(SVCNEXT(name, nullptr), 0);
        ASSERT_EQ(SVCGET(buf), 0);
        EXPECT_NE(g_out.find(listed), std::string::npos) << g_out;
    }
    ASSERT_EQ(SVCNEXT(name, nullptr), 0);
    ASSERT_EQ(SVCGET(buf), 0);
    SVCRTN(nullptr, 0, 0);
    g_out.clear();
    SVCRTN("a\0b", 4, 0);
    EXPECT_EQ(SVCWAIT(), 0);
    SVCRTN("c\0d", 4, 0);
    EXPECT_EQ(SVCWAIT(), 1);
    EXPECT_NE(g_out.find("\r\nresult row from service LIST\r\nK : a\r\nV : b\r\n"), std::string::npos) << g_out;
    EXPECT_EQ(SVCEND(0), 0);
    g_out.clear();
    EXPECT_EQ(SVCNEXT(name, nullptr), -1);
    EXPECT_EQ(g_out, "\r\nCould not find service description for NOPE\r\nEnsure the KZ runtime is initialised\r\n");
}

TEST_F(DebugTest, ContextsAndTheLogFile) {
    project("DebugLogFile", dir_ + "/debug.log");
    const std::string path = file("*context = C1\nU = hello\n*end\n*service = ADD\nA = 1\n*end\n");
    ASSERT_EQ(SVCDBG(path.c_str()), 0);
    char name[80], buf[4096], ctx[8192];
    ASSERT_EQ(SVCNEXT(name, ctx), 0);
    EXPECT_STREQ(ctx, "hello");
    ASSERT_EQ(SVCGET(buf), 0);
    SVCRTN("2", 2, 0);
    SVCPUTCONTEXT("bye!!");
    EXPECT_EQ(SVCGETCONTEXT(ctx), 6);
    EXPECT_STREQ(ctx, "bye!!");
    std::ifstream log(dir_ + "/debug.log");
    std::stringstream s;
    s << log.rdbuf();
    EXPECT_NE(s.str().find("Outputs:\r\nSUM : 2\r\n"), std::string::npos) << s.str();
    EXPECT_EQ(SVCDBG((dir_ + "/missing").c_str()), 1);
    EXPECT_TRUE(logged("DBG initialization problem : fopen(" + dir_ + "/missing... : cwd="));
}

}  // namespace
}  // namespace fwtest
