// The server's variable block: a small map from the BBENV file (one of this
// account's own), looked up after the process environment. Calls plat's file check.
#include "ghenv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platfile.h"

namespace gh {
namespace {

constexpr size_t kLineMax = 256;

struct EnvState {
    std::map<std::string, std::string> block;
};
EnvState g;

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

}  // namespace

void uGENV_load_bbenv(void (*warn)(const std::string& text)) {
    g.block.clear();
    const char* env = std::getenv("BBENV");
    const char* name = env && *env ? env : "BBENV";
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    // The block sets the tables' sizes, keys and shared file for everyone: only
    // a plain file this account (or root) wrote, and no one else may write, is read.
    struct stat st;
    const char* why = ::fstat(fd, &st) != 0 ? "it cannot be examined"
                      : !S_ISREG(st.st_mode) ? "it is not a plain file"
                                             : plat::settings_file_refusal(st.st_uid, st.st_mode);
    FILE* f = why ? nullptr : ::fdopen(fd, "r");
    if (!f) {
        ::close(fd);
        if (why && warn) warn(std::string("BBENV file ") + name + " not read: " + why);
        return;
    }
    char buf[kLineMax + 2];
    int line_no = 0;
    while (std::fgets(buf, sizeof buf, f)) {
        ++line_no;
        const bool whole = std::strchr(buf, '\n') != nullptr || std::feof(f);
        if (!whole) {   // longer than a line may be: the rest of it is dropped
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        const std::string line = trimmed(buf);
        if (line.empty()) continue;
        const unsigned char first = static_cast<unsigned char>(line[0]);
        if (!(std::isalnum(first) || first == '_')) continue;   // comments and the like
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0 || !whole) {
            if (warn) warn("BBENV line " + std::to_string(line_no) + " is not NAME=VALUE and was ignored");
            continue;
        }
        g.block[trimmed(line.substr(0, eq))] = line.substr(eq + 1);
    }
    std::fclose(f);
}

const char* uGENV_ov_getenv(const char* name) {
    if (const char* v = std::getenv(name); v && *v) return v;
    auto it = g.block.find(name);
    if (it == g.block.end() || it->second.empty()) return nullptr;
    return it->second.c_str();
}

bool uGENV_ov_yes(const char* name) {
    const char* v = uGENV_ov_getenv(name);
    return v && (v[0] == 'Y' || v[0] == 'y');
}

void uGENV_clear() { g.block.clear(); }

}  // namespace gh
