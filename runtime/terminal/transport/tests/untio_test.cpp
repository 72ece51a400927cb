// The console transport over a pseudo-terminal pair: the slave stands in as
// standard input, the test types on the master. Covers the read-ahead thread,
// order of type-ahead, the interrupt-key scan, watch strings, suspend and
// resume, the lost connection and the terminal restore; plus the telnet filter.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console_pty_fixture.h"
#include "engine_hooks.h"
#include "kelm_control.h"
#include "pxsignal.h"
#include "term_test_util.h"
#include "tdf.h"
#include "ukbd.h"
#include "uescop.h"
#include "uexcep.h"
#include "untinput.h"
#include "untio.h"

namespace {

class ConsoleOnPty : public ConsoleOnPtyTest {
protected:
    void TearDown() override {
        ConsoleOnPtyTest::TearDown();
        uEXCEP_clear_pending();
        uKBD_reset_match();
    }
    void type(const std::string& s) { ASSERT_EQ(::write(master_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    // Waits (at most 5 s) until the read-ahead thread has delivered something.
    bool arrived() {
        struct pollfd p{uNT_input_event(ctx_), POLLIN, 0};
        return ::poll(&p, 1, 5000) > 0;
    }
    std::string read_ring() {
        std::string out;
        int b;
        while (uNT_lookahead_get(&b)) out += static_cast<char>(b);
        return out;
    }
};

std::atomic<int> g_watch_calls{0};
void on_watch(const unsigned char*, int) { ++g_watch_calls; }

std::vector<int> g_suspend_calls;
void on_suspend(int taken) { g_suspend_calls.push_back(taken); }

void load_definition(const std::string& text) {
    static std::string dir = termtest::temp_dir();
    std::string path = termtest::write_file(dir, "k.tdf", text);
    tdf_reset();
    termtest::StdoutCapture discard;
    ASSERT_EQ(tdf_load(path.c_str()), 0);
}

}  // namespace

TEST_F(ConsoleOnPty, RawWhileRunningRestoredAfter) {
    struct termios t;
    ::tcgetattr(slave_, &t);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw while kelm runs";
    EXPECT_EQ(t.c_iflag & ICRNL, 0u);
    uNT_close_io(ctx_);
    ::tcgetattr(slave_, &t);
    EXPECT_EQ(t.c_lflag, cooked_.c_lflag) << "the modes found at start are back";
    EXPECT_EQ(t.c_iflag, cooked_.c_iflag);
    uNT_restore_terminal();   // a second restore is harmless
}

TEST_F(ConsoleOnPty, TypeAheadKeptInOrderNoneLost) {
    // More than the 4096-byte input buffer, typed while nobody reads.
    std::string typed;
    for (int i = 0; i < 7000; ++i) typed += static_cast<char>(i * 7 % 256);
    std::thread writer([&] {
        size_t off = 0;
        while (off < typed.size()) {
            ssize_t n = ::write(master_, typed.data() + off, std::min<size_t>(500, typed.size() - off));
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
    });
    std::string got;
    while (got.size() < typed.size()) {
        int b;
        ASSERT_EQ(uNT_read_byte(&b, 1), 1);
        got += static_cast<char>(b);
    }
    writer.join();
    EXPECT_EQ(got, typed);
}

TEST_F(ConsoleOnPty, ReadKeySignExtends) {
    type("\xe9");
    EXPECT_EQ(uNT_read_key(), -23);
    uIPCinit();
    uNT_lookahead_put('Q');
    type("R");
    EXPECT_EQ(uNT_read_key(), 'Q') << "the ring comes first";
    EXPECT_EQ(uNT_read_key(), 'R');
}

TEST_F(ConsoleOnPty, InterruptScanBetweenLines) {
    load_definition("esc 1b\nkbf 1b,5b,41\nkbt 17\n");
    struct Case {
        const char* typed;
        bool interrupted;
        const char* ring;   // type-ahead left for later reads
        const char* why;
    } cases[] = {
        {"\x1b", true, "", "a lone interrupt key interrupts"},
        {"\x1b[A", false, "\x1b[A", "an interrupt key leading a key sequence is type-ahead"},
        {"ab\x1b", true, "ab", "keys before it stay in order"},
        {"x", false, "x", "ordinary keys go to the ring"},
    };
    for (const Case& c : cases) {
        uEXCEP_clear_pending();
        uIPCinit();
        type(c.typed);
        ASSERT_TRUE(arrived());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the whole burst is in
        bool resumed = false;
        try {
            uNT_scan_interrupt_keys();
        } catch (const ResumeExecution& r) {   // no program runs: back to command level
            resumed = r.reason == RESUME_COMMAND_MODE;
        }
        EXPECT_EQ(resumed || uEXCEP_escape_pending() == 1, c.interrupted) << c.why;
        EXPECT_EQ(read_ring(), c.ring) << c.why;
    }
}

TEST_F(ConsoleOnPty, KeySequencesDecodeAndStrayEscapesDoNotHang) {
    load_definition("esc 1c\nkbf 1b,5b,41\nkbt 17\nkbf 1b,5b,42\nkbt 1a\n");
    uKBD_reset_match();
    type("\x1b[A");
    EXPECT_EQ(uKBD_decode_key(), 0x17) << "a whole sequence is one key";
    type("\x1b[xq");
    EXPECT_EQ(uKBD_decode_key(), 'q') << "a whole sequence the definition does not name is dropped";
    type("\x1b[\r");
    EXPECT_EQ(uKBD_decode_key(), 0x1b) << "a sequence that breaks off comes out raw";
    EXPECT_EQ(uKBD_decode_key(), '[');
    EXPECT_EQ(uKBD_decode_key(), '\r');
    type("\x1b");
    EXPECT_EQ(uKBD_decode_key(), 0x1b) << "a lone ESC comes out after the short wait";
    type("q");
    EXPECT_EQ(uKBD_decode_key(), 'q');
}

TEST_F(ConsoleOnPty, InterruptKeyThatLeadsSequencesWhileReadingKeys) {
    load_definition("esc 1b\nkbf 1b,5b,41\nkbt 17\n");
    uKBD_reset_match();
    uEXCEP_clear_pending();
    type("\x1b[A");
    EXPECT_EQ(uKBD_decode_key(), 0x17);
    EXPECT_EQ(uEXCEP_escape_pending(), 0) << "a cursor key is no interrupt";
    type("\x1b");
    bool interrupted = false;
    try {
        int k = uKBD_decode_key();
        interrupted = k == 0x1b && uEXCEP_escape_pending() == 1;   // inside a running program
    } catch (const ResumeExecution& r) {
        interrupted = r.reason == RESUME_COMMAND_MODE;             // at command level
    }
    EXPECT_TRUE(interrupted) << "the escape key alone is";
    EXPECT_FALSE(uKBD_partial());
}

TEST_F(ConsoleOnPty, WatchStrings) {
    g_watch_calls = 0;
    ASSERT_EQ(uNT_add_watch_string(ctx_, "\x01\x02\x03", 3, on_watch), 1);
    type("ab\x01\x02\x03\x01\x02\x03" "cd");
    std::string got;
    while (got.size() < 4) {
        int b;
        ASSERT_EQ(uNT_read_byte(&b, 0), 1);
        got += static_cast<char>(b);
    }
    EXPECT_EQ(got, "abcd") << "both matches inside the block are removed";
    EXPECT_EQ(g_watch_calls.load(), 2);
    // Split over two blocks: the first two bytes were delivered already.
    type("\x01\x02");
    ASSERT_TRUE(arrived());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    type("\x03");
    got.clear();
    while (got.size() < 2) {
        int b;
        ASSERT_EQ(uNT_read_byte(&b, 0), 1);
        got += static_cast<char>(b);
    }
    EXPECT_EQ(got, "\x01\x02");
    for (int i = 0; i < 100 && g_watch_calls.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_watch_calls.load(), 3);
}

TEST_F(ConsoleOnPty, SuspendAndResumeKeepInput) {
    g_suspend_calls.clear();
    uNT_set_suspend_callback(ctx_, on_suspend);
    uNTTermIOSuspend(ctx_);
    type("xyz");
    struct pollfd p{uNT_input_event(ctx_), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 300), 0) << "a suspended thread reads nothing";
    uNTTermIOResume(ctx_);
    std::string got;
    while (got.size() < 3) {
        int b;
        ASSERT_EQ(uNT_read_byte(&b, 0), 1);
        got += static_cast<char>(b);
    }
    EXPECT_EQ(got, "xyz");
    // The callback may also have seen the first resume of the set-up.
    ASSERT_GE(g_suspend_calls.size(), 2u);
    EXPECT_EQ(std::vector<int>(g_suspend_calls.end() - 2, g_suspend_calls.end()), (std::vector<int>{1, 0}));
}

TEST_F(ConsoleOnPty, HangUpIsLostConnection) {
    ::close(master_);
    master_ = -1;
    for (int i = 0; i < 250 && !uNT_connection_lost(ctx_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(uNT_connection_lost(ctx_));
    EXPECT_EQ(uNT_write("dropped", 7), 7) << "output after the loss is dropped, not an error";
    // A reader waiting for a key takes the lost-connection handling: without
    // hang-up mode a fatal termination with condition 1.
    int code = -1;
    try {
        uNT_read_key();
    } catch (const FatalTermination& f) {
        code = f.number;
    } catch (const ProcessExit& e) {
        code = 10000 + e.code;
    }
    EXPECT_EQ(code, 1) << "fatal condition 1, not the orderly end of BYE";
}

TEST(TelnetFilter, Table) {
    struct Case {
        std::vector<std::string> blocks;
        std::string expected;
        const char* why;
    } cases[] = {
        {{std::string("A\xff\xff" "B\r\0C", 7)}, "A\xff" "B\rC", "IAC IAC is one 255; NUL after CR dropped"},
        {{"x\xff\xfd\x01y"}, "xy", "IAC DO 1 removed"},
        {{"x\xff\xfa\x18\x01xterm\xff\xf0y"}, "xy", "sub-negotiation removed up to IAC SE"},
        {{"x\xff\xfa\x1f\xf0\x18\xff\xf0y"}, "xy", "a data byte 240 inside it does not end it"},
        {{"1\xff", "\xf1+1"}, "1+1", "IAC NOP split over two blocks"},
        {{"\xff", "\xfb", "\x03z"}, "z", "command and option in separate blocks"},
        {{"a\xff\xf4" "b\xff\xf6" "c"}, "abc", "IAC IP and IAC AYT take two bytes, not the next data byte"},
    };
    for (const Case& c : cases) {
        int state = 0;
        std::string out;
        for (const std::string& b : c.blocks) {
            std::string buf = b;
            int n = uNT_telnet_filter(&state, reinterpret_cast<unsigned char*>(buf.data()), static_cast<int>(buf.size()));
            out += buf.substr(0, static_cast<size_t>(n));
        }
        EXPECT_EQ(termtest::hex(out), termtest::hex(c.expected)) << c.why;
    }
}

// Ordinary output of a character session on a socket: only 255 changes.
TEST(TelnetOutput, CharacterSessionDoublesIacOnly) {
    struct Case {
        std::string in, out;
        const char* why;
    } cases[] = {
        {"A\xff" "B", "A\xff\xff" "B", "255 goes out as IAC IAC"},
        {"\xff\xf0", "\xff\xff\xf0", "240 after it stays one byte"},
        {"A\rB\r\n", "A\rB\r\n", "CR is not changed outside collection"},
    };
    for (const Case& c : cases) {
        unsigned char buf[16];
        int n = uNT_escape_iac(reinterpret_cast<const unsigned char*>(c.in.data()), static_cast<int>(c.in.size()), buf);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)), c.out) << c.why;
    }
}

TEST(TelnetOutput, TranslationOfCollectedOutput) {
    struct Case {
        std::string in, out;
        const char* why;
    } cases[] = {
        {"A\rB", std::string("A\r\0B", 4), "lone CR gets a NUL"},
        {"A\r\n", "A\r\n", "CR LF unchanged"},
        {"\xff", "\xff\xff", "255 doubled"},
        {"A\r", std::string("A\r\0", 3), "CR at the end of the call"},
    };
    for (const Case& c : cases) {
        unsigned char buf[16];
        int n = uNT_translate_out(reinterpret_cast<const unsigned char*>(c.in.data()), static_cast<int>(c.in.size()), buf);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)), c.out) << c.why;
    }
}

TEST_F(ConsoleOnPty, TimersEndTheKeyWait) {
    struct Case {
        bool input_timer;
        const char* why;
    } cases[] = {
        {true, "the INPUT timer raises error 9185 from inside the read"},
        {false, "the program timer resumes the program at its next line"},
    };
    for (const Case& c : cases) {
        uIPCinit();
        if (c.input_timer) uNT_input_timer_start(1);
        else uNT_timer_start(1);
        int error = 0, reason = -1;
        try {
            uNT_read_key();
        } catch (const FatalTermination& f) {   // no command loop yet: errors are fatal
            error = f.number;
        } catch (const ResumeExecution& r) {
            reason = r.reason;
        }
        if (c.input_timer) EXPECT_EQ(error, 9185) << c.why;
        else EXPECT_EQ(reason, RESUME_NEXT_LINE) << c.why;
        EXPECT_EQ(uNT_timer_running(), 0) << c.why;
    }
}

namespace {

int g_messages = 0;

// The receiver of the message signal: on its first call a second message
// signal arrives, and it returns only once the signal thread holds it pending;
// the second message is the typed "K".
void receive_while_another_arrives() {
    if (++g_messages != 1) {
        uNT_push_input("K", 1);
        return;
    }
    ASSERT_EQ(px::kill(::getpid(), 52), 0);
    for (int i = 0; i < 20000 && px::posix_peek_signal() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(px::posix_peek_signal(), 52);
}

// The signal thread of the process layer on a namespace of its own, and the
// receiver above, while it lives.
class MessageSignals {
public:
    MessageSignals() : ipc_(termtest::temp_dir()), saved_(engine_hooks()) {
        ::setenv("KELMIPCDIR", ipc_.c_str(), 1);
        started_ = px::posix_signal_start() == 0;
        EngineHooks hooks = saved_;
        hooks.receive_message = receive_while_another_arrives;
        engine_hooks_install(hooks);
        g_messages = 0;
    }
    ~MessageSignals() {
        engine_hooks_install(saved_);
        px::posix_signal_stop();
        ::unsetenv("KELMIPCDIR");
        std::error_code ec;
        std::filesystem::remove_all(ipc_, ec);
    }
    bool started() const { return started_ && !ipc_.empty(); }

private:
    std::string ipc_;
    EngineHooks saved_;
    bool started_ = false;
};

}  // namespace

TEST_F(ConsoleOnPty, SignalArrivingWhileOneIsHandledStaysForTheNextWait) {
    MessageSignals signals;
    ASSERT_TRUE(signals.started());
    ASSERT_EQ(px::kill(::getpid(), 52), 0);
    EXPECT_FALSE(uNT_wait_input(60000)) << "a signal, no key";
    EXPECT_EQ(g_messages, 1);
    EXPECT_EQ(px::posix_peek_signal(), 52) << "the signal that came meanwhile is still pending";
    EXPECT_TRUE(uNT_wait_input(60000)) << "the next wait acts on it: its text is in the ring";
    EXPECT_EQ(g_messages, 2);
    EXPECT_EQ(px::posix_peek_signal(), 0);
    EXPECT_EQ(read_ring(), "K");
}

TEST_F(ConsoleOnPty, MessageTakenAfterAWaitIsTheNextKey) {
    MessageSignals signals;
    ASSERT_TRUE(signals.started());
    // Only this timer would end a wait begun with the message's text left in the ring.
    uNT_timer_start(60);
    ASSERT_EQ(px::kill(::getpid(), 52), 0);
    int key = -1;
    try {
        key = uNT_read_key();
    } catch (const ResumeExecution&) {
        key = -2;
    }
    uNT_timer_stop();
    EXPECT_EQ(key, 'K') << "the text of the second message, not the timer";
    EXPECT_EQ(g_messages, 2);
}
