// The string variable table: owns the StringVarEntry records (STRING COUNT), the
// StringArrayDescriptor records (STRING EXTRA) and the long-name pool NPOOL.
// Offers usst.h; calls the pool (growth), the error raise, the translator's
// warning (the session services) and the name fields of unst.
#include "usst.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "kelm_control.h"
#include "session_services.h"
#include "unst.h"
#include "utaball.h"

namespace {

struct StringTableState {
    int count = 0;
    int largest = 0;
    int extra = 1;      // descriptors in use, counted from 1
    int npool_used = 0;
};
StringTableState g_sst;

uint8_t* entry_ptr(int i) { return uTabAll_table_ptr(POOL_STRINGS) + int64_t{i} * SST_ENTRY_BYTES; }
uint8_t* extra_ptr(int d) { return uTabAll_table_ptr(POOL_STRING_EXTRA) + int64_t{d} * SST_EXTRA_BYTES; }
bool valid(int i) { return i >= 0 && i < g_sst.count && uTabAll_table_ptr(POOL_STRINGS); }
bool valid_extra(int d) { return d >= 1 && d < g_sst.extra && d < uSST_extra_capacity(); }

StringVarEntry get(int i) {
    StringVarEntry e{};
    std::memcpy(&e, entry_ptr(i), sizeof e);
    return e;
}
void put(int i, const StringVarEntry& e) { std::memcpy(entry_ptr(i), &e, sizeof e); }

StringArrayDescriptor get_extra(int d) {
    StringArrayDescriptor x{};
    std::memcpy(&x, extra_ptr(d), sizeof x);
    return x;
}
void put_extra(int d, const StringArrayDescriptor& x) { std::memcpy(extra_ptr(d), &x, sizeof x); }

// The stored form of a string name: whole, or cut to 12 with "$" last.
std::string stored_name(const char* name, int length) {
    if (length > 256) length = 256;
    bool long_ok = uNST_long_names_allowed();
    if (!long_ok && uNST_verbose() && length > 7)
        session_services().line_warning(length <= 10 ? ERR_9195_LONG_NAME : length <= 12 ? ERR_9196_LONGER_NAME : ERR_9197_NAME_CUT);
    std::string n = uNST_upper(name, length);
    if (n.empty() || n.back() != '$') n += '$';
    if (!long_ok && n.size() > 12) {
        n.resize(12);
        n[11] = '$';
    }
    return n;
}

bool is_free(const StringVarEntry& e) { return e.name[0] == 0 && e.offset == 0; }

int descriptor_of(int index) {
    if (!valid(index)) return 0;
    int32_t s = get(index).size;
    return s < 0 && valid_extra(-s) ? -s : 0;
}

int find(const std::string& n) {
    for (int i = 0; i < g_sst.count; i++) {
        const uint8_t* name = entry_ptr(i) + offsetof(StringVarEntry, name);
        if (name[0] != 0 && uNST_field_is(name, n)) return i;
    }
    return -1;
}

}  // namespace

int uSST_define(const char* name, int length) {
    if (!uTabAll_table_ptr(POOL_STRINGS) || length <= 0) return -1;
    std::string n = stored_name(name, length);
    int i = find(n);
    if (i >= 0) return i;
    if (g_sst.count >= SST_MAX_NAMES) return -1;
    if (g_sst.count >= uSST_capacity()) {
        if (uTabAll_grow_strings(0) != 0 || g_sst.count >= uSST_capacity()) return -1;
    }
    i = g_sst.count;
    StringVarEntry e = get(i);   // the flags word stays as it is
    e.length = e.dim = e.size = e.offset = 0;
    uNST_field_store(e.name, n);
    put(i, e);
    g_sst.count++;
    if (g_sst.count > g_sst.largest) g_sst.largest = g_sst.count;
    return i;
}

int uSST_find_var(const char* name) {
    int length = static_cast<int>(strnlen(name, 256));
    return find(uNST_upper(name, length));
}

int uSST_rename(const char* old_name, const char* new_name) {
    int i = uSST_find_var(old_name);
    if (i < 0) return -1;
    StringVarEntry e = get(i);
    uNST_field_store(e.name, stored_name(new_name, static_cast<int>(strnlen(new_name, 256))));
    put(i, e);
    return 0;
}

int uSST_var_name(int index, char field[12]) {
    std::memset(field, 0, 12);
    std::string n = uSST_name(index);
    if (n.size() > 12) n.resize(12);
    std::memcpy(field, n.data(), n.size());
    return static_cast<int>(n.size());
}

int uSST_name(int index, char* buf, int size) {
    if (size <= 0) return 0;
    std::string n = uSST_name(index);
    int len = std::min(static_cast<int>(n.size()), size - 1);
    std::memcpy(buf, n.data(), static_cast<size_t>(len));
    buf[len] = 0;
    return len;
}

std::string uSST_name(int index) { return valid(index) ? uNST_field_text(get(index).name) : std::string(); }

int uSST_add_long_name(const char* text, int length) {
    length = std::clamp(length, 0, 255);
    int64_t cap = uTabAll_table_bytes(POOL_NPOOL);
    if (g_sst.npool_used + length + 1 >= cap) {
        uTabAll_grow_npool(g_sst.npool_used + length + 1 - cap + 1);
        cap = uTabAll_table_bytes(POOL_NPOOL);
        if (g_sst.npool_used + length + 1 >= cap) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    }
    uint8_t* p = uTabAll_table_ptr(POOL_NPOOL) + g_sst.npool_used;
    p[0] = static_cast<uint8_t>(length);
    std::memcpy(p + 1, text, static_cast<size_t>(length));
    int off = g_sst.npool_used;
    g_sst.npool_used += length + 1;
    return off;
}

std::string uSST_long_name(int offset) {
    if (offset < 0 || offset >= g_sst.npool_used) return std::string();
    const uint8_t* p = uTabAll_table_ptr(POOL_NPOOL) + offset;
    int len = std::min<int>(p[0], g_sst.npool_used - offset - 1);
    return std::string(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(len));
}

int32_t uSST_var_flags(int index) { return valid(index) ? get(index).flags : 0; }
void uSST_set_var_flags(int index, int32_t flags) {
    if (!valid(index)) return;
    StringVarEntry e = get(index);
    e.flags = flags;
    put(index, e);
}
int32_t uSST_var_length(int index) { return valid(index) ? get(index).length : 0; }
void uSST_set_var_length(int index, int32_t length) {
    if (!valid(index)) return;
    StringVarEntry e = get(index);
    e.length = length;
    put(index, e);
}
int32_t uSST_var_dim(int index) { return valid(index) ? get(index).dim : 0; }
void uSST_set_var_dim(int index, int32_t dim) {
    if (!valid(index)) return;
    StringVarEntry e = get(index);
    e.dim = dim;
    put(index, e);
}
int32_t uSST_var_capacity(int index) {
    if (!valid(index)) return 0;
    int d = descriptor_of(index);
    return d ? get_extra(d).size : std::max(get(index).size, 0);
}
void uSST_set_var_capacity(int index, int32_t size) {
    if (!valid(index)) return;
    if (int d = descriptor_of(index)) {
        StringArrayDescriptor x = get_extra(d);
        x.size = size;
        put_extra(d, x);
        return;
    }
    StringVarEntry e = get(index);
    e.size = size;
    put(index, e);
}
int32_t uSST_var_offset(int index) { return valid(index) ? get(index).offset : 0; }
void uSST_set_var_offset(int index, int32_t offset) {
    if (!valid(index)) return;
    StringVarEntry e = get(index);
    e.offset = offset;
    put(index, e);
}
int32_t uSST_array_count(int index) {
    int d = descriptor_of(index);
    return d ? get_extra(d).count : 0;
}
int32_t uSST_array_first(int index) {
    int d = descriptor_of(index);
    return d ? get_extra(d).first : -1;
}
StringVarEntry uSST_entry(int index) { return valid(index) ? get(index) : StringVarEntry{}; }
void uSST_set_entry(int index, const StringVarEntry& e) {
    if (index >= 0 && index < uSST_capacity()) put(index, e);
}
StringArrayDescriptor uSST_descriptor(int d) { return valid_extra(d) ? get_extra(d) : StringArrayDescriptor{}; }

int uSST_var_count() { return g_sst.count; }
void uSST_set_var_count(int count) {
    g_sst.count = std::clamp(count, 0, uSST_capacity());
    if (g_sst.count > g_sst.largest) g_sst.largest = g_sst.count;
}
int uSST_largest_count() { return g_sst.largest; }
int uSST_capacity() { return static_cast<int>(uTabAll_table_bytes(POOL_STRINGS) / SST_ENTRY_BYTES); }
int uSST_extra_count() { return g_sst.extra; }
void uSST_set_extra_count(int count) { g_sst.extra = std::clamp(count, 1, std::max(1, uSST_extra_capacity())); }
int uSST_extra_capacity() { return static_cast<int>(uTabAll_table_bytes(POOL_STRING_EXTRA) / SST_EXTRA_BYTES); }
int uSST_npool_used() { return g_sst.npool_used; }
void uSST_set_npool_used(int used) {
    g_sst.npool_used = static_cast<int>(std::clamp<int64_t>(used, 0, uTabAll_table_bytes(POOL_NPOOL)));
}

void uSST_reset() {
    g_sst.count = 0;
    g_sst.extra = 1;
    g_sst.npool_used = 0;
}

// Forgets every dimension and all data; the names stay. The descriptors go with
// the dimensions (no entry refers to them any more).
void uSST_clear_values() {
    for (int i = 0; i < g_sst.count; i++) {
        StringVarEntry e = get(i);
        e.length = e.dim = e.size = e.offset = 0;
        put(i, e);
    }
    g_sst.extra = 1;
}

bool uSST_has_long_data() { return g_sst.npool_used > 0 || g_sst.extra > 1; }

int uSST_make_array(int entry, int n) {
    if (n <= 0 || !valid(entry)) return -1;
    if (g_sst.extra >= uSST_extra_capacity()) {
        if (uTabAll_grow_string_extra(0) != 0 || g_sst.extra >= uSST_extra_capacity()) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    }
    // The first run of n free entries, else n new entries at the end.
    int first = -1;
    for (int i = 0, run = 0; i < g_sst.count; i++) {
        run = is_free(get(i)) ? run + 1 : 0;
        if (run == n) {
            first = i - n + 1;
            break;
        }
    }
    if (first < 0) {
        int64_t want = int64_t{g_sst.count} + n;
        if (want > SST_MAX_NAMES) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
        if (want > uSST_capacity()) {
            if (uTabAll_grow_strings(want - uSST_capacity()) != 0 || want > uSST_capacity()) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
        }
        first = g_sst.count;
        g_sst.count += n;
        if (g_sst.count > g_sst.largest) g_sst.largest = g_sst.count;
    }
    for (int i = first; i < first + n; i++) put(i, StringVarEntry{});
    int d = g_sst.extra++;
    put_extra(d, StringArrayDescriptor{0, n, first});
    StringVarEntry e = get(entry);
    e.size = -d;
    put(entry, e);
    return d;
}
