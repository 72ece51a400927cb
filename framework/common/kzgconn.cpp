// The client driver's connections: the connect calls (by connection type from
// the settings, or by host and port), the "connect" exchange, the pool of
// connections shared per type and thread, disconnecting, error texts and the
// trace switches. Services are kzgservice.cpp; the wire is wirepipe.cpp.
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "kzgdriver.h"
#include "kzgexport.h"
#include "platmisc.h"
#include "svclog.h"
#include "svcplat.h"
#include "wiresock.h"

namespace {

constexpr int kDefaultPort = 7563;
constexpr int kConnectRetries = 10;
constexpr int kTypeMax = 255;

std::atomic<unsigned> g_trace{0};

// The pool of shared connections: a list with head and tail under one lock.
std::mutex g_pool_lock;
KzgConnection* g_pool_head = nullptr;
KzgConnection* g_pool_tail = nullptr;

void socket_failure(const char* text, int code) {
    svc_log_info(6, 1170, text, code);
}

__attribute__((constructor)) void library_start() {
    // Nothing can fail here on Linux; the pause generator gets its seed.
    if (wire_startup() != 0) svc_log_info(6, 1043, UserText(6), 0);
}

__attribute__((destructor)) void library_end() {
    wire_cleanup();
}

// The decimal point of the user's locale, read without changing the
// process's locale (the host program keeps its own).
char kzg_decimal_point() {
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return '.';
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    const char dp = radix && (radix[0] == ',' || radix[0] == '.') && radix[1] == '\0' ? radix[0] : '.';
    freelocale(loc);
    return dp;
}

void pool_unlink(KzgConnection* c) {
    KzgConnection* prev = nullptr;
    for (KzgConnection* p = g_pool_head; p; prev = p, p = p->pool_next) {
        if (p != c) continue;
        (prev ? prev->pool_next : g_pool_head) = p->pool_next;
        if (g_pool_tail == p) g_pool_tail = prev;
        p->pool_next = nullptr;
        return;
    }
}

// Logs a connect failure (message 1043) and keeps its text on the connection.
int connect_failed(KzgConnection* c, const std::string& text, const char* logged) {
    kzg_set_error(c, text);
    svc_log_info(6, 1043, logged ? logged : text.c_str(), 0);
    if (c->pipe) {
        svc_pipe_free(c->pipe, false);
        c->pipe = nullptr;
    }
    return -1;
}

struct CallTrace {
    const char* name;
    explicit CallTrace(const char* n, const char* what = nullptr) : name(n) {
        if (kzg_trace_bits() & 2) kzg_trace_call(std::string(what ? what : n) + " (" + n + ")");
    }
    ~CallTrace() {
        if (kzg_trace_bits() & 2) kzg_trace_call(std::string("Leaving ") + name);
    }
};

// The common connect of every connect call.
int KZG_ConnectHost_2(KzgConnection** out, const char* host, int port, int timeout_ms, bool test_data,
                      int caller_kind, int client_id, const char* type_name) {
    if (out) *out = nullptr;
    const char* level_type = type_name ? type_name : "PLX";
    long bits = 0;
    const std::string level = svc_client_text(level_type, "LogLevel");
    if (!svc_parse_int(level.c_str(), &bits) || bits < 0) bits = 0;
    g_trace.store(static_cast<unsigned>(bits));
    wire_set_error_callback(socket_failure);
    const std::string shown_host = host ? host : "";
    if (bits & 2) {
        char text[400];
        std::snprintf(text, sizeof text, "Connecting to '%.300s' on port %d (KZG_ConnectHost_2)", shown_host.c_str(),
                      port);
        kzg_trace_call(text);
    }
    bool pooled = false;
    if (type_name) {
        const std::string pooling = svc_client_text(type_name, "ConnectionPooling");
        pooled = !pooling.empty() && (pooling[0] == 'Y' || pooling[0] == 'y');
    }
    if (pooled) {
        std::lock_guard<std::mutex> hold(g_pool_lock);
        for (KzgConnection* p = g_pool_head; p; p = p->pool_next) {
            if (p->type_name == type_name && pthread_equal(p->thread, pthread_self())) {
                ++p->references;
                if (out) *out = p;
                return 0;
            }
        }
    }
    KzgConnection* c = new (std::nothrow) KzgConnection;
    if (!c) {
        svc_log_info(6, 1043, "Memory allocation failed", 0);
        return -1;
    }
    if (out) *out = c;
    c->test_data = test_data;
    c->pooled = pooled;
    c->type_name = type_name ? type_name : "";
    c->thread = pthread_self();
    c->decimal_point = kzg_decimal_point();
    if (test_data) return 0;

    if (bits & 1) kzg_trace_comms("Creating connection socket to " + shown_host);
    int sock = -1;
    const int r = wire_connect(shown_host.c_str(), port, &sock, kConnectRetries, true);
    if (r != 0) {
        char text[400];
        std::snprintf(text, sizeof text, UserText(4), shown_host.c_str(), port, -r);
        svc_set_last_error(-r);
        return connect_failed(c, text, nullptr);
    }
    if (bits & 1) kzg_trace_comms("Socket Connected.");
    c->pipe = svc_pipe_create(sock);
    if (timeout_ms > 0) svc_pipe_set_timeout(c->pipe, timeout_ms);

    std::string compression = type_name ? svc_client_text(type_name, "NetCompression") : "";
    if (compression.empty()) compression = "S";
    WirePipe* p = c->pipe;
    svc_pipe_reset(p);
    svc_pipe_add_string(p, "connect");
    svc_pipe_add_string(p, type_name ? type_name : "notused");
    svc_pipe_add_string(p, "7");
    svc_pipe_add_string(p, svc_user_name().c_str());
    svc_pipe_add_string(p, svc_local_address().c_str());
    svc_pipe_add_int(p, plat::process_id());
    svc_pipe_add_int(p, caller_kind);
    svc_pipe_add_string(p, compression.c_str());
    svc_pipe_add_int(p, client_id);
    if (bits & 1) kzg_trace_comms("Requesting connection to server");
    const int status = PIPE_Xchng(p);
    if (status != 0) {
        std::string reason = status == kWireBroken ? std::string() : std::string(svc_pipe_field(p, 0));
        return connect_failed(c, reason, "PIPE_Xchng");
    }
    const std::string refusal = svc_pipe_field(p, 2);
    if (!refusal.empty()) {
        char text[kKzgErrorMax + 1];
        std::snprintf(text, sizeof text, UserText(5), refusal.c_str());
        return connect_failed(c, text, nullptr);
    }
    long id = 0, revision = 0, flag = 0;
    const std::string rev_text = svc_pipe_field(p, 3);
    if (!svc_parse_int(svc_pipe_field(p, 0), &id) ||
        (!rev_text.empty() && (!svc_parse_int(rev_text.c_str(), &revision) || revision < 0)))
        return connect_failed(c, "invalid reply to connect from server", nullptr);
    if (revision > 5) {
        const std::string flag_text = svc_pipe_field(p, 4);
        if (!flag_text.empty() && !svc_parse_int(flag_text.c_str(), &flag))
            return connect_failed(c, "invalid reply to connect from server", nullptr);
    }
    c->id = static_cast<uint32_t>(id);
    c->services_text = svc_pipe_field(p, 1);
    c->revision = static_cast<uint32_t>(revision);
    svc_pipe_reset(p);
    if (flag != 0) svc_pipe_set_compression(p, true);
    if (pooled) {
        std::lock_guard<std::mutex> hold(g_pool_lock);
        (g_pool_tail ? g_pool_tail->pool_next : g_pool_head) = c;
        g_pool_tail = c;
    }
    if (bits & 1) kzg_trace_comms("connected to server");
    return 0;
}

// The type text of a connect call: at most 255 characters.
std::string type_text(const char* type, int length) {
    if (!type) return std::string();
    size_t n = length > 0 ? static_cast<size_t>(length) : std::strlen(type);
    if (length > 0) {
        const void* nul = std::memchr(type, '\0', n);
        if (nul) n = static_cast<size_t>(static_cast<const char*>(nul) - type);
    }
    if (n > kTypeMax) n = kTypeMax;
    return std::string(type, n);
}

int disconnect(KzgConnection* c, bool fatal) {
    if (!c) return -1;
    if (c->pooled) {
        std::lock_guard<std::mutex> hold(g_pool_lock);
        if (c->references-- > 1) return 0;
        pool_unlink(c);
    }
    if (kzg_trace_bits() & 1) kzg_trace_comms("Disconnecting");
    while (c->services) {
        if (fatal)
            kzg_free_service(c->services);
        else
            KZG_Release(c->services);
    }
    if (c->pipe) {
        bool wait = false;
        if (!fatal) {
            svc_pipe_reset(c->pipe);
            svc_pipe_add_string(c->pipe, "disconnect");
            svc_pipe_add_int(c->pipe, static_cast<long>(c->id));
            // The reply is read (and not examined), then the server closes.
            wait = PIPE_Xchng(c->pipe) != kWireBroken;
            svc_pipe_reset(c->pipe);
        }
        svc_pipe_free(c->pipe, wait);
        c->pipe = nullptr;
    }
    delete c;
    return 0;
}

void copy_text(const std::string& text, char* buffer, int* length) {
    if (buffer) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
    }
    if (length) *length = static_cast<int>(text.size());
}

void log_line(int bit, const char* format, va_list args) {
    if (!(kzg_trace_bits() & static_cast<unsigned>(bit))) return;
    char text[kSvcLogTextMax];
    std::vsnprintf(text, sizeof text, format, args);
    svc_log_info(11, 1170, text, 0);
}

}  // namespace

void kzg_set_error(KzgConnection* c, const std::string& text) {
    if (!c) return;
    c->error = text.size() > kKzgErrorMax ? text.substr(0, kKzgErrorMax) : text;
}

unsigned kzg_trace_bits() {
    return g_trace.load(std::memory_order_relaxed);
}

void kzg_trace_comms(const std::string& text) {
    if (kzg_trace_bits() & 1) svc_log_info(11, 1169, text.c_str(), 0);
}

void kzg_trace_call(const std::string& text) {
    if (kzg_trace_bits() & 2) svc_log_info(11, 1170, text.c_str(), 0);
}

KZG_EXPORT int KZG_CT_ConnectType(KzgConnection** out, const char* type, int type_length, int caller_kind,
                                  int client_id) {
    CallTrace trace("KZG_CT_ConnectType", "connect by type");
    const std::string t = type_text(type, type_length);
    std::string host = svc_client_text(t.c_str(), "hostname");
    if (host.empty()) host = "localhost";
    long port = kDefaultPort, seconds = 0;
    const std::string port_text = svc_client_text(t.c_str(), "port");
    if (!svc_parse_int(port_text.c_str(), &port)) port = kDefaultPort;
    const std::string timeout_text = svc_client_text(t.c_str(), "TimeOut");
    if (!svc_parse_int(timeout_text.c_str(), &seconds) || seconds < 0) seconds = 0;
    if (seconds > 2000000) seconds = 2000000;
    const bool test = strcasecmp(t.c_str(), "$$TEST") == 0 || strcasecmp(host.c_str(), "$$TEST") == 0;
    return KZG_ConnectHost_2(out, host.c_str(), static_cast<int>(port), static_cast<int>(seconds * 1000), test,
                             caller_kind, client_id, t.c_str());
}

KZG_EXPORT int KZG_Connect(KzgConnection** out, const char* type, int type_length) {
    return KZG_CT_ConnectType(out, type, type_length, 1, 0);
}

KZG_EXPORT int KZG_ConnectType(KzgConnection** out, const char* type, int type_length, int caller_kind) {
    return KZG_CT_ConnectType(out, type, type_length, caller_kind, 0);
}

KZG_EXPORT int KZG_CT_ConnectHostType(KzgConnection** out, const char* host, int port, int timeout_seconds,
                                      int test_data, int caller_kind, int client_id) {
    CallTrace trace("KZG_CT_ConnectHostType", "connect by host");
    long ms = timeout_seconds > 0 ? static_cast<long>(timeout_seconds) * 1000 : 0;
    if (ms > 2000000000L) ms = 2000000000L;
    return KZG_ConnectHost_2(out, host ? host : "", port, static_cast<int>(ms), test_data != 0, caller_kind,
                             client_id, nullptr);
}

KZG_EXPORT int KZG_ConnectHost(KzgConnection** out, const char* host, int port, int timeout_seconds, int test_data) {
    return KZG_CT_ConnectHostType(out, host, port, timeout_seconds, test_data, 1, 0);
}

KZG_EXPORT int KZG_ConnectHostType(KzgConnection** out, const char* host, int port, int timeout_seconds,
                                   int test_data, int caller_kind) {
    return KZG_CT_ConnectHostType(out, host, port, timeout_seconds, test_data, caller_kind, 0);
}

KZG_EXPORT int KZG_CT_ConnectHost(KzgConnection** out, const char* host, int port, int timeout_seconds,
                                  int test_data, int client_id) {
    return KZG_CT_ConnectHostType(out, host, port, timeout_seconds, test_data, 1, client_id);
}

KZG_EXPORT int KZG_Disconnect(KzgConnection* connection) {
    CallTrace trace("KZG_Disconnect", "disconnect");
    return disconnect(connection, false);
}

KZG_EXPORT int KZG_DisconnectFatal(KzgConnection* connection) {
    CallTrace trace("KZG_DisconnectFatal", "fatal disconnect");
    return disconnect(connection, true);
}

KZG_EXPORT int KZG_ConnectError(KzgConnection* connection, char* text, int* length) {
    copy_text(connection ? connection->error : std::string("NULL object pointer used"), text, length);
    return 0;
}

KZG_EXPORT char* KZG_Services(KzgConnection* connection) {
    return connection ? connection->services_text.data() : nullptr;
}

KZG_EXPORT int KZG_CheckCompleted(KzgService*) {
    return 1;
}

KZG_EXPORT void LogClientCall(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    log_line(2, format, args);
    va_end(args);
}

KZG_EXPORT void KZG_LogMessage(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    log_line(4, format, args);
    va_end(args);
}

int kzg_error_copy(KzgService* service, char* text, int* length) {
    copy_text(service && service->connection ? service->connection->error : std::string("NULL object pointer used"),
              text, length);
    return 0;
}
