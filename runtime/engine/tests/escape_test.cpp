// Escapes acted on between lines, the console interrupt dialog and the hang-up
// handling with its report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "lifeline_fixture.h"
#include "kelm_control.h"
#include "sm.h"
#include "tdf.h"
#include "uescop.h"
#include "uexcep.h"
#include "ujobs.h"
#include "umain.h"
#include "unitran.h"

namespace {

class EscapeTest : public LifelineTest {
protected:
    void SetUp() override {
        LifelineTest::SetUp();
        uMAIN_startup_finished();
        uESCOP_state() = EscapeState{};
        uEXCEP_state() = ErrorHandlerState{};
    }
    void TearDown() override {
        UNITRAN_set_mode_flags(0);
        uESCOP_state() = EscapeState{};
        LifelineTest::TearDown();
    }
    // Runs body; the resume reason (-1 when it returned), the exit code (-1 none).
    template <class F>
    static void outcome(F&& body, int& reason, int& exit_code, std::string& out) {
        reason = -1;
        exit_code = -1;
        ::testing::internal::CaptureStdout();
        try {
            body();
        } catch (const ResumeExecution& r) {
            reason = r.reason;
        } catch (const ProcessExit& e) {
            exit_code = e.code;
        }
        out = ::testing::internal::GetCapturedStdout();
    }
};

}  // namespace

TEST_F(EscapeTest, ActingOnAnEscape) {
    struct Case {
        bool pending, forced, brk, mask, on_ikey;
        int result;   // return value, or -1 when it resumed the command loop
        int reason;
        const char* why;
    } cases[] = {
        {false, false, false, false, false, 0, -1, "nothing pending"},
        {true, false, false, false, false, -1, RESUME_AFTER_INTERRUPT, "no ON IKEY: IKEY at"},
        {true, false, false, true, false, 0, -1, "masked: acted on later"},
        {true, true, false, false, true, -1, RESUME_AFTER_INTERRUPT, "forced: command mode despite ON IKEY"},
        {true, false, true, false, true, -1, RESUME_AFTER_INTERRUPT, "break: command mode despite ON IKEY"},
    };
    for (const Case& c : cases) {
        EscapeState& e = uESCOP_state();
        e = EscapeState{};
        e.pending = c.pending;
        e.forced = c.forced;
        e.brk = c.brk;
        e.mask = c.mask;
        uEXCEP_state() = ErrorHandlerState{};
        uEXCEP_state().on_ikey_set = c.on_ikey;
        int result = -1, reason = -1, code = -1;
        std::string out;
        outcome([&] { result = uEXCEP_check_interrupt(1); }, reason, code, out);
        EXPECT_EQ(reason, c.reason) << c.why;
        if (c.reason < 0) {
            EXPECT_EQ(result, c.result) << c.why;
        } else {
            EXPECT_NE(out.find("IKEY at "), std::string::npos) << c.why << out;
        }
    }
}

TEST_F(EscapeTest, ConsoleInterruptDialog) {
    struct Case {
        char key;
        const char* echo;
        int reason;
        int exit_code;
        bool pending;
        const char* why;
    } cases[] = {
        {'X', "^CX", -1, -1, false, "any key is echoed and the interrupt dropped"},
        {4, "^C^D", -1, -1, false, "control key echoed with a caret"},
        {2, "*Abort*", -1, 999, false, "^B ends the process"},
        {1, "^C^A", -1, -1, true, "^A raises an escape while a program runs"},
        {26, "^C^Z", -1, -1, true, "^Z raises an escape with the break flag"},
    };
    // The echoes go through the screen router to the screen manager, which
    // writes to standard output here.
    sm_init(4096, nullptr);
    const char* src = std::getenv("KELM_SOURCE_DIR");
    tdf_reset();
    ASSERT_EQ(tdf_load((std::string(src ? src : KELM_SOURCE_DIR_DEFAULT) + "/share/ansi.tdf").c_str()), 0);
    for (const Case& c : cases) {
        uMAIN_reset_for_tests();
        uMAIN_startup_finished();
        uESCOP_state() = EscapeState{};
        UNITRAN_set_mode_flags(UNITRAN_MODE_RUNNING);
        // Without a terminal the key comes from standard input.
        uMAIN_set_terminal_number(-1);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], &c.key, 1), 1);
        ::close(fds[1]);
        int saved_in = ::dup(0);
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        int reason = -1, code = -1;
        std::string out;
        outcome([] { uESCOP_console_interrupt(); }, reason, code, out);
        ::dup2(saved_in, 0);
        ::close(saved_in);
        EXPECT_NE(out.find(c.echo), std::string::npos) << c.why << ": " << out;
        EXPECT_EQ(reason, c.reason) << c.why;
        EXPECT_EQ(code, c.exit_code) << c.why;
        EXPECT_EQ(uESCOP_state().pending, c.pending) << c.why;
        if (c.key == 26) {
            EXPECT_TRUE(uESCOP_state().brk);
        }
    }
}

TEST_F(EscapeTest, InterruptWithoutProgramReturnsToThePrompt) {
    UNITRAN_set_mode_flags(0);
    int reason = -1, code = -1;
    std::string out;
    outcome([] { uESCOP_raise(0); }, reason, code, out);
    EXPECT_EQ(reason, RESUME_COMMAND_MODE);
    EXPECT_FALSE(uESCOP_state().pending);
}

TEST_F(EscapeTest, HangUpWithoutActionEndsWithItsReport) {
    set_env("BBHANGUPLOG", "Y");
    set_env("BBUSER", "TOM");
    uMAIN_reset_for_tests();
    uMAIN_startup_finished();
    uEXCEP_set_hangup_action(-1, nullptr, 0);
    int reason = -1, code = -1;
    std::string out;
    outcome([] { uEXCEP_handle_hangup(); }, reason, code, out);
    EXPECT_EQ(code, 7777);
    std::string report = read_file("KELM_HANGUP." + std::to_string(::getpid()));
    EXPECT_EQ(report.find("Program:-"), 0u) << report;
    EXPECT_NE(report.find(" User:-TOM\n\n"), std::string::npos) << report;
}

TEST_F(EscapeTest, HangUpIgnoredOrDuringAnImmediateLine) {
    uEXCEP_set_hangup_action(0, nullptr, 0);
    int reason = -1, code = -1;
    std::string out;
    outcome([] { uEXCEP_handle_hangup(); }, reason, code, out);
    EXPECT_EQ(reason, -1) << "action 0: ignored";
    EXPECT_EQ(code, -1);
    UNITRAN_set_mode_flags(UNITRAN_MODE_IMMEDIATE);
    outcome([] { uEXCEP_handle_hangup(); }, reason, code, out);
    EXPECT_EQ(uEXCEP_state().err_value, 9872) << "an immediate line gets error 9872";
    EXPECT_EQ(reason, RESUME_COMMAND_MODE);
}

TEST_F(EscapeTest, EscapeDuringInputActsAtOnce) {
    UNITRAN_set_mode_flags(UNITRAN_MODE_RUNNING);
    struct Case {
        bool waiting;
        int reason;
        bool pending_after;
        const char* why;
    } cases[] = {
        {false, -1, true, "not waiting: acted on at the next line start"},
        {true, RESUME_AFTER_INTERRUPT, false, "waiting in INPUT: the INPUT is given up, IKEY at"},
    };
    for (const Case& c : cases) {
        uESCOP_state() = EscapeState{};
        uEXCEP_state() = ErrorHandlerState{};
        uJOBS_set_status_bits(c.waiting, 1);
        int reason = -1, code = -1;
        std::string out;
        outcome([] { uESCOP_raise(0); }, reason, code, out);
        EXPECT_EQ(reason, c.reason) << c.why;
        EXPECT_EQ(uESCOP_state().pending, c.pending_after) << c.why;
        EXPECT_EQ(uJOBS_own_status() & 1, 0) << c.why;
    }
}
