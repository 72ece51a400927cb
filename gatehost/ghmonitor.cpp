// The reply ring and the output functions of the monitor interface (see
// ghmonitor.h), and its five exports. A full ring drops the oldest line.
#include "ghmonitor.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ghstrings.h"

namespace gh {

namespace {

constexpr int kSlots = 32;
constexpr size_t kSlotSize = 256;

struct ReplyRing {
    std::mutex lock;
    char slots[kSlots][kSlotSize] = {};
    int write = 0, read = 0, count = 0;
};
ReplyRing ring;

void monitor_log_output(const char* text, int32_t, int32_t) { MonitorLogLine(text); }

std::atomic<HostOutputFunction> monitor_output{monitor_log_output};
std::atomic<ObituaryOutputFunction> obituary_output{MonitorLogPrintf};

}  // namespace

void QueueReplyLine(const std::string& text) {
    std::string line = text.substr(0, kSlotSize - 2);
    if (text.find('\n') == std::string::npos) line += "\n";
    else if (line.size() < text.size()) line.back() = '\n';   // a cut line still ends its line
    std::lock_guard<std::mutex> g(ring.lock);
    if (ring.count == kSlots) {
        ring.read = (ring.read + 1) % kSlots;
        --ring.count;
    }
    std::snprintf(ring.slots[ring.write], kSlotSize, "%s", line.c_str());
    ring.write = (ring.write + 1) % kSlots;
    ++ring.count;
}

void QueueReplyNumber(int n) { QueueReplyLine(std::to_string(n) + "\n"); }

void MonitorMessage(const char* format, ...) {
    char buf[520];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    const size_t n = std::strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') buf[n - 1] = 0;
    MonitorOutput()(buf, 4, 0);
}

HostOutputFunction MonitorOutput() { return monitor_output.load(); }

}  // namespace gh

extern "C" {

__attribute__((visibility("default"))) void SetMonitorOutputFunction(HostOutputFunction out) {
    gh::monitor_output = out ? out : gh::monitor_log_output;
}

__attribute__((visibility("default"))) void SetObituaryOutputFunction(ObituaryOutputFunction out) {
    gh::obituary_output = out ? out : gh::MonitorLogPrintf;
}

__attribute__((visibility("default"))) char gatehostSendLine(const char* line) {
    try {
        (void)line;   // no command is known yet
        return 0;
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) char gatehostGetLine(char* buffer, uint32_t length) {
    try {
        if (!buffer || length == 0) return 0;
        std::lock_guard<std::mutex> g(gh::ring.lock);
        if (gh::ring.count == 0) {
            buffer[0] = 0;
            return 0;
        }
        char* slot = gh::ring.slots[gh::ring.read];
        std::snprintf(buffer, length, "%s", slot);
        std::memset(slot, 0, gh::kSlotSize);
        gh::ring.read = (gh::ring.read + 1) % gh::kSlots;
        --gh::ring.count;
        return buffer[0];
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) int gatehostCountLines() {
    std::lock_guard<std::mutex> g(gh::ring.lock);
    return gh::ring.count;
}

}  // extern "C"
