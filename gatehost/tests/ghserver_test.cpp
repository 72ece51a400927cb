// The session server's building blocks: string lists and the settings readers,
// the name check and the stored password form, the status of a refusal, the
// failure delays, the reply ring, and the connection handler's telnet answers
// and line reading over a socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "gatehost.h"
#include "ghhandler.h"
#include "ghlogin.h"
#include "ghmonitor.h"
#include "ghreports.h"
#include "ghserial.h"
#include "rttables.h"
#include "ghstrings.h"
#include "ghvalidate.h"

namespace {

std::string block_text(const std::string& b) {
    std::string s;
    for (char c : b) s += c ? std::string(1, c) : std::string("\\0");
    return s;
}

TEST(StringList, Table) {
    gh::StringList l;
    l.Add("PATHEXT=a");
    EXPECT_FALSE(l.Get("PATH", '=')) << "PATHEXT is not PATH";
    EXPECT_EQ(l.Set("PATH=b", '='), 1);
    EXPECT_EQ(l.Count(), 2u) << "a second entry";
    EXPECT_EQ(l.Set("pathext=c", '='), 1);
    EXPECT_EQ(l.Get("PATHEXT", '=').value_or("?"), "c");
    EXPECT_EQ(l.Set("NOSEP", '='), 0) << "no separator: nothing changes";
    EXPECT_EQ(l.Count(), 2u);
    EXPECT_EQ(l.SetIfNew("PATH=z", '=', false), 1);
    EXPECT_EQ(l.Get("path", '=').value_or("?"), "b") << "kept without the override";
    EXPECT_EQ(l.Get("PATH", '=').value_or("?"), "b") << "the value after the first '='";
    gh::StringList m;
    m.Add("b=2");
    m.Add("A=1");
    EXPECT_EQ(block_text(m.ToEnvBlock()), "A=1\\0b=2\\0\\0") << "sorted without regard to case";
    EXPECT_EQ(block_text(gh::StringList().ToEnvBlock()), "\\0") << "an empty list";
    const gh::StringList copy(m);
    EXPECT_EQ(copy.Count(), 2u);
}

TEST(Trimming, Table) {
    struct Case {
        std::string in, trailing, leading;
    } cases[] = {{"   ", " ", ""}, {"  ab  ", "  ab", "ab  "}, {"", "", ""}};
    for (const Case& c : cases) {
        std::string t = c.in, l = c.in;
        gh::TrimTrailingBlanks(t);
        gh::TrimLeadingBlanks(l);
        EXPECT_EQ(t, c.trailing) << "[" << c.in << "]";
        EXPECT_EQ(l, c.leading) << "[" << c.in << "]";
    }
    std::string s = "\r\nkt1\r\n";
    gh::TrimLineEnds(s);
    EXPECT_EQ(s, "kt1");
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        char t[] = "/tmp/kelm-ghset-XXXXXX";
        root_ = ::mkdtemp(t);
        ::setenv("KELMREGISTRY", root_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KELMREGISTRY");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    void key(const std::string& rel, const std::string& lines) {
        std::filesystem::create_directories(root_ + "/" + rel);
        std::ofstream(root_ + "/" + rel + "/values") << lines;
    }
    std::string root_;
};

TEST_F(Settings, ReadersTakeOnlyTheirType) {
    key("Software/Morvath/KELM/2.0/Settings",
        "sz TCPPort=23\ndword TCPPort2=2324\ndword ObitAutoStart=1\nsz AllowSerial=yes\nsz LogSystemCalls=No\n"
        "sz EnvFile=" + std::string(300, 'x') + "\n");
    EXPECT_EQ(gh::ReadSettingDword("TCPPort", 23), 23u) << "a string is not a number";
    EXPECT_EQ(gh::ReadSettingDword("TCPPort2", 0), 2324u);
    EXPECT_EQ(gh::ReadSettingYesNo("ObitAutoStart", 0), 0) << "a number is not a Y/N";
    EXPECT_EQ(gh::ReadSettingYesNo("AllowSerial", 0), 1);
    EXPECT_EQ(gh::ReadSettingYesNo("LogSystemCalls", 1), 0);
    EXPECT_EQ(gh::ReadSettingYesNo("Missing", 1), 1);
    EXPECT_FALSE(gh::ReadSettingString("EnvFile", 256)) << "longer than the buffer";
}

TEST_F(Settings, AdministratorAndNames) {
    key("Software/Morvath/KELM/2.0/USERS/ka", "sz ADMINKEY=\n");
    key("Software/Morvath/KELM/2.0/USERS/kt1", "sz HOMEDIR=/home/kt1\n");
    key("Software/Morvath/KELM/2.0/USERS/kt1/Environment", "sz ADMINKEY=x\n");
    struct Case {
        const char* name;
        int admin;
    } cases[] = {{"ka", 1}, {"kt1", 0}, {"kt1\\Environment", 0}, {"../USERS/ka", 0}, {"nobody", 0}};
    for (const Case& c : cases) EXPECT_EQ(gh::IsAdministrator(c.name), c.admin) << c.name;
    struct Name {
        std::string name;
        bool safe;
    } names[] = {{"kt1", true},  {"", false},        {std::string(128, 'a'), true}, {std::string(129, 'a'), false},
                 {"a\\b", false}, {"a/b", false},    {"a..b", false},               {"a\x01" "b", false},
                 {"a.b", true},  {"bob@realm", true}};
    for (const Name& n : names) EXPECT_EQ(gh::SafeUserName(n.name), n.safe) << n.name;
}

TEST_F(Settings, StoredPasswordWay) {
    // The digest of pw1 over the raw salt bytes 00 11 .. ff, 10000 iterations.
    const std::string form = "10000$00112233445566778899aabbccddeeff$"
                             "7d2e799462489b0ba14e4c9fde6e47f9c59057c3d0bfde3ee498f2bc3df4945c";
    key("Software/Morvath/KELM/2.0/USERS/kt1", "sz QXNTPW=" + form + "\n");
    key("Software/Morvath/KELM/2.0/USERS/empty", "sz HOMEDIR=/tmp\n");
    key("Software/Morvath/KELM/2.0/USERS/empty/Environment", "");
    struct Case {
        const char* user;
        const char* password;
        int code;
        const char* why;
    } cases[] = {
        {"kt1", "pw1", 0, "the right password"},
        {"kt1", "pw2", gh::kCodeStoredWrong, "a wrong one"},
        {"nokey", "pw1", gh::kCodeStoredWrong, "no record: the same code as a wrong password"},
        {"empty", "", 0, "no stored form: the empty password"},
        {"empty", "x", gh::kCodeStoredWrong, "no stored form: nothing else"},
        {"empty\\Environment", "", gh::kCodeStoredWrong, "a subkey is no user"},
        {"../USERS/empty", "", gh::kCodeStoredWrong, "no climbing out of USERS"},
    };
    gh::ResetFailureCounts();
    for (const Case& c : cases) {
        int code = -1;
        const bool ok = gh::ValidateUser(c.user, c.password, &code, true, "", -1);
        EXPECT_EQ(ok, c.code == 0) << c.why;
        EXPECT_EQ(code, c.code) << c.why;
        gh::ResetFailureCounts();
    }
    struct Form {
        std::string stored;
        bool ok;
    } forms[] = {
        {form, true},
        {form.substr(0, form.size() - 1), false},                 // 63 digits
        {"0$00112233445566778899aabbccddeeff$" + form.substr(39), false},
        {"99999999$00112233445566778899aabbccddeeff$" + form.substr(39), false},   // above the cap
        {"10000$0011$" + form.substr(39), false},
        {"garbage", false},
    };
    for (const Form& f : forms) EXPECT_EQ(gh::CheckStoredPassword(f.stored, "pw1"), f.ok) << f.stored;
    const uint8_t salt[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                              0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    EXPECT_EQ(gh::MakeStoredPassword("pw1", salt, 10000), form);
}

TEST(LoginStatus, FromCode) {
    struct Case {
        uint32_t code;
        int status;
    } cases[] = {{0, 0},    {6, 1},    {1314, 2}, {1317, 1}, {1321, 1},      {1322, 2},
                 {1311, 2}, {1323, 1}, {1326, 1}, {1331, 1}, {1332, 2},      {65281, 2},
                 {5, 2},    {0xFFFFFFFFu, 2}};
    for (const Case& c : cases) EXPECT_EQ(gh::StatusFromCode(c.code), c.status) << c.code;
}

TEST(FailureDelay, GrowsPerAddressAndIsCapped) {
    gh::ResetFailureCounts();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gh::FailureDelayMs("10.0.0.1"), 0) << "one connection's three tries";
    EXPECT_EQ(gh::FailureDelayMs("10.0.0.1"), 250);
    EXPECT_EQ(gh::FailureDelayMs("10.0.0.1"), 500);
    EXPECT_EQ(gh::FailureDelayMs("10.0.0.2"), 0) << "another address counts alone";
    int last = 0;
    for (int i = 0; i < 20; ++i) last = gh::FailureDelayMs("10.0.0.1");
    EXPECT_EQ(last, 30000) << "capped";
    gh::ResetFailureCounts();
}

TEST(ReplyRing, LinesAndLimits) {
    char buf[300];
    while (gatehostCountLines() > 0) gatehostGetLine(buf, sizeof buf);
    gh::QueueReplyNumber(123456);
    gh::QueueReplyLine("two\nlines");
    EXPECT_EQ(gatehostCountLines(), 2);
    EXPECT_EQ(gatehostGetLine(buf, 4), '1');
    EXPECT_STREQ(buf, "123") << "cut to the buffer";
    gatehostGetLine(buf, sizeof buf);
    EXPECT_STREQ(buf, "two\nlines") << "a line feed inside: none added";
    EXPECT_EQ(gatehostGetLine(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(gatehostCountLines(), 0);
    gh::QueueReplyLine(std::string(400, 'x'));
    gatehostGetLine(buf, sizeof buf);
    EXPECT_EQ(std::strlen(buf), 255u) << "254 characters and the line feed";
    EXPECT_EQ(buf[254], '\n');
    for (int i = 0; i < 40; ++i) gh::QueueReplyNumber(i);
    EXPECT_EQ(gatehostCountLines(), 32) << "a full ring drops its oldest line";
    gatehostGetLine(buf, sizeof buf);
    EXPECT_STREQ(buf, "8\n");
    while (gatehostCountLines() > 0) gatehostGetLine(buf, sizeof buf);
    EXPECT_EQ(gatehostSendLine("query_runtime"), 0) << "names are compared case-sensitively";
    EXPECT_EQ(gatehostCountLines(), 0);
    EXPECT_EQ(gatehostSendLine("QUERY_RUNTIMEXYZ"), 1) << "a prefix match";
    ASSERT_EQ(gatehostCountLines(), 1);
    gatehostGetLine(buf, sizeof buf);
    EXPECT_STREQ(buf, "0\n") << "not running";
    EXPECT_EQ(gatehostSendLine("GET_JOBS_STRING 5"), 1);
    gatehostGetLine(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), std::to_string(gh::RuntimeJobs()) + "\n") << "the tables are down: next is the list's size";
    gatehostGetLine(buf, sizeof buf);
    EXPECT_STREQ(buf, "0\n") << "found 0";
    EXPECT_EQ(gatehostSendLine("GET_CURRENT_USERS"), 1);
    gatehostGetLine(buf, sizeof buf);
    EXPECT_STREQ(buf, "Runtime not active\n");
    EXPECT_EQ(gh::DispatchCommand("DEINIT_SERVER", true), 0) << "not from a remote session";
}

TEST(SerialMessage, Escapes) {
    struct Case {
        std::string in, out;
    } cases[] = {{"Welcome\\r\\n", "Welcome\r\n"}, {"a\\\\b", "a\\b"}, {"\\x41\\x4a", "AJ"},
                 {"\\xZ1", "Z1"}, {"\\q!", "!"}, {"\\b", "\b"}, {"end\\", "end"}};
    for (const Case& c : cases) EXPECT_EQ(gh::DecodeEscapes(c.in), c.out) << c.in;
}

TEST(Base40, DecodesThePackedName) {
    gh::SetBase40Prefix(" _$#", 4);
    const uint8_t ab1[2] = {0x59, 0xDD}, blanks[2] = {0, 0};
    char out[8];
    EXPECT_EQ(std::string(out, gh::Base40Decode(out, sizeof out, ab1, 2)), "AB1");
    EXPECT_EQ(std::string(out, gh::Base40Decode(out, sizeof out, blanks, 2)), "   ");
    EXPECT_EQ(gh::Base40Decode(out, 2, ab1, 2), 2u) << "cut to the room";
}

// A socket handler on one end of a pair; the test plays the peer on the other.
class Handler : public ::testing::Test {
protected:
    void SetUp() override {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        h_ = std::make_unique<gh::QXSocketHandler>(sv[0]);
        peer_ = sv[1];
    }
    void TearDown() override { ::close(peer_); }
    void send(const std::string& s) { ASSERT_EQ(::write(peer_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    std::string received() {
        std::string out;
        char buf[512];
        for (;;) {
            const ssize_t n = ::recv(peer_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    std::string line(size_t max, unsigned char terminator = '\n') {
        char buf[600];
        size_t n = 0;
        EXPECT_TRUE(h_->ReadLine(buf, max, terminator, &n));
        return std::string(buf, n);
    }
    std::unique_ptr<gh::QXSocketHandler> h_;
    int peer_ = -1;
};

TEST_F(Handler, TelnetAnswers) {
    struct Case {
        std::string in;
        bool echo, echo_locked;
        std::string answer;   // with the echo of the data byte z when echo is on by then
        const char* why;
    } cases[] = {
        {"\xff\xfb\x18", false, false, "\xff\xfe\x18", "WILL TERMINAL-TYPE: DONT"},
        {"\xff\xfd\x18", false, false, "\xff\xfc\x18", "DO TERMINAL-TYPE: WONT"},
        {"\xff\xfc\x01", false, false, "", "WONT: no answer"},
        {"\xff\xfb\x03", false, false, "\xff\xfd\x03", "WILL SUPPRESS-GO-AHEAD: DO"},
        {"\xff\xfd\x01", true, false, "z", "DO ECHO with echo already on: no answer"},
        {"\xff\xfd\x01", false, false, "\xff\xfb\x01z", "DO ECHO turns echo on"},
        {"\xff\xfd\x01", false, true, "", "echo locked: DO ECHO changes nothing"},
        {"\xff\xfe\x01", true, false, "\xff\xfc\x01", "DONT ECHO turns echo off"},
        {"\xff\xfe\x01", true, true, "z", "echo locked: DONT ECHO changes nothing"},
    };
    for (const Case& c : cases) {
        h_->echo = c.echo;
        h_->echoLocked = c.echo_locked;
        send(c.in + "z");
        unsigned char b = 0;
        ASSERT_TRUE(h_->ReadDataByte(&b)) << c.why;
        EXPECT_EQ(b, 'z') << c.why;
        EXPECT_EQ(received(), c.answer) << c.why;
    }
}

TEST_F(Handler, EchoAndWrites) {
    h_->echo = true;
    send(std::string("a\xff\xf1" "b\xff\xff", 6));
    unsigned char b[3];
    for (unsigned char& c : b) ASSERT_TRUE(h_->ReadDataByte(&c));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 3), "ab\xff");
    EXPECT_EQ(received(), "ab\xff\xff") << "NOP without an answer; 255 echoed doubled";
    h_->WriteString("A\xff" "B:");
    EXPECT_EQ(received(), "A\xff\xff" "B:") << "255 doubled in telnet mode";
    h_->telnet = false;
    h_->WriteString("A\xff" "B:");
    EXPECT_EQ(received(), "A\xff" "B:") << "once outside it";
}

TEST_F(Handler, LinesEndAtEveryTelnetLineEnd) {
    struct Case {
        std::string in;
        size_t max;
        std::vector<std::string> lines;
        const char* why;
    } cases[] = {
        {"ab\r\ncd\n", 128, {"ab", "cd"}, "CR LF and LF"},
        {std::string("ab\r\0cd\r\n", 8), 128, {"ab", "cd"}, "CR NUL"},
        {"a\xff\xf4" "b\n", 128, {"ab"}, "IAC IP takes two bytes, not the b"},
        {"a\xff\xfa\x18\x01xterm\xff\xf0" "b\n", 128, {"ab"}, "a sub-negotiation is dropped whole"},
        {"abcdefgh\nnext\n", 3, {"abc", "nex"}, "the rest of a long line is dropped, never the next line"},
    };
    for (const Case& c : cases) {
        h_->echo = false;
        send(c.in);
        for (const std::string& l : c.lines) EXPECT_EQ(line(c.max), l) << c.why;
    }
    h_->telnet = false;
    send("ab\rcd\n");
    EXPECT_EQ(line(128, '\n'), "ab\rcd") << "outside telnet mode only the terminator ends a line";
    send("x");
    ::shutdown(peer_, SHUT_WR);
    char buf[8];
    size_t n = 9;
    EXPECT_FALSE(h_->ReadLine(buf, 7, '\n', &n)) << "the peer closed";
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(h_->state, gh::kClosed);
}

}  // namespace
