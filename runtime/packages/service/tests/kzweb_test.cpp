// The service loop and its senders over a scripted kit: the input request's
// flags and sizes, the time-out passed once, a reply of another kind answered
// before the awaited one, the send-error flag at the end of a request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "kelm_control.h"
#include "kzweb.h"
#include "procstate.h"
#include "service_hooks.h"
#include "uinpnew.h"
#include "umain.h"

namespace {

struct Incoming {
    std::string service, program, input;
    int16_t kind = 0;
};

struct Row {
    int code, a, b, c, d;
    std::string text1;
};

// The kit as a script: requests come from a queue, rows and ends are kept.
struct Kit {
    static inline std::deque<Incoming> requests;
    static inline Incoming current;
    static inline int param = 0;
    static inline std::vector<int16_t> numbers;
    static inline int32_t d = 0;
    static inline std::vector<std::string> texts;
    static inline std::vector<Row> rows;
    static inline std::vector<int> ends;     // end_fetch flags, one per ended request
    static inline int rset_answer = 0;
    static inline std::vector<std::string> errors;   // texts answered with ezoReturnError
    // The inputs of a request whose input text is "bad" cannot be read.
    static bool bad() { return current.input == "bad"; }

    static EzoCalls calls() {
        EzoCalls c{};
        c.set_null_term = [] {};
        c.init = [](const char*, int) {};
        c.debug_file = [](const char*) { return 0; };
        c.next_service = [](char* name) {
            if (requests.empty()) return -1;
            current = requests.front();
            requests.pop_front();
            param = 0;
            std::strcpy(name, current.service.c_str());
            return 1;
        };
        c.lock_service = [] {};
        c.get_bin_param = [](void* v) {
            const int n = param++;
            if (n == 0) std::strcpy(static_cast<char*>(v), current.program.c_str());
            if (n == 1) std::strcpy(static_cast<char*>(v), current.input.c_str());
            if (n == 2) std::memcpy(v, &current.kind, sizeof current.kind);
            return 0;
        };
        c.store_bin_param = [](const void* v) {
            if (numbers.size() < 4) {
                int16_t x;
                std::memcpy(&x, v, sizeof x);
                numbers.push_back(x);
            } else if (numbers.size() == 4) {
                std::memcpy(&d, v, sizeof d);
                numbers.push_back(0);
            } else {
                texts.emplace_back(static_cast<const char*>(v));
            }
            return 0;
        };
        c.last_param_error = [] { return bad() ? -3 : 0; };
        c.last_param_number = [] { return bad() ? 1 : 0; };
        c.return_params = [](int) { return 0; };
        c.return_rset = [] {
            rows.push_back({numbers[0], numbers[1], numbers[2], numbers[3], d, texts.empty() ? "" : texts[0]});
            numbers.clear();
            texts.clear();
            d = 0;
            return rset_answer;
        };
        c.return_error = [](const char* text, int) {
            errors.emplace_back(text);
            return 0;
        };
        c.wait = [] { return 0; };
        c.end_fetch = [](int flag) {
            ends.push_back(flag);
            return 0;
        };
        return c;
    }
    static void reset() {
        requests.clear();
        rows.clear();
        ends.clear();
        numbers.clear();
        texts.clear();
        d = 0;
        rset_answer = 0;
        errors.clear();
    }
};

class KzWeb : public ::testing::Test {
protected:
    void SetUp() override {
        Kit::reset();
        uMAIN_set_service_mode(true);
        KZWeb_use_calls(Kit::calls());
        kept_ = uINPNEW_settings();
        // A request open, as after the first one.
        Kit::requests.push_back({"ProcessScreen", "", "", 0});
        KZWeb_service_loop(1);
    }
    void TearDown() override {
        uINPNEW_settings() = kept_;
        uMAIN_set_service_mode(false);
    }
    InputSettings kept_;
};

TEST_F(KzWeb, InputRequestFlagsAndSizes) {
    struct Case {
        int max;
        bool echo_off, keep_case, auto_end, single_key;
        int c, d;
        const char* why;
    } cases[] = {
        {20, false, true, false, false, 20, 0, "plain"},
        {200, false, true, false, false, 10, 0, "above 80 is sent as 10"},
        {80, false, true, false, false, 80, 0, "80 as it is"},
        {20, true, false, true, false, 20, 7, "echo off, upper-casing, auto-end"},
        {20, false, true, false, true, 1, 5, "single-key input: 1, bits 0 and 2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        InputSettings& s = uINPNEW_settings();
        s.echo_off = k.echo_off;
        s.keep_case = k.keep_case;
        s.auto_end = k.auto_end;
        s.terminator1 = k.single_key ? 255 : 10;
        s.terminator2 = k.single_key ? 255 : 13;
        Kit::rows.clear();
        EXPECT_EQ(KZWeb_request_input(k.max), 0);
        ASSERT_EQ(Kit::rows.size(), 1u);
        EXPECT_EQ(Kit::rows[0].code, 2);
        EXPECT_EQ(Kit::rows[0].c, k.c);
        EXPECT_EQ(Kit::rows[0].d, k.d);
    }
}

TEST_F(KzWeb, TimeOutGoesWithOneInputRequest) {
    KZWeb_set_input_timeout(3, 1);
    KZWeb_request_input(20);
    KZWeb_request_input(20);
    ASSERT_EQ(Kit::rows.size(), 2u);
    EXPECT_EQ(Kit::rows[0].d & 8, 8);
    EXPECT_EQ(Kit::rows[0].text1, "3");
    EXPECT_EQ(Kit::rows[1].d & 8, 0);
    EXPECT_EQ(Kit::rows[1].text1, "");
}

TEST_F(KzWeb, ReplyOfAnotherKindIsAnsweredFirst) {
    Kit::requests.push_back({"Status", "", "", 0});
    Kit::requests.push_back({"ProcessScreen", "", "typed", 0});
    Kit::requests.push_back({"ProcessScreen", "", "2;TWO", 1});
    EXPECT_EQ(KZWeb_await_reply(1), 0);
    EXPECT_EQ(KZWeb_take_reply(), "2;TWO");
    // The first request, then the one of kind 0, each ended.
    EXPECT_EQ(Kit::ends.size(), 2u);
    EXPECT_EQ(KZWeb_take_reply(), "") << "the reply is emptied once taken";
}

TEST_F(KzWeb, KeysComeFromTheInputTextThenTheNextRequest) {
    Kit::requests.push_back({"ProcessScreen", "", "ab", 0});
    Kit::requests.push_back({"ProcessScreen", "", "", 0});
    EXPECT_EQ(KZWeb_service_loop(0), 'a');
    EXPECT_EQ(KZWeb_service_loop(0), 'b');
    EXPECT_EQ(Kit::ends.size(), 1u);
    EXPECT_EQ(KZWeb_service_loop(0), 0) << "an empty input text gives no key";
    EXPECT_EQ(Kit::ends.size(), 2u);
}

TEST_F(KzWeb, TheKeyReaderWaitsPastAnEmptyReply) {
    KZWeb_install_hooks();
    Kit::requests.push_back({"ProcessScreen", "", "", 0});
    Kit::requests.push_back({"ProcessScreen", "", "x", 0});
    EXPECT_EQ(service_hooks().next_key(), 'x');
    EXPECT_EQ(Kit::ends.size(), 2u) << "the open request and the empty one answered";
}

TEST_F(KzWeb, ARequestThatCannotBeReadIsAnsweredAndWaitingGoesOn) {
    Kit::requests.push_back({"ProcessScreen", "", "bad", 0});
    Kit::requests.push_back({"ProcessScreen", "", "ok", 0});
    EXPECT_EQ(KZWeb_service_loop(0), 'o');
    ASSERT_EQ(Kit::errors.size(), 1u);
    EXPECT_EQ(Kit::errors[0], "Error getting input parameters for ProcessScreen. Error = -3 Parameter = 1");
    EXPECT_EQ(Kit::ends.size(), 1u) << "only the open request was ended";
}

TEST_F(KzWeb, AFailedRecordMarksTheEndOfTheRequest) {
    Kit::rset_answer = -1;
    KZWeb_put_char('x');
    KZWeb_flush_pending();
    Kit::rset_answer = 0;
    KZWeb_send_end();
    ASSERT_EQ(Kit::ends.size(), 1u);
    EXPECT_EQ(Kit::ends[0], 1);
    ASSERT_FALSE(Kit::rows.empty());
    EXPECT_EQ(Kit::rows.back().code, 99);
}

TEST_F(KzWeb, TerminateAndALostServerEndTheProcess) {
    // The process's shut-down steps stay out of the test process.
    kelm_install_shutdown([] {});
    Kit::requests.push_back({"terminate", "", "", 0});
    try {
        KZWeb_service_loop(0);
        FAIL() << "Terminate must end the process";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 999) << "exit code 0";
    }
    try {
        KZWeb_await_reply(2);
        FAIL() << "a failed wait must end the process";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    kelm_install_shutdown(uMAIN_shutdown);
}

}  // namespace
