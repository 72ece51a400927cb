// Test support for the console transport on a pseudo-terminal: standard input
// is the slave side, the console is opened and resumed on it for each test, and
// the test writes the keys on the master side.
#pragma once
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "untinput.h"
#include "untio.h"

class ConsoleOnPtyTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ::tcgetattr(slave_, &cooked_);
        saved_stdin_ = ::dup(0);
        ::dup2(slave_, 0);
        uIPCinit();
        ctx_ = uNTInitializeIO(nullptr, 0);
        ASSERT_NE(ctx_, nullptr);
        uNT_set_session_context(ctx_);
        uNTTermIOResume(ctx_);
    }
    void TearDown() override {
        uNT_close_io(ctx_);
        uNT_set_session_context(nullptr);
        ::dup2(saved_stdin_, 0);
        ::close(saved_stdin_);
        if (master_ >= 0) ::close(master_);
        ::close(slave_);
    }
    int master_ = -1, slave_ = -1, saved_stdin_ = -1;
    struct termios cooked_ {};                 // the slave's modes as it was opened
    TermIOContext* ctx_ = nullptr;
};
