// Checks the harness itself with ordinary programs, so that a failing kelm test
// is never the harness's fault.
#include <gtest/gtest.h>

#include "pty_session.h"

namespace {

TEST(Harness, StripControls) {
    struct Case { const char* raw; const char* text; const char* why; } cases[] = {
        {"\x1b[2J\x1b[1;1Hhello", "hello", "CSI clear and cursor address"},
        {"a\x1b[1;31mb\x1b[0mc", "abc", "attributes"},
        {"x\x1b]0;title\ay", "xy", "OSC title ended by BEL"},
        {"line\r\nnext", "line\nnext", "carriage return dropped"},
        {"\x1b(Bok", "ok", "character set selection"},
        {"tab\there", "tab\there", "tab kept"},
    };
    for (auto& c : cases) EXPECT_EQ(e2e::strip_controls(c.raw), c.text) << c.why;
}

TEST(Harness, EchoesInputAndReadsExitStatus) {
    e2e::PtySession s({{"/bin/sh", "-c", "read x; echo got:$x; exit 3"}, {}, {}});
    s.type_line("abc");
    EXPECT_TRUE(s.wait_for("got:abc"));
    EXPECT_EQ(s.wait_exit(), 3);
}

TEST(Harness, RunsInFreshDirectoryWithGivenEnvironment) {
    e2e::PtySession s({{"/bin/sh", "-c", "pwd; echo v=$KELMX; ls | wc -l"}, {{"KELMX", "42"}}, {}});
    EXPECT_TRUE(s.wait_for(s.dir()));
    EXPECT_TRUE(s.wait_for("v=42"));
    EXPECT_TRUE(s.wait_for("0"));
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Harness, WaitForTimesOutAndHangUpReachesChild) {
    e2e::PtySession s({{"/bin/sh", "-c", "trap 'exit 9' HUP; while :; do sleep 0.05; done"}, {}, {}});
    EXPECT_FALSE(s.wait_for("never", 300));
    s.hang_up();
    int st = s.wait_exit();
    EXPECT_TRUE(st == 9 || st == 128 + 1) << st;
}

}  // namespace
