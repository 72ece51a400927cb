// The framework logger. The filter, the message table and the formatting run
// here; the event itself goes to plat's event log with the project's source
// name. Texts from outside (server errors, names) are only ever arguments.
#include "svclog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>

#include "platevent.h"
#include "platmisc.h"
#include "svcplat.h"

namespace {

std::atomic<unsigned> g_level{0};

struct MessageText {
    int number;
    const char* format;
};

// The messages these libraries log; the other numbers of the range have no
// text here and are printed with the fallback format.
const MessageText kMessages[] = {
    {1005, "System error (%s errno="},
    {1009, "mutex failed (%s errno="},
    {1010, "mutex release failed (%s errno="},
    {1011, "Notify slave finished failed (%s errno="},
    {1012, "overflow : %s %d"},
    {1017, "No Shared memory : %s (%d) (errno="},
    {1019, "Failed to open lock file : %s (errno="},
    {1020, "DBG initialization problem : %s (errno="},
    {1021, "DBG problem : %s (errno="},
    {1022, "SVC function problem (%s errno="},
    {1023, "System call failed : %s (%d) (errno="},
    {1040, "Problem with slave start event (%s errno="},
    {1043, "Connect failed : %s (errno="},
    {1044, "LoadLibrary failed : %s (errno="},
    {1046, "KZERR being called : %s"},
    {1057, "component trace : %s"},
    {1088, "In %s setting state to %d"},
    {1089, "Component sending signal to appserver : %s."},
    {1093, "EZO buffer overflow on parameter '%s'. Buffer size %d"},
    {1095, "EZO : %s"},
    {1096, "EZO parameter length too large for parameter '%s' size %d"},
    {1099, "Too many handles allocated : %s%d"},
    {1102, "Internal error : %s"},
    {1106, "Creating context. %s"},
    {1107, "Destroying context for ctxtid %s%d"},
    {1108, "Found context. %s"},
    {1109, "Updating context. New value '%s' ctxtid %d"},
    {1115, "%s"},
    {1152, "Allocating dynamic shared memory %s%d bytes"},
    {1163, "Allocating dynamic shared memory for client context"},
    {1164, "Allocating dynamic shared memory for return/context values"},
    {1168, "Replacing context value : '%s' ctxtid=%d"},
    {1169, "Client comms: %s"},
    {1170, "Client call: %s"},
    {1175, "HTTP request failed %s"},
    {1176, "HTTP request network error %s"},
    {1195, "EZO buffer failed multibyte conversion on parameter '%s'. Error code %d"},
};

const char* const kUserTexts[25] = {
    "The application server is not available.",
    "The application server refused the request.",
    "The connection to the application server was lost.",
    "The application server did not answer in time.",
    "Failed to connect to server (%s %d). Error %d",
    "Connection refused by server: %s",
    "Failed to initalise network.",
    "The service is not known to the application server.",
    "The service could not be started.",
    "The service ended with an error.",
    "The service was cancelled.",
    "No component is available for the service.",
    "The component stopped.",
    "The request is not valid.",
    "The parameters do not match the service.",
    "The connection type is not known.",
    "The project is not known.",
    "The licence does not allow more connections.",
    "Already connected.",
    "Not connected.",
    "The context is not known.",
    "The context value is too long.",
    "The application server is shutting down.",
    "The application server is busy.",
    "Internal error of the application server.",
};

// The log-level bit of a category; 0 = always written.
unsigned category_bit(int category) {
    switch (category) {
        case 0: return 0x1;
        case 1: return 0x4;
        case 2: return 0x8;
        case 3: return 0x2;
        case 4: return 0x10;
        case 5: return 0x400;
        case 9: return 0x40;
        case 10: return 0x80;
        default: return 0;
    }
}

const char* find_format(int message) {
    for (const MessageText& m : kMessages)
        if (m.number == message) return m.format;
    return nullptr;
}

// printf with one text and, when the format takes one, one number. The format
// comes from the table above, never from the caller's text.
std::string format_message(const char* format, const char* text, int number) {
    char buf[kSvcLogTextMax + 1];
    const char* t = text ? text : "";
    // The table's formats take the text first and the number second; a format
    // without "%s" takes only the number, one without either takes nothing.
    const bool has_s = std::strstr(format, "%s") != nullptr;
    const bool has_d = std::strstr(format, "%d") != nullptr;
    int n;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (has_s && has_d)
        n = std::snprintf(buf, sizeof buf, format, t, number);
    else if (has_s)
        n = std::snprintf(buf, sizeof buf, format, t);
    else if (has_d)
        n = std::snprintf(buf, sizeof buf, format, number);
    else
        n = std::snprintf(buf, sizeof buf, "%s", format);
#pragma GCC diagnostic pop
    if (n < 0) return std::string();
    return std::string(buf, std::strlen(buf));
}

bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

void svc_set_log_level(unsigned bits) {
    g_level.store(bits, std::memory_order_relaxed);
}

unsigned svc_get_log_level() {
    return g_level.load(std::memory_order_relaxed);
}

std::string svc_message_text(int message) {
    const char* f = find_format(message);
    if (f) return f;
    char buf[96];
    std::snprintf(buf, sizeof buf, "Could not find text for message %d\nString = %%s", message);
    return buf;
}

const char* UserText(int index) {
    if (index < 0 || index >= 25) return "UserText: message not found";
    return kUserTexts[index];
}

int svc_local_ipv4(std::string& text) {
    std::string a = svc_local_address();
    if (a.empty()) return 0;
    text = a;
    return 1;
}

void svc_event_report(const std::string& text, int category, int last_error) {
    svc_select_project();
    const std::string proj = svc_project_text("Proj");
    const std::string source = "Morvath." + (proj.empty() ? std::string("PLXAS_Unknown") : proj);
    const bool error = category >= 6 && category <= 8;
    std::string first;
    if (category == 6) first = "GetLastError: " + std::to_string(last_error);
    if (plat::event_report(source, error, first, text) != 0)
        plat::write_stderr_line("ReportEvent failed error=" + std::to_string(errno));
}

int svc_log_info(int category, int message, const char* text, int number) {
    const unsigned bit = category_bit(category);
    const unsigned level = svc_get_log_level();
    if (bit != 0 && (level & bit) == 0) return category;
    // The error of the failing call, before anything else can change it.
    const int saved = svc_last_error();
    std::string format = svc_message_text(message);
    std::string out;
    if (level & 0x20) {
        const SvcTime now = svc_now();
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "(%d.%03d s) ", static_cast<int>(now.seconds % 60), now.milliseconds);
        out = prefix;
    }
    std::string body;
    if (find_format(message))
        body = format_message(format.c_str(), text, number);
    else
        // The fallback already holds the number; the text fills its "%s".
        body = format_message(format.c_str(), text, 0);
    out += body;
    if (ends_with(out, "errno=")) out += std::to_string(saved) + " : " + svc_error_text(saved) + ")";
    out += " (pid = " + std::to_string(plat::process_id()) + ", tid = " + std::to_string(plat::thread_id()) + ")";
    if (out.size() > kSvcLogTextMax) out.resize(kSvcLogTextMax);
    svc_event_report(out, category, saved);
    if (category == 8) std::exit(1);
    return 0;
}
