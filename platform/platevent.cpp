// The event-log stand-in: syslog with the source as ident, or the line file that
// KELMEVENTLOG names (the tests read it). The texts are always arguments of a
// fixed format, never formats themselves.
#include "platevent.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platfile.h"

namespace plat {

namespace {

void escape_into(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            default: out.push_back(c);
        }
    }
}

// openlog keeps the ident pointer: the text lives here, under one lock.
std::mutex g_syslog_lock;
std::string g_ident;

}  // namespace

int event_report(const std::string& source, bool error, const std::string& string1,
                 const std::string& string2) {
    const char* file = std::getenv("KELMEVENTLOG");
    if (file && *file) {
        std::string line;
        escape_into(line, source);
        line += error ? "\tERROR\t" : "\tINFORMATION\t";
        escape_into(line, string1);
        line.push_back('\t');
        escape_into(line, string2);
        line.push_back('\n');
        int fd;
        do {
            fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        } while (fd == -1 && errno == EINTR);
        if (fd == -1) return -1;
        const int result = write_all(fd, line.data(), line.size());
        const int e = errno;
        ::close(fd);
        errno = e;
        return result;
    }
    std::lock_guard<std::mutex> hold(g_syslog_lock);
    g_ident = source;
    ::openlog(g_ident.c_str(), LOG_PID, LOG_USER);
    if (string1.empty())
        ::syslog(error ? LOG_ERR : LOG_INFO, "%s", string2.c_str());
    else
        ::syslog(error ? LOG_ERR : LOG_INFO, "%s %s", string1.c_str(), string2.c_str());
    ::closelog();
    return 0;
}

}  // namespace plat
