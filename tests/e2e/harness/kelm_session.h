// Starting kelm for the whole-program tests: the default environment of a kelm
// working alone (shipped variable file, message file and terminal definition, a
// fresh KELMIPCDIR), a session that waits for the prompt and types lines, and the
// plain Options for tests that never reach the prompt. Built on pty_session.h.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pty_session.h"

namespace e2e {

// Variables over the default environment; std::nullopt removes a default one.
using Env = std::map<std::string, std::optional<std::string>>;

// kelm in dir, which is its working directory and its KELMIPCDIR (the caller
// owns it). The default environment is BBENV=share/bbenv, BBKELMERM=share/kelmerm,
// BBTERM=share/ansi.tdf, BBSHARE=".", BBDEBUG=Y, BBWINDOWS=N, TERM=xterm.
Options kelm_options(const Env& extra, const std::string& dir);

// A kelm session, started at construction; ready() tells whether the prompt came.
class Kelm {
public:
    // args follow the program name; an empty cwd is a fresh directory of the
    // session's own, removed at the end (a given one stays the caller's).
    explicit Kelm(const Env& extra = {}, const std::vector<std::string>& args = {}, const std::string& cwd = {},
                  const std::string& prompt = "* ");
    ~Kelm();
    Kelm(const Kelm&) = delete;
    Kelm& operator=(const Kelm&) = delete;

    PtySession& s() { return *session_; }
    bool ready() const { return ready_; }
    const std::string& dir() const { return dir_; }
    const std::string& prompt() const { return prompt_; }

    // Types the lines, each answered by the prompt, and returns the whole screen text.
    std::string type(const std::vector<std::string>& lines);

private:
    std::string dir_;
    bool own_dir_ = false;
    std::string prompt_;
    std::unique_ptr<PtySession> session_;
    bool ready_ = false;
};

// The text after the last place where echo stands (all of it when echo is not there).
std::string after(const std::string& text, const std::string& echo);

}  // namespace e2e
