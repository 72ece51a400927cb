// The help builder's records: ". program" when the program changes, then the
// topic line with the field's place, appended to the help file in one write so
// that builders of several sessions do not interleave. Calls POSIX files only.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "unewhelp.h"

namespace {

struct Builder {
    std::string last_program;   // the program this process wrote last
};
Builder b;

// Text the reader reads back unchanged on a record line: no control characters.
bool plain(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
    return true;
}

}  // namespace

int uNEWHELP_builder_open(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
}

int uNEWHELP_builder_write(int fd, const std::string& program, int row, int column, int length,
                           const std::string& topic, const std::string& window) {
    if (length < 1) length = 1;
    // A name or a window name the reader would take apart again is refused.
    // So is a record without a topic name, which no one could ask for.
    if (!plain(program) || !plain(topic) || !plain(window) || program.empty() ||
        topic.find_first_not_of(' ') == std::string::npos ||
        program.find_first_of(" \t") != std::string::npos || topic.find("@(") != std::string::npos ||
        window.size() > 10 || window.find_first_of(" \t,)") != std::string::npos || row < 1 || row > 255 ||
        column < 1 || column > 255 || length > 999) {
        ::close(fd);
        return -1;
    }
    std::string record;
    if (program != b.last_program) record = ". " + program + "\n";
    char line[160];
    if (window.empty())
        std::snprintf(line, sizeof line, " @(%d,%d,%d)\n", row, column, length);
    else
        std::snprintf(line, sizeof line, " @(%d,%d,%d,%s)\n", row, column, length, window.c_str());
    record += "! " + topic + line;
    const ssize_t n = ::write(fd, record.data(), record.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(record.size())) return -1;
    b.last_program = program;
    return 0;
}

int uNEWHELP_builder_append(const std::string& path, const std::string& program, int row, int column,
                            int length, const std::string& topic, const std::string& window) {
    const int fd = uNEWHELP_builder_open(path);
    if (fd < 0) return -1;
    return uNEWHELP_builder_write(fd, program, row, column, length, topic, window);
}

void uNEWHELP_builder_forget() { b.last_program.clear(); }
