// The string variable table: one StringVarEntry per string name or array
// element, the STRING EXTRA descriptors of string arrays, and the routine that adds
// long names to NPOOL (shared with the numeric table). Lives in the STRING COUNT,
// STRING EXTRA and NPOOL tables of the memory pool.
#pragma once
#include <cstdint>
#include <string>

// In-memory form of a string-table entry (32 bytes in the STRING COUNT table).
struct StringVarEntry {
    int32_t flags;      // bit 30 set by the keyed-file statements
    int32_t length;     // current length
    int32_t dim;        // dimensioned length
    int32_t size;       // allocated size per element; -descriptor for an array's named entry
    int32_t offset;     // offset in the string area, 0 never dimensioned
    uint8_t name[12];   // as NumericNameEntry; element entries have an empty name
};
static_assert(sizeof(StringVarEntry) == 32);

// The STRING EXTRA descriptor of a string array (12 bytes; index 0 is never used).
struct StringArrayDescriptor {
    int32_t size;       // allocated size per element
    int32_t count;      // n: elements 0 to n
    int32_t first;      // index of element 1's entry
};
static_assert(sizeof(StringArrayDescriptor) == 12);

constexpr int SST_ENTRY_BYTES = 32;
constexpr int SST_EXTRA_BYTES = 12;
constexpr int SST_MAX_NAMES = 32767;

int uSST_define(const char* name, int length);
int uSST_find_var(const char* name);
int uSST_rename(const char* old_name, const char* new_name);
int uSST_var_name(int index, char field[12]);
int uSST_name(int index, char* buf, int size);
std::string uSST_name(int index);
// Appends a long name to NPOOL; its offset. BASIC error 14 when NPOOL cannot grow.
int uSST_add_long_name(const char* text, int length);
// The long name stored at an NPOOL offset.
std::string uSST_long_name(int offset);

int32_t uSST_var_flags(int index);
void uSST_set_var_flags(int index, int32_t flags);
int32_t uSST_var_length(int index);
void uSST_set_var_length(int index, int32_t length);
int32_t uSST_var_dim(int index);
void uSST_set_var_dim(int index, int32_t dim);
int32_t uSST_var_capacity(int index);
void uSST_set_var_capacity(int index, int32_t size);
int32_t uSST_var_offset(int index);
void uSST_set_var_offset(int index, int32_t offset);
int32_t uSST_array_count(int index);
int32_t uSST_array_first(int index);
StringVarEntry uSST_entry(int index);
void uSST_set_entry(int index, const StringVarEntry& e);
StringArrayDescriptor uSST_descriptor(int d);

int uSST_var_count();
void uSST_set_var_count(int count);
int uSST_largest_count();
int uSST_capacity();
int uSST_extra_count();
void uSST_set_extra_count(int count);
int uSST_extra_capacity();
int uSST_npool_used();
void uSST_set_npool_used(int used);
void uSST_reset();
void uSST_clear_values();
bool uSST_has_long_data();
// Descriptor and element entries of an array with elements 0 to n; the
// descriptor index, -1 for n = 0. BASIC error 14 when they cannot be placed.
int uSST_make_array(int entry, int n);
