// The service kit's ezo calls: a component without pointers takes its
// request's inputs one after another in item order and stores outputs and
// rows one after another, in padded or NUL-terminated text or binary C forms,
// over svclink's SVC calls. Every store checks its room first.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kitconv.h"
#include "kzgexport.h"
#include "svckit.h"
#include "svclink.h"
#include "svclog.h"
#include "svcutil.h"

namespace {

constexpr int kItems = 1024;
constexpr int kNameField = 80;
constexpr int kContextRoom = 8192;

struct Ezo {
    std::string language = "OEM";
    int startup = 0;
    bool started = false;
    bool nullterm = false;
    int client = 0;
    const DataItemDescriptor* items[kItems] = {};
    int count = 0;
    std::vector<char> own;
    char* block = nullptr;
    int cursor = 0, size = 0;
    bool have_block = false;
    int current = 0, error = 0, returns = 0, stores = 0;
    bool context_mode = false;
    bool inputs_taken = false;  // ezoGetInParams ran in this request
    bool trace_get = false, trace_store = false;
    const DataItemDescriptor* info[kItems] = {};
    int info_count = 0, info_list = -100;
};

Ezo& ez() {
    static Ezo* e = new Ezo;
    return *e;
}

int map_code(int r) {
    if (r >= 0) return r;
    switch (r) {
        case -4: return -6;
        case -1002: return -7;
        case -1003: return -8;
        case -7: return -3;
        default: return -1;
    }
}

struct Trace {
    const char* name;
    int result = 0;
    explicit Trace(const char* n) : name(n) {
        if (svc_trace_enabled()) svc_trace(std::string(name) + " start");
    }
    int end(int r) {
        result = r;
        if (svc_trace_enabled()) svc_trace(std::string(name) + " end : Returning " + std::to_string(r));
        return r;
    }
};

// A text given by the text mode: up to its NUL, or a padded field of at most
// max characters with trailing blanks dropped.
std::string caller_text(const char* text, size_t max) {
    if (!text) return std::string();
    size_t n = 0;
    if (ez().nullterm) {
        while (n < max && text[n]) ++n;
    } else {
        while (n < max && text[n]) ++n;
        while (n > 0 && text[n - 1] == ' ') --n;
    }
    return std::string(text, n);
}

// The current item stays: a get past the last input still answers -2.
void drop_block() {
    Ezo& e = ez();
    e.own.clear();
    e.block = nullptr;
    e.have_block = false;
    e.cursor = e.size = 0;
}

int estimate(const DataItemDescriptor* const* items, int n) {
    int total = 0;
    for (int i = 0; i < n; ++i) {
        int len = 0, scale = 0;
        const int type = SVCDINFO(items[i], &len, &scale);
        total += len + 1 + (scale > 0 ? 1 : 0) + (type == 2 ? 1 : 0);
    }
    return total;
}

std::string item_name(int index) {
    Ezo& e = ez();
    if (index < 0 || index >= e.count) return std::string();
    const char* n = SVCDNAME(e.items[index]);
    return n ? n : "";
}

// Marks the current item failed with code; answers the code.
int item_error(int message, int number, int code, int answer) {
    Ezo& e = ez();
    svc_log_info(6, message, item_name(e.current).c_str(), number);
    e.error = code;
    e.current = ~e.current;
    return answer;
}

int set_up(char* buffer, int size, int list, bool own_estimate) {
    Ezo& e = ez();
    e.count = SVCDITEM(e.items, list);
    if (e.count < 0) e.count = 0;
    if (size < 0) size = estimate(e.items, e.count);
    e.own.clear();
    if (buffer) {
        e.block = buffer;
        e.size = size;
    } else {
        int room = own_estimate ? 10 + size + size / 2 : size + 1;
        if (list == 3 && room < kContextRoom + 1) room = kContextRoom + 1;
        try {
            e.own.assign(static_cast<size_t>(room), 0);
        } catch (...) {
            return -10;
        }
        e.block = e.own.data();
        e.size = own_estimate || list == 3 ? room : size;
    }
    e.cursor = 0;
    e.current = 0;
    e.error = 0;
    e.have_block = true;
    return 0;
}

// Step 2 of a get or a store: the current item, or the error to answer.
int current_item() {
    Ezo& e = ez();
    // The saved error, as the kit's code (a length error answers -3).
    if (e.current < 0) return e.error == -11 ? -3 : e.error;
    if (e.current >= e.count) {
        svc_log_info(6, 1093, "", e.count);
        e.error = -2;
        e.current = ~e.current;
        return -2;
    }
    return 0;
}

int take_input(std::string& value, int& type, int& len, int& scale) {
    Ezo& e = ez();
    if (!e.have_block && !e.inputs_taken) {
        const int r = ezoGetInParams(nullptr, -1);
        if (r < 0) return r;
    }
    const int r = current_item();
    if (r != 0) return r;
    if (!e.have_block) return -1;
    type = SVCDINFO(e.items[e.current], &len, &scale);
    const int room = e.size - e.cursor;
    const char* v = e.block + e.cursor;
    const void* nul = room > 0 ? std::memchr(v, '\0', static_cast<size_t>(room)) : nullptr;
    value.assign(v, nul ? static_cast<size_t>(static_cast<const char*>(nul) - v) : static_cast<size_t>(room > 0 ? room : 0));
    return 0;
}

void after_get(const std::string& value) {
    Ezo& e = ez();
    if (e.trace_get) {
        char text[200];
        std::snprintf(text, sizeof text, "%s parameter %d (%s) value = '%.64s'", "Get", e.current,
                      item_name(e.current).c_str(), value.c_str());
        svc_log_info(0, 1095, text, 0);
    }
    e.cursor += static_cast<int>(value.size()) + 1;
    if (++e.current >= e.count) drop_block();
}

int prepare_store(int& type, int& len, int& scale) {
    Ezo& e = ez();
    if (e.stores++ == 0 && !e.context_mode) drop_block();
    if (!e.have_block) {
        const int r = ezoSetReturnBuff(nullptr, -1);
        if (r < 0) return r;
    }
    const int r = current_item();
    if (r != 0) return r;
    type = SVCDINFO(e.items[e.current], &len, &scale);
    return 0;
}

// Stores a text value with its NUL after the checks of room and length.
int store_text(const std::string& text, int item_length) {
    Ezo& e = ez();
    const int room = e.size - e.cursor;
    if (static_cast<int>(text.size()) + 1 > room) return item_error(1093, room, -3, -3);
    if (item_length >= 0 && static_cast<int>(text.size()) > item_length)
        return item_error(1096, static_cast<int>(text.size()), -11, -3);
    if (e.trace_store) {
        char t[200];
        std::snprintf(t, sizeof t, "%s parameter %d (%s) value = '%.64s'", "Store", e.current,
                      item_name(e.current).c_str(), text.c_str());
        svc_log_info(0, 1095, t, 0);
    }
    std::memcpy(e.block + e.cursor, text.data(), text.size());
    e.block[e.cursor + static_cast<int>(text.size())] = '\0';
    e.cursor += static_cast<int>(text.size()) + 1;
    ++e.current;
    return 0;
}

int numeric_length(const std::string& text, int type, int len, int scale) {
    if (type < 2 || type > 4) return len;
    return len + (!text.empty() && text[0] == '-' ? 1 : 0) + (scale > 0 ? 1 : 0);
}

int fetch_info(int list, int item, int* len, int* scale) {
    Ezo& e = ez();
    if (list != e.info_list) {
        e.info_count = SVCDITEM(e.info, list);
        e.info_list = list;
    }
    if (item < 0 || item >= e.info_count) return -9;
    return SVCDINFO(e.info[item], len, scale);
}

}  // namespace

KZG_EXPORT void ezoInit(const char* language, int startup) {
    ez().language = language ? std::string(language).substr(0, 32) : "OEM";
    ez().startup = startup;
}

KZG_EXPORT void ezoSetNullTerm() { ez().nullterm = true; }

KZG_EXPORT int ezoNextService(char* name) {
    Trace t("ezoNextService");
    Ezo& e = ez();
    drop_block();
    e.returns = e.stores = 0;
    e.context_mode = false;
    e.inputs_taken = false;
    e.current = e.count = e.error = 0;
    if (!e.started) {
        SVCINIT(e.language.c_str(), e.startup, 1);
        e.started = true;
    }
    if (name && !e.nullterm) std::memset(name, ' ', kNameField);
    char buf[kNameField] = {};
    const int r = SVCNEXT(buf, nullptr);
    if (r < 0) return t.end(map_code(r));
    if (name) {
        const size_t n = std::strlen(buf);
        if (e.nullterm)
            std::memcpy(name, buf, n + 1);
        else
            std::memcpy(name, buf, n);
    }
    e.client = r;
    return t.end(r);
}

KZG_EXPORT int ezoInParamLen() { return SVCPARAMLEN(); }

KZG_EXPORT int ezoGetInParams(char* buffer, int size) {
    Trace t("ezoGetInParams");
    if (size < 0) size = SVCPARAMLEN();
    Ezo& e = ez();
    e.count = SVCDITEM(e.items, 0);
    if (e.count < 0) e.count = 0;
    e.own.clear();
    if (buffer) {
        e.block = buffer;
    } else {
        try {
            e.own.assign(static_cast<size_t>(size) + 1, 0);
        } catch (...) {
            return t.end(-10);
        }
        e.block = e.own.data();
    }
    e.size = size;
    e.cursor = 0;
    e.current = 0;
    e.error = 0;
    e.have_block = true;
    e.inputs_taken = true;
    return t.end(map_code(SVCGETLEN(e.block, size)));
}

KZG_EXPORT int ezoGetParamLen(char* field, int* length) {
    Trace t("ezoGetParamLen");
    std::string value;
    int type = 0, len = 0, scale = 0;
    const int r = take_input(value, type, len, scale);
    if (r != 0) return t.end(r);
    if (type == 5) {
        StrToBin(value.c_str(), field, len);
        if (length) *length = len;
    } else if (type == 6) {
        std::u16string w;
        if (!kit_utf8_to_utf16(value, w)) return t.end(item_error(1195, 0, -1, -1));
        if (w.size() > static_cast<size_t>(len)) w.resize(static_cast<size_t>(len));
        std::memcpy(field, w.data(), w.size() * sizeof(char16_t));
        if (length) *length = static_cast<int>(w.size());
    } else if (length) {
        const size_t n = value.size() < static_cast<size_t>(*length > 0 ? *length : 0) ? value.size()
                                                                                        : static_cast<size_t>(*length > 0 ? *length : 0);
        std::memcpy(field, value.data(), n);
        *length = static_cast<int>(n);
    } else {
        int field_len = len;
        if (type == 2) field_len += (!value.empty() && value[0] == '-' ? 1 : 0) + (scale > 0 ? 1 : 0);
        const size_t n = value.size() < static_cast<size_t>(field_len) ? value.size() : static_cast<size_t>(field_len);
        std::memcpy(field, value.data(), n);
        if (ez().nullterm)
            field[n] = '\0';
        else
            std::memset(field + n, ' ', static_cast<size_t>(field_len) - n);
    }
    after_get(value);
    return t.end(0);
}

KZG_EXPORT int ezoGetParam(char* field) { return ezoGetParamLen(field, nullptr); }

KZG_EXPORT int ezoGetBinParam(void* value) {
    Trace t("ezoGetBinParam");
    std::string text;
    int type = 0, len = 0, scale = 0;
    const int r = take_input(text, type, len, scale);
    if (r != 0) return t.end(r);
    if (kit_text_to_binary(text, type, len, scale, !ez().nullterm, value) != 0)
        return t.end(item_error(1195, 0, -1, -1));
    after_get(text);
    return t.end(0);
}

KZG_EXPORT int ezoSetReturnBuff(char* buffer, int size) {
    Trace t("ezoSetReturnBuff");
    return t.end(set_up(buffer, size, ez().returns == 0 ? 1 : 2, true));
}

KZG_EXPORT int ezoStoreParamLen(const char* value, int length) {
    Trace t("ezoStoreParamLen");
    int type = 0, len = 0, scale = 0;
    const int r = prepare_store(type, len, scale);
    if (r != 0) return t.end(r);
    if (!value) value = "";
    if (type == 5) {
        std::string text(static_cast<size_t>(svc_bin_text_size(len)), '\0');
        BinToStr(value, len, text.data());
        return t.end(store_text(text.c_str(), -1));
    }
    if (type == 6) {
        const char16_t* w = reinterpret_cast<const char16_t*>(value);
        size_t n = 0;
        const size_t max = length >= 0 ? static_cast<size_t>(length) : static_cast<size_t>(len);
        while (n < max && (length >= 0 || w[n] != 0)) ++n;
        std::string text;
        if (!kit_utf16_to_utf8(std::u16string(w, n), text) || text.size() > 4096)
            return t.end(item_error(1195, 0, -1, -1));
        return t.end(store_text(text, -1));
    }
    std::string text;
    if (length >= 0) {
        text.assign(value, static_cast<size_t>(length));
    } else if (ez().nullterm) {
        text = value;
    } else {
        // A padded field may have no NUL: only its first character and its
        // item length are looked at.
        const size_t field = static_cast<size_t>(numeric_length(std::string(1, value[0]), type, len, scale));
        size_t n = 0;
        while (n < field && value[n]) ++n;
        while (n > 0 && value[n - 1] == ' ') --n;
        text.assign(value, n);
    }
    return t.end(store_text(text, numeric_length(text, type, len, scale)));
}

KZG_EXPORT int ezoStoreParam(const char* value) { return ezoStoreParamLen(value, -1); }

KZG_EXPORT int ezoStoreBinParam(const void* value) {
    Trace t("ezoStoreBinParam");
    int type = 0, len = 0, scale = 0;
    const int r = prepare_store(type, len, scale);
    if (r != 0) return t.end(r);
    if (type == 5) {
        std::string text(static_cast<size_t>(svc_bin_text_size(len)), '\0');
        BinToStr(static_cast<const char*>(value), len, text.data());
        return t.end(store_text(text.c_str(), -1));
    }
    std::string text;
    const int c = kit_binary_to_text(value, type, len, scale, !ez().nullterm, text);
    if (c == -1) return t.end(item_error(1195, 0, -1, -1));
    return t.end(store_text(text, type == 6 ? -1 : numeric_length(text, type, len, scale)));
}

KZG_EXPORT int ezoReturnParams(int code) {
    Trace t("ezoReturnParams");
    Ezo& e = ez();
    const int r = SVCRTN(e.block, e.have_block ? e.cursor : 0, code);
    if (e.returns == 0) drop_block();
    ++e.returns;
    e.cursor = 0;
    e.current = 0;
    e.error = 0;
    return t.end(r);
}

KZG_EXPORT int ezoReturnRset() { return ezoReturnParams(0); }

KZG_EXPORT int ezoWait() {
    Trace t("ezoWait");
    const int r = SVCWAIT();
    return t.end(r == 0 ? 0 : r > 0 ? -1 : map_code(r));
}

KZG_EXPORT int ezoEndFetch(int code) {
    Trace t("ezoEndFetch");
    return t.end(map_code(SVCEND(code)));
}

KZG_EXPORT int ezoReturnError(const char* text, int fatal) {
    Trace t("ezoReturnError");
    return t.end(SVCERR(fatal, caller_text(text, 512).c_str()));
}

KZG_EXPORT int ezoContextBuffer(char* buffer, int size) {
    Trace t("ezoContextBuffer");
    const int r = set_up(buffer, size, 3, false);
    if (r == 0) ez().context_mode = true;
    return t.end(r);
}

KZG_EXPORT int ezoContextStart() { return ezoContextBuffer(nullptr, -1); }

KZG_EXPORT int ezoContextGet() {
    Ezo& e = ez();
    if (!e.have_block) return 0;
    // The kit's own context block holds the 8192 bytes SVCGETCONTEXT may write.
    if (e.own.empty() && e.size < kContextRoom) return 0;
    SVCGETCONTEXT(e.block);
    e.cursor = 0;
    e.current = 0;
    return 0;
}

KZG_EXPORT int ezoContextPut() {
    Ezo& e = ez();
    if (e.have_block) SVCPUTCONTEXT(e.block);
    drop_block();
    e.context_mode = false;
    return 0;
}

KZG_EXPORT void ezoLockService() { SVCLOCK(); }
KZG_EXPORT void ezoUnlockService() { SVCUNLOCK(); }
KZG_EXPORT int ezoCancelled() { return SVCCANCELLED(); }

KZG_EXPORT int ezoDebugFile(const char* name) {
    const int r = SVCDBG(caller_text(name, 256).c_str());
    return r == 1 ? -5 : r == 2 ? -4 : r;
}

KZG_EXPORT int ezoDebugIO(void* output, void* input) {
    SVCDBG_IO(output, input);
    return 0;
}

KZG_EXPORT void ezoLogErrMsg(const char* text) { svc_log_info(6, 1095, caller_text(text, 512).c_str(), 0); }
KZG_EXPORT void ezoLogInfoMsg(const char* text) { svc_log_info(0, 1095, caller_text(text, 512).c_str(), 0); }
KZG_EXPORT int ezoLastParamError() { return ez().error; }
KZG_EXPORT int ezoLastParamNumber() { return ez().current < 0 ? ~ez().current : -1; }
KZG_EXPORT int ezoParamCurrent() { return ez().current >= ez().count ? 0 : ez().current; }
KZG_EXPORT int ezoReturnCount() { return ez().returns; }
KZG_EXPORT int ezoGetRevision() { return 1; }

KZG_EXPORT int ezoGetChecksum(const char* data, int length, uint32_t* result) {
    SVCCHKSUM(data, length, result);
    return 0;
}

KZG_EXPORT void ezoTraceStore(int flag) { ez().trace_store = flag != 0; }
KZG_EXPORT void ezoTraceGet(int flag) { ez().trace_get = flag != 0; }

KZG_EXPORT int ezoGetLenParams(int list) {
    const DataItemDescriptor* items[kItems];
    const int n = SVCDITEM(items, list);
    return estimate(items, n > 0 ? n : 0);
}

KZG_EXPORT int ezoParamCount(int list) {
    int len, scale;
    fetch_info(list, 0, &len, &scale);
    return ez().info_count;
}

KZG_EXPORT int ezoParamType(int list, int item) {
    int len, scale;
    return fetch_info(list, item, &len, &scale);
}

KZG_EXPORT int ezoParamLength(int list, int item) {
    int len = 0, scale;
    const int r = fetch_info(list, item, &len, &scale);
    return r == -9 ? -9 : len;
}

KZG_EXPORT int ezoParamPrecision(int list, int item) {
    int len, scale = 0;
    const int r = fetch_info(list, item, &len, &scale);
    return r == -9 ? -9 : scale;
}

KZG_EXPORT int ezoParamInfo(int list, int item, int* length, int* scale, int* type) {
    int len = 0, sc = 0;
    const int r = fetch_info(list, item, &len, &sc);
    if (r == -9) return -9;
    if (length) *length = len;
    if (scale) *scale = sc;
    if (type) *type = r;
    return ez().info_count;
}

KZG_EXPORT int ezoCType(int list, int item) {
    int len = 0, scale = 0;
    const int type = fetch_info(list, item, &len, &scale);
    if (type == -9) return -9;
    return kit_c_type(type, len, scale);
}

// The client id of the request being served, for the kit's client calls.
int ezoClientId() { return ez().client; }
