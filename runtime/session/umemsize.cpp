// The MEMORY package: its registration and dispatcher, the number layout and
// the report (built-in sizes of the program, the shared tables, the heap in
// use). Calls the CALL registry, the shared storage, the screen manager and
// the terminal.
#include "umemsize.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>

#include "sm.h"
#include "ucallnew.h"
#include "ushm.h"
#include "untinput.h"

namespace {

constexpr const char* kProduct = "KELM";
// The sizes of the program's text, initialised data and other static data.
constexpr unsigned long kSizes[3] = {753664, 204800, 0};
constexpr int kControlSegmentBytes = 2100;

std::string format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Bytes of the shared runtime tables this process is attached to (the table
// segment and the control segment); 0 when it works without them.
uint64_t shared_bytes() {
    if (uSHM_mode() != SharedStorageMode::shared_memory) return 0;
    return uSHM_table_segment_size() + kControlSegmentBytes;
}

// Bytes in use on the run-time library's heap.
uint64_t heap_in_use() {
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

std::string size_line(const char* fmt, uint64_t bytes, const char* extra = nullptr) {
    const std::string laid = uMEMsize_layout(bytes, 10);
    return extra ? format(fmt, laid.c_str(), static_cast<unsigned long>(bytes / 1024), extra)
                 : format(fmt, laid.c_str(), static_cast<unsigned long>(bytes / 1024));
}

}  // namespace

void uMEMsize_init() {
    static const char* const names[1] = {"MEMORY"};
    if (uCALLnew_register_package("MEMORY", uMEMsize_dispatch, 1, names) != 0)
        uCALLnew_init_failure("\nError in initialisation of the MEMORY CALL package. Inform Tech. Support\n");
}

void uMEMsize_dispatch() {
    const int32_t function = uCALLnew_function_code();
    if (function != 0) {
        uCALLnew_set_status(function);
        return;
    }
    uMEMsize_report();
    uCALLnew_set_status(0);
}

std::string uMEMsize_layout(uint64_t value, int width) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    const size_t room = width > 1 ? static_cast<size_t>(width - 1) : 0;
    if (grouped.size() <= room) return std::string(room - grouped.size(), ' ') + grouped;
    if (room == 0) return "";
    return grouped.substr(0, room - 1) + "*";
}

std::string uMEMsize_report_text() {
    std::string out;
    // One queue is always there: the inter-job queue; STME 23 creates no others in this build.
    out += format("Number of message queues  = %d\n", 1);
    out += format("Number of semaphores      = %d\n\n", 1);
    out += format("A) %s executable size    = ", kProduct) + size_line("%s (%luK)\n", kSizes[0]);
    out += size_line("B) Shared memory size     = %s (%luK) - Lock and job tables.\n\n", shared_bytes());
    const uint64_t statics = kSizes[1] + kSizes[2];
    const uint64_t heap = heap_in_use();
    out += size_line("C) Static memory used     = %s (%luK) - Internal %s data structures.\n", statics, kProduct);
    out += size_line("D) Dynamic memory used    = %s (%luK) - User configurable (eg. BBCODE)\n", heap);
    out += size_line("E) Memory used by process = %s (%luK)  (C + D)\n\n", statics + heap);
    return out;
}

void uMEMsize_report() {
    sm_clear_screen();
    std::string text = format("                %s memory report.\n", kProduct);
    text += "                ------------------\n\n";
    text += uMEMsize_report_text();
    uCALLnew_put_string(text.c_str());
    uNT_flush_terminal();
}
