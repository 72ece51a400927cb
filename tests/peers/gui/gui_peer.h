// A stand-in for the graphical client: starts a runtime on a pseudo-terminal
// (or speaks on a master descriptor it is given), tells screen text from the
// runtime's requests (ESC "PTS" ... ESC "\") and the data blocks that follow
// some of them, and answers each request as a client of the chosen profile
// does: handshake version, option 3, no-status and user mode, raw blocks.
// Answers can be scripted per operation, and faults injected: too many or too
// few fields, junk before the lead, busy replies, silence, a disconnect, a
// short block. GUI_PEER_RAW, when set, names a file that receives the
// runtime's raw output as it comes (for looking into a failing test).
#pragma once
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pty_session.h"

namespace peers {

// One request of the runtime, with the block that followed it (decoded).
struct GuiRequest {
    int op = 0;
    std::vector<std::string> args;     // the parameters as the client reads them
    std::string body;                  // the request's text between "PTS" and ESC "\"
    std::string block;                 // a data block or parameter list that followed
    size_t screen_at = 0;              // the screen text received before it (bytes)
};

struct GuiProfile {
    int version = 309;
    int busy = 0;                      // status-6 replies before the version
    bool no_status_client = false;     // answers the handshake with -10
    std::string transport = "HEX";     // the answer to option 3 ("TCP": raw blocks from 311)
    bool accept_studio = false;        // the answer to the studio offer (149)
    std::string address = "standin,127.0.0.1";
    int button = 1;                    // the button a message box answers
};

enum class GuiFault {
    ExtraField,       // one field more than the runtime reads
    MissingField,     // one field fewer
    JunkBeforeLead,   // "~Pq" before the reply (keystrokes for the program)
    Busy,             // a status 6 before the reply
    Silent,           // no reply at all
    Disconnect,       // the connection closes instead of the reply
    ShortBlock,       // a data block cut short (receive of 97)
};

class GuiPeer {
public:
    struct Options {
        std::vector<std::string> argv;             // argv[0] is the runtime's path
        std::map<std::string, std::string> env;    // the whole environment
        std::string cwd;                           // the runtime's directory (must exist)
        GuiProfile profile;
    };
    explicit GuiPeer(const Options& options);
    ~GuiPeer();
    GuiPeer(const GuiPeer&) = delete;
    GuiPeer& operator=(const GuiPeer&) = delete;

    // A scripted answer for op, used instead of the profile's until cleared.
    using Answer = std::function<void(GuiPeer&, const GuiRequest&)>;
    void on(int op, Answer answer);
    void clear_answer(int op);
    // A fault for the next answer to op (-1: the next answer to any operation).
    void fault(int op, GuiFault f);
    // Bytes typed just before the next answer, while the runtime waits for it.
    void type_before_next_answer(const std::string& bytes) { before_answer_ += bytes; }

    // Writes a reply: the lead, "PTR", each field and ";", the lead and "\".
    // Fields are escaped for clients 306 and later.
    void reply(const std::vector<std::string>& fields);
    // A data block as the client sends it (hexadecimal pairs, or raw).
    void send_block(const std::string& bytes);
    void type(const std::string& bytes);
    void hang_up();

    // Waits for the next request (from the last one taken) with that op;
    // false on time-out. Requests before the match are passed over.
    bool wait_request(int op, int timeout_ms = 10000, GuiRequest* out = nullptr);
    bool wait_text(const std::string& text, int timeout_ms = 10000);
    void settle(int quiet_ms = 300);
    int wait_exit(int timeout_ms = 10000);

    const std::vector<GuiRequest>& requests() const { return requests_; }
    std::vector<int> ops_since(size_t from) const;
    size_t next_request() const { return next_; }
    const std::string& screen() const { return screen_; }
    std::map<std::string, std::string>& client_files() { return files_; }
    std::map<long, std::string>& object_texts() { return texts_; }
    const GuiProfile& profile() const { return profile_; }
    bool raw_blocks() const { return raw_blocks_; }
    bool user_mode() const { return user_mode_; }
    bool no_status() const { return no_status_; }
    // What the client answers to option n of request 127.
    std::map<int, std::string>& options() { return options_; }
    // The parameter list a call (135) returns: the L bytes after its length.
    void set_call_return(const std::string& bytes) { call_return_ = bytes; }

private:
    enum class State { Text, Escape, Request, RequestEscape, Count, Data };
    enum class After { None, AnswerThenBlock, BlockThenAnswer };
    bool pump(int timeout_ms);
    void feed(unsigned char c);
    void request_complete(const std::string& body);
    void answer_request(GuiRequest& r);
    void default_answer(const GuiRequest& r);
    void block_complete();
    void status(int s = 0) { reply({std::to_string(s)}); }
    bool skips_status(int op, const GuiRequest& r) const;
    void write_raw(const std::string& bytes);

    std::unique_ptr<e2e::PtyChild> child_;
    GuiProfile profile_;
    int version_ = 100;
    bool raw_blocks_ = false, user_mode_ = false, no_status_ = false;
    State state_ = State::Text;
    std::string pending_;
    std::string screen_;
    size_t mark_ = 0;
    std::vector<GuiRequest> requests_;
    size_t next_ = 0;
    std::map<int, Answer> answers_;
    std::multimap<int, GuiFault> faults_;
    std::string before_answer_;
    std::map<std::string, std::string> files_;
    std::map<long, std::string> texts_;
    std::map<int, std::string> options_;
    std::string call_return_;
    // The block being read: its owner request, its size and how it is counted.
    size_t block_owner_ = 0;
    bool block_counted_ = true;        // 8 hexadecimal digits first (else a 4-byte length)
    unsigned long block_left_ = 0;
    std::string block_;
    bool hung_up_ = false;
};

}  // namespace peers
