// Helpers of the terminal tests: temporary files and capture of what is written
// to standard output (the console transport writes there).
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace termtest {

inline std::string temp_dir() {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/kelm-term-XXXXXX";
    char* d = ::mkdtemp(tmpl.data());
    return d ? std::string(d) : std::string();
}

inline std::string write_file(const std::string& dir, const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Sends file descriptor 1 to a temporary file while it lives.
class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        char tmpl[] = "/tmp/kelm-out-XXXXXX";
        fd_ = ::mkstemp(tmpl);
        ::unlink(tmpl);
        saved_ = ::dup(1);
        ::dup2(fd_, 1);
    }
    ~StdoutCapture() { restore(); }
    // Everything written so far, and the capture starts again empty.
    std::string take() {
        std::fflush(stdout);
        std::string out;
        ::lseek(fd_, 0, SEEK_SET);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        if (::ftruncate(fd_, 0) != 0) out += "<truncate failed>";
        ::lseek(fd_, 0, SEEK_SET);
        return out;
    }
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        ::close(fd_);
        saved_ = -1;
    }

private:
    int fd_ = -1;
    int saved_ = -1;
};

inline std::string hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

}  // namespace termtest
