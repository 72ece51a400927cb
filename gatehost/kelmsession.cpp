// kelmsession: the session server's per-session helper, started by the server as
// root for one validated login. Single-threaded, as login(1) is: it opens the
// account's PAM session (credentials, limits, session modules) and the login
// records, starts the runtime as the account, tells the server the runtime's
// process id, waits for the runtime and closes the records and the session.
//
// Descriptor 3: a packet socket to the server. The request is one packet of
// NUL-ended texts: account, peer address, line name, directory, the runtime's
// descriptors 0 to 2 (Y: descriptor 4, the connection; N: /dev/null), the
// runtime's number for the connection besides them ("-1": none), the argument
// count, the arguments, then the environment. The answer: "P <pid>" after the
// start, or "E <step> <errno> <reason>"; the socket then stays open until the
// runtime has ended.
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platlogon.h"
#include "platproc.h"

namespace {

constexpr int kServerFd = 3;
constexpr int kConnectionFd = 4;

void answer(const std::string& text) { (void)::send(kServerFd, text.data(), text.size(), MSG_NOSIGNAL); }

[[noreturn]] void refuse(int step, int error, const std::string& why) {
    answer("E " + std::to_string(step) + " " + std::to_string(error) + " " + why);
    ::_exit(1);
}

}  // namespace

int main() {
    // The request's size first, so that the buffer is just as large.
    char probe = 0;
    const ssize_t size = ::recv(kServerFd, &probe, 1, MSG_PEEK | MSG_TRUNC);
    if (size <= 0 || size > (1 << 22)) return 1;
    std::vector<char> packet(static_cast<size_t>(size));
    const ssize_t n = ::recv(kServerFd, packet.data(), packet.size(), 0);
    if (n <= 0) return 1;
    std::vector<std::string> f;
    for (ssize_t i = 0; i < n;) {
        const char* s = packet.data() + i;
        const size_t len = ::strnlen(s, static_cast<size_t>(n - i));
        f.emplace_back(s, len);
        i += static_cast<ssize_t>(len) + 1;
    }
    if (f.size() < 7) refuse(static_cast<int>(plat::UserChildStep::start), EINVAL, "bad request");
    const std::string user = f[0], peer = f[1], line = f[2], dir = f[3];
    const bool std_handles = f[4] == "Y";
    const int keep = std::atoi(f[5].c_str());
    const size_t argc = std::strtoul(f[6].c_str(), nullptr, 10);
    if (argc == 0 || 7 + argc > f.size()) refuse(static_cast<int>(plat::UserChildStep::start), EINVAL, "bad request");
    const std::vector<std::string> argv(f.begin() + 7, f.begin() + 7 + static_cast<long>(argc));
    std::vector<std::string> env(f.begin() + 7 + static_cast<long>(argc), f.end());

    plat::AccountIdentity id;
    if (plat::account_identity(user, &id) != 0) refuse(static_cast<int>(plat::UserChildStep::uid), EACCES, "no such account");
    if (id.uid == 0) refuse(static_cast<int>(plat::UserChildStep::uid), EACCES, "the account root");
    plat::PamSession pam;
    std::string why;
    if (pam.open(user, peer, line, &why) != 0) refuse(static_cast<int>(plat::UserChildStep::start), EACCES, why);
    for (const std::string& e : pam.environment()) {
        const std::string name = e.substr(0, e.find('=') + 1);
        bool set = false;
        for (const std::string& have : env) set = set || have.compare(0, name.size(), name) == 0;
        if (!set) env.push_back(e);
    }
    plat::UserChildSetup setup;
    setup.uid = id.uid;
    setup.gid = id.gid;
    setup.groups = id.groups;
    setup.dir = dir;
    setup.env = env;
    const int conn = std_handles ? kConnectionFd : -1;
    setup.fds = {{conn, 0}, {conn, 1}, {conn, 2}};
    if (keep > 2 && keep < 1024) setup.fds.push_back({kConnectionFd, keep});
    plat::UserChildStep step = plat::UserChildStep::none;
    const int pid = plat::spawn_as_user(argv, setup, &step);
    ::close(kConnectionFd);
    if (pid < 0) refuse(static_cast<int>(step), errno, "start");
    plat::login_record_open(line, user, peer, pid);
    answer("P " + std::to_string(pid));
    // The helper lives as long as the session: what the start needed goes back.
    std::vector<std::string>().swap(env);
    std::vector<std::string>().swap(f);
    std::vector<char>().swap(packet);
    setup = plat::UserChildSetup{};
    ::malloc_trim(0);
    plat::wait_child(pid);
    plat::login_record_close(line, pid);
    pam.close();
    ::close(kServerFd);   // the server sees the end of the runtime
    return 0;
}
