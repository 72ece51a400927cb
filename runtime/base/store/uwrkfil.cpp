// The work file: owns its descriptor. Offers uwrkfil.h; calls the variable
// lookup (BBTMP) and the fatal termination.
#include "uwrkfil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kelm_control.h"
#include "platfile.h"
#include "ugenv_ov.h"

namespace {

struct WorkFileState {
    int fd = -1;
};
WorkFileState g;

int ready() { return g.fd >= 0 ? g.fd : uWRKFIL_open(); }

}  // namespace

std::string uWRKFIL_path() {
    const char* tmp = uGENV_ov_getenv("BBTMP");
    std::string name = "BBWRK" + std::to_string(::getpid());
    if (!tmp || !*tmp) return name;
    std::string dir = tmp;
    if (dir.back() != '/') dir += '/';
    return dir + name;
}

int uWRKFIL_open() {
    if (g.fd >= 0) return g.fd;
    const std::string path = uWRKFIL_path();
    // The file holds program data: no other account may read it, and a file or
    // link planted under its name is refused, not written through.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) uEXCEP_fatal(ERR_9133_WORK_FILE);
    ::unlink(path.c_str());
    g.fd = fd;
    return fd;
}

void uWRKFIL_rewind() {
    if (::lseek(ready(), 0, SEEK_SET) != 0) uEXCEP_fatal(ERR_9133_WORK_FILE);
}

void uWRKFIL_read(void* buffer, size_t size) {
    const int fd = ready();
    auto* p = static_cast<char*>(buffer);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) uEXCEP_fatal(ERR_9133_WORK_FILE);
        done += static_cast<size_t>(n);
    }
}

void uWRKFIL_write(const void* buffer, size_t size) {
    const int fd = ready();
    if (plat::write_all(fd, buffer, size) != 0) uEXCEP_fatal(ERR_9133_WORK_FILE);
}

void uWRKFIL_close() {
    if (g.fd < 0) return;
    ::close(g.fd);
    g.fd = -1;
}
