// The value cells: owns the scalar and in-use counts of the value-cell table.
// Offers uvman.h; calls the pool for the table's place and its growth.
#include "uvman.h"

#include <cstring>

#include "utaball.h"
#include "uwkspc.h"

namespace {

struct CellState {
    int32_t scalars = 0;   // S
    int32_t used = 0;      // U
    int32_t largest = 0;
};
CellState g_cells;

uint8_t* cell_ptr(int32_t i) { return uTabAll_table_ptr(POOL_CELLS) + int64_t{i} * VMAN_CELL_BYTES; }
bool valid(int32_t i) { return i >= 0 && i < uVMAN_capacity() && uTabAll_table_ptr(POOL_CELLS); }

}  // namespace

int32_t uVMAN_capacity() { return static_cast<int32_t>(uTabAll_table_bytes(POOL_CELLS) / VMAN_CELL_BYTES); }

void uVMAN_reset() {
    if (uint8_t* p = uTabAll_table_ptr(POOL_CELLS)) uWkSpc_zero(p, uTabAll_table_bytes(POOL_CELLS));
    g_cells.used = g_cells.scalars;
    if (g_cells.largest == 0) g_cells.largest = g_cells.scalars;
}

int32_t uVMAN_allocate(int32_t n) {
    if (n < 0 || !uTabAll_table_ptr(POOL_CELLS)) return -1;
    int64_t want = int64_t{g_cells.used} + n;
    if (want > INT32_MAX) return -1;
    if (want > uVMAN_capacity()) {
        if (uTabAll_grow_cells(want - uVMAN_capacity()) != 0 || want > uVMAN_capacity()) return -1;
    }
    int32_t first = g_cells.used;
    std::memset(cell_ptr(first), 0, static_cast<size_t>(n) * VMAN_CELL_BYTES);
    g_cells.used += n;
    if (g_cells.used > g_cells.largest) g_cells.largest = g_cells.used;
    return first;
}

int64_t uVMAN_get(int32_t i) {
    if (!valid(i)) return 0;
    int64_t v;
    std::memcpy(&v, cell_ptr(i), sizeof v);
    return v;
}

void uVMAN_put(int32_t i, int64_t v) {
    if (valid(i)) std::memcpy(cell_ptr(i), &v, sizeof v);
}

uint32_t uVMAN_first_word(int32_t i) { return static_cast<uint32_t>(static_cast<uint64_t>(uVMAN_get(i))); }

int32_t uVMAN_used_count() { return g_cells.used; }
void uVMAN_set_used_count(int32_t u) {
    g_cells.used = u;
    if (u > g_cells.largest) g_cells.largest = u;
}
int32_t uVMAN_largest_used() { return g_cells.largest; }
int32_t uVMAN_scalar_count() { return g_cells.scalars; }
void uVMAN_set_scalar_count(int32_t s) { g_cells.scalars = s; }
int32_t uVMAN_array_cells_used() { return g_cells.used - g_cells.scalars; }

bool uVMAN_insert_scalar_cells(int32_t k) {
    if (k <= 0) return true;
    if (int64_t{g_cells.used} + k > uVMAN_capacity()) return false;
    uint8_t* s = cell_ptr(g_cells.scalars);
    std::memmove(s + int64_t{k} * VMAN_CELL_BYTES, s, static_cast<size_t>(g_cells.used - g_cells.scalars) * VMAN_CELL_BYTES);
    std::memset(s, 0, static_cast<size_t>(k) * VMAN_CELL_BYTES);
    g_cells.scalars += k;
    g_cells.used += k;
    if (g_cells.used > g_cells.largest) g_cells.largest = g_cells.used;
    return true;
}
