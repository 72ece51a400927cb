// The framework's inner calls: the logger (filter, formats, event lines, the
// source name), the user texts, the settings reader's size rules, the error
// texts, and the zero-run codec and checksum of the utilities.
#include <cstring>
#include <string>

#include "framework_fixture.h"
#include "svclog.h"
#include "svcplat.h"
#include "svcutil.h"

namespace fwtest {
namespace {

TEST_F(FrameworkTest, LoggerFiltersByCategoryAndFormats) {
    svc_set_log_level(0);
    EXPECT_EQ(svc_log_info(0, 1023, "_read", 12), 0 + 0);  // category 0 answers 0 when dropped
    EXPECT_TRUE(events().empty());
    svc_set_log_level(1);
    errno = ENOENT;
    svc_log_info(0, 1023, "_read", 12);
    auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, "INFORMATION");
    EXPECT_EQ(e[0].first, "");
    const std::string expect = "System call failed : _read (12) (errno=2 : No such file or directory) (pid = " +
                               std::to_string(::getpid()) + ", tid = ";
    EXPECT_EQ(e[0].text.substr(0, expect.size()), expect);
    svc_set_log_level(33);
    svc_log_info(0, 1115, "timed", 0);
    e = events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].text[0], '(');
    EXPECT_NE(e[1].text.find(" s) timed"), std::string::npos) << e[1].text;
    svc_set_log_level(0);
}

TEST_F(FrameworkTest, LoggerFallbackTextAndSourceName) {
    svc_log_info(6, 1158, "the text", 0);
    // Categories 6 to 8 are errors; 6 names the last error first.
    auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, "ERROR");
    EXPECT_EQ(e[0].first.rfind("GetLastError: ", 0), 0u);
    EXPECT_EQ(e[0].text.rfind("Could not find text for message 1158\\nString = the text (pid = ", 0), 0u)
        << e[0].text;
    EXPECT_EQ(e[0].source, "Morvath.PLXAS_Unknown");
    ::setenv("PLX_PROJ", "P1", 1);
    setting("machine", "Software\\Morvath\\PLX_Server\\P1", "PROJ", "ABC");
    svc_log_info(11, 1169, "with\ttab", 0);
    e = events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].source, "Morvath.ABC");
    EXPECT_EQ(e[1].text.rfind("Client comms: with\\ttab", 0), 0u);
    ::unsetenv("PLX_PROJ");
}

TEST_F(FrameworkTest, LoggerTakesServerTextsAsArguments) {
    svc_log_info(6, 1043, "%s%n%d %x", 0);
    auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].text.rfind("Connect failed : %s%n%d %x (errno=", 0), 0u) << e[0].text;
    // A text longer than the limit is cut.
    svc_log_info(6, 1115, std::string(20000, 'z').c_str(), 0);
    e = events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1].text.size(), kSvcLogTextMax);
}

TEST_F(FrameworkTest, UserTexts) {
    EXPECT_STREQ(UserText(25), "UserText: message not found");
    EXPECT_STREQ(UserText(-1), "UserText: message not found");
    EXPECT_STREQ(UserText(18), "Already connected.");
    EXPECT_STREQ(UserText(6), "Failed to initalise network.");
    EXPECT_STREQ(UserText(4), "Failed to connect to server (%s %d). Error %d");
}

TEST_F(FrameworkTest, ErrorTexts) {
    EXPECT_EQ(svc_error_text(10061), "No connection could be made because the target machine actively refused it.");
    EXPECT_EQ(svc_error_text(11001), "No such host is known.");
    EXPECT_EQ(svc_error_text(ECONNREFUSED), std::string(std::strerror(ECONNREFUSED)));
    EXPECT_EQ(svc_error_text(9999), "FormatMessage failed!  GetLastError = 9999.");
    EXPECT_EQ(svc_winsock_code(ETIMEDOUT), 10060);
    EXPECT_EQ(svc_winsock_code(ECONNREFUSED), 10061);
}

TEST_F(FrameworkTest, SettingSizesAndStores) {
    const char* key = "Software\\Morvath\\PLX_Client\\K";
    setting("machine", key, "short", "abc");
    setting("machine", key, "long", std::string(2047, 'l'));
    setting("machine", key, "huge", std::string(2048, 'h'));
    setting("user", key, "empty", "");
    setting("machine", key, "empty", "machine");
    setting("machine", key, "Mixed", "case");
    struct Case {
        const char* name;
        int capacity;
        int length;
        char first;
    };
    const Case cases[] = {
        {"short", 256, 3, 'a'},  {"long", 256, 255, 'l'},   {"long", 4096, 2047, 'l'},
        {"huge", 256, 0, '\0'},  {"huge", 4096, 2048, 'h'}, {"empty", 256, 7, 'm'},
        {"MIXED", 256, 4, 'c'},  {"absent", 256, 0, '\0'},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.name) + "/" + std::to_string(t.capacity));
        std::string buf(static_cast<size_t>(t.capacity), 'q');
        int n = t.capacity;
        svc_get_client_setting("K", t.name, buf.data(), &n);
        EXPECT_EQ(n, t.length);
        EXPECT_EQ(buf[0], t.first);
        EXPECT_EQ(buf[static_cast<size_t>(n)], '\0');
    }
}

TEST(FrameworkUtilities, ZeroRunCodec) {
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {
        {std::string("\x41\x00\x00\x00\x01\x42", 6), std::string("\x41\x01\x04\x01\x01\x42", 6)},
        {std::string(300, '\0'), std::string("\x01\xff\x01\x2f", 4)},
        {std::string(254, '\0'), std::string("\x01\xff", 2)},
        {std::string(255, '\0'), std::string("\x01\xff\x01\x02", 4)},
        {"", ""},
        {"\x01", std::string("\x01\x01", 2)},
    };
    for (const Case& t : cases) {
        std::string out(t.bytes.size() * 2 + 1, 'q');
        BinToStr(t.bytes.data(), static_cast<int>(t.bytes.size()), out.data());
        EXPECT_EQ(std::string(out.c_str()), t.text);
        std::string back(t.bytes.size(), 'q');
        EXPECT_EQ(StrToBin(t.text.c_str(), back.data(), static_cast<int>(back.size())),
                  static_cast<int>(t.bytes.size()));
        EXPECT_EQ(back, t.bytes);
    }
    // A run past the capacity moves the position only.
    char small[4];
    EXPECT_EQ(StrToBin("\x01\x0a", small, 4), 9);
}

TEST(FrameworkUtilities, Checksum) {
    struct Case {
        std::string bytes;
        unsigned sum;
    };
    const Case cases[] = {{"abc", 0x024D0127u}, {"\x80", 0x00620062u}, {"\xff\xff", 0x00E000E0u}, {"", 1u}};
    for (const Case& t : cases) {
        unsigned sum = 0;
        EXPECT_EQ(SVCCHKSUM(t.bytes.data(), static_cast<int>(t.bytes.size()), &sum), 0);
        EXPECT_EQ(sum, t.sum) << t.bytes;
    }
}

TEST_F(FrameworkTest, SvcLogWritesByFlag) {
    svc_set_log_level(0);
    SVCLOG("always", 0);
    SVCLOG("only with a level", 1);
    svc_set_log_level(1);
    SVCLOG("now with a level", 1);
    svc_set_log_level(0);
    auto e = events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].type, "ERROR");
    EXPECT_EQ(e[0].text.rfind("EZO : always", 0), 0u);
    EXPECT_EQ(e[1].type, "INFORMATION");
    EXPECT_EQ(e[1].text.rfind("EZO : now with a level", 0), 0u);
}

}  // namespace
}  // namespace fwtest
