// uSHLIB: the shared program libraries. Owns the library area (the shared
// tables' block chain, or the process-local copy persisted in BBSHLIBFILE), the
// module definition, the "SHLIB" package and the stack of active entry calls.
// Offers ushlib.h and the engine's library hooks; calls the argument interface
// (uCALLnew), the shared storage's guard, the save-image builder, the program
// levels, the job record, the debugger's trace, the line store and the settings.
#include "ushlib.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

#include "bytes.h"
#include "kelm_control.h"
#include "library_hooks.h"
#include "platfile.h"
#include "ucrm.h"
#include "udbg_engine.h"
#include "ujobs.h"
#include "unst.h"
#include "uvman.h"
#include "uarray.h"
#include "ucallnew.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "ulsimple.h"
#include "uchsw_run.h"
#include "uengine.h"
#include "ulman.h"
#include "ushm.h"
#include "usvld.h"
#include "usvld_image.h"
#include "uswap.h"
#include "usst.h"
#include "ustr.h"
#include "ustring.h"
#include "session_services.h"
#include "platipc.h"
#include "procstate.h"

namespace {

enum ShlibFunction { F_SHARE = 0, F_ENTRY, F_CALL, F_RETURN, F_INSTALL, F_SLINIT, F_SLIST, F_SRETURN };
const char* const kNames[] = {"SHARE", "ENTRY", "CALL", "_RETURN", "INSTALL", "SLINIT", "SLIST", "SRETURN"};
constexpr int kFunctionCount = sizeof kNames / sizeof kNames[0];

constexpr uint32_t kNameBytes = 20;
constexpr uint32_t kSplitRest = 100;
constexpr int kStatusNoRoom = 14;
constexpr int kStatusWriteFailed = 9150;
// Messages (with bit 128 of BBTRACE) before argument error kind 37.
constexpr int kMsgNoMemory = 9831;
constexpr int kMsgNoEntry = 9833;
constexpr int kMsgNoArea = 9834;
constexpr int kMsgParamType = 9840;
constexpr int kMsgArgCount = 9843;
constexpr int kCallStackRows = 16;
constexpr int kMsgNoDefinition = 9845;
constexpr int kMsgTakenName = 9846;
constexpr int kMsgTooManyParams = 9851;
constexpr int kMsgTooManyEntries = 9852;
constexpr int kMsgThreeDimensions = 9862;

struct EntryDef {
    char name[kNameBytes] = {};
    uint32_t line = 0;
    std::vector<std::pair<uint32_t, uint32_t>> params;   // type, variable number
};

// One argument bound to a module parameter: the caller's variable it aliases
// (numeric variables only; every other argument gives the parameter its value).
struct Binding {
    int32_t module_variable = 0;
    bool alias = false;
    bool string = false;
    int32_t caller_variable = 0;
    int32_t dim = 0;     // a string's dimension: the caller's variable's, or the text's length
    std::string text;    // a string argument's text
    NumericValue value = 0;
    // A whole numeric array of one or two dimensions: its bounds and elements.
    bool array = false;
    int32_t dim1 = 0, dim2 = 0;
    std::vector<NumericValue> elements;
    // A whole string array: the texts of its elements 1 to n (element 0 is `text`).
    std::vector<std::string> items;
};

// The bounds and elements of numeric array `variable` of the current level.
void take_array(int32_t variable, Binding* b) {
    const NumericNameEntry e = uNST_entry(variable);
    b->array = true;
    b->dim1 = e.dim1;
    b->dim2 = e.dim2;
    b->elements.resize(static_cast<size_t>(e.elements));
    for (int32_t k = 0; k < e.elements; ++k) b->elements[static_cast<size_t>(k)] = uVMAN_get(e.first_cell + k);
}

// Gives numeric variable `variable` of the current level the array of `b`:
// dimensioned as it when it has no storage yet, elements copied as far as its
// storage reaches (an array the module re-dimensioned keeps its own bounds).
void put_array(int32_t variable, const Binding& b) {
    if (uNST_element_count(variable) == 0) uARRAY_dimension(variable, b.dim1, b.dim2, 0, 0);
    const NumericNameEntry e = uNST_entry(variable);
    if (e.elements <= 0) return;
    if (static_cast<size_t>(e.elements) >= b.elements.size() && e.dim3 <= 0)
        uNST_set_bounds(variable, b.dim1, b.dim2, e.dim3);
    const size_t n = std::min(b.elements.size(), static_cast<size_t>(e.elements));
    for (size_t k = 0; k < n; ++k) uVMAN_put(e.first_cell + static_cast<int32_t>(k), b.elements[k]);
}

// A whole string variable of the current level gets `text`, dimensioned to
// `dim` when it has no storage yet, cut to its room otherwise.
void set_string(int32_t variable, const std::string& text, int32_t dim) {
    if (uSST_var_offset(variable) == 0) uSTRING_dim(variable, std::max<int32_t>(dim, 1));
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(text.size()), uSST_var_dim(variable));
    if (n > 0) std::memcpy(uSTR_address(uSST_var_offset(variable)), text.data(), static_cast<size_t>(n));
    uSST_set_var_length(variable, n);
}

std::string get_string(int32_t variable) {
    if (uSST_var_offset(variable) == 0) return {};
    return std::string(reinterpret_cast<const char*>(uSTR_address(uSST_var_offset(variable))),
                       static_cast<size_t>(std::max(0, uSST_var_length(variable))));
}

// The texts of elements 1 to n of string array `variable` (none for a plain string).
void take_items(int32_t variable, Binding* b) {
    b->items.clear();
    const int32_t n = uSST_var_offset(variable) != 0 ? uSST_array_count(variable) : 0;
    const int32_t first = uSST_array_first(variable);
    for (int32_t i = 0; i < n && first >= 0; ++i) b->items.push_back(get_string(first + i));
}

// A whole string variable gets the text of `b` and, for an array, its
// elements: dimensioned as the argument when it has no storage yet, elements
// given as far as its own reach.
void put_strings(int32_t variable, const Binding& b) {
    if (!b.items.empty() && uSST_var_offset(variable) == 0)
        uSTRING_dim(variable, std::max<int32_t>(b.dim, 1), static_cast<int32_t>(b.items.size()));
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(b.items.size()), uSST_array_count(variable));
    const int32_t first = uSST_array_first(variable);
    for (int32_t i = 0; i < n && first >= 0; ++i) set_string(first + i, b.items[static_cast<size_t>(i)], b.dim);
    set_string(variable, b.text, b.dim);
}

// Back in the caller's level, a whole string variable takes the module's text,
// length and dimension (and, for an array, its elements). Storage too small for
// what the module made of its parameter (re-dimensioned larger with BBREDIM, more
// elements) is given up and the variable dimensioned anew to the module's size;
// a smaller dimension is set in place.
void give_back_strings(int32_t variable, const Binding& b) {
    const int32_t dim = std::max<int32_t>(b.dim, 1);
    const int32_t count = static_cast<int32_t>(b.items.size());
    const int32_t had = uSST_var_offset(variable) != 0 ? uSST_array_count(variable) : 0;
    const int32_t first = uSST_array_first(variable);
    if (uSST_var_offset(variable) != 0 && (dim > uSST_var_capacity(variable) || count > had)) {
        for (int32_t i = 0; i < had && first >= 0; ++i) {
            uSST_set_var_offset(first + i, 0);
            uSST_set_var_dim(first + i, 0);
        }
        uSST_set_var_offset(variable, 0);
        uSST_set_var_dim(variable, 0);
    }
    if (uSST_var_offset(variable) == 0) {
        uSTRING_dim(variable, dim, count);
    } else {
        uSST_set_var_dim(variable, dim);
        for (int32_t i = 0; i < had && first >= 0; ++i) uSST_set_var_dim(first + i, std::min(dim, uSST_var_capacity(first + i)));
    }
    put_strings(variable, b);
}

// One active entry call: the caller's program level and the entry.
struct CallRow {
    int level = 0;
    std::string entry;
    std::vector<Binding> bindings;
};

struct ShlibState {
    std::vector<CallRow> calls;   // the call stack, innermost last
    bool setting_up = false;      // an entry call is being set up
    bool open = false;   // a definition is open (SHARE .. INSTALL)
    char module[kNameBytes] = {};
    std::vector<EntryDef> entries;
    int params = 0;
    // The process-local area (BBSHLIBFILE).
    bool local_loaded = false;
    std::vector<uint8_t> local;
    std::string refusal;
};
ShlibState g;

uint32_t rd(const uint8_t* p) { return load_le32(p); }
void wr(uint8_t* p, uint32_t v) { store_le32(p, v); }

bool in(uint64_t at, uint64_t n, uint64_t lo, uint64_t hi) { return at >= lo && at + n <= hi; }

bool name_ok(const uint8_t* p) { return std::memchr(p, 0, kNameBytes) != nullptr; }

// A used block's image: every count and offset stays inside the block.
bool image_valid(const uint8_t* base, uint32_t data, uint32_t size) {
    if (size < SHLIB_IMAGE_HEADER) return false;
    const uint64_t lo = data, hi = uint64_t{data} + size;
    const uint8_t* h = base + data;
    if (!name_ok(h)) return false;
    const uint32_t entries = rd(h + 20), table = rd(h + 24);
    if (entries > SHLIB_MAX_ENTRIES || !in(table, uint64_t{entries} * SHLIB_ENTRY_BYTES, lo + SHLIB_IMAGE_HEADER, hi))
        return false;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint8_t* r = base + table + e * SHLIB_ENTRY_BYTES;
        const uint32_t count = rd(r + 24), list = rd(r + 28);
        if (!name_ok(r) || count > SHLIB_MAX_PARAMS || !in(list, uint64_t{count} * SHLIB_PARAM_BYTES, lo, hi))
            return false;
    }
    const uint64_t names = uint64_t{rd(h + 28)} * 12, strings = uint64_t{rd(h + 32)} * 12,
                   records = uint64_t{rd(h + 36)} * 16;
    return in(rd(h + 40), names, lo, hi) && in(rd(h + 44), strings, lo, hi) && in(rd(h + 48), records, lo, hi) &&
           in(rd(h + 52), rd(h + 64), lo, hi) && in(rd(h + 56), rd(h + 68), lo, hi);
}

// Walks the used blocks of a sound area: f(module number, data offset) until it answers true.
template <class F>
bool each_module(const uint8_t* base, uint32_t size, F f) {
    int n = 0;
    for (uint32_t off = 0; off + 8 <= size && rd(base + off) != SHLIB_BLOCK_END; off += 8 + rd(base + off + 4))
        if (rd(base + off) == SHLIB_BLOCK_USED && f(++n, off + 8)) return true;
    return false;
}

std::string cut_name(const std::string& s) { return s.substr(0, kNameBytes - 1); }

int chain_modules(const uint8_t* base, uint32_t size);
int64_t first_fit(uint8_t* base, uint32_t n);

// ---- The area this process uses -------------------------------------------------------------

struct AreaView {
    uint8_t* base = nullptr;
    uint32_t size = 0;
    bool shared = false;
};

const char* shlib_file() {
    const char* f = uGENV_ov_getenv("BBSHLIBFILE");
    return f && *f ? f : nullptr;
}

uint32_t local_size() {
    int32_t n = uCONFIG_settings().shlib_size;
    if (n <= 0) {
        const char* v = uGENV_ov_getenv("BBSHLIB");
        const long s = v ? std::strtol(v, nullptr, 10) : 0;
        n = s > 0 && s < (1L << 30) ? static_cast<int32_t>((s + 511) / 512 * 512) : 0;
    }
    return n >= 512 ? static_cast<uint32_t>(n) : 0;
}

// The group of runtime users, when it exists.
bool kelm_group(gid_t* gid) {
    uint32_t id = 0;
    if (!plat::kelm_group(&id)) return false;
    *gid = static_cast<gid_t>(id);
    return true;
}

// The library file is run as program code by whoever loads it: it is used only
// when it is a regular file of this account that no other account can write.
const char* untrusted(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (st.st_uid != geteuid()) return "it belongs to another account";
    if (st.st_mode & S_IWOTH) return "every account can write to it";
    gid_t kg = 0;
    if ((st.st_mode & S_IWGRP) && !(kelm_group(&kg) && st.st_gid == kg)) return "its group can write to it";
    return nullptr;
}

void refuse(const std::string& path, const std::string& why) {
    g.refusal = "Shared-library file " + path + " refused: " + why;
}

void load_local() {
    g.local_loaded = true;
    const char* path = shlib_file();
    const uint32_t size = local_size();
    if (!path || size == 0) return;
    g.local.assign(size, 0);
    uSHLIB_area_init(g.local.data(), size);
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return;   // created at the first INSTALL
        refuse(path, errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
        g.local.clear();
        return;
    }
    struct stat st {};
    const char* why = ::fstat(fd, &st) != 0 ? "it cannot be examined" : untrusted(st);
    std::vector<uint8_t> bytes;
    if (!why && st.st_size > 0) {
        if (static_cast<uint64_t>(st.st_size) > size - 4) {
            ::close(fd);
            return;   // does not fit: the area stays empty, as a new one
        }
        bytes.resize(static_cast<size_t>(st.st_size));
        if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            why = "it cannot be read";
    }
    ::close(fd);
    if (!why && !bytes.empty()) {
        // The file holds the used blocks and the header behind them; the free
        // block behind is stretched to this area's end.
        std::memcpy(g.local.data(), bytes.data(), bytes.size());
        wr(g.local.data() + size - 4, SHLIB_BLOCK_END);
        uint32_t off = 0;
        while (off + 8 <= bytes.size() && rd(g.local.data() + off) == SHLIB_BLOCK_USED) {
            const uint64_t next = uint64_t{off} + 8 + rd(g.local.data() + off + 4);
            if (next > size - 4) break;
            off = static_cast<uint32_t>(next);
        }
        if (off + 8 <= size - 4 && off + 8 <= bytes.size() && rd(g.local.data() + off) == SHLIB_BLOCK_FREE)
            wr(g.local.data() + off + 4, size - 12 - off);
        if (!uSHLIB_area_valid(g.local.data(), size)) why = "its contents are damaged";
    }
    if (why) {
        refuse(path, why);
        g.local.clear();
    }
}

AreaView area() {
    AreaView v;
    if (shlib_file()) {
        if (!g.local_loaded) load_local();
        if (!g.local.empty()) {
            v.base = g.local.data();
            v.size = static_cast<uint32_t>(g.local.size());
        }
        return v;
    }
    v.base = uSHM_shlib_area(&v.size);
    v.shared = v.base != nullptr;
    return v;
}

// Serialises the walks and changes of the shared area between processes.
class AreaGuard : ShmCheckedGuard {
public:
    explicit AreaGuard(const AreaView& v) : ShmCheckedGuard(v.shared, SEM_JOBS, true) {}
};

// Writes the used prefix of the local area (and the header behind it) over the
// file: created owner- or group-only, never through a link, never another's file.
bool persist(const AreaView& v) {
    const char* path = shlib_file();
    if (!path) return true;
    bool created = true;
    int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (!created && untrusted(st))) {
        ::close(fd);
        return false;
    }
    if (created) {
        gid_t kg = 0;
        if (!(kelm_group(&kg) && ::fchown(fd, static_cast<uid_t>(-1), kg) == 0 && ::fchmod(fd, 0660) == 0))
            (void)::fchmod(fd, 0600);
    }
    uint32_t end = 0;
    while (end + 8 <= v.size && rd(v.base + end) == SHLIB_BLOCK_USED) end += 8 + rd(v.base + end + 4);
    const uint32_t n = end + 8 <= v.size ? end + 8 : v.size;
    bool ok = ::ftruncate(fd, 0) == 0;
    for (uint32_t at = 0; ok && at < n;) {
        const ssize_t w = ::pwrite(fd, v.base + at, n - at, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else at += static_cast<uint32_t>(w);
    }
    ok = ::close(fd) == 0 && ok;
    return ok;
}

[[noreturn]] void fail(int message) {
    uCALLnew_trace_message(message);
    uCALLnew_argument_error(ERR_37_BAD_CALL);
}

AreaView need_area() {
    AreaView v = area();
    if (!v.base) {
        if (!g.refusal.empty()) uCALLnew_put_string(("\n" + g.refusal + "\n").c_str());
        fail(kMsgNoArea);
    }
    return v;
}

// Whether a name is a CALL name of another package (the SHLIB package's own
// names included): such a name stays with its package.
bool taken_call_name(const char* name) {
    for (const CallPackageEntry& r : uCALLnew_packages())
        for (const std::string& f : r.functions)
            if (strcasecmp(f.c_str(), name) == 0) return true;
    return false;
}

// ---- The functions -------------------------------------------------------------------------

void share() {
    g.open = true;
    g.entries.clear();
    g.params = 0;
    std::memset(g.module, 0, sizeof g.module);
    const std::string name = cut_name(uCALLnew_arg_text(1));
    std::memcpy(g.module, name.data(), name.size());
}

void entry() {
    if (!g.open) fail(kMsgNoDefinition);
    EntryDef e;
    const std::string name = cut_name(uCALLnew_arg_text(1));
    if (name.empty()) fail(kMsgNoEntry);
    if (taken_call_name(name.c_str())) fail(kMsgTakenName);
    std::memcpy(e.name, name.data(), name.size());
    const int32_t line = uCALLnew_arg_line(2);
    if (line <= 0 && uCALLnew_arg_type(2) != CALL_ARG_LABEL) fail(kMsgNoEntry);
    e.line = static_cast<uint32_t>(line);
    const int count = uCALLnew_arg_count();
    for (int i = 3; i <= count; ++i) {
        const int32_t t = uCALLnew_arg_type(i);
        if (t != CALL_ARG_NUMERIC_VARIABLE && t != CALL_ARG_STRING_VARIABLE) fail(kMsgParamType);
    }
    if (static_cast<int>(g.entries.size()) >= SHLIB_MAX_ENTRIES - 1) fail(kMsgTooManyEntries);
    if (g.params + (count - 2 > 0 ? count - 2 : 0) > SHLIB_MAX_PARAMS) fail(kMsgTooManyParams);
    for (int i = 3; i <= count; ++i)
        e.params.emplace_back(static_cast<uint32_t>(uCALLnew_arg_type(i)),
                              static_cast<uint32_t>(uCALLnew_arg_variable(i)));
    g.params += static_cast<int>(e.params.size());
    g.entries.push_back(e);
}

// Writes the module image at data offset `at` of the area.
void write_image(uint8_t* base, uint32_t at, uint32_t size, const std::vector<uint8_t>& program) {
    uint8_t* h = base + at;
    std::memset(h, 0, size);
    std::memcpy(h, g.module, kNameBytes);
    const uint32_t table = at + SHLIB_IMAGE_HEADER;
    uint32_t lists = table + static_cast<uint32_t>(g.entries.size()) * SHLIB_ENTRY_BYTES;
    wr(h + 20, static_cast<uint32_t>(g.entries.size()));
    wr(h + 24, table);
    for (size_t k = 0; k < g.entries.size(); ++k) {
        const EntryDef& e = g.entries[k];
        uint8_t* r = base + table + k * SHLIB_ENTRY_BYTES;
        std::memcpy(r, e.name, kNameBytes);
        store_be32(r + 20, e.line);
        wr(r + 24, static_cast<uint32_t>(e.params.size()));
        wr(r + 28, lists);
        for (const auto& p : e.params) {
            wr(base + lists, p.first);
            wr(base + lists + 4, p.second);
            lists += SHLIB_PARAM_BYTES;
        }
    }
    // The program travels as one save image (its names, records, code and
    // labels, checked again when loaded): the separate name tables stay empty.
    wr(h + 40, lists);
    wr(h + 44, lists);
    wr(h + 48, lists);
    wr(h + 52, lists);
    wr(h + 60, static_cast<uint32_t>(uLSIMPLE_sorted_count()));
    wr(h + 64, static_cast<uint32_t>(program.size()));
    std::memcpy(base + lists, program.data(), program.size());
    wr(h + 56, lists + static_cast<uint32_t>(program.size()));
}

void install() {
    if (!g.open) fail(kMsgNoDefinition);
    if (g.entries.empty()) fail(kMsgNoEntry);
    AreaView v = need_area();
    SaveImageInput in;
    in.name = g.module;
    const std::vector<uint8_t> program = uSVLD_image_build(in);
    const uint64_t need = uint64_t{SHLIB_IMAGE_HEADER} +
                          SHLIB_PARAM_BYTES * (uint64_t(g.params) + 4 * g.entries.size()) + program.size();
    int status = 0;
    {
        AreaGuard lock(v);
        const int modules = chain_modules(v.base, v.size);
        const int64_t at = need < v.size && modules >= 0 && modules < SHLIB_MAX_MODULES
                               ? first_fit(v.base, static_cast<uint32_t>(need))
                               : -1;
        if (at < 0) {
            status = kStatusNoRoom;
        } else {
            write_image(v.base, static_cast<uint32_t>(at), rd(v.base + at - 4), program);
            if (!persist(v)) status = kStatusWriteFailed;
        }
    }
    if (status != kStatusNoRoom) {
        g.open = false;
        g.entries.clear();
        g.params = 0;
    }
    uCALLnew_set_number(1, status);
}

void slinit() {
    AreaView v = need_area();
    AreaGuard lock(v);
    uSHLIB_area_init(v.base, v.size);
    (void)persist(v);
}

void slist() {
    AreaView v = need_area();
    std::string text;
    {
        AreaGuard lock(v);
        text = uSHLIB_area_listing(v.base, v.size);
    }
    uCALLnew_put_string(text.c_str());
}

// What a call needs of an entry, copied out of the area under its guard.
struct EntryCopy {
    std::string name;
    uint32_t line = 0;
    std::vector<std::pair<uint32_t, uint32_t>> params;   // type, variable number
    std::vector<uint8_t> program;
};

bool copy_entry(const AreaView& v, const std::string& name, EntryCopy* out) {
    AreaGuard lock(v);
    int module = 0, index = 0;
    if (!uSHLIB_area_find(v.base, v.size, name.c_str(), &module, &index)) return false;
    return each_module(v.base, v.size, [&](int n, uint32_t data) {
        if (n != module) return false;
        const uint8_t* h = v.base + data;
        const uint8_t* r = v.base + rd(h + 24) + static_cast<uint32_t>(index) * SHLIB_ENTRY_BYTES;
        out->name = reinterpret_cast<const char*>(r);
        out->line = load_be32(r + 20);
        for (uint32_t p = 0; p < rd(r + 24); ++p) {
            const uint8_t* q = v.base + rd(r + 28) + p * SHLIB_PARAM_BYTES;
            out->params.emplace_back(rd(q), rd(q + 4));
        }
        out->program.assign(v.base + rd(h + 52), v.base + rd(h + 52) + rd(h + 64));
        return true;
    });
}

// Loads a module's program into the just-opened level through the save-file
// reader (the image is the one INSTALL built, checked again as it loads).
void load_module(const EntryCopy& e) {
    const int fd = plat::memory_file("kelm-shlib", e.program.data(), e.program.size());
    if (fd < 0) {
        uSWAP_drop_level();
        fail(kMsgNoMemory);
    }
    std::string shown = e.name;
    session_services().read_save_file(fd, 0, 1, &shown);   // closes fd; drops the level on failure
}

// The job record's form of the entry being run: upper case, blank-padded to
// 20 characters, radix-40 packed with the specials " _$#" (the caller's
// specials restored); zero when none.
void record_entry_name(const std::string& name) {
    if (name.empty()) {
        uJOBS_clear_shlib_entry_name();
        return;
    }
    uint8_t text[kNameBytes];
    std::memset(text, ' ', sizeof text);
    for (size_t i = 0; i < name.size() && i < kNameBytes; ++i)
        text[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[i])));
    uint8_t saved[4];
    uCRM_get_specials(saved, 4);
    uCRM_set_specials(reinterpret_cast<const uint8_t*>(" _$#"), 4);
    uint8_t packed[14] = {};
    uCRM_pack_text(packed, sizeof packed, text, kNameBytes);
    uCRM_set_specials(saved, 4);
    uJOBS_set_shlib_entry_name(packed);
}

// Rows whose level is gone (an END inside the module) are forgotten; the job
// record then names the call still active, if any.
void prune_calls() {
    bool dropped = false;
    while (!g.calls.empty() && g.calls.back().level >= uSWAP_level()) {
        g.calls.pop_back();
        dropped = true;
    }
    if (dropped) record_entry_name(g.calls.empty() ? std::string() : g.calls.back().entry);
}

// Marks an entry call being set up for as long as it lives.
class SettingUp {
public:
    SettingUp() { set(true); }
    ~SettingUp() { set(false); }
    // The string area is not compacted while the arguments are taken over.
    static void set(bool on) {
        g.setting_up = on;
        uSTR_set_no_compact(on);
    }
    SettingUp(const SettingUp&) = delete;
    SettingUp& operator=(const SettingUp&) = delete;
};

void call_entry() {
    SettingUp mark;
    EntryCopy e;
    AreaView v = need_area();
    if (!copy_entry(v, uCALLnew_arg_text(1), &e)) fail(kMsgNoEntry);
    const int count = uCALLnew_arg_count() - 1;
    if (count != static_cast<int>(e.params.size())) fail(kMsgArgCount);
    std::vector<Binding> args;
    for (int i = 0; i < count; ++i) {
        const CallArgument& a = uCALLnew_argument_row(i + 3);
        Binding b;
        b.string = uCALLnew_is_string_type(a.type);
        if (b.string != (e.params[static_cast<size_t>(i)].first == CALL_ARG_STRING_VARIABLE)) fail(kMsgParamType);
        b.module_variable = static_cast<int32_t>(e.params[static_cast<size_t>(i)].second);
        b.alias = a.type == CALL_ARG_NUMERIC_VARIABLE || a.type == CALL_ARG_STRING_VARIABLE;
        b.caller_variable = a.reference;
        if (b.string) {
            b.text.assign(uCALLnew_arg_string_at(i + 3), static_cast<size_t>(std::max(0, a.length)));
            b.dim = a.type == CALL_ARG_STRING_VARIABLE ? uSST_var_dim(a.reference)
                                                       : static_cast<int32_t>(b.text.size());
            if (a.type == CALL_ARG_STRING_VARIABLE) take_items(a.reference, &b);
        } else {
            b.value = a.value;
            if (a.type == CALL_ARG_NUMERIC_VARIABLE && uNST_element_count(a.reference) > 0) {
                if (uNST_dim3_bound(a.reference) > 0) fail(kMsgThreeDimensions);
                take_array(a.reference, &b);
            }
        }
        args.push_back(std::move(b));
    }
    prune_calls();
    if (static_cast<int>(g.calls.size()) >= kCallStackRows) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    CallRow row;
    row.level = uSWAP_level();
    row.entry = e.name;
    uSWAP_push_level();
    uCHSW_reset_runtime_state(0);
    load_module(e);
    uLMAN_goto_index(static_cast<int32_t>(e.line));
    // Parameters: numbers take the argument's value (a whole array its bounds
    // and elements); strings a copy of its text.
    for (Binding& b : args) {
        if (b.string) put_strings(b.module_variable, b);
        else if (b.array) put_array(b.module_variable, b);
        else uENGINE_set_cell(b.module_variable, b.value);
        b.text.clear();
        b.elements.clear();
        b.items.clear();
        row.bindings.push_back(std::move(b));
    }
    uENGINE_tables_moved();   // string storage may have grown
    uSWAP_set_pending_level(false);
    g.calls.push_back(std::move(row));
    uSVLD_set_stopped(false);
    uENGINE_set_immediate(false);
    UNITRAN_set_mode_flags(UNITRAN_MODE_RUNNING);
    record_entry_name(e.name);
    SettingUp::set(false);
    if (uDBG_get_trace_level() >= 1) uDBG_trace_action("\nENTRY to " + e.name + "\n");
}

void return_from_entry() {
    prune_calls();
    if (g.calls.empty()) return;
    CallRow row = std::move(g.calls.back());
    g.calls.pop_back();
    for (Binding& b : row.bindings) {
        if (!b.alias) continue;
        if (b.string) {
            b.text = get_string(b.module_variable);
            b.dim = uSST_var_dim(b.module_variable);
            take_items(b.module_variable, &b);
        } else if (b.array && uNST_element_count(b.module_variable) > 0) take_array(b.module_variable, &b);
        else b.value = uENGINE_cell(b.module_variable);
    }
    record_entry_name(g.calls.empty() ? std::string() : g.calls.back().entry);
    while (uSWAP_level() > row.level) uSWAP_pop_level();
    // Back in the caller's level: its aliased variables take the results (a
    // string with the module's dimension, an array within its storage).
    for (const Binding& b : row.bindings) {
        if (!b.alias) continue;
        if (b.string) give_back_strings(b.caller_variable, b);
        else if (b.array) put_array(b.caller_variable, b);
        else uENGINE_set_cell(b.caller_variable, b.value);
    }
    uENGINE_tables_moved();
    const bool typed = uSWAP_stack().immediate[static_cast<size_t>(uSWAP_level())] != 0;
    uENGINE_set_immediate(false);
    UNITRAN_resume_execution(typed ? RESUME_COMMAND_MODE : RESUME_NEXT_LINE);
}

// The row of the call that pushed program level `level`, or none.
const CallRow* call_at_level(int level) {
    prune_calls();
    for (const CallRow& r : g.calls)
        if (r.level + 1 == level) return &r;
    return nullptr;
}

bool stop_report_text(int kind, int32_t line, std::string* text) {
    const int shown = uSHLIB_stop_report(kind, line, text);
    return shown != 0;
}

}  // namespace

// ---- The block chain -----------------------------------------------------------------------

void uSHLIB_area_init(uint8_t* base, uint32_t size) {
    if (size < 12) return;
    wr(base, SHLIB_BLOCK_FREE);
    wr(base + 4, size - 12);
    wr(base + size - 4, SHLIB_BLOCK_END);
}

namespace {

// The number of modules of a sound chain, or -1 when the chain is not sound.
int chain_modules(const uint8_t* base, uint32_t size) {
    if (!base || size < 12 || size % 4 != 0) return -1;
    int modules = 0;
    uint32_t off = 0;
    for (;;) {
        const uint32_t state = rd(base + off);
        if (state == SHLIB_BLOCK_END) return off == size - 4 ? modules : -1;
        if (state > SHLIB_BLOCK_USED || uint64_t{off} + 8 > size - 4) return -1;
        const uint32_t n = rd(base + off + 4);
        if (n % 4 != 0 || uint64_t{off} + 8 + n > size - 4) return -1;
        if (state == SHLIB_BLOCK_USED) {
            if (!image_valid(base, off + 8, n)) return -1;
            ++modules;
        }
        off += 8 + n;
    }
}

// First fit over a chain already found sound.
int64_t first_fit(uint8_t* base, uint32_t n) {
    n = (n + 3) & ~3u;
    for (uint32_t off = 0; rd(base + off) != SHLIB_BLOCK_END; off += 8 + rd(base + off + 4)) {
        const uint32_t have = rd(base + off + 4);
        if (rd(base + off) != SHLIB_BLOCK_FREE || have < n) continue;
        wr(base + off, SHLIB_BLOCK_USED);
        if (have - n >= kSplitRest) {
            wr(base + off + 4, n);
            wr(base + off + 8 + n, SHLIB_BLOCK_FREE);
            wr(base + off + 12 + n, have - n - 8);
        }
        return off + 8;
    }
    return -1;
}

}  // namespace

bool uSHLIB_area_valid(const uint8_t* base, uint32_t size) { return chain_modules(base, size) >= 0; }

int64_t uSHLIB_area_allocate(uint8_t* base, uint32_t size, uint32_t n) {
    return uSHLIB_area_valid(base, size) ? first_fit(base, n) : -1;
}

bool uSHLIB_area_may_hold_module(const uint8_t* base, uint32_t size) {
    return size < 12 || rd(base) != SHLIB_BLOCK_FREE || rd(base + 4) != size - 12;
}

std::string uSHLIB_area_listing(const uint8_t* base, uint32_t size) {
    std::string out = " Loc     Module              Entry         Arguments\n"
                      " ---     ------              -----         ---------\n";
    if (!uSHLIB_area_valid(base, size)) return out;
    char line[160];
    uint32_t off = 0;
    for (; rd(base + off) != SHLIB_BLOCK_END; off += 8 + rd(base + off + 4)) {
        if (rd(base + off) == SHLIB_BLOCK_FREE) {
            std::snprintf(line, sizeof line, " %06x   (Free)\n", off);
            out += line;
            continue;
        }
        const uint8_t* h = base + off + 8;
        const uint32_t entries = rd(h + 20), table = rd(h + 24);
        for (uint32_t e = 0; e < entries; ++e) {
            const uint8_t* r = base + table + e * SHLIB_ENTRY_BYTES;
            char loc[8] = "";
            if (e == 0) std::snprintf(loc, sizeof loc, "%06x", off);
            std::snprintf(line, sizeof line, " %-6s  %-20s%-12s   ", loc, e == 0 ? reinterpret_cast<const char*>(h) : "",
                          reinterpret_cast<const char*>(r));
            out += line;
            const uint32_t count = rd(r + 24), list = rd(r + 28);
            for (uint32_t p = 0; p < count; ++p) out += rd(base + list + p * SHLIB_PARAM_BYTES) == 6 ? "S " : "N ";
            out += "\n";
        }
    }
    std::snprintf(line, sizeof line, " %06x\n", off);
    return out + line;
}

bool uSHLIB_area_find(const uint8_t* base, uint32_t size, const char* name, int* module, int* entry) {
    if (!name || !uSHLIB_area_valid(base, size)) return false;
    return each_module(base, size, [&](int n, uint32_t data) {
        const uint32_t entries = rd(base + data + 20), table = rd(base + data + 24);
        for (uint32_t e = 0; e < entries; ++e) {
            if (strcasecmp(reinterpret_cast<const char*>(base + table + e * SHLIB_ENTRY_BYTES), name) != 0) continue;
            *module = n;
            *entry = static_cast<int>(e);
            return true;
        }
        return false;
    });
}

bool uSHLIB_area_entry_params(const uint8_t* base, uint32_t size, int module, int entry, std::string* types,
                              std::string* name) {
    if (!uSHLIB_area_valid(base, size)) return false;
    return each_module(base, size, [&](int n, uint32_t data) {
        if (n != module) return false;
        const uint32_t entries = rd(base + data + 20), table = rd(base + data + 24);
        if (entry < 0 || static_cast<uint32_t>(entry) >= entries) return false;
        const uint8_t* r = base + table + static_cast<uint32_t>(entry) * SHLIB_ENTRY_BYTES;
        if (name) *name = reinterpret_cast<const char*>(r);
        if (types) {
            types->clear();
            for (uint32_t p = 0; p < rd(r + 24); ++p)
                *types += static_cast<char>(rd(base + rd(r + 28) + p * SHLIB_PARAM_BYTES));
        }
        return true;
    });
}

// ---- Operations ----------------------------------------------------------------------------

int uSHLIB_entry_id(const char* name) {
    if (!name || !name[0]) return -1;
    AreaView v = area();
    // Asked for every word translated: an area without a module answers
    // without the job-table semaphore.
    if (!v.base || !uSHLIB_area_may_hold_module(v.base, v.size)) return -1;
    int module = 0, entry = 0;
    bool found = false;
    {
        AreaGuard lock(v);
        found = uSHLIB_area_find(v.base, v.size, name, &module, &entry);
    }
    if (!found || module > SHLIB_MAX_MODULES || taken_call_name(name)) return -1;
    return 8192 + module * 128 + entry;
}

bool uSHLIB_check_entry(int id, int count, const char* kinds, char* name) {
    if (id < 8192 || !kinds) return false;
    AreaView v = area();
    if (!v.base) return false;
    std::string types, found;
    {
        AreaGuard lock(v);
        if (!uSHLIB_area_entry_params(v.base, v.size, (id - 8192) / 128, (id - 8192) % 128, &types, &found))
            return false;
    }
    if (count < 0 || static_cast<size_t>(count) != types.size() || std::strlen(kinds) != types.size()) return false;
    for (size_t i = 0; i < types.size(); ++i)
        if ((kinds[i] == 'S') != (types[i] == 6)) return false;
    if (name) std::snprintf(name, kNameBytes, "%s", found.c_str());
    return true;
}

int uSHLIB_in_call() {
    prune_calls();
    return g.calls.empty() ? 0 : 1;
}

int uSHLIB_is_call_level(int level) { return call_at_level(level) ? 1 : 0; }

std::string uSHLIB_call_level_text(int level, const char* prefix, const char* suffix) {
    const CallRow* r = call_at_level(level);
    if (!r) return {};
    return std::string(prefix ? prefix : "") + r->entry + (suffix ? suffix : "");
}

int uSHLIB_stop_report(int kind, int32_t line, std::string* text) {
    prune_calls();
    if (g.calls.empty()) return 0;
    const char* what = kind == LIBRARY_STOP_BREAK  ? "Break Point"
                       : kind == LIBRARY_STOP_IKEY ? "IKEY"
                       : kind == LIBRARY_STOP_STOP ? "\aSTOP"
                                                   : "Undefined stop";
    const std::string out = std::string("\n") + what + " in " + g.calls.back().entry + " at " +
                            uESCOP_line_label(line) + "\n";
    if (text) *text = out;
    return 1;
}

void uSHLIB_reset_call_stack(int mode) {
    if (mode != 1 || g.setting_up) return;
    prune_calls();
    if (g.calls.empty()) return;
    const int below = g.calls.front().level;
    g.calls.clear();
    record_entry_name({});
    while (uSWAP_level() > below) uSWAP_pop_level();
}

const std::string& uSHLIB_refusal() {
    if (shlib_file() && !g.local_loaded) load_local();
    return g.refusal;
}

void uSHELL_register() {
    library_hooks_install(
        LibraryCallHooks{stop_report_text, uSHLIB_is_call_level, uSHLIB_call_level_text, uSHLIB_reset_call_stack});
    if (uCALLnew_register_package("SHLIB", uSHELL_dispatch, kFunctionCount, kNames) != 0)
        uCALLnew_init_failure("\nError in initialisation of the shared-library CALL package. Inform Tech. Support\n");
}

void uSHELL_dispatch() {
    switch (uCALLnew_function_code()) {
    case F_SHARE: share(); break;
    case F_ENTRY: entry(); break;
    case F_INSTALL: install(); break;
    case F_SLINIT: slinit(); break;
    case F_SLIST: slist(); break;
    case F_RETURN:
    case F_SRETURN: return_from_entry(); break;
    case F_CALL: call_entry(); break;
    default: uCALLnew_bad_function();
    }
    uCALLnew_return();
}

void uSHLIB_reset_for_tests() { g = ShlibState{}; }
