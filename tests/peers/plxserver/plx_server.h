// A stand-in for the application server's TCP side, for the framework's
// tests: it listens on 127.0.0.1, reads wire messages (a status digit, a
// five-byte length, a body of NUL-terminated fields, zlib-compressed once a
// connect reply switched compression on), records every request, and answers
// each one as the test's script says, or by default as a plain server does
// ("connect", "service" from its table, "drop", "disconnect" then close).
// It has its own framing code and links none of the framework's libraries.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plx {

struct Request {
    int connection = 0;           // serial number of the TCP connection, from 1
    std::string header;           // the six header bytes as received
    std::string wire_body;        // the body as it crossed the wire
    std::string body;             // the body after inflation
    bool compressed = false;
    std::vector<std::string> fields;  // the NUL-ended fields of the body
    std::string tail;             // bytes after the last NUL
    std::string word() const { return fields.empty() ? std::string() : fields[0]; }
    std::string field(size_t n) const { return n < fields.size() ? fields[n] : std::string(); }
};

struct Reply {
    enum class Kind { message, raw, silence, hang_up };
    Kind kind = Kind::message;
    char status = '0';
    std::string body;
    bool close_after = false;     // close the connection after sending
    // An ordinary reply: the fields, each with its NUL, then raw bytes.
    static Reply ok(const std::vector<std::string>& fields, const std::string& raw = std::string());
    static Reply error(const std::string& text, char status = '1');
    // Exactly these bytes on the wire (a broken header, half a message).
    static Reply bytes(const std::string& wire, bool close_after = false);
    static Reply silent();
    static Reply hang_up();
};

// Frames a body as the wire carries it: "0%04d" below 10000, else five digits.
std::string frame(char status, const std::string& body);
// A result-row block: one row per vector of values, then the end marker.
std::string rows(const std::vector<std::vector<std::string>>& values, bool end = true);

class Server {
public:
    using Script = std::function<std::optional<Reply>(const Request&)>;
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return port_; }
    void script(Script s);
    // The description "service" answers for a name (case counts).
    void add_service(const std::string& name, const std::string& description);
    // The connect reply: revision and compression flag, a refusal reason.
    void connect_reply(const std::string& revision, const std::string& flag, const std::string& refusal = "");

    std::vector<Request> requests() const;
    std::vector<Request> requests(const std::string& word) const;
    int connections() const { return accepted_.load(); }
    // Waits until the client closed connection n (true) or ms passed.
    bool wait_closed(int n, int ms) const;
    // Waits until count requests arrived (true) or ms passed.
    bool wait_requests(size_t count, int ms) const;

private:
    void accept_loop();
    void serve(int fd, int serial);
    std::optional<Reply> default_reply(const Request& r, bool& compress_on);

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<std::thread> workers_;
    std::vector<int> fds_;
    std::vector<int> closed_;
    std::vector<Request> log_;
    Script script_;
    std::map<std::string, std::string> services_;
    std::string revision_ = "5", flag_ = "0", refusal_;
    int next_service_id_ = 100;
};

}  // namespace plx
