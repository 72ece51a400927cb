// The common frame of the foreign file readers: file access, key comparison,
// and the field templates and record conversion of BBx and Thoroughbred.
#include "foreign_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platfile.h"

namespace foreign {

ReadFile::~ReadFile() { close(); }

bool ReadFile::open(const std::string& path) {
    close();
    // Read-only whatever the caller's write flag: nothing is ever written. A FIFO
    // or device planted under the name is refused without waiting on it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        plat::close_fd(fd);
        return false;
    }
    fd_ = fd;
    size_ = st.st_size;
    return true;
}

void ReadFile::close() {
    if (fd_ >= 0) plat::close_fd(fd_);
    fd_ = -1;
    size_ = 0;
}

long ReadFile::read_some(int64_t at, void* buffer, size_t n) const {
    std::memset(buffer, 0, n);
    if (fd_ < 0 || at < 0 || at > size_) return -1;
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - at));
    size_t got = 0;
    while (got < want) {
        ssize_t r = pread(fd_, static_cast<uint8_t*>(buffer) + got, want - got, at + static_cast<int64_t>(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<long>(got);
}

bool ReadFile::read(int64_t at, void* buffer, size_t n) const {
    if (at < 0 || static_cast<int64_t>(n) > size_ - at) {
        std::memset(buffer, 0, n);
        return false;
    }
    return read_some(at, buffer, n) == static_cast<long>(n);
}

int compare_keys(const uint8_t* a, const uint8_t* b, size_t n) { return n ? std::memcmp(a, b, n) : 0; }

bool parse_template(const std::string& text, FieldTemplate* out) {
    FieldTemplate t;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i++];
        bool string = c == 'A' || c == 'a';
        if (!string && c != 'N' && c != 'n') return false;
        int64_t length = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            length = length * 10 + (text[i++] - '0');
            if (length > 100000) return false;
            ++digits;
        }
        if (digits == 0) return false;
        int decimals = 0;
        if (!string && i < text.size() && text[i] == '.') {
            ++i;
            if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
            decimals = text[i++] - '0';
        }
        if (t.codes.size() >= 200) return false;
        t.codes.push_back(string ? -static_cast<int32_t>(length) : static_cast<int32_t>(length + 1000 * decimals));
        t.total += static_cast<int>(length);
        if (t.total > 1000000) return false;
    }
    *out = t;
    return true;
}

bool scaled_decimal(const std::string& text, int decimals, int bytes, int64_t* value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::string whole, fraction;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') whole += text[i++];
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') fraction += text[i++];
    }
    while (i < text.size() && text[i] == ' ') ++i;
    if (i != text.size() || (whole.empty() && fraction.empty() && !text.empty() && text.find_first_not_of(' ') != std::string::npos))
        return false;
    // The digits of value × 10^decimals, and the first digit dropped for rounding.
    std::string digits = whole;
    for (int d = 0; d < decimals; ++d) digits += d < static_cast<int>(fraction.size()) ? fraction[d] : '0';
    bool round_up = static_cast<int>(fraction.size()) > decimals && fraction[decimals] >= '5';
    uint64_t v = 0;
    for (char c : digits) {
        if (v > (UINT64_MAX - 9) / 10) return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (round_up) ++v;
    if (v > static_cast<uint64_t>(INT64_MAX)) return false;
    int64_t s = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (bytes < 8) {
        int64_t limit = int64_t{1} << (8 * bytes - 1);
        if (s < -limit || s >= limit) return false;
    }
    *value = s;
    return true;
}

bool convert_record(const uint8_t* data, size_t length, uint8_t terminator, uint8_t pad, const FieldTemplate& t,
                    std::string& out) {
    out.clear();
    // Every field starts as blanks (strings) or zeros (numbers).
    std::vector<size_t> at;
    for (int32_t code : t.codes) {
        at.push_back(out.size());
        if (code < 0) out.append(static_cast<size_t>(-code), ' ');
        else out.append(static_cast<size_t>(code % 1000), '\0');
    }
    size_t pos = 0;
    for (size_t f = 0; f < t.codes.size(); ++f) {
        int32_t code = t.codes[f];
        const void* end = pos < length ? std::memchr(data + pos, terminator, length - pos) : nullptr;
        if (!end) return false;
        size_t stop = static_cast<size_t>(static_cast<const uint8_t*>(end) - data);
        std::string text(reinterpret_cast<const char*>(data + pos), stop - pos);
        pos = stop + 1;
        if (code < 0) {
            size_t width = static_cast<size_t>(-code);
            if (text.size() > width) return false;
            text.append(width - text.size(), static_cast<char>(pad));
            out.replace(at[f], width, text);
        } else {
            int width = code % 1000, decimals = code / 1000;
            int64_t v;
            if (!scaled_decimal(text, decimals, width < 8 ? width : 8, &v)) return false;
            auto u = static_cast<uint64_t>(v);
            for (int b = 0; b < width; ++b) {
                int shift = 8 * (width - 1 - b);
                uint8_t byte = shift >= 64 ? (v < 0 ? 0xFF : 0x00) : static_cast<uint8_t>(u >> shift);
                out[at[f] + static_cast<size_t>(b)] = static_cast<char>(byte);
            }
        }
    }
    return true;
}

}  // namespace foreign
