// The service kit's kzac calls: the client side of the framework on small
// integer handles of one process-wide table, with padded or NUL-terminated
// texts and binary C values, over the driver exports of libwireclient.so.
// Handles are claimed before anything is asked of the server.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kitconv.h"
#include "kzg.h"
#include "kzgexport.h"
#include "svckit.h"
#include "svclink.h"
#include "svclog.h"
#include "svcplat.h"

// ezo.cpp: the client id of the request being served.
int ezoClientId();

namespace {

constexpr int kNameField = 80;
constexpr int kErrorField = 512;
constexpr int kValueMax = 4096;
constexpr int kInvalid = -14;

struct Entry {
    bool used = false;
    KzgConnection* connection = nullptr;  // a connection handle
    KzgService* service = nullptr;        // a service handle
    int owner = -1;
    int state = 0;
    std::string name;
};

struct Kit {
    std::mutex lock;
    std::vector<Entry> table;
    int max = 100;
    bool nullterm = false;
};

Kit& kit() {
    static Kit* k = new Kit;
    return *k;
}

std::string in_text(const char* text, int field) {
    if (!text) return std::string();
    size_t n = 0;
    while (n < static_cast<size_t>(field) && text[n]) ++n;
    if (!kit().nullterm)
        while (n > 0 && text[n - 1] == ' ') --n;
    return std::string(text, n);
}

void out_text(char* field, int length, const std::string& text) {
    if (!field) return;
    const size_t n = text.size() < static_cast<size_t>(length) ? text.size() : static_cast<size_t>(length);
    std::memcpy(field, text.data(), n);
    if (kit().nullterm)
        field[n] = '\0';
    else
        std::memset(field + n, ' ', static_cast<size_t>(length) - n);
}

int claim() {
    Kit& k = kit();
    std::lock_guard<std::mutex> hold(k.lock);
    if (k.table.empty()) k.table.resize(static_cast<size_t>(k.max));
    for (size_t i = 0; i < k.table.size(); ++i) {
        if (k.table[i].used) continue;
        k.table[i] = Entry{};
        k.table[i].used = true;
        return static_cast<int>(i);
    }
    svc_log_info(6, 1099, "", static_cast<int>(k.table.size()));
    return -12;
}

void release_entry(int h) {
    std::lock_guard<std::mutex> hold(kit().lock);
    kit().table[static_cast<size_t>(h)] = Entry{};
}

Entry* entry(int h) {
    Kit& k = kit();
    if (h < 0 || static_cast<size_t>(h) >= k.table.size() || !k.table[static_cast<size_t>(h)].used) return nullptr;
    return &k.table[static_cast<size_t>(h)];
}

KzgConnection* connection(int h) {
    Entry* e = entry(h);
    return e && e->connection ? e->connection : nullptr;
}

KzgService* service(int h) {
    Entry* e = entry(h);
    return e && e->service ? e->service : nullptr;
}

std::string error_text(KzgConnection* c) {
    std::vector<char> t(8192);
    int n = 0;
    KZG_ConnectError(c, t.data(), &n);
    return std::string(t.data(), static_cast<size_t>(n));
}

int connect_type(const char* type, char* error, int kind, bool test_data) {
    const int h = claim();
    if (h < 0) {
        out_text(error, kErrorField, "Too many connections");
        return h;
    }
    std::string t = in_text(type, kNameField);
    if (t.empty() || t[0] == ' ') {
        svc_select_project();
        t = svc_project_text("SERVER");
        if (t.empty()) t = "PLX";
    }
    KzgConnection* c = nullptr;
    int r;
    if (test_data) {
        // A test-data connection of the type: no server is asked.
        r = KZG_CT_ConnectHostType(&c, "$$TEST", 0, 0, 1, kind, ezoClientId());
    } else {
        r = KZG_CT_ConnectType(&c, t.c_str(), 0, kind, ezoClientId());
    }
    if (r != 0) {
        out_text(error, kErrorField, error_text(c));
        KZG_Disconnect(c);
        release_entry(h);
        return -1;
    }
    kit().table[static_cast<size_t>(h)].connection = c;
    return h;
}

int set_value(int h, int driver_index, const char* value, int length) {
    Entry* e = entry(h);
    KzgService* s = service(h);
    if (!s) return kInvalid;
    if (e->state == 2) return -1;
    std::string text;
    if (length < 1) {
        text = in_text(value, kValueMax);
    } else {
        text.assign(value ? value : "", value ? static_cast<size_t>(length) : 0);
    }
    if (driver_index < 0 || KZG_Set(s, driver_index, text.data(), static_cast<int>(text.size())) != 0) {
        if (e->state == 1) e->state = 2;
        return -1;
    }
    return 0;
}

int set_binary(int h, int driver_index, const void* value) {
    Entry* e = entry(h);
    KzgService* s = service(h);
    if (!s) return kInvalid;
    if (e->state == 2) return -1;
    int direction = 0;
    const DataItemDescriptor* d = KZG_DescribeParam(s, driver_index, &direction);
    if (!d) return kInvalid;
    if (d->type == 5) return set_value(h, driver_index, static_cast<const char*>(value), d->length);
    std::string text;
    if (kit_binary_to_text(value, d->type, d->length, d->scale, !kit().nullterm, text) != 0) return -3;
    return set_value(h, driver_index, text.c_str(), static_cast<int>(text.size()) > 0 ? static_cast<int>(text.size()) : 0);
}

int get_binary(KzgService* s, const DataItemDescriptor* d, bool column, int index, void* out) {
    if (!d) return kInvalid;
    int n = 0;
    if (d->type == 5) {
        const int r = column ? KZG_GetCol(s, index, static_cast<char*>(out), &n) : KZG_Get(s, index, static_cast<char*>(out), &n);
        return r == 0 ? n : -1;
    }
    std::vector<char> text(static_cast<size_t>(d->length) + 16);
    const int r = column ? KZG_GetCol(s, index, text.data(), &n) : KZG_Get(s, index, text.data(), &n);
    if (r != 0) return -1;
    if (kit_text_to_binary(std::string(text.data(), static_cast<size_t>(n)), d->type, d->length, d->scale,
                           !kit().nullterm, out) != 0)
        return -3;
    return n;
}

int get_text(int h, int index, char* field, int length, bool column) {
    KzgService* s = service(h);
    if (!s) return kInvalid;
    std::vector<char> value(70000);
    int n = 0;
    const int r = column ? KZG_GetCol(s, index, value.data(), &n) : KZG_Get(s, index, value.data(), &n);
    if (r != 0) return -1;
    out_text(field, length, std::string(value.data(), static_cast<size_t>(n)));
    return n;
}

}  // namespace

KZG_EXPORT int kzacConnect(const char* type, char* error) { return connect_type(type, error, 8, false); }
KZG_EXPORT int kzacConnectC(const char* type, char* error) { return connect_type(type, error, 3, false); }
KZG_EXPORT int kzacConnectTestData(const char* type, char* error) { return connect_type(type, error, 8, true); }

KZG_EXPORT int kzacConnectHost(const char* host, int port, int timeout, int test_data, char* error) {
    const int h = claim();
    if (h < 0) {
        out_text(error, kErrorField, "Too many connections");
        return h;
    }
    KzgConnection* c = nullptr;
    if (KZG_CT_ConnectHost(&c, in_text(host, kNameField).c_str(), port, timeout, test_data, ezoClientId()) != 0) {
        out_text(error, kErrorField, error_text(c));
        KZG_Disconnect(c);
        release_entry(h);
        return -1;
    }
    kit().table[static_cast<size_t>(h)].connection = c;
    return h;
}

KZG_EXPORT int kzacDisconnect(int h) {
    KzgConnection* c = connection(h);
    if (!c) return kInvalid;
    std::lock_guard<std::mutex> hold(kit().lock);
    const int r = KZG_Disconnect(c);
    for (Entry& e : kit().table)
        if (e.used && e.owner == h) e = Entry{};
    kit().table[static_cast<size_t>(h)] = Entry{};
    return r == 0 ? 0 : -1;
}

KZG_EXPORT int kzacApplicationError(int h, char* text) {
    KzgConnection* c = connection(h);
    if (!c) {
        out_text(text, kErrorField, "invalid handle");
        return kInvalid;
    }
    out_text(text, kErrorField, error_text(c));
    return 0;
}

KZG_EXPORT int kzacService(int h, const char* name, char* error) {
    KzgConnection* c = connection(h);
    if (!c) return kInvalid;
    // The handle first: a full table leaves nothing requested on the server.
    const int sh = claim();
    if (sh < 0) {
        out_text(error, kErrorField, "Too many connections");
        return sh;
    }
    KzgService* s = nullptr;
    if (KZG_Service(c, &s, in_text(name, kNameField).c_str(), 0) != 0) {
        out_text(error, kErrorField, error_text(c));
        release_entry(sh);
        return -1;
    }
    Entry& e = kit().table[static_cast<size_t>(sh)];
    e.service = s;
    e.owner = h;
    e.name = KZG_FacilityName(s);
    return sh;
}

KZG_EXPORT int kzacServiceError(int h, char* text) {
    KzgService* s = service(h);
    if (!s) {
        out_text(text, kErrorField, "invalid handle");
        return kInvalid;
    }
    std::vector<char> t(8192);
    int n = 0;
    KZG_ErrorMsg(s, t.data(), &n);
    out_text(text, kErrorField, std::string(t.data(), static_cast<size_t>(n)));
    return 0;
}

KZG_EXPORT int kzacRelease(int h) {
    KzgService* s = service(h);
    if (!s) return kInvalid;
    std::lock_guard<std::mutex> hold(kit().lock);
    if (KZG_Release(s) != 0) return -1;
    kit().table[static_cast<size_t>(h)] = Entry{};
    return 0;
}

KZG_EXPORT int kzacFindService(int h, const char* name) {
    if (!entry(h)) return kInvalid;
    const std::string n = in_text(name, kNameField);
    for (size_t i = 0; i < kit().table.size(); ++i)
        if (kit().table[i].used && kit().table[i].service && strcasecmp(kit().table[i].name.c_str(), n.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

KZG_EXPORT int kzacNumParam(int h) { return service(h) ? KZG_NumParam(service(h)) : kInvalid; }
KZG_EXPORT int kzacNumCols(int h) { return service(h) ? KZG_NumCols(service(h)) : kInvalid; }

KZG_EXPORT int kzacSet(int h, int input, const char* value, int length) {
    if (!service(h)) return kInvalid;
    return set_value(h, KZG_ParamNum(service(h), input, 1), value, length);
}

KZG_EXPORT int kzacSetBin(int h, int input, const void* value) {
    if (!service(h)) return kInvalid;
    const int index = KZG_ParamNum(service(h), input, 1);
    return index < 0 ? -1 : set_binary(h, index, value);
}

// The by-name calls use the name's own index in the driver.
KZG_EXPORT int kzacSetByName(int h, const char* name, const char* value, int length) {
    if (!service(h)) return kInvalid;
    const int index = KZG_GetParamNum(service(h), in_text(name, kNameField).c_str());
    return index < 0 ? -9 : set_value(h, index, value, length);
}

KZG_EXPORT int kzacSetByNameBin(int h, const char* name, const void* value) {
    if (!service(h)) return kInvalid;
    const int index = KZG_GetParamNum(service(h), in_text(name, kNameField).c_str());
    return index < 0 ? -9 : set_binary(h, index, value);
}

KZG_EXPORT int kzacGet(int h, int index, char* field, int length) { return get_text(h, index, field, length, false); }

KZG_EXPORT int kzacGetBin(int h, int output, void* out) {
    KzgService* s = service(h);
    if (!s) return kInvalid;
    const int index = KZG_ParamNum(s, output, 2);
    return get_binary(s, KZG_DescribeParam(s, index, nullptr), false, index, out);
}

KZG_EXPORT int kzacGetByName(int h, const char* name, char* field, int length) {
    if (!service(h)) return kInvalid;
    const int index = KZG_GetParamNum(service(h), in_text(name, kNameField).c_str());
    return index < 0 ? -9 : get_text(h, index, field, length, false);
}

KZG_EXPORT int kzacGetByNameBin(int h, const char* name, void* out) {
    KzgService* s = service(h);
    if (!s) return kInvalid;
    const int index = KZG_GetParamNum(s, in_text(name, kNameField).c_str());
    if (index < 0) return -9;
    return get_binary(s, KZG_DescribeParam(s, index, nullptr), false, index, out);
}

KZG_EXPORT int kzacGetCol(int h, int index, char* field, int length) { return get_text(h, index, field, length, true); }

KZG_EXPORT int kzacGetColBin(int h, int index, void* out) {
    KzgService* s = service(h);
    if (!s) return kInvalid;
    return get_binary(s, KZG_DescribeCol(s, index), true, index, out);
}

KZG_EXPORT int kzacGetColByName(int h, const char* name, char* field, int length) {
    if (!service(h)) return kInvalid;
    const int index = KZG_GetColNum(service(h), in_text(name, kNameField).c_str());
    return index < 0 ? -15 : get_text(h, index, field, length, true);
}

KZG_EXPORT int kzacExecute(int h) { return service(h) ? (KZG_Execute(service(h)) == 0 ? 0 : -1) : kInvalid; }
KZG_EXPORT int kzacExecuteCtxt(int h) { return service(h) ? (KZG_CT_Execute(service(h)) == 0 ? 0 : -1) : kInvalid; }
KZG_EXPORT int kzacExecAsync(int h) { return service(h) ? (KZG_ExecAsync(service(h)) == 0 ? 0 : -1) : kInvalid; }

KZG_EXPORT int kzacPoll(int h) {
    if (!service(h)) return kInvalid;
    const int r = KZG_Poll(service(h));
    return r == 0 ? -17 : (r == -1 || r == 2) ? -1 : -16;
}

KZG_EXPORT int kzacCancel(int h) { return service(h) ? (KZG_Cancel(service(h)) == 0 ? 0 : -1) : kInvalid; }

KZG_EXPORT int kzacFetch(int h) {
    if (!service(h)) return kInvalid;
    const int r = KZG_Fetch(service(h));
    return r == 0 ? 0 : r == 1 ? -13 : -1;
}

KZG_EXPORT int kzacStartGetSetError(int h) {
    Entry* e = entry(h);
    if (!e) return kInvalid;
    e->state = 1;
    return 0;
}

KZG_EXPORT int kzacCheckGetSetError(int h) {
    Entry* e = entry(h);
    if (!e) return kInvalid;
    const int r = e->state == 2 ? -1 : 0;
    e->state = 0;
    return r;
}

KZG_EXPORT void kzacNullTerm() { kit().nullterm = true; }

KZG_EXPORT int kzacSetMaxHandles(int n) {
    std::lock_guard<std::mutex> hold(kit().lock);
    if (kit().table.empty() && n > 0) kit().max = n;
    return n;
}

KZG_EXPORT int kzacGetParamInfo(int h, unsigned char* info, int which) {
    KzgService* s = service(h);
    if (!s) return kInvalid;
    const int total = which == 2 ? KZG_NumCols(s) : KZG_NumParam(s);
    if (total < 0 || total > 1024) return -1;
    std::vector<const DataItemDescriptor*> items(static_cast<size_t>(total) + 1);
    const int n = KZG_GetDataItems(s, items.data(), which);
    for (int i = 0; i < n && info; ++i) {
        const DataItemDescriptor* d = items[static_cast<size_t>(i)];
        unsigned char* p = info + 4 * i;
        p[0] = d ? static_cast<unsigned char>(d->type) : 0;
        p[1] = d ? static_cast<unsigned char>(d->scale) : 0;
        const uint16_t len = d ? static_cast<uint16_t>(d->length) : 0;
        p[2] = static_cast<unsigned char>(len & 0xff);
        p[3] = static_cast<unsigned char>(len >> 8);
    }
    return n < 0 ? 0 : n;
}

KZG_EXPORT int kzacParamType(const unsigned char* info, int i) { return info[4 * i]; }
KZG_EXPORT int kzacParamScale(const unsigned char* info, int i) { return static_cast<signed char>(info[4 * i + 1]); }
KZG_EXPORT int kzacParamPrecision(const unsigned char* info, int i) { return info[4 * i + 2] | info[4 * i + 3] << 8; }
KZG_EXPORT int kzacParamInfoSize(int n) { return 4 * n; }
