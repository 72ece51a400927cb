// kz_pkg: binding, registration, dispatcher and the 21 functions of "KZ".
// Every text buffer handed to the library is as large as the library says it
// writes (8192 for error texts and values, 80 for service names); every list
// walk is bounded by the count the library answers and by the list array.
#include "kz_pkg.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platreg.h"
#include "kzweb_request.h"
#include "svdata.h"
#include "ucallnew.h"
#include "ugenv_ov.h"
#include "ujobs.h"
#include "ushm_layout.h"
#include "output_sink.h"
#include "use.h"

namespace {

using Item = const SvdataItem*;

// The 37 names, in binding order.
struct Bindings {
    void* (*dbg_io)(void*, void*);
    int (*dbg)(const char*);
    int (*ditem)(Item*, int);
    int (*dinfo)(Item, int*, int*);
    int (*get)(char*);
    int (*next)(char*, char*);
    int (*rtnfetch)();
    int (*end)(int);
    int (*rtn)(const void*, int, int);
    int (*err)(int, const char*);
    int (*lock)();
    int (*unlock)();
    int (*wait)();
    int (*cancelled)();
    int (*datas)(int, Item*, int);
    int (*getparam)(int, int, char*);
    int (*setparam)(int, int, const char*);
    int (*exit)();
    int (*service)(const char*, char*);
    int (*execasync)(int, char*);
    int (*poll)(int, char*);
    int (*exec)(int, char*);
    int (*fetch)(int, char*);
    int (*getresult)(int, int, char*);
    int (*cancel)(int, char*);
    int (*connect)(const char*, int, int, char*);
    void (*bin_to_str)(const char*, int, char*);
    int (*str_to_bin)(const char*, char*, int);
    int (*setver)(int);
    int (*init)(const char*, int, int);
    int (*setconn)(int);
    int (*getfreeconn)();
    int (*disconnect)();
    int (*log)(const char*, int);
    int (*chksum)(const char*, int, uint32_t*);
    int (*execctxt)(int, char*, int);
    int (*execasyncctxt)(int, char*, int);
};
constexpr int kBindingCount = 37;
static_assert(sizeof(Bindings) == kBindingCount * sizeof(void*));

const char* const kBindingNames[kBindingCount] = {
    "SVCDBG_IO",  "SVCDBG",     "SVCDITEM",    "SVCDINFO",  "SVCGET",       "SVCNEXT",      "SVCRTNFETCH",
    "SVCEND",     "SVCRTN",     "SVCERR",      "SVCLOCK",   "SVCUNLOCK",    "SVCWAIT",      "SVCCANCELLED",
    "SVCDATAS",   "SVCGETPARAM", "SVCSETPARAM", "SVCEXIT",  "SVCSERVICE",   "SVCEXECASYNC", "SVCPOLL",
    "SVCEXEC",    "SVCFETCH",   "SVCGETRESULT", "SVCCANCEL", "SVCCONNECT",  "BinToStr",     "StrToBin",
    "SVCSETVER",  "SVCINIT",    "SVCSETCONN",  "SVCGETFREECONN", "SVCDISCONNECT", "SVCLOG", "SVCCHKSUM",
    "SVCEXECCTXT", "SVCEXECASYNCCTXT",
};

// Placeholders of the optional names.
int answer_one() { return 1; }
int answer_one_i(int) { return 1; }
int answer_one_init(const char*, int, int) { return 1; }
int answer_one_log(const char*, int) { return 1; }
int answer_one_chksum(const char*, int, uint32_t*) { return 1; }
int answer_one_ctxt(int, char*, int) { return 1; }

constexpr int kTextBytes = 8192;     // error texts and value lists
constexpr int kNameBytes = 80;       // service names
constexpr int kListCapacity = 4096;  // item lists
constexpr int kComponentId = 0x4B454C4D;   // "KELM"

struct KzState {
    void* library = nullptr;
    bool bound = false;
    bool older = false;
    Bindings b{};
    // Calls beside the table: KZGET's sizing, binary parameters by length.
    int (*paramlen)() = nullptr;
    int (*getlen)(char*, int) = nullptr;
    int (*setparam_ex)(int, int, const char*, int) = nullptr;
    int (*getparam_ex)(int, int, char*, int*) = nullptr;
    int (*getresult_ex)(int, int, char*, int*) = nullptr;
    int numeric_size = 0;
    bool first_next = true;
    bool debug = false;
    bool disconnect_on_error = true;
    std::vector<char> values = std::vector<char>(kTextBytes, '\0');
    std::string context;   // the remembered context record
};
KzState g;

const char* const kFunctionNames[] = {
    "KZDBG",  "KZNEXT",  "KZGET",    "KZRTN",    "KZERR",  "KZWAIT",    "KZEND",
    "KZLOCK", "KZUNLOCK", "KZCANCELLED", "KZEXEC", "KZFETCH", "KZPOLL", "KZCANCEL",
    "KZEXIT", "KZCONNECT", "KZRTNCTXT", "KZDISCONNECT", "KZLOG", "KZCHKSUM", "KZEXECCTXT",
};
constexpr int kFunctionCount = sizeof kFunctionNames / sizeof kFunctionNames[0];
static_assert(kFunctionCount == 21);

struct FunctionRow {
    const char* signature;
    int count;
};
const FunctionRow kRows[kFunctionCount] = {
    {"exn", 2},  {"exnnx", 2}, {"exn", 2},  {"exn", 2},  {"exn", 2},    {"en", 1},   {"e", 0},
    {"e", 0},    {"e", 0},     {"en", 1},   {"Vxxn", 3}, {"Vxxn", 3},   {"Vxxn", 3}, {"Vxxn", 3},
    {"e", 0},    {"Vxeexn", 5}, {"exxn", 3}, {"Vesn", 2}, {"exn", 2},    {"exn", 2},  {"Vxxxn", 4},
};

enum KzFunction : int {
    KZ_DBG, KZ_NEXT, KZ_GET, KZ_RTN, KZ_ERR, KZ_WAIT, KZ_END, KZ_LOCK, KZ_UNLOCK, KZ_CANCELLED,
    KZ_EXEC, KZ_FETCH, KZ_POLL, KZ_CANCEL, KZ_EXIT, KZ_CONNECT, KZ_RTNCTXT, KZ_DISCONNECT, KZ_LOG,
    KZ_CHKSUM, KZ_EXECCTXT,
};

bool describe(const SvdataItem* item, int* type, int* length, int* scale) {
    if (!item || !g.b.dinfo) return false;
    *type = g.b.dinfo(item, length, scale);
    return true;
}

SvdataCalls calls() {
    SvdataCalls c;
    c.describe = describe;
    c.bin_to_str = g.b.bin_to_str;
    c.str_to_bin = g.b.str_to_bin;
    return c;
}

bool numeric_variable(int i) {
    if (i < 1 || i > uCALLnew_arg_count()) return false;
    const int32_t t = uCALLnew_arg_type(i);
    return t >= CALL_ARG_NUMERIC_VARIABLE && t <= CALL_ARG_ELEMENT2;
}
void set_number(int i, int32_t v) {
    if (numeric_variable(i)) uCALLnew_set_number(i, v);
}
bool string_variable(int i) {
    if (i < 1 || i > uCALLnew_arg_count()) return false;
    const int32_t t = uCALLnew_arg_type(i);
    return t == CALL_ARG_STRING_VARIABLE || t == CALL_ARG_STRING_PART;
}
void set_text(int i, const std::string& text) {
    if (string_variable(i)) uCALLnew_write_string(i, text.data(), static_cast<int32_t>(text.size()));
}
std::string arg_bytes(int i) {
    if (i < 1 || i > uCALLnew_arg_count() || !uCALLnew_is_string_type(uCALLnew_arg_type(i))) return {};
    return std::string(uCALLnew_arg_string(i), static_cast<size_t>(uCALLnew_arg_length(i)));
}
std::string arg_c_text(int i) { return arg_bytes(i).c_str(); }   // a NUL ends a name

// ---- Contexts ----------------------------------------------------------------------

std::vector<Item> item_list(int kind) {
    std::vector<Item> items(kListCapacity, nullptr);
    int n = g.b.ditem ? g.b.ditem(items.data(), kind) : 0;
    if (n < 0) n = 0;
    if (n > kListCapacity) n = kListCapacity;
    items.resize(static_cast<size_t>(n));
    return items;
}

// The context record into the value buffer (texts), cut to the buffer.
void context_to_values(const std::string& record) {
    const std::vector<Item> items = item_list(3);
    const std::string list = svdata_record_to_list(calls(), record.data(), static_cast<int>(record.size()),
                                                   items.data(), static_cast<int>(items.size()), g.numeric_size);
    std::fill(g.values.begin(), g.values.end(), '\0');
    std::memcpy(g.values.data(), list.data(), std::min(list.size(), g.values.size() - 1));
}

std::string values_to_context() {
    const std::vector<Item> items = item_list(3);
    return svdata_list_to_record(calls(), g.values.data(), static_cast<int>(g.values.size()), items.data(),
                                 static_cast<int>(items.size()), g.numeric_size);
}

// ---- Component side --------------------------------------------------------------------

void kz_next() {
    if (g.first_next) {
        g.first_next = false;
        g.b.init("KELM", kComponentId, 1);
        // The job entry shows a framework component (not when run by hand under KZDBG).
        if (!g.debug) {
            const int32_t slot = uJOBS_own_slot();
            if (slot >= 0) uJOBS_set_kind(slot, static_cast<uint16_t>(uJOBS_own_kind() | JOBKIND_PLX));
        }
    }
    if (g.older && !g.context.empty()) context_to_values(g.context);
    char name[kNameBytes + 8] = {};
    const int r = g.b.next(name, g.values.data());
    g.values.back() = '\0';
    if (r < 0) {
        set_number(2, r);
        return;
    }
    set_text(1, name);
    set_number(2, 0);
    set_number(3, r);
    g.context = values_to_context();
    set_text(4, g.context);
}

void kz_get() {
    int len = g.paramlen ? g.paramlen() : 0;
    if (len < 0) len = 0;
    std::vector<char> buffer(static_cast<size_t>(len) + 1, '\0');
    const int r = g.getlen ? g.getlen(buffer.data(), len + 1) : g.b.get(buffer.data());
    if (r < 0) {
        set_number(2, 1);
        return;
    }
    const std::vector<Item> items = item_list(0);
    const std::string record = svdata_list_to_record(calls(), buffer.data(), len, items.data(),
                                                     static_cast<int>(items.size()), g.numeric_size);
    set_text(1, record);
    set_number(2, 0);
}

void kz_return(bool with_context) {
    if (with_context) g.context = arg_bytes(2);
    if (!g.older && !g.context.empty()) context_to_values(g.context);
    const int code = uCALLnew_arg_number(with_context ? 3 : 2);
    const bool fetch = g.b.rtnfetch() != 0;
    if (fetch && code != 0) {
        g.b.end(code);
        return;
    }
    const std::string record = arg_bytes(1);
    const std::vector<Item> items = item_list(fetch ? 2 : 1);
    const std::string list = svdata_record_to_list(calls(), record.data(), static_cast<int>(record.size()),
                                                   items.data(), static_cast<int>(items.size()), g.numeric_size);
    g.b.rtn(list.data(), static_cast<int>(list.size()), code);
}

void send_context() {
    if (!g.older && !g.context.empty()) context_to_values(g.context);
}

// ---- Client side ------------------------------------------------------------------------

// A failed client call: the text into the record (or error) argument, status 9.
void client_error(int record_arg, int status_arg, const char* text) {
    set_text(record_arg, text);
    set_number(status_arg, 9);
    if (g.disconnect_on_error) g.b.disconnect();
}

bool select_handle(int handle_arg, int record_arg, int status_arg) {
    const int32_t handle = uCALLnew_arg_int32(handle_arg, -1);
    if (g.b.setconn(handle) == 0) return true;
    char text[64];
    std::snprintf(text, sizeof text, "Invalid handle (%d)", handle);
    set_text(record_arg, text);
    set_number(status_arg, 9);
    return false;
}

bool binary(int type) { return type == 5; }

// The service's items of one kind, each with its record field.
struct Field {
    int number;
    int type, length, scale, size;
};
std::vector<Field> fields_of(int service, int which) {
    std::vector<Item> items(kListCapacity, nullptr);
    int n = g.b.datas(service, items.data(), which);
    if (n < 0) n = 0;
    if (n > kListCapacity) n = kListCapacity;
    std::vector<Field> fields;
    for (int i = 0; i < n; ++i) {
        int type = 0, length = 0, scale = 0;
        if (!describe(items[static_cast<size_t>(i)], &type, &length, &scale)) continue;
        fields.push_back({i, type, length, scale, svdata_field_size(type, length, g.numeric_size)});
    }
    return fields;
}

// Input items. SVCDATAS lists every parameter, the ones of the other direction
// as empty entries, so an item's place is its parameter number.
void set_inputs(int service, const std::string& record) {
    int at = 0;
    for (const Field& f : fields_of(service, 0)) {
        const int avail = at < static_cast<int>(record.size()) ? static_cast<int>(record.size()) - at : 0;
        const char* src = record.data() + (avail ? at : 0);
        std::string text;
        svdata_item_to_text(calls(), src, avail, text, f.type, f.length, f.scale, false, g.numeric_size);
        if (binary(f.type) && g.setparam_ex) {
            std::string raw(static_cast<size_t>(f.size), '\0');
            std::memcpy(raw.data(), src, static_cast<size_t>(std::min(avail, f.size)));
            g.setparam_ex(service, f.number, raw.data(), f.size);
        } else {
            g.b.setparam(service, f.number, text.c_str());
        }
        at += f.size;
    }
}

// Output items (which 1) or result columns (which 2) into a record.
std::string get_outputs(int service, int which) {
    std::string record;
    std::vector<char> text(kTextBytes + 1, '\0');
    for (const Field& f : fields_of(service, which)) {
        std::fill(text.begin(), text.end(), '\0');
        const int n = f.number;
        int got = -1;
        if (binary(f.type)) {
            int len = kTextBytes;
            int (*ex)(int, int, char*, int*) = which == 1 ? g.getparam_ex : g.getresult_ex;
            if (ex && ex(service, n, text.data(), &len) == 0) got = len;
        }
        if (got < 0) {
            if (which == 1) g.b.getparam(service, n, text.data());
            else g.b.getresult(service, n, text.data());
            text[kTextBytes] = '\0';
        }
        const size_t pos = record.size();
        record.resize(pos + static_cast<size_t>(f.size));
        if (got >= 0) {
            std::memcpy(record.data() + pos, text.data(), static_cast<size_t>(std::min(got, f.size)));
        } else {
            svdata_text_to_item(calls(), text.data(), record.data() + pos, f.size, f.type, f.length, f.scale, false,
                                g.numeric_size);
        }
    }
    return record;
}

void read_disconnect_setting() {
    const char* v = uGENV_ov_getenv("QTVDisconnectOnError");
    if (!v) v = uGENV_ov_getenv("QTVDISCONNECTONERROR");
    if (v && (v[0] == 'n' || v[0] == 'N')) g.disconnect_on_error = false;
}

// KZEXEC, KZEXECCTXT, KZPOLL, KZFETCH, KZCANCEL. `h` is 1 with a handle.
void kz_client(int f, int h) {
    const bool with_context = f == KZ_EXECCTXT;
    const int name_arg = 1 + h, record_arg = 2 + h, context_arg = with_context ? 3 + h : 0;
    const int status_arg = (with_context ? 4 : 3) + h;
    if (f == KZ_EXEC || f == KZ_EXECCTXT) read_disconnect_setting();
    if (h && !select_handle(1, record_arg, status_arg)) return;
    std::vector<char> error(kTextBytes + 1, '\0');
    const int service = g.b.service(arg_c_text(name_arg).c_str(), error.data());
    if (service < 0) return client_error(record_arg, status_arg, error.data());
    int r = 0;
    switch (f) {
    case KZ_EXEC:
    case KZ_EXECCTXT: {
        set_inputs(service, arg_bytes(record_arg));
        const bool async = uCALLnew_arg_number(status_arg) != 0;
        if (with_context) {
            set_text(context_arg, values_to_context());
            r = async ? g.b.execasyncctxt(service, error.data(), 1) : g.b.execctxt(service, error.data(), 1);
            context_to_values(arg_bytes(context_arg));
        } else {
            r = async ? g.b.execasync(service, error.data()) : g.b.exec(service, error.data());
        }
        if (r != 0) return client_error(record_arg, status_arg, error.data());
        if (!async) set_text(record_arg, get_outputs(service, 1));
        set_number(status_arg, 0);
        return;
    }
    case KZ_POLL:
        r = g.b.poll(service, error.data());
        if (r < 0) return client_error(record_arg, status_arg, error.data());
        if (r > 0) return set_number(status_arg, 1);
        set_text(record_arg, get_outputs(service, 1));
        return set_number(status_arg, 0);
    case KZ_FETCH:
        r = g.b.fetch(service, error.data());
        if (r < 0) return client_error(record_arg, status_arg, error.data());
        if (r > 0) return set_number(status_arg, 1);
        set_text(record_arg, get_outputs(service, 2));
        return set_number(status_arg, 0);
    default:
        if (g.b.cancel(service, error.data()) != 0) return client_error(record_arg, status_arg, error.data());
        return set_number(status_arg, 0);
    }
}

void kz_connect(int h) {
    const int type_arg = 1 + h, error_arg = 4 + h, status_arg = 5 + h;
    std::string error;
    int slot = -1;
    if (h) {
        slot = g.b.getfreeconn();
        if (slot < 0) error = "Number of connections limit reached.";
        else if (g.b.setconn(slot) == 1) error = "QTV revision too old for new KZCONNECT functionality.";
    }
    set_number(status_arg, 0);
    if (error.empty()) {
        std::vector<char> text(kTextBytes + 1, '\0');
        if (g.b.connect(arg_c_text(type_arg).c_str(), uCALLnew_arg_int32(2 + h, -1), uCALLnew_arg_int32(3 + h, -1),
                        text.data()) != 0)
            error = text.data();
    }
    if (!error.empty()) {
        set_text(error_arg, error);
        set_number(status_arg, 10);
    }
    if (h && slot >= 0) set_number(1, slot);
}

void kz_disconnect(int h) {
    const int error_arg = 1 + h, status_arg = 2 + h;
    if (h && !select_handle(1, error_arg, status_arg)) return;
    set_number(status_arg, 0);
    g.b.disconnect();
}

// The debug mode's writer and line reader: the text through the terminal
// output, then a flush; one line typed at the keyboard into 256 bytes.
void debug_write(const char* text) {
    if (text) sink_write(text, static_cast<int>(std::strlen(text)));
    sink_flush();
}
void debug_read(char* buffer) {
    if (!buffer) return;
    constexpr int kLine = 255;
    const int n = uSE_edit_line(buffer, 0, kLine, -1, false);
    buffer[n >= 0 && n <= kLine ? n : 0] = '\0';
}

void run(int f, int h) {
    switch (f) {
    case KZ_DBG:
        // The library's debug listings and pauses use the runtime's terminal.
        if (g.b.dbg_io) g.b.dbg_io(reinterpret_cast<void*>(&debug_write), reinterpret_cast<void*>(&debug_read));
        set_number(2, g.b.dbg(arg_c_text(1).c_str()));
        g.debug = true;
        return;
    case KZ_NEXT: return kz_next();
    case KZ_GET: return kz_get();
    case KZ_RTN: return kz_return(false);
    case KZ_RTNCTXT: return kz_return(true);
    case KZ_ERR:
        send_context();
        g.b.err(uCALLnew_arg_number(2) == 9 ? 1 : 0, arg_c_text(1).c_str());
        return;
    case KZ_WAIT: return set_number(1, g.b.wait() != 0 ? 1 : 0);
    case KZ_END:
        send_context();
        g.b.end(1);
        return;
    case KZ_LOCK: g.b.lock(); return;
    case KZ_UNLOCK: g.b.unlock(); return;
    case KZ_CANCELLED: return set_number(1, g.b.cancelled());
    case KZ_EXIT: g.b.exit(); return;
    case KZ_LOG: {
        std::string text = arg_c_text(1);
        if (text.size() > 1023) text.resize(1023);
        g.b.log(text.c_str(), uCALLnew_arg_number(2));
        return;
    }
    case KZ_CHKSUM: {
        const std::string text = arg_bytes(1);
        uint32_t value = 0;
        g.b.chksum(text.data(), static_cast<int>(text.size()), &value);
        uCALLnew_set_number64(2, static_cast<NumericValue>(value));
        return;
    }
    case KZ_CONNECT: return kz_connect(h);
    case KZ_DISCONNECT: return kz_disconnect(h);
    default: return kz_client(f, h);
    }
}

void bind_library() {
    g.bound = false;
    g.library = kzlib_open(KELMbind_library_path());
    if (!g.library) return;
    void** slots = reinterpret_cast<void**>(&g.b);
    for (int i = 0; i < kBindingCount; ++i) {
        slots[i] = ::dlsym(g.library, kBindingNames[i]);
        if (slots[i]) continue;
        const std::string name = kBindingNames[i];
        if (name == "SVCSETVER") {
            g.b.setver = answer_one_i;
            g.older = true;
        } else if (name == "SVCINIT") {
            g.b.init = answer_one_init;
        } else if (name == "SVCSETCONN") {
            g.b.setconn = answer_one_i;
        } else if (name == "SVCGETFREECONN") {
            g.b.getfreeconn = answer_one;
        } else if (name == "SVCLOG") {
            g.b.log = answer_one_log;
        } else if (name == "SVCCHKSUM") {
            g.b.chksum = answer_one_chksum;
        } else if (name == "SVCEXECCTXT") {
            g.b.execctxt = answer_one_ctxt;
        } else if (name == "SVCEXECASYNCCTXT") {
            g.b.execasyncctxt = answer_one_ctxt;
        } else if (name == "SVCDISCONNECT") {
            g.b.disconnect = nullptr;   // filled with SVCEXIT below
        } else {
            g.b = Bindings{};
            return;
        }
    }
    if (!g.b.disconnect) g.b.disconnect = g.b.exit;
    g.paramlen = reinterpret_cast<int (*)()>(::dlsym(g.library, "SVCPARAMLEN"));
    g.getlen = reinterpret_cast<int (*)(char*, int)>(::dlsym(g.library, "SVCGETLEN"));
    if (!g.paramlen || !g.getlen) g.paramlen = nullptr, g.getlen = nullptr;
    g.setparam_ex = reinterpret_cast<int (*)(int, int, const char*, int)>(::dlsym(g.library, "SVCSETPARAMEx"));
    g.getparam_ex = reinterpret_cast<int (*)(int, int, char*, int*)>(::dlsym(g.library, "SVCGETPARAMEx"));
    g.getresult_ex = reinterpret_cast<int (*)(int, int, char*, int*)>(::dlsym(g.library, "SVCGETRESULTEx"));
    g.bound = true;
}

}  // namespace

std::string KELMbind_library_path() { return kzlib_path("KELMNTSVCLINK", "libsvclink.so"); }

bool KELMbind_bound() { return g.bound; }
int KELMbind_numeric_size() { return g.numeric_size; }

int KELMbind_read_numeric_size() {
    const std::string key = "Software\\Morvath\\PLX_Server";
    for (plat::RegHive hive : {plat::RegHive::user, plat::RegHive::machine}) {
        for (const auto& [name, value] : plat::reg_values(hive, key)) {
            if (strcasecmp(name.c_str(), "KELMNumericSize") != 0) continue;
            long n = 0;
            if (value.type == plat::RegType::dword) n = static_cast<long>(value.dword);
            else if (value.type == plat::RegType::sz && value.text.size() <= 2048) n = std::strtol(value.text.c_str(), nullptr, 10);
            else continue;
            g.numeric_size = (n == 4 || n == 6 || n == 8) ? static_cast<int>(n) : 4;
            return g.numeric_size;
        }
    }
    return g.numeric_size;
}

void KELMbind_init() {
    bind_library();
    if (uCALLnew_register_package("KZ", KELMbind_dispatch, kFunctionCount, kFunctionNames) != 0)
        uCALLnew_init_failure("ERROR IN KZ INITIALISATION\n");
    KELMbind_read_numeric_size();
}

void KELMbind_exit() {
    if (g.bound) g.b.exit();
}

void KELMbind_dispatch() {
    int f = uCALLnew_function_code();
    const int n = uCALLnew_arg_count();
    if (f == KZ_RTN && n == 3) f = KZ_RTNCTXT;
    if (f < 0 || f >= kFunctionCount) uCALLnew_bad_function();
    const FunctionRow& row = kRows[f];
    int h = 0;
    if (row.signature[0] == 'V') {
        h = n > row.count ? 1 : 0;
        uCALLnew_check_args(h ? "en" : "e");
    } else {
        uCALLnew_check_args(row.signature);
    }
    if (!g.bound) {
        const int last = row.count + h;
        if (last > 0) set_number(last, -99);
        return;
    }
    run(f, h);
}
