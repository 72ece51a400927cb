// uSTMEipc: the message ports of STME (ustmeipc.h). Owns the port table, the
// private queue and the count of published queues. Queues this job makes are
// made exclusively; the inter-job queue (key 9998) is never a port; published
// queue files are made exclusively, never through a link, and readable by the
// group only. A waiting send or receive still answers interrupts. Calls
// posixlayer, the path layer, the signal poll and the escape state.
#include "ustmeipc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "bytes.h"
#include "engine_hooks.h"
#include "platmisc.h"
#include "pxbase.h"
#include "pxipc.h"
#include "ustmb.h"
#include "ustmc.h"
#include "untinput.h"
#include "untio.h"

namespace {

constexpr uint16_t kPrivate = 32768;
constexpr uint16_t kNoWait = 2048;
constexpr uint16_t kSendNoWait = 4096;
constexpr uint16_t kReceiveNoWait = 8192;
constexpr uint16_t kRefuseLong = 16384;
constexpr int kWaitSliceMs = 20;

struct PortEntry {
    int queue = -1;
    int32_t key = -1;
    bool in_use = false;   // made by this job: removed at exit
    std::string path;      // the published file, "" none
};

struct IpcState {
    PortEntry ports[kPortCount];
    int private_queue = -1;
    int published = 0;
    std::vector<PortEntry> others;   // other jobs' queues found by key
};
IpcState g;

int32_t own_pid() { return static_cast<int32_t>(plat::process_id()); }
int64_t last_error() { return errno != 0 ? errno : px::PX_EINVAL; }
bool valid_port(int32_t port) { return port >= 0 && port < kPortCount; }

// The queue of a key: one this job holds already, else opened (never made).
int queue_of_key(int32_t key, int32_t port) {
    for (const PortEntry& e : g.ports)
        if (e.queue != -1 && e.key == key) return e.queue;
    for (const PortEntry& e : g.others)
        if (e.key == key) return e.queue;
    errno = 0;
    const int q = px::msgget(key, 0);
    if (q == -1) return -1;
    PortEntry& own = g.ports[port];
    if (own.queue == -1) {
        own.queue = q;
        own.key = key;
    } else {
        g.others.push_back(PortEntry{q, key, false, ""});
    }
    return q;
}

int private_queue() {
    if (g.private_queue == -1) g.private_queue = px::msgget(0, px::PX_IPC_CREAT);
    return g.private_queue;
}

// The own queue of a port, made exclusively when missing: its id, or -1.
int own_queue(int32_t port, bool* made) {
    PortEntry& e = g.ports[port];
    const int32_t key = uSTMEipc_key(own_pid(), port);
    if (e.queue != -1 && e.key == key) return e.queue;
    errno = 0;
    const int q = px::msgget(key, px::PX_IPC_CREAT | px::PX_IPC_EXCL);
    if (q == -1) return -1;
    if (e.queue != -1) g.others.push_back(e);   // the entry held another job's queue
    e = PortEntry{q, key, true, ""};
    if (made) *made = true;
    return q;
}

// Between the slices of a wait: signals and interrupt keys are taken; true when
// an escape is now pending, which ends the wait.
bool interrupted() {
    uNT_scan_interrupt_keys();
    return engine_hooks().escape_pending() != 0;
}

void pause_slice() {
    TermIOContext* ctx = uNT_session_context();
    uNT_wait_fds(ctx ? uNT_input_event(ctx) : -1, -1, kWaitSliceMs);
}

int64_t send_on(int q, int32_t type, const uint8_t tag[2], const uint8_t* text, int32_t length, bool nowait) {
    if (length > kPortTextMax) length = kPortTextMax;
    if (length < 0) length = 0;
    std::vector<uint8_t> msg(6 + static_cast<size_t>(length));
    std::memcpy(msg.data(), &type, 4);   // native order, as the queue layer reads it
    msg[4] = tag[0];
    msg[5] = tag[1];
    if (length > 0) std::memcpy(msg.data() + 6, text, static_cast<size_t>(length));
    for (;;) {
        errno = 0;
        if (px::msgsnd(q, msg.data(), length + 2, nowait ? px::PX_IPC_NOWAIT : 0) == 0) return -1;
        const int e = errno;
        if (e == px::PX_EAGAIN && nowait) return 45;
        if (e == px::PX_ENOENT) return 47;
        if (e != px::PX_EAGAIN && e != px::PX_EINTR) return e != 0 ? e : px::PX_EINVAL;
        // Full, or a signal came: wait on, unless an interrupt is to be acted on.
        if (interrupted()) return px::PX_EINTR;
    }
}

PortReceived receive_on(int q, int32_t type, uint16_t flags, bool nowait, uint8_t* buffer, int32_t room) {
    PortReceived out;
    const bool cut = !(flags & kRefuseLong);
    const int capacity = cut ? 8192 : (room + 2 > 8192 ? 8192 : room + 2);
    std::vector<uint8_t> buf(4 + static_cast<size_t>(capacity));
    int n;
    for (;;) {
        errno = 0;
        n = px::msgrcv(q, buf.data(), capacity, type, px::PX_IPC_NOWAIT | (cut ? px::PX_MSG_NOERROR : 0));
        if (n >= 0) break;
        const int e = errno;
        if (e == px::PX_E2BIG) {
            out.result = 42;
            return out;
        }
        if (e == px::PX_ENOENT) {
            out.result = 47;
            return out;
        }
        if (e != px::PX_ENOMSG && e != px::PX_EINTR) {
            out.result = e != 0 ? e : px::PX_EINVAL;
            return out;
        }
        if (nowait) {
            out.result = 44;
            return out;
        }
        if (interrupted()) {
            out.result = px::PX_EINTR;
            return out;
        }
        pause_slice();
    }
    std::memcpy(&out.type, buf.data(), 4);
    const uint8_t* body = buf.data() + 4;
    if (n >= 1) out.tag[0] = body[0];
    if (n >= 2) out.tag[1] = body[1];
    const int32_t text = n > 2 ? n - 2 : 0;
    out.half_length = text / 2;
    if (text > room) {
        // Cut: the first room - 1 bytes and a zero byte.
        const int32_t keep = room > 0 ? room - 1 : 0;
        if (keep > 0) std::memcpy(buffer, body + 2, static_cast<size_t>(keep));
        if (room > 0) buffer[keep] = 0;
        out.copied = room > 0 ? room : 0;
        out.result = 7;
    } else {
        if (text > 0) std::memcpy(buffer, body + 2, static_cast<size_t>(text));
        out.copied = text;
        out.result = -1;
    }
    return out;
}

}  // namespace

int32_t uSTMEipc_key(int32_t pid, int32_t port) {
    return static_cast<int32_t>(static_cast<uint32_t>(pid) + static_cast<uint32_t>(port) * 65536u);
}

PortControl uSTMEipc_read_control(const uint8_t* data, int32_t length) {
    uint8_t b[12] = {};
    if (data && length > 0) std::memcpy(b, data, static_cast<size_t>(length < 12 ? length : 12));
    PortControl c;
    c.flags = load_be16(b);
    c.tag[0] = b[2];
    c.tag[1] = b[3];
    c.key = load_be32s(b + 4);
    c.port = load_be16(b + 8);
    return c;
}

int64_t uSTMEipc_send(const PortControl& c, const uint8_t* text, int32_t length) {
    const bool nowait = (c.flags & (kNoWait | kSendNoWait)) != 0;
    if (c.flags & kPrivate) {
        const int q = private_queue();
        if (q == -1) return last_error();
        return send_on(q, own_pid(), c.tag, text, length, nowait);
    }
    if (!valid_port(c.port)) return 46;
    if (c.key == kInterJobQueueKey) return 47;   // the inter-job queue is no port
    const int q = queue_of_key(c.key, c.port);
    if (q == -1) return 47;
    return send_on(q, uSTMEipc_key(own_pid(), c.port), c.tag, text, length, nowait);
}

PortReceived uSTMEipc_receive(const PortControl& c, uint8_t* buffer, int32_t room) {
    const bool nowait = (c.flags & (kNoWait | kReceiveNoWait)) != 0;
    if (c.flags & kPrivate) {
        const int q = private_queue();
        if (q == -1) return PortReceived{last_error()};
        return receive_on(q, 0, c.flags, nowait, buffer, room);
    }
    if (!valid_port(c.port)) return PortReceived{46};
    const PortEntry& e = g.ports[c.port];
    if (e.queue == -1) return PortReceived{47};
    return receive_on(e.queue, c.key, c.flags, nowait, buffer, room);
}

PortReceived uSTMEipc_send_and_wait(const PortControl& c, const uint8_t* text, int32_t length, uint8_t* buffer,
                                    int32_t room) {
    if (!(c.flags & kPrivate)) {
        if (!valid_port(c.port)) return PortReceived{46};
        if (own_queue(c.port, nullptr) == -1) return PortReceived{last_error()};
    }
    const int64_t sent = uSTMEipc_send(c, text, length);
    if (sent != -1) return PortReceived{sent};
    PortControl wait = c;
    wait.flags = static_cast<uint16_t>(c.flags & (kPrivate | kRefuseLong));
    return uSTMEipc_receive(wait, buffer, room);
}

int64_t uSTMEipc_publish(int32_t port, const std::string& path) {
    if (!valid_port(port)) return 46;
    std::string native;
    if (!uSTMC_native_path(path, &native)) return -10;
    struct stat st;
    if (::lstat(native.c_str(), &st) == 0) return 22;
    int fd;
    do {
        fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EEXIST ? 22 : -10;
    const int32_t key = uSTMEipc_key(own_pid(), port);
    errno = 0;
    const int q = key == kInterJobQueueKey ? -1 : px::msgget(key, px::PX_IPC_CREAT | px::PX_IPC_EXCL);
    if (q == -1) {
        const int64_t e = key == kInterJobQueueKey ? px::PX_EEXIST : last_error();
        ::close(fd);
        ::unlink(native.c_str());
        return e;
    }
    ++g.published;
    uint8_t file[8];
    std::memcpy(file, &kQueueFileMagic, 4);   // native order
    std::memcpy(file + 4, &key, 4);
    const ssize_t w = ::write(fd, file, sizeof file);
    const int werr = errno;
    ::close(fd);
    PortEntry& e = g.ports[port];
    if (e.queue != -1 && !e.in_use) g.others.push_back(e);
    else if (e.queue != -1 && e.in_use) px::msgctl(e.queue, px::PX_IPC_RMID, nullptr);
    e = PortEntry{q, key, true, native};
    if (w != static_cast<ssize_t>(sizeof file)) return w < 0 && werr == EBADF ? 47 : -152;
    return -1;
}

int64_t uSTMEipc_open_published(const std::string& path, int32_t* key) {
    *key = 0;
    std::string native;
    if (!uSTMC_native_path(path, &native)) return 10;
    int fd;
    do {
        fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return 10;
    uint8_t file[8] = {};
    const ssize_t n = ::read(fd, file, sizeof file);
    ::close(fd);
    int32_t magic = 0;
    std::memcpy(&magic, file, 4);
    if (n != static_cast<ssize_t>(sizeof file) || magic != kQueueFileMagic) return 68;
    std::memcpy(key, file + 4, 4);
    return -1;
}

void uSTMEipc_clear_table() {
    for (PortEntry& e : g.ports) e = PortEntry{};
    g.others.clear();
    g.private_queue = -1;
    g.published = 0;
}

void uSTMEipc_remove_all() {
    for (PortEntry& e : g.ports) {
        if (e.queue != -1) {
            uint8_t header[px::kQueueHeaderSize];
            px::msgctl(e.queue, px::PX_IPC_STAT, header);
            px::msgctl(e.queue, px::PX_IPC_RMID, nullptr);
        }
        if (e.in_use && !e.path.empty()) ::unlink(e.path.c_str());
        e = PortEntry{};
    }
    for (PortEntry& e : g.others) px::msgctl(e.queue, px::PX_IPC_RMID, nullptr);
    g.others.clear();
    if (g.private_queue != -1) px::msgctl(g.private_queue, px::PX_IPC_RMID, nullptr);
    g.private_queue = -1;
}

std::string uSTMEipc_list_ports() {
    std::string out = "\nLPORT   QID    KEY\n";
    char line[64];
    for (int p = 0; p < kPortCount; ++p) {
        const PortEntry& e = g.ports[p];
        if (e.queue == -1) continue;
        std::snprintf(line, sizeof line, " %3d  %5d  %5ld\n", p, e.queue, static_cast<long>(e.key));
        out += line;
    }
    return out;
}

std::string uSTMEipc_queue_report(int queue_id) {
    uint8_t h[px::kQueueHeaderSize];
    char line[96];
    if (px::msgctl(queue_id, px::PX_IPC_STAT, h) != 0) {
        std::snprintf(line, sizeof line, "Invalid queue id : %d\n\n", queue_id);
        return line;
    }
    auto time_text = [](uint32_t t) {
        const time_t tt = static_cast<time_t>(t);
        char buf[32] = {};
        if (!::ctime_r(&tt, buf)) return std::string("\n");
        return std::string(buf);
    };
    const uint32_t used = load_le16(h + 24);
    std::string out;
    auto add = [&](const char* fmt, unsigned v) {
        std::snprintf(line, sizeof line, fmt, v);
        out += line;
    };
    // posixlayer's queues keep no owner, creator, access modes or message
    // count in their header: those read 0.
    add("\nowner's user id         : %u\n", 0);
    add("owner's group id        : %u\n", 0);
    add("creator's user id       : %u\n", 0);
    add("creator's group id      : %u\n", 0);
    add("access modes            : %u\n", 0);
    add("current # of bytes on q : %u\n", used);
    add("current # of msg's on q : %u\n", 0);
    add("max # of bytes on q     : %u\n", load_le16(h + 28));
    add("pid of last msg send    : %u\n", load_le16(h + 30));
    add("pid of last msg receive : %u\n", load_le16(h + 32));
    out += "last msg send time      : " + time_text(load_le32(h + 36));
    out += "last msg receive time   : " + time_text(load_le32(h + 40));
    out += "last change time        : " + time_text(load_le32(h + 44));
    return out;
}

int uSTMEipc_queue_count() { return g.published; }
