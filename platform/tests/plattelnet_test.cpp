// The telnet parser: what each byte sequence yields, fed byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "plattelnet.h"

namespace {

// The events of a byte string as text: data bytes as they are, "<o251,24>" for
// an option request, "<c244>" for a two-byte command.
std::string events(const std::string& in) {
    int state = 0;
    std::string out;
    for (unsigned char b : in) {
        plat::TelnetEvent ev;
        switch (plat::telnet_feed(&state, b, &ev)) {
        case plat::TelnetInput::data: out += static_cast<char>(ev.byte); break;
        case plat::TelnetInput::option:
            out += "<o" + std::to_string(ev.command) + "," + std::to_string(ev.option) + ">";
            break;
        case plat::TelnetInput::command: out += "<c" + std::to_string(ev.command) + ">"; break;
        case plat::TelnetInput::nothing: break;
        }
    }
    return out;
}

TEST(TelnetParser, Table) {
    struct Case {
        std::string in;
        std::string expected;
        const char* why;
    } cases[] = {
        {"ab", "ab", "plain data"},
        {"a\xff\xff" "b", "a\xff" "b", "IAC IAC is the data byte 255"},
        {"a\xff\xfb\x18" "b", "a<o251,24>b", "WILL TERMINAL-TYPE"},
        {"a\xff\xfd\x01" "b", "a<o253,1>b", "DO ECHO"},
        {"a\xff\xf1" "b", "a<c241>b", "NOP takes two bytes"},
        {"a\xff\xf4" "b\xff\xf6" "c", "a<c244>b<c246>c", "IP and AYT take two bytes, the next data byte stays"},
        {"a\xff\xfa\x18\x01xterm\xff\xf0" "b", "ab", "a sub-negotiation is dropped whole"},
        {"a\xff\xfa\x18\xff\xff\xf0\xff\xf0" "b", "ab", "IAC IAC and a lone 240 inside it do not end it"},
        {std::string("a\r\0b", 4), "a\rb", "NUL after CR dropped"},
        {std::string("a\0b", 3), std::string("a\0b", 3), "a NUL elsewhere is data"},
        {"a\r\nb", "a\r\nb", "CR LF passes"},
    };
    for (const Case& c : cases) EXPECT_EQ(events(c.in), c.expected) << c.why;
}

}  // namespace
