// The e2e harness: starts a program on a pseudo-terminal, in a fresh temporary
// directory with a given environment, writes input, waits for expected text and
// reads the exit status. Output is compared with terminal control sequences removed.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct Options {
    std::vector<std::string> argv;             // argv[0] is the program path
    std::map<std::string, std::string> env;    // the whole environment (plus PATH and HOME if absent)
    std::string cwd;                           // empty: a fresh temporary directory, removed afterwards
    int rows = 24;
    int cols = 80;
    // false: the pseudo-terminal passes the program's bytes unchanged (no CR
    // added before LF), so that exact byte streams can be compared.
    bool output_translation = true;
};

// Text with CSI/OSC/other escape sequences and carriage returns removed; other
// control characters except '\n', '\t' and BEL are dropped as well.
std::string strip_controls(std::string_view raw);

// A fresh directory under TMPDIR (or /tmp), created mode 0700.
std::string make_temp_dir(const std::string& tag = "kelm-e2e");

// $KELM_BIN/name, or the build tree's bin/ as a fallback.
std::string program_path(const std::string& name);

// The source tree: $KELM_SOURCE_DIR, else the tree this harness was built from.
std::string source_dir();
// A file of the source tree, e.g. source_path("share/bbenv").
std::string source_path(const std::string& relative);

// The milliseconds left until end (0 once it has passed).
long ms_left(std::chrono::steady_clock::time_point end);

// Starts opts.argv on a new pseudo-terminal of opts.rows x opts.cols, in dir (the
// caller's own directory when empty), with exactly opts.env as its environment
// and opts.output_translation applied; the program is exec'd at once. *master
// gets the master side, non-blocking and close-on-exec. Returns the child's pid;
// throws when the terminal cannot be made.
pid_t start_on_pty(const Options& opts, const std::string& dir, int* master);

// A child started on a pseudo-terminal (start_on_pty) and its master side: the
// byte moves and the reaping every driver of a terminal program shares. The
// destructor kills and reaps the child if it still runs and closes the master.
class PtyChild {
public:
    PtyChild(const Options& opts, const std::string& dir) : pid_(start_on_pty(opts, dir, &master_)) {}
    ~PtyChild();
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    // Writes all of bytes while the master is open; when the terminal is full,
    // stalled() runs (it should read, so that the child can go on) and the
    // write is given up once it returns false. Stops at the first hard error.
    void write_all(std::string_view bytes, const std::function<bool()>& stalled);
    // Waits up to timeout_ms for output and reads one chunk into buf: the bytes
    // read, 0 when none came yet, -1 when nothing more can come (closed).
    long read_some(char* buf, size_t size, int timeout_ms);

    // True once the child has ended (it is reaped here, once).
    bool ended();
    // Waits for the end, reading with pump(timeout_ms) (false: nothing more can
    // come) meanwhile; the exit status, or -1 on time-out.
    int wait_exit(int timeout_ms, const std::function<bool(int)>& pump);
    // Exit status (0..255), 128+signal when killed, -2 while not reaped.
    int status() const { return status_; }

    void hang_up();                            // closes the master: the child sees a hang-up
    int master() const { return master_; }
    pid_t pid() const { return pid_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -2;
};

class PtySession {
public:
    explicit PtySession(const Options& opts);
    ~PtySession();                             // kills the child if it still runs, removes its temp dir
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void write(std::string_view bytes);
    void type_line(std::string_view line) { write(std::string(line) + "\r"); }

    // Waits until the stripped output received since the last mark contains text;
    // the mark moves past the match. False on time-out or when the child has ended
    // without printing it.
    bool wait_for(std::string_view text, int timeout_ms = 10000);

    // Reads for quiet_ms of silence (or at most max_ms) and returns nothing; useful
    // before comparing whole screens.
    void settle(int quiet_ms = 200, int max_ms = 5000);

    const std::string& raw_output() const { return raw_; }
    std::string screen_text() const { return strip_controls(raw_); }
    // Stripped output since the last mark; moves the mark to the end.
    std::string take_text();

    // Exit status (0..255), 128+signal when killed, -1 on time-out.
    int wait_exit(int timeout_ms = 10000);
    bool running();

    // Closes the master side: the child sees a hang-up.
    void hang_up();
    void kill_child(int sig);

    const std::string& dir() const { return dir_; }
    pid_t pid() const { return child_->pid(); }
    int master_fd() const { return child_->master(); }

private:
    bool pump(int timeout_ms);                 // reads what is there; false when nothing more can come
    std::unique_ptr<PtyChild> child_;
    std::string dir_;
    bool own_dir_ = false;
    std::string raw_;
    size_t mark_ = 0;                          // offset into strip_controls(raw_)
};

}  // namespace e2e
