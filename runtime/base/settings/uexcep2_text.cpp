// uexcep2's message texts: owns the BBERM record file's descriptor and the
// deferred-write detail; looks texts up in BBERM and in the text message files
// (BBKELMERM, else BBDRASKERM) with the fallback text. Calls the variable lookup.
#include "uexcep2_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "basic_errors.h"
#include "uconfig.h"
#include "ugenv_ov.h"

namespace {

struct TextState {
    int erm_fd = 0;          // 0 not yet opened, -1 not available
    int record_shift = 0;
    std::string write_detail;
};
TextState g;

void copy_out(const std::string& text, char* buf, size_t size) {
    if (!buf || size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = 0;
}

// Every "DRASK" (any case) becomes "KELM", or "kelm" when its first letter is lower case.
void rename_product(std::string& t) {
    for (size_t i = 0; i + 5 <= t.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < 5; ++k)
            if (std::toupper(static_cast<unsigned char>(t[i + k])) != "DRASK"[k]) match = false;
        if (!match) continue;
        bool upper = std::isupper(static_cast<unsigned char>(t[i])) != 0;
        t.replace(i, 5, upper ? "KELM" : "kelm");
        i += 3;
    }
}

// Parses the leading decimal number of a message line; false when there is none.
bool line_number_of(const std::string& line, long& number) {
    size_t i = 0;
    bool neg = false;
    if (i < line.size() && line[i] == '-') {
        neg = true;
        ++i;
    }
    size_t start = i;
    long v = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
        if (v < 100000000) v = v * 10 + (line[i] - '0');
        ++i;
    }
    if (i == start) return false;
    number = neg ? -v : v;
    return true;
}

// Looks n up in a text message file. The file is read from its start on every
// lookup, so that no entry is missed whatever was looked up before.
bool text_file_lookup(const char* file, BasicErrorNumber n, std::string& out) {
    FILE* f = std::fopen(file, "rb");
    if (!f) return false;
    bool found = false;
    std::string line;
    int c = 0;
    while (c != EOF) {
        line.clear();
        bool any = false;
        bool ended = false;
        while ((c = std::fgetc(f)) != EOF) {
            any = true;
            if (c == '\n') {
                ended = true;
                break;
            }
            if (line.size() < 499) line.push_back(static_cast<char>(c));
        }
        if (!any) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ':' || line[0] == '#') continue;
        long num = 0;
        if (!line_number_of(line, num)) continue;     // a broken line is skipped
        if (num != n) {
            if (found) break;
            continue;
        }
        found = true;
        size_t ws = line.find_first_of(" \t");
        std::string text = ws == std::string::npos ? std::string() : line.substr(ws + 1);
        if (ended) text += '\n';
        if (out.size() + text.size() < 500) out += text;
    }
    std::fclose(f);
    return found;
}

const char* text_file_name() {
    if (const char* k = uGENV_ov_getenv("BBKELMERM")) return k;
    return uGENV_ov_getenv("BBDRASKERM");
}

// The BBERM record of n (numbers up to kErmHighest, negative ones at 256 + |n|).
constexpr BasicErrorNumber kErmHighest = 9000;
bool erm_lookup(BasicErrorNumber n, std::string& out) {
    if (g.erm_fd == 0) {
        const char* name = uGENV_ov_getenv("BBERM");
        g.erm_fd = name ? ::open(name, O_RDONLY | O_CLOEXEC) : -1;
        if (g.erm_fd < 0) g.erm_fd = -1;
        g.record_shift = 0;
        if (g.erm_fd >= 0 && uCONFIG_dialect_sorvex()) {
            unsigned char rec[64];
            if (::pread(g.erm_fd, rec, 64, 0) == 64)
                for (int i = 0; i < 63; ++i)
                    if (rec[i]) g.record_shift = 1;
        }
    }
    if (g.erm_fd < 0) return false;
    long rec = (n < 0 ? 256L - n : static_cast<long>(n)) - g.record_shift;
    if (rec < 0) return false;
    char buf[64];
    ssize_t got = ::pread(g.erm_fd, buf, sizeof buf, static_cast<off_t>(rec) * 64);
    if (got <= 0) return false;
    size_t len = 0;
    while (len < static_cast<size_t>(got) && buf[len]) ++len;
    out.assign(buf, len);
    return true;
}

}  // namespace

void uexcep2_fallback_text(BasicErrorNumber n, char* buf, size_t size) {
    char t[128];
    std::snprintf(t, sizeof t, "Error %d. KELM error msg files not set up (refer to BBKELMERM and BBERM) -  ",
                  static_cast<int>(n));
    copy_out(t, buf, size);
}

bool uexcep2_error_text(BasicErrorNumber n, char* buf, size_t size, bool fallback) {
    std::string text;
    bool found = false;
    if (const char* file = text_file_name()) found = text_file_lookup(file, n, text);
    if (found) {
        rename_product(text);
    } else if (fallback) {
        char t[128];
        uexcep2_fallback_text(n, t, sizeof t);
        text = t;
    }
    if (n == ERR_9139_DEFERRED_WRITE && !g.write_detail.empty()) {
        text += g.write_detail;
        g.write_detail.clear();
    }
    copy_out(text, buf, size);
    return !found;
}

void uexcep2_lookup_message(BasicErrorNumber n, char* buf, size_t size) {
    std::string text;
    if (n <= kErmHighest && erm_lookup(n, text)) {
        copy_out(text, buf, size);
        return;
    }
    uexcep2_error_text(n, buf, size, true);
}

int uexcep2_error_text_length(BasicErrorNumber n, char* buf, size_t size) {
    uexcep2_lookup_message(n, buf, size);
    return static_cast<int>(std::strlen(buf));
}

void uexcep2_close_message_file() {
    if (g.erm_fd > 0) ::close(g.erm_fd);
    g.erm_fd = 0;
}

void uexcep2_set_write_detail(const char* text) { g.write_detail = text ? text : ""; }

