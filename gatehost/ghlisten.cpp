// The TCP listeners (see ghlisten.h). The accept thread waits in poll on the
// listening socket and its stop event; a failing accept backs off, so that a
// process out of descriptors does not spin.
#include "ghlisten.h"

#include <malloc.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "ghhandler.h"
#include "ghserver.h"
#include "ghsession.h"
#include "platipc.h"
#include "platretry.h"
#include "platsock.h"

namespace gh {

namespace {

constexpr int kBacklog = 5;
constexpr int kJoinMs = 10000;
constexpr int kFirstBackoffMs = 50;
constexpr int kMaxBackoffMs = 1000;

struct ListenerTable {
    std::mutex lock;
    std::vector<std::unique_ptr<ListenerRecord>> records;
    size_t size = 0;
};
ListenerTable table;

void session_entry(void* arg) {
    std::unique_ptr<SessionRecord> record(static_cast<SessionRecord*>(arg));
    try {
        SessionThread(std::move(record));
    } catch (...) {
    }
    // What the login needed (buffers, the environment block, PAM's answers) is
    // free now: hand its pages back, or each session would leave them dirty in
    // the server for as long as it runs.
    ::malloc_trim(0);
}

// Starts the session thread of a connection; false when it could not start.
bool start_session(int socket, bool second) {
    auto record = std::make_unique<SessionRecord>();
    record->handler = std::make_unique<QXSocketHandler>(socket);
    record->secondPort = second;
    SessionRecord* raw = record.get();
    const plat::Handle t = plat::thread_start(session_entry, raw);
    if (t <= 0) {
        static const char text[] = "Could not start login thread\nPlease contact your system administrator";
        raw->handler->Write(text, sizeof text - 1);
        return false;   // the record and its handler (and the socket) go here
    }
    record.release();
    plat::close_handle(t);   // detached: the session ends on its own
    return true;
}

void accept_entry(void* arg) {
    auto* r = static_cast<ListenerRecord*>(arg);
    const int stop_fd = plat::event_fd(r->stopEvent);
    int backoff = 0;
    for (;;) {
        pollfd p[2] = {{r->socket, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int n = plat::retry_eintr([&] { return ::poll(p, 2, -1); });
        if (n < 0 || p[1].revents) break;
        const int s = plat::tcp_accept(r->socket);
        if (s < 0) {
            // Out of descriptors or memory: wait a little longer each time.
            backoff = backoff ? std::min(backoff * 2, kMaxBackoffMs) : kFirstBackoffMs;
            pollfd q{stop_fd, POLLIN, 0};
            if (plat::retry_eintr([&] { return ::poll(&q, 1, backoff); }) > 0) break;
            continue;
        }
        backoff = 0;
        start_session(s, r->secondPort);
    }
    plat::tcp_close(r->socket);
    r->socket = -1;
}

void port_entry(void* arg) {
    auto* r = static_cast<ListenerRecord*>(arg);
    try {
        r->body();
    } catch (...) {
    }
}

}  // namespace

bool StartPortListener(std::function<void()> body, std::unique_ptr<QXIOHandler> handler, HostOutputFunction out) {
    auto r = std::make_unique<ListenerRecord>();
    r->stopEvent = plat::event_create(nullptr, true, false, nullptr);
    if (r->stopEvent <= 0) return false;
    handler->abortFd = plat::event_fd(r->stopEvent);
    r->port = std::move(handler);
    r->body = std::move(body);
    r->out = out;
    std::lock_guard<std::mutex> g(table.lock);
    if (table.records.size() >= table.size) {
        plat::close_handle(r->stopEvent);
        return false;
    }
    r->thread = plat::thread_start(port_entry, r.get());
    if (r->thread <= 0) {
        plat::close_handle(r->stopEvent);
        return false;
    }
    table.records.push_back(std::move(r));
    return true;
}

bool SizeListenerTable(int count) {
    std::lock_guard<std::mutex> g(table.lock);
    try {
        table.records.clear();
        table.records.reserve(static_cast<size_t>(count));
        table.size = static_cast<size_t>(count);
    } catch (...) {
        return false;
    }
    return true;
}

int StartTcpListener(int port, std::string& message, bool secondPort, HostOutputFunction out) {
    // 1.
    const int s = plat::tcp_socket();
    if (s < 0) {
        message = "TCP/IP Server could not create socket - Error " + std::to_string(errno);
        return 0;
    }
    // 2. An address of an earlier run's connections in TIME_WAIT may be bound
    // again; a port another socket listens on still is not.
    plat::tcp_allow_reuse(s);
    if (plat::tcp_bind_any(s, port) != 0) {
        message = errno == EADDRINUSE ? "The port required by the Kelm server is in use"
                                      : "TCP/IP Server could not bind socket - Error " + std::to_string(errno);
        plat::tcp_close(s);
        return 0;
    }
    // 3.
    if (plat::tcp_listen(s, kBacklog) != 0) {
        message = "TCP/IP Server could not listen on socket - Error " + std::to_string(errno);
        plat::tcp_close(s);
        return 0;
    }
    // 4.
    auto r = std::make_unique<ListenerRecord>();
    r->stopEvent = plat::event_create(nullptr, true, false, nullptr);
    if (r->stopEvent <= 0) {
        message = "TCP/IP Server could not create event - Error " + std::to_string(errno);
        plat::tcp_close(s);
        return 0;
    }
    // 5.
    r->socket = s;
    r->secondPort = secondPort;
    r->out = out;
    std::lock_guard<std::mutex> g(table.lock);
    if (table.records.size() >= table.size) {
        plat::close_handle(r->stopEvent);
        plat::tcp_close(s);
        return 0;
    }
    r->thread = plat::thread_start(accept_entry, r.get());
    if (r->thread <= 0) {
        plat::close_handle(r->stopEvent);
        plat::tcp_close(s);
        return 0;
    }
    table.records.push_back(std::move(r));
    return 1;
}

void StopServerThreads(HostOutputFunction out) {
    std::lock_guard<std::mutex> g(table.lock);
    for (auto& r : table.records) plat::event_set(r->stopEvent);
    for (auto& r : table.records) {
        if (plat::thread_join(r->thread, kJoinMs) != 0) {
            if (out) out("A thread could not be closed down automatically\nAnd will be terminated", 2, 0);
            plat::close_handle(r->thread);   // left to end on its own
            r.release();                      // its record stays for it
            continue;
        }
        plat::close_handle(r->thread);
        plat::close_handle(r->stopEvent);
    }
    table.records.clear();
    table.size = 0;
}

}  // namespace gh
