// The numeric name table: one NumericNameEntry per numeric variable of the
// program, in definition order (the index is the variable number of the p-code),
// its INITIALISED flags and the long-name pool shared with the string table.
// Lives in the NUMERIC COUNT, INITIALISED and NPOOL tables of the memory pool.
#pragma once
#include <cstdint>
#include <string>

// In-memory form of a name-table entry (32 bytes in the NUMERIC COUNT table).
struct NumericNameEntry {
    int32_t dim3;           // third-dimension bound
    int32_t elements;       // 0 never dimensioned, > 0 cells of the array, < 0 scaled scalar
    int32_t dim1;           // first-dimension bound
    int32_t dim2;           // second-dimension bound, or decimal places of a scaled scalar
    int32_t first_cell;     // own index for a scalar, first cell of an array's run
    uint8_t name[12];       // upper case, NUL padded; or 0x80 + big-endian NPOOL offset
};
static_assert(sizeof(NumericNameEntry) == 32);

constexpr int NST_ENTRY_BYTES = 32;
constexpr int NST_MAX_NAMES = 32767;      // variable numbers fit a signed 16-bit word
constexpr uint8_t NAME_LONG_MARK = 0x80;

// Find or make the entry; index, or -1 when the table is full and cannot grow.
int uNST_define(const char* name, int length);
int uNST_find(const char* name);
int uNST_rename(const char* old_name, const char* new_name);
// The name cut to 12 characters into a 12-byte field (NUL padded); its length.
int uNST_name12(int index, char field[12]);
// The full name (long names from NPOOL) into buf of size bytes; its length.
int uNST_name(int index, char* buf, int size);
std::string uNST_name(int index);

int uNST_count();
// The count in place, for the engine's reads of scaled variables (valid for the
// process's life).
const int* uNST_count_slot();
void uNST_set_count(int count);
int uNST_largest_count();
int uNST_capacity();
void uNST_clear();
void uNST_reset_all();
int32_t uNST_element_count(int index);
void uNST_set_element_count(int index, int32_t n);
int32_t uNST_dim1_bound(int index);
int32_t uNST_dim2_bound(int index);
int32_t uNST_dim3_bound(int index);
void uNST_set_bounds(int index, int32_t first, int32_t second, int32_t third);
int32_t uNST_value_index(int index);
void uNST_set_value_index(int index, int32_t cell);
bool uNST_is_undefined(int index);
void uNST_declare_scaled(int index, int32_t places);
void uNST_set_scaled_mode(bool on);
bool uNST_scaled_mode();
int uNST_default_capacity();              // BBNVAR, default 1000

// Whole entry access (copies; the table can move).
NumericNameEntry uNST_entry(int index);
void uNST_set_entry(int index, const NumericNameEntry& e);

// INITIALISED flags (BBINIT checks).
bool uNST_initialised(int index);
void uNST_set_initialised(int index, bool on);
void uNST_clear_initialised();

// Whether names longer than 12 characters are kept whole: BBEXTENSION names
// DRASK, or the B32 dialect support is active (which sets it here).
void uNST_set_long_names_allowed(bool on);
bool uNST_long_names_allowed();
// Warnings of over-long names (BBVERBOSE "Y").
bool uNST_verbose();

// A name upper-cased, as both name tables compare names.
std::string uNST_upper(const char* name, int length);
// Name fields of both name tables: the full name a 12-byte field stands for
// (long names from NPOOL), and filling a field (a long name goes to NPOOL).
std::string uNST_field_text(const uint8_t field[12]);
bool uNST_field_is(const uint8_t field[12], const std::string& name);
void uNST_field_store(uint8_t field[12], const std::string& name);

// Called by the table allocator after a NUMERIC COUNT growth of k slots: the array
// cells moved up by k, so every dimensioned entry's first cell moves with them.
void uNST_shift_array_cells(int k);
