// The value cells: one 8-byte cell per numeric name-table slot (the scalars),
// followed by the cells of the dimensioned numeric arrays. Lives in the value-cell
// table of the memory pool.
#pragma once
#include <cstdint>

constexpr int VMAN_CELL_BYTES = 8;

void uVMAN_reset();                 // zero every cell; cells in use := scalar cells
int32_t uVMAN_allocate(int32_t n);  // first index of n zeroed cells, or -1
int64_t uVMAN_get(int32_t i);       // the cell's value
void uVMAN_put(int32_t i, int64_t v);
uint32_t uVMAN_first_word(int32_t i);   // low 32-bit word of the value

int32_t uVMAN_used_count();
void uVMAN_set_used_count(int32_t u);
int32_t uVMAN_largest_used();
int32_t uVMAN_scalar_count();
void uVMAN_set_scalar_count(int32_t s);
int32_t uVMAN_array_cells_used();
int32_t uVMAN_capacity();

// Called by the table allocator when k scalar cells are inserted after the
// existing ones (NUMERIC COUNT growth): array cells move up by k. The caller has
// made room; false when the cells cannot follow.
bool uVMAN_insert_scalar_cells(int32_t k);
