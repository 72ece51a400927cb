// uSTMB: the STMB system statement and the messages between jobs (ustmb.h).
// Owns the list of started background runtimes (collected when they end), the
// record layout of the messages and the job's message socket. A target is
// reached only while its job slot holds the live process that took it
// (uJOBS_read_live_slot). Texts (13) and interrupts (14) travel as datagrams to
// the target's socket in the namespace, woken by signal 52; the receiver takes
// only those whose sender the kernel names as its own account or root, so no
// record another account writes into the shared tables is typed at the
// prompt. Calls the job table, the guard of semaphore 5, posixlayer, plat, the
// type-ahead and uESCOP.
#include "ustmb.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "engine.h"
#include "kelm_control.h"
#include "platmisc.h"
#include "platipc.h"
#include "platproc.h"
#include "platsock.h"
#include "pxbase.h"
#include "pxipc.h"
#include "pxsignal.h"
#include "uengine.h"
#include "uescop.h"
#include "uexcep2.h"
#include "ugenv_ov.h"
#include "ujobs.h"
#include "ushm.h"
#include "untinput.h"

namespace {

constexpr int kSignalMessage = 52;
constexpr int kSignalBreak = 53;
constexpr int kSignalInterrupt = 2;
constexpr int kReceiveCapacity = 100;
constexpr int kKindInterrupt = 1;
constexpr int kKindText = 2;

struct StmbState {
    std::vector<int> children;   // background runtimes not yet collected
    int socket = -1;             // this job's message socket
    std::string socket_path;
};
StmbState g;

int32_t own_pid() { return static_cast<int32_t>(plat::process_id()); }

class QueueGuard : ShmCheckedGuard {
public:
    QueueGuard() : ShmCheckedGuard(uSHM_mode() == SharedStorageMode::shared_memory, SEM_QUEUE, false) {}
};

// The error number of the last posixlayer call (never 0 for a failure).
int64_t last_error() { return errno != 0 ? errno : px::PX_EINVAL; }
// A target that receives no message: as the queue layer reports a missing queue.
int64_t last_error_of_send() { return errno == ENOENT || errno == ECONNREFUSED ? px::PX_EINVAL : last_error(); }

// The message socket of a job's process in the namespace.
std::string socket_path(int32_t pid) {
    const std::string dir = plat::ipc_dir();
    return dir.empty() ? std::string() : dir + "/QXSK" + std::to_string(pid);
}

// A message to the target's socket, then its wake-up.
int64_t send_message(int32_t pid, const std::string& body) {
    const std::string path = socket_path(pid);
    errno = 0;
    if (path.empty() || plat::dgram_send(path.c_str(), body.data(), body.size()) != 0) return last_error_of_send();
    if (px::kill(pid, kSignalMessage) != 0) return errno != 0 ? errno : px::PX_EINVAL;
    return 0;
}

// The queue is guarded by semaphore 5 while shared semaphores are in use.

void collect_children() {
    std::vector<int> running;
    for (int pid : g.children)
        if (plat::try_wait_child(pid) == -2) running.push_back(pid);
    g.children.swap(running);
}

std::string background_program() {
    const char* e = uGENV_ov_getenv("KELMNTEXE");
    if (e && *e) return e;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) return std::string(self, static_cast<size_t>(n));
    return "kelm";
}

// One record taken from the queue: acted on, or dropped when it does not come
// from a job of these tables.
void act_on(const uint8_t* text, int n) {
    if (n < 6) return;
    const int kind = load_be16(text);
    const int value = load_be16(text + 2);
    switch (kind) {
    case kKindInterrupt:
        if (value == 0) uESCOP_on_sigint(kSignalInterrupt);
        else uESCOP_on_sigbreak();
        return;
    case kKindText: uNT_push_input(text + 6, n - 6); return;
    default: uEXCEP_raise_error(999);
    }
}

}  // namespace

std::string uSTMB_message_text(int kind, int value, int32_t sender, const std::string& text, bool line_feed) {
    std::string body = text.substr(0, kMessageTextMax);
    std::string out(6, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    store_be16(p, static_cast<uint16_t>(kind));
    store_be16(p + 2, static_cast<uint16_t>(value));
    store_be16(p + 4, static_cast<uint16_t>(sender));
    out += body;
    if (line_feed) out += '\n';
    return out;
}

int64_t uSTMB_send(int32_t job, int value, const std::string& text, bool line_feed) {
    collect_children();
    QueueGuard guard;
    const int32_t pid = uJOBS_read_live_slot(job);
    if (pid == -70 || pid == -51) return -pid;
    return send_message(pid, uSTMB_message_text(kKindText, value, own_pid(), text, line_feed));
}

int64_t uSTMB_interrupt(int32_t job, bool brk) {
    collect_children();
    const int32_t pid = uJOBS_read_live_slot(job);
    if (pid == -70 || pid == -51) return pid;
    return send_message(pid, uSTMB_message_text(kKindInterrupt, brk ? 1 : 0, own_pid(), "", false));
}

int64_t uSTMB_start_background() {
    collect_children();
    plat::ChildSetup setup;
    setup.fds = {{-1, 0}, {-1, 1}, {-1, 2}};
    setup.new_session = true;
    // Switch S, then the start program "hello" (a background runtime has no
    // terminal to be given commands at).
    const int pid = plat::spawn_child({background_program(), "-s", "hello"}, setup);
    if (pid < 0) return errno != 0 ? errno : px::PX_EINVAL;
    g.children.push_back(pid);
    return 0;
}

void uSTMB_receive_message() {
    collect_children();
    uJOBS_set_status_bits(false, JOBSTAT_KEYBOARD);
    std::vector<std::vector<uint8_t>> taken;
    {
        // Under the guard the senders take; the records are acted on after it.
        QueueGuard guard;
        const int q = px::msgget(kInterJobQueueKey, 0);
        if (q == -1) return;
        // Every waiting message of the own type: signals that came close together
        // arrive as one, and none may wait for a signal that does not come.
        uint8_t buf[4 + kReceiveCapacity];
        for (;;) {
            const int n = px::msgrcv(q, buf, kReceiveCapacity, own_pid(), px::PX_IPC_NOWAIT | px::PX_MSG_NOERROR);
            if (n < 0) break;
            taken.emplace_back(buf + 4, buf + 4 + n);
        }
        px::msgctl(q, px::PX_IPC_RMID, nullptr);
    }
    for (const auto& t : taken)
        px::posix_logf("Message of %d bytes in queue 9998 dropped: its sender is not known", static_cast<int>(t.size()));
    // The datagrams: taken only from this account or root, as the kernel names
    // the sender (a message stays deliverable after its sender has ended).
    if (g.socket < 0) return;
    uint8_t msg[6 + kMessageTextMax + 1];
    uint32_t uid = 0;
    for (long n; (n = plat::dgram_receive(g.socket, msg, sizeof msg, &uid)) >= 0;) {
        if (uid != static_cast<uint32_t>(::geteuid()) && uid != 0) {
            px::posix_logf("Message from user %u dropped: another account", static_cast<unsigned>(uid));
            continue;
        }
        act_on(msg, static_cast<int>(n));
    }
}

void uSTMB_discard_stale_messages() {
    if (uSHM_mode() != SharedStorageMode::shared_memory) return;
    // This job's message socket; one an earlier process with this id left is replaced.
    if (g.socket < 0) {
        g.socket_path = socket_path(own_pid());
        if (!g.socket_path.empty()) g.socket = plat::dgram_bind(g.socket_path.c_str());
        if (g.socket < 0) px::posix_logf("No message socket at %s: errno %d", g.socket_path.c_str(), errno);
    }
    QueueGuard guard;
    const int q = px::msgget(kInterJobQueueKey, 0);
    if (q == -1) return;
    uint8_t buf[4 + kReceiveCapacity];
    int dropped = 0;
    while (px::msgrcv(q, buf, kReceiveCapacity, own_pid(), px::PX_IPC_NOWAIT | px::PX_MSG_NOERROR) >= 0) ++dropped;
    px::msgctl(q, px::PX_IPC_RMID, nullptr);
    if (dropped > 0) px::posix_logf("%d message(s) left for an earlier process %d dropped", dropped, static_cast<int>(own_pid()));
}

void uSTMB_close_socket() {
    if (g.socket < 0) return;
    ::close(g.socket);
    g.socket = -1;
    ::unlink(g.socket_path.c_str());
}

int uOP_STMB() {
    EngineRegisters& r = uENGINE_registers();
    const int sub = uENGINE_next_byte();
    const int32_t job = static_cast<int32_t>(r.a < INT32_MIN ? INT32_MIN : (r.a > INT32_MAX ? INT32_MAX : r.a));
    switch (sub) {
    case 12: r.a = uSTMB_start_background(); return 0;
    case 13: {
        std::string text;
        if (r.s1.data && r.s1.length > 0) text.assign(reinterpret_cast<const char*>(r.s1.data), static_cast<size_t>(r.s1.length));
        r.a = uSTMB_send(job, static_cast<int>(r.arg[2]), text);
        return 0;
    }
    case 14: r.a = uSTMB_interrupt(job, r.arg[2] != 0); return 0;
    case 20: uexcep2_bye();
    default: return 0;
    }
}

void uSTMB_register_handlers() { uENGINE_add_handlers({ENGINE_HANDLER(STMB)}); }
