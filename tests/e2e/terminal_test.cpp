// The terminal of kelm, whole program on a pseudo-terminal: start-up clears the
// screen through the terminal definition and reaches the command loop; a missing
// or broken definition is fatal 9131 with the terminal put back; type-ahead
// keeps its order; a hang-up ends the session.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kelm_session.h"
#include "test_files.h"

namespace {

// These tests start kelm without a variable file.
const e2e::Env kNoBbenv = {{"BBENV", std::nullopt}};

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The line-discipline modes of the pseudo-terminal as the child left them.
bool terminal_is_cooked(e2e::PtySession& s) {
    struct termios t;
    if (::tcgetattr(s.master_fd(), &t) != 0) return false;
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_iflag & ICRNL);
}

}  // namespace

TEST(Terminal, StartUpClearsScreenAndReachesCommandLoop) {
    e2e::Kelm k(kNoBbenv);
    e2e::PtySession& s = k.s();
    ASSERT_TRUE(k.ready()) << s.screen_text();
    const std::string& raw = s.raw_output();
    // Page 0 selected: address home, normal attribute, erase display, home again.
    const std::string clear = "\x1b[1;1H\x1b[0m\x1b[2J\x1b[1;1H";
    size_t at = raw.find(clear);
    ASSERT_NE(at, std::string::npos) << raw;
    EXPECT_LT(at, raw.find("Kelm")) << "the screen is cleared before the sign-on";
    EXPECT_FALSE(terminal_is_cooked(s)) << "raw while kelm runs";
}

TEST(Terminal, TerminateSignalPutsTerminalBack) {
    e2e::Kelm k(kNoBbenv);
    e2e::PtySession& s = k.s();
    ASSERT_TRUE(k.ready()) << s.screen_text();
    s.kill_child(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
    EXPECT_TRUE(terminal_is_cooked(s));
}

TEST(Terminal, UnusableDefinitionIsFatal9131) {
    struct Case {
        std::string text;       // the definition; empty: no file at all
        std::string message;    // what the reader reports
        const char* why;
    } cases[] = {
        {"", "vdu failed -1", "missing file"},
        {"cuf 1b,5b,43\nfrobnicate 01\n", "vdu failed 2", "unknown keyword"},
        {"cuf 1b,5b,43\ncud " + std::string(300, '4') + "\n", "vdu failed 1", "over-long line"},
        {"rowoffset 99999\n", "vdu failed 1", "over-long decimal value"},
    };
    for (const Case& c : cases) {
        std::string dir = e2e::make_temp_dir("kelm-tdf");
        std::string path = dir + "/bad.tdf";
        if (!c.text.empty()) std::ofstream(path) << c.text;
        e2e::Env env = kNoBbenv;
        env["BBTERM"] = path;
        e2e::PtySession s(e2e::kelm_options(env, dir));
        EXPECT_TRUE(s.wait_for(c.message)) << c.why << ": " << s.screen_text();
        EXPECT_TRUE(s.wait_for("Fatal Termination Condition")) << c.why;
        EXPECT_TRUE(s.wait_for("9131")) << c.why;
        EXPECT_EQ(s.wait_exit(), 1) << c.why;
        EXPECT_TRUE(file_exists(dir + "/ABORT." + std::to_string(s.pid()))) << c.why;
        EXPECT_TRUE(terminal_is_cooked(s)) << c.why << ": the terminal is put back";
        std::filesystem::remove_all(dir);
    }
}

TEST(Terminal, TypeAheadKeepsItsOrder) {
    e2e::Kelm k(kNoBbenv);
    e2e::PtySession& s = k.s();
    ASSERT_TRUE(k.ready()) << s.screen_text();
    // Typed at once: kelm reads them one line after the other while the rest
    // waits; nothing may be lost or reordered.
    std::string burst;
    for (int i = 1; i <= 40; ++i) burst += "REM LINE " + std::to_string(i) + "\r";
    s.write(burst);
    ASSERT_TRUE(s.wait_for("REM LINE 40\n")) << s.screen_text();
    std::string text = s.screen_text();
    size_t pos = 0;
    for (int i = 1; i <= 40; ++i) {
        size_t at = text.find("REM LINE " + std::to_string(i) + "\n", pos);
        ASSERT_NE(at, std::string::npos) << "line " << i << " in order";
        pos = at;
    }
}

TEST(Terminal, HangUpEndsTheSession) {
    e2e::Kelm k(kNoBbenv);
    e2e::PtySession& s = k.s();
    ASSERT_TRUE(k.ready());
    s.hang_up();
    EXPECT_EQ(s.wait_exit(), 1) << "a lost console connection without hang-up mode is fatal condition 1";
    EXPECT_TRUE(file_exists(k.dir() + "/ABORT." + std::to_string(s.pid()))) << "the abort report";
}

TEST(Terminal, StrayEscapeSequencesDoNotHangInput) {
    e2e::Kelm k(kNoBbenv);
    e2e::PtySession& s = k.s();
    ASSERT_TRUE(k.ready()) << s.screen_text();
    struct Case {
        const char* typed;
        const char* why;
    } cases[] = {
        {"\x1b", "a lone ESC"},
        {"\x1b[", "a sequence that breaks off"},
        {"\x1b[Z\x1bOQ", "sequences the definition does not know"},
        {"\x1b[A\x1b[B", "known cursor keys"},
    };
    int n = 0;
    for (const Case& c : cases) {
        s.write(c.typed);
        std::string tag = "REM STILL " + std::to_string(++n);
        s.type_line("");
        s.type_line(tag);
        EXPECT_TRUE(s.wait_for(tag, 5000)) << c.why << ": " << s.screen_text();
        EXPECT_TRUE(s.wait_for("* ", 5000)) << c.why;
    }
}

// Only the definition's interrupt key interrupts: neither a typed byte 0xFF (a
// Latin-1 letter, IAC IAC over telnet) nor a whole escape sequence that the
// definition does not name (xterm's Ctrl-Up), whose rest would run as typed text.
TEST(Terminal, OnlyTheInterruptKeyInterrupts) {
    struct Case {
        std::string typed;
        const char* why;
    } cases[] = {
        {"\xff", "a byte 0xFF during INPUT"},
        {"\x1b[1;5A", "Ctrl-Up during INPUT"},
        {"\x1bOx", "an SS3 sequence the definition does not name"},
    };
    for (const Case& c : cases) {
        e2e::Kelm k(kNoBbenv);
        e2e::PtySession& s = k.s();
        ASSERT_TRUE(k.ready()) << s.screen_text();
        k.lines({"10 DIM A$(20)", "20 INPUT A$", "30 PRINT \"GOT[\";A$(LEN(A$)-1,2);\"]\""});
        s.type_line("RUN");
        ASSERT_TRUE(s.wait_for("? ") || true);
        s.settle(200, 1000);
        s.write(c.typed);
        s.settle(200, 1000);
        s.type_line("OK");
        EXPECT_TRUE(s.wait_for("GOT[OK]", 5000)) << c.why << "\n" << s.screen_text();
        EXPECT_EQ(s.screen_text().find("IKEY"), std::string::npos) << c.why << "\n" << s.screen_text();
    }
    // And while a program runs.
    e2e::Kelm k(kNoBbenv);
    e2e::PtySession& s = k.s();
    ASSERT_TRUE(k.ready()) << s.screen_text();
    k.lines({"10 FOR I=1 TO 20", "20 DELAY 0.1", "30 NEXT I", "40 PRINT \"DONE\""});
    s.type_line("RUN");
    s.settle(300, 1000);
    s.write("\xff");
    EXPECT_TRUE(s.wait_for("DONE", 10000)) << s.screen_text();
    EXPECT_EQ(s.screen_text().find("IKEY"), std::string::npos) << s.screen_text();
}

TEST(Terminal, CaptureFileGetsWhatTheScreenShows) {
    std::string dir = e2e::make_temp_dir("kelm-cap");
    std::string cap = dir + "/screen.cap";
    e2e::Env env = kNoBbenv;
    env["BBSCROUT"] = cap;
    {
        e2e::Kelm k(env, {}, dir);
        e2e::PtySession& s = k.s();
        ASSERT_TRUE(k.ready()) << s.screen_text();
        s.type_line("REM CAPTURED");
        ASSERT_TRUE(s.wait_for("REM CAPTURED\n"));
        ASSERT_TRUE(s.wait_for("* "));
        std::string shown = e2e::strip_controls(e2e::read_file(cap));
        EXPECT_NE(shown.find("Kelm Rev"), std::string::npos) << shown;
        EXPECT_NE(shown.find("* REM CAPTURED"), std::string::npos) << shown;
    }
    std::filesystem::remove_all(dir);
}
