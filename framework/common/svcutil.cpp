// The component binding utilities. BinToStr/StrToBin are the one zero-run
// codec of the framework (the driver's binary values use it too).
#include "svcutil.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "svclog.h"
#include "svcplat.h"

KZG_EXPORT void BinToStr(const char* data, int length, char* out) {
    if (!out) return;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
    unsigned char* o = reinterpret_cast<unsigned char*>(out);
    int zeros = 0;
    auto flush = [&] {
        if (zeros > 0) {
            *o++ = 0x01;
            *o++ = static_cast<unsigned char>(zeros + 1);
            zeros = 0;
        }
    };
    for (int i = 0; in && i < length; ++i) {
        const unsigned char b = in[i];
        if (b == 0 && zeros < 254) {
            ++zeros;
            continue;
        }
        flush();
        if (b == 0) {
            zeros = 1;
        } else if (b == 0x01) {
            *o++ = 0x01;
            *o++ = 0x01;
        } else {
            *o++ = b;
        }
    }
    flush();
    *o = 0;
}

KZG_EXPORT int StrToBin(const char* text, char* buffer, int capacity) {
    if (!buffer || capacity < 0) return 0;
    std::memset(buffer, 0, static_cast<size_t>(capacity));
    if (!text) return 0;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    int pos = 0;
    while (*t && pos < capacity) {
        if (*t != 0x01) {
            buffer[pos++] = static_cast<char>(*t++);
            continue;
        }
        const unsigned char c = t[1];
        if (c == 0) break;  // an escape cut by the end of the text
        t += 2;
        if (c == 1)
            buffer[pos++] = 0x01;
        else
            pos += c - 1;
    }
    return pos;
}

KZG_EXPORT int SVCCHKSUM(const char* data, int length, uint32_t* result) {
    uint32_t a = 1, b = 0;
    for (int i = 0; data && i < length; ++i) {
        const int v = static_cast<signed char>(data[i]);
        a = (a + static_cast<uint32_t>(v)) % 65521u;
        b = (b + a) % 65521u;
    }
    if (result) *result = b * 65536u + a;
    return 0;
}

KZG_EXPORT int SVCLOG(const char* text, int flag) {
    if (flag == 0)
        svc_log_info(6, 1095, text, 0);
    else if (svc_get_log_level() != 0)
        svc_log_info(0, 1095, text, 0);
    return 0;
}

namespace {
std::once_flag g_trace_once;
bool g_trace = false;
}  // namespace

bool svc_trace_enabled() {
    std::call_once(g_trace_once, [] {
        std::string v = svc_project_text("LOGLEVEL");
        if (v.empty()) return;
        const unsigned bits = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
        svc_set_log_level(bits);
        g_trace = (bits & 2) != 0;
    });
    return g_trace;
}

void svc_trace(const std::string& text) {
    if (svc_trace_enabled()) svc_log_info(3, 1057, text.c_str(), 0);
}
