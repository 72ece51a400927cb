// Test support for PRINT on the terminal: the screen manager over a capture of
// standard output with the shipped ANSI terminal definition, the print
// settings read afresh, and the bytes a statement sent.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel.h"
#include "sm.h"
#include "tdf.h"
#include "term_test_util.h"
#include "uprint.h"

class TerminalPrintTest : public testing::Test {
protected:
    void SetUp() override {
        sm_init(4096, nullptr);
        cap_ = std::make_unique<termtest::StdoutCapture>();
        const char* src = std::getenv("KELM_SOURCE_DIR");
        std::string path = std::string(src ? src : ".") + "/share/ansi.tdf";
        tdf_reset();
        ASSERT_EQ(tdf_load(path.c_str()), 0);
        // Every character is sent, also over cells that already show it, so
        // that the bytes are the items' whole text.
        sm_set_flags(1);
        uPRINT_read_settings();
        uPRINT_set_tab_width(0);
        uPRINT_select(CHANNEL_TERMINAL, false);
        uPRINT_end(false);
        sent();
    }
    void TearDown() override { cap_.reset(); }
    // The bytes sent to the terminal since the last look.
    std::string sent() {
        sm_flush();
        return cap_->take();
    }
    // What a PRINT statement sent: its items, then its end.
    std::string print(const std::function<void()>& items, bool end = true) {
        uPRINT_outtty();
        items();
        if (end) uPRINT_end(false);
        return sent();
    }
    std::unique_ptr<termtest::StdoutCapture> cap_;
    static void str(const char* s) { uPRINT_string(reinterpret_cast<const uint8_t*>(s), static_cast<int32_t>(std::strlen(s))); }
    static void codes(const std::vector<int>& bytes) {
        for (int c : bytes) uPRINT_put_char(c);
    }
};
