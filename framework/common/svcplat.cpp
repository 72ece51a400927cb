// The framework's operating-system layer, client half. Settings come from the
// two stores of plat (user first, machine second); Winsock numbers are kept
// for the texts the system shows, mapped from Linux errno values in one table.
#include "svcplat.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <cctype>

#include "platmisc.h"
#include "platreg.h"
#include "platsock.h"

namespace {

std::mutex g_project_lock;
std::string g_project = "PLXAS_Default";
// The project's values read since its settings files last changed: each
// selection of the project compares the two values files (user and machine
// store) with what they were when the values were read.
std::map<std::string, std::string> g_project_cache;
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp g_stamps[2];

FileStamp stamp_of(const std::string& root, const std::string& project) {
    FileStamp s;
    if (root.empty()) return s;
    struct stat st;
    const std::string path = root + "/Software/Morvath/PLX_Server/" + project + "/values";
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

constexpr int kLongValue = 2048;

// One value of one store: its text when it is a string value, else nothing.
bool read_store(plat::RegHive hive, const std::string& key, const char* name, std::string& out) {
    bool found = false;
    for (auto& [n, v] : plat::reg_values(hive, key)) {
        // Value names ignore case; the last line of a name holds.
        if (strcasecmp(n.c_str(), name) == 0) {
            found = v.type == plat::RegType::sz;
            if (found) out = v.text;
        }
    }
    return found;
}

// The reader under both stores: the user's first; a missing or empty value
// there falls through to the machine's.
void read_setting(const std::string& key, const char* name, char* buffer, int* length) {
    const int capacity = *length;
    *length = 0;
    if (!buffer || capacity <= 0) return;
    for (plat::RegHive hive : {plat::RegHive::user, plat::RegHive::machine}) {
        std::string text;
        if (!read_store(hive, key, name, text)) continue;
        // The stored size counts the terminating NUL.
        const int stored = static_cast<int>(text.size()) + 1;
        if (stored > capacity && stored > kLongValue) continue;
        int n = static_cast<int>(text.size());
        if (n > capacity - 1) n = capacity - 1;
        std::memcpy(buffer, text.data(), static_cast<size_t>(n));
        buffer[n] = '\0';
        if (n > 0) {
            *length = n;
            return;
        }
    }
    buffer[0] = '\0';
}

struct WinsockText {
    int code;
    const char* text;
};

// The Windows Sockets error numbers with their documented descriptions.
const WinsockText kWinsock[] = {
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, "The file handle supplied is not valid."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "An invalid argument was supplied."},
    {10024, "Too many open sockets."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10036, "A blocking operation is currently executing."},
    {10037, "An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {10038, "An operation was attempted on something that is not a socket."},
    {10039, "A required address was omitted from an operation on a socket."},
    {10040, "A message sent on a datagram socket was larger than the internal message buffer or some other "
            "network limit, or the buffer used to receive a datagram into was smaller than the datagram itself."},
    {10041, "A protocol was specified in the socket function call that does not support the semantics of the "
            "socket type requested."},
    {10042, "An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt call."},
    {10043, "The requested protocol has not been configured into the system, or no implementation for it exists."},
    {10044, "The support for the specified socket type does not exist in this address family."},
    {10045, "The attempted operation is not supported for the type of object referenced."},
    {10046, "The protocol family has not been configured into the system or no implementation for it exists."},
    {10047, "An address incompatible with the requested protocol was used."},
    {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10052, "The connection has been broken due to keep-alive activity detecting a failure while the operation "
            "was in progress."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10055, "An operation on a socket could not be performed because the system lacked sufficient buffer space "
            "or because a queue was full."},
    {10056, "A connect request was made on an already connected socket."},
    {10057, "A request to send or receive data was disallowed because the socket is not connected and (when "
            "sending on a datagram socket using a sendto call) no address was supplied."},
    {10058, "A request to send or receive data was disallowed because the socket had already been shut down in "
            "that direction with a previous shutdown call."},
    {10059, "Too many references to some kernel object."},
    {10060, "A connection attempt failed because the connected party did not properly respond after a period of "
            "time, or established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10062, "Cannot translate name."},
    {10063, "Name component or name was too long."},
    {10064, "A socket operation failed because the destination host was down."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {10066, "Cannot remove a directory that is not empty."},
    {10067, "A Windows Sockets implementation may have a limit on the number of applications that may use it "
            "simultaneously."},
    {10068, "Ran out of quota."},
    {10069, "Ran out of disk quota."},
    {10070, "File handle reference is no longer available."},
    {10071, "Item is not available locally."},
    {10091, "WSAStartup cannot function at this time because the underlying system it uses to provide network "
            "services is currently unavailable."},
    {10092, "The Windows Sockets version requested is not supported."},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {10101, "Returned by WSARecv or WSARecvFrom to indicate the remote party has initiated a graceful shutdown "
            "sequence."},
    {10102, "No more results can be returned by WSALookupServiceNext."},
    {10103, "A call to WSALookupServiceEnd was made while this call was still processing. The call has been "
            "canceled."},
    {10104, "The procedure call table is invalid."},
    {10105, "The requested service provider is invalid."},
    {10106, "The requested service provider could not be loaded or initialized."},
    {10107, "A system call that should never fail has failed."},
    {10108, "No such service is known. The service cannot be found in the specified name space."},
    {10109, "The specified class was not found."},
    {10110, "No more results can be returned by WSALookupServiceNext."},
    {10111, "A call to WSALookupServiceEnd was made while this call was still processing. The call has been "
            "canceled."},
    {10112, "A database query failed because it was actively refused."},
    {11001, "No such host is known."},
    {11002, "This is usually a temporary error during hostname resolution and means that the local server did "
            "not receive a response from an authoritative server."},
    {11003, "A non-recoverable error occurred during a database lookup."},
    {11004, "The requested name is valid, but no data of the requested type was found."},
    {11005, "At least one reserve has arrived."},
    {11006, "At least one path has arrived."},
    {11007, "There are no senders."},
    {11008, "There are no receivers."},
    {11009, "Reserve has been confirmed."},
    {11010, "Error due to lack of resources."},
    {11011, "Rejected for administrative reasons - bad credentials."},
    {11012, "Unknown or conflicting style."},
    {11013, "Problem with some part of the filterspec or providerspecific buffer in general."},
    {11014, "Problem with some part of the flowspec."},
    {11015, "General QOS error."},
};
static_assert(sizeof kWinsock / sizeof kWinsock[0] == 73);

// Linux errno → Winsock number, for the errors a socket call gives.
struct ErrnoCode {
    int linux_errno;
    int code;
};
const ErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},        {EBADF, 10009},          {EACCES, 10013},       {EFAULT, 10014},
    {EINVAL, 10022},       {EMFILE, 10024},         {EAGAIN, 10035},       {EINPROGRESS, 10036},
    {EALREADY, 10037},     {ENOTSOCK, 10038},       {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},   {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},      {ENETUNREACH, 10051},  {ENETRESET, 10052},
    {ECONNABORTED, 10053}, {ECONNRESET, 10054},     {ENOBUFS, 10055},      {EISCONN, 10056},
    {ENOTCONN, 10057},     {EPIPE, 10058},          {ETOOMANYREFS, 10059}, {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},          {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},      {EUSERS, 10068},       {EDQUOT, 10069},
    {ESTALE, 10070},       {EREMOTE, 10071},
};

}  // namespace

void svc_select_project() {
    const char* p = std::getenv("PLX_PROJ");
    std::string name = p && *p ? p : "PLXAS_Default";
    if (name.size() > 255) name.resize(255);
    const FileStamp user = stamp_of(plat::reg_user_root(), name);
    const FileStamp machine = stamp_of(plat::reg_root(), name);
    std::lock_guard<std::mutex> hold(g_project_lock);
    if (name != g_project || !(user == g_stamps[0]) || !(machine == g_stamps[1])) g_project_cache.clear();
    g_project = name;
    g_stamps[0] = user;
    g_stamps[1] = machine;
}

const std::string& svc_current_project() {
    return g_project;
}

void svc_project_setting(const char* name, char* buffer, int* length) {
    std::string key;
    {
        std::lock_guard<std::mutex> hold(g_project_lock);
        key = "Software\\Morvath\\PLX_Server\\" + g_project;
    }
    read_setting(key, name, buffer, length);
}

void svc_get_client_setting(const char* type, const char* name, char* buffer, int* length) {
    read_setting(std::string("Software\\Morvath\\PLX_Client\\") + (type ? type : ""), name, buffer, length);
}

std::string svc_project_text(const char* name) {
    std::string key = name;
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    {
        std::lock_guard<std::mutex> hold(g_project_lock);
        auto it = g_project_cache.find(key);
        if (it != g_project_cache.end()) return it->second;
    }
    char buf[256];
    int n = sizeof buf;
    svc_project_setting(name, buf, &n);
    std::string value(buf, static_cast<size_t>(n));
    std::lock_guard<std::mutex> hold(g_project_lock);
    g_project_cache[key] = value;
    return value;
}

std::string svc_client_text(const char* type, const char* name) {
    char buf[256];
    int n = sizeof buf;
    svc_get_client_setting(type, name, buf, &n);
    return std::string(buf, static_cast<size_t>(n));
}

int svc_winsock_code(int linux_errno) {
    for (const ErrnoCode& e : kErrnoCodes)
        if (e.linux_errno == linux_errno) return e.code;
    return linux_errno;
}

void svc_set_last_error(int code) {
    for (const ErrnoCode& e : kErrnoCodes)
        if (e.code == code) {
            errno = e.linux_errno;
            return;
        }
    if (code > 0 && code < 10000) errno = code;
}

int svc_last_error() {
    return svc_winsock_code(errno);
}

void svc_error_text(int code, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    const char* text = nullptr;
    for (const WinsockText& w : kWinsock)
        if (w.code == code) text = w.text;
    char sys[256];
    if (!text && code > 0 && code < 10000) {
        // The GNU strerror_r answers its text (in the buffer or a static one).
        const char* s = strerror_r(code, sys, sizeof sys);
        if (s && std::strncmp(s, "Unknown error", 13) != 0) text = s;
    }
    if (text)
        std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
    else
        std::snprintf(buffer, static_cast<size_t>(size), "FormatMessage failed!  GetLastError = %d.", code);
}

std::string svc_error_text(int code) {
    char buf[256];
    svc_error_text(code, buf, sizeof buf);
    return buf;
}

std::string svc_user_name() {
    std::string n = plat::user_name();
    if (n.empty()) return "Unknown";
    if (n.size() > 255) n.resize(255);
    return n;
}

std::string svc_local_address() {
    std::string host = plat::host_name();
    if (host.size() > 255) host.resize(255);
    const size_t dot = host.find('.');
    if (dot != std::string::npos) host.resize(dot);
    if (host.empty()) return "";
    uint32_t address = 0;
    if (plat::tcp_resolve(host.c_str(), &address) != 0) return "";
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

SvcTime svc_now() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return SvcTime{static_cast<uint32_t>(ts.tv_sec), static_cast<int>(ts.tv_nsec / 1000000)};
}

void svc_sleep(int seconds) {
    plat::sleep_ms(static_cast<int64_t>(seconds) * 1000);
}
