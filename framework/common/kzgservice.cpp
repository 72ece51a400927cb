// The client driver's services: requesting a service and parsing its
// description, setting and reading parameters and columns, the four executes
// with blobs in chunks, poll, cancel, fetching rows from result-row blocks,
// release, and the test-data mode answered from the caller's description.
// Every count, length and offset that comes from the server is checked.
#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kzgdriver.h"
#include "kzgexport.h"
#include "svcutil.h"

namespace {

const char kNoPort[] = "no port to server";
const char kBadDescription[] = "invalid service description";

// Copies at most the buffer's size - 1 characters of text, NUL-terminated.
void put_value(std::vector<char>& buffer, const char* text, size_t length) {
    if (buffer.empty()) return;
    if (length > buffer.size() - 1) length = buffer.size() - 1;
    std::memcpy(buffer.data(), text, length);
    buffer[length] = '\0';
}

void put_value(std::vector<char>& buffer, const char* text) {
    const void* nul = std::memchr(text, '\0', buffer.size());
    put_value(buffer, text, nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : buffer.size());
}

size_t value_size(int type, int length) {
    const size_t L = static_cast<size_t>(length);
    switch (type) {
        case 2: return L + 10;
        case 3: return 16;
        case 4: return 8;
        case 5: return 2 * L + 8;
        default: return L + 8;  // 1, and 6 as text of its declared length
    }
}

bool is_blob(int type, int length) {
    return (type == 1 || type == 5) && length == 0;
}

// The items of a description, read in order; every read is checked.
struct Items {
    std::vector<std::string> items;
    size_t next = 0;
    bool text(std::string& out) {
        if (next >= items.size()) return false;
        out = items[next++];
        return true;
    }
    bool number(long& out, long low, long high) {
        std::string t;
        return text(t) && svc_parse_int(t.c_str(), &out) && out >= low && out <= high;
    }
    size_t left() const { return items.size() - next; }
};

std::vector<std::string> split_items(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t semi = text.find(';', start);
        items.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return items;
}

bool fill_descriptor(DataItemDescriptor& d, int index, Items& in, std::string& name, long* direction) {
    long type, length, scale;
    if (!in.text(name) || !in.number(type, 1, 6) || !in.number(length, 0, 32767) || !in.number(scale, -128, 127))
        return false;
    if (direction && !in.number(*direction, 1, 3)) return false;
    d.next = 0;
    d.name = index;
    d.type = static_cast<int8_t>(type);
    d.scale = static_cast<int8_t>(scale);
    d.length = static_cast<int16_t>(length);
    return true;
}

// Parses a whole description into the service; false when it does not fit.
bool parse_description(KzgService* s, const std::string& text) {
    Items in{split_items(text)};
    long n, t, c, r;
    if (!in.text(s->name) || !in.number(n, 0, INT_MAX) || static_cast<size_t>(n) > in.left() / 5) return false;
    s->parameters.assign(static_cast<size_t>(n), KzgParameter{});
    for (long i = 0; i < n; ++i) {
        KzgParameter& p = s->parameters[static_cast<size_t>(i)];
        long direction;
        if (!fill_descriptor(p.descriptor, static_cast<int>(i), in, p.name, &direction)) return false;
        p.direction = static_cast<int>(direction);
        p.blob = is_blob(p.descriptor.type, p.descriptor.length);
        p.value.assign(value_size(p.descriptor.type, p.descriptor.length), 0);
    }
    if (!in.number(t, 0, INT_MAX) || (n > 0 && static_cast<size_t>(t) > in.left() / static_cast<size_t>(n)))
        return false;
    s->test_rows = static_cast<int>(t);
    s->test_values.clear();
    for (long i = 0; i < t * n; ++i) {
        std::string v;
        in.text(v);
        s->test_values.push_back(v);
    }
    if (!in.number(c, 0, INT_MAX) || static_cast<size_t>(c) > in.left() / 4) return false;
    s->columns.assign(static_cast<size_t>(c), KzgColumn{});
    for (long i = 0; i < c; ++i) {
        KzgColumn& col = s->columns[static_cast<size_t>(i)];
        if (!fill_descriptor(col.descriptor, static_cast<int>(i), in, col.name, nullptr)) return false;
        col.value.assign(value_size(col.descriptor.type, col.descriptor.length), 0);
    }
    if (!in.number(r, 0, INT_MAX) || (c > 0 && static_cast<size_t>(r) > in.left() / static_cast<size_t>(c)))
        return false;
    s->column_rows = static_cast<int>(r);
    s->column_values.clear();
    for (long i = 0; i < r * c; ++i) {
        std::string v;
        in.text(v);
        s->column_values.push_back(v);
    }
    if (c > 0) s->rows.assign(kKzgRowBlock, 0);
    return true;
}

// The error text of a failed exchange: the server's text of an error reply,
// or a plain text when the connection broke. The pipe is reset.
int exchange_failed(KzgService* s) {
    WirePipe* p = s->connection->pipe;
    if (svc_pipe_status(p) == kWireBroken)
        kzg_set_error(s->connection, "the connection to the server is broken");
    else
        kzg_set_error(s->connection, svc_pipe_field(p, 0));
    svc_pipe_reset(p);
    return -1;
}

int failed(KzgService* s, const char* text) {
    kzg_set_error(s->connection, text);
    if (s->connection->pipe) svc_pipe_reset(s->connection->pipe);
    return -1;
}

void start_request(KzgService* s, const char* word) {
    WirePipe* p = s->connection->pipe;
    svc_pipe_reset(p);
    svc_pipe_add_string(p, word);
    svc_pipe_add_int(p, static_cast<long>(s->id));
}

const char* blob_bytes(const KzgParameter& p, long& length) {
    if (p.blob_out_set) {
        length = p.blob_out_length;
        return p.blob_out.data();
    }
    length = p.blob_in_length;
    return p.blob_in;
}

// Sends one input blob in chunks of at most 8000 bytes ("blob", id, total,
// chunk length, raw bytes); an empty blob still sends one chunk.
int send_blob(KzgService* s, const KzgParameter& par) {
    WirePipe* p = s->connection->pipe;
    const long total = par.blob_in ? par.blob_in_length : 0;
    long sent = 0;
    do {
        const long n = total - sent < kKzgBlobChunk ? total - sent : kKzgBlobChunk;
        start_request(s, "blob");
        svc_pipe_add_int(p, total);
        svc_pipe_add_int(p, n);
        svc_pipe_add_bytes(p, par.blob_in + sent, static_cast<int>(n));
        if (PIPE_Xchng(p) != 0) return exchange_failed(s);
        sent += n;
    } while (sent < total);
    return 0;
}

// Pulls one output blob: each "blob" reply gives the total, the chunk length
// and the chunk's raw bytes after the second field.
int pull_blob(KzgService* s, KzgParameter& par) {
    WirePipe* p = s->connection->pipe;
    long received = 0, total = -1;
    do {
        start_request(s, "blob");
        if (PIPE_Xchng(p) != 0) return exchange_failed(s);
        long t, n;
        const int raw = svc_pipe_field_end(p, 1);
        if (!svc_parse_int(svc_pipe_field(p, 0), &t) || !svc_parse_int(svc_pipe_field(p, 1), &n) || raw < 0 ||
            t < 0 || t > kKzgBlobMax || (total >= 0 && t != total) || n < 0 ||
            n > svc_pipe_body_length(p) - raw || n > t - received || (n == 0 && received < t))
            return failed(s, "invalid blob reply from server");
        if (total < 0) {
            total = t;
            par.blob_out.assign(static_cast<size_t>(t) + 8, 0);
            par.blob_out_length = t;
            par.blob_out_set = true;
        }
        std::memcpy(par.blob_out.data() + received, svc_pipe_buffer(p) + raw, static_cast<size_t>(n));
        received += n;
    } while (received < total);
    return 0;
}

int pull_output_blobs(KzgService* s) {
    for (KzgParameter& par : s->parameters)
        if (par.direction != 1 && par.blob && pull_blob(s, par) != 0) return -1;
    return 0;
}

// Reads the next "fetch" reply into the row block.
int fetch_block(KzgService* s) {
    WirePipe* p = s->connection->pipe;
    if (!p) return failed(s, kNoPort);
    if (kzg_trace_bits() & 1) kzg_trace_comms("fetching data from " + s->name);
    start_request(s, "fetch");
    if (PIPE_Xchng(p) != 0) return exchange_failed(s);
    const int n = svc_pipe_body_length(p);
    if (n <= 0 || n > kKzgRowBlock) return failed(s, "invalid row block from server");
    std::memcpy(s->rows.data(), svc_pipe_buffer(p), static_cast<size_t>(n));
    s->block_length = n;
    s->block_position = 0;
    svc_pipe_reset(p);
    return 0;
}

// Step 8 of an execute: an empty row block, then the first block.
int results_ready(KzgService* s) {
    svc_pipe_reset(s->connection->pipe);
    s->block_length = 0;
    s->block_position = 0;
    if (!s->columns.empty()) return fetch_block(s);
    return 0;
}

int test_execute(KzgService* s) {
    s->next_column_row = 0;
    const size_t n = s->parameters.size();
    for (int row = 0; row < s->test_rows; ++row) {
        bool match = true;
        for (size_t i = 0; i < n && match; ++i) {
            const KzgParameter& par = s->parameters[i];
            if (par.direction == 2) continue;
            match = strcasecmp(par.value.data(), s->test_values[static_cast<size_t>(row) * n + i].c_str()) == 0;
        }
        if (!match) continue;
        for (size_t i = 0; i < n; ++i) {
            KzgParameter& par = s->parameters[i];
            if (par.direction != 1) put_value(par.value, s->test_values[static_cast<size_t>(row) * n + i].c_str());
        }
        return 0;
    }
    kzg_set_error(s->connection, "No Test Data");
    return -1;
}

int test_fetch(KzgService* s) {
    if (s->column_rows == 0) {
        kzg_set_error(s->connection, "No Test Data");
        return -1;
    }
    if (s->next_column_row >= s->column_rows) return 1;
    const size_t c = s->columns.size();
    for (size_t i = 0; i < c; ++i)
        put_value(s->columns[i].value, s->column_values[static_cast<size_t>(s->next_column_row) * c + i].c_str());
    ++s->next_column_row;
    return 0;
}

int kzg_exec(KzgService* s, const char* word, bool async) {
    if (!s) return -1;
    KzgConnection* c = s->connection;
    if (c->test_data) return test_execute(s);
    WirePipe* p = c->pipe;
    if (!p) return failed(s, kNoPort);
    if (kzg_trace_bits() & 1) kzg_trace_comms("executing service " + s->name);
    start_request(s, word);
    for (const KzgParameter& par : s->parameters)
        if (par.direction != 2) svc_pipe_add_string(p, par.blob ? "" : par.value.data());
    if (PIPE_Xchng(p) != 0) return exchange_failed(s);
    for (const KzgParameter& par : s->parameters)
        if (par.direction != 2 && par.blob && send_blob(s, par) != 0) return -1;
    if (async) {
        svc_pipe_reset(p);
        return 0;
    }
    int k = 0;
    for (KzgParameter& par : s->parameters)
        if (par.direction != 1 && !par.blob) put_value(par.value, svc_pipe_field(p, k++));
    if (pull_output_blobs(s) != 0) return -1;
    return results_ready(s);
}

KzgParameter* parameter(KzgService* s, int n) {
    if (!s || n < 0 || static_cast<size_t>(n) >= s->parameters.size()) return nullptr;
    return &s->parameters[static_cast<size_t>(n)];
}

// Copies a value out: binary decoded to its declared length, numbers with
// the connection's decimal point.
int copy_out(KzgService* s, const DataItemDescriptor& d, const std::vector<char>& value, char* buffer, int* length) {
    int n;
    if (d.type == 5) {
        if (buffer) StrToBin(value.data(), buffer, d.length);
        n = d.length;
    } else {
        n = static_cast<int>(std::strlen(value.data()));
        if (buffer) {
            std::memcpy(buffer, value.data(), static_cast<size_t>(n) + 1);
            if (d.type == 2 && d.scale > 0 && s->connection->decimal_point != '.') {
                char* dot = std::strchr(buffer, '.');
                if (dot) *dot = s->connection->decimal_point;
            }
        }
    }
    if (length) *length = n;
    return 0;
}

char* converted_in_place(KzgService* s, const DataItemDescriptor& d, std::vector<char>& value) {
    if (d.type == 2 && d.scale > 0 && s->connection->decimal_point != '.') {
        char* dot = std::strchr(value.data(), '.');
        if (dot) *dot = s->connection->decimal_point;
    }
    return value.data();
}

int param_index(KzgService* s, const char* name) {
    if (!s || !name) return -1;
    for (size_t i = 0; i < s->parameters.size(); ++i)
        if (strcasecmp(s->parameters[i].name.c_str(), name) == 0) return static_cast<int>(i);
    return -1;
}

int column_index(KzgService* s, const char* name) {
    if (!s || !name) return -1;
    for (size_t i = 0; i < s->columns.size(); ++i)
        if (strcasecmp(s->columns[i].name.c_str(), name) == 0) return static_cast<int>(i);
    return -1;
}

}  // namespace

void kzg_free_service(KzgService* s) {
    if (!s) return;
    KzgConnection* c = s->connection;
    for (KzgService** link = &c->services; *link; link = &(*link)->next) {
        if (*link == s) {
            *link = s->next;
            break;
        }
    }
    delete s;
}

KZG_EXPORT int KZG_Service(KzgConnection* connection, KzgService** out, const char* name, int length) {
    if (!connection || !out) return -1;
    *out = nullptr;
    if (!name) name = "";
    size_t n = length > 0 ? static_cast<size_t>(length) : std::strlen(name);
    if (length > 0) {
        const void* nul = std::memchr(name, '\0', n);
        if (nul) n = static_cast<size_t>(static_cast<const char*>(nul) - name);
    }
    std::string text(name, n);
    const bool described = text.find(';') != std::string::npos;
    KzgService* s = new (std::nothrow) KzgService;
    if (!s) {
        kzg_set_error(connection, "memory allocation error");
        return -1;
    }
    s->connection = connection;
    if (!connection->test_data) {
        WirePipe* p = connection->pipe;
        if (!p) {
            delete s;
            kzg_set_error(connection, kNoPort);
            return -1;
        }
        const std::string service_name = text.substr(0, text.find(';'));
        if (kzg_trace_bits() & 1) kzg_trace_comms("retrieving service info " + service_name);
        svc_pipe_reset(p);
        svc_pipe_add_string(p, "service");
        svc_pipe_add_int(p, static_cast<long>(connection->id));
        svc_pipe_add_string(p, service_name.c_str());
        if (PIPE_Xchng(p) != 0) {
            const int r = exchange_failed(s);
            delete s;
            return r;
        }
        long id;
        if (!svc_parse_int(svc_pipe_field(p, 0), &id)) {
            failed(s, "invalid reply to service from server");
            delete s;
            return -1;
        }
        s->id = static_cast<uint32_t>(id);
        if (!described) text = svc_pipe_field(p, 1);
        svc_pipe_reset(p);
    }
    if (!parse_description(s, text)) {
        delete s;
        kzg_set_error(connection, kBadDescription);
        return -1;
    }
    s->next = connection->services;
    connection->services = s;
    *out = s;
    return 0;
}

KZG_EXPORT int KZG_Release(KzgService* s) {
    if (!s) return -1;
    KzgConnection* c = s->connection;
    if (!c->test_data && c->pipe) {
        if (kzg_trace_bits() & 1) kzg_trace_comms("releasing service " + s->name);
        start_request(s, "drop");
        // The reply is read, not examined.
        PIPE_Xchng(c->pipe);
        svc_pipe_reset(c->pipe);
    }
    kzg_free_service(s);
    return 0;
}

KZG_EXPORT char* KZG_Name(KzgService* s) { return s ? s->name.data() : nullptr; }
KZG_EXPORT KzgService* KZG_Facilities(KzgConnection* c) { return c ? c->services : nullptr; }
KZG_EXPORT KzgService* KZG_FacilityNext(KzgService* s) { return s ? s->next : nullptr; }
KZG_EXPORT char* KZG_FacilityName(KzgService* s) { return KZG_Name(s); }
KZG_EXPORT int KZG_NumParam(KzgService* s) { return s ? static_cast<int>(s->parameters.size()) : -1; }
KZG_EXPORT int KZG_NumCols(KzgService* s) { return s ? static_cast<int>(s->columns.size()) : -1; }

KZG_EXPORT int KZG_GetDataItems(KzgService* s, const DataItemDescriptor** items, int which) {
    if (!s || !items || which < 0 || which > 2) return -1;
    int n = 0;
    if (which == 2) {
        for (const KzgColumn& c : s->columns) items[n++] = &c.descriptor;
        return n;
    }
    const int hidden = which == 0 ? 2 : 1;
    for (const KzgParameter& p : s->parameters) items[n++] = p.direction == hidden ? nullptr : &p.descriptor;
    return n;
}

KZG_EXPORT const DataItemDescriptor* KZG_DescribeParam(KzgService* s, int n, int* direction) {
    KzgParameter* p = parameter(s, n);
    if (!p) return nullptr;
    if (direction) *direction = p->direction;
    return &p->descriptor;
}

KZG_EXPORT const DataItemDescriptor* KZG_DescribeCol(KzgService* s, int n) {
    if (!s || n < 0 || static_cast<size_t>(n) >= s->columns.size()) return nullptr;
    return &s->columns[static_cast<size_t>(n)].descriptor;
}

KZG_EXPORT int KZG_GetParamNum(KzgService* s, const char* name) { return param_index(s, name); }
KZG_EXPORT int KZG_GetColNum(KzgService* s, const char* name) { return column_index(s, name); }

KZG_EXPORT int KZG_ParamNum(KzgService* s, int k, int direction) {
    if (!s) return -1;
    for (size_t i = 0; i < s->parameters.size(); ++i) {
        const int d = s->parameters[i].direction;
        if ((d == direction || d == 3) && k-- == 0) return static_cast<int>(i);
    }
    return -1;
}

KZG_EXPORT int KZG_Set(KzgService* s, int n, const char* value, int length) {
    KzgParameter* p = parameter(s, n);
    if (!p) {
        if (s) kzg_set_error(s->connection, "invalid parameter number accessed");
        return -1;
    }
    if (p->direction == 2) {
        kzg_set_error(s->connection, "cannot set a read-only parameter");
        return -1;
    }
    if (!value) value = "";
    if (p->blob) {
        p->blob_in = value;
        p->blob_in_length = length > 0 ? length : (p->descriptor.type == 1 ? static_cast<long>(std::strlen(value)) : 0);
        p->blob_out_set = false;
        return 0;
    }
    const DataItemDescriptor& d = p->descriptor;
    if (d.type == 5) {
        int bytes = length > 0 && length < d.length ? length : d.length;
        BinToStr(value, bytes, p->value.data());
        return 0;
    }
    const size_t text_length = length > 0 ? static_cast<size_t>(length) : std::strlen(value);
    put_value(p->value, value, text_length);
    if (d.type == 2 && d.scale > 0 && s->connection->decimal_point != '.') {
        char* dp = std::strchr(p->value.data(), s->connection->decimal_point);
        if (dp) *dp = '.';
    }
    return 0;
}

KZG_EXPORT int KZG_SetByName(KzgService* s, const char* name, const char* value) {
    if (!s) return -1;
    const int n = param_index(s, name);
    if (n < 0) {
        kzg_set_error(s->connection, "invalid parameter number accessed");
        return -1;
    }
    return KZG_Set(s, n, value ? value : "", value ? static_cast<int>(std::strlen(value)) : 0);
}

KZG_EXPORT int KZG_Get(KzgService* s, int n, char* buffer, int* length) {
    KzgParameter* p = parameter(s, n);
    if (!p) {
        if (length) *length = 0;
        if (s) kzg_set_error(s->connection, "invalid parameter number accessed");
        return -1;
    }
    if (p->blob) {
        long len = 0;
        const char* bytes = blob_bytes(*p, len);
        if (buffer && bytes && len > 0) std::memcpy(buffer, bytes, static_cast<size_t>(len));
        if (buffer && p->descriptor.type == 1) buffer[len] = '\0';
        if (length) *length = static_cast<int>(len);
        return 0;
    }
    return copy_out(s, p->descriptor, p->value, buffer, length);
}

KZG_EXPORT int KZG_GetByNameEx(KzgService* s, const char* name, char* buffer, int* length) {
    const int n = param_index(s, name);
    if (n < 0) {
        if (length) *length = 0;
        if (s) kzg_set_error(s->connection, "invalid parameter number accessed");
        return -1;
    }
    return KZG_Get(s, n, buffer, length);
}

KZG_EXPORT char* KZG_GetByName(KzgService* s, const char* name) {
    const int n = param_index(s, name);
    if (n < 0) return nullptr;
    KzgParameter& p = s->parameters[static_cast<size_t>(n)];
    return converted_in_place(s, p.descriptor, p.value);
}

KZG_EXPORT int KZG_GetCol(KzgService* s, int n, char* buffer, int* length) {
    if (!s || n < 0 || static_cast<size_t>(n) >= s->columns.size()) {
        if (length) *length = 0;
        if (s) kzg_set_error(s->connection, "invalid column number accessed");
        return -1;
    }
    KzgColumn& c = s->columns[static_cast<size_t>(n)];
    return copy_out(s, c.descriptor, c.value, buffer, length);
}

KZG_EXPORT char* KZG_GetColByName(KzgService* s, const char* name) {
    const int n = column_index(s, name);
    if (n < 0) return nullptr;
    KzgColumn& c = s->columns[static_cast<size_t>(n)];
    return converted_in_place(s, c.descriptor, c.value);
}

KZG_EXPORT int KZG_SetAsync(KzgService* s, int flag) {
    if (!s) return -1;
    s->async = flag;
    return 0;
}

KZG_EXPORT int KZG_Execute(KzgService* s) { return kzg_exec(s, "execute", false); }
KZG_EXPORT int KZG_ExecAsync(KzgService* s) { return kzg_exec(s, "execasync", true); }
KZG_EXPORT int KZG_CT_Execute(KzgService* s) { return kzg_exec(s, "executectxt", false); }
KZG_EXPORT int KZG_CT_ExecAsync(KzgService* s) { return kzg_exec(s, "execasyncctxt", true); }

KZG_EXPORT int KZG_Poll(KzgService* s) {
    if (!s) return -1;
    WirePipe* p = s->connection->pipe;
    if (!p) return failed(s, kNoPort);
    if (kzg_trace_bits() & 1) kzg_trace_comms("polling servce " + s->name);
    start_request(s, "poll");
    if (PIPE_Xchng(p) != 0) return exchange_failed(s);
    long running;
    if (!svc_parse_int(svc_pipe_field(p, 0), &running)) return failed(s, "invalid reply to poll from server");
    if (running != 0) {
        svc_pipe_reset(p);
        return static_cast<int>(running);
    }
    // Every output takes its field in turn; a blob's field is passed over
    // (its bytes are pulled below, never copied into the caller's memory).
    int k = 1;
    for (KzgParameter& par : s->parameters) {
        if (par.direction == 1) continue;
        const char* field = svc_pipe_field(p, k++);
        if (!par.blob) put_value(par.value, field);
    }
    if (pull_output_blobs(s) != 0) return -1;
    return results_ready(s);
}

KZG_EXPORT int KZG_Cancel(KzgService* s) {
    if (!s) return -1;
    WirePipe* p = s->connection->pipe;
    if (!p) return failed(s, kNoPort);
    if (kzg_trace_bits() & 1) kzg_trace_comms("cancelling servce " + s->name);
    start_request(s, "cancel");
    if (PIPE_Xchng(p) != 0) return exchange_failed(s);
    svc_pipe_reset(p);
    return 0;
}

KZG_EXPORT int KZG_Fetch(KzgService* s) {
    if (!s) return -1;
    if (s->connection->test_data) return test_fetch(s);
    if (s->columns.empty()) return 1;
    if (s->block_position >= s->block_length && fetch_block(s) != 0) return -1;
    const int pos = s->block_position;
    if (pos + 2 > s->block_length) return failed(s, "invalid row block from server");
    const unsigned char* b = s->rows.data();
    const int length = (b[pos] << 8) | b[pos + 1];
    if (length == 0xFFFF) return 1;
    if (pos + 2 + length > s->block_length) return failed(s, "invalid row block from server");
    const char* v = reinterpret_cast<const char*>(b + pos + 2);
    const char* end = v + length;
    for (KzgColumn& c : s->columns) {
        const void* nul = std::memchr(v, '\0', static_cast<size_t>(end - v));
        if (!nul) return failed(s, "invalid row block from server");
        put_value(c.value, v, static_cast<size_t>(static_cast<const char*>(nul) - v));
        v = static_cast<const char*>(nul) + 1;
    }
    s->block_position = pos + 2 + length;
    return 0;
}

KZG_EXPORT int KZG_ErrorMsg(KzgService* s, char* text, int* length) {
    return kzg_error_copy(s, text, length);
}
