// sharetest: holds "testfile" in the current directory open in a share mode ("share":
// others may read and write; "excl": others may do neither) until a key is pressed, so
// that other copies started against the same file show which opens are allowed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include "platfile.h"

namespace {

// One key from standard input, without echo and without Enter on a terminal; the
// terminal's settings come back on every way out.
class OneKey {
public:
    OneKey() {
        if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            struct termios raw = saved_;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            restore_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
    }
    ~OneKey() {
        if (restore_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    OneKey(const OneKey&) = delete;
    OneKey& operator=(const OneKey&) = delete;
    void wait() {
        char c;
        while (::read(STDIN_FILENO, &c, 1) == -1 && errno == EINTR) {
        }
    }

private:
    struct termios saved_ {};
    bool restore_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const bool share = argc >= 2 && ::strcasecmp(argv[1], "share") == 0;
    const bool excl = argc >= 2 && ::strcasecmp(argv[1], "excl") == 0;
    if (!share && !excl) {
        std::puts("sharetest [share | excl]");
        return 10;
    }
    const int fd = plat::open_shared("testfile", plat::OPEN_RDONLY | plat::OPEN_CREAT | plat::OPEN_BINARY, 0600, excl,
                                     nullptr);
    if (fd == -1) {
        std::fprintf(stderr, "File open failed: %s\n", std::strerror(errno));
        return 0;
    }
    std::puts("Press any key to close file");
    std::fflush(stdout);
    {
        OneKey key;
        key.wait();
    }
    plat::close_fd(fd);
    return 0;
}
