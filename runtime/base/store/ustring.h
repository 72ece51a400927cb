// DIM and re-DIM of string variables and string arrays.
#pragma once
#include <cstdint>

// DIM of a string (n = 0) or string array with elements 0 to n, each of length L.
// BASIC errors 31 (L < 0), 28 (n < 0, or beyond the existing space), 14.
void uSTRING_dim(int entry, int32_t length, int32_t n = 0);
// Address of the variable's data; BASIC error 38 when never dimensioned.
uint8_t* uSTRING_data(int entry);
// Elements 1 to n of an array: length 0, dimension and size L, offsets in the block.
void uSTRING_setup_elements(int entry, int32_t n, int32_t element_size, int32_t length, int32_t block_offset);
// Sorvex dialect mode: a re-DIM keeps the current length (cut to L).
void uSTRING_set_sorvex_mode(bool on);
