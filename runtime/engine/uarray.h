// Numeric arrays of one to four dimensions: DIM, implicit DIM on first use,
// element access and its errors, ASUB for computed subscripts and the walk of
// PACK and UNPACK.
#pragma once
#include <cstdint>

#include "numeric.h"

// DIM with the given bounds (missing ones 0). Errors 28, 9863, 14.
void uARRAY_dimension(int32_t array, int64_t b1, int64_t b2, int64_t b3, int64_t b4);
void uARRAY_dimension_2(int32_t array, int64_t b1, int64_t b2);
// The value-cell index of element (i, j) (two-subscript form; j = 0 for one).
// Implicit DIM and error 31 as the element rules say.
int32_t uARRAY_element_cell_1(int32_t array, int64_t i);
int32_t uARRAY_element_cell_2(int32_t array, int64_t i, int64_t j);
NumericValue uARRAY_numeric_element_1(int32_t array, int64_t i);
NumericValue uARRAY_numeric_element_2(int32_t array, int64_t i, int64_t j);
void uARRAY_store_element_1(int32_t array, int64_t i, NumericValue v);
void uARRAY_store_element_2(int32_t array, int64_t i, int64_t j, NumericValue v);
void uARRAY_set_four_dimensions(bool on);
// Walk (PACK / UNPACK of whole arrays).
void uARRAY_walk_start(int32_t array);
void uARRAY_walk_start_at(int32_t array, int64_t a, int64_t b, bool one_dimension);
// From the element at an offset in the block (computed by the ASUB steps).
void uARRAY_walk_start_offset(int32_t array, int64_t offset);
NumericValue uARRAY_walk_load();
// Elements of the array the walk visits (from its start).
int32_t uARRAY_walk_elements();
void uARRAY_walk_store(NumericValue v);
// Extended-opcode handlers.
int uOP_ASUB();
int uOP_A1DIMX();
int uOP_A2DIMX();
// Puts the handlers above into the engine's opcode table.
void uARRAY_register_handlers();
