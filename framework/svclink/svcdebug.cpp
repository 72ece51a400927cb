// Component debug mode: the description file reader, the debug contexts and
// variables, and the listings. The output file (DebugLogFile) is created
// 0600 and never through a link.
#include "svcdebug.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "kzgexport.h"
#include "svcinst.h"
#include "svclog.h"
#include "svcobjects.h"
#include "svcplat.h"
#include "svcutil.h"

namespace {

using OutputFn = void (*)(const char*);
using InputFn = void (*)(char*);

struct DebugContext {
    std::string name;
    std::string value;  // NUL-terminated strings in item order
};

struct DebugState {
    bool on = false;
    FILE* file = nullptr;
    int32_t service = 0, server = 0;
    std::vector<DebugContext> contexts;
    std::vector<std::pair<std::string, std::string>> variables;  // declared; value
    std::map<std::string, bool> declared;
    int max_rows = 0, rows_shown = 0;
    bool output_opened = false;
    int out_fd = -1;
    OutputFn output = nullptr;
    InputFn input = nullptr;
};

DebugState& ds() {
    static DebugState* s = new DebugState;
    return *s;
}

SvcControl* ctl() { return svc_loop_control(); }

std::string trim(const std::string& s, const char* front, const char* back) {
    size_t a = s.find_first_not_of(front);
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(back);
    return s.substr(a, b - a + 1);
}

// The next meaningful line: name and value parts (value empty without "=").
bool next_line(std::string& name, std::string& value) {
    char buf[4097];
    while (ds().file && std::fgets(buf, sizeof buf, ds().file)) {
        std::string line = trim(buf, " \t", " \n\r");
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        name = trim(line.substr(0, eq), " \t", " \t");
        value = eq == std::string::npos ? "" : trim(line.substr(eq + 1), " \t", " \t");
        return true;
    }
    return false;
}

void out(const std::string& text) {
    DebugState& d = ds();
    if (!d.output_opened) {
        d.output_opened = true;
        const std::string file = svc_project_text("DebugLogFile");
        if (!file.empty())
            d.out_fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (d.out_fd >= 0) {
        if (::write(d.out_fd, text.data(), text.size()) < 0) svc_log_info(0, 1023, "_write", 0);
    } else if (d.output) {
        d.output(text.c_str());
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

void wait_key() {
    DebugState& d = ds();
    if (d.out_fd >= 0) return;
    char buf[256] = {};
    if (d.input)
        d.input(buf);
    else if (!std::fgets(buf, sizeof buf, stdin))
        buf[0] = '\0';
}

int32_t find_in_list(SvcArea& a, int32_t first, int name_field, const std::string& name, int size) {
    int steps = 0;
    for (int32_t r = first; r && ++steps < a.walk_limit() && a.record(r, size); r = a.get(r, 0))
        if (strcasecmp(a.text(a.get(r, name_field)).c_str(), name.c_str()) == 0) return r;
    return 0;
}

// "server.service" or "service": the first match, servers in order.
int32_t find_service(const std::string& full, int32_t* server_out) {
    SvcArea& a = ctl()->area;
    const size_t dot = full.find('.');
    const std::string srv = dot == std::string::npos ? "" : full.substr(0, dot);
    const std::string svc = dot == std::string::npos ? full : full.substr(dot + 1);
    int steps = 0;
    for (int32_t s = a.get(0, kHdrFirstServer); s && ++steps < a.walk_limit() && a.record(s, kServerSize);
         s = a.get(s, 0)) {
        if (!srv.empty() && strcasecmp(a.text(a.get(s, 4)).c_str(), srv.c_str()) != 0) continue;
        const int32_t r = find_in_list(a, a.get(s, 20), 8, svc, kServiceSize);
        if (r) {
            *server_out = s;
            return r;
        }
    }
    return 0;
}

std::string name_of(const DataItemDescriptor* d) {
    std::string n;
    const int32_t off = svc_descriptor_offset(ctl(), d);
    if (!off || !svc_item_name(ctl(), ctl()->area.get(off, 4), n)) return std::string();
    return n;
}

std::string variable(const std::string& name) {
    for (auto& [n, v] : ds().variables)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return "";
}

void set_variable(const std::string& name, const std::string& value) {
    for (auto& [n, v] : ds().variables)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) v = value;
}

std::string hex_to_zero_run(const std::string& hex, int length) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    if (length > 0 && static_cast<int>(bytes.size()) > length) bytes.resize(static_cast<size_t>(length));
    std::string text(static_cast<size_t>(svc_bin_text_size(static_cast<int>(bytes.size()))), '\0');
    BinToStr(bytes.data(), static_cast<int>(bytes.size()), text.data());
    return std::string(text.c_str());
}

// One line per item: the name padded to the longest, " : ", the value.
void listing(const DataItemDescriptor** items, int n, const char* data, int length) {
    size_t width = 0;
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.push_back(name_of(items[i]));
        width = std::max(width, names.back().size());
    }
    int used = 0;
    for (int i = 0; i < n; ++i) {
        std::string value = "NULL";
        if (data && used < length) {
            const char* v = data + used;
            const size_t max = static_cast<size_t>(length - used);
            const void* nul = std::memchr(v, '\0', max);
            const size_t vlen = nul ? static_cast<size_t>(static_cast<const char*>(nul) - v) : max;
            value.assign(v, vlen);
            used += static_cast<int>(vlen) + 1;
            if (items[i]->type == 5) {
                std::vector<char> bytes(static_cast<size_t>(items[i]->length > 0 ? items[i]->length : 0) + 1);
                StrToBin(value.c_str(), bytes.data(), items[i]->length);
                size_t end = static_cast<size_t>(items[i]->length > 0 ? items[i]->length : 0);
                while (end > 0 && bytes[end - 1] == 0) --end;
                value.clear();
                char two[3];
                for (size_t k = 0; k < end; ++k) {
                    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(bytes[k]));
                    value += two;
                }
            }
        }
        out(names[static_cast<size_t>(i)] + std::string(width - names[static_cast<size_t>(i)].size(), ' ') + " : " +
            value + "\r\n");
        set_variable(names[static_cast<size_t>(i)], value);
    }
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void read_context_section(const std::string& name) {
    SvcArea& a = ctl()->area;
    const int32_t desc = find_in_list(a, a.get(0, kHdrFirstContextDesc), 4, name, 12);
    if (!desc) {
        out("\r\nCould not find context description for " + name + "\r\n");
        out("Ensure the KZ runtime is initialised\r\n");
    }
    std::vector<std::pair<std::string, std::string>> values;
    int steps = 0;
    for (int32_t d = desc ? a.get(desc, 8) : 0; d && ++steps < a.walk_limit() && a.record(d, kDescriptorSize);
         d = a.get(d, 0)) {
        std::string n;
        if (!svc_item_name(ctl(), a.get(d, 4), n)) out("Internal error in get_context\r\n");
        values.emplace_back(n, "");
    }
    std::string k, v;
    while (next_line(k, v) && strcasecmp(k.c_str(), "*end") != 0)
        for (auto& [n, val] : values)
            if (strcasecmp(n.c_str(), k.c_str()) == 0) val = v;
    if (!desc) return;
    DebugContext c{a.text(a.get(desc, 4)), ""};
    for (auto& [n, val] : values) c.value += val + '\0';
    ds().contexts.push_back(c);
}

void fill_contexts(char* buffer, bool put) {
    SvcArea& a = ctl()->area;
    if (!buffer) return;
    size_t at = 0;
    int steps = 0;
    for (int32_t e = a.get(ds().server, 64); e && ++steps < a.walk_limit() && a.record(e, 8); e = a.get(e, 0)) {
        const std::string name = a.text(a.get(a.get(e, 4), 4));
        DebugContext* found = nullptr;
        for (DebugContext& c : ds().contexts)
            if (!found && strcasecmp(c.name.c_str(), name.c_str()) == 0) found = &c;
        if (!found) break;
        if (at + found->value.size() > static_cast<size_t>(kSvcContextMax)) break;
        if (put)
            std::memcpy(found->value.data(), buffer + at, found->value.size());
        else
            std::memcpy(buffer + at, found->value.data(), found->value.size());
        at += found->value.size();
    }
}

}  // namespace

bool svc_debug_on() { return ds().on; }

int svc_debug_next(char* name, char* context) {
    std::string k, v;
    while (next_line(k, v)) {
        if (strcasecmp(k.c_str(), "*context") == 0) {
            read_context_section(v);
            continue;
        }
        if (strcasecmp(k.c_str(), "*service") != 0) continue;
        int32_t server = 0;
        const int32_t s = find_service(v, &server);
        if (!s) {
            out("\r\nCould not find service description for " + v + "\r\n");
            out("Ensure the KZ runtime is initialised\r\n");
            return -1;
        }
        ds().service = s;
        ds().server = server;
        const std::string n = ctl()->area.text(ctl()->area.get(s, 8), 79);
        if (name) std::snprintf(name, 80, "%s", n.c_str());
        fill_contexts(context, false);
        return 0;
    }
    return -1;
}

int svc_debug_get(char* buffer) {
    DebugState& d = ds();
    const DataItemDescriptor* items[kMaxItems];
    const int n = svc_list_items(ctl(), d.service, items, kMaxItems, 0);
    std::vector<std::string> names(static_cast<size_t>(n)), values(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        names[static_cast<size_t>(i)] = name_of(items[i]);
        if (names[static_cast<size_t>(i)].empty()) {
            svc_log_info(6, 1021, "DATA_GetName", 0);
            return -1;
        }
    }
    d.max_rows = 0;
    std::string k, v;
    while (next_line(k, v) && strcasecmp(k.c_str(), "*end") != 0) {
        if (strcasecmp(k.c_str(), "*maxrow") == 0) {
            d.max_rows = std::atoi(v.c_str());
            continue;
        }
        if (!k.empty() && k[0] == '$') {
            const std::string var = upper(k.substr(1));
            if (!d.declared.count(var)) {
                d.declared[var] = true;
                d.variables.emplace_back(var, "");
            }
            continue;
        }
        for (int i = 0; i < n; ++i) {
            if (strcasecmp(names[static_cast<size_t>(i)].c_str(), k.c_str()) != 0) continue;
            std::string value = v;
            if (!value.empty() && value[0] == '$') {
                value = variable(value.substr(1));
            } else if (!value.empty() && value[0] == '@') {
                std::string content;
                if (FILE* f = std::fopen(value.substr(1).c_str(), "rb")) {
                    char chunk[4096];
                    size_t got;
                    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) content.append(chunk, got);
                    std::fclose(f);
                }
                value = content;
            }
            if (items[i]->type == 5) value = hex_to_zero_run(value, items[i]->length);
            values[static_cast<size_t>(i)] = value;
        }
    }
    std::string block;
    for (const std::string& value : values) {
        if (block.size() + value.size() + 1 > 4096) break;
        block += value + '\0';
    }
    if (buffer) std::memcpy(buffer, block.data(), block.size());
    out("Service " + ctl()->area.text(ctl()->area.get(d.service, 8)) + "\r\n");
    out("Inputs:\r\n");
    // Variables take the inputs' values as listed, too.
    listing(items, n, block.data(), static_cast<int>(block.size()));
    d.rows_shown = 0;
    return 0;
}

int svc_debug_return(const void* data, int length, bool first) {
    DebugState& d = ds();
    const DataItemDescriptor* items[kMaxItems];
    const char* p = static_cast<const char*>(data);
    if (first) {
        out("Outputs:\r\n");
        listing(items, svc_list_items(ctl(), d.service, items, kMaxItems, 1), p, length);
    } else {
        ++d.rows_shown;
        out("\r\nresult row from service " + ctl()->area.text(ctl()->area.get(d.service, 8)) + "\r\n");
        listing(items, svc_list_items(ctl(), d.service, items, kMaxItems, 2), p, length);
    }
    out("Hit <return> or CTRL-J to continue ..");
    wait_key();
    return 0;
}

int svc_debug_wait() {
    return ds().max_rows > 0 && ds().rows_shown >= ds().max_rows ? 1 : 0;
}

void svc_debug_error(int fatal, const char* text) {
    const std::string service = ds().service ? ctl()->area.text(ctl()->area.get(ds().service, 8)) : "NONE";
    out("\r\n" + std::string(fatal ? "FATAL" : "") + " error condition from service " + service + "\r\n");
    out("message is : " + std::string(text ? text : "") + "\r\n");
    out("hit <return> or CTRL-J to continue ..");
    wait_key();
}

int svc_debug_get_context(char* buffer) {
    fill_contexts(buffer, false);
    size_t n = 0;
    for (const DebugContext& c : ds().contexts) n += c.value.size();
    return static_cast<int>(n);
}

void svc_debug_put_context(const char* buffer) {
    fill_contexts(const_cast<char*>(buffer), true);
}

int svc_debug_items(const DataItemDescriptor** items, int type) {
    return svc_list_items(ctl(), ds().service, items, kMaxItems, type);
}

KZG_EXPORT int SVCDBG(const char* path) {
    DebugState& d = ds();
    svc_select_project();
    svc_trace("SVCDBG start");
    if (!svc_loop_control()) {
        svc_loop_control() = svc_new_control_handle();
        if (!svc_loop_control()) return 2;
    }
    if (d.file) std::fclose(d.file);
    d.file = path ? std::fopen(path, "r") : nullptr;
    if (!d.file) {
        char cwd[512] = "";
        if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
        const std::string text = std::string("fopen(") + (path ? path : "") + "... : cwd=" + cwd;
        svc_log_info(6, 1020, text.c_str(), 0);
        return 1;
    }
    std::string k, v;
    while (next_line(k, v)) {
        if (strcasecmp(k.c_str(), "*service") != 0) continue;
        int32_t server = 0;
        const int32_t s = find_service(v, &server);
        if (s) {
            d.service = s;
            d.server = server;
            break;
        }
    }
    std::rewind(d.file);
    d.on = true;
    svc_trace("SVCDBG end");
    return 0;
}

KZG_EXPORT void* SVCDBG_IO(void* output, void* input) {
    ds().output = reinterpret_cast<OutputFn>(output);
    ds().input = reinterpret_cast<InputFn>(input);
    return output;
}
