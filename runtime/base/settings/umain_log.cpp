// uMAIN's consolidated log: owns the log descriptor while a line is written.
// Offers umain_log.h; calls the start-up settings for the file name.
#include "umain_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platfile.h"
#include "uconfig.h"

namespace {

struct LogState {
    int fd = -1;
};
LogState g;

}  // namespace

bool uMAIN_log_open() {
    const std::string& path = uCONFIG_settings().consolidated_log;
    if (path.empty() || path.size() >= 256) return false;
    if (g.fd >= 0) return true;
    // Only this account's own log: lines never go into a file another account planted.
    g.fd = plat::open_own_append(path.c_str());
    return g.fd >= 0;
}

void uMAIN_log_write(const char* text) {
    if (g.fd < 0 || !text) return;
    // One write per text in append mode: lines of several processes never mix.
    size_t len = std::strlen(text);
    ssize_t n = ::write(g.fd, text, len);
    (void)n;
}

void uMAIN_log_line(const char* text) {
    if (uMAIN_log_open()) {
        uMAIN_log_write(text);
        uMAIN_log_close();
    }
}

void uMAIN_log_close() {
    if (g.fd >= 0) ::close(g.fd);
    g.fd = -1;
}

std::string uMAIN_time_text() {
    std::time_t t = std::time(nullptr);
    char buf[64];
    struct tm tmv;
    ::localtime_r(&t, &tmv);
    if (!::asctime_r(&tmv, buf)) return "\n";
    return buf;
}
