// The output sink: owns the installed terminal writer; offers output_sink.h.
// Without a writer the text goes to standard output with write(2).
#include "output_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

struct SinkState {
    OutputSink sink;
};
constinit SinkState g;

int write_stdout(const void* bytes, int length) {
    const char* p = static_cast<const char*>(bytes);
    int left = length;
    while (left > 0) {
        ssize_t n = ::write(1, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return length - left;
        p += n;
        left -= static_cast<int>(n);
    }
    return length;
}

}  // namespace

void sink_install(const OutputSink& sink) { g.sink = sink; }

int sink_write(const void* bytes, int length) {
    if (length <= 0) return 0;
    return g.sink.write ? g.sink.write(bytes, length) : write_stdout(bytes, length);
}

void sink_flush() {
    if (g.sink.flush) g.sink.flush();
    else std::fflush(stdout);
}

void sink_clear_screen() {
    if (g.sink.clear_screen) g.sink.clear_screen();
}

void sink_write_crlf(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') out += '\r';
        out += *p;
    }
    sink_write(out.data(), static_cast<int>(out.size()));
}

void sink_message_crlf(const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    sink_write_crlf(buf);
}

int sink_vformat(char* buf, const char* format, va_list ap) {
    int n = std::vsnprintf(buf, SINK_PRINTF_BYTES, format, ap);
    if (n < 0) return -1;
    return n >= SINK_PRINTF_BYTES ? SINK_PRINTF_BYTES - 1 : n;
}

int sink_vformat_crlf(char* buf, const char* format, va_list ap) {
    std::string f;
    for (const char* p = format; *p; ++p) {
        if (*p == '\n') f += '\r';
        f += *p;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return sink_vformat(buf, f.c_str(), ap);
#pragma GCC diagnostic pop
}

int sink_printf(const char* format, ...) {
    char buf[SINK_PRINTF_BYTES];
    va_list ap;
    va_start(ap, format);
    int n = sink_vformat(buf, format, ap);
    va_end(ap);
    return n < 0 ? -1 : sink_write(buf, n);
}

int sink_printf_crlf(const char* format, ...) {
    char buf[SINK_PRINTF_BYTES];
    va_list ap;
    va_start(ap, format);
    int n = sink_vformat_crlf(buf, format, ap);
    va_end(ap);
    return n < 0 ? -1 : sink_write(buf, n);
}
