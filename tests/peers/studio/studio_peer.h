// A stand-in for the remote development studio and the graphical client it
// runs in: starts a runtime with -F on a pseudo-terminal, answers the GUI
// client protocol (handshake, studio offer, argument lists, message boxes, file
// transfers both ways), records the studio's replies (150) and notices (151)
// in order, and sends the studio's escape commands (ESC "%" and a letter).
// Written from what the runtime's protocol and studio link expect of a client.
// STUDIO_PEER_RAW, when set, names a file that receives the runtime's raw
// output as it comes (for looking into a failing test).
#pragma once
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pty_session.h"

namespace peers {

// A reply (op 150) or notice (op 151, id first) of the runtime, and the other
// requests seen, in the order they came.
struct StudioEvent {
    int op = 0;
    int id = -1;                      // the notice number of op 151
    std::vector<std::string> args;
    size_t screen_at = 0;             // the terminal text received before it (bytes)
};

class StudioPeer {
public:
    struct Options {
        std::vector<std::string> argv;             // argv[0] is the runtime's path
        std::map<std::string, std::string> env;    // the whole environment
        std::string cwd;                           // the runtime's directory (must exist)
        int client_version = 323;
        bool offer_accepted = true;                // the answer to the studio offer (149)
    };
    explicit StudioPeer(const Options& options);
    ~StudioPeer();
    StudioPeer(const StudioPeer&) = delete;
    StudioPeer& operator=(const StudioPeer&) = delete;

    // ESC "%", the letter and the argument bytes as they stand.
    void command(char letter, const std::string& arguments = "");
    // A counted text: its length, ";" and the text.
    static std::string counted(const std::string& text);
    // Raw bytes typed on the terminal.
    void type(const std::string& bytes);
    // Bytes typed just before the client's next answer, while the runtime
    // waits for it (they must reach the runtime afterwards, in order).
    void type_before_next_answer(const std::string& bytes) { before_answer_ = bytes; }

    // Waits for the next event (in order from the last one taken) that
    // matches; false on time-out. Events before the match are passed over.
    bool wait_event(const std::function<bool(const StudioEvent&)>& match, int timeout_ms = 10000,
                    StudioEvent* out = nullptr);
    bool wait_notice(int id, int timeout_ms = 10000, StudioEvent* out = nullptr);
    bool wait_reply(int timeout_ms = 10000, StudioEvent* out = nullptr);
    // Waits until the terminal text (outside the protocol, controls removed)
    // since the last mark holds text; the mark moves past it.
    bool wait_text(const std::string& text, int timeout_ms = 10000);
    // Reads for quiet_ms of silence.
    void settle(int quiet_ms = 300);

    const std::vector<StudioEvent>& events() const { return events_; }
    size_t next_event() const { return next_event_; }
    void set_next_event(size_t at) { next_event_ = at; }
    std::string screen() const { return screen_; }
    // The client's files: what the runtime sent, and what it may fetch.
    std::map<std::string, std::string>& client_files() { return files_; }
    // The variable list blocks that followed the reply to request H.
    const std::string& variable_blocks() const { return blocks_; }
    // The runtime's exit status, -1 on time-out.
    int wait_exit(int timeout_ms = 10000);
    pid_t pid() const { return child_->pid(); }

private:
    bool pump(int timeout_ms);
    bool child_ended();
    void feed(unsigned char c);
    void request(const std::string& body);
    void answer(const std::vector<std::string>& fields);
    void write_raw(const std::string& bytes);

    enum class State { Text, Escape, Request, RequestEscape, FileCount, FileData, Blocks };
    std::unique_ptr<e2e::PtyChild> child_;
    int version_;
    bool accept_;
    State state_ = State::Text;
    std::string pending_;            // bytes of the piece being read
    std::string screen_;
    size_t mark_ = 0;
    std::vector<StudioEvent> events_;
    size_t next_event_ = 0;
    std::map<std::string, std::string> files_;
    std::string receiving_;          // the client file a send is filling
    unsigned long file_left_ = 0;
    bool expect_blocks_ = false;
    std::string blocks_;
    std::string before_answer_;
};

}  // namespace peers
