// The numeric name table: owns the NumericNameEntry records in the NUMERIC COUNT
// table, the INITIALISED flags and the name-length rules. Offers unst.h; calls
// the pool (growth), the long-name pool of usst and the translator's warning
// (the session services).
#include "unst.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "basic_errors.h"
#include "bytes.h"
#include "session_services.h"
#include "uconfig.h"
#include "ugenv_ov.h"
#include "usst.h"
#include "utaball.h"
#include "uwkspc.h"

namespace {

struct NameState {
    int count = 0;
    int largest = 0;
    bool scaled_mode = false;
    bool b32_long_names = false;
};
NameState g_nst;

uint8_t* entry_ptr(int i) { return uTabAll_table_ptr(POOL_NUMERIC) + int64_t{i} * NST_ENTRY_BYTES; }

bool valid(int i) { return i >= 0 && i < g_nst.count && uTabAll_table_ptr(POOL_NUMERIC); }

NumericNameEntry get(int i) {
    NumericNameEntry e{};
    std::memcpy(&e, entry_ptr(i), sizeof e);
    return e;
}

void put(int i, const NumericNameEntry& e) { std::memcpy(entry_ptr(i), &e, sizeof e); }

}  // namespace

// ---- Name fields shared by both name tables ------------------------------------

bool uNST_field_is(const uint8_t field[12], const std::string& name) {
    if (field[0] == NAME_LONG_MARK) return uNST_field_text(field) == name;
    // A short name is compared in place, without building its text.
    size_t len = strnlen(reinterpret_cast<const char*>(field), 12);
    return len == name.size() && std::memcmp(field, name.data(), len) == 0;
}

std::string uNST_upper(const char* name, int length) {
    std::string s(name, static_cast<size_t>(length));
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The full name a 12-byte name field stands for (long names from NPOOL).
std::string uNST_field_text(const uint8_t field[12]) {
    if (field[0] == NAME_LONG_MARK) return uSST_long_name(load_be16(field + 1));
    return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), 12));
}

// Fills a 12-byte name field: the name itself, or a long name placed in NPOOL.
void uNST_field_store(uint8_t field[12], const std::string& name) {
    std::memset(field, 0, 12);
    if (name.size() <= 12) {
        std::memcpy(field, name.data(), name.size());
        return;
    }
    int off = uSST_add_long_name(name.data(), static_cast<int>(name.size()));
    field[0] = NAME_LONG_MARK;
    store_be16(field + 1, static_cast<uint16_t>(off));
}

// ---- Table ---------------------------------------------------------------------

int uNST_define(const char* name, int length) {
    if (!uTabAll_table_ptr(POOL_NUMERIC) || length <= 0) return -1;
    if (length > 256) length = 256;
    if (!uNST_long_names_allowed()) {
        if (uNST_verbose() && length > 6) session_services().line_warning(length <= 9 ? ERR_9195_LONG_NAME : length <= 12 ? ERR_9196_LONGER_NAME : ERR_9197_NAME_CUT);
        if (length > 12) length = 12;
    }
    std::string n = uNST_upper(name, length);
    for (int i = 0; i < g_nst.count; i++)
        if (uNST_field_is(entry_ptr(i) + offsetof(NumericNameEntry, name), n)) return i;
    if (g_nst.count >= NST_MAX_NAMES) return -1;
    if (g_nst.count >= uNST_capacity()) {
        if (uTabAll_grow_numeric(0) != 0 || g_nst.count >= uNST_capacity()) return -1;
    }
    int i = g_nst.count;
    NumericNameEntry e{};
    e.first_cell = i;
    uNST_field_store(e.name, n);
    put(i, e);
    uNST_set_initialised(i, false);
    g_nst.count++;
    if (g_nst.count > g_nst.largest) g_nst.largest = g_nst.count;
    return i;
}

int uNST_find(const char* name) {
    int length = static_cast<int>(strnlen(name, 256));
    std::string n = uNST_upper(name, length);
    for (int i = 0; i < g_nst.count; i++)
        if (uNST_field_is(entry_ptr(i) + offsetof(NumericNameEntry, name), n)) return i;
    return -1;
}

int uNST_rename(const char* old_name, const char* new_name) {
    int i = uNST_find(old_name);
    if (i < 0) return -1;
    int length = static_cast<int>(strnlen(new_name, 256));
    if (!uNST_long_names_allowed() && length > 12) length = 12;
    NumericNameEntry e = get(i);
    uNST_field_store(e.name, uNST_upper(new_name, length));
    put(i, e);
    return 0;
}

int uNST_name12(int index, char field[12]) {
    std::memset(field, 0, 12);
    if (!valid(index)) return 0;
    std::string n = uNST_field_text(get(index).name);
    if (n.size() > 12) n.resize(12);
    std::memcpy(field, n.data(), n.size());
    return static_cast<int>(n.size());
}

int uNST_name(int index, char* buf, int size) {
    if (size <= 0) return 0;
    std::string n = valid(index) ? uNST_field_text(get(index).name) : std::string();
    int len = std::min(static_cast<int>(n.size()), size - 1);
    std::memcpy(buf, n.data(), static_cast<size_t>(len));
    buf[len] = 0;
    return len;
}

std::string uNST_name(int index) { return valid(index) ? uNST_field_text(get(index).name) : std::string(); }

int uNST_count() { return g_nst.count; }
const int* uNST_count_slot() { return &g_nst.count; }
void uNST_set_count(int count) {
    g_nst.count = std::clamp(count, 0, uNST_capacity());
    if (g_nst.count > g_nst.largest) g_nst.largest = g_nst.count;
}
int uNST_largest_count() { return g_nst.largest; }
int uNST_capacity() { return static_cast<int>(uTabAll_table_bytes(POOL_NUMERIC) / NST_ENTRY_BYTES); }
void uNST_clear() { g_nst.count = 0; }

void uNST_reset_all() {
    for (int i = 0; i < g_nst.count; i++) {
        NumericNameEntry e = get(i);
        e.dim1 = e.dim2 = e.dim3 = 0;
        e.elements = 0;
        e.first_cell = i;
        put(i, e);
        uNST_set_initialised(i, false);
    }
}

int32_t uNST_element_count(int index) { return valid(index) ? get(index).elements : 0; }
void uNST_set_element_count(int index, int32_t n) {
    if (!valid(index)) return;
    NumericNameEntry e = get(index);
    e.elements = n;
    put(index, e);
}
int32_t uNST_dim1_bound(int index) { return valid(index) ? get(index).dim1 : 0; }
int32_t uNST_dim2_bound(int index) { return valid(index) ? get(index).dim2 : 0; }
int32_t uNST_dim3_bound(int index) { return valid(index) ? get(index).dim3 : 0; }
void uNST_set_bounds(int index, int32_t first, int32_t second, int32_t third) {
    if (!valid(index)) return;
    NumericNameEntry e = get(index);
    e.dim1 = first;
    e.dim2 = second;
    e.dim3 = third;
    put(index, e);
}
int32_t uNST_value_index(int index) { return valid(index) ? get(index).first_cell : -1; }
void uNST_set_value_index(int index, int32_t cell) {
    if (!valid(index)) return;
    NumericNameEntry e = get(index);
    e.first_cell = cell;
    put(index, e);
}
bool uNST_is_undefined(int index) { return valid(index) && get(index).elements < 0; }
void uNST_declare_scaled(int index, int32_t places) {
    if (!valid(index)) return;
    NumericNameEntry e = get(index);
    e.elements = -1;
    e.dim2 = places;
    put(index, e);
}
void uNST_set_scaled_mode(bool on) { g_nst.scaled_mode = on; }
bool uNST_scaled_mode() { return g_nst.scaled_mode; }

int uNST_default_capacity() {
    const char* v = uGENV_ov_getenv("BBNVAR");
    int n = v ? uCONFIG_atoi(v) : 0;
    return n > 0 ? n : 1000;
}

NumericNameEntry uNST_entry(int index) { return valid(index) ? get(index) : NumericNameEntry{}; }
void uNST_set_entry(int index, const NumericNameEntry& e) {
    if (index >= 0 && index < uNST_capacity()) put(index, e);
}

bool uNST_initialised(int index) {
    uint8_t* f = uTabAll_table_ptr(POOL_INITIALISED);
    if (!f || index < 0 || index >= uTabAll_table_bytes(POOL_INITIALISED)) return false;
    return f[index] != 0;
}
void uNST_set_initialised(int index, bool on) {
    uint8_t* f = uTabAll_table_ptr(POOL_INITIALISED);
    if (!f || index < 0 || index >= uTabAll_table_bytes(POOL_INITIALISED)) return;
    f[index] = on ? 1 : 0;
}
void uNST_clear_initialised() {
    uint8_t* f = uTabAll_table_ptr(POOL_INITIALISED);
    if (f) uWkSpc_zero(f, uTabAll_table_bytes(POOL_INITIALISED));
}

void uNST_set_long_names_allowed(bool on) { g_nst.b32_long_names = on; }
bool uNST_long_names_allowed() { return g_nst.b32_long_names || uCONFIG_settings().drask_mode; }
bool uNST_verbose() { return uCONFIG_settings().verbose; }

void uNST_shift_array_cells(int k) {
    for (int i = 0; i < g_nst.count; i++) {
        NumericNameEntry e = get(i);
        if (e.elements > 0) {
            e.first_cell += k;
            put(i, e);
        }
    }
}
