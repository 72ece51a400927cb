// Numeric arrays: owns the four-dimension switch and the walk state of PACK and
// UNPACK. Dimensions live in the numeric name table, elements in the value
// cells. Calls the name table, the value cells, the engine's registers and the
// range test of stores; PACK and UNPACK for the array items ASUB designates.
#include "uarray.h"

#include "engine.h"
#include "u64inc.h"
#include "uengine.h"
#include "uexcep.h"
#include "unst.h"
#include "upack.h"
#include "uvman.h"

namespace {

struct ArrayState {
    bool four_dimensions = false;
    int32_t walk_array = -1;
    int32_t walk_count = 1;
    int32_t walk_position = 0;
    int32_t walk_first = 0;
};
ArrayState g;

EngineRegisters& R = uENGINE_regs;

struct Bounds {
    int64_t b1, b2, b3, b4;
    int32_t elements, first;
};

void check_index(int32_t array) {
    if (array < 0 || array >= uNST_count()) uEXCEP_raise_error(ERR_9141_PROGRAM_DAMAGED);
}

Bounds bounds_of(int32_t array) {
    NumericNameEntry e = uNST_entry(array);
    Bounds b{e.dim1, e.dim2, e.dim3 < 0 ? 0 : e.dim3, 0, e.elements, e.first_cell};
    if (e.elements > 0) {
        int64_t d = (b.b1 + 1) * (b.b2 + 1) * (b.b3 + 1);
        b.b4 = d > 0 ? e.elements / d - 1 : 0;
        if (b.b4 < 0) b.b4 = 0;
    }
    return b;
}

void store_checked(int32_t cell, NumericValue v) {
    uint32_t mask = u64inC_precision().range_mask;
    if (mask && !u64inC_in_range(v, mask)) uEXCEP_raise_error(ERR_16_NUMERIC_OVERFLOW);
    uVMAN_put(cell, v);
}

// The cell of an element given by its offset in the block (0 = the scalar cell).
int32_t cell_at(int32_t array, const Bounds& b, int64_t offset) {
    if (offset == 0) return array;
    if (offset < 0 || offset >= b.elements) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    return static_cast<int32_t>(b.first + offset);
}

// The cell of element (i, j, k, l) with the implicit DIM rule; `used` is the
// number of subscripts the form gives (1, 2 or 4).
int32_t element_cell(int32_t array, int used, int64_t i, int64_t j, int64_t k, int64_t l) {
    check_index(array);
    Bounds b = bounds_of(array);
    if (b.elements == 0) {
        if (i < 0 || i > 10 || j < 0 || j > 10 || k < 0 || k > 10 || l < 0 || l > 10) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
        uARRAY_dimension(array, 10, used >= 2 ? 10 : 0, used >= 4 ? 10 : 0, used >= 4 ? 10 : 0);
        b = bounds_of(array);
    } else if (b.elements < 0) {
        uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    }
    int64_t b3 = b.b3, b4 = b.b4;
    if (used < 4 && !g.four_dimensions) b3 = b4 = 0;
    if (i < 0 || i > b.b1 || j < 0 || j > b.b2 || k < 0 || k > b3 || l < 0 || l > b4) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    int64_t offset = ((i * (b.b2 + 1) + j) * (b3 + 1) + k) * (b4 + 1) + l;
    return cell_at(array, b, offset);
}

}  // namespace

void uARRAY_dimension(int32_t array, int64_t b1, int64_t b2, int64_t b3, int64_t b4) {
    check_index(array);
    if (b1 < 0 || b2 < 0 || b3 < 0 || b4 < 0) uEXCEP_raise_error(ERR_28_BAD_DIMENSION);
    // The count in 64 bits: a product beyond the 32-bit range is refused, never wrapped.
    int64_t e = 1;
    for (int64_t b : {b1, b2, b3, b4}) {
        if (b + 1 > INT32_MAX) uEXCEP_raise_error(ERR_28_BAD_DIMENSION);
        e *= b + 1;
        if (e > INT32_MAX) uEXCEP_raise_error(ERR_28_BAD_DIMENSION);
    }
    NumericNameEntry entry = uNST_entry(array);
    if (entry.dim3 < 0 && (b3 > 0 || b4 > 0)) uEXCEP_raise_error(ERR_9863_DIMENSION_NOT_AVAILABLE);
    if (entry.elements == 0) {
        int32_t first = uVMAN_allocate(static_cast<int32_t>(e));
        if (first < 0) uEXCEP_raise_error(ERR_14_OUT_OF_MEMORY);
        uNST_set_value_index(array, first);
        uNST_set_element_count(array, static_cast<int32_t>(e));
    } else if (entry.elements < 0) {
        uEXCEP_raise_error(ERR_28_BAD_DIMENSION);
    } else if (e > entry.elements) {
        uEXCEP_raise_error(ERR_28_BAD_DIMENSION);
    }
    uNST_set_bounds(array, static_cast<int32_t>(b1), static_cast<int32_t>(b2),
                    entry.dim3 < 0 ? entry.dim3 : static_cast<int32_t>(b3));
    uENGINE_tables_moved();
}

void uARRAY_dimension_2(int32_t array, int64_t b1, int64_t b2) { uARRAY_dimension(array, b1, b2, 0, 0); }

int32_t uARRAY_element_cell_1(int32_t array, int64_t i) { return element_cell(array, 1, i, 0, 0, 0); }
int32_t uARRAY_element_cell_2(int32_t array, int64_t i, int64_t j) { return element_cell(array, 2, i, j, 0, 0); }

NumericValue uARRAY_numeric_element_1(int32_t array, int64_t i) { return uVMAN_get(uARRAY_element_cell_1(array, i)); }
NumericValue uARRAY_numeric_element_2(int32_t array, int64_t i, int64_t j) {
    return uVMAN_get(uARRAY_element_cell_2(array, i, j));
}
void uARRAY_store_element_1(int32_t array, int64_t i, NumericValue v) { store_checked(uARRAY_element_cell_1(array, i), v); }
void uARRAY_store_element_2(int32_t array, int64_t i, int64_t j, NumericValue v) {
    store_checked(uARRAY_element_cell_2(array, i, j), v);
}

void uARRAY_set_four_dimensions(bool on) { g.four_dimensions = on; }

void uARRAY_walk_start(int32_t array) {
    check_index(array);
    Bounds b = bounds_of(array);
    g.walk_array = array;
    g.walk_count = b.elements > 0 ? b.elements : 1;
    g.walk_position = 0;
    g.walk_first = b.first;
}

void uARRAY_walk_start_at(int32_t array, int64_t a, int64_t b, bool one_dimension) {
    if (one_dimension) b = 0;
    check_index(array);
    if (uNST_element_count(array) == 0) {
        if (a < 0 || a > 10 || b < 0 || b > 10) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
        uARRAY_dimension(array, 10, one_dimension ? 0 : 10, 0, 0);
    }
    uARRAY_walk_start(array);
    Bounds bd = bounds_of(array);
    if (a < 0 || b < 0 || a > bd.b1 || b > bd.b2) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    int64_t pos = b + a * (bd.b2 + 1);
    if (pos < 0 || pos > INT32_MAX) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    g.walk_position = static_cast<int32_t>(pos);
}

void uARRAY_walk_start_offset(int32_t array, int64_t offset) {
    uARRAY_walk_start(array);
    if (offset < 0 || offset >= g.walk_count) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    g.walk_position = static_cast<int32_t>(offset);
}

int32_t uARRAY_walk_elements() { return g.walk_count; }

NumericValue uARRAY_walk_load() {
    if (g.walk_position >= g.walk_count) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    int32_t c = g.walk_position == 0 ? g.walk_array : g.walk_first + g.walk_position;
    g.walk_position++;
    return uVMAN_get(c);
}

void uARRAY_walk_store(NumericValue v) {
    if (g.walk_position >= g.walk_count) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    int32_t c = g.walk_position == 0 ? g.walk_array : g.walk_first + g.walk_position;
    g.walk_position++;
    store_checked(c, v);
}

int uOP_ASUB() {
    int s = uENGINE_next_byte();
    int32_t array = uENGINE_next_word();
    check_index(array);
    Bounds b = bounds_of(array);
    int64_t h = R.a;
    if (s >= 1 && s <= 4 && b.elements <= 0) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
    switch (s) {
    case 0: R.a = uVMAN_get(cell_at(array, b, h)); return 0;
    case 1:
        if (b.b1 == 0 || h < 0 || h > b.b1) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
        R.a = h * (b.b2 + 1) * (b.b3 + 1) * (b.b4 + 1);
        return 0;
    case 2:
        if (b.b2 == 0 || h < 0 || h > b.b2) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
        R.a = R.b + h * (b.b3 + 1) * (b.b4 + 1);
        return 0;
    case 3:
        if (b.b3 == 0 || h < 0 || h > b.b3) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
        R.a = R.b + h * (b.b4 + 1);
        return 0;
    case 4:
        if (b.b4 == 0 || h < 0 || h > b.b4) uEXCEP_raise_error(ERR_31_OUT_OF_RANGE);
        R.a = R.b + h;
        return 0;
    case 100: store_checked(cell_at(array, b, h), R.element); R.a = R.element; return 0;
    case 103: uARRAY_dimension(array, R.a, R.arg[2], R.arg[3], 0); return 0;
    case 104: uARRAY_dimension(array, R.a, R.arg[2], R.arg[3], R.arg[4]); return 0;
    case 91:
    case 92: uPACK_array_item(array, h); return 0;
    default: uEXCEP_raise_error(ERR_9054_NOT_SUPPORTED);
    }
}

int uOP_A1DIMX() {
    uARRAY_dimension(uENGINE_next_word(), R.a, 0, 0, 0);
    return 0;
}
int uOP_A2DIMX() {
    uARRAY_dimension(uENGINE_next_word(), R.a, R.b, 0, 0);
    return 0;
}

void uARRAY_register_handlers() {
    uENGINE_add_handlers({ENGINE_HANDLER(ASUB), ENGINE_HANDLER(A1DIMX), ENGINE_HANDLER(A2DIMX)});
}
