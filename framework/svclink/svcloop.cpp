// The component service loop: the SVC exports a component calls in its cycle
// (SVCNEXT, SVCGET, SVCRTN, SVCWAIT, SVCEND, SVCERR ...), the process-wide
// state behind them, the blob tables, the row buffer and the language table.
// One thread of the component calls them.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kzgexport.h"
#include "svcarea.h"
#include "svcdebug.h"
#include "svcinst.h"
#include "svclink.h"
#include "svclock.h"
#include "svclog.h"
#include "svcobjects.h"
#include "svcplat.h"
#include "svcutil.h"
#include "wirepipe.h"

namespace {

constexpr int kRowBufferSize = 8192;
constexpr int kRowHandOver = 4096;
constexpr int kRowMax = 8190;
constexpr long kBlobMax = 64L << 20;
constexpr int kBlobChunk = 8000;
constexpr int kNameCopyMax = 79;
constexpr int kEarlyErrorMax = 8191;

struct LanguageRow {
    const char* name;
    int ebcdic;
};
const LanguageRow kLanguages[] = {
    {"internal", 0}, {"MF", 0},   {"ACU", 0},    {"RM", 1},     {"COBOL400", 1}, {"RPG", 1},        {"C", 0},
    {"KELM", 0},     {"Java", 0}, {"Remote", 0}, {"OEM", 0},    {"COBSQLIO", 0}, {"JAVASCRIPT", 0}, {"Vexa", 0},
    {"Quive", 0},
};

struct BlobEntry {
    int index = 0;
    long length = 0;
    std::vector<char> owned;   // input blobs: the binding's bytes
    const void* data = nullptr;  // output blobs: the caller's
};

struct LoopState {
    SvcControl* ctl = nullptr;
    int32_t server = 0, instance = 0;
    int version = 0;
    int ebcdic = 0;
    bool next_called = false;
    bool early_error = false;
    std::string early_text;
    int client = 0;
    char* context = nullptr;
    int fetch = 0;
    bool handed_over = false;
    std::vector<unsigned char> rows = std::vector<unsigned char>(kRowBufferSize + 8);
    int row_count = 0;
    std::vector<BlobEntry> in_blobs, out_blobs;
    std::string name_buffer;
};

LoopState& st() {
    static LoopState* s = new LoopState;
    return *s;
}

SvcArea& area() { return st().ctl->area; }

void trace(const std::string& text) { svc_trace(text); }

int svc_attach(SvcControl* given) {
    LoopState& s = st();
    svc_select_project();
    SvcControl* ctl = given ? given : svc_new_control_handle();
    if (!ctl) return -1002;
    s.ctl = ctl;
    ctl->wait_mode = 2;
    SvcArea& a = ctl->area;
    svc_lock_instances(ctl);
    int32_t found_server = 0, found_instance = 0;
    int steps = 0;
    for (int32_t srv = a.get(0, kHdrFirstServer); srv && !found_instance && ++steps < a.walk_limit() &&
                                                  a.record(srv, kServerSize);
         srv = a.get(srv, 0)) {
        for (int32_t in = a.get(srv, 28); in && ++steps < a.walk_limit() && a.record(in, kInstSize);
             in = a.get(in, kInstNext)) {
            if (a.get(in, kInstPid) == ctl->pid) {
                found_server = srv;
                found_instance = in;
                break;
            }
        }
    }
    svc_unlock_instances(ctl);
    if (!found_instance) return -1003;
    s.server = found_server;
    s.instance = found_instance;
    return 0;
}

bool attached() { return st().ctl && st().instance; }

int state() { return SVI_State(st().ctl, st().instance); }

bool is_blob(const DataItemDescriptor* d) { return (d->type == 1 || d->type == 5) && d->length == 0; }

void rebuild_blob_tables() {
    LoopState& s = st();
    s.in_blobs.clear();
    s.out_blobs.clear();
    const int32_t service = area().get(s.instance, kInstService);
    const DataItemDescriptor* items[kMaxItems];
    int n = svc_list_items(s.ctl, service, items, kMaxItems, 0);
    for (int i = 0; i < n; ++i)
        if (is_blob(items[i])) s.in_blobs.push_back(BlobEntry{i, 0, {}, nullptr});
    n = svc_list_items(s.ctl, service, items, kMaxItems, 1);
    for (int i = 0; i < n; ++i)
        if (is_blob(items[i])) s.out_blobs.push_back(BlobEntry{i, 0, {}, nullptr});
}

// Pulls the chunks of every input blob: each chunk block holds the decimal
// total, NUL, the decimal chunk length, NUL, and the bytes.
int receive_input_blobs() {
    LoopState& s = st();
    rebuild_blob_tables();
    for (BlobEntry& e : s.in_blobs) {
        long received = 0, total = -1;
        do {
            svc_drop_instance_block(s.ctl, s.instance);
            area().put(s.instance, kInstContinue, 100);
            SVI_SlaveFinished(s.ctl, s.instance);
            if (SVI_Wait(s.ctl, s.instance) != 0) return -1;
            int32_t len = 0;
            unsigned char* data = nullptr;
            const int32_t block = area().get(s.instance, kInstBlock);
            long t = -1, n = -1;
            int at = 0;
            if (block && svc_data_block(s.ctl, block, &len, &data)) {
                const char* p = reinterpret_cast<const char*>(data);
                const void* z1 = std::memchr(p, '\0', static_cast<size_t>(len));
                const void* z2 = z1 ? std::memchr(static_cast<const char*>(z1) + 1, '\0',
                                                  static_cast<size_t>(len - (static_cast<const char*>(z1) + 1 - p)))
                                    : nullptr;
                if (z2 && svc_parse_int(p, &t) && svc_parse_int(static_cast<const char*>(z1) + 1, &n))
                    at = static_cast<int>(static_cast<const char*>(z2) + 1 - p);
            }
            if (at == 0 || t < 0 || t > kBlobMax || (total >= 0 && t != total) || n < 0 || n > len - at ||
                n > t - received || (n == 0 && received < t)) {
                svc_log_info(6, 1012, "blob chunk", static_cast<int>(n));
                svc_drop_instance_block(s.ctl, s.instance);
                return -1;
            }
            if (total < 0) {
                total = t;
                e.owned.assign(static_cast<size_t>(t) + 1, 0);
                e.length = t;
            }
            std::memcpy(e.owned.data() + received, data + at, static_cast<size_t>(n));
            received += n;
            svc_drop_instance_block(s.ctl, s.instance);
        } while (received < total);
        e.data = e.owned.data();
    }
    return 0;
}

int hand_over_rows() {
    LoopState& s = st();
    if (s.row_count == 0) return 0;
    int r = 0;
    int n = s.row_count;
    if (n > kRowBufferSize) {
        svc_log_info(6, 1012, "fetchbuf", n);
        n = kRowBufferSize;
        r = -1;
    }
    const int32_t block = svc_set_instance_block(s.ctl, s.instance, n);
    int32_t len;
    unsigned char* data;
    if (block && svc_data_block(s.ctl, block, &len, &data)) std::memcpy(data, s.rows.data(), static_cast<size_t>(n));
    SVI_SlaveFinished(s.ctl, s.instance);
    s.row_count = 0;
    s.handed_over = true;
    return r;
}

int add_row(const void* data, int length) {
    LoopState& s = st();
    if (length < 0 || length > kRowMax) {
        svc_log_info(6, 1012, "fetchbuf", length);
        return -1;
    }
    if (s.row_count + length + 2 > kRowHandOver && hand_over_rows() != 0) return -1;
    s.rows[static_cast<size_t>(s.row_count)] = static_cast<unsigned char>(length / 256);
    s.rows[static_cast<size_t>(s.row_count) + 1] = static_cast<unsigned char>(length % 256);
    if (length > 0) std::memcpy(s.rows.data() + s.row_count + 2, data, static_cast<size_t>(length));
    s.row_count += length + 2;
    return 0;
}

void put_block(const void* data, int length) {
    LoopState& s = st();
    const int32_t block = svc_set_instance_block(s.ctl, s.instance, length);
    int32_t len;
    unsigned char* p;
    if (block && data && svc_data_block(s.ctl, block, &len, &p)) std::memcpy(p, data, static_cast<size_t>(length));
}

void send_output_blobs() {
    LoopState& s = st();
    for (size_t k = 0; k < s.out_blobs.size(); ++k) {
        const BlobEntry& e = s.out_blobs[k];
        long sent = 0;
        do {
            if (SVI_Wait(s.ctl, s.instance) != 0) return;
            const long n = e.length - sent < kBlobChunk ? e.length - sent : kBlobChunk;
            char head[48];
            const int h = std::snprintf(head, sizeof head, "%ld%c%ld%c", e.length, 0, n, 0);
            std::vector<char> chunk(static_cast<size_t>(h + n));
            std::memcpy(chunk.data(), head, static_cast<size_t>(h));
            if (n > 0) std::memcpy(chunk.data() + h, static_cast<const char*>(e.data) + sent, static_cast<size_t>(n));
            put_block(chunk.data(), static_cast<int>(chunk.size()));
            sent += n;
            const bool last = sent >= e.length && k + 1 == s.out_blobs.size();
            area().put(s.instance, kInstContinue, last ? 0 : 100);
            SVI_SlaveFinished(s.ctl, s.instance);
        } while (sent < e.length);
    }
}

void store_contexts(const char* values) {
    LoopState& s = st();
    if (values && state() != kStateStop) svc_put_contexts(s.ctl, s.instance, s.client, values);
}

}  // namespace

SvcControl*& svc_loop_control() { return st().ctl; }

KZG_EXPORT int SVCSETVER(int version) {
    if (version != 0 && version != 1) {
        svc_log_info(6, 1022, "SVCSETVER", 0);
        return 1;
    }
    st().version = version;
    return 0;
}

KZG_EXPORT int SVCINIT(const char* language, int, int version) {
    trace("SVCINIT start");
    for (const LanguageRow& row : kLanguages)
        if (language && strcasecmp(row.name, language) == 0) st().ebcdic = row.ebcdic;
    trace("SVCINIT end");
    return SVCSETVER(version);
}

KZG_EXPORT int svcebcdic() { return st().ebcdic; }

KZG_EXPORT int SVCERR(int fatal, const char* text) {
    LoopState& s = st();
    trace("SVCERR start");
    const std::string t = text ? text : "";
    if (svc_debug_on()) {
        trace("SVCERR debug");
        svc_debug_error(fatal, text);
        return 0;
    }
    if (!s.next_called || !attached()) {
        s.early_error = true;
        s.early_text = t.size() > kEarlyErrorMax ? t.substr(0, kEarlyErrorMax) : t;
        trace("SVCERR end - special case");
        svc_log_info(6, 1046, s.early_text.c_str(), 0);
        return 0;
    }
    put_block(t.data(), static_cast<int>(t.size()));
    svc_log_info(6, 1046, t.c_str(), 0);
    area().put(s.instance, kInstStatus, fatal ? 7 : 6);
    if (s.context && s.version == 1) store_contexts(s.context);
    SVI_SlaveFinished(s.ctl, s.instance);
    trace("SVCERR end");
    return 0;
}

KZG_EXPORT int SVCNEXT(char* name, char* context) {
    LoopState& s = st();
    svc_select_project();
    trace(attached() ? "SVCNEXT start. State = " + std::to_string(state()) : std::string("SVCNEXT start"));
    if (attached() && state() == kStateFinished) svc_sleep(1);
    s.next_called = true;
    if (svc_debug_on()) {
        if (s.early_error) {
            trace("SVCNEXT error");
            SVCERR(1, s.early_text.c_str());
            return -1;
        }
        s.fetch = 0;
        trace("SVCNEXT dbg");
        return svc_debug_next(name, context);
    }
    if (!attached()) {
        const int r = svc_attach(s.ctl);
        if (r != 0) {
            trace("SVCNEXT error - attach");
            return r;
        }
    }
    SvcArea& a = area();
    if (s.context && s.version == 0 && state() != kStateStop) svc_put_contexts(s.ctl, s.instance, s.client, s.context);
    if (a.get(s.instance, kInstStatus) == 9) a.put(s.instance, kInstStatus, 10);
    if (SVI_Wait(s.ctl, s.instance) != 0) {
        trace("SVCNEXT error - SVI_Wait");
        return -2;
    }
    if (svc_process_dead(a.get(s.instance, kInstServerPid))) {
        trace("SVCNEXT error - broker_dead");
        return -3;
    }
    if (state() == kStateStop) {
        trace("SVCNEXT error - SIS_STOP");
        a.put(s.instance, kInstStatus, 5);
        SVI_SlaveFinished(s.ctl, s.instance);
        return -4;
    }
    if (s.early_error) {
        trace("SVCNEXT error - startup_error");
        SVCERR(1, s.early_text.c_str());
        return -5;
    }
    const int32_t service = a.get(s.instance, kInstService);
    if (!service || !a.record(service, kServiceSize)) {
        trace("SVCNEXT error - startup_error2");
        SVCERR(1, s.early_text.c_str());
        return -5;
    }
    const std::string service_name = a.text(a.get(service, 8), kNameCopyMax);
    if (name) {
        std::memcpy(name, service_name.data(), service_name.size());
        name[service_name.size()] = '\0';
    }
    s.client = a.get(s.instance, kInstClientId);
    if (context) svc_get_contexts(s.ctl, s.server, s.client, context, kSvcContextMax);
    s.context = context;
    trace("SVCNEXT finished. clientid=" + std::to_string(s.client) + ", service=" + service_name);
    s.fetch = 0;
    return s.client;
}

KZG_EXPORT int SVCGETLEN(char* buffer, int capacity) {
    LoopState& s = st();
    trace("SVCGET start");
    if (svc_debug_on()) {
        trace("SVCGET debug");
        const int r = svc_debug_get(buffer);
        if (r != 0 && r != -7) {
            trace("SVCGET error");
            svc_log_info(6, 1022, "SVCGET", 0);
            SVCERR(1, s.early_text.c_str());
        }
        s.fetch = 0;
        trace("SVCGET end");
        return r;
    }
    if (!attached()) return -1;
    if (state() == kStateStop) {
        trace("SVCGET error - SIS_STOP");
        return -4;
    }
    int result = 0;
    const int32_t block = area().get(s.instance, kInstBlock);
    int32_t len = 0;
    unsigned char* data = nullptr;
    if (!block || !svc_data_block(s.ctl, block, &len, &data)) {
        if (buffer) buffer[0] = '\0';
    } else {
        if ((capacity != -1 && capacity < len) || !buffer) {
            char text[96];
            std::snprintf(text, sizeof text, "SVCGET buffer overflow (%d into %d buffer)", len, capacity);
            svc_log_info(6, 1022, text, 0);
            result = -7;
        } else {
            std::memcpy(buffer, data, static_cast<size_t>(len));
        }
        svc_drop_instance_block(s.ctl, s.instance);
    }
    if (receive_input_blobs() != 0 && result == 0) result = -1;
    s.fetch = 0;
    trace("SVCGET end");
    return result;
}

KZG_EXPORT int SVCGET(char* buffer) { return SVCGETLEN(buffer, -1); }

KZG_EXPORT int SVCPARAMLEN() {
    LoopState& s = st();
    if (svc_debug_on()) return 4096;
    if (!attached()) return 0;
    const int32_t block = area().get(s.instance, kInstBlock);
    int32_t len = 0;
    unsigned char* data = nullptr;
    if (!block || !svc_data_block(s.ctl, block, &len, &data)) return 0;
    return len;
}

KZG_EXPORT void* SVCGETBLOB(int index, int* length) {
    trace("SVCGETBLOB start");
    for (BlobEntry& e : st().in_blobs) {
        if (e.index != index) continue;
        if (length) *length = static_cast<int>(e.length);
        trace("SVCGETBLOB end - returning BLOB");
        return e.owned.data();
    }
    if (length) *length = 0;
    trace("SVCGETBLOB end - returning NULL");
    return nullptr;
}

KZG_EXPORT int SVCSETBLOB(int index, void* data, int length) {
    trace("SVCSETBLOB start");
    for (BlobEntry& e : st().out_blobs) {
        if (e.index != index) continue;
        e.data = data;
        e.length = data && length > 0 ? length : 0;
    }
    trace("SVCSETBLOB end");
    return 0;
}

KZG_EXPORT int SVCRTNCTXT(const void* data, int length, int code, char* context) {
    LoopState& s = st();
    if (!s.ctl) return -1;
    trace("SVCRTN start");
    if (svc_debug_on()) {
        trace("SVCRTN debug");
        svc_debug_return(data, length, s.fetch == 0);
        s.fetch = 1;
        return 0;
    }
    if (!attached()) return -1;
    if (state() == kStateStop) {
        trace("SVCRTN error - SIS_STOP");
        return -4;
    }
    if (s.fetch) {
        trace("SVCRTN end - fetching");
        return add_row(data, length);
    }
    put_block(data, length > 0 ? length : 0);
    const int32_t service = area().get(s.instance, kInstService);
    if (context && s.version == 1 && area().get(service, 16) == 0) store_contexts(context);
    area().put(s.instance, kInstContinue, s.out_blobs.empty() ? code : 100);
    SVI_SlaveFinished(s.ctl, s.instance);
    send_output_blobs();
    s.fetch = 1;
    s.handed_over = true;
    s.row_count = 0;
    trace("SVCRTN end");
    return 0;
}

KZG_EXPORT int SVCRTN(const void* data, int length, int code) { return SVCRTNCTXT(data, length, code, st().context); }

KZG_EXPORT int SVCWAIT() {
    LoopState& s = st();
    trace("SVCWAIT start");
    if (svc_debug_on()) return svc_debug_wait();
    if (!attached()) return -1;
    if (state() == kStateStop) {
        trace("SVCWAIT error - SIS_STOP");
        return -4;
    }
    if (s.fetch && !s.handed_over) {
        trace("SVCWAIT end - fetching");
        return 0;
    }
    if (SVI_Wait(s.ctl, s.instance) != 0) {
        trace("SVCWAIT SVI_Wait failed");
        return -1;
    }
    s.handed_over = false;
    if (state() == kStateCancelled) {
        trace("SVCWAIT SVI_State failed");
        return -1;
    }
    trace("SVCWAIT end");
    return 0;
}

KZG_EXPORT int SVCEND(int code) {
    LoopState& s = st();
    if (svc_debug_on()) return 0;
    trace("SVCEND start");
    if (!attached()) return -1;
    if (state() == kStateStop) {
        trace("SVCEND error - SIS_STOP");
        return -4;
    }
    s.rows[static_cast<size_t>(s.row_count)] = 0xFF;
    s.rows[static_cast<size_t>(s.row_count) + 1] = 0xFF;
    s.row_count += 2;
    area().put(s.instance, kInstStatus, state() == kStateCancelled ? 4 : 3);
    area().put(s.instance, kInstContinue, code);
    if (s.context && s.version == 1) store_contexts(s.context);
    const int r = hand_over_rows();
    trace("SVCEND end");
    return r;
}

KZG_EXPORT int SVCRTNFETCH() { return st().fetch; }

KZG_EXPORT int SVCGETCONTEXT(char* buffer) {
    LoopState& s = st();
    if (svc_debug_on()) return svc_debug_get_context(buffer);
    if (!attached()) return 0;
    return svc_get_contexts(s.ctl, s.server, s.client, buffer, kSvcContextMax);
}

KZG_EXPORT void SVCPUTCONTEXT(const char* buffer) {
    if (svc_debug_on())
        svc_debug_put_context(buffer);
    else if (attached())
        store_contexts(buffer);
}

KZG_EXPORT int SVCCONTEXTDATA(const DataItemDescriptor** items) {
    LoopState& s = st();
    if (!attached() || !items) return 0;
    return svc_list_context_items(s.ctl, s.server, items, kMaxItems);
}

KZG_EXPORT int SVCDITEM(const DataItemDescriptor** items, int type) {
    LoopState& s = st();
    if (svc_debug_on() && items) return svc_debug_items(items, type);
    if (!attached() || !items) return 0;
    return svc_list_items(s.ctl, area().get(s.instance, kInstService), items, kMaxItems, type);
}

KZG_EXPORT int SVCDINFO(const DataItemDescriptor* d, int* length, int* scale) {
    if (!d) return 0;
    if (length) *length = d->length;
    if (scale) *scale = d->scale;
    return d->type;
}

KZG_EXPORT char* SVCDNAME(const DataItemDescriptor* d) {
    LoopState& s = st();
    if (!s.ctl) return nullptr;
    const int32_t off = svc_descriptor_offset(s.ctl, d);
    if (!off) return nullptr;
    if (!svc_item_name(s.ctl, s.ctl->area.get(off, 4), s.name_buffer)) return nullptr;
    return s.name_buffer.data();
}

KZG_EXPORT int SVCCANCELLED() {
    return attached() && area().get(st().instance, kInstStatus) == 4 ? 1 : 0;
}

KZG_EXPORT int SVCCLIENTID() { return st().client; }

KZG_EXPORT int SVCLOCK() {
    trace("SVCLOCK clientid=" + std::to_string(st().client));
    if (!svc_debug_on() && attached()) area().put(st().instance, kInstLocked, 1);
    return 0;
}

KZG_EXPORT int SVCUNLOCK() {
    trace("SVUNLOCK clientid=" + std::to_string(st().client));
    if (!svc_debug_on() && attached()) area().put(st().instance, kInstLocked, 0);
    return 0;
}

KZG_EXPORT void* SVCSERVER() {
    LoopState& s = st();
    return attached() ? s.ctl->area.base + s.server : nullptr;
}

KZG_EXPORT void* SVCCTRL() {
    LoopState& s = st();
    if (!s.ctl && svc_attach(nullptr) != 0) {
        trace("SVCSERVER error; attach");
        return nullptr;
    }
    return s.ctl;
}

KZG_EXPORT int SVCSetCtrl(void* handle) {
    return svc_attach(static_cast<SvcControl*>(handle)) == 0 ? 0 : -1003;
}
