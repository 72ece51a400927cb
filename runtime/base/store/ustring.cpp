// DIM of string variables and string arrays. Offers ustring.h; calls the string
// table, the string area, the error raise and the Sorvex mode (a re-DIM keeps the length).
#include "ustring.h"

#include <algorithm>

#include "dialect_hooks.h"
#include "kelm_control.h"
#include "usst.h"
#include "ustr.h"

namespace {

struct DimState {
    bool sorvex = false;
};
DimState g_dim;

// In 64 bits: a length near the 32-bit limit must not wrap when rounded up.
int64_t round4(int32_t n) { return (int64_t{n} + 3) & ~int64_t{3}; }

// A re-DIM within the existing space: a new dimension, the length cleared (or,
// in the Sorvex dialect, kept and cut to the new dimension).
void redim_in_place(int entry, int32_t length) {
    int32_t cur = uSST_var_length(entry);
    uSST_set_var_length(entry, g_dim.sorvex || dialect_sorvex() ? std::min(cur, length) : 0);
    uSST_set_var_dim(entry, length);
}

}  // namespace

void uSTRING_dim(int entry, int32_t length, int32_t n) {
    if (length < 0) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    if (n < 0) uEXCEP_raise_error(ERR_28_BAD_DIMENSION);
    int32_t old_n = uSST_array_count(entry);
    int32_t first = uSST_array_first(entry);
    if (uSTR_redim()) {
        uSST_set_var_offset(entry, 0);
        uSST_set_var_dim(entry, 0);
        for (int32_t i = 0; i < old_n && first >= 0; i++) {
            uSST_set_var_offset(first + i, 0);
            uSST_set_var_dim(first + i, 0);
        }
    }
    if (uSST_var_offset(entry) != 0) {
        if (length > uSST_var_capacity(entry) || n > old_n) uEXCEP_raise_error(ERR_28_BAD_DIMENSION);
        redim_in_place(entry, length);
        for (int32_t i = 0; i < n; i++) redim_in_place(first + i, length);
        return;
    }
    const int64_t elem = round4(length);
    int64_t total = elem * (int64_t{n} + 1);
    if (total > INT32_MAX) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    int32_t block = uSTR_alloc(static_cast<int32_t>(total));
    if (block < 0) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
    if (n > 0) uSST_make_array(entry, n);
    uSST_set_var_length(entry, 0);
    uSST_set_var_dim(entry, length);
    uSST_set_var_capacity(entry, length);
    uSST_set_var_offset(entry, block);
    if (n > 0) uSTRING_setup_elements(entry, n, static_cast<int32_t>(elem), length, block);
}

uint8_t* uSTRING_data(int entry) {
    int32_t off = uSST_var_offset(entry);
    if (off == 0) uEXCEP_raise_error(ERR_38_NOT_DIMENSIONED);
    return uSTR_address(off);
}

void uSTRING_setup_elements(int entry, int32_t n, int32_t element_size, int32_t length, int32_t block_offset) {
    int32_t first = uSST_array_first(entry);
    if (first < 0) return;
    for (int32_t i = 1; i <= n; i++) {
        int e = first + i - 1;
        uSST_set_var_length(e, 0);
        uSST_set_var_dim(e, length);
        uSST_set_var_capacity(e, length);
        uSST_set_var_offset(e, block_offset + i * element_size);
    }
}

void uSTRING_set_sorvex_mode(bool on) { g_dim.sorvex = on; }
