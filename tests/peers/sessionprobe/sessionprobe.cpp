// sessionprobe: a stand-in runtime for the session server's tests. Started by the
// server in place of kelm (KELMNTEXE), it takes the connection through the
// hand-over as the runtime does and writes over it what it was started with:
// its arguments, identity, directory, what its descriptors 0 to 2 are, and its
// environment; then it waits for the client to close. With PROBE_NEVER set it
// never takes the connection (a runtime that hangs before its transport).
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "plathandover.h"

extern char** environ;

namespace {

std::string kind_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "closed";
    if (S_ISSOCK(st.st_mode)) return "socket";
    if (S_ISCHR(st.st_mode)) return "char";
    return "other";
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("PROBE_NEVER")) {
        ::sleep(30);
        return 0;
    }
    const char* id = std::getenv("GUISERVER");
    int stage = 0;
    const int s = id ? plat::handover_take(plat::handover_path(id), 5000, &stage) : -1;
    if (s < 0) return 3;
    std::string r = "ARGV";
    for (int i = 0; i < argc; ++i) r += std::string(" [") + argv[i] + "]";
    r += "\nUID " + std::to_string(::getuid()) + " GID " + std::to_string(::getgid()) + " GROUPS";
    gid_t groups[256];
    const int n = ::getgroups(256, groups);
    for (int i = 0; i < n; ++i) r += " " + std::to_string(groups[i]);
    char cwd[4096];
    r += std::string("\nCWD ") + (::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    for (int fd = 0; fd < 3; ++fd) r += "FD" + std::to_string(fd) + " " + kind_of(fd) + "\n";
    for (char** e = environ; *e; ++e) r += std::string("ENV ") + *e + "\n";
    r += "END\n";
    (void)::send(s, r.data(), r.size(), MSG_NOSIGNAL);
    char buf[64];
    while (::recv(s, buf, sizeof buf, 0) > 0) {
    }
    return 0;
}
