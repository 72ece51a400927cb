// The session of a connection (see ghsession.h): the environment of the global
// one and the port's variables, the login dialogue, the runtime started as the
// account through the per-session helper (which holds the account's PAM session),
// and the hand-over of the connection to it. A network peer's runtime never runs
// as root: the PAM way runs as the validated account, the stored password way as
// the unprivileged account kelm.
#include "ghsession.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ghlogin.h"
#include "ghserver.h"
#include "platlogon.h"
#include "platmisc.h"
#include "platproc.h"
#include "platreg.h"
#include "platsock.h"
#include "plathandover.h"

namespace gh {

namespace {

bool starts_yes(const std::optional<std::string>& v) { return v && !v->empty() && (v->front() == 'Y' || v->front() == 'y'); }
bool starts_with(const std::optional<std::string>& v, char c) {
    return v && !v->empty() && (v->front() == c || v->front() == static_cast<char>(c + 'a' - 'A'));
}

// The account the runtimes of the stored password way run as.
constexpr const char* kServiceAccount = "kelm";
// How long the helper may take to open the session and start the runtime.
constexpr int kHelperAnswerMs = 30000;
constexpr int kHandoverMs = 15000;

// The Windows code of a failed start from the step and errno.
int start_error_code(plat::UserChildStep step, int e) {
    if (e == ENOMEM) return 8;
    if (e == EMFILE || e == ENFILE) return 4;
    if (step == plat::UserChildStep::dir) return e == ENOENT || e == ENOTDIR || e == EACCES ? 267 : e;
    if (e == EACCES || e == EPERM) return 5;
    if (step == plat::UserChildStep::exec && (e == ENOENT || e == ENOEXEC || e == ENOTDIR)) return 2;
    return e;
}

// The text of a failed start, to the host (severity 1) and to the connection.
void ReportCreateProcessError(QXIOHandler& h, int code, const std::string& command, const std::string& context) {
    char text[1200];
    switch (code) {
    case 2:
    case 3:
    case 161:
        std::snprintf(text, sizeof text, "Error %d: File not found error trying to run %s in directory %s\n", code,
                      command.c_str(), context.c_str());
        break;
    case 4:
    case 18: std::snprintf(text, sizeof text, "Out of file handles while creating process\n"); break;
    case 5: std::snprintf(text, sizeof text, "Access denied while creating process\n"); break;
    case 8:
    case 14: std::snprintf(text, sizeof text, "Not enough memory to start process\n"); break;
    case 15:
    case 16:
    case 267:
        std::snprintf(text, sizeof text, "Error %d: Directory error trying to run %s in directory %s\n", code,
                      command.c_str(), context.c_str());
        break;
    default: std::snprintf(text, sizeof text, "Error %d while creating process: %s\n", code, context.c_str()); break;
    }
    HostMessage(1, "%s", text);
    h.WriteString(text);
}

void ReportWinError(const char* text, int e) { HostMessage(1, "%s : WinError %d", text, e); }

// The helper's answer: the runtime's pid, or -1 with the step and errno.
int start_runtime(const std::string& account, const std::string& peer, const std::string& line,
                  const std::string& dir, bool std_handles, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env, int connection, int keep, int* control,
                  plat::UserChildStep* step, int* error) {
    *step = plat::UserChildStep::start;
    int pair[2];
    if (plat::local_packet_pair(pair) != 0) {
        *error = errno;
        return -1;
    }
    plat::ChildSetup setup;
    setup.fds = {{-1, 0}, {-1, 1}, {-1, 2}, {pair[1], 3}};
    if (std_handles || keep >= 0) setup.fds.push_back({connection, 4});
    setup.close_others = true;
    setup.new_session = true;
    setup.unblock_signals = true;
    setup.default_signals = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD};
    const std::vector<std::string> helper_env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    setup.environment = &helper_env;
    const int helper = plat::spawn_child({KELM_SESSION_HELPER}, setup);
    plat::tcp_close(pair[1]);
    if (helper < 0) {
        *error = errno;
        plat::tcp_close(pair[0]);
        return -1;
    }
    // The helper lives as long as the session; it is collected by its pid.
    plat::reap_in_background(helper);
    std::string request;
    auto put = [&](const std::string& s) {
        request += s;
        request.push_back('\0');
    };
    put(account);
    put(peer);
    put(line);
    put(dir);
    put(std_handles ? "Y" : "N");
    put(std::to_string(keep));
    put(std::to_string(argv.size()));
    for (const std::string& a : argv) put(a);
    for (const std::string& e : env) put(e);
    int pid = -1;
    *error = EPROTO;
    if (plat::tcp_send(pair[0], request.data(), request.size()) == static_cast<long>(request.size())) {
        bool ready = false;
        char answer[512] = {};
        if (plat::tcp_wait_readable(&pair[0], 1, kHelperAnswerMs, &ready) > 0) {
            const long n = plat::tcp_recv(pair[0], answer, sizeof answer - 1);
            if (n > 0) {
                answer[n] = 0;
                int s = 0, e = 0, p = 0;
                if (std::sscanf(answer, "P %d", &p) == 1 && p > 0) {
                    pid = p;
                    *step = plat::UserChildStep::none;
                } else if (std::sscanf(answer, "E %d %d", &s, &e) == 2) {
                    *step = static_cast<plat::UserChildStep>(s);
                    *error = e;
                }
            }
        } else {
            *error = ETIMEDOUT;
        }
    }
    if (pid > 0 && control) *control = pair[0];
    else plat::tcp_close(pair[0]);
    return pid;
}

}  // namespace

int LoadUserEnvironment(const std::string& user, StringList& env, bool override) {
    env.Set("USERNAME=" + user, '=');
    if (!SafeUserName(user)) return 0;
    std::string key = kUsersKey + user;
    if (!plat::reg_key_exists(key)) return 0;
    int found = 0;
    if (std::optional<std::string> home = plat::reg_read_sz(key, "HOMEDIR")) {
        env.Set("KELM_ENV_ENV_HOMEDIR=" + home->substr(0, 511), '=');
        found = 1;
    }
    if (std::optional<std::string> same = plat::reg_read_sz(key, "ENVSAMEAS")) {
        if (!SafeUserName(*same)) return found;
        key = kUsersKey + *same;
        if (!plat::reg_key_exists(key)) return found;
    }
    for (const auto& [name, value] : plat::reg_values(key + "\\Environment")) {
        if (value.type != plat::RegType::sz) continue;
        env.SetIfNew(name.substr(0, 511) + "=" + value.text.substr(0, 511), '=', override);
    }
    return found;
}

namespace {

// Steps 5 to 11 after a validated login: the start, then for a TCP connection
// the hand-over, for a serial line the wait for the runtime's end. True when a
// runtime was started (it may hold the connection: it is not shut down then).
bool start_session(QXIOHandler& h, StringList& env, const LoginResult& login, bool regPassword, bool second_port,
                   const std::string& peer) {
    const bool serial = h.IsSerial() != 0;
    // 5. The hand-over id, the directory, the command line.
    char id[64];
    std::snprintf(id, sizeof id, "%lx.%lx", static_cast<unsigned long>(plat::process_id()),
                  static_cast<unsigned long>(plat::thread_id()));
    env.Set(std::string("GUISERVER=") + id, '=');
    std::string dir = env.Get("KELM_ENV_ENV_HOMEDIR", '=').value_or("");
    if (dir.empty()) {
        char cwd[4096];
        dir = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    }
    const std::string exe = env.Get("KELMNTEXE", '=').value_or(KELM_RUNTIME_PROGRAM);
    const std::optional<std::string> gui = env.Get("KELMNTGUI", '=');
    int mode = starts_with(gui, 'N') ? 0 : starts_with(gui, 'F') ? 2 : 1;
    if (second_port) mode = 0;
    const std::optional<std::string> prog = env.Get("KELMNTPROG", '=');
    std::vector<std::string> argv = {exe};
    if (mode == 1) argv.push_back("-g");
    if (mode == 2) argv.push_back("-f");
    if (prog && !prog->empty()) argv.push_back(*prog);
    const std::string command = exe + (mode == 1 ? " -g " : mode == 2 ? " -f " : " ") + prog.value_or("");
    const bool std_handles = !starts_with(env.Get("KELMNTPASSSOCKETS", '='), 'N');
    // 7. The connection's number (a serial line's port is inherited at it) and,
    // for TCP, the hand-over socket, given to the account.
    constexpr int kSerialPortFd = 3;
    env.Set("GUISOCKET=" + std::to_string(serial ? kSerialPortFd : h.Handle()), '=');
    env.Set("KELMNTCURSESSION=0", '=');
    const std::string account = regPassword ? kServiceAccount : login.user;
    plat::AccountIdentity who;
    if (plat::account_identity(account, &who) != 0 || who.uid == 0) {
        ReportCreateProcessError(h, 5, command, dir);
        return false;
    }
    std::string path;
    int listen_fd = -1;
    if (!serial) {
        path = plat::handover_path(id);
        listen_fd = path.empty() ? -1 : plat::handover_listen(path, static_cast<int>(who.uid));
        if (listen_fd < 0) {
            ReportWinError("Could not create file mapping", errno);
            return false;
        }
    }
    // 8, 9. The start.
    if (LoginTraceLevel() > 0) HostMessage(4, "About to CreateProcess (AsUser)");
    if (LoginTraceLevel() > 1) HostMessage(4, "%s in directory %s", command.c_str(), dir.c_str());
    plat::UserChildStep step = plat::UserChildStep::none;
    int error = 0, control = -1;
    const std::string line = serial ? "kelm/COM" + std::to_string(static_cast<QXSerialHandler&>(h).Port())
                                    : std::string("kelm/") + id;
    const int pid = start_runtime(account, peer, line, dir, std_handles, argv, env.Sorted(), h.Handle(),
                                  serial ? kSerialPortFd : -1, serial ? &control : nullptr, &step, &error);
    if (pid < 0) {
        // 10. Nothing started: no hand-over to wait for.
        ReportCreateProcessError(h, start_error_code(step, error), command, dir);
        if (!serial) plat::handover_end(listen_fd, path);
        return false;
    }
    if (serial) {
        // 11. The line's runtime to its end (the helper's socket closes then).
        const int fds[2] = {control, h.abortFd};
        bool ready[2] = {false, false};
        for (;;) {
            if (plat::tcp_wait_readable(fds, h.abortFd >= 0 ? 2 : 1, -1, ready) < 0) break;
            if (ready[1]) {
                h.state = kAborted;
                break;
            }
            char b[16];
            if (plat::tcp_recv(control, b, sizeof b) <= 0) break;
        }
        plat::tcp_close(control);
        if (h.state != kAborted) h.WriteString("\r\n\r\nProcess terminated\r\n");
        return true;
    }
    // 11. The hand-over; the server's copy of the connection goes afterwards.
    if (LoginTraceLevel() > 0) HostMessage(4, "In DoWindowsNT4Toggle");
    int stage = 0;
    if (plat::handover_give(listen_fd, pid, h.Handle(), kHandoverMs, &stage) != 0) {
        const int e = errno;
        if (stage == 1) ReportWinError("Timeout waiting for child process to start", e);
        else if (stage == 2) ReportWinError("Invalid process code returned from child", e);
        else ReportWinError("Failed to get accomplished toggle - will continue", e);
    } else if (LoginTraceLevel() > 1) {
        HostMessage(4, "Toggle successful");
    }
    plat::handover_end(listen_fd, path);
    return true;
}

}  // namespace

void SessionThread(std::unique_ptr<SessionRecord> record) {
    QXIOHandler& h = *record->handler;
    // 1.
    StringList env = GlobalEnvironmentCopy();
    if (std::optional<std::string> level = env.Get("KELMNTLOGINDEBUG", '='))
        SetLoginTraceLevel(std::atoi(level->c_str()));
    unsigned char terminator = '\n';
    const bool regPassword = starts_yes(env.Get("KELMNTREGPASSWORD", '='));
    // 2. the second port: the plain form
    if (record->secondPort) {
        env.Set("KELMNTPLAINLOGIN=Y", '=');
        if (std::optional<std::string> t = env.Get("KELMNTTCP2TERMINATOR", '='))
            terminator = static_cast<unsigned char>(std::atoi(t->c_str()));
    }
    // 3, 4. the login
    if (LoginTraceLevel() > 0) HostMessage(4, "About to validate users");
    const std::string peer = plat::peer_ipv4(h.Handle());
    const LoginResult login = LoginDialogue(h, env, regPassword, terminator, peer);
    if (!login.validated) {
        h.CloseGently();
        return;
    }
    // 13. The server's copy of the connection goes.
    if (start_session(h, env, login, regPassword, record->secondPort, peer)) h.Close();
    else h.CloseGently();
}

void SerialSession(QXSerialHandler& h, const std::vector<std::string>& range_environment, unsigned char terminator) {
    StringList env = GlobalEnvironmentCopy();
    if (std::optional<std::string> level = env.Get("KELMNTLOGINDEBUG", '='))
        SetLoginTraceLevel(std::atoi(level->c_str()));
    const bool regPassword = starts_yes(env.Get("KELMNTREGPASSWORD", '='));
    env.Set("KELMNTCOMMS=Y", '=');
    env.Set("KELMNTCOMMPORT=" + std::to_string(h.Port()), '=');
    env.Set("KELMNTPLAINLOGIN=Y", '=');
    env.Set("KELMNTGUI=N", '=');
    for (const std::string& e : range_environment) env.Set(e, '=');
    if (LoginTraceLevel() > 0) HostMessage(4, "About to validate users");
    const LoginResult login = LoginDialogue(h, env, regPassword, terminator, "");
    if (login.validated) (void)start_session(h, env, login, regPassword, false, "");
}

void SerialMultiSession(QXSerialHandler& h, const std::vector<std::string>& range_environment, int n) {
    constexpr int kPortFd = 3, kAbortFd = 4;
    constexpr int kWatchMs = 200;
    StringList env = GlobalEnvironmentCopy();
    env.Set("KELMNTCOMMS=Y", '=');
    env.Set("KELMNTCOMMPORT=" + std::to_string(h.Port()), '=');
    env.Set("KELMNTPLAINLOGIN=Y", '=');
    env.Set("KELMNTGUI=N", '=');
    for (const std::string& e : range_environment) env.Set(e, '=');
    env.Set("KELMNTLOGINABORT=" + std::to_string(kAbortFd), '=');
    env.Set("GUISOCKET=" + std::to_string(kPortFd), '=');
    int abort_pipe[2];
    if (plat::make_pipe(abort_pipe) != 0) return;
    const std::string exe = env.Get("KELMNTEXE", '=').value_or(KELM_RUNTIME_PROGRAM);
    const std::optional<std::string> prog = env.Get("KELMNTPROG", '=');
    std::vector<std::string> argv = {exe};
    if (prog && !prog->empty()) argv.push_back(*prog);
    const std::string command = exe + " " + prog.value_or("");
    std::vector<int> pids(static_cast<size_t>(n), -1);
    auto start_one = [&](int i) {
        env.Set("KELMNTCURSESSION=" + std::to_string(i), '=');
        const std::vector<std::string> block = env.Sorted();
        plat::ChildSetup setup;
        setup.fds = {{h.Handle(), 0}, {h.Handle(), 1}, {h.Handle(), 2}, {h.Handle(), kPortFd}, {abort_pipe[0], kAbortFd}};
        setup.close_others = true;
        setup.new_session = true;
        setup.unblock_signals = true;
        setup.default_signals = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD};
        setup.environment = &block;
        const int pid = plat::spawn_child(argv, setup);
        if (pid < 0) {
            const int e = errno;
            HostMessage(1, "Failed to create KELM process: %s : Error is %d\n", command.c_str(), e);
            ReportCreateProcessError(h, start_error_code(plat::UserChildStep::exec, e), command, "");
        } else if (i == 0) {
            char sid[32];
            std::snprintf(sid, sizeof sid, "KELMNTSESSIONID=%x", static_cast<unsigned>(pid));
            env.Set(sid, '=');
        }
        pids[static_cast<size_t>(i)] = pid;
    };
    if (LoginTraceLevel() > 0) HostMessage(4, "About to CreateProcess (AsUser)");
    for (int i = 0; i < n; ++i) start_one(i);
    // 12. The line's processes: an ended one starts again with its number.
    for (;;) {
        const int fds[1] = {h.abortFd};
        bool ready[1] = {false};
        if (h.abortFd >= 0 && plat::tcp_wait_readable(fds, 1, kWatchMs, ready) > 0) break;
        if (h.abortFd < 0) plat::sleep_ms(kWatchMs);
        for (int i = 0; i < n; ++i) {
            const int pid = pids[static_cast<size_t>(i)];
            if (pid > 0 && plat::try_wait_child(pid) == -2) continue;
            start_one(i);
        }
    }
    if (LoginTraceLevel() > 0) {
        HostMessage(4, "Got quit message : closing process handles");
        HostMessage(4, "Got quit message : all process handles closed");
        HostMessage(4, "Sending termination message");
        HostMessage(4, "Closing serial multisession thread");
    }
    // The runtimes still at their logon end it; the others go on and are
    // collected by their pids.
    plat::tcp_close(abort_pipe[1]);
    plat::tcp_close(abort_pipe[0]);
    for (int pid : pids)
        if (pid > 0) plat::reap_in_background(pid);
    h.state = kAborted;
}

}  // namespace gh
