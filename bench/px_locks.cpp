// Lock+unlock pairs through posixlayer (fcntl with a request record, and lockf at the
// descriptor's position on an NTopen descriptor) against Linux's own open-file-
// description locks on the same file doing the same work, in the same run. Prints
// both figures and their ratio.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platfile.h"
#include "pxbase.h"
#include "pxfiles.h"
#include "pxlocks.h"

namespace {

constexpr int kPairs = 200000;

template <class F>
double ns_per_pair(F pair) {
    for (int i = 0; i < kPairs / 20; ++i) pair(i);  // warm-up
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kPairs; ++i) pair(i);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / kPairs;
}

}  // namespace

int main() {
    const char* base = std::getenv("KELMIPCDIR");
    std::string dir = base != nullptr && *base != '\0' ? base : "/tmp";
    const std::string path = dir + "/bench_px_locks." + std::to_string(::getpid());
    const int fd = px::NTopen(path.c_str(), plat::OPEN_RDWR | plat::OPEN_CREAT, 0600);
    const int native = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || native < 0) {
        std::perror("open");
        return 1;
    }
    bool failed = false;
    // lockf locks from the descriptor's position: the caller seeks first, as the
    // one-byte locks of the shared file do. Linux does the same work with one seek
    // and open-file-description locks relative to the position.
    const double px_lockf = ns_per_pair([&](int i) {
        plat::seek_fd(fd, 300002 + (i & 7) * 2, 0);
        if (px::lockf(fd, px::PX_F_TLOCK, 1) != 0 || px::lockf(fd, px::PX_F_ULOCK, 1) != 0) failed = true;
    });
    const double linux_seek_ofd = ns_per_pair([&](int i) {
        ::lseek(native, 300002 + (i & 7) * 2, SEEK_SET);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_CUR;
        fl.l_len = 1;
        if (::fcntl(native, F_OFD_SETLK, &fl) != 0) failed = true;
        fl.l_type = F_UNLCK;
        if (::fcntl(native, F_OFD_SETLK, &fl) != 0) failed = true;
    });
    // fcntl with whence 0 and start 0 locks from offset 0: no position involved.
    const double px_fcntl = ns_per_pair([&](int) {
        px::PosixLockRequest r{px::PX_F_WRLCK, 0, 0, 1};
        if (px::fcntl(fd, px::PX_F_SETLK, &r) != 0) failed = true;
        r.l_type = px::PX_F_UNLCK;
        if (px::fcntl(fd, px::PX_F_SETLK, &r) != 0) failed = true;
    });
    const double linux_ofd = ns_per_pair([&](int) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        if (::fcntl(native, F_OFD_SETLK, &fl) != 0) failed = true;
        fl.l_type = F_UNLCK;
        if (::fcntl(native, F_OFD_SETLK, &fl) != 0) failed = true;
    });
    px::NTclose(fd);
    ::close(native);
    ::unlink(path.c_str());
    if (failed) {
        std::fprintf(stderr, "a lock or unlock failed\n");
        return 1;
    }
    auto row = [](const char* what, double ours, const char* anchor, double theirs) {
        std::printf("%-40s posixlayer %7.0f ns   %-28s %7.0f ns   ratio %.2f\n", what, ours, anchor, theirs,
                    ours / theirs);
    };
    std::printf("lock+unlock pairs of one byte, %d pairs each\n", kPairs);
    row("fcntl F_SETLK pair, from offset 0", px_fcntl, "Linux F_OFD_SETLK pair", linux_ofd);
    row("seek + lockf try + unlock", px_lockf, "Linux seek + OFD pair", linux_seek_ofd);
    row("seek + lockf try + unlock", px_lockf, "Linux F_OFD_SETLK pair", linux_ofd);
    return 0;
}
