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
// Files of the session's directory: name -> content.
using Files = std::map<std::string, std::string>;

// kelm in dir, which is its working directory and its KELMIPCDIR (the caller
// owns it). The default environment is BBENV=share/bbenv, BBKELMERM=share/kelmerm,
// BBTERM=share/ansi.tdf, BBSQLERM=share/rpqerm, BBSHARE=".", BBDEBUG=Y, BBOPTIMISE=1 (every
// character sent, also over cells that already show it), TERM=xterm.
Options kelm_options(const Env& extra, const std::string& dir);

// A kelm session, started at construction; ready() tells whether the prompt came.
class Kelm {
public:
    // args follow the program name; an empty cwd is a fresh directory of the
    // session's own, removed at the end (a given one stays the caller's). files
    // are written into the directory before kelm starts. An empty prompt: the
    // constructor does not wait, the test reads the start itself.
    explicit Kelm(const Env& extra = {}, const std::vector<std::string>& args = {}, const std::string& cwd = {},
                  const std::string& prompt = "* ", const Files& files = {});
    ~Kelm();
    Kelm(const Kelm&) = delete;
    Kelm& operator=(const Kelm&) = delete;

    PtySession& s() { return *session_; }
    bool ready() const { return ready_; }
    const std::string& dir() const { return dir_; }
    const std::string& prompt() const { return prompt_; }
    // The prompt that answers the next lines (a called program stopped above
    // level 0 shows its level in it).
    void set_prompt(const std::string& prompt) { prompt_ = prompt; }

    // Writes a file into the session's directory.
    void file(const std::string& name, const std::string& content);

    // Types the lines, each answered by the prompt, and returns the whole screen text.
    std::string type(const std::vector<std::string>& lines);
    // Types one line and returns what came back between its echo and the next prompt.
    std::string line(const std::string& text);
    void lines(const std::vector<std::string>& texts);

private:
    std::string dir_;
    bool own_dir_ = false;
    std::string prompt_;
    std::unique_ptr<PtySession> session_;
    bool ready_ = false;
};

// kelm run without a terminal: standard input from the bytes given, standard
// output and error into one text; in a fresh directory with the files given.
struct PipedRun {
    int status = -1;      // the exit status, -1 when it did not exit (killed, or 20 s passed)
    std::string output;
};
PipedRun run_piped(const std::string& input, const Env& extra = {}, const std::vector<std::string>& args = {},
                   const Files& files = {});

// The text after the last place where echo stands (all of it when echo is not there).
std::string after(const std::string& text, const std::string& echo);

// Bytes as upper-case hex pairs separated by blanks, for readable byte checks.
std::string hex(const std::string& s);

}  // namespace e2e
