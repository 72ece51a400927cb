// Test support for the engine run on lines typed through the translator: a
// translating pool, a typed line run as the command loop runs it (a branch
// re-enters the engine) and a program typed and RUN, with the error it raised;
// the channel table made as at start-up.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kelm_control.h"
#include "channel_table_fixture.h"
#include "pool_fixture.h"
#include "tdf.h"
#include "ucc.h"
#include "uengine.h"
#include "uexcep.h"
#include "uio.h"
#include "unitran.h"

class TypedLineTest : public ChannelTableTest {
protected:
    void SetUp() override {
        ChannelTableTest::SetUp();
        set_env("BBDEBUG", "Y");
        make_translating_pool();
        // The channel table, as start-up makes it: NEW and the channel
        // statements of a program need it.
        unset_env("BBCLOSEALL");
        make_channel_table();
        uEXCEP_state() = ErrorHandlerState{};
    }
    void TearDown() override {
        UNITRAN_set_mode_flags(0);
        ChannelTableTest::TearDown();
    }
    // Types a line; -1 when it returned normally, else the resume reason.
    int type(const std::string& line) {
        std::snprintf(UNITRAN_line_buffer(), UNITRAN_LINE_MAX + 1, "%s", line.c_str());
        UNITRAN_set_mode_flags(0);
        int reason = -1;
        bool go_on = false;
        for (;;) {
            try {
                if (go_on) uENGINE_continue();
                else UNITRAN_translate_typed_line();
                break;
            } catch (const ResumeExecution& r) {
                reason = r.reason;
                go_on = r.reason == RESUME_AT_BRANCH || r.reason == RESUME_CURRENT_POSITION;
                if (!go_on) break;
                UNITRAN_set_mode_flags(UNITRAN_MODE_RUNNING);
            } catch (const TranslationError& t) {
                ADD_FAILURE() << "translation error " << t.number << " in: " << line;
                break;
            }
        }
        UNITRAN_set_mode_flags(0);
        return reason;
    }
    // Types the program lines and RUN; the error number raised (0 when none).
    int run(const std::vector<std::string>& lines) {
        type("NEW");
        for (const auto& l : lines) type(l);
        uEXCEP_state().err_value = 0;
        type("RUN");
        return uEXCEP_state().err_value;
    }
};
