// svclink's client calls for language runtimes: 100 connection slots, one of
// them current, each with its list of service handles (1, 2, 3 ... never
// reused while the slot stays connected), over the client driver. One thread
// of a language runtime calls them.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kzg.h"
#include "kzgexport.h"
#include "svclink.h"
#include "svclog.h"
#include "svcplat.h"

namespace {

constexpr int kSlots = 100;
constexpr size_t kErrorBuffer = 8192;
constexpr size_t kTypeMax = 79;

struct HandleEntry {
    int number;
    KzgService* service;
};

struct Slot {
    KzgConnection* connection = nullptr;
    int last_handle = 0;
    std::vector<HandleEntry> handles;  // newest first
};

struct ClientState {
    Slot slots[kSlots];
    int current = 0;
    std::string default_type;
};

ClientState& cs() {
    static ClientState* s = new ClientState;
    return *s;
}

Slot& slot() { return cs().slots[cs().current]; }

void copy_error(char* buffer, const std::string& text) {
    if (!buffer) return;
    const size_t n = text.size() < kErrorBuffer - 1 ? text.size() : kErrorBuffer - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::string connection_error(KzgConnection* c) {
    std::vector<char> text(kErrorBuffer);
    int n = 0;
    KZG_ConnectError(c, text.data(), &n);
    return std::string(text.data(), static_cast<size_t>(n));
}

void clear_slot(Slot& s, bool fatal) {
    if (s.connection) {
        if (fatal)
            KZG_DisconnectFatal(s.connection);
        else
            KZG_Disconnect(s.connection);
    }
    s.connection = nullptr;
    s.last_handle = 0;
    s.handles.clear();
}

KzgService* find(int handle) {
    for (const HandleEntry& e : slot().handles)
        if (e.number == handle) return e.service;
    return nullptr;
}

KzgService* find_or_report(int handle, char* error) {
    KzgService* s = find(handle);
    if (!s) {
        char text[64];
        std::snprintf(text, sizeof text, "cannot find service handle %d", handle);
        copy_error(error, text);
    }
    return s;
}

// A driver result of 0 answers 0; anything else copies the error text.
int checked(int result, char* error) {
    if (result == 0) return 0;
    copy_error(error, connection_error(slot().connection));
    return -1;
}

int service_call(const char* name, char* error, int caller_kind) {
    Slot& s = slot();
    if (!s.connection) {
        std::string type = cs().default_type;
        if (type.empty()) {
            svc_select_project();
            type = svc_project_text("SERVER");
        }
        if (type.empty()) type = "PLX";
        KzgConnection* c = nullptr;
        const int r = KZG_CT_ConnectType(&c, type.c_str(), 0, caller_kind, SVCCLIENTID());
        s.connection = c;
        if (r != 0) {
            copy_error(error, connection_error(c));
            clear_slot(s, false);
            return -1;
        }
    }
    for (const HandleEntry& e : s.handles)
        if (name && strcasecmp(KZG_Name(e.service), name) == 0) return e.number;
    KzgService* service = nullptr;
    if (KZG_Service(s.connection, &service, name ? name : "", 0) != 0) {
        copy_error(error, connection_error(s.connection));
        return -1;
    }
    const int number = ++s.last_handle;
    s.handles.insert(s.handles.begin(), HandleEntry{number, service});
    return number;
}

}  // namespace

// Any slot from 0 to 99 can be made current, connected or not (a caller picks
// a free one with SVCGETFREECONN and connects it).
KZG_EXPORT int SVCSETCONN(int number) {
    if (number < 0 || number >= kSlots) return -1;
    cs().current = number;
    return 0;
}

KZG_EXPORT int SVCGETFREECONN() {
    for (int i = 0; i < kSlots; ++i)
        if (!cs().slots[i].connection) return i;
    return -1;
}

KZG_EXPORT int SVCCONNECT(const char* host, int port, int timeout, char* error) {
    Slot& s = slot();
    if (s.connection) {
        copy_error(error, UserText(18));
        return -1;
    }
    KzgConnection* c = nullptr;
    const int client = SVCCLIENTID();
    const int r = port != 0 ? KZG_CT_ConnectHostType(&c, host ? host : "", port, timeout, 0, 8, client)
                            : KZG_CT_ConnectType(&c, host ? host : "", 0, 8, client);
    s.connection = c;
    if (r != 0) {
        copy_error(error, connection_error(c));
        clear_slot(s, false);
        return -1;
    }
    return 0;
}

KZG_EXPORT int SVCSETSVR(const char* type) {
    clear_slot(slot(), false);
    std::string t = type ? type : "";
    if (t.size() > kTypeMax) t.resize(kTypeMax);
    cs().default_type = t;
    return 0;
}

KZG_EXPORT int SVCSERVICE(const char* name, char* error) { return service_call(name, error, 8); }
KZG_EXPORT int SVCSERVICE_C(const char* name, char* error) { return service_call(name, error, 3); }

KZG_EXPORT int SVCDATAS(int handle, const DataItemDescriptor** items, int which) {
    KzgService* s = find(handle);
    return s ? KZG_GetDataItems(s, items, which) : 0;
}

KZG_EXPORT int SVCSETPARAM(int handle, int n, const char* value) {
    KzgService* s = find(handle);
    return s ? KZG_Set(s, n, value, 0) : -1;
}

KZG_EXPORT int SVCSETPARAMEx(int handle, int n, const char* value, int length) {
    KzgService* s = find(handle);
    return s ? KZG_Set(s, n, value, length) : -1;
}

KZG_EXPORT int SVCGETPARAM(int handle, int n, char* buffer) {
    KzgService* s = find(handle);
    return s ? KZG_Get(s, n, buffer, nullptr) : -1;
}

KZG_EXPORT int SVCGETPARAMEx(int handle, int n, char* buffer, int* length) {
    KzgService* s = find(handle);
    return s ? KZG_Get(s, n, buffer, length) : -1;
}

KZG_EXPORT int SVCGETRESULT(int handle, int n, char* buffer) {
    KzgService* s = find(handle);
    return s ? KZG_GetCol(s, n, buffer, nullptr) : -1;
}

KZG_EXPORT int SVCGETRESULTEx(int handle, int n, char* buffer, int* length) {
    KzgService* s = find(handle);
    return s ? KZG_GetCol(s, n, buffer, length) : -1;
}

KZG_EXPORT int SVCEXEC(int handle, char* error) {
    KzgService* s = find_or_report(handle, error);
    return s ? checked(KZG_Execute(s), error) : -1;
}

KZG_EXPORT int SVCEXECASYNC(int handle, char* error) {
    KzgService* s = find_or_report(handle, error);
    return s ? checked(KZG_ExecAsync(s), error) : -1;
}

KZG_EXPORT int SVCEXECCTXT(int handle, char* error, int context) {
    KzgService* s = find_or_report(handle, error);
    return s ? checked(context ? KZG_CT_Execute(s) : KZG_Execute(s), error) : -1;
}

KZG_EXPORT int SVCEXECASYNCCTXT(int handle, char* error, int context) {
    KzgService* s = find_or_report(handle, error);
    return s ? checked(context ? KZG_CT_ExecAsync(s) : KZG_ExecAsync(s), error) : -1;
}

// 0 finished (outputs in place), the server's positive value while the
// service still runs, -1 on failure.
KZG_EXPORT int SVCPOLL(int handle, char* error) {
    KzgService* s = find_or_report(handle, error);
    if (!s) return -1;
    const int r = KZG_Poll(s);
    if (r >= 0) return r;
    return checked(r, error);
}

KZG_EXPORT int SVCCANCEL(int handle, char* error) {
    KzgService* s = find_or_report(handle, error);
    return s ? checked(KZG_Cancel(s), error) : -1;
}

KZG_EXPORT int SVCFETCH(int handle, char* error) {
    KzgService* s = find_or_report(handle, error);
    if (!s) return -1;
    const int r = KZG_Fetch(s);
    if (r == 0 || r == 1) return r;
    return checked(r, error);
}

// Releases the service and removes its handle: the handle then gives
// "cannot find service handle", and the name is requested anew.
KZG_EXPORT int SVCDROP(int handle, char* error) {
    KzgService* s = find_or_report(handle, error);
    if (!s) return -1;
    auto& list = slot().handles;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->number == handle) {
            list.erase(it);
            break;
        }
    return checked(KZG_Release(s), error);
}

KZG_EXPORT int SVCDISCONNECT() {
    clear_slot(slot(), false);
    return 0;
}

KZG_EXPORT int SVCDISCONNECTFATAL() {
    clear_slot(slot(), true);
    return 0;
}

KZG_EXPORT int SVCEXIT() {
    for (int i = 0; i < kSlots; ++i) {
        cs().current = i;
        clear_slot(slot(), false);
    }
    return 0;
}
