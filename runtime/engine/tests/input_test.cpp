// INPUT run through the translator and the engine: answers typed at the
// terminal (type-ahead in the lookahead ring) and lines of a channel (a file in
// memory behind the channel operations): the item kinds, several items on a
// line, retries and errors of bad answers, the read-ahead given back, the end of
// a file, TIM and the time left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "channel_input.h"
#include "kelm_control.h"
#include "pool_fixture.h"
#include "sm.h"
#include "term.h"
#include "term_test_util.h"
#include "uengine.h"
#include "uexcep.h"
#include "uinpnew.h"
#include "ukbd.h"
#include "ulman.h"
#include "unitran.h"
#include "untinput.h"
#include "uinpnew_stmt.h"
#include "usst.h"
#include "ustr.h"
#include "variable_support.h"

namespace {

// Channel 3 (and 4, open for output only) over a file in memory.
struct MemoryChannel {
    std::string data;
    size_t pos = 0;
    ChannelRecord record3, record4;
};
MemoryChannel g_file;

ChannelRecord* select_channel(int channel) {
    if (channel == 3) return &g_file.record3;
    if (channel == 4) return &g_file.record4;
    uEXCEP_raise_error(channel < 0 || channel > 30 ? 27 : 44);
}
int read_channel(int, void* buffer, int n) {
    const size_t k = std::min(static_cast<size_t>(n), g_file.data.size() - g_file.pos);
    std::memcpy(buffer, g_file.data.data() + g_file.pos, k);
    g_file.pos += k;
    return static_cast<int>(k);
}
int64_t seek_back(int, int64_t n) {
    g_file.pos -= static_cast<size_t>(n);
    return static_cast<int64_t>(g_file.pos);
}

class InputTest : public PoolTest {
protected:
    void SetUp() override {
        PoolTest::SetUp();
        set_env("BBDEBUG", "Y");
        unset_env("BBICHR");
        make_translating_pool();
        uEXCEP_state() = ErrorHandlerState{};
        saved_ops_ = channel_input_ops();
        channel_input_install({select_channel, read_channel, seek_back});
        uINPNEW_init();
        sm_init(4096, [](const void* b, int n) { return term_write_stdout(b, n); });
    }
    void TearDown() override {
        uINPNEW_discard_readahead();
        channel_input_install(saved_ops_);
        uIPCinit();
        uKBD_reset_match();
        UNITRAN_set_mode_flags(0);
        PoolTest::TearDown();
    }
    // Types a line as the command loop would, continuing after branches and
    // at the next line after a time-out, as its restart point does.
    void type(const std::string& line) {
        std::snprintf(UNITRAN_line_buffer(), UNITRAN_LINE_MAX + 1, "%s", line.c_str());
        UNITRAN_set_mode_flags(0);
        bool first = true;
        for (;;) {
            try {
                if (first) UNITRAN_translate_typed_line();
                else uENGINE_continue();
                break;
            } catch (const ResumeExecution& r) {
                first = false;
                if (r.reason == RESUME_NEXT_LINE) {
                    uNT_timer_take();
                    if (!uLMAN_run_next_line()) break;
                } else if (r.reason != RESUME_AT_BRANCH && r.reason != RESUME_CURRENT_POSITION) {
                    break;
                }
                UNITRAN_set_mode_flags(UNITRAN_MODE_RUNNING);
            }
        }
        UNITRAN_set_mode_flags(0);
    }
    // Runs the program with the keys typed ahead and the file behind channel 3;
    // the error number raised (0 none).
    int run(const std::vector<std::string>& lines, const std::string& keys = "", const std::string& file = "") {
        type("NEW");
        for (const auto& l : lines) type(l);
        uIPCinit();
        uNT_push_input(keys.data(), static_cast<int>(keys.size()));
        uINPNEW_discard_readahead();
        g_file.data = file;
        g_file.pos = 0;
        g_file.record3 = ChannelRecord{};
        g_file.record3.kind = 0;
        g_file.record4 = ChannelRecord{};
        g_file.record4.kind = 1;
        uEXCEP_state().err_value = 0;
        termtest::StdoutCapture out;
        type("RUN");
        uNT_flush_terminal();
        for (char c : out.take())
            if (c != '\r') screen_ += c;
        return uEXCEP_state().err_value;
    }
    // What the runs since the last look showed.
    std::string screen() { return std::exchange(screen_, std::string()); }
    // The items of INPUT USING, run straight on their handlers (PRINT USING,
    // which the statement starts with, is not part of this build): string
    // operand 1 on the whole of the variable.
    static void target(const char* name) {
        const int v = uSST_find_var(name);
        StringOperand& s = uENGINE_regs.s1;
        s.data = uSTR_address(uSST_var_offset(v));
        s.length = uSST_var_dim(v);
        s.kind = STR_WHOLE;
        s.variable = v;
        s.start = 1;
    }
    void set_file(const std::string& file) {
        uINPNEW_discard_readahead();
        g_file.data = file;
        g_file.pos = 0;
        g_file.record3 = ChannelRecord{};
    }
    static NumericValue num(const char* name) { return numeric_variable(name); }
    static std::string str(const char* name) { return string_variable(name); }

    ChannelInputOps saved_ops_{};
    std::string screen_;
};

}  // namespace

TEST_F(InputTest, TerminalAnswers) {
    struct Case {
        std::vector<std::string> program;
        std::string keys;
        const char* a;       // expected A (or nullptr)
        const char* b;       // expected B
        const char* x;       // expected X$
        const char* y;       // expected Y$
        const char* why;
    } cases[] = {
        {{"10 INPUT A,B"}, "12, 34\r", "12", "34", nullptr, nullptr, "two numbers on one line"},
        {{"10 INPUT A"}, "1 2\r", "12", nullptr, nullptr, nullptr, "blanks inside a number are skipped"},
        {{"10 INPUT A"}, "-7x\r5\r", "5", nullptr, nullptr, nullptr, "a bad number is asked again"},
        {{"10 INPUT A"}, "- 42\r", "-42", nullptr, nullptr, nullptr, "the sign, then digits"},
        {{"10 INPUT A,B"}, "3\r4\r", "3", "4", nullptr, nullptr, "the second item on a fresh line"},
        {{"10 DIM X$(10),Y$(10)", "20 INPUT X$,Y$"}, "\"A,B\",C\r", nullptr, nullptr, "A,B", "C", "a quoted item keeps its comma"},
        {{"10 DIM X$(10),Y$(10)", "20 INPUT X$,Y$"}, "\"A\"z,B\rQ,R\r", nullptr, nullptr, "Q", "R", "text after a quote: asked again"},
        {{"10 DIM X$(3)", "20 INPUT X$"}, "ABCDEF\r", nullptr, nullptr, "ABC", nullptr, "characters beyond the capacity are dropped"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.program, c.keys), 0) << c.why;
        if (c.a) {
            EXPECT_EQ(num("A"), std::stoll(c.a)) << c.why;
        }
        if (c.b) {
            EXPECT_EQ(num("B"), std::stoll(c.b)) << c.why;
        }
        if (c.x) {
            EXPECT_EQ(str("X$"), c.x) << c.why;
        }
        if (c.y) {
            EXPECT_EQ(str("Y$"), c.y) << c.why;
        }
    }
    EXPECT_EQ(run({"10 INPUT A"}, std::string(60, '9') + "\r3\r"), 0) << "too many digits is no number";
    EXPECT_EQ(num("A"), 3);
    EXPECT_EQ(run({"10 DIM X$(200)", "20 INPUT X$"}, std::string(140, 'x') + "\r"), -18)
        << "an item longer than the line length";
}

TEST_F(InputTest, PromptsOnTheScreen) {
    screen();
    run({"10 INPUT A,B"}, "1\r2\r");
    EXPECT_EQ(screen(), " ? 1\n ? 2\n") << "the default prompt, then the continuation prompt";
    run({"10 INPUT \"Name: \",A"}, "7\r");
    EXPECT_EQ(screen(), "Name: 7\n") << "a prompt text takes the default prompt's place";
    run({"10 INPUT A"}, "x\r8\r");
    EXPECT_EQ(screen(), " ? x\n?8\n") << "the retry mark";
    run({"10 INPUT A;", "20 PRINT \"!\""}, "9\r");
    EXPECT_EQ(screen(), " ? 9!\n") << "a \";\" after the item keeps the answer's row";
}

TEST_F(InputTest, ChannelLines) {
    struct Case {
        std::vector<std::string> program;
        std::string file;
        int error;
        const char* why;
    } cases[] = {
        {{"10 INPUT FILE[3],A,B"}, "12,34\n", 0, "numbers from a file"},
        {{"10 INPUT FILE[3],A"}, "-7x\n", 46, "a bad number from a file is error 46"},
        {{"10 DIM X$(9)", "20 INPUT FILE[3],X$"}, "\"A\"b\n", 46, "text after a quote from a file"},
        {{"10 INPUT FILE[4],A"}, "1\n", 47, "a channel open for output only"},
        {{"10 INPUT FILE[9],A"}, "1\n", 44, "a channel that is not open"},
        {{"10 INPUT FILE[3],A,B", "20 INPUT FILE[3],A"}, "5\n", 15, "after its end was met, the next INPUT is error 15"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.program, "", c.file), c.error) << c.why;
    EXPECT_EQ(run({"10 INPUT FILE[3],A,B"}, "", "12,34\n"), 0);
    EXPECT_EQ(num("A"), 12);
    EXPECT_EQ(num("B"), 34);
}

TEST_F(InputTest, WholeLineAndKeyItems) {
    ASSERT_EQ(run({"10 DIM X$(10),Y$(10),K$(2),L$(1)"}), 0);
    // Two whole-line items over AB CR LF CD CR LF: AB, then at once the empty
    // line the LF ends; the file then stands right after the CR.
    for (const char* ichr : {"", "N"}) {
        set_env("BBICHR", ichr);
        set_file("AB\r\nCD\r\n");
        uINPNEW_start(3, true);
        target("X$");
        uOP_ISUSE();
        EXPECT_EQ(str("X$"), "AB");
        if (*ichr == 0) {
            uINPNEW_discard_readahead();
            EXPECT_EQ(g_file.pos, 3u) << "right after the CR";
            uINPNEW_start(3, true);
        }
        target("Y$");
        uOP_ISUSE();
        EXPECT_EQ(str("Y$"), *ichr ? "CD" : "") << "BBICHR=" << ichr << ": the line feed skipped, or a line of its own";
    }
    unset_env("BBICHR");

    // The key that ended the line; with FKT a function key as its prefix and letter.
    const std::string f1 = "AB\x1bOP";
    struct Case {
        std::string keys;
        bool fkt;
        const char* target;
        std::string key;
        const char* why;
    } cases[] = {
        {"AB\r", false, "K$", "\r", "Return"},
        {"AB\n", false, "K$", "\n", "line feed"},
        {"AB\x1e" "q", true, "K$", "\x1eq", "FKT: the prefix and the letter in two characters"},
        {"AB\x1e" "q", true, "L$", "q", "FKT: only the letter in one"},
    };
    for (const Case& c : cases) {
        set_env("BBCHAR", c.fkt ? "FKT" : "");
        uINPNEW_read_bbchar();
        uIPCinit();
        uKBD_reset_match();
        uNT_push_input(c.keys.data(), static_cast<int>(c.keys.size()));
        termtest::StdoutCapture out;
        uINPNEW_input_from_terminal(0);
        target("X$");
        uOP_ISUSE();
        target(c.target);
        uOP_ISUSE1();
        out.restore();
        EXPECT_EQ(str("X$"), "AB") << c.why;
        EXPECT_EQ(str(c.target), c.key) << c.why;
    }
    unset_env("BBCHAR");
    uINPNEW_read_bbchar();
}

TEST_F(InputTest, ReadAheadIsGivenBackLinesLongerThanABlock) {
    std::string file;
    for (int i = 1; i <= 200; ++i) file += std::to_string(i) + "\n";
    EXPECT_EQ(run({"10 INPUT FILE[3],A", "20 INPUT FILE[3],B"}, "", file), 0);
    EXPECT_EQ(num("A"), 1);
    EXPECT_EQ(num("B"), 2);
    uINPNEW_discard_readahead();
    EXPECT_EQ(g_file.pos, 4u) << "the position stands after the bytes consumed";

    // A line across the 512-byte block boundary is read whole.
    std::string long_line = std::string(500, ' ') + "1234567890123\n7\n";
    EXPECT_EQ(run({"10 INPUT FILE[3],A,B"}, "", long_line), 0);
    EXPECT_EQ(num("A"), 1234567890123);
    EXPECT_EQ(num("B"), 7);

    // A last line without a line end, and the end of the file after it.
    EXPECT_EQ(run({"10 INPUT FILE[3],A", "20 INPUT FILE[3],B", "30 A=99"}, "", "5\n6"), 0);
    EXPECT_EQ(num("A"), 99);
    EXPECT_EQ(num("B"), 6);
    EXPECT_EQ(run({"10 B=1", "20 INPUT FILE[3],A,B", "30 B=2"}, "", "5"), 0);
    EXPECT_EQ(num("A"), 5);
    EXPECT_EQ(num("B"), 2) << "no digit before the end: on at the next line";
}

TEST_F(InputTest, TimedInput) {
    EXPECT_EQ(run({"10 TINPUT 0,A", "20 B=7"}, "5\r"), 0);
    EXPECT_EQ(num("B"), 7) << "TIM=0 goes on at the next line without waiting";
    EXPECT_EQ(num("A"), 0);
    EXPECT_EQ(run({"10 TINPUT 50,A", "20 B=SYS(22)"}, "5\r"), 0);
    EXPECT_EQ(num("A"), 5);
    EXPECT_GE(num("B"), 40) << "the tenths left";
    EXPECT_LE(num("B"), 50);
    EXPECT_EQ(run({"10 INPUT A", "20 B=SYS(22)"}, "5\r"), 0);
    EXPECT_EQ(num("B"), 65534) << "no TIM value in this INPUT";
}
