// A stand-in for the session server's side of a remote terminal session: listens
// on a loopback TCP port, accepts one client, sends the server's telnet
// negotiation, starts a runtime with GUISOCKET and GUISERVER set and hands the
// accepted connection to it over the per-session hand-over socket.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class HandoverPeer {
public:
    struct Options {
        std::vector<std::string> argv;             // argv[0] is the runtime's path
        std::map<std::string, std::string> env;    // the runtime's whole environment (KELMIPCDIR among it)
        std::string cwd;                           // the runtime's directory (must exist)
        std::string id = "t1";                     // the hand-over id (GUISERVER)
        bool negotiate = true;                     // send the telnet negotiation first
    };
    // Listens at once; a background thread accepts one client and serves it.
    explicit HandoverPeer(const Options& options);
    ~HandoverPeer();                               // ends a runtime still running
    HandoverPeer(const HandoverPeer&) = delete;
    HandoverPeer& operator=(const HandoverPeer&) = delete;

    int port() const { return port_; }
    // Waits until the runtime was started and the hand-over ended: its process
    // id, -1 when it failed or did not happen in time.
    pid_t runtime(int timeout_ms = 20000);
    bool handed_over() const { return handed_; }
    // The runtime's exit status (as plat::wait_child), -1 on time-out.
    int wait_exit(int timeout_ms = 20000);

    // A raw loopback client of the listening port: a connected socket or -1.
    static int connect_client(int port);

private:
    void serve();
    Options o_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
    pid_t pid_ = -1;
    bool handed_ = false;
    std::atomic<bool> done_{false};
    int status_ = -2;
};

}  // namespace peers
